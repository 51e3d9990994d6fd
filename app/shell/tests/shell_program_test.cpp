// The zorvex program itself under a private X server with a window
// manager: the first start, a later start handing over its link, a start
// after a crash, a reset start, and quitting from the keyboard and by
// signal.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/tests/program_fixture.h"
#include "baselib/sanitizer_build.h"

namespace {

// The login window's title in English (its "MainTitle").
constexpr const char* kLoginTitle = "Zorvex Meeting";

namespace fs = std::filesystem;
using shelltest::NowMs;
using shelltest::ProgramRun;

// Generous: a sanitized program on a loaded machine starts slowly.
constexpr int kStartMs = 60000;

using shelltest::ReadWholeFile;

// The user defaults are written by a thread of the program, a moment after
// a change: the file is read again as the program goes on (its next line,
// or a fifth of a second, between looks) until it holds `text`, within
// `limit_ms`. What it held last.
std::string WaitForFileHolding(shelltest::ProgramRun& run, const std::string& path, const std::string& text,
                               int limit_ms) {
  const int64_t end = NowMs() + limit_ms;
  std::string held = ReadWholeFile(path);
  while (held.find(text) == std::string::npos && NowMs() < end) {
    run.WaitForOutput(static_cast<int>(std::min<int64_t>(200, end - NowMs())));
    held = ReadWholeFile(path);
  }
  return held;
}

class ShellProgramTest : public shelltest::ProgramTest {
 protected:
  ShellProgramTest() : ProgramTest("zvprog") {}
  std::string DefaultsFile() const { return root_ + "/config/zorvex/user-defaults.json"; }
};

TEST_F(ShellProgramTest, FirstStartThenALaterStartHandsOverItsLink) {
  ProgramRun first;
  ASSERT_TRUE(Launch(&first, {}));
  ASSERT_TRUE(first.WaitFor("first window painted", kStartMs)) << first.output();
  testing_x::XClient& x = session_->client();
  EXPECT_NE(x.FindWindow(kLoginTitle, 10000), 0u) << "the login window is on screen";
  EXPECT_TRUE(fs::exists(root_ + "/data/configData.xml"));
  const std::string defaults = WaitForFileHolding(first, DefaultsFile(), "\"configRoomSrvAddr\": \";\"", kStartMs);
  EXPECT_NE(defaults.find("\"configRoomSrvAddr\": \";\""), std::string::npos) << defaults;

  ProgramRun second;
  const int64_t start = NowMs();
  ASSERT_TRUE(Launch(&second, {"zorvex://roomID(1001)nickName(Ann%20Lee)svrAddress(127.0.0.1,10.0.0.2)svrPort(18443)"}));
  const int status = second.WaitExit(kStartMs);
  const int64_t took = NowMs() - start;
  EXPECT_EQ(status, 0) << second.output();
  EXPECT_NE(second.output().find("handed the link to the running instance"), std::string::npos) << second.output();
  RecordProperty("hand_over_start_to_exit_ms", static_cast<int>(took));
#if !defined(ZORVEX_ADDRESS_SANITIZER) && !defined(ZORVEX_THREAD_SANITIZER)
  // A sanitized program alone takes over a second to start on a loaded
  // machine; the bound holds for the optimised build.
  EXPECT_LT(took, 1000);
#endif
  ASSERT_TRUE(first.WaitFor("link login: kind 1", 10000)) << first.output();
  EXPECT_NE(first.output().find("room \"1001\", nickname \"Ann Lee\", server \"127.0.0.1\", port 18443"),
            std::string::npos)
      << first.output();
  EXPECT_NE(WaitForFileHolding(first, DefaultsFile(), "\"openByLink\": true", kStartMs).find("\"openByLink\": true"),
            std::string::npos);

  first.Signal(SIGTERM);
  EXPECT_EQ(first.WaitExit(kStartMs), 0) << first.output();
  EXPECT_NE(first.output().find("services started and stopped"), std::string::npos);
  EXPECT_FALSE(fs::exists(root_ + "/runtime/zorvex/instance")) << "a clean exit removes its socket";
}

// A loopback TCP port where an X server of display number `number()` would
// listen (6000 + n), held by the test: a program given this display that
// tries to open it connects here, and the test sees the connection.
class DisplayTrap {
 public:
  DisplayTrap() {
    for (int n = 100; n < 1000 && fd_ < 0; ++n) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(6000 + n));
      if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 8) == 0) {
        fd_ = fd;
        number_ = n;
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  ~DisplayTrap() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  std::string display_name() const { return "127.0.0.1:" + std::to_string(number_); }
  // Connections taken so far (each is closed at once).
  int Connections() {
    for (int fd; (fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      ::close(fd);
      ++connections_;
    }
    return connections_;
  }

 private:
  int fd_ = -1;
  int number_ = 0;
  int connections_ = 0;
};

// A later start only hands its link over, whether the desktop entry's
// launcher or the client itself was started: it does so before it opens
// the display, so it ends even where the display it was given cannot be
// used, and it makes no window. What the running instance then does with
// the link is unchanged: a link that cannot be decoded, long or short, is
// ignored there, and it goes on running.
TEST_F(ShellProgramTest, ALaterStartHandsOverWithoutOpeningTheDisplay) {
  ProgramRun first;
  ASSERT_TRUE(Launch(&first, {}));
  ASSERT_TRUE(first.WaitFor("zorvex: running", kStartMs)) << first.output();

  DisplayTrap trap;
  ASSERT_TRUE(trap.Ok());
  std::map<std::string, std::string> env = Env();
  env["DISPLAY"] = trap.display_name();
  env["WAYLAND_DISPLAY"] = "";
  // Just under the longest single argument Linux passes on (128 KiB).
  const std::string long_link = "zorvex://nickName(" + std::string(120 * 1024, 'n') + ")roomID(%zz)";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* handed;   // what the later start says
    std::string ignored;  // what the instance says of the link ("" for none)
  };
  const Case cases[] = {
      {"no link", {}, "handed the start", ""},
      {"an escape for a zero byte", {"zorvex://roomID(%00)nickName(x)"}, "handed the link",
       "launch link ignored: it cannot be decoded (31 bytes)"},
      {"a long link with a broken escape", {long_link}, "handed the link",
       "launch link ignored: it cannot be decoded (" + std::to_string(long_link.size()) + " bytes)"},
  };
  for (const char* program : {ZORVEX_LAUNCH_BINARY, ZORVEX_BINARY}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.name);
      ProgramRun later;
      ASSERT_TRUE(later.Start(program, c.args, env));
      // A start that waits on the trap's silent "display" ends here.
      EXPECT_EQ(later.WaitExit(30000), 0) << later.output();
      EXPECT_NE(later.output().find(c.handed), std::string::npos) << later.output();
      EXPECT_EQ(trap.Connections(), 0) << "the later start opened the display\n" << later.output();
      if (!c.ignored.empty()) {
        // Each program's hand-over reaches the instance: the line again.
        const auto said = [&] {
          size_t n = 0;
          for (size_t at = first.output().find(c.ignored); at != std::string::npos;
               at = first.output().find(c.ignored, at + 1))
            ++n;
          return n;
        };
        const size_t before = said();
        const int64_t end = NowMs() + 20000;
        while (said() == before && first.WaitForOutput(static_cast<int>(std::max<int64_t>(1, end - NowMs())))) {
        }
        EXPECT_GT(said(), before) << first.output();
      }
    }
  }
  EXPECT_EQ(first.output().find("link login"), std::string::npos) << first.output();
  first.Signal(SIGTERM);
  EXPECT_EQ(first.WaitExit(kStartMs), 0) << first.output();
}

