// The sharing viewer component ("VncViewMP"): watches one participant's
// shared desktop. Its viewer thread handles every session event, all RFB
// input and every configuration change; the framing processor reassembles
// the host's stream for the RFB connection, which creates the viewer
// window at ServerInit.
//
// Two modes: with a session (StartView) it logs in to the sharing server
// with ViewReq on a session of its own; without one (StartNoNetView) a
// caller hands it the framing's data messages through WriteVncData and its
// output goes to an ICommonDataSink; its thread starts when that sink is
// given (SetCommonDataSink), and what was written before waits until then.
//
// Notifications go to the owner's mode-5 callback as (message id, wParam,
// lParam, code, user value): 1 logged in, 2 refused or no session, 3 the
// session closed, the server said ViewBye or the viewer thread ended, 5 the
// view size changed, 6 the stream could not be read (bad or truncated
// data, or the session is reconnecting) and this viewer shows nothing more.
//
// Threads: the owner's thread calls the IVncViewMP operations; the session
// layer only posts to the viewer thread; WriteVncData may come from any
// thread. StopView first cancels whatever the viewer thread waits for on
// the main thread (ViewerStopSignal), then joins it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vnc_mp_msg_processor.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/stop_signal.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_connection.h"
#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"
#include "baselib/wlock.h"
#include "baselib/wthread.h"
#include "vezororod/framework/frame_unknown.h"

class IMemoryAllocator;
class IConfigCenter;
struct SESSION_EVENT;

namespace vncview {

// Thread messages of the viewer thread.
inline constexpr uint32_t kMsgSessionEvent = 1100;
inline constexpr uint32_t kMsgApplyConfig = 1101;
inline constexpr uint32_t kMsgSubPackets = 1107;

// Notification codes.
inline constexpr uint32_t kViewLoggedIn = 1;
inline constexpr uint32_t kViewRefused = 2;
inline constexpr uint32_t kViewClosed = 3;
inline constexpr uint32_t kViewSizeChanged = 5;
inline constexpr uint32_t VNC_EVENT_VIEWER_BADDATA = 6;

// A data message of the framing is at most this long.
inline constexpr uint32_t kMaxVncDataMessage = vncmp::kVncDataHeadSize + vncmp::kMaxPiecePayload;
// Sub-packets the no-net queue holds at most before refusing more.
inline constexpr size_t kMaxQueuedSubPackets = 4096;

class CVncViewMP : public IVncViewMP,
                   public FRAMEWORKSDK::CFrameUnknown,
                   public WBASELIB::WThread,
                   public vncmp::IVncMPMsgReader,
                   public vncmp::IVncMPMsgWriter {
 public:
  CVncViewMP(IUnknown* outer, IComponentFactory* factory);
  ~CVncViewMP() override;
  static FRAMEWORKSDK::INonDelegatingUnknown* CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                              int32_t* result);
  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  HRESULT Initialize(ISessionManager2* sessions, WBASE_NOTIFY* notify) override;
  HRESULT StartView(const _GUID* server, uint32_t local_user, uint32_t viewed_user, uint32_t check_code,
                    uint16_t app_id, const char* addr_link, const VNCViewConfig_S* config) override;
  HRESULT GetConfig(VNCViewConfig_S* config) override;
  HRESULT SetConfig(const VNCViewConfig_S* config) override;
  HRESULT StopView() override;
  HRESULT SetCustomRender(uint32_t mode, IVNCDataSink* sink) override;
  HRESULT StartNoNetView(const VNCViewConfig_S* config) override;
  HRESULT WriteVncData(const uint8_t* data, uint32_t length) override;
  HRESULT SetCommonDataSink(ICommonDataSink* sink) override;
  void* GetImage() { return nullptr; }
  // The connection's statistics; nothing without a connection.
  void GetVideoState(VideoRender_State* state);
  // Takes the common data sink away; returns only once no call into it is
  // in progress, so its owner may go right after.
  void ClearCommonDataSink();
  // As if the server said good-bye: the owner is told "closed".
  void ByeFromServer() { OnViewBye(guid_, local_id_, remote_id_); }

