// Media permissions on a desktop without permission prompts: a device that
// exists but will not open is refused, with one sheet per kind at a time.
#include "app/shell/media_authorization.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/adaptors/meeting/meeting_room_state_adaptor.h"
#include "app/adaptors/tests/adaptor_core.h"
#include "app/adaptors/tests/recording_delegates.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/shell/shell_app.h"
#include "platform/user_defaults.h"

namespace zvshell {
namespace {

namespace fs = std::filesystem;

class MediaAuthorizationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zvperm-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    defaults_ = std::make_unique<platform::UserDefaults>(folder_ + "/defaults.json");
    ZVMediaAuthorizationManager::Env env;
    env.probes.cameraCount = [this] { return cameras_; };
    env.probes.cameraOpens = [this] { return camera_opens_; };
    env.probes.microphoneCount = [this] { return microphones_; };
    env.probes.microphoneOpens = [this] { return microphone_opens_; };
    env.probes.screenReadable = [this] {
      ++screen_probes_;
      return screen_readable_;
    };
    env.defaults = defaults_.get();
    env.showAlert = [this](const AuthorizationAlert& alert, std::function<void(int)> done) {
      alerts_.push_back(alert);
      close_.push_back(std::move(done));
    };
    env.openUrl = [this](const std::string& url) { opened_.push_back(url); };
    manager_ = std::make_unique<ZVMediaAuthorizationManager>(std::move(env));
  }
  void TearDown() override {
    manager_.reset();
    defaults_.reset();
    fs::remove_all(folder_);
  }

  std::string folder_;
  std::unique_ptr<platform::UserDefaults> defaults_;
  std::unique_ptr<ZVMediaAuthorizationManager> manager_;
  int64_t cameras_ = 1;
  bool camera_opens_ = true;
  int64_t microphones_ = 1;
  bool microphone_opens_ = true;
  bool screen_readable_ = true;
  int screen_probes_ = 0;
  std::vector<AuthorizationAlert> alerts_;
  std::vector<std::function<void(int)>> close_;
  std::vector<std::string> opened_;
};

TEST_F(MediaAuthorizationTest, CameraCheckTable) {
  struct Case {
    int64_t count;
    bool opens;
    bool allowed;
  };
  const Case cases[] = {{0, false, true}, {1, true, true}, {2, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " cameras, opens " << c.opens);
    cameras_ = c.count;
    camera_opens_ = c.opens;
    EXPECT_EQ(manager_->videoAuthorizationCheck(), c.allowed);
  }
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_STREQ(alerts_[0].titleKey, "mainframeWnd_VideoAuthorizationAlert_Title");
}

// Three refusals while the sheet is open show one sheet; once it closes the
// next refusal shows another.
TEST_F(MediaAuthorizationTest, OneSheetPerKindAtATime) {
  microphone_opens_ = false;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(manager_->audioAuthorizationCheck());
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_STREQ(alerts_[0].okKey, "mainframeWnd_AudioAuthorizationAlert_OK");
  camera_opens_ = false;
  EXPECT_FALSE(manager_->videoAuthorizationCheck());
  EXPECT_EQ(alerts_.size(), 2u) << "another kind has its own sheet";
  close_[0](kAlertFirstButtonReturn + 1);
  EXPECT_FALSE(manager_->alertShowing(MediaKind::kMicrophone));
  EXPECT_FALSE(manager_->audioAuthorizationCheck());
  EXPECT_EQ(alerts_.size(), 3u);
  EXPECT_TRUE(opened_.empty()) << "no settings pane to open here";
}

