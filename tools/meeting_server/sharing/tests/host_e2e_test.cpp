// The sharing host component end to end under a private Xvfb: it logs in to
// the loopback sharing relay over a real session, streams the screen as
// H.264 that libavcodec decodes to what the screen shows, follows changes,
// injects a viewer's keys and clicks into a test X client, and says
// good-bye twice on stop; the login outcomes (refusal, version 0 and 1,
// the server's good-bye, a closed session) as a table. The same host
// without a session of its own, its stream carried by two media
// transports through the loopback media server.
#include <gtest/gtest.h>
// gtest first: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <arpa/inet.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/appshare/appshare_module.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/tests/x_input_recorder.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/mt_log.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/session_executor.h"
#include "Client/public_zodivi/include/zodivi/iav_enc_source.h"
#include "Client/public_zodivi/include/zodivi/imultiavmp.h"
#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"
#include "platform/screen/tests/xvfb_server.h"
#include "tools/meeting_server/media/media_server_role.h"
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
  bool WaitCount(size_t count, int limit_ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_for(hold, std::chrono::milliseconds(limit_ms), [&] { return codes_.size() >= count; });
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
    ASSERT_TRUE(testing_x::StartPatternedDisplay(kWidth, kHeight, xvfb_, painter_));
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

// A viewer's message the host's RFB connection cannot read closes the
// connection; the host thread ends by itself and says so (4), and stopping
// afterwards still says good-bye.
TEST_F(HostE2ETest, UnreadableViewerInputEndsTheHostThread) {
  StartRelay(1);
  StartHost();
  ASSERT_TRUE(notes_.Wait(VNCHOST_NOTIFY_LOGGED_IN, 10000));
  ConnectViewer();
  ASSERT_TRUE(viewer_->Pump([&] { return !viewer_->frames().empty(); }, 30000));
  viewer_->SendRaw({9, 0, 0, 0});
  ASSERT_TRUE(notes_.Wait(VNCHOST_NOTIFY_ENDED, 10000));
  EXPECT_EQ(notes_.codes(), (std::vector<uint32_t>{VNCHOST_NOTIFY_LOGGED_IN, VNCHOST_NOTIFY_ENDED}));
  host_->StopHost();
  EXPECT_TRUE(relay_->WaitUntil([](const meetingserver::SharingRelay& r) { return r.host_byes() >= 2; }, 10000));
}

// The relay stops taking what the viewer sends: the viewer's session is
// no longer read nor acknowledged and refuses sends (0x8000000A), so the
// viewer's framing keeps its pieces; once the relay reads again the session
// says sending is possible (4103), the kept pieces go out in order and the
// key pressed last still reaches the host's screen.
TEST_F(HostE2ETest, RefusedViewerSendsWaitAndGoOutWhenPossibleAgain) {
  StartRelay(1);
  StartHost();
  ASSERT_TRUE(notes_.Wait(VNCHOST_NOTIFY_LOGGED_IN, 10000));
  ConnectViewer();
  ASSERT_TRUE(viewer_->Pump([&] { return !viewer_->frames().empty(); }, 30000));
  hosttest::InputRecorder recorder(xvfb_->Name(), kWidth, kHeight, 0x336699);
  ASSERT_TRUE(recorder.Ok());

  viewer_->SetSendLimit(64 * 1024);
  relay_->HoldViewers(true);
  // The relay's side takes a full queue of events before it stops reading;
  // then the unacknowledged bytes reach the limit.
  int sent = 0;
  for (; viewer_->queued() == 0 && sent < 20000; ++sent) {
    viewer_->SendCutText(1024);
    if (sent % 64 == 0) viewer_->Pump([] { return true; }, 0);
  }
  ASSERT_GT(viewer_->queued(), 0u) << "no send was refused after " << sent << " messages";
  viewer_->SendKey(XK_c, true);
  viewer_->SendKey(XK_c, false);
  const uint32_t kept = viewer_->queued();
  EXPECT_GE(kept, 3u) << "the key waits behind the refused piece";

  relay_->HoldViewers(false);
  ASSERT_TRUE(viewer_->Pump([&] { return viewer_->queued() == 0; }, 20000)) << viewer_->queued() << " still kept";
  hosttest::RecordedEvent e;
  ASSERT_TRUE(recorder.Next(&e, 10000));
  EXPECT_EQ(e.type, KeyPress);
  EXPECT_EQ(e.keysym, static_cast<unsigned long>(XK_c));
  EXPECT_EQ(notes_.codes(), std::vector<uint32_t>{VNCHOST_NOTIFY_LOGGED_IN}) << "the host's connection lived on";
}

// The whole display's picture: every pixel in place, and still whole after
// the display it reads has grown (the copy's buffer grows with it).
TEST_F(HostE2ETest, ImageOfTheDisplayGrowsWithTheDisplay) {
  ASSERT_EQ(framework_->factory()->CreateComponent(CLSID_VncHostMP, IID_IVncHostMP, nullptr,
                                                   reinterpret_cast<void**>(&host_)),
            S_OK);
  IImageGetter* getter = nullptr;
  ASSERT_EQ(host_->QueryInterface(IID_IImageGetter, reinterpret_cast<void**>(&getter)), S_OK);
  ASSERT_NE(getter, nullptr);

  auto matches = [](const uint8_t* image, int width, int height, int phase) {
    for (int y = 0; y < height; y += 7) {
      for (int x = 0; x < width; x += 5) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, image + (static_cast<size_t>(y) * width + x) * 4, 4);
        if ((pixel & 0xffffff) != PatternPainter::ExpectedPixel(x, y, phase)) return false;
      }
    }
    return true;
  };
  // Away from the pointer, which is not drawn into this picture anyway.
  const uint8_t* small = getter->GetImage();
  ASSERT_NE(small, nullptr);
  EXPECT_TRUE(matches(small, kWidth, kHeight - 32, 0));

  constexpr int kBigWidth = 1280, kBigHeight = 1024;
  testing_x::XvfbServer bigger(kBigWidth, kBigHeight);
  ASSERT_TRUE(bigger.Ok());
  PatternPainter big_painter(bigger.Name());
  ASSERT_TRUE(big_painter.Ok());
  big_painter.Paint(kBigWidth, kBigHeight, 8);
  setenv("DISPLAY", bigger.Name(), 1);
  const uint8_t* big = getter->GetImage();
  setenv("DISPLAY", xvfb_->Name(), 1);
  ASSERT_NE(big, nullptr);
  // The last rows too: a buffer kept at the first display's size would
  // have been overrun here.
  EXPECT_TRUE(matches(big, kBigWidth, kBigHeight, 8));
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

