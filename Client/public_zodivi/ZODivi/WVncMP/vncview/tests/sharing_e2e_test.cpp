// End to end in one process: the sharing host grabs a private Xvfb screen,
// the loopback sharing relay passes its stream on, and the viewer
// component logs in on a session of its own. The viewer's frame buffer
// matches the host's screen; in render mode 1 it hands out raw H.264 that
// libavcodec decodes; input sent through the viewer reaches a test X
// client on the host's screen.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec_loader.h"
#include "Client/public_zodivi/ZODivi/WVncMP/appshare/appshare_module.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/tests/x_input_recorder.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/vnc_host_mp.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/mem_window.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/tests/view_owner.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/vnc_view_mp.h"
#include "Client/public_zodivi/third/VCodecWrapper/tests/vcodec_test_support.h"
#include "platform/screen/tests/xvfb_server.h"
#include "tools/meeting_server/sharing/sharing_host.h"
#include "tools/testing/late_session_id.h"
#include "tools/testing/process_harness.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kScreenW = 640, kScreenH = 480;
constexpr uint32_t kHostUser = 7, kViewerUser = 8, kCheckCode = 1002;
const _GUID kRoom = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

using Listener = vncviewtest::ViewOwner;

// One framework serves the whole suite, while each test gets its own Xvfb screen, relay and
// listening port. A test starts the host before the viewer, and callbacks from both fill the
// listeners' fields, which the tests read under their mu or inside WaitFor.
class SharingEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The component is registered before the framework exists and removed only after it is
    // deleted, so the framework never runs without it.
    FWAddComponentEntry(ZVDll_AppShare);
    framework_ = new toolstest::ClientFramework("/tmp/zorvex_vncview_e2eXXXXXX");
  }
  static void TearDownTestSuite() {
    delete framework_;
    framework_ = nullptr;
    FWRemoveComponentEntry(ZVDll_AppShare);
  }

  void SetUp() override {
    sessions_ = framework_->sessions();
    ASSERT_NE(sessions_, nullptr);
    xvfb_ = std::make_unique<testing_x::XvfbServer>(kScreenW, kScreenH);
    ASSERT_TRUE(xvfb_->Ok());
    testing_x::PatternPainter painter(xvfb_->Name());
    ASSERT_TRUE(painter.Ok());
    painter.Paint(kScreenW, kScreenH, 0);
    relay_ = std::make_unique<meetingserver::SharingHost>(sessions_);
    ASSERT_TRUE(relay_->Start());
    const uint16_t port = toolstest::FreeTcpPort();
    listen_ = sessions_->AddTcpListen2(htonl(INADDR_LOOPBACK), port, TRUE);
    ASSERT_NE(listen_, 0u);
    link_ = "TCP:127.0.0.1:" + std::to_string(port) + ";";
  }
  // Runs even when SetUp stopped at a failed assertion, hence the checks. The order is the reverse
  // of use: host and viewer stop while the listener, the relay and the screen they depend on still
  // exist.
  void TearDown() override {
    StopBoth();
    if (listen_) sessions_->RemoveTcpListen(listen_);
    if (relay_) relay_->Stop();
    relay_.reset();
    xvfb_.reset();
  }

  void StartHost() {
    host_events_.code_in_lparam = true;
    IVncHostMP* host = nullptr;
    ASSERT_GE(framework_->factory()->CreateComponent(CLSID_VncHostMP, IID_IVncHostMP, nullptr,
                                                     reinterpret_cast<void**>(&host)),
              0);
    // Kept in the member before the assertions below, so that TearDown stops and releases the host
    // when one of them fails.
    host_ = host;
    // The setter is called on the concrete class, before StartHost, so that the host captures the
    // private Xvfb screen.
    static_cast<vnchost::CVncHostMP*>(host_)->SetDisplayName(xvfb_->Name());
    ASSERT_EQ(host_->Initialize(sessions_, &host_events_.notify, nullptr, nullptr), 0);
    VNCHostConfig config;
    config.bShareSound = 0;
    ASSERT_EQ(host_->StartHost(&kRoom, kHostUser, kCheckCode, meetingserver::kSharingAppId, link_.c_str(), &config),
              0);
    ASSERT_TRUE(host_events_.WaitFor([&] { return host_events_.Has(1); })) << "host not logged in";
  }
  // `through`: the session manager the viewer is given (the real one when null).
  void StartViewer(uint32_t mode, VNCViewConfig_S config = {}, ISessionManager2* through = nullptr) {
    IVncViewMP* viewer = nullptr;
    ASSERT_GE(framework_->factory()->CreateComponent(CLSID_VncViewMP, IID_IVncViewMP, nullptr,
                                                     reinterpret_cast<void**>(&viewer)),
              0);
    viewer_ = viewer;
    ASSERT_EQ(viewer_->Initialize(through != nullptr ? through : sessions_, &view_events_.notify), 0);
    ASSERT_EQ(viewer_->SetCustomRender(mode, &view_events_), 0);
    ASSERT_EQ(viewer_->StartView(&kRoom, kViewerUser, kHostUser, kCheckCode, meetingserver::kSharingAppId,
                                 link_.c_str(), &config),
              0);
    // Logged in at once, before the server has said anything.
    std::lock_guard<std::mutex> lock(view_events_.mu);
    ASSERT_FALSE(view_events_.codes.empty());
    EXPECT_EQ(view_events_.codes.front(), vncview::kViewLoggedIn);
  }

  // Takes the two locks one after the other, never together, and must not be called with either
  // held.
  std::string Codes() {
    std::string out = "viewer codes:";
    {
      std::lock_guard<std::mutex> lock(view_events_.mu);
      for (uint32_t c : view_events_.codes) out += " " + std::to_string(c);
    }
    out += "; host codes:";
    std::lock_guard<std::mutex> lock(host_events_.mu);
    for (uint32_t c : host_events_.codes) out += " " + std::to_string(c);
    return out;
  }

  // May run again or after a partial start: each pointer is cleared once released. The event
  // records are emptied only after both components have stopped.
  void StopBoth() {
    if (viewer_) {
      viewer_->StopView();
      viewer_->Release();
      viewer_ = nullptr;
    }
    if (host_) {
      host_->StopHost();
      host_->Release();
      host_ = nullptr;
    }
    std::lock_guard<std::mutex> l1(view_events_.mu);
    std::lock_guard<std::mutex> l2(host_events_.mu);
    view_events_.codes.clear();
    host_events_.codes.clear();
    view_events_.images = 0;
    view_events_.h264.clear();
  }
  // The host logs in first; the viewer joins later, and the relay replays
  // the start of the host's stream to it.
  void StartSharing(uint32_t mode, VNCViewConfig_S config, bool (*started)(Listener&)) {
    // A failed ASSERT returns only from the helper it stands in; the wrapper makes this function
    // return as well.
    ASSERT_NO_FATAL_FAILURE(StartHost());
    ASSERT_NO_FATAL_FAILURE(StartViewer(mode, config));
    ASSERT_TRUE(view_events_.WaitFor([&] { return started(view_events_); })) << Codes();
  }

  static inline toolstest::ClientFramework* framework_ = nullptr;
  ISessionManager2* sessions_ = nullptr;
  std::unique_ptr<testing_x::XvfbServer> xvfb_;
  std::unique_ptr<meetingserver::SharingHost> relay_;
  uint32_t listen_ = 0;
  std::string link_;
  Listener host_events_, view_events_;
  IVncHostMP* host_ = nullptr;
  IVncViewMP* viewer_ = nullptr;
  // A session manager a test gives the viewer; it outlives the viewer,
  // which TearDown stops.
  std::unique_ptr<toolstest::LateIdSessions> late_;
};