// The first screen check looks at the display like every other one.
TEST_F(MediaAuthorizationTest, FirstScreenCheckProbesTheDisplay) {
  EXPECT_TRUE(manager_->screenRecordAuthorizationCheck(1));
  EXPECT_EQ(screen_probes_, 1);
  EXPECT_TRUE(defaults_->BoolForKey("ScreenRecordAuthorized"));
  screen_readable_ = false;
  EXPECT_FALSE(manager_->screenRecordAuthorizationCheck(2));
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_STREQ(alerts_[0].messageKey, "mainframeWnd_ScreenRecordAuthorizationAlert_Message2");
  close_[0](kAlertFirstButtonReturn);
  EXPECT_FALSE(manager_->screenRecordAuthorizationCheck(7));
  EXPECT_STREQ(alerts_[1].messageKey, "");
}

TEST_F(MediaAuthorizationTest, AccessRequestAnswersFromTheDevice) {
  std::vector<bool> answers;
  camera_opens_ = false;
  manager_->requestAccessForMediaType(MediaType::kVideo, [&](bool ok) { answers.push_back(ok); });
  microphones_ = 0;
  manager_->requestAccessForMediaType(MediaType::kAudio, [&](bool ok) { answers.push_back(ok); });
  manager_->requestAccessForMediaType(MediaType::kAudio, nullptr);
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
  EXPECT_TRUE(alerts_.empty()) << "a request answers, it does not alert";
}

// The check the shell installs in the meeting room adaptor, over a real
// core: opening this client's own microphone has the installed manager
// probe it, and a microphone that will not open shows the warning (one at
// a time); another user's audio, or closing it, asks nothing. Taken out,
// the adaptor asks nobody.
TEST_F(MediaAuthorizationTest, OpeningTheOwnMicrophoneInTheMeetingAsksTheInstalledManager) {
  constexpr uint32_t kLocal = 7;
  adaptortest::TempFolder folder;
  adaptortest::Core core;
  ASSERT_TRUE(core.Start(folder.path()));
  core.adaptor.userMgr()->userMgr()->SetLocalUserID(kLocal);
  adaptorstest::Journal journal;
  adaptorstest::RecordingMeetingDelegate window(&journal);
  auto room = zvadaptors::MeetingRoomStateAdaptor::initWithUICallback(&window, &core.data);
  ASSERT_TRUE(room);
  // Taken out again however the test ends: the manager goes with it.
  struct TakeOut {
    ~TakeOut() {
      InstallMicrophoneCheck(false);
      ZVMediaAuthorizationManager::Install(nullptr);
    }
  } take_out;
  ZVMediaAuthorizationManager::Install(manager_.get());
  InstallMicrophoneCheck(true);
  microphone_opens_ = false;
  struct Case {
    uint64_t user;
    uint8_t state;
    size_t alerts;
  };
  const Case cases[] = {
      {kLocal + 1, 2, 0},  // another user's microphone
      {kLocal, 0, 0},      // closing our own
      {kLocal, 2, 1},      // opening our own: refused, warned
      {kLocal, 2, 1},      // again while the warning shows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "user " << c.user << " state " << int{c.state});
    room->UserAudioState(c.user, 0, c.state);
    EXPECT_EQ(alerts_.size(), c.alerts);
  }
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_STREQ(alerts_[0].titleKey, "mainframeWnd_AudioAuthorizationAlert_Title");
  close_[0](kAlertFirstButtonReturn + 1);

  InstallMicrophoneCheck(false);
  room->UserAudioState(kLocal, 0, 2);
  EXPECT_EQ(alerts_.size(), 1u) << "taken out, the check is not asked";
  room.reset();
  core.adaptor.releaseDataContainer();
}

// On this machine's real devices: without $DISPLAY the screen cannot be
// read, which counts as refused rather than hanging or crashing.
TEST_F(MediaAuthorizationTest, SystemProbesAnswerWithoutADisplay) {
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') GTEST_SKIP() << "a display is set";
  ZVMediaAuthorizationManager::Probes probes = ZVMediaAuthorizationManager::SystemProbes();
  EXPECT_FALSE(probes.screenReadable());
  EXPECT_GE(probes.cameraCount(), 0);
  EXPECT_GE(probes.microphoneCount(), 0);
}

}  // namespace
}  // namespace zvshell
