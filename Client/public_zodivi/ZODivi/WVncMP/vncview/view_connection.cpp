/*
 * Runs the viewer's end of an RFB connection. OnData feeds received bytes to the protocol library,
 * whose callbacks draw into window_ or, in kRenderModeNull, pack picture data for sink_. Output
 * takes the way back through out_ and WriteOutput to the message processor. Init has to come
 * before OnData, and window_ exists only from serverInit until Close, so the callbacks test it
 * first. out_lock_ guards the processor pointer and the flags that permit requests and input;
 * config_lock_ guards the configuration and the video statistics.
 */
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_connection.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vnc_mp_msg_processor.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/mem_window.h"
#include "baselib/wbase_time.h"
#include "rfb/CMsgWriter.h"
#include "rfb/CSecurity.h"
#include "rfb/encodings.h"
#include "rfb/secTypes.h"

namespace vncview {

namespace {

// Update requests of every viewer of the process since the last report.
std::atomic<uint32_t> g_request_count{0};

}  // namespace

// Sums bytes and frames until at least 2000 ms have passed, then publishes rates and starts a new
// window; in between, the previous figures stand. The clock counts milliseconds, hence the factor
// 8000 for bits per second: 500000 bytes in 2000 ms give 2000000. Unsigned subtraction keeps
// elapsed right when the tick count wraps.
void VideoInfoStatistics::OnRecvVideo(uint32_t now, int w, int h, uint32_t size) {
  if (!started_) {
    started_ = true;
    start_ = now;
  }
  bytes_ += size;
  frames_++;
  uint32_t elapsed = now - start_;
  if (elapsed >= 2000) {
    bit_rate = static_cast<uint32_t>(bytes_ * 8000u / elapsed);
    frame_rate = static_cast<uint32_t>(uint64_t{frames_} * 1000u / elapsed);
    width = w;
    height = h;
    start_ = now;
    bytes_ = 0;
    frames_ = 0;
  }
}

// Returns an empty string except on the frame that completes at least 5000 ms, which yields the
// JSON line. The last element of times_ is the raw time of the newest frame, and those before it
// are intervals; the next frame turns that last element into an interval. Frames at 0, 100, ...
// 5000 leave 50 intervals, so the rate is 51 * 1000 / 5000 = 10 and framevar is 0.
std::string FrameIntervalLog::OnFrame(uint32_t t) {
  if (!times_.empty()) times_.back() = t - times_.back();
  times_.push_back(t);
  if (!started_) {
    started_ = true;
    start_ = t;
  }
  uint32_t elapsed = t - start_;
  if (elapsed < 5000) return {};
  // The newest entry is still a time, not an interval, and would ruin the mean.
  times_.pop_back();
  size_t k = times_.size();
  uint32_t framerate = static_cast<uint32_t>((uint64_t{k} + 1) * 1000u / elapsed);
  double framevar = 0;
  if (k > 0) {
    double mean = 0;
    for (uint32_t v : times_) mean += v;
    mean /= static_cast<double>(k);
    double sq = 0;
    for (uint32_t v : times_) sq += (v - mean) * (v - mean);
    // The figure is the standard deviation of the intervals in milliseconds, not their variance.
    framevar = std::sqrt(sq / static_cast<double>(k));
  }
  char text[128];
  std::snprintf(text, sizeof text, "{\"title\":\"rcvframeinf\",\"framerate\":%u,\"framevar\":%.3f}", framerate,
                framevar);
  times_.clear();
  start_ = t;
  return text;
}

CVNCViewConnection::CVNCViewConnection(ViewClock clock)
    : clock_(clock ? std::move(clock) : ViewClock([] { return WBASELIB::GetTickCount(); })) {
  // Counting starts at construction, so the first state report comes a second later at the
  // earliest.
  last_report_ = clock_();
}

CVNCViewConnection::~CVNCViewConnection() { Close(nullptr); }

// Keeps the preceding configuration so that ApplyConfig can tell whether the parent window
// changed. The three input switches are copied out so that event methods need not take
// config_lock_. The kind of window is chosen in serverInit, so a later render_mode does not
// replace an existing window.
void CVNCViewConnection::SetConfig(const VNCViewConfig_S& config, int render_mode, IVNCDataSink* sink) {
  {
    WBASELIB::WAutoLock lock(&config_lock_);
    prev_config_ = config_;
    config_ = config;
  }
  send_keys_ = config.bSendKeyboardEvent != 0;
  send_pointer_ = config.bSendPointerEvent != 0;
  send_clipboard_ = config.bSendClipboard != 0;
  render_mode_ = render_mode;
  sink_ = sink;
}

// Does nothing before serverInit, which reads the stored configuration itself when it makes the
// window. Both configurations are copied under the lock and the window is called after its
// release.
void CVNCViewConnection::ApplyConfig() {
  if (!window_) return;
  VNCViewConfig_S cur, prev;
  {
    WBASELIB::WAutoLock lock(&config_lock_);
    cur = config_;
    prev = prev_config_;
  }
  if (cur.hWndParent != prev.hWndParent) window_->SetParentWnd(cur.hWndParent);
  if (cur.hWndParent) window_->SetWindowRect(ViewRect{cur.nLeft, cur.nTop, cur.nRight, cur.nBottom});
  window_->SetBumpScroll(cur.bEnableMouseAutoScroll != 0);
  window_->SetZoomPercent(cur.nZoomPercent);
  window_->SetViewOption(cur.bViewOption);
}

void CVNCViewConnection::GetConfig(VNCViewConfig_S* config) {
  {
    WBASELIB::WAutoLock lock(&config_lock_);
    *config = config_;
  }
  // The handle and, once there is a window, the position come from the live window, since the
  // stored values are only what was asked for.
  config->hWndViewer = nullptr;
  if (window_) {
    config->hWndViewer = window_->GetHandle();
    ViewRect r;
    window_->GetWindowRect(&r);
    config->nLeft = r.left, config->nTop = r.top, config->nRight = r.right, config->nBottom = r.bottom;
  }
}

bool CVNCViewConnection::Init(vncmp::CVncMPMsgProcessor* processor) {
  processor_ = processor;
  in_ = std::make_unique<CVNCViewInStream>();
  out_ = std::make_unique<CVNCViewOutStream>([this](const uint8_t* d, size_t n) { WriteOutput(d, n); }, 2048);
  setStreams(in_.get(), out_.get());
  addSecType(rfb::secTypeNone);
  initialiseProtocol();
  return true;
}

// Output is dropped once Close has cleared processor_. No lock is taken here, because callers such
// as keyEvent already hold out_lock_ while writing.
void CVNCViewConnection::WriteOutput(const uint8_t* data, size_t length) {
  if (processor_) processor_->WriteData(data, static_cast<uint32_t>(length));
}

void CVNCViewConnection::SendQueued() {
  // Held across test and call, so that Close cannot clear the pointer in between.
  WBASELIB::WAutoLock lock(&out_lock_);
  if (processor_) processor_->SendData();
}

uint32_t CVNCViewConnection::OnData(const uint8_t* data, uint32_t length) {
  if (!in_) return 1;
  // Noted first so that a failure can be logged with the distance read since this chunk arrived.
  size_t before = in_->pos();
  if (!ProcessChunk(*in_, data, length, [this] { processMsg(); }))
    VNCMP_LOG("VNCViewConnection Exception,processMsg failed,datalen = %u,current pos = %zu.\n", length,
              in_->pos() - before);
  return 1;
}

bool CVNCViewConnection::CheckViewSize(uint64_t* window_size, int64_t* view_size) {
  return window_ ? window_->CheckViewSize(window_size, view_size) : false;
}

void CVNCViewConnection::GetVideoState(VideoRender_State* state) {
  if (!state) return;
  // CountRect updates the statistics under this same lock, so the four values belong together.
  WBASELIB::WAutoLock lock(&config_lock_);
  state->nFrameRate = static_cast<int32_t>(stats_.frame_rate);
  state->nBitrate = static_cast<int32_t>(stats_.bit_rate);
  state->dwWidth = static_cast<uint32_t>(stats_.width);
  state->dwHeight = static_cast<uint32_t>(stats_.height);
}

// Also run by the destructor, without a reason; a repeated call finds nothing left to do. Taking
// out_lock_ lets a request or input event in progress finish, and later ones stop at input_ready_.
void CVNCViewConnection::Close(const char* reason) {
  if (reason) VNCMP_LOG("close,reason = %s.\n", reason);
  {
    WBASELIB::WAutoLock lock(&out_lock_);
    input_ready_ = false;
    processor_ = nullptr;
  }
  // Destroyed after the lock is released and input is off, so an input event raised while the
  // window goes down returns without writing.
  window_.reset();
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<uint8_t>().swap(sink_buffer_);
}

rfb::CSecurity* CVNCViewConnection::getCSecurity(int sec_type) {
  if (sec_type == rfb::secTypeNone) return new rfb::CSecurityNone();
  throw rdr::Exception("Unsupported secType?");
}

void CVNCViewConnection::authSuccess() {
  // The library has just installed its reader and writer; ours replace them
  // before ClientInit is written.
  view_reader_ = new CVNCClientMsgReader(this, in_.get(), this, clock_);
  // view_reader_ keeps pointing at the installed reader because RequestNewUpdate asks it for the
  // bit rate.
  setReader(view_reader_);
  setWriter(new CVNCClientMsgWriter(&cp, out_.get()));
  VNCMP_LOG("Authentication success!.\n");
}

void CVNCViewConnection::serverInit() {
  rfb::CConnection::serverInit();
  VNCViewConfig_S cfg;
  {
    WBASELIB::WAutoLock lock(&config_lock_);
    cfg = config_;
  }
  switch (render_mode_) {
    case kRenderModeNull:
      window_ = std::make_unique<mem::CViewWindowNull>(this, cfg.hWndParent);
      break;
    case kRenderModeMemory:
      window_ = std::make_unique<mem::CViewWindowMem>(this, cfg.hWndParent, sink_);
      break;
    default: {
      WindowFactory factory = PlatformWindowFactory();
      if (factory) {
        window_.reset(factory(this, cfg.hWndParent, stop_));
      } else {
        VNCMP_LOG("no platform window on this system, showing nothing.\n");
        window_ = std::make_unique<mem::CViewWindowNull>(this, cfg.hWndParent);
      }
      break;
    }
  }
  window_->SetName(cp.name());
  // A desktop the frame buffer cannot hold ends the view as bad data: going
  // on would draw a picture larger than the buffer.
  if (!window_->Resize(cp.width, cp.height)) throw rdr::BadDataException("desktop size larger than the viewer holds");
  window_->SetPF(cp.pf());
  if (cfg.hWndParent) window_->SetWindowRect(ViewRect{cfg.nLeft, cfg.nTop, cfg.nRight, cfg.nBottom});
  window_->SetBumpScroll(cfg.bEnableMouseAutoScroll != 0);
  window_->SetZoomPercent(cfg.nZoomPercent);
  window_->SetPointerEventInterval(200);
  VNCMP_LOG("requesting initial update.\n");
  {
    // Input and requests are enabled only now that the window has its size and pixel format.
    // full_update_ makes the first request ask for the whole picture. The block ends before
    // RequestNewUpdate, which takes the lock itself.
    WBASELIB::WAutoLock lock(&out_lock_);
    input_ready_ = true;
    update_allowed_ = true;
    full_update_ = true;
  }
  RequestNewUpdate();
}

// Keeps at most one request outstanding: sending clears update_allowed_, and framebufferUpdateEnd
// sets it again. About once a second it also composes a state report, which is logged and shown
// after out_lock_ is released.
void CVNCViewConnection::RequestNewUpdate() {
  std::string report;
  bool name_it = false;
  {
    WBASELIB::WAutoLock lock(&out_lock_);
    if (!update_allowed_ || !input_ready_ || !writer()) return;
    uint32_t count = ++g_request_count;
    uint32_t now = clock_();
    uint32_t elapsed = now - last_report_;
    if (window_ && view_reader_ && elapsed >= 1000) {
      uint32_t bitrate = view_reader_->GetBitrate();
      uint64_t rps = uint64_t{count} * 1000u / elapsed;
      // With 20 requests in 1000 ms and 2000000 bit/s, rps is 20 and kbpf is 2000000 / 20000 =
      // 100. One request in 1500 ms makes rps 0, and the test then avoids dividing by it.
      uint64_t kbpf = elapsed > uint64_t{count} * 1000u || rps == 0 ? 0 : bitrate / (rps * 1000u);
      char text[96];
      std::snprintf(text, sizeof text, "%ukbps,%urps,%ukbpf", bitrate / 1000, static_cast<unsigned>(rps),
                    static_cast<unsigned>(kbpf));
      report = text;
      last_report_ = now;
      g_request_count = 0;
      // config_lock_ is taken inside out_lock_ here; code taking them in the opposite order could
      // deadlock with this.
      WBASELIB::WAutoLock cfg(&config_lock_);
      name_it = config_.hWndParent == nullptr;
    }
    try {
      // The second argument is the incremental flag: true asks only for changes.
      writer()->writeFramebufferUpdateRequest(rfb::Rect(0, 0, cp.width, cp.height), !full_update_);
    } catch (...) {
      update_allowed_ = false;
      full_update_ = false;
      throw;
    }
    update_allowed_ = false;
    full_update_ = false;
  }
  if (!report.empty()) {
    VNCMP_LOG("Recv State : %s.\n", report.c_str());
    if (name_it && window_) window_->SetName(report.c_str());
  }
}

// Permits the next request, then draws and sends it. While busy_ is set both are skipped, but
// update_allowed_ stays true, so a later RequestNewUpdate can still go out.
void CVNCViewConnection::framebufferUpdateEnd() {
  {
    WBASELIB::WAutoLock lock(&out_lock_);
    update_allowed_ = true;
  }
  std::string line = frame_log_.OnFrame(clock_());
  if (!line.empty()) VNCMP_LOG("%s", line.c_str());
  if (window_) window_->ShowCursor();
  if (busy_) return;
  if (window_) window_->OnDraw();
  RequestNewUpdate();
}

// In kRenderModeNull, H.264 is passed on undecoded: the frame goes to the sink behind an 8-byte
// header, and false tells the library that the rectangle is dealt with. Other rectangles return
// true and are decoded as usual.
bool CVNCViewConnection::beginRect(const rfb::Rect& r, unsigned int encoding) {
  if (encoding != rfb::encodingVideo || render_mode_ != kRenderModeNull) return true;
  rdr::InStream* is = getInStream();
  rdr::U32 m = is->readU32();
  if (m < 2) return false;
  rdr::U8 codec = is->readU8();
  size_t body = m - 1;
  // Checked before the buffer grows, so a false length cannot cause a huge allocation.
  if (body > in_->Available()) throw rdr::BadDataException("H.264 frame longer than its rectangle");
  if (sink_buffer_.size() < body + 8) sink_buffer_.resize(body + 8);
  // Little-endian header: codec bits in 0 to 4, a one in bit 5, width / 8 from bit 8, height / 8
  // from bit 20, and 27 clock bits from bit 32. Codec byte 0x31 at 640x480 gives 3, 1, 80 and 60,
  // so the first four bytes are 33 50 C0 03 in hex. Sizes that are not multiples of 8 are rounded
  // down.
  uint64_t head = uint64_t{static_cast<uint8_t>(codec >> 4)} | (uint64_t{codec & 1u} << 4) | (uint64_t{1} << 5) |
                  (uint64_t(static_cast<uint32_t>(r.width()) / 8 & 0xFFF) << 8) |
                  (uint64_t(static_cast<uint32_t>(r.height()) / 8 & 0xFFF) << 20) |
                  (uint64_t{clock_() & 0x7FFFFFFu} << 32);
  for (int i = 0; i < 8; i++) sink_buffer_[i] = static_cast<uint8_t>(head >> (8 * i));
  is->readBytes(sink_buffer_.data() + 8, body);
  // The buffer is reused for the next rectangle, so its contents hold only until then.
  if (sink_) sink_->OnH264Data(sink_buffer_.data(), static_cast<uint32_t>(body + 8));
  return false;
}

void CVNCViewConnection::setDesktopSize(int w, int h) {
  VNCMP_LOG("setDesktopSize %dx%d.\n", w, h);
  // The window goes first: if it refuses the size, the exception leaves the connection's own size
  // unchanged.
  if (window_ && !window_->Resize(w, h)) throw rdr::BadDataException("desktop size larger than the viewer holds");
  rfb::CConnection::setDesktopSize(w, h);
}

void CVNCViewConnection::setCursor(int width, int height, const rfb::Point& hotspot, void* data, void* mask) {
  if (window_) window_->SetCursor(width, height, hotspot, data, mask);
}

void CVNCViewConnection::setName(const char* name) {
  if (window_) window_->SetName(name);
  rfb::CConnection::setName(name);
}

void CVNCViewConnection::setColourMapEntries(int first, int count, rdr::U16* rgbs) {
  VNCMP_LOG("setColourMapEntries: first=%d, count=%d.\n", first, count);
  if (!window_) return;
  // rgbs holds three values per entry: red, green, blue. The palette is refreshed once, after the
  // loop.
  for (int i = 0; i < count; i++) window_->SetColour(first + i, rgbs[i * 3], rgbs[i * 3 + 1], rgbs[i * 3 + 2]);
  window_->RefreshWindowPalette(first, count);
}

void CVNCViewConnection::serverCutText(const char* str, int len) {
  bool accept;
  {
    WBASELIB::WAutoLock lock(&config_lock_);
    accept = config_.bServerCutText != 0;
  }
  if (accept && window_) window_->ServerCutText(str, len);
}

void CVNCViewConnection::fillRect(const rfb::Rect& r, rdr::U32 pix) {
  if (window_) window_->FillRect(r, pix);
}

void CVNCViewConnection::copyRect(const rfb::Rect& r, int src_x, int src_y) {
  if (window_) window_->CopyRect(r, src_x, src_y);
}

// A video rectangle counts as a frame and may complete the statistics window; a Tight one is only
// handed to AddBytes. Other encodings are not counted.
void CVNCViewConnection::CountRect(const rfb::Rect& r, const rfb::RectInfo& info) {
  if (info.encoding == rfb::encodingVideo) {
    WBASELIB::WAutoLock lock(&config_lock_);
    stats_.OnRecvVideo(clock_(), r.width(), r.height(), info.bytes);
  } else if (info.encoding == rfb::encodingTight) {
    WBASELIB::WAutoLock lock(&config_lock_);
    stats_.AddBytes(info.bytes);
  }
}

rdr::U8* CVNCViewConnection::imageTarget(const rfb::Rect& r, int* stride, bool* intact) {
  // The data sink of render mode 1 wants the pixels themselves.
  if (busy_ || !window_ || render_mode_ == kRenderModeNull) return nullptr;
  return window_->ImageTarget(r, stride, intact);
}

void CVNCViewConnection::imageRectWritten(const rfb::Rect& r, const rfb::Rect& changed, const rfb::RectInfo& info) {
  if (!window_) return;
  // The window learns only of the part that changed, while the statistics get the full rectangle.
  window_->ImageWritten(changed);
  CountRect(r, info);
}

// Hands decoded pixels to the window and, for Tight in kRenderModeNull, to the sink as well. While
// busy_ is set the rectangle is dropped uncounted.
void CVNCViewConnection::imageRect(const rfb::Rect& r, void* pixels, const rfb::RectInfo& info) {
  if (busy_ || !window_) return;
  window_->ImageRect(r, pixels, static_cast<int>(info.encoding));
  CountRect(r, info);
  if (render_mode_ == kRenderModeNull && info.encoding == rfb::encodingTight) {
    size_t px = static_cast<size_t>(r.area()) * (cp.pf().bpp / 8);
    // An 18-byte header comes before the pixels: a 64x16 rectangle at 32 bits per pixel makes 4096
    // + 18 = 4114 bytes. The single copy below relies on rows without padding.
    if (sink_buffer_.size() < px + 18) sink_buffer_.resize(px + 18);
    uint8_t* h = sink_buffer_.data();
    auto put16 = [](uint8_t* p, int v) { p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8); };
    h[0] = 1;
    put16(h + 1, r.tl.x);
    put16(h + 3, r.tl.y);
    put16(h + 5, r.width());
    put16(h + 7, r.height());
    std::memcpy(h + 9, "RGBA", 4);
    uint32_t t = clock_();
    for (int i = 0; i < 4; i++) h[13 + i] = static_cast<uint8_t>(t >> (8 * i));
    h[17] = 0;
    std::memcpy(h + 18, pixels, px);
    if (sink_) sink_->OnRectData(h, static_cast<uint32_t>(px + 18));
  }
}

