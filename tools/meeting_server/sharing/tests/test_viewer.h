// A viewer written for the sharing tests: it logs in to the sharing relay
// with ViewReq over a real session, reassembles the host's stream with the
// real framing and speaks the client side of the host's RFB variant by
// hand (every rectangle followed by its length, message type 10 for the
// pixel format), collecting the H.264 frames of encoding-8 rectangles. It
// sends key and pointer events back.
//
// Without a session (the stream coming through the media transport) the
// test hands it the framing's messages with Feed, and what it writes goes
// to the outlet it was made with.
//
// Threads: the test's thread only; Pump waits on the session's notify.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vnc_mp_msg_processor.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/tests/vncmp_test_support.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace sharingtest {

struct H264Frame {
  std::vector<uint8_t> data;
  bool key = false;
  int width = 0, height = 0;
};

// The notify every viewer's session calls. It lives as long as the
// program: the session layer may still announce a closed session.
struct Waker {
  std::mutex mutex;
  std::condition_variable cv;
  uint64_t count = 0;
  static Waker& Get() {
    static Waker* waker = new Waker;  // never destroyed, see above
    return *waker;
  }
};

class TestViewer : public vncmp::IVncMPMsgReader, public vncmp::IVncMPMsgWriter {
 public:
  explicit TestViewer(ISessionManager2* sessions) : sessions_(sessions) {
    notify_.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify_.pCallback = &TestViewer::Callback;
    notify_.nUserData = 0;
    processor_.Init(&pool_, this, this, 1u << 22, false);
  }
  using Outlet = std::function<HRESULT(const uint8_t*, uint32_t)>;
  explicit TestViewer(Outlet outlet) : sessions_(nullptr), outlet_(std::move(outlet)) {
    processor_.Init(&pool_, this, this, 1u << 22, false);
  }
  ~TestViewer() override {
    if (session_ != 0 && sessions_ != nullptr) sessions_->CloseSession(session_);
    processor_.Release();
  }

  // Opens the session and sends ViewReq once it is up; false when no
  // session came up in time.
  bool Connect(const std::string& link, uint16_t app, const _GUID& room, uint32_t me, uint32_t host,
               uint32_t check) {
    session_ = sessions_->CreateSession3(link.c_str(), 0, app, &notify_, 0, FALSE);
    if (session_ == 0) return false;
    if (!Pump([&] { return created_; }, 10000)) return false;
    processor_.WriteViewReq(room, me, host, check);
    return true;
  }

  // One framing message that came without a session.
  void Feed(const uint8_t* data, uint32_t length) { processor_.ProcessMsg(data, length); }
  // Sending possible again on the outlet.
  void Resume() { processor_.SendData(); }

