// A camera's size changed during a meeting, end to end in the loopback
// meeting service, and what the other participant draws. Bob is this
// process's meeting core with the synthetic camera at 640x480 and the
// settings panels over his core, as the meeting window holds them; alice
// (the chair) is the headless driver watching bob's camera after asking for
// his camera parameters. Once she has drawn bob's pictures at the old size,
// the camera goes to 352x288 by one of two roads: bob's own video panel
// (the resolution chosen, Apply), or alice's remote settings (she sets his
// size; bob consents, and his system settings panel applies it as the
// meeting window does on a remote change). Either way what alice draws of
// bob turns to the new size, each picture clean, and bob's stored camera
// parameters hold it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudio/avdevice/wavdevice_module.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"
#include "app/models/params/av_param_conversions.h"
#include "app/ui/settings/local_video_settings.h"
#include "app/ui/settings/system_settings.h"
#include "app/ui/settings/video_tables.h"
#include "app/ui/settings/tests/meeting_audio.h"
#include "app/ui/settings/tests/meeting_fixture.h"
#include "app/ui/settings/tests/settings_fixture.h"
#include "clientcommon/meetingcore/bus/msg_mgr.h"
#include "platform/main_run_loop.h"
#include "tools/core_client/core_client.h"
#include "tools/meeting_server/tests/room_drivers.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace zvsettings {
namespace {

using settings_meeting::CoreMedia;
using settings_meeting::CoreStore;
using settings_meeting::kAlice;
using settings_meeting::kRoom;
// H.264 keeps the synthetic picture far above this; a picture drawn at the
// wrong size or from a wrong reference falls far below it.
constexpr double kPsnrFloorDb = 30.0;

// One picture alice drew of bob's camera: "shown NUMBER MS PSNR WxH".
struct Shown {
  long long number = -1;
  double psnr = 0;
  std::string size;
};
std::vector<Shown> ReadShown(const std::string& path) {
  std::vector<Shown> out;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string kind;
    long long ms = 0;
    Shown s;
    if (in >> kind >> s.number >> ms >> s.psnr >> s.size && kind == "shown") out.push_back(s);
  }
  return out;
}

