// Desktop sharing end to end in one process, at 1920 x 1080: the sharing
// host component grabs a private Xvfb screen, the loopback sharing relay
// passes its stream on over real sessions, and the viewer component shows
// it in its Qt image view on a second private Xvfb (the real render mode 0
// window: frame buffer, render bridge, image view painted by Qt's loop on
// this, the main, thread).
//
// A test X client paints numbered changes on the host's screen: coloured
// bars (the whole screen, or left as they are) and a row of 24 black or
// white blocks holding a 12-bit number and its complement. The view reads
// the number out of every frame it is handed, so each change is timed
// from the painter's XSync (the X server holds the change) to
//   to_draw: the viewer's window handing the frame showing it to the view
//     (decoded, translated into the frame buffer, copied to the view);
//   to_paint: Qt's paint of the view that drew it.
//
//  - BM_ShareGlassToGlass: one change at a time (the next after the view
//    painted the last, with a random gap so the changes land anywhere in
//    the host's frame interval); p50/p99 and the fastest.
//  - BM_ShareSustained: changes painted at a fixed rate for a few seconds,
//    the host on its document or its video table (on loopback no server
//    feedback moves it off its starting level); changes the view painted
//    per second, frames it was handed and painted per second, the latency
//    under that load, and x_drawn: the share of the host's frames that
//    showed a new change.
//  - BM_InputToXTest: a key press/release and a mouse click given to the
//    view as Qt events (the window's input path, the viewer's RFB output,
//    relay, host, XTest) until a test X client on the host's screen
//    receives them; p50/p99 per event.
//
// Baselines measured in the same run, and the ratios against them:
//  - BM_CodecAlone: the same pictures through the host's H.264 rectangle
//    encoder and the H.264 decoder alone, per frame (x_codec: glass to
//    glass p50 over this p50, min_x_codec the fastest change over it;
//    codec_fps: frames/s the pair can sustain, x_codec_fps the sustained
//    rate over it);
//  - BM_BareRelayFrame: a message of the median coded frame size from a
//    bare host session through the relay to a bare viewer session
//    (x_relay);
//  - BM_BareRelayInput: an 8-byte input message from a bare viewer session
//    to a bare host session through the relay, one way and echoed back;
//    BM_InputToXTest times the same trips in turns with its events
//    (x_bare_oneway, x_bare_rtt).
//
// Everything (both X servers, the framework, the relay, host and viewer)
// is started on first use and stopped after the run.
#include <benchmark/benchmark.h>
#include <netinet/in.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec.h"
#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec_loader.h"
#include "Client/public_zodivi/ZODivi/WVncMP/appshare/appshare_module.h"
#include "Client/public_zodivi/ZODivi/WVncMP/mac/image_view.h"
#include "Client/public_zodivi/ZODivi/WVncMP/mac/render_bridge.h"
#include "Client/public_zodivi/ZODivi/WVncMP/mac/view_window_mac.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/vnc_host_mp.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/tests/vncmp_test_support.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vnc_mp_msg_processor.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_connection.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/vnc_view_mp.h"
#include "Client/public_zodivi/include/zodivi/video_param.h"
#include "bench/sharing_x11.h"
#include "platform/main_run_loop.h"
#include "platform/ui/ui_application.h"
#include "rfb/ConnParams.h"
#include "rfb/PixelBuffer.h"
#include "rfb/SMsgWriter.h"
#include "rfb/VideoEncoder.h"
#include "rfb/rdr/MemOutStream.h"
#include "tools/meeting_server/sharing/sharing_host.h"
#include "tools/testing/process_harness.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace {

