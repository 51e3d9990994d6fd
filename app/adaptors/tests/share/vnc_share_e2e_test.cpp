// Desktop sharing through the adaptors against the real components: the
// loopback meeting service, a headless driver as the other participant,
// and this process's conference core with its real sharing host or viewer.
// The viewer adaptor reports the sharer's screen (640x480, packed by the
// viewer as 640 * 65536 + 480) to its delegate on the main thread; the
// host adaptor shares this process's screen to the driver's viewer. The
// sound a sharer shares (media id 253) reaches this process's mixer
// through the media transport adaptor and the loopback media service.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/appshare/appshare_module.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/mem_window.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_connection.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/wavdevice_module.h"
#include "app/adaptors/media/audio_data_sinks.h"
#include "app/adaptors/media/audio_device_adaptor.h"
#include "app/adaptors/media/multi_avmp_adaptor.h"
#include "app/adaptors/share/vnc_host_adaptor.h"
#include "app/adaptors/share/vnc_view_mp_adaptor.h"
#include "platform/main_run_loop.h"
#include "platform/screen/tests/xvfb_server.h"
#include "tools/core_client/core_client.h"
#include "tools/testing/process_harness.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace {

using zvadaptors::VNCViewConfigObj;
using zvadaptors::ZVSize;

constexpr uint32_t kAlice = 1001;
constexpr uint32_t kRoom = 101;

struct Pictures : vncview::IVNCDataSink {
  int32_t OnImageData(int, int, uint32_t, const uint8_t*) override { return 0; }
  int32_t OnH264Data(const uint8_t*, uint32_t) override { return 0; }
  int32_t OnRectData(const uint8_t*, uint32_t) override { return 0; }
};
Pictures g_pictures;

vncview::CViewWindow* MemWindow(vncview::CViewWindow::Callback* callback, void* parent, vncview::ViewerStopSignal*) {
  return new vncview::mem::CViewWindowMem(callback, parent, &g_pictures);
}

class SizeDelegate : public zvadaptors::VNCViewDelegate {
 public:
  void onVNCCallBack(ZVSize size) override {
    sizes.push_back(size);
    on_main = on_main && platform::MainRunLoop::IsMainThread();
  }
  std::vector<ZVSize> sizes;
  bool on_main = true;
};

class ShareE2ETest : public ::testing::Test {
 protected:
  // The modules the core creates the media transport and the sharing
  // components from.
  static void SetUpTestSuite() {
    FWAddComponentEntry(ZVDll_WMultiAVMP);
    FWAddComponentEntry(ZVDll_AppShare);
  }
  static void TearDownTestSuite() {
    FWRemoveComponentEntry(ZVDll_AppShare);
    FWRemoveComponentEntry(ZVDll_WMultiAVMP);
  }
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    const char* data = std::getenv("ZORVEX_DATA_DIR");
    folder_ = std::string(data != nullptr && *data != '\0' ? data : ".") + "/adaptors_share";
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // With `media`, also the media server the participants' transports log
  // in to.
  bool StartService(bool media = false) {
    front_ = toolstest::FreeTcpPort();
    std::vector<std::string> args = {"--front", std::to_string(front_), "--room",
                                     std::to_string(toolstest::FreeTcpPort()), "--demo", ZORVEX_MEETING_DEMO};
    if (media) args.insert(args.end(), {"--media", std::to_string(toolstest::FreeTcpPort())});
    return server_.Start(ZORVEX_MEETING_SERVER_EXE, args);
  }
  std::vector<std::string> DriverArgs(const std::string& user, const std::string& script) {
    return {"--front", Front(), "--user", user, "--password", user + "-pw", "--room", std::to_string(kRoom),
            "--share-script", script};
  }
  std::string Front() const { return "TCP:127.0.0.1:" + std::to_string(front_) + ";"; }
  std::string Product() {
    const std::string path = folder_ + "/config.xml";
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><Version>1.0.0.0</Version><ProductID>ZC</ProductID>"
           "<ProductName>zorvex</ProductName><TerminalType>31</TerminalType><FrontSrvAppID>20</FrontSrvAppID>"
           "<RoomAppID>11</RoomAppID><EntranceSrvAppID>22</EntranceSrvAppID><EnableAudio>1</EnableAudio>"
           "<EnableVideo>0</EnableVideo><EnableWB>0</EnableWB></root>";
    return path;
  }
  // This process's participant, in room 101.
  bool Enter(CoreClient& client, const std::string& user) {
    if (!client.Start(Product(), folder_)) return false;
    client.SetLogin(Front(), user, user + "-pw");
    if (client.Login() != 0 || client.ListRooms() != 0) return false;
    const int entered = client.Enter(kRoom);
    return entered == 0 || entered == 4098;
  }

  toolstest::ChildProcess server_;
  uint16_t front_ = 0;
  std::string folder_;
};