namespace {

// The sharing render manager's place in the receiving media transport,
// taken by the test: the transport writes the host's framing messages into
// it and gives it the way back (AddCommonDataSink); the test's thread hands
// the messages to a test viewer, whose answers go back the same way.
class TransportShare : public IVideoRenderManager {
 public:
  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // The transport asks under the viewer's interface id.
    if (iid != IID_IVncViewMP && iid != IID_IVideoRenderManager) return E_NOINTERFACE;
    *out = static_cast<IVideoRenderManager*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++refs_); }
  uint32_t Release() override { return static_cast<uint32_t>(--refs_); }

  HRESULT Write(uint32_t render_id, const uint8_t* data, uint32_t length) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      EXPECT_EQ(render_id, kRender);
      queue_.emplace_back(data, data + length);
    }
    cv_.notify_all();
    return S_OK;
  }
  HRESULT AddCommonDataSink(uint32_t render_id, ICommonDataSink* sink) override {
    std::lock_guard<std::mutex> hold(mutex_);
    EXPECT_EQ(render_id, kRender);
    sink_ = sink;
    return S_OK;
  }
  HRESULT RemoveCommonDataSink(uint32_t) override {
    std::lock_guard<std::mutex> hold(mutex_);
    sink_ = nullptr;
    ++removed_;
    return S_OK;
  }

  // The viewer's output; held under the lock, so the receiver cannot take
  // its sink away (and go) in the middle.
  HRESULT Send(const uint8_t* data, uint32_t length) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (sink_ == nullptr) return E_FAIL;
    return sink_->OnCommonData(0, data, length);
  }
  // Feeds what came to `viewer` until `done` holds; false after `limit_ms`.
  bool Pump(TestViewer& viewer, const std::function<bool()>& done, int limit_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
      std::vector<std::vector<uint8_t>> taken;
      {
        std::unique_lock<std::mutex> hold(mutex_);
        cv_.wait_until(hold, deadline, [&] { return !queue_.empty(); });
        taken.swap(queue_);
      }
      for (const auto& m : taken) viewer.Feed(m.data(), static_cast<uint32_t>(m.size()));
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
  }
  int removed() {
    std::lock_guard<std::mutex> hold(mutex_);
    return removed_;
  }

  static constexpr uint32_t kRender = 5;

 private:
  std::atomic<int> refs_{1};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::vector<uint8_t>> queue_;
  ICommonDataSink* sink_ = nullptr;
  int removed_ = 0;
};

