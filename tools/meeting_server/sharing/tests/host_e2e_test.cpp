// The sharing host component end to end under a private Xvfb: it logs in to
// the loopback sharing relay over a real session, streams the screen as
// H.264 that libavcodec decodes to what the screen shows, follows changes,
// injects a viewer's keys and clicks into a test X client, and says
// good-bye twice on stop; the login outcomes (refusal, version 0 and 1,
// the server's good-bye, a closed session) as a table.
#include <gtest/gtest.h>
// gtest first: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <arpa/inet.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/appshare/appshare_module.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/tests/x_input_recorder.h"
#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"
#include "platform/screen/tests/xvfb_server.h"
#include "tools/meeting_server/sharing/sharing_host.h"
#include "tools/meeting_server/sharing/tests/h264_check.h"
#include "tools/meeting_server/sharing/tests/test_viewer.h"
#include "tools/testing/process_harness.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace {

using sharingtest::H264Check;
using sharingtest::TestViewer;
using testing_x::PatternPainter;

const _GUID kRoom = {0x5ca1ab1e, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr uint32_t kHostUser = 501;
constexpr uint32_t kViewerUser = 601;
constexpr uint32_t kCheck = 1002;
constexpr int kWidth = 640, kHeight = 480;

// The host's notifications, in order, waited on.
class NotifyRecorder {
 public:
  NotifyRecorder() {
    notify_.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify_.pCallback = &NotifyRecorder::Callback;
    notify_.nMsgId = 206;
    notify_.nUserData = reinterpret_cast<uint64_t>(this);
  }
  WBASE_NOTIFY* notify() { return &notify_; }
  bool Wait(uint32_t code, int limit_ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_for(hold, std::chrono::milliseconds(limit_ms),
                        [&] { return std::find(codes_.begin(), codes_.end(), code) != codes_.end(); });
  }
  std::vector<uint32_t> codes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return codes_;
  }

 private:
  static int Callback(uint32_t id, uint64_t, int64_t code, uint32_t, uint64_t user) {
    auto* self = reinterpret_cast<NotifyRecorder*>(user);
    EXPECT_EQ(id, 206u);
    {
      std::lock_guard<std::mutex> hold(self->mutex_);
      self->codes_.push_back(static_cast<uint32_t>(code));
    }
    self->cv_.notify_all();
    return 1;
  }
  WBASE_NOTIFY notify_{};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<uint32_t> codes_;
};

// Bar centres of the test pattern, away from the drawn cursor. Frames
// travel bottom row first (the encoder's default; the library's decoder
// turns them back), so the independent decoder's picture is upside down.
bool ShowsPattern(const H264Check& check, int phase) {
  if (check.width() != kWidth || check.height() != kHeight) return false;
  for (int y = 16; y < 400; y += 96) {
    for (int x = 16; x < 560; x += 96) {
      const int sx = x - (phase % PatternPainter::kBar);
      if (sx < 0) continue;
      if (!H264Check::Near(check.Pixel(sx, kHeight - 1 - y), PatternPainter::ExpectedPixel(sx, y, phase), 48))
        return false;
    }
  }
  return true;
}

