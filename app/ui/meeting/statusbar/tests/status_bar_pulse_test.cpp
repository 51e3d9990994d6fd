// The status bar against a real PulseAudio server with a null sink: the
// volume a person changes with pactl shows in the speaker slider 0.15 s
// after the server's notice, and moving the slider changes the sink.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "app/adaptors/volume/system_sound.h"
#include "app/ui/meeting/statusbar/status_bar_ctrl.h"
#include "app/ui/meeting/statusbar/system_sound_port.h"
#include "platform/audio/tests/sound_server.h"
#include "platform/main_run_loop.h"
#include "platform/notification_hub.h"

namespace zvmeeting {
namespace {

using Clock = std::chrono::steady_clock;

// One-shot timers of the main run loop on the real clock: one thread waits
// (on a condition variable) for the next due time and posts the timer's
// function to the loop.
class LoopTimers : public platform::OneShotTimers {
 public:
  explicit LoopTimers(platform::MainRunLoop::Handle loop) : loop_(std::move(loop)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~LoopTimers() override {
    {
      std::lock_guard<std::mutex> hold(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  double Now() override { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }
  TimerId StartTimer(double seconds, std::function<void()> fire) override {
    std::lock_guard<std::mutex> hold(mu_);
    const TimerId id = ++next_;
    due_[id] = {Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
                std::move(fire)};
    cv_.notify_all();
    return id;
  }
  void CancelTimer(TimerId id) override {
    std::lock_guard<std::mutex> hold(mu_);
    due_.erase(id);
    cancelled_[id] = true;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(mu_);
    while (!quit_) {
      if (due_.empty()) {
        cv_.wait(hold);
        continue;
      }
      auto next = due_.begin();
      for (auto it = due_.begin(); it != due_.end(); ++it)
        if (it->second.when < next->second.when) next = it;
      if (cv_.wait_until(hold, next->second.when) == std::cv_status::no_timeout) continue;
      const TimerId id = next->first;
      auto fire = std::move(next->second.fire);
      due_.erase(next);
      loop_.Post([this, id, fire = std::move(fire)] {
        {
          std::lock_guard<std::mutex> hold2(mu_);
          if (cancelled_.count(id)) return;
        }
        fire();
      });
    }
  }
  struct Due {
    Clock::time_point when;
    std::function<void()> fire;
  };
  platform::MainRunLoop::Handle loop_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<TimerId, Due> due_;
  std::map<TimerId, bool> cancelled_;
  TimerId next_ = 0;
  bool quit_ = false;
  std::thread thread_;
};

class NullDevice : public StatusBarAudioDevice {
 public:
  void setCapVolume(int32_t) override {}
  void setPlayVolume(int32_t) override {}
  void setCapMute(bool) override {}
  void setPlayMute(bool) override {}
};

class QuietMeeting : public StatusBarMeeting {
 public:
  zvmodels::RoomInfoObj getCurrentRoomInfo() override { return {}; }
  std::optional<zvmodels::RoomUserInfoObj> getLocalUser() override {
    zvmodels::RoomUserInfoObj u;
    u.audioChannel.bHasAudio = 1;
    return u;
  }
  bool hasVideoCaptureDevice() override { return false; }
  zvmodels::AudioParamObj ReadAudioParam() override { return param; }
  void WriteAudioParam(const zvmodels::AudioParamObj& p) override { param = p; }
  void enableVideoDevices(bool) override {}
  int64_t checkNetState() override { return 5; }
  bool audioAuthorizationCheck() override { return true; }
  int32_t participantsCount() override { return 1; }
  void OnSysMsg(const std::string&) override {}
  zvmodels::RoomWndStateObj MainframeWndState() override { return {}; }
  void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj&) override {}
  void resetVncSession() override {}
  std::string readOemInfo(const std::string&) override { return {}; }
  void openURL(const std::string&) override {}
  zvmodels::AudioParamObj param;
};

std::string Pactl(const std::string& args) {
  std::string out;
  FILE* p = popen(("pactl " + args + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  char buf[512];
  while (std::fgets(buf, sizeof(buf), p) != nullptr) out += buf;
  pclose(p);
  return out;
}

bool RunUntil(platform::MainRunLoop& loop, const std::function<bool()>& done,
              std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    const auto now = Clock::now();
    if (now >= end) return false;
    loop.RunOnce(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(end - now),
                          std::chrono::milliseconds(50)));
  }
  return true;
}

class StatusBarPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Start()) GTEST_SKIP() << server_.error();
    setenv("PULSE_SERVER", server_.server().c_str(), 1);
    zvadaptors::SystemSound::useServer(server_.server());
    zvadaptors::SystemSound::useNotificationHub(hub_.GetHandle());
  }
  void TearDown() override {
    zvadaptors::SystemSound::useServer(std::string());
    zvadaptors::SystemSound::useNotificationHub({});
    unsetenv("PULSE_SERVER");
  }
  platform::MainRunLoop loop_;
  platform::NotificationHub hub_{loop_.GetHandle()};
  zorvex_test::PulseNullServer server_;
};

TEST_F(StatusBarPulse, SystemVolumeFollowsTheMixerAndTheSlider) {
  ASSERT_EQ(zorvex_test::RunProgram({"pactl", "--server", server_.server(), "set-sink-volume", "zvnull", "40%"}), 0);
  SystemSoundPort sound;
  QuietMeeting meeting;
  LoopTimers timers(loop_.GetHandle());
  DVNZVViewStatusBarCtrl::Deps deps;
  deps.meeting = &meeting;
  deps.sound = &sound;
  deps.makeAudioDevice = [] { return std::make_unique<NullDevice>(); };
  deps.clock = &timers;
  // Observed before the bar does, so the time is taken before the bar's
  // timer starts (observers are called in the order they registered).
  Clock::time_point notice_at{};
  auto token = hub_.AddObserver(zvadaptors::SystemSound::kOutputVolumeChange, [&](const platform::Notice&) {
    if (notice_at == Clock::time_point{}) notice_at = Clock::now();
  });
  DVNZVViewStatusBarCtrl bar(std::move(deps));
  bar.observeVolumeNotices(hub_.GetHandle());
  zvadaptors::SystemSound::addAudioOutputVolumeListener();
  zvadaptors::SystemSound::addAudioInputVolumeListener();
  bar.initStatusBar();
  EXPECT_EQ(bar.look().volumeSlider, 40);

  // The server's notice arrives, and the slider follows 0.15 s after it.
  notice_at = Clock::time_point{};
  ASSERT_EQ(zorvex_test::RunProgram({"pactl", "--server", server_.server(), "set-sink-volume", "zvnull", "15%"}), 0);
  ASSERT_TRUE(RunUntil(loop_, [&] { return bar.look().volumeSlider == 15; })) << bar.look().volumeSlider;
  const auto waited = Clock::now() - notice_at;
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::seconds(2));
  EXPECT_EQ(meeting.param.nPlayVolume, 15);

