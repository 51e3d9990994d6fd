#include "Client/public_zodivi/ZODivi/WVncMP/vncview/vnc_view_mp.h"

#include <cstring>
#include <optional>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "baselib/wbase_time.h"
#include "rfb/VideoEncoder.h"
#include "rfb/rdr/Exception.h"
#include "vezororod/framework/config_center.h"
#include "vezororod/framework/memory_allocator.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace vncview {

namespace {

constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003u);
constexpr uint32_t kRecvBufferSize = 0x400000;
// A message that waited longer than this means the viewer thread is behind.
constexpr uint32_t kBusyAfterMs = 999;

// {3DB4DF30-4513-416A-A523-8878C82A72F6}
constexpr _GUID IID_IImageGetter = {0x3db4df30, 0x4513, 0x416a, {0xa5, 0x23, 0x88, 0x78, 0xc8, 0x2a, 0x72, 0xf6}};

bool SameConfig(const VNCViewConfig_S& a, const VNCViewConfig_S& b) {
  return a.nLeft == b.nLeft && a.nTop == b.nTop && a.nRight == b.nRight && a.nBottom == b.nBottom &&
         a.hWndParent == b.hWndParent && a.bSendKeyboardEvent == b.bSendKeyboardEvent &&
         a.bSendPointerEvent == b.bSendPointerEvent && a.bSendClipboard == b.bSendClipboard &&
         a.bServerCutText == b.bServerCutText && a.bEnableMouseAutoScroll == b.bEnableMouseAutoScroll &&
         a.nZoomPercent == b.nZoomPercent && a.bViewOption == b.bViewOption;
}

VNCViewConfig_S DefaultConfig() {
  VNCViewConfig_S c;
  c.bEnableMouseAutoScroll = 1;
  return c;
}

void LogConfig(const char* what, const VNCViewConfig_S& c, int login = -1) {
  if (login < 0)
    VNCMP_LOG("%s parent[%p] pos[%d %d %d %d] zoom[%d] enablemouse[%d] sendkeyboard[%d] sendpointer[%d]\n", what,
              c.hWndParent, c.nLeft, c.nTop, c.nRight, c.nBottom, c.nZoomPercent, c.bEnableMouseAutoScroll,
              c.bSendKeyboardEvent, c.bSendPointerEvent);
  else
    VNCMP_LOG("%s parent[%p] pos[%d %d %d %d] zoom[%d] enablemouse[%d] sendkeyboard[%d] sendpointer[%d] login[%d]\n",
              what, c.hWndParent, c.nLeft, c.nTop, c.nRight, c.nBottom, c.nZoomPercent, c.bEnableMouseAutoScroll,
              c.bSendKeyboardEvent, c.bSendPointerEvent, login);
}

}  // namespace

uint32_t CVncViewMP::WBASELIB_GetTick() { return WBASELIB::GetTickCount(); }

CVncViewMP::CVncViewMP(IUnknown* outer, IComponentFactory* factory)
    : CFrameUnknown("VncViewMP", outer, factory), logger_use_(factory) {
  WBASELIB::WAutoLock lock(&config_lock_);
  applied_ = requested_ = DefaultConfig();
}

CVncViewMP::~CVncViewMP() {
  StopView();
  if (config_center_) config_center_->Release();
  if (sessions_) sessions_->Release();
  if (allocator_) allocator_->Release();
}

FRAMEWORKSDK::INonDelegatingUnknown* CVncViewMP::CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                                int32_t* result) {
  if (result == nullptr) return nullptr;
  if (factory == nullptr) {
    *result = E_FAIL;
    return nullptr;
  }
  *result = S_OK;
  return new CVncViewMP(outer, factory);
}

HRESULT CVncViewMP::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (iid == IID_IVncViewMP) return GetComponentInterface(static_cast<IVncViewMP*>(this), out);
  if (iid == IID_IImageGetter && out) {
    // The viewer offers no image; the id is answered for callers that ask.
    return GetComponentInterface(static_cast<IVncViewMP*>(this), out);
  }
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CVncViewMP::Initialize(ISessionManager2* sessions, WBASE_NOTIFY* notify) {
  VNCMP_LOG("view Initialize session[%p] notify[%p] \n", static_cast<void*>(sessions), static_cast<void*>(notify));
  if (sessions && !sessions_) {
    HRESULT hr = sessions->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&sessions_));
    if (hr < 0) return hr;
  }
  IComponentFactory* factory = GetFactory();
  if (!allocator_) {
    HRESULT hr = factory ? factory->QueryInterface(IID_IMemoryAllocator, reinterpret_cast<void**>(&allocator_)) : E_FAIL;
    if (hr < 0) return hr;
  }
  if (!config_center_ && factory)
    factory->QueryInterface(IID_IConfigCenter, reinterpret_cast<void**>(&config_center_));
  if (notify) notify_ = *notify;
  return S_OK;
}