// With no client running, the desktop entry's launcher becomes the client
// in its own process (a signal to it reaches the client), and a later
// launch hands its link to that client.
TEST_F(ShellProgramTest, TheLauncherBecomesTheClientWhenNoneRuns) {
  ProgramRun client;
  ASSERT_TRUE(client.Start(ZORVEX_LAUNCH_BINARY, {}, Env()));
  ASSERT_TRUE(client.WaitFor("zorvex: running", kStartMs)) << client.output();
  EXPECT_TRUE(fs::equivalent(fs::read_symlink("/proc/" + std::to_string(client.pid()) + "/exe"), ZORVEX_BINARY));

  ProgramRun later;
  ASSERT_TRUE(later.Start(ZORVEX_LAUNCH_BINARY, {"zorvex://roomID(1001)nickName(Ann)svrAddress(127.0.0.1)svrPort(18443)"},
                          Env()));
  EXPECT_EQ(later.WaitExit(kStartMs), 0) << later.output();
  EXPECT_NE(later.output().find("handed the link to the running instance"), std::string::npos) << later.output();
  EXPECT_TRUE(client.WaitFor("link login: kind 1", 20000)) << client.output();

  client.Signal(SIGTERM);
  EXPECT_EQ(client.WaitExit(kStartMs), 0) << client.output();
  EXPECT_NE(client.output().find("services started and stopped"), std::string::npos) << client.output();
}