class HostE2ETest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FWAddComponentEntry(ZVDll_AppShare);
    if (getenv("ZORVEX_SHARING_TEST_LOG") != nullptr) vncmp::SetVncMPLogSink([](const char* t) { fprintf(stderr, "%s", t); });
  }
  static void TearDownTestSuite() { FWRemoveComponentEntry(ZVDll_AppShare); }

  void SetUp() override {
    xvfb_ = std::make_unique<testing_x::XvfbServer>(kWidth, kHeight);
    ASSERT_TRUE(xvfb_->Ok());
    setenv("DISPLAY", xvfb_->Name(), 1);
    painter_ = std::make_unique<PatternPainter>(xvfb_->Name());
    ASSERT_TRUE(painter_->Ok());
    painter_->Paint(kWidth, kHeight, 0);
    Display* d = XOpenDisplay(xvfb_->Name());
    ASSERT_NE(d, nullptr);
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, kWidth - 1, kHeight - 1);
    XSync(d, False);
    XCloseDisplay(d);
    framework_ = std::make_unique<toolstest::ClientFramework>("/tmp/zorvex_sharingXXXXXX");
    ASSERT_NE(framework_->sessions(), nullptr);
  }

  void TearDown() override {
    if (host_ != nullptr) {
      host_->StopHost();
      host_->Release();
      host_ = nullptr;
    }
    viewer_.reset();
    StopRelay();
    framework_.reset();
    painter_.reset();
    xvfb_.reset();
    unsetenv("DISPLAY");
  }

  void StartRelay(uint8_t version, uint16_t refuse = 0) {
    meetingserver::SharingRelayOptions options;
    options.check_code = kCheck;
    options.version = version;
    relay_ = std::make_unique<meetingserver::SharingHost>(framework_->sessions(), options);
    if (refuse != 0) relay_->RefuseNextHost(refuse);
    ASSERT_TRUE(relay_->Start(meetingserver::kSharingAppId, 0));
    const uint16_t port = toolstest::FreeTcpPort();
    listen_ = framework_->sessions()->AddTcpListen2(inet_addr("127.0.0.1"), port, TRUE);
    ASSERT_NE(listen_, 0u);
    link_ = "TCP:127.0.0.1:" + std::to_string(port) + ";";
  }
  void StopRelay() {
    if (!relay_) return;
    relay_->Stop();
    if (listen_ != 0) framework_->sessions()->RemoveTcpListen(listen_);
    listen_ = 0;
    relay_.reset();
  }

  void StartHost(const VNCHostConfig& config = HostConfig()) {
    ASSERT_EQ(framework_->factory()->CreateComponent(CLSID_VncHostMP, IID_IVncHostMP, nullptr,
                                                     reinterpret_cast<void**>(&host_)),
              S_OK);
    ASSERT_EQ(host_->Initialize(framework_->sessions(), notes_.notify(), nullptr, nullptr), S_OK);
    ASSERT_EQ(host_->StartHost(&kRoom, kHostUser, kCheck, meetingserver::kSharingAppId, link_.c_str(), &config),
              S_OK);
  }
  static VNCHostConfig HostConfig() {
    VNCHostConfig config;
    config.bShareSound = 0;
    return config;
  }

  void ConnectViewer() {
    viewer_ = std::make_unique<TestViewer>(framework_->sessions());
    ASSERT_TRUE(viewer_->Connect(link_, meetingserver::kSharingAppId, kRoom, kViewerUser, kHostUser, kCheck));
  }

  std::unique_ptr<testing_x::XvfbServer> xvfb_;
  std::unique_ptr<PatternPainter> painter_;
  NotifyRecorder notes_;  // outlives the host, which holds its record
  std::unique_ptr<toolstest::ClientFramework> framework_;
  std::unique_ptr<meetingserver::SharingHost> relay_;
  uint32_t listen_ = 0;
  std::string link_;
  IVncHostMP* host_ = nullptr;
  std::unique_ptr<TestViewer> viewer_;
};