  // The viewer's clock (tests): milliseconds, for the busy rule and the
  // connection's statistics. Before a start.
  void SetClock(ViewClock clock) { clock_ = std::move(clock); }
  ViewerStopSignal* stopSignal() { return &stop_signal_; }
  // Input as the window's thread gives it; dropped when no connection runs.
  void SendKey(const KeyEventRecord& e);
  void SendPointer(const PointerEventRecord& e);
  // Clipboard text as the window's pasteboard gives it; dropped when no
  // connection runs or the configuration does not send the clipboard.
  void SendCutText(const std::string& text);

  // vncmp::IVncMPMsgReader
  uint32_t OnHostRep(const _GUID&, uint32_t, uint16_t, uint8_t) override { return 0; }
  uint32_t OnHostBye(const _GUID&, uint32_t) override { return 0; }
  uint32_t OnViewRep(const _GUID& guid, uint32_t value1, uint32_t value2, uint16_t result) override;
  uint32_t OnViewBye(const _GUID& guid, uint32_t local_user, uint32_t remote_user) override;
  uint32_t OnData(const uint8_t* data, uint32_t length) override;
  uint32_t OnFeedBack(uint16_t, uint16_t, uint16_t, uint16_t) override { return 0; }
  // vncmp::IVncMPMsgWriter
  HRESULT OnProcessRFBData(const uint8_t* data, uint32_t length) override;

  static int SessionCallback(uint32_t msg, uint64_t wparam, int64_t lparam, uint32_t reserved, uint64_t user);

 protected:
  int ThreadProcEx() override;

 private:
  void Notify(uint32_t code, uint64_t wparam, int64_t lparam);
  bool PostViewerMessage(uint32_t id, int64_t lparam);
  void HandleMessage(const WBASE_MSG& msg);
  void ProcessSessionEvent(const SESSION_EVENT* ev);
  void ProcessOneSubPkt();
  void CheckViewSize();
  // The connection for calls made on the viewer thread (or before it
  // runs): only that thread destroys it while it runs, and the window may
  // wait for the main thread, so no lock is held across these calls.
  CVNCViewConnection* Conn();
  void CreateConnection();
  void DestroyConnection(const char* reason);
  uint32_t Now() const { return clock_ ? clock_() : WBASELIB_GetTick(); }
  static uint32_t WBASELIB_GetTick();

  // First, so the module's logger is let go after everything else of the
  // viewer, whose destruction still logs.
  vncmp::VncMPLoggerUse logger_use_;
  ViewClock clock_;
  ISessionManager2* sessions_ = nullptr;
  IMemoryAllocator* allocator_ = nullptr;
  IConfigCenter* config_center_ = nullptr;
  WBASE_NOTIFY notify_{};

  // The connection is made and destroyed on the owner's thread only while
  // the viewer thread is not running, else on the viewer thread; conn_lock_
  // guards the pointer and is held across the input operations, which never
  // wait for another thread.
  WBASELIB::WPlainLock conn_lock_;
  std::unique_ptr<CVNCViewConnection> conn_ GUARDED_BY(conn_lock_);
  vncmp::CVncMPMsgProcessor processor_;

  std::atomic<uint16_t> session_id_{0};
  uint16_t app_id_ = 0;
  _GUID guid_{};
  uint32_t local_id_ = 0, remote_id_ = 0, check_code_ = 0;

  WBASELIB::WPlainLock config_lock_;
  VNCViewConfig_S applied_ GUARDED_BY(config_lock_);
  VNCViewConfig_S requested_ GUARDED_BY(config_lock_);
  std::atomic<uint32_t> custom_mode_{0};
  std::atomic<IVNCDataSink*> data_sink_{nullptr};
  // Held across every call into the sink (from the viewer thread and from
  // input callers): the media transport's receiver, the usual sink, is
  // deleted as soon as it took itself away.
  WBASELIB::WPlainLock sink_lock_;
  ICommonDataSink* common_sink_ GUARDED_BY(sink_lock_) = nullptr;

  std::atomic<bool> logged_in_{false};
  std::atomic<bool> notify_enabled_{false};
  bool thread_stopped_ = true;
  std::atomic<bool> nonet_{false};
  std::atomic<bool> start_pending_{false};

  WBASELIB::WPlainLock queue_lock_;
  std::deque<std::vector<uint8_t>> queue_ GUARDED_BY(queue_lock_);
  std::vector<std::vector<uint8_t>> spare_ GUARDED_BY(queue_lock_);

  ViewerStopSignal stop_signal_;
};

}  // namespace vncview