// Compares only the Y plane, the first w x h bytes of the I420 picture, with pattern phase 0, so
// the screen must show that phase.
double LumaPsnrAgainstPattern(const Bytes& i420, int w, int h) {
  double se = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t rgb = testing_x::PatternPainter::ExpectedPixel(x, y, 0);
      double r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
      // Limited-range luma: black gives 16, and white gives 16 + 219.859 x 255 / 256 = 235.
      double want = 16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256.0;
      double d = want - i420[static_cast<size_t>(y) * w + x];
      se += d * d;
    }
  double mse = se / (static_cast<double>(w) * h);
  // Equal pictures would divide by zero, so they score 99. The 30 dB asked for below means a mean
  // squared error of about 65, or some 8 levels per pixel.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(SharingEndToEnd, ViewerFrameMatchesTheHostsScreen) {
  ASSERT_NO_FATAL_FAILURE(
      StartSharing(vncview::kRenderModeMemory, {}, [](Listener& l) { return l.images > 0; }));
  // The picture settles as the encoder refines it; repainting the same
  // pattern makes the host send again.
  testing_x::PatternPainter painter(xvfb_->Name());
  double psnr = 0;
  int seen = 0;
  // Ends when the picture is good enough, after more than 100 pictures, or when a repaint brings
  // no new one in time; the check after the loop then decides.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(view_events_.mu);
      // The count and the picture are read under one lock, so the wait below returns at once if a
      // newer picture arrived in between.
      seen = view_events_.images;
      ASSERT_EQ(view_events_.image_w, kScreenW);
      ASSERT_EQ(view_events_.image_h, kScreenH);
      psnr = LumaPsnrAgainstPattern(view_events_.last_image, kScreenW, kScreenH);
    }
    if (psnr >= 30 || seen > 100) break;
    painter.Paint(kScreenW, kScreenH, 0);
    if (!view_events_.WaitFor([&] { return view_events_.images > seen; })) break;
  }
  EXPECT_GE(psnr, 30.0) << "after " << seen << " frames";
}

