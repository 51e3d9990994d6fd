// Bursts of launch links, as a desktop or a mail client hands them over,
// to a running zorvex program under a private X server with a window
// manager: every later start hands its link to the running program and
// ends, however close together they come, so one program runs and shows
// one login window; links that cannot be read make one message, on top of
// the window the person looks at.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/tests/program_fixture.h"

namespace launchburst {

using shelltest::NowMs;
using shelltest::ProgramRun;
using shelltest::ReadWholeFile;

// Generous: a sanitized program on a loaded machine starts slowly, and a
// burst starts twenty of them at once.
constexpr int kStartMs = 90000;
constexpr int kBurstMs = 240000;  // for the whole burst to end
// The login window's title in English (its "MainTitle").
constexpr const char* kLoginTitle = "Zorvex Meeting";

// How often `needle` occurs in `text`.
size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// One top-level window of the widget dump: its X window id (decimal in the
// dump), class and title.
struct DumpedWindow {
  uint64_t id = 0;
  std::string cls;
  std::string title;
};

std::vector<DumpedWindow> WindowsOf(const std::string& dump) {
  std::vector<DumpedWindow> out;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("W\t", 0) != 0) continue;
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.size() < 5) continue;
    out.push_back({std::stoull(fields[1]), fields[2], fields[4]});
  }
  return out;
}

// The messages and titles are read in English.
class LaunchBurstTest : public shelltest::ProgramTest {
 protected:
  LaunchBurstTest() : ProgramTest("zvburst", kEnglishWithDump) {}

  // Starts one program for each of `links`, `apart_ms` after each other,
  // and waits for all of them to end: each one's exit status and output.
  std::vector<std::pair<int, std::string>> Burst(const std::vector<std::string>& links, int apart_ms) {
    std::vector<std::unique_ptr<ProgramRun>> runs;
    for (const std::string& link : links) {
      runs.push_back(std::make_unique<ProgramRun>());
      EXPECT_TRUE(Launch(runs.back().get(), {link}));
      std::this_thread::sleep_for(std::chrono::milliseconds(apart_ms));
    }
    std::vector<std::pair<int, std::string>> ends;
    const int64_t end = NowMs() + kBurstMs;
    for (auto& run : runs) {
      const int status = run->WaitExit(static_cast<int>(std::max<int64_t>(1, end - NowMs())));
      ends.emplace_back(status, run->output());
    }
    return ends;
  }

  // The program's widget dump, the `n`th it writes.
  std::string Dump(ProgramRun& run, int n) {
    run.Signal(SIGUSR1);
    EXPECT_TRUE(run.WaitFor("widget tree written #" + std::to_string(n) + "\n", 30000)) << run.output();
    return ReadWholeFile(DumpFile());
  }

  // The program's own windows titled as its login and start-up windows
  // are, on the display: viewable windows of that title, less the message
  // boxes the program's widget dump `dump` names (they carry the product's
  // title too). A window of another program counts.
  size_t LoginWindows(const std::string& dump) {
    const std::vector<DumpedWindow> dumped = WindowsOf(dump);
    const std::string windows = session_->client().DescribeWindows();
    const std::string title = kLoginTitle;
    size_t n = 0;
    std::istringstream lines(windows);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" viewable, managed: ") == std::string::npos || line.size() < title.size() + 2 ||
          line.compare(line.size() - title.size() - 2, std::string::npos, ": " + title) != 0) {
        continue;
      }
      const uint64_t id = std::stoull(line, nullptr, 0);
      bool message = false;
      for (const DumpedWindow& w : dumped) message |= w.id == id && w.cls == "QMessageBox";
      n += !message;
    }
    return n;
  }
};