using sharebench::Clock;
using sharebench::kH;
using sharebench::kIdMask;
using sharebench::kW;
using sharebench::ReadNumber;
using sharebench::ScreenPainter;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kHostUser = 7, kViewerUser = 8, kCheckCode = 1002;
const _GUID kShareRoom = {0x5a0e1c01, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const _GUID kBareRoom = {0x5a0e1c02, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const rfb::PixelFormat k888(32, 24, false, true, 255, 255, 255, 16, 8, 0);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// Turns Qt's loop (and with it the main run loop) until `done` holds or
// `limit` passes; the result of `done` at the end.
bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  QTimer wake;  // only wakes the wait, so the deadline is seen
  wake.start(5);
  while (!done()) {
    if (Clock::now() >= deadline) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// ---- The view that reads the numbers ----------------------------------------

struct Seen {
  Clock::time_point drawn{}, painted{};
};

class NumberedView : public vncview::mac::NSImageVncView {
 public:
  NumberedView() : NSImageVncView(nullptr) {}

  // Viewer thread: the frame the window hands over, with the rows that
  // changed since the last one.
  void render(const uint8_t* data, uint32_t length, int top, int bottom) override {
    int w = 0, h = 0;
    frameSize(&w, &h);
    const int id = w == kW && h == kH && length >= static_cast<uint32_t>(kW * kH * 4) ? ReadNumber(data, kW) : -1;
    // Held across the copy, as across the paint: the number kept is always
    // the one the view's frame shows.
    std::lock_guard<std::mutex> hold(mutex_);
    NSImageVncView::render(data, length, top, bottom);
    const auto now = Clock::now();
    frames_drawn_++;
    current_ = id;
    if (id >= 0 && seen_[id].drawn == Clock::time_point{}) seen_[id].drawn = now;
  }
  void destroy() override;

  void Forget() {
    std::lock_guard<std::mutex> hold(mutex_);
    seen_.clear();
  }
  void Forget(int id) {
    std::lock_guard<std::mutex> hold(mutex_);
    seen_.erase(id);
  }
  Seen Get(int id) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = seen_.find(id);
    return it == seen_.end() ? Seen{} : it->second;
  }
  bool Painted(int id) { return Get(id).painted != Clock::time_point{}; }
  std::map<int, Seen> All() {
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_;
  }
  // The number the last frame handed over showed (-1: none readable).
  int current() {
    std::lock_guard<std::mutex> hold(mutex_);
    return current_;
  }
  uint64_t frames_drawn() {
    std::lock_guard<std::mutex> hold(mutex_);
    return frames_drawn_;
  }
  uint64_t frames_painted() {
    std::lock_guard<std::mutex> hold(mutex_);
    return frames_painted_;
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    std::lock_guard<std::mutex> hold(mutex_);
    NSImageVncView::paintEvent(event);
    const auto now = Clock::now();
    frames_painted_++;
    if (current_ >= 0 && seen_[current_].painted == Clock::time_point{}) seen_[current_].painted = now;
  }

 private:
  std::mutex mutex_;
  std::map<int, Seen> seen_;
  int current_ = -1;
  uint64_t frames_drawn_ = 0, frames_painted_ = 0;
};

std::atomic<NumberedView*> g_view{nullptr};

void NumberedView::destroy() {
  NumberedView* self = this;
  g_view.compare_exchange_strong(self, nullptr);
  NSImageVncView::destroy();
}

// Main thread, through the render bridge: the view as the image view's own
// factory makes it (a window of its own, 800 x 600).
vncview::mac::NSVncRender* CreateNumberedView(void*) {
  auto* view = new NumberedView();
  view->resize(800, 600);
  view->setWindowTitle("Desktop");
  view->show();
  g_view = view;
  return view;
}

// ---- The owner of a component: its notifications -----------------------------

struct Owner {
  Owner() {
    notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify.pCallback = &Owner::Callback;
    notify.nMsgId = 207;
    notify.nUserData = reinterpret_cast<uint64_t>(this);
  }
  static int Callback(uint32_t, uint64_t, int64_t l, uint32_t code, uint64_t user) {
    auto* self = reinterpret_cast<Owner*>(user);
    std::lock_guard<std::mutex> hold(self->mutex);
    // The host reports its events as the second value, the viewer as the code.
    self->codes.push_back(self->code_in_lparam ? static_cast<uint32_t>(l) : code);
    self->cv.notify_all();
    return 1;
  }
  bool WaitFor(uint32_t code, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex);
    return cv.wait_for(hold, limit, [&] { return std::find(codes.begin(), codes.end(), code) != codes.end(); });
  }
  WBASE_NOTIFY notify{};
  bool code_in_lparam = false;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<uint32_t> codes;
};

// ---- The whole setting, made once -------------------------------------------

struct Setting {
  bool ok = false;
  std::string error;
  std::unique_ptr<sharebench::XServer> view_x, host_x;
  std::unique_ptr<platform::MainRunLoop> loop;
  int argc = 1;
  char arg0[16] = "sharing_bench";
  char* argv[2] = {arg0, nullptr};
  std::unique_ptr<platform::ui::UiApplication> app;
  std::unique_ptr<toolstest::ClientFramework> framework;
  std::unique_ptr<meetingserver::SharingHost> relay;
  uint32_t listen = 0;
  std::string link;
  // The share itself, started by the first benchmark that needs it.
  Owner host_owner, view_owner;
  IVncHostMP* host = nullptr;
  IVncViewMP* viewer = nullptr;
  bool share_tried = false, share_ok = false;
  int next_id = 1;
};

Setting* g_setting = nullptr;

Setting& TheSetting() {
  if (g_setting != nullptr) return *g_setting;
  g_setting = new Setting;
  Setting& s = *g_setting;
  s.view_x = std::make_unique<sharebench::XServer>(1024, 768);
  s.host_x = std::make_unique<sharebench::XServer>(kW, kH);
  if (!s.view_x->Ok() || !s.host_x->Ok()) {
    s.error = "no Xvfb";
    return s;
  }
  setenv("DISPLAY", s.view_x->Name(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  s.loop = std::make_unique<platform::MainRunLoop>();
  s.loop->MakeMain();
  s.app = std::make_unique<platform::ui::UiApplication>(s.argc, s.argv, *s.loop);
  if (!s.app->Ok()) {
    s.error = "no Qt display";
    return s;
  }
  if (!g_videoCodecLoader.IsInited()) g_videoCodecLoader.Init(nullptr);
  FWAddComponentEntry(ZVDll_AppShare);
  s.framework = std::make_unique<toolstest::ClientFramework>("/tmp/zorvex_sharing_benchXXXXXX");
  ISessionManager2* sessions = s.framework->sessions();
  if (sessions == nullptr) {
    s.error = "no framework";
    return s;
  }
  s.relay = std::make_unique<meetingserver::SharingHost>(sessions);
  const uint16_t port = toolstest::FreeTcpPort();
  if (!s.relay->Start() || port == 0 ||
      (s.listen = sessions->AddTcpListen2(htonl(INADDR_LOOPBACK), port, TRUE)) == 0) {
    s.error = "no relay";
    return s;
  }
  s.link = "TCP:127.0.0.1:" + std::to_string(port) + ";";
  s.ok = true;
  return s;
}

void StopShare(Setting& s) {
  if (s.viewer) {
    s.viewer->StopView();
    s.viewer->Release();
    s.viewer = nullptr;
  }
  if (s.host) {
    s.host->StopHost();
    s.host->Release();
    s.host = nullptr;
  }
  // The view's removal was posted to this thread.
  if (s.app && s.app->Ok()) SpinUntil([] { return false; }, std::chrono::milliseconds(100));
}

void TearDownSetting() {
  if (g_setting == nullptr) return;
  Setting& s = *g_setting;
  StopShare(s);
  if (s.listen) s.framework->sessions()->RemoveTcpListen(s.listen);
  if (s.relay) s.relay->Stop();
  s.relay.reset();
  s.framework.reset();
  FWRemoveComponentEntry(ZVDll_AppShare);
  vncview::mac::SetViewCreator(nullptr);
  vncview::CVNCViewConnection::SetPlatformWindowFactory(nullptr);
  s.app.reset();
  s.loop.reset();
  s.host_x.reset();
  s.view_x.reset();
  delete g_setting;
  g_setting = nullptr;
}

bool Fail(std::string* error, const char* why) {
  *error = why;
  return false;
}

// The host shares its screen and the viewer watches it in its view; true
// once the view painted a first numbered change.
bool StartShare(Setting& s, std::string* error) {
  if (s.share_tried) {
    if (!s.share_ok) *error = "the share did not start";
    return s.share_ok;
  }
  s.share_tried = true;
  ScreenPainter painter(s.host_x->Name());
  if (!painter.Ok()) return Fail(error, "no painter");
  painter.Paint(0, true);
  IComponentFactory* factory = s.framework->factory();
  ISessionManager2* sessions = s.framework->sessions();
  s.host_owner.code_in_lparam = true;
  if (factory->CreateComponent(CLSID_VncHostMP, IID_IVncHostMP, nullptr, reinterpret_cast<void**>(&s.host)) < 0)
    return Fail(error, "no host component");
  static_cast<vnchost::CVncHostMP*>(s.host)->SetDisplayName(s.host_x->Name());
  VNCHostConfig host_config;
  host_config.bShareSound = 0;
  if (s.host->Initialize(sessions, &s.host_owner.notify, nullptr, nullptr) != 0 ||
      s.host->StartHost(&kShareRoom, kHostUser, kCheckCode, meetingserver::kSharingAppId, s.link.c_str(),
                        &host_config) != 0 ||
      !s.host_owner.WaitFor(VNCHOST_NOTIFY_LOGGED_IN, std::chrono::seconds(30)))
    return Fail(error, "the host did not log in");

  vncview::mac::RegisterViewWindow();
  vncview::mac::SetViewCreator(&CreateNumberedView);
  if (factory->CreateComponent(CLSID_VncViewMP, IID_IVncViewMP, nullptr, reinterpret_cast<void**>(&s.viewer)) < 0)
    return Fail(error, "no viewer component");
  VNCViewConfig_S view_config;
  view_config.bSendKeyboardEvent = 1;
  view_config.bSendPointerEvent = 1;
  if (s.viewer->Initialize(sessions, &s.view_owner.notify) != 0 ||
      s.viewer->StartView(&kShareRoom, kViewerUser, kHostUser, kCheckCode, meetingserver::kSharingAppId,
                          s.link.c_str(), &view_config) != 0)
    return Fail(error, "the viewer did not start");
  const int id = s.next_id++ & kIdMask;
  painter.Paint(id, true);
  if (!SpinUntil([&] { return g_view.load() != nullptr && g_view.load()->Painted(id); }, std::chrono::seconds(60))) {
    NumberedView* view = g_view.load();
    std::string codes;
    {
      std::lock_guard<std::mutex> hold(s.view_owner.mutex);
      for (uint32_t c : s.view_owner.codes) codes += " " + std::to_string(c);
    }
    static std::string why;
    why = view == nullptr ? "no view was made; viewer codes:" + codes
                          : "the view was handed " + std::to_string(view->frames_drawn()) +
                                " frames, the last showing " + std::to_string(view->current()) + "; viewer codes:" +
                                codes;
    return Fail(error, why.c_str());
  }
  s.share_ok = true;
  return true;
}

// ---- Baselines ---------------------------------------------------------------

// Filled by the baselines for the ratios of the end-to-end figures; index
// [whole screen changing].
double g_codec_p50[2] = {0, 0};
size_t g_coded_bytes[2] = {0, 0};
double g_relay_frame_p50[2] = {0, 0};

tagBITMAPINFOHEADER I420Format() {
  tagBITMAPINFOHEADER f{};
  f.biWidth = kW, f.biHeight = kH, f.biPlanes = 1, f.biBitCount = 12, f.biCompression = FOURCC_I420;
  f.biSizeImage = kW * kH * 3 / 2;
  return f;
}

// The host's rectangle encoder (BGRx -> I420 -> H.264) and the H.264
// decoder, one frame after the other, on the pictures the screen shows.
void BM_CodecAlone(benchmark::State& state) {
  const bool whole = state.range(0) != 0;
  if (!g_videoCodecLoader.IsInited()) g_videoCodecLoader.Init(nullptr);
  constexpr int kPictures = 16;
  std::vector<Bytes> pictures;
  for (int t = 0; t < kPictures; t++) pictures.push_back(sharebench::Picture(t + 1, whole ? 8 * (t + 1) : 0));
  rfb::ConnParams cp;
  cp.setPF(k888);
  rdr::MemOutStream os;
  rfb::SMsgWriter writer(&cp, &os);
  std::unique_ptr<rfb::VideoEncoder> enc(static_cast<rfb::VideoEncoder*>(rfb::VideoEncoder::create(&writer)));
  VCodecHandle dec = VIDEO_Decode_StartDecompress(rfb::videoCodecH264, I420Format());
  if (!dec.pInstance) return state.SkipWithError("no H.264 decoder");
  Bytes decoded(static_cast<size_t>(kW) * kH * 3 / 2);
  std::vector<double> ms;
  std::vector<double> sizes;
  size_t i = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    os.clear();
    rfb::FullFramePixelBuffer pb(k888, kW, kH, pictures[i++ % pictures.size()].data());
    rfb::Rect actual;
    enc->writeRect(rfb::Rect(0, 0, kW, kH), &pb, &actual);
    // Head (12), length (4), key flag (1), then the codec's bytes.
    const auto* p = static_cast<const uint8_t*>(os.data());
    if (os.length() > 17) {
      Video_Code_Frame frame;
      frame.pInData = const_cast<uint8_t*>(p + 17);
      frame.nInLen = static_cast<uint32_t>(os.length() - 17);
      frame.pOutData = decoded.data();
      frame.nOutLen = static_cast<int32_t>(decoded.size());
      frame.bKeyFrame = p[16] & 15;
      VIDEO_Decode_Decompress(dec, &frame);
      sizes.push_back(static_cast<double>(os.length()));
    }
    ms.push_back(Ms(Clock::now() - start));
  }
  VIDEO_Decode_StopDecompress(dec);
  // The first frames are key frames and the encoder's start: left out.
  if (ms.size() > 4) ms.erase(ms.begin(), ms.begin() + 4);
  g_codec_p50[whole] = Percentile(ms, 0.5);
  g_coded_bytes[whole] = static_cast<size_t>(Percentile(sizes, 0.5));
  state.counters["p50_ms"] = g_codec_p50[whole];
  state.counters["p99_ms"] = Percentile(ms, 0.99);
  state.counters["codec_fps"] = g_codec_p50[whole] > 0 ? 1000.0 / g_codec_p50[whole] : 0;
  state.counters["frame_bytes"] = static_cast<double>(g_coded_bytes[whole]);
}
BENCHMARK(BM_CodecAlone)->ArgName("whole")->Arg(0)->Arg(1)->Iterations(64)->Unit(benchmark::kMillisecond);

// One end of a bare session to the relay: the framing on a session of its
// own, its reassembled messages handed to `on_data`.
class BareEnd : public vncmp::IVncMPMsgReader, public vncmp::IVncMPMsgWriter {
 public:
  struct Waker {
    std::mutex mutex;
    std::condition_variable cv;
    uint64_t count = 0;
  };
  // The session layer may announce a closed session late: the waker lives
  // as long as the program.
  static Waker& TheWaker() {
    static Waker* waker = new Waker;
    return *waker;
  }

  explicit BareEnd(ISessionManager2* sessions) : sessions_(sessions) {
    notify_.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify_.pCallback = &BareEnd::Callback;
    processor_.Init(&pool_, this, this, 1u << 24, false);
  }
  ~BareEnd() override {
    if (session_ != 0) sessions_->CloseSession(session_);
    processor_.Release();
  }
  bool Open(const std::string& link) {
    session_ = sessions_->CreateSession3(link.c_str(), 0, meetingserver::kSharingAppId, &notify_, 0, FALSE);
    return session_ != 0;
  }
  // Handles both ends' session events until `done` holds; false after `limit`.
  static bool Pump(BareEnd& a, BareEnd& b, const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    Waker& waker = TheWaker();
    for (;;) {
      uint64_t seen = 0;
      {
        std::lock_guard<std::mutex> hold(waker.mutex);
        seen = waker.count;
      }
      a.Drain();
      b.Drain();
      if (done()) return true;
      std::unique_lock<std::mutex> hold(waker.mutex);
      if (!waker.cv.wait_until(hold, deadline, [&] { return waker.count != seen; })) return done();
    }
  }

  vncmp::CVncMPMsgProcessor& processor() { return processor_; }
  bool created = false, answered = false;
  uint16_t result = 0xffff;
  std::function<void(const uint8_t*, uint32_t)> on_data;

  uint32_t OnHostRep(const _GUID&, uint32_t, uint16_t r, uint8_t) override { return Answer(r); }
  uint32_t OnHostBye(const _GUID&, uint32_t) override { return 0; }
  uint32_t OnViewRep(const _GUID&, uint32_t, uint32_t, uint16_t r) override { return Answer(r); }
  uint32_t OnViewBye(const _GUID&, uint32_t, uint32_t) override { return 0; }
  uint32_t OnData(const uint8_t* data, uint32_t length) override {
    if (on_data) on_data(data, length);
    return 0;
  }
  uint32_t OnFeedBack(uint16_t, uint16_t, uint16_t, uint16_t) override { return 0; }
  HRESULT OnProcessRFBData(const uint8_t* data, uint32_t length) override {
    return sessions_->Send(session_, data, length);
  }

 private:
  uint32_t Answer(uint16_t r) {
    answered = true;
    result = r;
    return 0;
  }
  void Drain() {
    while (SESSION_EVENT* event = sessions_->GetEvent(session_)) {
      switch (event->nEventType) {
        case SESSION_EVENT_CREATED: created = true; break;
        case SESSION_EVENT_DATA: processor_.ProcessMsg(event->pData, event->nDataLen); break;
        case SESSION_EVENT_SEND_RESUMED: processor_.SendData(); break;
        default: break;
      }
      sessions_->FreeEvent(session_, event);
    }
  }
  static int Callback(uint32_t, uint64_t, int64_t, uint32_t, uint64_t) {
    Waker& waker = TheWaker();
    {
      std::lock_guard<std::mutex> hold(waker.mutex);
      ++waker.count;
    }
    waker.cv.notify_all();
    return 1;
  }

  ISessionManager2* sessions_;
  WBASE_NOTIFY notify_{};
  uint16_t session_ = 0;
  vncmptest::CountingAllocator pool_;
  vncmp::CVncMPMsgProcessor processor_;
};

// A bare host and a bare viewer logged in to the relay in a room of their
// own.
struct BarePair {
  explicit BarePair(Setting& s) : host(s.framework->sessions()), viewer(s.framework->sessions()) {
    constexpr auto kLimit = std::chrono::seconds(20);
    if (!host.Open(s.link) || !viewer.Open(s.link)) return;
    if (!BareEnd::Pump(host, viewer, [&] { return host.created && viewer.created; }, kLimit)) return;
    host.processor().WriteHostReq(kBareRoom, 501, kCheckCode);
    if (!BareEnd::Pump(host, viewer, [&] { return host.answered; }, kLimit) || host.result != 0) return;
    viewer.processor().WriteViewReq(kBareRoom, 601, 501, kCheckCode);
    if (!BareEnd::Pump(host, viewer, [&] { return viewer.answered; }, kLimit) || viewer.result != 0) return;
    ok = true;
  }
  bool ok = false;
  BareEnd host, viewer;
};

// A message of the median coded frame size, host to viewer through the
// relay: from before the host's framing splits it to the viewer's framing
// handing it over whole.
void BM_BareRelayFrame(benchmark::State& state) {
  const bool whole = state.range(0) != 0;
  Setting& s = TheSetting();
  if (!s.ok) return state.SkipWithError(s.error.c_str());
  BarePair pair(s);
  if (!pair.ok) return state.SkipWithError("the bare sessions did not log in");
  const size_t size = g_coded_bytes[whole] > 0 ? g_coded_bytes[whole] : 64 * 1024;
  Bytes frame(size);
  for (size_t i = 0; i < size; i++) frame[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  uint64_t received = 0;
  Clock::time_point got;
  pair.viewer.on_data = [&](const uint8_t*, uint32_t n) {
    if (n == size) received++, got = Clock::now();
  };
  std::vector<double> ms;
  for (auto _ : state) {
    const uint64_t before = received;
    const auto start = Clock::now();
    pair.host.processor().WriteData(frame.data(), static_cast<uint32_t>(size));
    if (!BareEnd::Pump(pair.host, pair.viewer, [&] { return received > before; }, std::chrono::seconds(10)))
      return state.SkipWithError("a message did not arrive");
    ms.push_back(Ms(got - start));
  }
  g_relay_frame_p50[whole] = Percentile(ms, 0.5);
  state.counters["bytes"] = static_cast<double>(size);
  state.counters["p50_ms"] = g_relay_frame_p50[whole];
  state.counters["p99_ms"] = Percentile(ms, 0.99);
}
BENCHMARK(BM_BareRelayFrame)->ArgName("whole")->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);

// An 8-byte key message from the bare viewer to the bare host (one way),
// which sends it straight back (the round trip).
class BareEcho {
 public:
  explicit BareEcho(Setting& s) : pair_(s) {
    pair_.host.on_data = [this](const uint8_t* d, uint32_t n) {
      at_host_ = Clock::now();
      pair_.host.processor().WriteData(d, n);
    };
    pair_.viewer.on_data = [this](const uint8_t*, uint32_t n) {
      if (n == sizeof kKey) echoed_++, back_ = Clock::now();
    };
  }
  bool ok() const { return pair_.ok; }
  // One trip; false when the echo did not come back in time.
  bool Trip(std::vector<double>* oneway, std::vector<double>* rtt) {
    const uint64_t before = echoed_;
    const auto start = Clock::now();
    pair_.viewer.processor().WriteData(kKey, sizeof kKey);
    if (!BareEnd::Pump(pair_.host, pair_.viewer, [&] { return echoed_ > before; }, std::chrono::seconds(10)))
      return false;
    oneway->push_back(Ms(at_host_ - start));
    rtt->push_back(Ms(back_ - start));
    return true;
  }

 private:
  static constexpr uint8_t kKey[8] = {4, 1, 0, 0, 0, 0, 0, 0x61};
  BarePair pair_;
  Clock::time_point at_host_, back_;
  uint64_t echoed_ = 0;
};

void BM_BareRelayInput(benchmark::State& state) {
  Setting& s = TheSetting();
  if (!s.ok) return state.SkipWithError(s.error.c_str());
  BareEcho echo(s);
  if (!echo.ok()) return state.SkipWithError("the bare sessions did not log in");
  std::vector<double> oneway, rtt;
  for (auto _ : state)
    if (!echo.Trip(&oneway, &rtt)) return state.SkipWithError("the echo did not come back");
  state.counters["oneway_p50_ms"] = Percentile(oneway, 0.5);
  state.counters["oneway_p99_ms"] = Percentile(oneway, 0.99);
  state.counters["rtt_p50_ms"] = Percentile(rtt, 0.5);
  state.counters["rtt_p99_ms"] = Percentile(rtt, 0.99);
}
BENCHMARK(BM_BareRelayInput)->Iterations(300)->Unit(benchmark::kMillisecond);

// ---- End to end --------------------------------------------------------------

void Ratio(benchmark::State& state, const char* name, double value, double baseline) {
  if (baseline > 0) state.counters[name] = value / baseline;
}

void BM_ShareGlassToGlass(benchmark::State& state) {
  const bool whole = state.range(0) != 0;
  Setting& s = TheSetting();
  if (!s.ok) return state.SkipWithError(s.error.c_str());
  std::string error;
  if (!StartShare(s, &error)) return state.SkipWithError(error.c_str());
  ScreenPainter painter(s.host_x->Name());
  if (!painter.Ok()) return state.SkipWithError("no painter");
  constexpr int kChanges = 60;
  std::vector<double> to_draw, to_paint;
  int missed = 0;
  uint32_t jitter = 12345;
  for (auto _ : state) {
    for (int n = 0; n < kChanges; n++) {
      NumberedView* view = g_view.load();
      if (view == nullptr) return state.SkipWithError("the view went away");
      const int id = s.next_id++ & kIdMask;
      view->Forget(id);
      const uint64_t frames_before = view->frames_drawn();
      const auto changed = painter.Paint(id, whole);
      if (!SpinUntil([&] { return view->Painted(id); }, std::chrono::seconds(10))) {
        missed++;
        fprintf(stderr, "missed %d: %llu frames drawn meanwhile, the last showing %d\n", id,
                static_cast<unsigned long long>(view->frames_drawn() - frames_before), view->current());
        continue;
      }
      const Seen seen = view->Get(id);
      to_draw.push_back(Ms(seen.drawn - changed));
      to_paint.push_back(Ms(seen.painted - changed));
      // A gap of 0..255 ms, longer than the host's slowest frame interval,
      // so a change lands anywhere between two of the host's frames rather
      // than in step with them.
      jitter = jitter * 1103515245u + 12345u;
      const auto gap = std::chrono::milliseconds((jitter >> 16) % 256);
      SpinUntil([] { return false; }, gap);
    }
  }
  if (to_paint.empty()) return state.SkipWithError("no change was shown");
  const double paint_p50 = Percentile(to_paint, 0.5);
  state.counters["changes"] = static_cast<double>(to_paint.size());
  state.counters["missed"] = missed;
  state.counters["to_draw_p50_ms"] = Percentile(to_draw, 0.5);
  state.counters["to_draw_p99_ms"] = Percentile(to_draw, 0.99);
  state.counters["to_paint_p50_ms"] = paint_p50;
  state.counters["to_paint_p99_ms"] = Percentile(to_paint, 0.99);
  // The best case: a change just before the host's next frame, so little
  // but the work itself.
  const double paint_min = *std::min_element(to_paint.begin(), to_paint.end());
  state.counters["to_paint_min_ms"] = paint_min;
  Ratio(state, "x_codec", paint_p50, g_codec_p50[whole]);
  Ratio(state, "min_x_codec", paint_min, g_codec_p50[whole]);
  Ratio(state, "x_relay", paint_p50, g_relay_frame_p50[whole]);
}
BENCHMARK(BM_ShareGlassToGlass)->ArgName("whole")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Changes at `rate` per second for a few seconds, painted by a thread of
// its own while this thread turns Qt's loop.
void BM_ShareSustained(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const bool whole = state.range(1) != 0;
  const bool video = state.range(2) != 0;
  constexpr auto kRun = std::chrono::seconds(5);
  Setting& s = TheSetting();
  if (!s.ok) return state.SkipWithError(s.error.c_str());
  std::string error;
  if (!StartShare(s, &error)) return state.SkipWithError(error.c_str());
  NumberedView* view = g_view.load();
  if (view == nullptr) return state.SkipWithError("no view");
  // The host's quality bias: its video table paces faster than the
  // document table it starts with.
  VNCHostConfig config;
  s.host->GetConfig(&config);
  config.nQualityBias = video ? 1 : 0;
  s.host->SetConfig(&config);
  for (auto _ : state) {
    view->Forget();
    const int first = s.next_id;
    const int count = rate * static_cast<int>(kRun.count());
    s.next_id += count;
    std::vector<Clock::time_point> changed(static_cast<size_t>(count));
    std::atomic<bool> done{false};
    const uint64_t drawn_before = view->frames_drawn(), painted_before = view->frames_painted();
    const auto start = Clock::now();
    std::thread painter_thread([&] {
      ScreenPainter painter(s.host_x->Name());
      const auto interval = std::chrono::nanoseconds(1000000000 / rate);
      for (int n = 0; n < count && painter.Ok(); n++) {
        std::this_thread::sleep_until(start + n * interval);  // the pace of the changes
        changed[static_cast<size_t>(n)] = painter.Paint((first + n) & kIdMask, whole);
      }
      done = true;
    });
    SpinUntil([&] { return done.load(); }, kRun + std::chrono::seconds(30));
    const auto end = Clock::now();
    const uint64_t drawn = view->frames_drawn() - drawn_before, painted = view->frames_painted() - painted_before;
    // What is still on its way is seen, but not counted in the rate.
    SpinUntil([] { return false; }, std::chrono::milliseconds(500));
    painter_thread.join();
    const std::map<int, Seen> seen = view->All();
    std::vector<double> latency;
    int shown = 0;
    for (int n = 0; n < count; n++) {
      auto it = seen.find((first + n) & kIdMask);
      if (it == seen.end() || it->second.painted == Clock::time_point{}) continue;
      latency.push_back(Ms(it->second.painted - changed[static_cast<size_t>(n)]));
      if (it->second.painted <= end) shown++;
    }
    const double seconds = std::chrono::duration<double>(end - start).count();
    state.counters["changes_per_s"] = count / seconds;
    state.counters["shown_per_s"] = shown / seconds;
    state.counters["drawn_fps"] = static_cast<double>(drawn) / seconds;
    state.counters["painted_fps"] = static_cast<double>(painted) / seconds;
    state.counters["x_changes"] = static_cast<double>(shown) / count;
    // Of the frames the host sent, the share that showed a change not seen
    // before (1: every frame carried the newest change).
    state.counters["x_drawn"] = drawn > 0 ? shown / static_cast<double>(drawn) : 0;
    Ratio(state, "x_codec_fps", shown / seconds, g_codec_p50[whole] > 0 ? 1000.0 / g_codec_p50[whole] : 0);
    state.counters["to_paint_p50_ms"] = Percentile(latency, 0.5);
    state.counters["to_paint_p99_ms"] = Percentile(latency, 0.99);
  }
  config.nQualityBias = 0;
  s.host->SetConfig(&config);
}
BENCHMARK(BM_ShareSustained)
    ->ArgNames({"rate", "whole", "video"})
    ->Args({30, 0, 0})
    ->Args({30, 1, 0})
    ->Args({60, 1, 0})
    ->Args({30, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Last: the recorder's window covers the host's screen.
void BM_InputToXTest(benchmark::State& state) {
  Setting& s = TheSetting();
  if (!s.ok) return state.SkipWithError(s.error.c_str());
  std::string error;
  if (!StartShare(s, &error)) return state.SkipWithError(error.c_str());
  // The recorder gives its window five seconds to appear; a busy machine
  // may need another try.
  std::unique_ptr<sharebench::InputRecorder> recorder;
  for (int i = 0; i < 3 && !(recorder && recorder->Ok()); i++)
    recorder = std::make_unique<sharebench::InputRecorder>(s.host_x->Name(), kW, kH);
  if (!recorder->Ok()) return state.SkipWithError("no recording window");
  NumberedView* view = g_view.load();
  if (view == nullptr) return state.SkipWithError("no view");
  const QPointF middle(view->width() / 2.0, view->height() / 2.0);
  // Times one Qt event given to the view until the recorder gets an X
  // event of `type`.
  auto timed = [&](QEvent* event, sharebench::XInput kind, std::vector<double>* out) {
    const auto start = Clock::now();
    QApplication::sendEvent(view, event);
    sharebench::XInput got;
    while (recorder->Next(&got, 5000))
      if (got == kind) {
        out->push_back(Ms(Clock::now() - start));
        return true;
      }
    return false;
  };
  // The baseline in turns with the events, so a shared machine's load
  // drifts over both alike.
  BareEcho echo(s);
  if (!echo.ok()) return state.SkipWithError("the bare sessions did not log in");
  constexpr int kEvents = 40;
  std::vector<double> keys, clicks, bare_oneway, bare_rtt;
  int lost = 0;
  for (auto _ : state) {
    for (int n = 0; n < kEvents; n++) {
      if (!echo.Trip(&bare_oneway, &bare_rtt) || !echo.Trip(&bare_oneway, &bare_rtt))
        return state.SkipWithError("the bare echo did not come back");
      QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0, "a");
      QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0, "a");
      QMouseEvent press(QEvent::MouseButtonPress, middle, middle, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QMouseEvent release(QEvent::MouseButtonRelease, middle, middle, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
      lost += !timed(&down, sharebench::XInput::kKeyPress, &keys);
      lost += !timed(&up, sharebench::XInput::kKeyRelease, &keys);
      lost += !timed(&press, sharebench::XInput::kButtonPress, &clicks);
      lost += !timed(&release, sharebench::XInput::kButtonRelease, &clicks);
      // Lets the view paint what the host sent meanwhile.
      SpinUntil([] { return false; }, std::chrono::milliseconds(5));
    }
  }
  if (keys.empty() || clicks.empty()) return state.SkipWithError("no input reached the host's screen");
  state.counters["lost"] = lost;
  state.counters["key_p50_ms"] = Percentile(keys, 0.5);
  state.counters["key_p99_ms"] = Percentile(keys, 0.99);
  state.counters["click_p50_ms"] = Percentile(clicks, 0.5);
  state.counters["click_p99_ms"] = Percentile(clicks, 0.99);
  state.counters["bare_oneway_p50_ms"] = Percentile(bare_oneway, 0.5);
  state.counters["bare_rtt_p50_ms"] = Percentile(bare_rtt, 0.5);
  Ratio(state, "key_x_bare_oneway", Percentile(keys, 0.5), Percentile(bare_oneway, 0.5));
  Ratio(state, "key_x_bare_rtt", Percentile(keys, 0.5), Percentile(bare_rtt, 0.5));
  Ratio(state, "click_x_bare_rtt", Percentile(clicks, 0.5), Percentile(bare_rtt, 0.5));
}
BENCHMARK(BM_InputToXTest)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  TearDownSetting();
  benchmark::Shutdown();
  return 0;
}