TEST_F(SharingEndToEnd, RawH264GoesToTheDataSinkInModeOne) {
  ASSERT_NO_FATAL_FAILURE(
      StartSharing(vncview::kRenderModeNull, {}, [](Listener& l) { return !l.h264.empty(); }));
  // A still screen gives one frame; changes give more.
  testing_x::PatternPainter painter(xvfb_->Name());
  ASSERT_TRUE(view_events_.WaitFor([&] { return !view_events_.h264.empty(); })) << Codes();
  // The first pass waits for a second frame and the next for a third, each after a paint with a
  // new pattern phase (8, then 16).
  for (int phase = 1; phase <= 2; phase++) {
    painter.Paint(kScreenW, kScreenH, phase * 8);
    ASSERT_TRUE(view_events_.WaitFor([&] { return view_events_.h264.size() > static_cast<size_t>(phase); }));
  }
  std::vector<Bytes> packets;
  {
    std::lock_guard<std::mutex> lock(view_events_.mu);
    for (const Bytes& f : view_events_.h264) {
      ASSERT_GT(f.size(), 8u);
      // The first eight bytes are a little-endian header: codec in bits 0-3, width / 8 in bits
      // 8-19 and height / 8 in bits 20-31. For 640 x 480 the last two are 80 and 60.
      uint64_t head = 0;
      for (int i = 7; i >= 0; i--) head = (head << 8) | f[i];
      EXPECT_EQ(head & 0xF, 3u);  // H.264
      EXPECT_EQ((head >> 8) & 0xFFF, static_cast<uint64_t>(kScreenW / 8));
      EXPECT_EQ((head >> 20) & 0xFFF, static_cast<uint64_t>(kScreenH / 8));
      packets.emplace_back(f.begin() + 8, f.end());
    }
    // Bit 4 of the header marks a key frame; the decoder below needs one first, as later frames
    // build on it.
    EXPECT_EQ((packets.empty() ? 0 : (view_events_.h264[0][0] >> 4) & 1), 1) << "the first frame is a key frame";
  }
  vcodectest::DecodedInfo info = vcodectest::DecodeWithFFmpeg("h264", packets);
  EXPECT_EQ(info.width, kScreenW);
  EXPECT_EQ(info.height, kScreenH);
  EXPECT_GE(info.pictures, 1);
}