// A stop taken by the main loop begins the orderly end; a second stop while
// that end is held up (here by a named pipe nobody writes, as by a hanging
// file system) ends the program at once with the signal's own end, the user
// defaults written first. Let go instead, the held end finishes in order.
TEST_F(ShellProgramTest, ASecondStopWhileStoppingEndsTheProgramAtOnce) {
  const std::string hold = root_ + "/hold-the-end";
  ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
  std::map<std::string, std::string> env = Env();
  env["ZORVEX_TEST_HOLD_END"] = hold;
  for (bool second_stop : {true, false}) {
    SCOPED_TRACE(second_stop ? "a second stop" : "the end let go");
    ProgramRun run;
    ASSERT_TRUE(run.Start(ZORVEX_BINARY, {}, env));
    ASSERT_TRUE(run.WaitFor("running", kStartMs)) << run.output();
    run.Signal(second_stop ? SIGTERM : SIGINT);
    ASSERT_TRUE(run.WaitFor("zorvex: stopping;", kStartMs)) << run.output();
    // Held: still running a while later.
    EXPECT_FALSE(run.WaitFor("services started and stopped", 500)) << run.output();
    if (second_stop) {
      const int64_t sent = NowMs();
      run.Signal(SIGTERM);
      EXPECT_EQ(run.WaitExit(20000), 128 + SIGTERM) << run.output();
      RecordProperty("second_stop_to_exit_ms", static_cast<int>(NowMs() - sent));
      EXPECT_NE(run.output().find("stopping on signal 15 while stopping"), std::string::npos) << run.output();
      EXPECT_NE(ReadWholeFile(DefaultsFile()).find("\"openByLink\""), std::string::npos) << "the user defaults";
    } else {
      {
        std::ofstream let_go(hold);  // opens once the program reads
        let_go.put('x');
      }
      EXPECT_EQ(run.WaitExit(kStartMs), 0) << run.output();
      EXPECT_NE(run.output().find("services started and stopped"), std::string::npos) << run.output();
    }
  }
}

// A crashed instance leaves its socket; the next start still becomes the
// instance and shows its window.
TEST_F(ShellProgramTest, StartAfterACrashBecomesTheInstance) {
  ProgramRun crashed;
  ASSERT_TRUE(Launch(&crashed, {}));
  ASSERT_TRUE(crashed.WaitFor("running", kStartMs)) << crashed.output();
  crashed.Signal(SIGKILL);
  EXPECT_EQ(crashed.WaitExit(kStartMs), 128 + SIGKILL);
  ASSERT_TRUE(fs::exists(root_ + "/runtime/zorvex/instance"));

  ProgramRun next;
  ASSERT_TRUE(Launch(&next, {}));
  ASSERT_TRUE(next.WaitFor("running", kStartMs)) << next.output();
  EXPECT_EQ(next.output().find("handed"), std::string::npos) << next.output();
  next.Signal(SIGINT);
  EXPECT_EQ(next.WaitExit(kStartMs), 0) << next.output();
}

// Reset removes the user configuration before the core reads it; user
// defaults already present are kept; an unknown option is reported and the
// start goes on.
TEST_F(ShellProgramTest, ResetStartKeepsDefaultsAndReportsUnknownOptions) {
  std::ofstream(root_ + "/data/configData.xml") << "<marker-of-the-old-file/>";
  fs::create_directories(root_ + "/config/zorvex");
  std::ofstream(DefaultsFile()) << "{\"configRoomID\": \"4711\"}";
  ProgramRun run;
  ASSERT_TRUE(Launch(&run, {"-resetConfigData", "-bogus", "--once"}));
  EXPECT_EQ(run.WaitExit(kStartMs), 0) << run.output();
  EXPECT_NE(run.output().find("ignoring unknown option \"-bogus\""), std::string::npos) << run.output();
  EXPECT_EQ(ReadWholeFile(root_ + "/data/configData.xml").find("marker-of-the-old-file"), std::string::npos);
  const std::string defaults = ReadWholeFile(DefaultsFile());
  EXPECT_NE(defaults.find("\"configRoomID\": \"4711\""), std::string::npos) << defaults;
  EXPECT_NE(defaults.find("\"configUserRight\": \"0\""), std::string::npos) << defaults;
}

// A user-defaults file that is not JSON is read as empty (and said so);
// the start goes on and writes a sound one.
TEST_F(ShellProgramTest, CorruptDefaultsFileDoesNotStopTheStart) {
  fs::create_directories(root_ + "/config/zorvex");
  std::ofstream(DefaultsFile()) << "{\"configRoomID\": \"47";
  ProgramRun run;
  ASSERT_TRUE(Launch(&run, {"--once"}));
  EXPECT_EQ(run.WaitExit(kStartMs), 0) << run.output();
  EXPECT_NE(ReadWholeFile(DefaultsFile()).find("\"configRoomID\": \"0\""), std::string::npos);
}