// Twenty meeting links a twentieth of a second apart: each later start
// hands its link over and ends; the running program takes all twenty, and
// no second program (nor a second login window) appears.
TEST_F(LaunchBurstTest, TwentyLinksInABurstAllReachTheRunningProgram) {
  ProgramRun first;
  ASSERT_TRUE(Launch(&first, {}));
  ASSERT_TRUE(first.WaitFor("first window painted", kStartMs)) << first.output();

  std::vector<std::string> links;
  for (int i = 0; i < 20; ++i) {
    links.push_back("zorvex://roomID(" + std::to_string(7001 + i) + ")nickName(Ann)svrAddress(127.0.0.1)svrPort(9)");
  }
  const int64_t start = NowMs();
  const auto ends = Burst(links, 50);
  RecordProperty("burst_of_20_ms", static_cast<int>(NowMs() - start));
  int handed = 0;
  for (size_t i = 0; i < ends.size(); ++i) {
    const auto& [status, output] = ends[i];
    EXPECT_EQ(status, 0) << "start " << i << ":\n" << output;
    EXPECT_EQ(output.find("running without the single-instance check"), std::string::npos) << output;
    handed += output.find("handed the link to the running instance") != std::string::npos;
  }
  EXPECT_EQ(handed, 20);
  // Every link reached the running program.
  for (const std::string& link : links) {
    const std::string room = "room \"" + link.substr(link.find('(') + 1, 4) + "\"";
    EXPECT_TRUE(first.WaitFor(room, 60000)) << room << "\n" << first.output();
  }
  EXPECT_EQ(first.pid() > 0 && ::kill(first.pid(), 0) == 0, true) << "the first program still runs";
  EXPECT_EQ(LoginWindows(Dump(first, 1)), 1u) << session_->client().DescribeWindows();

  first.Signal(SIGTERM);
  EXPECT_EQ(first.WaitExit(kStartMs), 0) << first.output();
}

// Fifty links that cannot be read, in a burst: all are handed over, and
// the person sees one message saying so, on top of the login window, not
// fifty, and none under it.
TEST_F(LaunchBurstTest, HostileLinksInABurstMakeOneMessageOnTop) {
  ProgramRun first;
  ASSERT_TRUE(Launch(&first, {}));
  ASSERT_TRUE(first.WaitFor("first window painted", kStartMs)) << first.output();
  testing_x::XClient& x = session_->client();
  const uint64_t login = x.FindWindow(kLoginTitle, 20000);
  ASSERT_NE(login, 0u) << x.DescribeWindows();

  const std::vector<std::string> hostile = {
      "zorvex://roomID(%00)nickName(x)",     // an escape for a zero byte
      "zorvex://roomID(%4",                  // a broken escape
      "zorvex://%zz<b>bold</b>",             // not an escape, with markup
      "zorvex://nickName(%ff%fe)",           // not UTF-8 once decoded
      "zorvex://" + std::string(40, '%') + "25",  // escapes of nothing
  };
  std::vector<std::string> links;
  for (int i = 0; i < 50; ++i) links.push_back(hostile[static_cast<size_t>(i) % hostile.size()]);
  const auto ends = Burst(links, 20);
  for (size_t i = 0; i < ends.size(); ++i) {
    EXPECT_EQ(ends[i].first, 0) << "start " << i << ":\n" << ends[i].second;
    EXPECT_NE(ends[i].second.find("handed the link to the running instance"), std::string::npos) << ends[i].second;
  }
  // The running program read all fifty (and told the person of each).
  const int64_t end = NowMs() + 60000;
  while (Count(first.output(), "launch link ignored: it cannot be decoded") < links.size() && NowMs() < end) {
    first.WaitForOutput(500);
  }
  ASSERT_EQ(Count(first.output(), "launch link ignored: it cannot be decoded"), links.size()) << first.output();

  // One message box, and it is the window on top.
  std::vector<DumpedWindow> boxes;
  std::string dump;
  for (int n = 1; n <= 30; ++n) {
    dump = Dump(first, n);
    boxes.clear();
    for (const DumpedWindow& w : WindowsOf(dump)) {
      if (w.cls == "QMessageBox") boxes.push_back(w);
    }
    if (!boxes.empty() && dump.find("The meeting link could not be read") != std::string::npos) break;
    first.WaitForOutput(500);
  }
  ASSERT_EQ(boxes.size(), 1u) << dump;
  EXPECT_NE(dump.find("The meeting link could not be read"), std::string::npos) << dump;
  std::vector<uint64_t> stacking;
  for (int tries = 0; tries < 50; ++tries) {
    stacking = x.StackingOrder();
    if (!stacking.empty() && stacking.back() == boxes[0].id) break;
    first.WaitForOutput(100);  // the window manager may still be placing it
  }
  ASSERT_FALSE(stacking.empty());
  const auto box_at = std::find(stacking.begin(), stacking.end(), boxes[0].id);
  const auto login_at = std::find(stacking.begin(), stacking.end(), login);
  ASSERT_NE(box_at, stacking.end()) << x.DescribeWindows();
  ASSERT_NE(login_at, stacking.end()) << x.DescribeWindows();
  EXPECT_GT(box_at, login_at) << "the message lies under the login window";
  EXPECT_EQ(stacking.back(), boxes[0].id) << x.DescribeWindows();
  EXPECT_EQ(LoginWindows(dump), 1u) << x.DescribeWindows();

  first.Signal(SIGTERM);
  EXPECT_EQ(first.WaitExit(kStartMs), 0) << first.output();
}

}  // namespace launchburst