// The meeting's camera device on the synthetic camera, at this size and
// rate, H.264 at about a fifth of a bit per pixel.
bool StartSyntheticCamera(IVideoDevice* device, int width, int height, int fps) {
  std::vector<VideoCapDeviceInfo> cameras(64);
  const int n = device->GetCapDeviceInfo(cameras.data(), static_cast<int>(cameras.size()));
  int index = -1;
  for (int i = 0; i < n && index < 0; ++i)
    if (std::wstring(cameras[static_cast<size_t>(i)].szDevicePath).rfind(L"synthetic", 0) == 0)
      index = static_cast<int>(cameras[static_cast<size_t>(i)].dwDeviceID);
  if (index < 0) return false;
  Video_Param param;
  device->GetParam(&param);
  param.nProfile = 0;
  param.CapParam.nCapDevIndex = index;
  param.CapParam.nWidth = width;
  param.CapParam.nHeight = height;
  param.CapParam.nFrameRate = fps;
  param.EncParam.nEncoderID = VIDEO_CODEC_H264;
  param.EncParam.nEncoderMode = 1;
  param.EncParam.nFrameRate = fps;
  param.EncParam.nKeyFrameInterval = fps * 4;
  param.EncParam.nBitRate = std::max(200000, width * height * fps / 5);
  return device->SetParam(&param) >= 0;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class CameraSize : public settings_test::MeetingFixture<true> {
 protected:
  LanguageChoice Languages() {
    LanguageChoice choice;
    choice.languages = [] { return std::map<int64_t, zvcontrols::LanguageEntry>{{1, {"Language_English", "en"}}}; };
    choice.currentCode = [] { return std::string("en"); };
    choice.setCurrentCode = [](const std::string&) {};
    choice.post = [] {};
    choice.text = [](const std::string& key) { return key; };
    return choice;
  }
  // The synthetic camera instead of the machine's, and the tone back end
  // instead of its sound.
  ScopedEnv camera_{"ZORVEX_SYNTHETIC_CAMERA", "1"};
  ScopedEnv sound_{"ZORVEX_AUDIO_BACKEND", "file"};
  // How the size changes: by bob's own video panel, or by the chair.
  enum class Road { kLocalPanel, kChair };
  void ChangeTheSize(Road road);
};

void CameraSize::ChangeTheSize(Road road) {
  signal(SIGPIPE, SIG_IGN);
  uint16_t front = 0;
  meetingserver::ServerProcess server;
  ASSERT_TRUE(server.Start(ZORVEX_MEETING_SERVER_EXE, meetingserver::RoomServiceArgs(&front, 0, 0, false)))
      << server.output();
  const std::string shownLog = dir_ + "/alice-video.log";
  auto shownAt = [&](const std::string& size) {
    size_t n = 0;
    for (const Shown& s : ReadShown(shownLog)) n += s.size == size;
    return n;
  };
  meetingserver::ServerProcess alice;

  std::optional<VideoParam> asked;
  zvmodels::VideoParamObj stored;
  bool storedRead = false;
  {
    platform::MainRunLoop loop;
    loop.MakeMain();
    MsgMgr bus(loop.GetHandle());
    CoreClient bob(&bus, [&](std::chrono::milliseconds wait) { loop.RunOnce(wait); });
    bob.SetStepLimit(std::chrono::seconds(60));
    bob.SetReplyTimeoutMs(8000);
    // Alice's lines are read as they come, so that a failure can show them.
    bob.SetOnTurn([&] { alice.WaitFor("\n\n", 1, alice.output().size()); });
    ASSERT_TRUE(bob.Start(Product(), dir_));
    bob.SetLogin("TCP:127.0.0.1:" + std::to_string(front) + ";", "bob", "bob-pw", "board-pw");
    ASSERT_EQ(bob.Login(), 0) << server.output();
    ASSERT_EQ(bob.ListRooms(), 0);
    ASSERT_EQ(bob.Enter(kRoom), 0) << server.output();

    // Bob's camera: the synthetic one at 640x480, stored so.
    IVideoDevice* camera = bob.Data().GetVideoDevice(0);
    ASSERT_NE(camera, nullptr) << "the meeting's camera";
    ASSERT_TRUE(StartSyntheticCamera(camera, 640, 480, 15)) << "the synthetic camera is listed and starts";
    CoreStore store(journal_, bob.Data());
    store.room = store_.room;  // a room up to 1280 wide
    CoreMedia media(bob.Data());
    {
      zvmodels::VideoParamObj p;
      store.ReadVideoParam(&p, 0);
      p.nCapDevIndex = 0;
      p.nWidth = 640;
      p.nHeigth = 480;
      p.nFrameRate = 15;
      ASSERT_TRUE(store.WriteVideoParam(p, 0));
    }
    SystemSettings system(store, media, host_, preview_, *defaults_, Languages());
    LocalVideoSettings video(store, media, host_, preview_, *defaults_);
    // Bob lets the chair set his camera; the change reaches his panel on
    // the main thread, as the meeting window's handler gets it.
    bob.SetVideoParamConsent([&](VideoParam& p) {
      asked = p;
      return true;
    });

    // Alice comes in once bob's meeting runs, so that her request finds it
    // started.
    std::vector<std::string> aliceArgs = {"--wait-user", "1002",     "--request-video-param", "1002",
                                          "--watch-video", "1002",   "--camera-size",         "640x480",
                                          "--video-log",   shownLog, "--stay",                "240000"};
    if (road == Road::kChair) aliceArgs.insert(aliceArgs.end(), {"--set-video-size", "352x288"});
    ASSERT_TRUE(alice.Start(ZORVEX_CORE_CLIENT_EXE, meetingserver::RoomDriverArgs(front, "alice", aliceArgs)))
        << alice.output();

    if (road == Road::kChair) {
      ASSERT_TRUE(bob.PumpUntil([&] { return asked.has_value(); }))
          << "the chair's change did not reach bob\n"
          << alice.output();
      zvmodels::VideoParamObj change;
      ASSERT_TRUE(zvmodels::videoParamToObj(&*asked, &change));
      system.initVideo();
      system.remoteSystemSet(change);
    } else {
      ASSERT_TRUE(bob.PumpUntil([&] { return shownAt("640x480") >= 10; }))
          << "alice drew " << shownAt("640x480") << " pictures of bob at the old size\n"
          << alice.output();
      video.open();
      int32_t row = -1;
      for (size_t i = 0; i < kLocalResolutions.size(); ++i)
        if (kLocalResolutions[i].width == 352 && video.resolutions().hasTag(static_cast<int32_t>(i)))
          row = static_cast<int32_t>(i);
      ASSERT_GE(row, 0) << "the panel offers 352x288 (" << video.resolutions().entries.size() << " rows, "
                        << video.cameras().entries.size() << " cameras)";
      video.onResolutionChange(row);
      video.apply();
    }

    // Alice draws bob at the new size for a while.
    bob.SetStepLimit(std::chrono::seconds(90));
    EXPECT_TRUE(bob.PumpUntil([&] { return shownAt("352x288") >= 20; }))
        << "alice drew " << shownAt("352x288") << " pictures of bob at the new size\n"
        << alice.output();
    storedRead = store.ReadVideoParam(&stored, 0);
    alice.Signal(SIGTERM);
    bob.SetStepLimit(std::chrono::seconds(60));
    bob.PumpUntil([&] { return !bob.Sees(kAlice); });
    bob.Leave();
    bob.Stop();
  }
  ASSERT_EQ(alice.WaitExit(60000), 0) << alice.output() << server.output();
  EXPECT_EQ(server.Stop(), 0) << server.output();

  // Alice saw bob's camera in his answer; the chair's change reached him on
  // the client's ladder of sizes, and no one asked him without the chair.
  const std::string said = alice.output();
  EXPECT_NE(said.find("main.video_param_rep 1002 items 1"), std::string::npos) << said;
  EXPECT_NE(said.find("main.video_param_camera 1002 640x480 "), std::string::npos) << said;
  if (road == Road::kChair) {
    EXPECT_NE(said.find("step set_video_size 0"), std::string::npos) << said;
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->nWidth, 352);
    EXPECT_EQ(asked->nHeigth, 288);
  } else {
    EXPECT_FALSE(asked.has_value());
  }
  // Bob's panel stored the new size for his camera.
  ASSERT_TRUE(storedRead);
  EXPECT_EQ(stored.nWidth, 352);
  EXPECT_EQ(stored.nHeigth, 288);
  if (road == Road::kChair) {
    EXPECT_EQ(stored.videoModal, 3) << "a remote change is a custom setting";
  }

  // What alice drew of bob: first the old size, then the new one, each
  // picture clean, and none at the old size once the new size came.
  const std::vector<Shown> shown = ReadShown(shownLog);
  ASSERT_FALSE(shown.empty()) << said;
  size_t firstNew = shown.size();
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i].size == "352x288" && firstNew == shown.size()) firstNew = i;
  double lowest = 99;
  for (const Shown& s : shown) lowest = std::min(lowest, s.psnr);
  std::printf("alice drew %zu pictures of bob at 640x480, then %zu at 352x288; the lowest PSNR %.2f dB\n", firstNew,
              shown.size() - firstNew, lowest);
  ASSERT_GE(firstNew, 10u) << "alice drew bob at the old size first";
  ASSERT_LT(firstNew, shown.size()) << "alice never drew bob at the new size";
  for (size_t i = 0; i < shown.size(); ++i) {
    const Shown& s = shown[i];
    EXPECT_EQ(s.size, i < firstNew ? "640x480" : "352x288") << "picture " << i << " (number " << s.number << ")";
    EXPECT_GE(s.psnr, kPsnrFloorDb) << "picture " << i << " (number " << s.number << ") at " << s.size;
  }
}

TEST_F(CameraSize, TheVideoPanelsApplyChangesWhatThePeerDraws) { ChangeTheSize(Road::kLocalPanel); }

TEST_F(CameraSize, TheChairSetsAnotherParticipantsCameraSizeAndSeesItsPicturesAtTheNewSize) {
  ChangeTheSize(Road::kChair);
}

}  // namespace
}  // namespace zvsettings