// A link login that ended by a signal or Quit (not by leaving its meeting)
// left its login type behind: the next ordinary start brings back the type
// chosen before the link, either way, and leaves one no link changed.
TEST_F(ShellProgramTest, AStartAfterALinkLoginBringsBackTheLoginTypeOfBeforeTheLink) {
  struct Case {
    const char* before_link;  // "beforeUrlLoginType"
    const char* link_left;    // "privateNetworkLogin" as the link left it
    const char* after_start;
  };
  const Case cases[] = {
      {"false", "true", "false"},
      {"true", "false", "true"},
      {"true", "true", "true"},
  };
  fs::create_directories(root_ + "/config/zorvex");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before_link) + " " + c.link_left);
    std::ofstream(DefaultsFile(), std::ios::trunc)
        << "{\"openByLink\": true, \"beforeUrlLoginType\": " << c.before_link
        << ", \"privateNetworkLogin\": " << c.link_left << "}";
    ProgramRun run;
    ASSERT_TRUE(Launch(&run, {"--once"}));
    EXPECT_EQ(run.WaitExit(kStartMs), 0) << run.output();
    const std::string defaults = ReadWholeFile(DefaultsFile());
    EXPECT_NE(defaults.find(std::string("\"privateNetworkLogin\": ") + c.after_start), std::string::npos) << defaults;
    EXPECT_NE(defaults.find(std::string("\"beforeUrlLoginType\": ") + c.before_link), std::string::npos) << defaults;
  }
}

// A data folder that cannot be made is said so; the start goes on without
// it and ends cleanly.
TEST_F(ShellProgramTest, UnusableDataFolderIsReportedNotFatal) {
  std::ofstream(root_ + "/a-file") << "x";
  std::map<std::string, std::string> env = Env();
  env["ZORVEX_DATA_DIR"] = root_ + "/a-file/data";
  ProgramRun run;
  ASSERT_TRUE(run.Start(ZORVEX_BINARY, {"--once"}, env));
  EXPECT_EQ(run.WaitExit(kStartMs), 0) << run.output();
  EXPECT_NE(run.output().find("cannot use the data folder " + root_ + "/a-file/data"), std::string::npos)
      << run.output();
}

// A display that goes away ends the program at once (Qt exits when its
// connection breaks), without the program's orderly end; the user defaults
// it changed but had not written yet are on disk all the same. The writer's
// window is longer than the test, so only that end can write the file.
TEST_F(ShellProgramTest, ALostDisplayStillWritesTheChangedUserDefaults) {
  auto display = std::make_unique<testing_x::XSession>();  // this test's own: it goes away below
  if (!display->Ok()) GTEST_SKIP() << display->error();
  std::map<std::string, std::string> env = Env();
  env["DISPLAY"] = display->display_name();
  env["ZORVEX_TEST_DEFAULTS_WINDOW_MS"] = "3600000";
  ProgramRun run;
  ASSERT_TRUE(run.Start(ZORVEX_BINARY, {}, env));
  // The launch has set the fresh home's defaults before its window painted.
  ASSERT_TRUE(run.WaitFor("first window painted", kStartMs)) << run.output();
  ASSERT_FALSE(fs::exists(DefaultsFile())) << "written before the display went: the test shows nothing";

  display.reset();
  const int status = run.WaitExit(kStartMs);
  EXPECT_NE(status, -1) << "the program outlived its display\n" << run.output();
  EXPECT_EQ(run.output().find("services started and stopped"), std::string::npos)
      << "the program ended in order: the test shows nothing\n" << run.output();
  const std::string defaults = ReadWholeFile(DefaultsFile());
  for (const char* held : {"\"configRoomSrvAddr\": \";\"", "\"configUserRight\": \"0\"", "\"openByLink\": false"}) {
    EXPECT_NE(defaults.find(held), std::string::npos) << held << " is not on disk:\n" << defaults << "\n" << run.output();
  }
}

// Ctrl+Q is the menu's Quit: the program leaves the way a signal makes it.
TEST_F(ShellProgramTest, QuitFromTheMenuLeavesCleanly) {
  ProgramRun run;
  ASSERT_TRUE(Launch(&run, {}));
  ASSERT_TRUE(run.WaitFor("first window painted", kStartMs)) << run.output();
  testing_x::XClient& x = session_->client();
  const uint64_t window = x.FindWindow(kLoginTitle, 10000);
  ASSERT_NE(window, 0u);
  // A first start without a server opens the login's network sheet over
  // the login window; the shortcut works in whichever has the focus.
  const uint64_t sheet = x.FindWindow("Network", 3000);
  if (sheet == 0) x.Click(window, 200, 200);
  ASSERT_TRUE(x.WaitFocused(sheet != 0 ? sheet : window, 5000));
  const std::string key = std::string("DISPLAY=") + session_->display_name() + " xdotool key ctrl+q";
  ASSERT_EQ(std::system(key.c_str()), 0);
  EXPECT_EQ(run.WaitExit(kStartMs), 0) << run.output();
  EXPECT_NE(run.output().find("services started and stopped"), std::string::npos) << run.output();
}

}  // namespace