void CVncViewMP::Notify(uint32_t code, uint64_t wparam, int64_t lparam) {
  if (!notify_enabled_ || notify_.nNotifyMode != WBASE_NOTIFYMODE_CALLBACK || !notify_.pCallback) return;
  notify_.pCallback(notify_.nMsgId, wparam, lparam, code, notify_.nUserData);
}

void CVncViewMP::CreateConnection() {
  auto conn = std::make_unique<CVNCViewConnection>(clock_);
  conn->SetStopSignal(&stop_signal_);
  WBASELIB::WAutoLock lock(&conn_lock_);
  conn_ = std::move(conn);
}

void CVncViewMP::DestroyConnection(const char* reason) {
  std::unique_ptr<CVNCViewConnection> gone;
  {
    WBASELIB::WAutoLock lock(&conn_lock_);
    gone = std::move(conn_);
  }
  if (gone) gone->Close(reason);
}

HRESULT CVncViewMP::StartView(const _GUID* server, uint32_t local_user, uint32_t viewed_user, uint32_t check_code,
                              uint16_t app_id, const char* addr_link, const VNCViewConfig_S* config) {
  if (config)
    VNCMP_LOG(
        "StartView LocalUserID[%d]  RemoteUserID[%d] parent[%p] pos[%d %d %d %d] zoom[%d] enablemouse[%d] "
        "sendkeyboard[%d] sendpointer[%d]\n",
        local_user, viewed_user, config->hWndParent, config->nLeft, config->nTop, config->nRight, config->nBottom,
        config->nZoomPercent, config->bEnableMouseAutoScroll, config->bSendKeyboardEvent, config->bSendPointerEvent);
  if (!addr_link || !config || !sessions_ || !server) return kPointer;
  if (!thread_stopped_) return E_FAIL;  // already started
  guid_ = *server;
  local_id_ = local_user;
  remote_id_ = viewed_user;
  check_code_ = check_code;
  app_id_ = app_id;
  {
    WBASELIB::WAutoLock lock(&config_lock_);
    applied_ = requested_ = *config;
  }
  nonet_ = false;
  stop_signal_.Reset();
  CreateConnection();
  start_pending_ = true;
  if (!processor_.Init(allocator_, this, this, kRecvBufferSize, false)) {
    DestroyConnection(nullptr);
    return E_FAIL;
  }
  notify_enabled_ = true;
  // The connection starts before the viewer thread runs and before the
  // session exists, so nothing can reach it half made.
  OnViewRep(guid_, local_id_, remote_id_, 0);
  thread_stopped_ = false;
  StartThread();
  WBASE_NOTIFY n{};
  n.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  n.pCallback = &CVncViewMP::SessionCallback;
  n.nMsgId = kMsgSessionEvent;
  n.nUserData = reinterpret_cast<uint64_t>(static_cast<WBASELIB::WThread*>(this));
  uint16_t id = sessions_->CreateSession(addr_link, 0, app_id, &n);
  if (id == 0) {
    VNCMP_LOG("StartView CreateSession failed[%d]\n", 0);
    StopView();
    return E_FAIL;
  }
  session_id_ = id;
  // The session connects on the session layer's threads: an event it
  // announced before its id was stored was passed over by the viewer
  // thread and still waits in the session's queue.
  PostViewerMessage(kMsgSessionEvent, id);
  return S_OK;
}

int CVncViewMP::SessionCallback(uint32_t msg, uint64_t wparam, int64_t lparam, uint32_t, uint64_t user) {
  auto* self = static_cast<CVncViewMP*>(reinterpret_cast<WBASELIB::WThread*>(user));
  self->PostViewerMessage(msg, lparam);
  (void)wparam;
  return 1;
}

bool CVncViewMP::PostViewerMessage(uint32_t id, int64_t lparam) {
  // wParam carries the tick at posting for the busy rule.
  return WBASELIB::WThread::PostThreadMessage(this, id, Now(), lparam);
}

