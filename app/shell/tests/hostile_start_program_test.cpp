// The zorvex program started with what a hostile or damaged home hands it:
// a settings file cut short and a launch link that cannot be decoded. The
// start goes on, the settings wait beside the new file, and the person sees
// a message for each on screen (read through the widget dump, under a
// private X server with a window manager).
#include <signal.h>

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

namespace hostilestart {

namespace fs = std::filesystem;
using shelltest::NowMs;
using shelltest::ProgramRun;

// Generous: a sanitized program on a loaded machine starts slowly.
constexpr int kStartMs = 60000;

using shelltest::ReadWholeFile;

// The messages are read in English.
class HostileStartTest : public shelltest::ProgramTest {
 protected:
  HostileStartTest() : ProgramTest("zvhostile", kEnglishWithDump) {}
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fs::create_directories(root_ + "/config/zorvex");
  }
};

TEST_F(HostileStartTest, ADamagedSettingsFileAndAnUnreadableLinkAreToldOnScreen) {
  const std::string defaults = root_ + "/config/zorvex/user-defaults.json";
  const std::string damaged = R"({"configLastUserName": "ann", "privateNetworkLogin": true, "configRoomID": "47)";
  std::ofstream(defaults) << damaged;

  ProgramRun run;
  ASSERT_TRUE(Launch(&run, {"zorvex://roomID(%00)nickName(x)"}));
  ASSERT_TRUE(run.WaitFor("zorvex: running", kStartMs)) << run.output();
  // The person's settings are kept, byte for byte, beside the new file.
  EXPECT_EQ(ReadWholeFile(defaults + ".bad"), damaged);

  const char* const wanted[] = {"Your settings could not be read", "The meeting link could not be read"};
  std::string dump;
  bool both = false;
  for (int n = 1; !both && n <= 30; ++n) {
    run.Signal(SIGUSR1);
    ASSERT_TRUE(run.WaitFor("widget tree written #" + std::to_string(n) + "\n", 20000)) << run.output();
    dump = ReadWholeFile(DumpFile());
    both = dump.find(wanted[0]) != std::string::npos && dump.find(wanted[1]) != std::string::npos;
    if (!both) run.WaitForOutput(500);
  }
  EXPECT_TRUE(both) << dump;
  // The path the settings wait in is named in the message.
  EXPECT_NE(dump.find("user-defaults.json.bad"), std::string::npos) << dump;

  run.Signal(SIGTERM);
  EXPECT_EQ(run.WaitExit(kStartMs), 0) << run.output();
}

// Settings damaged a second time: the copy kept the first time stays, the
// new damage is kept under a new name, and the message naming it opens on
// top of the login window (not under it, as a message shown before the
// window would).
TEST_F(HostileStartTest, SettingsDamagedASecondTimeKeepBothCopiesAndTheMessageIsOnTop) {
  const std::string defaults = root_ + "/config/zorvex/user-defaults.json";
  const std::string first_damage = R"({"configLastUserName": "ann", "configRoomID": "47)";
  const std::string second_damage = R"({"configLastUserName": "bob", "privateNet)";
  std::ofstream(defaults + ".bad") << first_damage;
  std::ofstream(defaults) << second_damage;

  ProgramRun run;
  ASSERT_TRUE(Launch(&run, {}));
  ASSERT_TRUE(run.WaitFor("first window painted", kStartMs)) << run.output();
  EXPECT_EQ(ReadWholeFile(defaults + ".bad"), first_damage);
  EXPECT_EQ(ReadWholeFile(defaults + ".bad.2"), second_damage);
  testing_x::XClient& x = session_->client();
  const uint64_t login = x.FindWindow("Zorvex Meeting", 20000);
  ASSERT_NE(login, 0u) << x.DescribeWindows();

  // The message box's X window, from the widget dump.
  uint64_t box = 0;
  std::string dump;
  for (int n = 1; box == 0 && n <= 30; ++n) {
    run.Signal(SIGUSR1);
    ASSERT_TRUE(run.WaitFor("widget tree written #" + std::to_string(n) + "\n", 20000)) << run.output();
    dump = ReadWholeFile(DumpFile());
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("W\t", 0) == 0 && line.find("\tQMessageBox\t") != std::string::npos) {
        box = std::stoull(line.substr(2, line.find('\t', 2) - 2));
      }
    }
    if (box == 0) run.WaitForOutput(500);
  }
  ASSERT_NE(box, 0u) << dump;
  EXPECT_NE(dump.find("Your settings could not be read"), std::string::npos) << dump;
  EXPECT_NE(dump.find("user-defaults.json.bad.2"), std::string::npos) << dump;
  // Above the login window in the window manager's stacking.
  std::vector<uint64_t> stacking;
  for (int tries = 0; tries < 50; ++tries) {
    stacking = x.StackingOrder();
    if (!stacking.empty() && stacking.back() == box) break;
    run.WaitForOutput(100);
  }
  const auto box_at = std::find(stacking.begin(), stacking.end(), box);
  const auto login_at = std::find(stacking.begin(), stacking.end(), login);
  ASSERT_NE(box_at, stacking.end()) << x.DescribeWindows();
  ASSERT_NE(login_at, stacking.end()) << x.DescribeWindows();
  EXPECT_GT(box_at, login_at) << "the message lies under the login window\n" << x.DescribeWindows();

  run.Signal(SIGTERM);
  EXPECT_EQ(run.WaitExit(kStartMs), 0) << run.output();
  // Neither copy was touched by the run.
  EXPECT_EQ(ReadWholeFile(defaults + ".bad"), first_damage);
  EXPECT_EQ(ReadWholeFile(defaults + ".bad.2"), second_damage);
}

}  // namespace hostilestart