class HostTransportTest : public HostE2ETest {
 protected:
  static void SetUpTestSuite() {
    HostE2ETest::SetUpTestSuite();
    FWAddComponentEntry(ZVDll_WMultiAVMP);
  }
  static void TearDownTestSuite() {
    FWRemoveComponentEntry(ZVDll_WMultiAVMP);
    HostE2ETest::TearDownTestSuite();
  }
  void TearDown() override {
    if (host_ != nullptr) host_->StopHost();
    for (IMultiAVMP* c : transports_) {
      c->RemoveAllSource();
      c->Logout();
      c->Release();
    }
    transports_.clear();
    if (media_) media_->Stop();
    media_.reset();
    wmultiavmp::CSessionExecutorCenter::GetInstance()->Destroy();
    wmultiavmp::DetachModuleLogger();
    HostE2ETest::TearDown();
  }

  void StartMediaServer() {
    meetingserver::MediaServerOptions options;
    options.tcp_port = toolstest::FreeTcpPort();
    options.app_id = kMediaApp;
    options.stream_servers = true;  // sharing data travels only in the TLV format
    media_ = std::make_unique<meetingserver::MediaServerRole>(framework_->sessions());
    ASSERT_TRUE(media_->Start(options)) << media_->LastError();
  }
  // A transport logged in to the media server as `user`; null on failure.
  IMultiAVMP* LoggedInTransport(uint32_t user, IUnknown* share) {
    IMultiAVMP* c = nullptr;
    if (framework_->factory()->CreateComponent(CLSID_MultiAVMP, IID_IMultiAVMP, nullptr,
                                               reinterpret_cast<void**>(&c)) != S_OK ||
        c == nullptr)
      return nullptr;
    transports_.push_back(c);
    if (c->Initialize3(nullptr, nullptr, share, framework_->sessions(), nullptr) != S_OK) return nullptr;
    WBASE_NOTIFY notify{};
    notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify.pCallback = &HostTransportTest::LoginCallback;
    notify.nMsgId = 203;
    notify.nUserData = reinterpret_cast<uint64_t>(&logins_);
    if (c->Login(kMediaRoom, user, 1, kMediaApp, media_->GetAddrLink().c_str(), &notify) != S_OK) return nullptr;
    return c;
  }
  bool WaitLogins(int count, int limit_ms) {
    std::unique_lock<std::mutex> hold(logins_.mutex);
    return logins_.cv.wait_for(hold, std::chrono::milliseconds(limit_ms), [&] { return logins_.ok >= count; });
  }

  struct Logins {
    std::mutex mutex;
    std::condition_variable cv;
    int ok = 0;
  };
  static int LoginCallback(uint32_t, uint64_t flag, int64_t, uint32_t, uint64_t user) {
    auto* logins = reinterpret_cast<Logins*>(user);
    {
      std::lock_guard<std::mutex> hold(logins->mutex);
      if (flag == 1) ++logins->ok;
    }
    logins->cv.notify_all();
    return 1;
  }

  static constexpr uint16_t kMediaApp = 33;
  static constexpr _GUID kMediaRoom = {0x6f1c1e4a, 0x4711, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x47}};
  static constexpr uint32_t kSharer = 1, kWatcher = 2;

  TransportShare share_;  // outlives the transports, which hold it
  Logins logins_;
  std::unique_ptr<meetingserver::MediaServerRole> media_;
  std::vector<IMultiAVMP*> transports_;
};

// The media transport tells the host its stop each time its sender stops
// (the source taken away, then its session going): the owner hears the
// share closed once. The host's thread handles the reports in order, so a
// login after them shows whether a second close was told in between.
TEST_F(HostTransportTest, ASecondStopReportIsNoSecondClose) {
  ASSERT_EQ(framework_->factory()->CreateComponent(CLSID_VncHostMP, IID_IVncHostMP, nullptr,
                                                   reinterpret_cast<void**>(&host_)),
            S_OK);
  ASSERT_EQ(host_->Initialize(nullptr, notes_.notify(), nullptr, nullptr), S_OK);
  const VNCHostConfig config = HostConfig();
  ASSERT_EQ(host_->StartHostZosp(&config), S_OK);
  IVideoEncSource* source = nullptr;
  ASSERT_EQ(host_->QueryInterface(IID_IVideoEncSource, reinterpret_cast<void**>(&source)), S_OK);
  for (int code : {kCommonDataLoggedIn, kCommonDataStopped, kCommonDataStopped, kCommonDataLoggedIn}) {
    source->OnCommonData(nullptr, 0, code);
  }
  source->Release();
  ASSERT_TRUE(notes_.WaitCount(3, 10000)) << "notifications: " << notes_.codes().size();
  const std::vector<uint32_t> codes = notes_.codes();
  EXPECT_EQ(std::vector<uint32_t>(codes.begin(), codes.begin() + 3),
            (std::vector<uint32_t>{VNCHOST_NOTIFY_LOGGED_IN, VNCHOST_NOTIFY_CLOSED, VNCHOST_NOTIFY_LOGGED_IN}));
}