HRESULT CVncViewMP::SetConfig(const VNCViewConfig_S* config) {
  if (!config) return kPointer;
  LogConfig("SetConfig", *config, logged_in_ ? 1 : 0);
  {
    WBASELIB::WAutoLock lock(&config_lock_);
    if (SameConfig(*config, requested_)) return S_OK;
    requested_ = *config;
  }
  if (logged_in_)
    PostViewerMessage(kMsgApplyConfig, 0);
  else
    VNCMP_LOG("Login failed: %d", 0);
  return S_OK;
}

HRESULT CVncViewMP::GetConfig(VNCViewConfig_S* config) {
  if (!config) return kPointer;
  WBASELIB::WAutoLock lock(&config_lock_);
  *config = applied_;
  return S_OK;
}

HRESULT CVncViewMP::StopView() {
  VNCMP_LOG("StopView\n");
  logged_in_ = false;
  notify_enabled_ = false;
  // Whatever the viewer thread waits for on the main thread gives up
  // first, and keeps giving up until it has been joined.
  stop_signal_.Cancel();
  if (!thread_stopped_) {
    platform::MainRunLoop::Handle loop = stop_signal_.Loop();
    std::optional<platform::MainRunLoop::ScopedCancelWaits> no_waits;
    if (loop.IsAlive()) no_waits.emplace(loop);
    StopThread();
    thread_stopped_ = true;
  }
  // The good-byes go out through OnProcessRFBData, which sends on the
  // stored session: the id is cleared only once both are written.
  if (uint16_t id = session_id_.load(); id && sessions_) {
    processor_.WriteViewBye(guid_, local_id_, remote_id_);
    processor_.WriteViewBye(guid_, local_id_, remote_id_);
    sessions_->CloseSession(id);
  }
  session_id_ = 0;
  {
    WBASELIB::WAutoLock lock(&queue_lock_);
    queue_.clear();
    spare_.clear();
  }
  nonet_ = false;
  processor_.Release();
  DestroyConnection("Close");
  ClearMsgQueue();
  return S_OK;
}

HRESULT CVncViewMP::SetCustomRender(uint32_t mode, IVNCDataSink* sink) {
  custom_mode_ = mode;
  data_sink_ = sink;
  return S_OK;
}

HRESULT CVncViewMP::StartNoNetView(const VNCViewConfig_S* config) {
  if (!config) return kPointer;
  LogConfig("StartNoNetView", *config);
  if (!thread_stopped_) return E_FAIL;
  {
    WBASELIB::WAutoLock lock(&config_lock_);
    applied_ = requested_ = *config;
  }
  notify_enabled_ = true;
  nonet_ = true;
  stop_signal_.Reset();
  if (!processor_.Init(allocator_, this, this, kRecvBufferSize, false)) {
    VNCMP_LOG("m_MsgProcessor.Init Failed!!");
    nonet_ = false;
    return E_FAIL;
  }
  CreateConnection();
  start_pending_ = true;
  return S_OK;
}

void CVncViewMP::ClearCommonDataSink() {
  WBASELIB::WAutoLock lock(&sink_lock_);
  common_sink_ = nullptr;
}

HRESULT CVncViewMP::SetCommonDataSink(ICommonDataSink* sink) {
  {
    WBASELIB::WAutoLock lock(&sink_lock_);
    common_sink_ = sink;
  }
  if (thread_stopped_ && nonet_) {
    // The connection starts before the thread that feeds it runs.
    OnViewRep(guid_, local_id_, remote_id_, 0);
    thread_stopped_ = false;
    StartThread();
    // Data messages written before the start wait in the queue.
    bool queued;
    {
      WBASELIB::WAutoLock lock(&queue_lock_);
      queued = !queue_.empty();
    }
    if (queued) PostViewerMessage(kMsgSubPackets, 0);
  }
  return S_OK;
}

HRESULT CVncViewMP::WriteVncData(const uint8_t* data, uint32_t length) {
  if (!nonet_) return E_FAIL;
  if (!data || length < vncmp::kVncDataHeadSize || length > kMaxVncDataMessage) {
    VNCMP_LOG("%s# ERROR: PacketSize > %d, will be discarded!\n", "WriteVncData", vncmp::kMaxPiecePayload);
    return E_FAIL;
  }
  {
    WBASELIB::WAutoLock lock(&queue_lock_);
    if (queue_.size() >= kMaxQueuedSubPackets) {
      VNCMP_LOG("ERR:Subpkt buffer alloc fail.\n");
      return E_FAIL;
    }
    std::vector<uint8_t> buf;
    if (!spare_.empty()) {
      buf = std::move(spare_.back());
      spare_.pop_back();
    }
    buf.assign(data, data + length);
    queue_.push_back(std::move(buf));
  }
  PostViewerMessage(kMsgSubPackets, 0);
  return S_OK;
}