TEST_F(ShareE2ETest, ViewerAdaptorReportsTheSharedScreenSize) {
  testing_x::XvfbServer alice_screen(640, 480);
  if (!alice_screen.Ok()) GTEST_SKIP() << "no Xvfb";
  ASSERT_TRUE(StartService()) << server_.output();
  toolstest::ChildProcess alice;
  setenv("DISPLAY", alice_screen.Name(), 1);
  ASSERT_TRUE(alice.Start(ZORVEX_CORE_CLIENT_EXE,
                          DriverArgs("alice", "share 0; expect logged 1 wTotalUserCount:1,; "
                                              "expect logged 1 wTotalUserCount:0,; unshare")))
      << alice.output();
  ASSERT_TRUE(alice.WaitFor("share.share 0", 60000)) << alice.output();
  {
    platform::MainRunLoop loop;
    loop.MakeMain();
    MsgMgr bus(loop.GetHandle());
    CoreClient bob(&bus, [&](std::chrono::milliseconds wait) { loop.RunOnce(wait); });
    bob.SetStepLimit(std::chrono::seconds(30));
    ASSERT_TRUE(Enter(bob, "bob")) << server_.output();
    vncview::CVNCViewConnection::SetPlatformWindowFactory(&MemWindow);
    zvadaptors::ContainerShareRoom room(&bob.Data());
    zvadaptors::VncViewMPAdaptor viewer(&room, loop.GetHandle());
    auto delegate = std::make_shared<SizeDelegate>();
    VNCViewConfigObj config;
    config.rcView = {0, 0, 320, 240};
    ASSERT_EQ(viewer.startView(kAlice, &config, delegate), 1);
    EXPECT_TRUE(bob.PumpUntil([&] { return !delegate->sizes.empty(); }));
    ASSERT_FALSE(delegate->sizes.empty());
    EXPECT_EQ(delegate->sizes[0].width, 640);
    EXPECT_EQ(delegate->sizes[0].height, 480);
    EXPECT_TRUE(delegate->on_main);
    VNCViewConfigObj read;
    EXPECT_TRUE(viewer.getConfig(&read));
    EXPECT_EQ(viewer.stopView(), 0);
    EXPECT_EQ(viewer.vncViewMP(), nullptr);
    bob.Leave();
    bob.Stop();
  }
  EXPECT_EQ(alice.WaitExit(60000), 0) << alice.output();
  EXPECT_EQ(server_.Stop(), 0) << server_.output();
}

TEST_F(ShareE2ETest, HostAdaptorSharesThisScreenToTheDriversViewer) {
  testing_x::XvfbServer alice_screen(640, 480);
  if (!alice_screen.Ok()) GTEST_SKIP() << "no Xvfb";
  ASSERT_TRUE(StartService()) << server_.output();
  setenv("DISPLAY", alice_screen.Name(), 1);
  platform::MainRunLoop loop;
  loop.MakeMain();
  MsgMgr bus(loop.GetHandle());
  CoreClient alice(&bus, [&](std::chrono::milliseconds wait) { loop.RunOnce(wait); });
  alice.SetStepLimit(std::chrono::seconds(30));
  ASSERT_TRUE(Enter(alice, "alice")) << server_.output();
  zvadaptors::ContainerShareRoom room(&alice.Data());
  zvadaptors::VncHostAdaptor host(&room);
  zvadaptors::VncHostConfigObj config;
  config.nShareMode = 0;
  config.bAcceptClipboard = true;
  ASSERT_EQ(host.startVncHost(&config), 1);

  toolstest::ChildProcess bob;
  ASSERT_TRUE(bob.Start(ZORVEX_CORE_CLIENT_EXE, DriverArgs("bob", "view 1001; expect frame 640x480; unview")))
      << bob.output();
  // The driver waits for its pictures while this process's loop runs (its
  // output is read a few milliseconds a turn).
  bool seen = false;
  EXPECT_TRUE(alice.PumpUntil([&] {
    seen = bob.WaitFor("share.expect frame 640x480 result 0", 5);
    return seen || bob.output().find("result share steps=") != std::string::npos;
  }));
  EXPECT_TRUE(seen) << bob.output();
  zvadaptors::VncHostConfigObj read;
  ASSERT_TRUE(host.getConfig(&read));
  EXPECT_TRUE(read.bAcceptClipboard);
  EXPECT_EQ(host.setConfig(&read), 0);
  host.stopVncHost();
  EXPECT_EQ(host.vncHostMP(), nullptr);
  EXPECT_EQ(bob.WaitExit(60000), 0) << bob.output();
  alice.Leave();
  alice.Stop();
  EXPECT_EQ(server_.Stop(), 0) << server_.output();
}