// On a loaded machine the viewer's session can connect, and announce it,
// before StartView has stored the session's id: the viewer must still log
// in (ViewReq) and receive the shared screen.
TEST_F(SharingEndToEnd, AViewerWhoseSessionConnectsBeforeItsIdIsKnownStillLogsIn) {
  ASSERT_NO_FATAL_FAILURE(StartHost());
  late_ = std::make_unique<toolstest::LateIdSessions>(sessions_);
  ASSERT_NO_FATAL_FAILURE(StartViewer(vncview::kRenderModeNull, {}, late_.get()));
  // Makes sure the early connection really happened; without it the test could pass on the
  // ordinary order of events.
  ASSERT_EQ(late_->announced_early(), 1) << "the session did not connect while StartView was held";
  // Asked of the relay because the viewer reports its login from StartView before the server has
  // answered, so its own code proves nothing here.
  ASSERT_TRUE(relay_->WaitUntil([](const meetingserver::SharingRelay& r) { return r.ViewerCount(kRoom) == 1; },
                                10000))
      << "the viewer never logged in; " << Codes();
  EXPECT_TRUE(view_events_.WaitFor([&] { return !view_events_.h264.empty(); })) << Codes();
}

TEST_F(SharingEndToEnd, ViewerInputReachesTheHostsScreen) {
  // The recorder gives its window five seconds to appear; a busy machine
  // may need another try.
  std::unique_ptr<hosttest::InputRecorder> made;
  // Up to three tries, ending at the first recorder whose window appeared. The first pass always
  // runs, so `made` is set afterwards.
  for (int i = 0; i < 3 && !(made && made->Ok()); i++)
    made = std::make_unique<hosttest::InputRecorder>(xvfb_->Name(), kScreenW, kScreenH, 0x202020);
  ASSERT_TRUE(made->Ok());
  hosttest::InputRecorder& recorder = *made;
  VNCViewConfig_S config;
  config.bSendKeyboardEvent = 1;
  config.bSendPointerEvent = 1;
  // Waiting for the first frame shows that the protocol is up; input sent earlier would be
  // dropped.
  ASSERT_NO_FATAL_FAILURE(
      StartSharing(vncview::kRenderModeNull, config, [](Listener& l) { return !l.h264.empty(); }));
  auto* viewer = static_cast<vncview::CVncViewMP*>(viewer_);
  viewer->SendKey({0x61, true});  // 'a'
  viewer->SendKey({0x61, false});
  // The button state is a mask: 0, 1, 0 moves the pointer, presses button 1 and releases it.
  viewer->SendPointer({100, 50, 0});
  viewer->SendPointer({100, 50, 1});
  viewer->SendPointer({100, 50, 0});
  // Five sends give four recorded events, since the bare move is not expected as one.
  std::vector<hosttest::RecordedEvent> events(4);
  for (auto& e : events) ASSERT_TRUE(recorder.Next(&e, 20000));
  EXPECT_EQ(events[0].type, KeyPress);
  EXPECT_EQ(events[0].keysym, 0x61u);
  EXPECT_EQ(events[1].type, KeyRelease);
  EXPECT_EQ(events[2].type, ButtonPress);
  EXPECT_EQ(events[2].button, 1u);
  EXPECT_EQ(events[2].x, 100);
  EXPECT_EQ(events[2].y, 50);
  EXPECT_EQ(events[3].type, ButtonRelease);
}

}  // namespace