uint32_t CVncViewMP::OnViewRep(const _GUID&, uint32_t, uint32_t, uint16_t result) {
  if (result != 0) {
    uint16_t id = session_id_.exchange(0);
    if (!nonet_ && id && sessions_) sessions_->CloseSession(id);
    logged_in_ = false;
    VNCMP_LOG("VNC view Login Failed.\n");
    Notify(kViewRefused, 0, 0);
    return 1;
  }
  logged_in_ = true;
  Notify(kViewLoggedIn, 0, 0);
  VNCMP_LOG("VNC view Login Success.\n");
  BOOL upright = FALSE;
  if (config_center_ && config_center_->GetBool("zodivi.vnc.netimage.upright", &upright))
    rfb::VideoDecoder::isNetImageUpright.setParam(upright != FALSE);
  if (start_pending_.exchange(false)) {
    VNCViewConfig_S cfg;
    {
      WBASELIB::WAutoLock lock(&config_lock_);
      cfg = applied_ = requested_;
    }
    if (CVNCViewConnection* conn = Conn()) {
      conn->SetConfig(cfg, static_cast<int>(custom_mode_.load()), data_sink_.load());
      conn->Init(&processor_);
    }
  }
  return 1;
}

uint32_t CVncViewMP::OnViewBye(const _GUID&, uint32_t, uint32_t) {
  Notify(kViewClosed, 0, 0);
  return 1;
}

CVNCViewConnection* CVncViewMP::Conn() {
  WBASELIB::WAutoLock lock(&conn_lock_);
  return conn_.get();
}

uint32_t CVncViewMP::OnData(const uint8_t* data, uint32_t length) {
  CVNCViewConnection* conn = Conn();
  return conn ? conn->OnData(data, length) : 0;
}

HRESULT CVncViewMP::OnProcessRFBData(const uint8_t* data, uint32_t length) {
  if (nonet_) {
    WBASELIB::WAutoLock lock(&sink_lock_);
    if (!common_sink_) throw rdr::BadDataException("BadData exception");
    return common_sink_->OnCommonData(0, data, length);
  }
  uint16_t id = session_id_;
  if (!id || !sessions_) return E_FAIL;
  return sessions_->Send(id, data, length);
}

void CVncViewMP::GetVideoState(VideoRender_State* state) {
  WBASELIB::WAutoLock lock(&conn_lock_);
  if (conn_) conn_->GetVideoState(state);
}

void CVncViewMP::SendKey(const KeyEventRecord& e) {
  WBASELIB::WAutoLock lock(&conn_lock_);
  if (conn_) conn_->SendKey(e);
}

void CVncViewMP::SendPointer(const PointerEventRecord& e) {
  WBASELIB::WAutoLock lock(&conn_lock_);
  if (conn_) conn_->SendPointer(e);
}

void CVncViewMP::SendCutText(const std::string& text) {
  WBASELIB::WAutoLock lock(&conn_lock_);
  if (conn_) conn_->clientCutText(text.data(), static_cast<int>(text.size()));
}

void CVncViewMP::CheckViewSize() {
  uint64_t window_size = 0;
  int64_t view_size = 0;
  CVNCViewConnection* conn = Conn();
  if (!conn) return;
  bool changed = conn->CheckViewSize(&window_size, &view_size);
  VNCViewConfig_S now;
  conn->GetConfig(&now);
  {
    WBASELIB::WAutoLock lock(&config_lock_);
    applied_.hWndViewer = now.hWndViewer;
  }
  if (changed) Notify(kViewSizeChanged, window_size, view_size);
}

void CVncViewMP::ProcessSessionEvent(const SESSION_EVENT* ev) {
  if (ev->wSessionID != session_id_) return;
  switch (ev->nEventType) {
    case 4097:
      processor_.WriteViewReq(guid_, local_id_, remote_id_, check_code_);
      VNCMP_LOG("VNC view session created, sessionid %d\n", ev->wSessionID);
      break;
    case 4098: {
      uint16_t id = session_id_.exchange(0);
      if (id) sessions_->CloseSession(id);
      Notify(kViewRefused, 0, 0);
      VNCMP_LOG("VNC view Session Create Failed.\n");
      break;
    }
    case 4099: {
      uint16_t id = session_id_.exchange(0);
      if (id) sessions_->CloseSession(id);
      logged_in_ = false;
      VNCMP_LOG("VNC view Session closed.\n");
      Notify(kViewClosed, 0, 0);
      break;
    }
    case 4100:
      processor_.ProcessMsg(ev->pData, ev->nDataLen);
      break;
    case 4101:
      VNCMP_LOG("SESSION RECONNECTING, vncview is going to die, must RESET, sessionid %d.", ev->wSessionID);
      DestroyConnection("Reconnect");
      VNCMP_LOG("Notify VNC_EVENT_VIEWER_BADDATA");
      Notify(VNC_EVENT_VIEWER_BADDATA, 0, 0);
      break;
    case 4103:
      if (CVNCViewConnection* conn = Conn())
        conn->SendQueued();
      else
        processor_.SendData();
      break;
    default:
      break;
  }
}