  // Moving the speaker slider changes the meeting volume and the sink.
  bar.onVolumeSliderChange(70);
  EXPECT_EQ(meeting.param.nPlayVolume, 70);
  EXPECT_NE(Pactl("--server " + server_.server() + " get-sink-volume zvnull").find("70%"), std::string::npos);
  // Muting with pactl shows as 0 and the off state.
  ASSERT_EQ(zorvex_test::RunProgram({"pactl", "--server", server_.server(), "set-sink-volume", "zvnull", "0%"}), 0);
  ASSERT_TRUE(RunUntil(loop_, [&] { return bar.look().volumeSlider == 0; }));
  EXPECT_EQ(bar.look().volume, kButtonOff);
  zvadaptors::SystemSound::removeAudioOutputVolumeListener();
  zvadaptors::SystemSound::removeAudioInputVolumeListener();
}

// No sound server at all (a file or null sound device): the system's levels
// are unknown, so the bar starts at the meeting's stored levels, shows no
// mute and saves nothing over them; a reread later changes nothing.
TEST(StatusBarWithoutMixer, StoredLevelsStandAndNothingUnknownIsSaved) {
  platform::MainRunLoop loop;
  zvadaptors::SystemSound::useServer("unix:/nonexistent/zorvex-no-pulse");
  SystemSoundPort sound;
  EXPECT_FALSE(sound.systemVolume().has_value());
  QuietMeeting meeting;
  meeting.param.nPlayVolume = 80;
  meeting.param.nCapVolume = 75;
  LoopTimers timers(loop.GetHandle());
  DVNZVViewStatusBarCtrl::Deps deps;
  deps.meeting = &meeting;
  deps.sound = &sound;
  deps.makeAudioDevice = [] { return std::make_unique<NullDevice>(); };
  deps.clock = &timers;
  DVNZVViewStatusBarCtrl bar(std::move(deps));
  bar.initStatusBar();
  EXPECT_EQ(bar.look().volumeSlider, 80);
  EXPECT_EQ(bar.look().microSlider, 75);
  EXPECT_EQ(bar.look().volume, kButtonOn);
  EXPECT_EQ(bar.look().micro, kButtonOn);
  EXPECT_TRUE(bar.look().volumeLevelUnknown);
  bar.resetVolumeSlider();
  RunUntil(loop, [] { return false; }, std::chrono::milliseconds(300));  // past the 0.15 s reread
  EXPECT_EQ(bar.look().volumeSlider, 80);
  EXPECT_EQ(meeting.param.nPlayVolume, 80);
  EXPECT_EQ(meeting.param.nCapVolume, 75);
  zvadaptors::SystemSound::useServer(std::string());
}

}  // namespace
}  // namespace zvmeeting