// What this process's loudspeaker is given: the loudest sample of each
// played block, posted to the main thread as a value.
class PlayedPeaks : public zvadaptors::IAudioDataSinkAdaptor {
 public:
  explicit PlayedPeaks(platform::MainRunLoop::Handle main) : main_(std::move(main)) {}
  int32_t onAudioData(const uint8_t* data, uint64_t length, uint64_t) override {
    int peak = 0;
    for (uint64_t i = 0; i + 1 < length; i += 2) {
      int16_t sample;
      std::memcpy(&sample, data + i, sizeof sample);
      peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    std::weak_ptr<int> alive = alive_;
    main_.Post([this, alive, peak] {
      if (alive.lock()) loudest = std::max(loudest, peak);
    });
    return 0;
  }
  int loudest = 0;  // main thread

 private:
  platform::MainRunLoop::Handle main_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The driver shares its screen with sound (a 440 Hz tone it writes as the
// shared sound); this process receives media id 253 of the sharer into a
// playback source of its own audio device through the adaptors, and the
// loudspeaker plays it.
TEST_F(ShareE2ETest, SharedSoundReachesTheOtherParticipantsMixer) {
  testing_x::XvfbServer alice_screen(640, 480);
  if (!alice_screen.Ok()) GTEST_SKIP() << "no Xvfb";
  ASSERT_TRUE(StartService(true)) << server_.output();
  setenv("DISPLAY", alice_screen.Name(), 1);
  // This process's audio device runs on the tone/file sound devices, its
  // playback written into a file.
  const std::string speaker = folder_ + "/bob_speaker.wav";
  setenv("ZORVEX_AUDIO_BACKEND", "file", 1);
  setenv("ZORVEX_AUDIO_PLAYBACK_FILE", speaker.c_str(), 1);
  FWAddComponentEntry(ZVDll_WAVDevice);
  toolstest::ChildProcess alice;
  std::vector<std::string> args =
      DriverArgs("alice", "share 4 0 0 640 480 sound=1; pcm 15000; unshare");
  args.insert(args.end(), {"--mic", "tone"});
  ASSERT_TRUE(alice.Start(ZORVEX_CORE_CLIENT_EXE, args)) << alice.output();
  ASSERT_TRUE(alice.WaitFor("(logged in) result 0", 60000)) << alice.output();
  {
    platform::MainRunLoop loop;
    loop.MakeMain();
    MsgMgr bus(loop.GetHandle());
    CoreClient bob(&bus, [&](std::chrono::milliseconds wait) { loop.RunOnce(wait); });
    bob.SetStepLimit(std::chrono::seconds(30));
    ASSERT_TRUE(bob.Start(Product(), folder_));
    bob.SetLogin(Front(), "bob", "bob-pw");
    ASSERT_EQ(bob.Login(), 0) << server_.output();
    ASSERT_EQ(bob.ListRooms(), 0);
    ASSERT_EQ(bob.Enter(kRoom), 0) << "the media transport logs in too";
    std::unique_ptr<zvadaptors::AudioDeviceAdaptor> audio =
        zvadaptors::AudioDeviceAdaptor::Create([&] { return bob.Data().GetAudioDevice(); });
    std::unique_ptr<zvadaptors::MultiAVMPAdaptor> transport =
        zvadaptors::MultiAVMPAdaptor::Create([&] { return bob.Data().GetMultiAVMP(); });
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(transport, nullptr);
    zvadaptors::AudioDataSinkAdaptor played;
    auto peaks = std::make_shared<PlayedPeaks>(loop.GetHandle());
    played.setIAudioDataSinkAdaptor(peaks);
    ASSERT_EQ(audio->addPlayDataSink(&played, 0), S_OK);
    audio->startPlay(0);
    const uint32_t source = audio->addSource();
    ASSERT_NE(source, 0u);
    ASSERT_GE(transport->startRecvMedia(kAlice, MULTIAV_MEDIATYPE_AUDIO, zvadaptors::kSharingSoundMediaID, source),
              0);
    // Nothing else plays here: a loud block is the sharer's tone (written
    // at 8000 of 32767), coded, sent, received and mixed.
    EXPECT_TRUE(bob.PumpUntil([&] { return peaks->loudest > 2000; })) << alice.output();
    EXPECT_GE(transport->stopRecvMedia(kAlice, MULTIAV_MEDIATYPE_AUDIO, zvadaptors::kSharingSoundMediaID), 0);
    audio->removeSource(source);
    audio->stopPlay();
    audio->removePlayDataSink(&played);
    loop.RunOnce();
    audio.reset();
    transport.reset();
    bob.Leave();
    bob.Stop();
  }
  EXPECT_EQ(alice.WaitExit(60000), 0) << alice.output();
  EXPECT_NE(alice.output().find("share.pcm 15000 (0 refused) result 0"), std::string::npos) << alice.output();
  EXPECT_EQ(server_.Stop(), 0) << server_.output();
  FWRemoveComponentEntry(ZVDll_WAVDevice);
  unsetenv("ZORVEX_AUDIO_PLAYBACK_FILE");
  unsetenv("ZORVEX_AUDIO_BACKEND");
}

}  // namespace