TEST_F(HostTransportTest, StreamsThroughTheMediaTransportAndTakesInputBack) {
  StartMediaServer();
  ASSERT_EQ(framework_->factory()->CreateComponent(CLSID_VncHostMP, IID_IVncHostMP, nullptr,
                                                   reinterpret_cast<void**>(&host_)),
            S_OK);
  ASSERT_EQ(host_->Initialize(nullptr, notes_.notify(), nullptr, nullptr), S_OK);
  const VNCHostConfig config = HostConfig();
  ASSERT_EQ(host_->StartHostZosp(&config), S_OK);

  IMultiAVMP* sharer = LoggedInTransport(kSharer, nullptr);
  IMultiAVMP* watcher = LoggedInTransport(kWatcher, &share_);
  ASSERT_TRUE(sharer != nullptr && watcher != nullptr);
  // Two sessions' connections and logins: generous for a loaded machine
  // (the whole suite's start runs its heaviest tests side by side).
  ASSERT_TRUE(WaitLogins(2, 30000));

  // The transport takes the host as a video source of sharing data.
  ASSERT_EQ(sharer->AddSource2(MULTIAV_MEDIATYPE_DATA, 0, host_, CHANNELTYPE_DEFAULT), S_OK);
  ASSERT_EQ(watcher->StartRecvMedia(kSharer, MULTIAV_MEDIATYPE_DATA, 0, TransportShare::kRender), S_OK);
  ASSERT_TRUE(notes_.Wait(VNCHOST_NOTIFY_LOGGED_IN, 10000)) << "the transport's login reaches the host";

  TestViewer viewer([this](const uint8_t* data, uint32_t length) { return share_.Send(data, length); });
  H264Check check;
  size_t decoded_upto = 0;
  auto decode_new = [&] {
    for (; decoded_upto < viewer.frames().size(); ++decoded_upto) check.Decode(viewer.frames()[decoded_upto].data);
  };
  // The handshake needs the viewer's answers to reach the host: the first
  // picture shows the way back works too.
  ASSERT_TRUE(share_.Pump(
      viewer,
      [&] {
        decode_new();
        return ShowsPattern(check, 0);
      },
      30000))
      << "frames " << viewer.frames().size() << ", decoded " << check.decoded();
  EXPECT_FALSE(viewer.bad_stream());
  EXPECT_EQ(viewer.width(), kWidth);
  EXPECT_TRUE(viewer.frames().front().key) << "a viewer's first frame is a key frame";

  // A change of the screen, asked for by the viewer, arrives as a new picture.
  painter_->Paint(kWidth, kHeight, 16);
  viewer.RequestUpdate(true);
  ASSERT_TRUE(share_.Pump(
      viewer,
      [&] {
        decode_new();
        return ShowsPattern(check, 16);
      },
      30000));

  // Input travels back through both transports and the server.
  hosttest::InputRecorder recorder(xvfb_->Name(), kWidth, kHeight, 0x336699);
  ASSERT_TRUE(recorder.Ok());
  viewer.SendKey(XK_b, true);
  viewer.SendKey(XK_b, false);
  hosttest::RecordedEvent e;
  ASSERT_TRUE(recorder.Next(&e, 10000));
  EXPECT_EQ(e.type, KeyPress);
  EXPECT_EQ(e.keysym, static_cast<unsigned long>(XK_b));

  // Taking the source away stops the host's stream: the host hears the
  // transport's stop as the server's good-bye, and the transport's sink is
  // never called again.
  ASSERT_EQ(sharer->RemoveSource(MULTIAV_MEDIATYPE_DATA, 0), S_OK);
  ASSERT_TRUE(notes_.Wait(VNCHOST_NOTIFY_CLOSED, 10000));
  EXPECT_EQ(notes_.codes(), (std::vector<uint32_t>{VNCHOST_NOTIFY_LOGGED_IN, VNCHOST_NOTIFY_CLOSED}));
  ASSERT_EQ(watcher->StopRecvMedia(kSharer, MULTIAV_MEDIATYPE_DATA, 0), S_OK);
  EXPECT_EQ(share_.removed(), 1) << "the receiver takes its way back away when it stops";
}

}  // namespace
