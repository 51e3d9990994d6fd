// The tab tests run with a private home folder: the whiteboard folder, the
// Documents folder and "SaveWB.log" land in a temporary folder that is
// removed at the end, never in the real home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class PrivateHome : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/zorvex_wbviews_homeXXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    home_ = pattern;
    std::filesystem::create_directories(home_ + "/Documents");
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    if (!home_.empty()) std::filesystem::remove_all(home_);
  }

 private:
  std::string home_;
};

const auto* kHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

}  // namespace