void CVncViewMP::ProcessOneSubPkt() {
  std::vector<uint8_t> buf;
  {
    WBASELIB::WAutoLock lock(&queue_lock_);
    if (queue_.empty()) return;
    buf = std::move(queue_.front());
    queue_.pop_front();
  }
  uint16_t seq = static_cast<uint16_t>(buf[2] | (buf[3] << 8));
  processor_.ProcessVncData(seq, buf[4], buf[5], buf.data() + vncmp::kVncDataHeadSize,
                            static_cast<uint32_t>(buf.size() - vncmp::kVncDataHeadSize));
  WBASELIB::WAutoLock lock(&queue_lock_);
  if (spare_.size() < 100) spare_.push_back(std::move(buf));
}

void CVncViewMP::HandleMessage(const WBASE_MSG& msg) {
  if (CVNCViewConnection* conn = Conn()) conn->SetBusyFlag(Now() - static_cast<uint32_t>(msg.wParam) > kBusyAfterMs);
  switch (msg.message) {
    case kMsgSessionEvent: {
      // No id yet: StartView posts for the session's events once it has it.
      if (session_id_ == 0) return;
      if (msg.lParam != session_id_) {
        VNCMP_LOG("error,CVncViewMP::pMsg->lParam=%d, m_wSessionID=%d.\n", static_cast<int>(msg.lParam),
                  session_id_.load());
        return;
      }
      uint16_t id = session_id_;
      while (SESSION_EVENT* ev = sessions_->GetEvent(id)) {
        try {
          ProcessSessionEvent(ev);
        } catch (...) {
          sessions_->FreeEvent(id, ev);
          throw;
        }
        sessions_->FreeEvent(id, ev);
        CheckViewSize();
        if (session_id_ != id) break;
      }
      break;
    }
    case kMsgApplyConfig: {
      VNCViewConfig_S cfg;
      {
        WBASELIB::WAutoLock lock(&config_lock_);
        cfg = applied_ = requested_;
      }
      LogConfig("do SetConfig", cfg, logged_in_ ? 1 : 0);
      if (CVNCViewConnection* conn = Conn()) {
        conn->SetConfig(cfg, static_cast<int>(custom_mode_.load()), data_sink_.load());
        conn->ApplyConfig();
      }
      break;
    }
    case kMsgSubPackets:
      if (!nonet_) break;
      for (;;) {
        {
          WBASELIB::WAutoLock lock(&queue_lock_);
          if (queue_.empty()) break;
        }
        ProcessOneSubPkt();
      }
      CheckViewSize();
      break;
    default:
      break;
  }
}

int CVncViewMP::ThreadProcEx() {
  for (;;) {
    WBASE_MSG msg{};
    int r = WaitForThreadMsg(500, &msg);
    if (r == WBASELIB::WTHREAD_WAIT_STOP) break;
    if (r != WBASELIB::WTHREAD_WAIT_MSG) continue;
    if (msg.message < kMsgSessionEvent || msg.message > kMsgSubPackets) continue;
    try {
      HandleMessage(msg);
    } catch (const rdr::Exception& e) {
      VNCMP_LOG("Exception:%s.\n", e.str());
      // Bad or truncated data: this viewer can show nothing more; the owner
      // gets what a new viewer for the same user needs.
      if (dynamic_cast<const rdr::BadDataException*>(&e) || dynamic_cast<const rdr::EndOfStream*>(&e)) {
        VNCViewConfig_S* requested;
        {
          WBASELIB::WAutoLock lock(&config_lock_);
          requested = &requested_;
        }
        Notify(VNC_EVENT_VIEWER_BADDATA, remote_id_, reinterpret_cast<int64_t>(requested));
      }
      break;
    }
  }
  Notify(kViewClosed, 0, 0);
  return 0;
}

}  // namespace vncview