TEST_F(HostE2ETest, StreamsDecodableScreenFollowsChangesAndTakesInput) {
  StartRelay(1);
  StartHost();
  ASSERT_TRUE(notes_.Wait(VNCHOST_NOTIFY_LOGGED_IN, 10000));
  ConnectViewer();

  H264Check check;
  size_t decoded_upto = 0;
  auto decode_new = [&] {
    for (; decoded_upto < viewer_->frames().size(); ++decoded_upto) check.Decode(viewer_->frames()[decoded_upto].data);
  };
  ASSERT_TRUE(viewer_->Pump(
      [&] {
        decode_new();
        return ShowsPattern(check, 0);
      },
      30000))
      << "frames " << viewer_->frames().size() << ", decoded " << check.decoded();
  EXPECT_EQ(viewer_->view_result(), 0);
  EXPECT_FALSE(viewer_->bad_stream());
  EXPECT_EQ(viewer_->width(), kWidth);
  EXPECT_EQ(viewer_->height(), kHeight);
  ASSERT_FALSE(viewer_->frames().empty());
  EXPECT_TRUE(viewer_->frames().front().key) << "a viewer's first frame is a key frame";
  // The viewer offered Raw, Hextile and Tight; the host still sends only
  // coded frames.
  for (int32_t encoding : viewer_->rect_encodings) EXPECT_TRUE(encoding == 8 || encoding == -223) << encoding;

  // A change of the screen reaches the viewer as a new picture.
  painter_->Paint(kWidth, kHeight, 16);
  ASSERT_TRUE(viewer_->Pump(
      [&] {
        decode_new();
        return ShowsPattern(check, 16);
      },
      30000));

  // Keys and clicks from the viewer reach an X client.
  hosttest::InputRecorder recorder(xvfb_->Name(), kWidth, kHeight, 0x336699);
  ASSERT_TRUE(recorder.Ok());
  viewer_->SendKey(XK_a, true);
  viewer_->SendKey(XK_a, false);
  viewer_->SendPointer(1, 100, 50);
  viewer_->SendPointer(0, 100, 50);
  hosttest::RecordedEvent e;
  ASSERT_TRUE(recorder.Next(&e, 10000));
  EXPECT_EQ(e.type, KeyPress);
  EXPECT_EQ(e.keysym, static_cast<unsigned long>(XK_a));
  ASSERT_TRUE(recorder.Next(&e, 10000));
  EXPECT_EQ(e.type, KeyRelease);
  ASSERT_TRUE(recorder.Next(&e, 10000));
  EXPECT_EQ(e.type, ButtonPress);
  EXPECT_EQ(e.button, 1u);
  EXPECT_EQ(e.x, 100);
  EXPECT_EQ(e.y, 50);

  // Stopping says good-bye twice; the viewers hear of it.
  host_->StopHost();
  EXPECT_TRUE(relay_->WaitUntil([](const meetingserver::SharingRelay& r) { return r.host_byes() >= 2; }, 10000));
  EXPECT_TRUE(viewer_->Pump([&] { return viewer_->host_bye(); }, 10000));
  EXPECT_EQ(notes_.codes(), std::vector<uint32_t>{VNCHOST_NOTIFY_LOGGED_IN});
}

enum class After { kNothing, kViewerRequest, kServerBye, kSessionClosed };
struct LoginCase {
  const char* name;
  uint8_t version;
  uint16_t refuse;
  After after;
  std::vector<uint32_t> codes;
};

class HostLoginTest : public HostE2ETest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(HostLoginTest, Outcome) {
  const LoginCase& c = GetParam();
  StartRelay(c.version, c.refuse);
  StartHost();
  ASSERT_TRUE(notes_.Wait(c.codes.front(), 10000));
  switch (c.after) {
    case After::kNothing:
      break;
    case After::kViewerRequest:
      // Without pacing the viewer's own request still gets its frame.
      ConnectViewer();
      EXPECT_TRUE(viewer_->Pump([&] { return !viewer_->frames().empty(); }, 30000));
      break;
    case After::kServerBye:
      relay_->SendHostBye(kRoom);
      break;
    case After::kSessionClosed:
      StopRelay();
      break;
  }
  ASSERT_TRUE(notes_.Wait(c.codes.back(), 10000));
  host_->StopHost();
  EXPECT_EQ(notes_.codes(), c.codes);
  if (c.refuse != 0 && relay_) {
    EXPECT_EQ(relay_->host_byes(), 0u) << "a host never logged in says no good-bye";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostLoginTest,
    ::testing::Values(LoginCase{"Refused", 1, 5, After::kNothing, {VNCHOST_NOTIFY_LOGIN_FAILED}},
                      LoginCase{"Version0", 0, 0, After::kViewerRequest, {VNCHOST_NOTIFY_LOGGED_IN}},
                      LoginCase{"ServerBye", 1, 0, After::kServerBye,
                                {VNCHOST_NOTIFY_LOGGED_IN, VNCHOST_NOTIFY_CLOSED}},
                      LoginCase{"SessionClosed", 1, 0, After::kSessionClosed,
                                {VNCHOST_NOTIFY_LOGGED_IN, VNCHOST_NOTIFY_CLOSED}}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

}  // namespace