// Takes out_lock_ so that the event cannot mix with an update request being written or run into
// Close. A library exception is logged and ends here instead of reaching the window code that
// reported the key.
void CVNCViewConnection::keyEvent(rdr::U32 key, bool down) {
  if (!send_keys_) return;
  WBASELIB::WAutoLock lock(&out_lock_);
  if (!input_ready_ || !writer()) return;
  try {
    writer()->keyEvent(key, down);
  } catch (const rdr::Exception& e) {
    VNCMP_LOG("Key Event Error = %s.\n", e.str());
  }
}

void CVNCViewConnection::pointerEvent(const rfb::Point& pos, int button_mask) {
  if (!send_pointer_) return;
  WBASELIB::WAutoLock lock(&out_lock_);
  if (!input_ready_ || !writer()) return;
  try {
    writer()->pointerEvent(pos, button_mask);
  } catch (const rdr::Exception& e) {
    VNCMP_LOG("Point Event Error = %s.\n", e.str());
  }
}

void CVNCViewConnection::clientCutText(const char* str, int len) {
  if (!send_clipboard_) return;
  WBASELIB::WAutoLock lock(&out_lock_);
  // Unlike key and pointer events, clipboard text also requires the protocol to be in its normal
  // state.
  if (!input_ready_ || !writer() || state() != RFBSTATE_NORMAL) return;
  try {
    writer()->clientCutText(str, len);
  } catch (const rdr::Exception& e) {
    VNCMP_LOG("Client Cut Text Event Error = %s.\n", e.str());
  }
}

// Only logs; the connection stays open.
void CVNCViewConnection::CloseWindow() { VNCMP_LOG("window closed.\n"); }

void CVNCViewConnection::ServerSetPixelFormat(const rfb::PixelFormat& pf) {
  if (!window_) return;
  window_->SetPF(pf);
  // Read back because the window may settle on another format than the one offered; the connection
  // then decodes with what the window really uses.
  rfb::PixelFormat now = window_->GetPF();
  char text[256];
  now.print(text, sizeof text);
  VNCMP_LOG("Using pixel format %s.\n", text);
  cp.setPF(now);
  rfb::PixelFormat native = window_->GetNativePF();
  // Without true colour the pixels are palette indexes, so the whole table is refreshed: depth 8
  // means 256 entries.
  if (!native.trueColour) window_->RefreshWindowPalette(0, 1 << cp.pf().depth);
}

}  // namespace vncview