  // Handles session events until `done` holds; false after `limit_ms`.
  bool Pump(const std::function<bool()>& done, int limit_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
      uint64_t seen = 0;
      {
        std::lock_guard<std::mutex> hold(Waker::Get().mutex);
        seen = Waker::Get().count;
      }
      while (SESSION_EVENT* event = sessions_->GetEvent(session_)) {
        switch (event->nEventType) {
          case SESSION_EVENT_CREATED: created_ = true; break;
          case SESSION_EVENT_DATA: processor_.ProcessMsg(event->pData, event->nDataLen); break;
          case SESSION_EVENT_SEND_RESUMED: processor_.SendData(); break;
          case SESSION_EVENT_CLOSED: closed_ = true; break;
          default: break;
        }
        sessions_->FreeEvent(session_, event);
      }
      if (done()) return true;
      std::unique_lock<std::mutex> hold(Waker::Get().mutex);
      if (!Waker::Get().cv.wait_until(hold, deadline, [&] { return Waker::Get().count != seen; })) return done();
    }
  }

  void SendKey(uint32_t keysym, bool down) {
    uint8_t m[8] = {4, static_cast<uint8_t>(down ? 1 : 0), 0, 0};
    Put32(m + 4, keysym);
    processor_.WriteData(m, sizeof m);
  }
  void SendPointer(int mask, int x, int y) {
    uint8_t m[6] = {5, static_cast<uint8_t>(mask)};
    Put16(m + 2, static_cast<uint16_t>(x));
    Put16(m + 4, static_cast<uint16_t>(y));
    processor_.WriteData(m, sizeof m);
  }
  // Bytes of the viewer's RFB stream as they are, e.g. a message the host
  // does not know.
  void SendRaw(const std::vector<uint8_t>& bytes) {
    processor_.WriteData(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  // Clipboard text of `length` bytes (the host takes it and does nothing).
  void SendCutText(uint32_t length) {
    std::vector<uint8_t> m(8 + length, 'x');
    m[0] = 6;
    m[1] = m[2] = m[3] = 0;
    Put32(m.data() + 4, length);
    processor_.WriteData(m.data(), static_cast<uint32_t>(m.size()));
  }
  // Bytes the session may have sent without acknowledgement before it
  // refuses more.
  void SetSendLimit(uint32_t bytes) {
    sessions_->SetSessionParam(session_, SESSION_PARAM_SEND_LIMIT, &bytes, sizeof bytes);
  }
  // Pieces the framing keeps because the session refused them.
  uint32_t queued() { return processor_.GetBufferSize(); }
  void RequestUpdate(bool incremental) {
    uint8_t m[10] = {3, static_cast<uint8_t>(incremental ? 1 : 0), 0, 0, 0, 0};
    Put16(m + 6, static_cast<uint16_t>(width_));
    Put16(m + 8, static_cast<uint16_t>(height_));
    processor_.WriteData(m, sizeof m);
  }
  // Offers the encodings a standard client would (Raw, Hextile, Tight).
  void SendEncodings(const std::vector<int32_t>& list) {
    std::vector<uint8_t> m(4 + 4 * list.size(), 0);
    m[0] = 2;
    Put16(m.data() + 2, static_cast<uint16_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) Put32(m.data() + 4 + 4 * i, static_cast<uint32_t>(list[i]));
    processor_.WriteData(m.data(), static_cast<uint32_t>(m.size()));
  }

  bool created() const { return created_; }
  bool closed() const { return closed_; }
  bool normal() const { return state_ == kNormal; }
  int view_result() const { return view_result_; }
  bool host_bye() const { return host_bye_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int pixel_format_messages() const { return pixel_format_messages_; }
  bool bad_stream() const { return bad_; }
  const std::vector<H264Frame>& frames() const { return frames_; }
  std::vector<int32_t> rect_encodings;

  // The framing's side.
  uint32_t OnHostRep(const _GUID&, uint32_t, uint16_t, uint8_t) override { return 0; }
  uint32_t OnHostBye(const _GUID&, uint32_t) override {
    host_bye_ = true;
    return 0;
  }
  uint32_t OnViewRep(const _GUID&, uint32_t, uint32_t, uint16_t result) override {
    view_result_ = result;
    return 0;
  }
  uint32_t OnViewBye(const _GUID&, uint32_t, uint32_t) override { return 0; }
  uint32_t OnData(const uint8_t* data, uint32_t length) override {
    in_.insert(in_.end(), data, data + length);
    while (Parse()) {
    }
    return 0;
  }
  uint32_t OnFeedBack(uint16_t, uint16_t, uint16_t, uint16_t) override { return 0; }
  HRESULT OnProcessRFBData(const uint8_t* data, uint32_t length) override {
    if (outlet_) return outlet_(data, length);
    return sessions_->Send(session_, data, length);
  }

 private:
  enum State { kVersion, kSecTypes, kSecResult, kServerInit, kNormal };

  static void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
  }
  static void Put32(uint8_t* p, uint32_t v) {
    Put16(p, static_cast<uint16_t>(v >> 16));
    Put16(p + 2, static_cast<uint16_t>(v));
  }
  uint32_t U16(size_t at) const { return (uint32_t{in_[at]} << 8) | in_[at + 1]; }
  uint32_t U32(size_t at) const { return (U16(at) << 16) | U16(at + 2); }
  bool Have(size_t n) const { return in_.size() >= n; }
  void Consume(size_t n) { in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(n)); }
  void Send(const void* data, uint32_t n) { processor_.WriteData(static_cast<const uint8_t*>(data), n); }

  // One protocol step from the buffered bytes; false when more are needed.
  bool Parse() {
    switch (state_) {
      case kVersion:
        if (!Have(12)) return false;
        Consume(12);
        Send("RFB 003.008\n", 12);
        state_ = kSecTypes;
        return true;
      case kSecTypes: {
        if (!Have(1) || !Have(1 + size_t{in_[0]})) return false;
        Consume(1 + size_t{in_[0]});
        const uint8_t none = 1;
        Send(&none, 1);
        state_ = kSecResult;
        return true;
      }
      case kSecResult: {
        if (!Have(4)) return false;
        if (U32(0) != 0) bad_ = true;
        Consume(4);
        const uint8_t shared = 1;
        Send(&shared, 1);
        state_ = kServerInit;
        return true;
      }
      case kServerInit: {
        if (!Have(24) || !Have(24 + size_t{U32(20)})) return false;
        width_ = static_cast<int>(U16(0));
        height_ = static_cast<int>(U16(2));
        Consume(24 + U32(20));
        state_ = kNormal;
        SendEncodings({0, 5, 7});
        RequestUpdate(false);
        return true;
      }
      case kNormal:
        return ParseMessage();
    }
    return false;
  }

  bool ParseMessage() {
    if (!Have(1)) return false;
    switch (in_[0]) {
      case 0: {
        if (!Have(4)) return false;
        const uint32_t count = U16(2);
        size_t at = 4;
        std::vector<H264Frame> found;
        std::vector<int32_t> encodings;
        for (uint32_t i = 0; i < count; ++i) {
          if (!Have(at + 12)) return false;
          const int32_t encoding = static_cast<int32_t>(U32(at + 8));
          const int w = static_cast<int>(U16(at + 4)), h = static_cast<int>(U16(at + 6));
          encodings.push_back(encoding);
          at += 12;
          if (encoding == -224) break;   // last rectangle
          if (encoding == -223) {        // desktop size: no length
            width_ = w;
            height_ = h;
            continue;
          }
          if (!Have(at + 4) || !Have(at + 4 + size_t{U32(at)})) return false;
          const uint32_t length = U32(at);
          at += 4;
          if (encoding == 8) {
            if (length < 5 || U32(at) != length - 4) {
              bad_ = true;
            } else {
              H264Frame frame;
              frame.key = (in_[at + 4] & 1) != 0;
              frame.data.assign(in_.begin() + static_cast<std::ptrdiff_t>(at + 5),
                                in_.begin() + static_cast<std::ptrdiff_t>(at + length));
              frame.width = w;
              frame.height = h;
              found.push_back(std::move(frame));
            }
          }
          at += length;
        }
        Consume(at);
        for (auto& f : found) frames_.push_back(std::move(f));
        rect_encodings.insert(rect_encodings.end(), encodings.begin(), encodings.end());
        return true;
      }
      case 10:
        if (!Have(20)) return false;
        ++pixel_format_messages_;
        Consume(20);
        return true;
      case 2:
        Consume(1);
        return true;
      case 3:
        if (!Have(8) || !Have(8 + size_t{U32(4)})) return false;
        Consume(8 + U32(4));
        return true;
      default:
        bad_ = true;
        in_.clear();
        return false;
    }
  }

  static int Callback(uint32_t, uint64_t, int64_t, uint32_t, uint64_t) {
    Waker& waker = Waker::Get();
    {
      std::lock_guard<std::mutex> hold(waker.mutex);
      ++waker.count;
    }
    waker.cv.notify_all();
    return 1;
  }

  ISessionManager2* sessions_;
  Outlet outlet_;
  WBASE_NOTIFY notify_{};
  uint16_t session_ = 0;
  vncmptest::CountingAllocator pool_;
  vncmp::CVncMPMsgProcessor processor_;
  bool created_ = false, closed_ = false, host_bye_ = false, bad_ = false;
  int view_result_ = -1;
  State state_ = kVersion;
  std::vector<uint8_t> in_;
  int width_ = 0, height_ = 0;
  int pixel_format_messages_ = 0;
  std::vector<H264Frame> frames_;
};

}  // namespace sharingtest
