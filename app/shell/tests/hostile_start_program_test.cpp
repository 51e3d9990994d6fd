// The zorvex program started with what a hostile or damaged home hands it:
// a settings file cut short and a launch link that cannot be decoded. The
// start goes on, the settings wait beside the new file, and the person sees
// a message for each on screen (read through the widget dump, under a
// private X server with a window manager).
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/shell/tests/program_run.h"
#include "tools/testing/x_session.h"

namespace hostilestart {

namespace fs = std::filesystem;
using shelltest::NowMs;
using shelltest::ProgramRun;

// Generous: a sanitized program on a loaded machine starts slowly.
constexpr int kStartMs = 60000;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class HostileStartTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session_ = new testing_x::XSession(); }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }
  void SetUp() override {
    if (!session_->Ok()) GTEST_SKIP() << session_->error();
    std::string pattern = (fs::temp_directory_path() / "zvhostile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* sub : {"home", "runtime", "config/zorvex", "share", "data"}) fs::create_directories(root_ + "/" + sub);
    fs::permissions(root_ + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }
  std::map<std::string, std::string> Env() const {
    return {{"HOME", root_ + "/home"},           {"XDG_RUNTIME_DIR", root_ + "/runtime"},
            {"XDG_CONFIG_HOME", root_ + "/config"}, {"XDG_DATA_HOME", root_ + "/share"},
            {"ZORVEX_DATA_DIR", root_ + "/data"},  {"ZORVEX_TEST_WIDGET_DUMP", root_ + "/dump.txt"},
            {"LANGUAGE", "en"},                     {"LC_ALL", ""},
            {"LANG", "en_US.UTF-8"},                {"DISPLAY", session_->display_name()},
            {"QT_QPA_PLATFORM", ""}};
  }

  static testing_x::XSession* session_;
  std::string root_;
};

testing_x::XSession* HostileStartTest::session_ = nullptr;

TEST_F(HostileStartTest, ADamagedSettingsFileAndAnUnreadableLinkAreToldOnScreen) {
  const std::string defaults = root_ + "/config/zorvex/user-defaults.json";
  const std::string damaged = R"({"configLastUserName": "ann", "privateNetworkLogin": true, "configRoomID": "47)";
  std::ofstream(defaults) << damaged;

  ProgramRun run;
  ASSERT_TRUE(run.Start(ZORVEX_BINARY, {"zorvex://roomID(%00)nickName(x)"}, Env()));
  ASSERT_TRUE(run.WaitFor("zorvex: running", kStartMs)) << run.output();
  // The person's settings are kept, byte for byte, beside the new file.
  EXPECT_EQ(ReadFile(defaults + ".bad"), damaged);

  const char* const wanted[] = {"Your settings could not be read", "The meeting link could not be read"};
  std::string dump;
  bool both = false;
  for (int n = 1; !both && n <= 30; ++n) {
    run.Signal(SIGUSR1);
    ASSERT_TRUE(run.WaitFor("widget tree written #" + std::to_string(n) + "\n", 20000)) << run.output();
    dump = ReadFile(root_ + "/dump.txt");
    both = dump.find(wanted[0]) != std::string::npos && dump.find(wanted[1]) != std::string::npos;
    if (!both) run.WaitForOutput(500);
  }
  EXPECT_TRUE(both) << dump;
  // The path the settings wait in is named in the message.
  EXPECT_NE(dump.find("user-defaults.json.bad"), std::string::npos) << dump;

  run.Signal(SIGTERM);
  EXPECT_EQ(run.WaitExit(kStartMs), 0) << run.output();
}

}  // namespace hostilestart
