#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/manager/avqos_manager.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/addr_link_filter.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/auto_adjust_param.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/monitor/monitor.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/mt_log.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/session_executor.h"
#include "Client/public_zodivi/include/zodivi/iaudio_device.h"
#include "Client/public_zodivi/include/zodivi/iav_enc_source.h"
#include "Client/public_zodivi/include/zodivi/ivideo_device.h"
#include "Client/public_zodivi/include/zodivi/ivideo_render_manager.h"
#include "baselib/wguid.h"
#include "vezororod/framework/com_ptr.h"

namespace wmultiavmp {

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003u);

// The stream id a local source's device reports, 0 when it has none.
template <class Device>
uint32_t DeviceStreamID(IUnknown* source, const _GUID& iid) {
  Device* device = nullptr;
  if (source->QueryInterface(iid, reinterpret_cast<void**>(&device)) != S_OK || device == nullptr) return 0;
  const uint32_t id = device->GetStmID();
  device->Release();
  return id;
}

}  // namespace

CMultiAVMPImpl::CMultiAVMPImpl(IUnknown* outer, IComponentFactory* factory)
    : CFrameUnknown("MultiAVMP", outer, factory), CBaseSession(kUsageControl, kSessionTcp) {}

CMultiAVMPImpl::~CMultiAVMPImpl() {
  // Custom messages (the timer duty, queued direct-transfer reports) are
  // shut out before any member goes, not only when the base session is
  // destroyed after them; a delivery in progress on another executor
  // finishes first. On the executor's own thread (a listener that released
  // the component from inside a callback) this returns at once.
  EndLiveness();
  Logout();
  global_.Release();
  if (qos_started_) avqos_transfer::AVQosRelease();
  // Last: the executors may still deliver to sessions of other components
  // until the last user goes, and everything above logs.
  if (services_held_) ReleaseModuleServices();
}

HRESULT CMultiAVMPImpl::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return kPointer;
  if (iid == IID_IMultiAVMP) return GetComponentInterface(static_cast<IMultiAVMP*>(this), out);
  if (iid == IID_IZopAVMP) return GetComponentInterface(static_cast<IZopAVMP*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

FRAMEWORKSDK::INonDelegatingUnknown* CMultiAVMPImpl::CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                                    int32_t* result) {
  if (result == nullptr) return nullptr;
  if (factory == nullptr) {
    *result = kFail;
    MT_LOG("ERR:CMultiAVMPImpl::CreateInstance Fail!\n");
    return nullptr;
  }
  auto* object = new CMultiAVMPImpl(outer, factory);
  *result = S_OK;
  return object;
}

// ---- initialisation

HRESULT CMultiAVMPImpl::Initialize(IUnknown* audio_device, IUnknown* render_manager, IUnknown* session_manager) {
  return Initialize2(audio_device, render_manager, session_manager, nullptr);
}

HRESULT CMultiAVMPImpl::Initialize2(IUnknown* audio_device, IUnknown* render_manager, IUnknown* session_manager,
                                    IConfigCenter* config_center) {
  return Initialize3(audio_device, render_manager, nullptr, session_manager, config_center);
}

HRESULT CMultiAVMPImpl::Initialize3(IUnknown* audio_device, IUnknown* render_manager, IUnknown* third,
                                    IUnknown* session_manager, IConfigCenter* config_center) {
  if (session_manager == nullptr) return kPointer;
  // The module logger and the QoS layer (with its own logger) are started
  // here and not at creation: creation runs under the framework's lock,
  // and a logger registration takes the log entry lock and then queries the
  // framework, the reverse order. The module's services and the QoS layer
  // count their users; the destructor gives this one back.
  if (!services_held_) {
    AcquireModuleServices(GetFactory());
    services_held_ = true;
  }
  if (!qos_started_) qos_started_ = avqos_transfer::AVQosInit(GetFactory(), nullptr, 0);
  const HRESULT hr = global_.Initialize(GetFactory(), audio_device, render_manager, third, session_manager);
  if (hr != S_OK) {
    MT_LOG("ERR:CMultiAVMPImpl::Initialize Fail!\n");
    return hr;
  }
  CSessionExecutorCenter::GetInstance()->CheckInit(global_.GetSessionManager());
  SetGlobalInterface(&global_, config_center);
  global_ready_ = true;
  MT_LOG("INF:CMultiAVMPImpl::Initialize Success.\n");
  return S_OK;
}

// ---- login and logout

HRESULT CMultiAVMPImpl::Login(const _GUID& room, uint32_t user_id, uint32_t check_code, uint16_t app_id,
                              const char* addr_link, WBASE_NOTIFY* notify) {
  return Login2(room, user_id, check_code, app_id, addr_link, notify, 0);
}

HRESULT CMultiAVMPImpl::Login2(const _GUID& room, uint32_t user_id, uint32_t check_code, uint16_t app_id,
                               const char* addr_link, WBASE_NOTIFY* notify, int8_t reliable) {
  MT_LOG("INF:CMultiAVMPImpl::Login2 UserID[%u] CheckCode[%u] AppID[%u] ServerAddrLink[%s] Notify[%p] "
         "bReliable[%d].\n",
         user_id, check_code, static_cast<unsigned>(app_id), addr_link != nullptr ? addr_link : "(null)",
         static_cast<void*>(notify), static_cast<int>(reliable));
  if (addr_link == nullptr || notify == nullptr) return kPointer;
  {
    WBASELIB::WAutoLock hold(&params_mutex_);
    char text[64] = {};
    if (WBASELIB::StringFromGUID2(room, text, static_cast<int>(sizeof text)) > 0) room_key_ = text;
    std::transform(room_key_.begin(), room_key_.end(), room_key_.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    user_id_ = ZoUint322Str(user_id);
    check_code_ = check_code;
    app_id_ = app_id;
    server_addr_link_ = addr_link;
    login_notify_ = *notify;
    user_key_ = room_key_ + ";" + user_id_;
    media_addr_link_ = server_addr_link_;
  }
  // This login is the component's own: no connect-mode owner any more.
  listener_.store(nullptr);
  stream_server_connect_.store(false);
  OpenUdpListens("Login2");
  // The login's failure can be told on the session layer's thread before
  // DoConnect returns, and whoever hears it may let the component go there:
  // the call keeps it alive until it is done with it.
  const FRAMEWORKSDK::ComPtr<CMultiAVMPImpl> keep_alive(this);
  const HRESULT hr = DoConnect();
  MT_LOG("INF:CMultiAVMPImpl::Login2 result, Audio udp listen[%d], Video udp listen[%d], addr[%s]. result:%d\n",
         static_cast<int>(audio_listen_.load()), static_cast<int>(video_listen_.load()), addr_link,
         static_cast<int>(hr));
  return hr;
}

HRESULT CMultiAVMPImpl::ConnectCp(const char* addr_link, const char* key_prefix, const char* room_key,
                                  const char* user_id, IZopAVMPListener* listener) {
  MT_LOG("INF:CMultiAVMPImpl::Connect ServerAddrLink[%s] listener[%p]\n", addr_link != nullptr ? addr_link : "(null)",
         static_cast<void*>(listener));
  if (addr_link == nullptr || listener == nullptr) return kPointer;
  {
    WBASELIB::WAutoLock hold(&params_mutex_);
    server_addr_link_ = addr_link;
    key_prefix_ = key_prefix != nullptr ? key_prefix : "";
    room_key_ = room_key != nullptr ? room_key : "";
    user_id_ = user_id != nullptr ? user_id : "";
    app_id_ = 1;
    user_key_ = "{" + key_prefix_ + ";" + room_key_ + "};" + user_id_;
    media_addr_link_ = CAddrLinkFilter().FilterAddrLink(addr_link, 1, 1, 1);
  }
  listener_.store(listener);
  CBaseSession::SetClientVersion(1);
  stream_server_connect_.store(true);
  OpenUdpListens("Connect");
  // The listener may release the component from inside the failure report,
  // which can come on the session layer's thread while DoConnect still
  // runs here: the call holds a reference of its own until it returns.
  const FRAMEWORKSDK::ComPtr<CMultiAVMPImpl> keep_alive(this);
  const HRESULT hr = DoConnect();
  MT_LOG("INF:CMultiAVMPImpl::Connect result, Audio udp listen[%d], Video udp listen[%d], addr[%s] %d.\n",
         static_cast<int>(audio_listen_.load()), static_cast<int>(video_listen_.load()), addr_link,
         static_cast<int>(hr));
  return hr;
}

HRESULT CMultiAVMPImpl::DisconnectCp() {
  CloseControlSession();
  return S_OK;
}

HRESULT CMultiAVMPImpl::SendProtocol(const uint8_t* data, int length) {
  if (data == nullptr) return kPointer;
  if (length <= 0) return kFail;
  return GetMsgWriter().Send(control_session_id_.load(), data, static_cast<uint32_t>(length)) ? S_OK : kFail;
}

HRESULT CMultiAVMPImpl::NotifyCpConnectResult(int8_t ok) {
  MT_LOG("INF:CMultiAVMPImpl::NotifyCpConnectResult %d\n", static_cast<int>(ok));
  if (ok != 0) {
    OnLoginOK();
  } else {
    CloseControlSession();
    reconnect_.OnSessionClosed();
  }
  return S_OK;
}

bool CMultiAVMPImpl::OfferCommand(const TiXmlElement& command) {
  IZopAVMPListener* listener = listener_.load();
  if (listener == nullptr) return false;
  const uint64_t self = GetLiveID();
  const bool handled = listener->OnCommand(const_cast<TiXmlElement*>(&command));
  // Released from inside the call: the reader must not act on it any more.
  return handled || !WBASELIB::IsLive(self);
}

void CMultiAVMPImpl::OpenUdpListens(const char* caller) {
  ISessionManager2* sessions = global_.GetSessionManager();
  if (sessions == nullptr) return;
  // A second login keeps the listens of the first.
  uint32_t port = kFirstListenPort;
  if (audio_listen_.load() == 0) {
    uint32_t id = 0;
    for (; port <= kLastListenPort && id == 0; ++port) id = sessions->AddUdpListen2(0, static_cast<uint16_t>(port), 0);
    if (id == 0) MT_LOG("ERR:CMultiAVMPImpl::%s Create Audio Udp Listen Port Failed.\n", caller);
    audio_listen_.store(id);
  }
  if (video_listen_.load() == 0) {
    uint32_t id = 0;
    // At least one attempt, even when the audio search used up the range.
    if (port > kLastListenPort) port = kLastListenPort;
    for (; port <= kLastListenPort && id == 0; ++port) id = sessions->AddUdpListen2(0, static_cast<uint16_t>(port), 0);
    if (id == 0) MT_LOG("ERR:CMultiAVMPImpl::%s Create Video Udp Listen Port Failed.\n", caller);
    video_listen_.store(id);
  }
}

HRESULT CMultiAVMPImpl::DoConnect() {
  if (!global_ready_) {
    MT_LOG("CMultiAVMPImpl::DoConnect ERR: m_pGlobalInterface is NULL.\n");
    return kFail;
  }
  uint16_t app_id;
  std::string link;
  {
    WBASELIB::WAutoLock hold(&params_mutex_);
    app_id = app_id_;
    link = server_addr_link_;
  }
  CBaseSession::Stop();
  logged_in_.store(false);
  // Marked as started before the session exists: its failure can come on
  // the session layer's thread before Start returns, and must not then be
  // overwritten as "connecting".
  reconnect_.OnConnectStart();
  if (!CBaseSession::Start(app_id, link.c_str(), 0)) {
    MT_LOG("CMultiAVMPImpl::DoConnect start session fail.\n");
    CBaseSession::Stop();
    reconnect_.OnSessionCreateFail();
    return kFail;
  }
  bool have_timer;
  {
    WBASELIB::WAutoLock hold(&timer_mutex_);
    have_timer = static_cast<bool>(timer_);
  }
  if (!have_timer) {
    // Made and armed outside timer_mutex_: the timer manager holds its own
    // lock while it delivers, and the delivery (OnTimer) takes timer_mutex_.
    // A tick before the timer is stored is not recognised and skipped.
    IZoTimerManager* timers = global_.GetTimerManager();
    std::shared_ptr<IZoTimer> timer = timers != nullptr ? timers->CreateTimer() : nullptr;
    if (!timer) {
      MT_LOG("MallocTimer failed.\n");
      return kFail;
    }
    ZoTimerNotify notify{};
    notify.Notify.nNotifyMode = WBASE_NOTIFYMODE_TIMER;
    notify.Notify.pTimer = this;
    timer->SetTimer(ZO_TIMER_PERIODIC, static_cast<int32_t>(kTimerMs), &notify);
    {
      WBASELIB::WAutoLock hold(&timer_mutex_);
      if (!timer_) timer_.swap(timer);
    }
    if (timer) timer->KillTimer();  // another login made one meanwhile
  }
  MT_LOG("CMultiAVMPImpl::DoConnect sucess.\n");
  return S_OK;
}

void CMultiAVMPImpl::StopTimer() {
  std::shared_ptr<IZoTimer> timer;
  {
    WBASELIB::WAutoLock hold(&timer_mutex_);
    timer.swap(timer_);
  }
  if (timer) timer->KillTimer();
}

HRESULT CMultiAVMPImpl::Logout() {
  MT_LOG("INF:CMultiAVMPImpl::Logout Start to logout.\n");
  // Idle first: a timer duty already queued finds nothing to reconnect, so
  // it cannot start the control session again while it is being stopped.
  reconnect_.Reset();
  StopTimer();
  receivers_.RemoveAllMediaReceiver();
  senders_.RemoveAllMediaSender();
  global_.ClearAllSyncTime();
  if (ISessionManager2* sessions = global_.GetSessionManager()) {
    if (uint32_t id = audio_listen_.exchange(0)) sessions->RemoveUdpListen(id);
    if (uint32_t id = video_listen_.exchange(0)) sessions->RemoveUdpListen(id);
  }
  CBaseSession::Stop();
  logged_in_.store(false);
  listener_.store(nullptr);
  stream_server_connect_.store(false);
  {
    WBASELIB::WAutoLock hold(&direct_mutex_);
    direct_pending_.clear();
  }
  {
    WBASELIB::WAutoLock hold(&sink_mutex_);
    sink_ = nullptr;
    sink_user_value_ = 0;
  }
  {
    WBASELIB::WAutoLock hold(&send_channel_lock_);
    send_channels_.clear();
  }
  reconnect_.Reset();
  MT_LOG("INF:CMultiAVMPImpl::Logout End to logout.\n");
  return S_OK;
}

// ---- control session events

void CMultiAVMPImpl::OnSessionCreated(uint16_t session_id) {
  MT_LOG("INF:CMultiAVMPImpl::OnSessionCreated SessionID[%d].\n", static_cast<int>(session_id));
  control_session_id_.store(session_id);
  CBaseSession::OnSessionCreated(session_id);
  // A connect-mode owner logs in itself.
  if (IZopAVMPListener* listener = listener_.load()) {
    listener->OnConnectEvent(ZOPAVMP_CONNECT_CREATED);
    return;
  }
  std::string room, user;
  uint32_t check;
  {
    WBASELIB::WAutoLock hold(&params_mutex_);
    room = room_key_;
    user = user_id_;
    check = check_code_;
  }
  GetMsgWriter().WriteLoginReq(room.c_str(), user.c_str(), check, session_id);
}

void CMultiAVMPImpl::OnSessionCreatFailed(uint16_t session_id) {
  MT_LOG("ERR:CMultiAVMPImpl::OnSessionCreatFailed SessionID[%d].\n", static_cast<int>(session_id));
  CBaseSession::OnSessionCreatFailed(session_id);
  logged_in_.store(false);
  // The reconnect state learns of the failure before the owner and the
  // listener hear of it: either may connect again from inside its call,
  // and that new attempt must not be marked lost afterwards. The listener
  // comes last, as it may also release the component.
  reconnect_.OnSessionCreateFail();
  NotifyLoginResult(false);
  if (IZopAVMPListener* listener = listener_.load()) listener->OnConnectEvent(ZOPAVMP_CONNECT_FAILED);
}

void CMultiAVMPImpl::OnSessionClosed(uint16_t session_id) {
  MT_LOG("WAR:CMultiAVMPImpl::OnSessionClosed SessionID[%d].\n", static_cast<int>(session_id));
  reconnect_.OnSessionClosed();
  logged_in_.store(false);
  CBaseSession::OnSessionClosed(session_id);
}

void CMultiAVMPImpl::OnSessionReconnecting(uint16_t session_id) {
  MT_LOG("WAR:CMultiAVMPImpl::OnSessionReconnecting SessionID[%d].\n", static_cast<int>(session_id));
  CBaseSession::OnSessionReconnecting(session_id);
}

void CMultiAVMPImpl::OnSessionReconnected(uint16_t session_id) {
  MT_LOG("WAR:CMultiAVMPImpl::OnSessionReconnected SessionID[%d].\n", static_cast<int>(session_id));
}

int CMultiAVMPImpl::OnSessionData(const uint8_t* data, uint32_t length, uint16_t session_id) {
  reader_.OnSessionData(data, length, session_id);
  return 0;
}

void CMultiAVMPImpl::NotifyLoginResult(bool logged_in) {
  WBASE_NOTIFY notify;
  {
    WBASELIB::WAutoLock hold(&params_mutex_);
    notify = login_notify_;
  }
  if (notify.nNotifyMode == WBASE_NOTIFYMODE_CALLBACK && notify.pCallback != nullptr) {
    notify.pCallback(notify.nMsgId, logged_in ? 1 : 0, 0, 0, notify.nUserData);
  }
}

void CMultiAVMPImpl::CloseControlSession() {
  CloseSession();
  logged_in_.store(false);
}

void CMultiAVMPImpl::OnLoginOK() {
  logged_in_.store(true);
  reconnect_.OnConnectEstablished();
  {
    WBASELIB::WAutoLock hold(&send_channel_lock_);
    send_channels_.clear();
  }
  receivers_.ForEach([this](CMediaReceiver* r) { RequestReceiver(*r); });
}

void CMultiAVMPImpl::RequestReceiver(CMediaReceiver& receiver) {
  receiver.Stop();
  receiver.OnStartConnect();
  GetMsgWriter().WriteRecvReq(CBaseSession::GetClientVersion(), receiver.GetMediaType(),
                              receiver.GetMediaID().c_str(), GetRoomKey().c_str(), GetUserID().c_str(), 1,
                              receiver.GetSrcUserID().c_str(), 0, control_session_id_.load());
}

// ---- timer

int CMultiAVMPImpl::OnTimer(unsigned int timer_id) {
  std::shared_ptr<IZoTimer> timer;
  {
    WBASELIB::WAutoLock hold(&timer_mutex_);
    timer = timer_;
  }
  if (timer && timer->IsMyTimer(timer_id)) {
    CSessionExecutorCenter::GetInstance()->PostCustomMsg2BaseSession(this, kMsgTimer);
  }
  return 0;
}

void CMultiAVMPImpl::OnCustomSessionMsg(uint32_t msg) {
  if (msg == kMsgTimer) ZoTimerCallback();
  if (msg == kMsgDirect) {
    std::deque<DirectReport> reports;
    {
      WBASELIB::WAutoLock hold(&direct_mutex_);
      reports.swap(direct_pending_);
    }
    for (const DirectReport& r : reports) ProcessMessage(r.msg, r.first, r.second);
  }
}

void CMultiAVMPImpl::ZoTimerCallback() {
  IZopAVMPListener* listener = listener_.load();
  if (reconnect_.NeedConnect()) {
    // A connect-mode owner reconnects itself.
    if (listener != nullptr && stream_server_connect_.load()) {
      listener->OnConnectEvent(ZOPAVMP_CONNECT_LOST);
    } else {
      DoConnect();
    }
    return;
  }
  if (!reconnect_.IsOnline()) return;
  // The receivers due are gathered under the manager's lock and the
  // listener hears of each outside it: from inside the call it may stop
  // that receiver (freeing it), call other operations, or release the
  // component. Each receiver is looked up again before it is asked for.
  struct Due {
    std::string src_user_id;
    uint8_t media_type;
    std::string media_id;
  };
  std::vector<Due> due;
  receivers_.ForEach([&due](CMediaReceiver* r) {
    if (r->NeedReconnect()) due.push_back({r->GetSrcUserID(), r->GetMediaType(), r->GetMediaID()});
  });
  for (const Due& d : due) {
    if (listener != nullptr) {
      const uint64_t self = GetLiveID();
      listener->OnReceiverEvent(d.src_user_id.c_str(), d.media_type, d.media_id.c_str(),
                                ZOPAVMP_RECEIVER_RECONNECT);
      if (!WBASELIB::IsLive(self)) return;
    }
    auto hold = receivers_.Lock();
    CMediaReceiver* r = receivers_.FindMediaReceiver(d.src_user_id, d.media_type, d.media_id);
    if (r == nullptr || !r->NeedReconnect()) continue;
    MT_LOG("start to reconnect receiver: meidatype:%d, mediaid:%s", static_cast<int>(d.media_type),
           d.media_id.c_str());
    RequestReceiver(*r);
  }
}

// ---- what the command reader asks for

uint16_t CMultiAVMPImpl::GetAppID() {
  WBASELIB::WAutoLock hold(&params_mutex_);
  return app_id_;
}
std::string CMultiAVMPImpl::GetMediaAddrLink() {
  WBASELIB::WAutoLock hold(&params_mutex_);
  return media_addr_link_;
}
std::string CMultiAVMPImpl::GetRoomKey() {
  WBASELIB::WAutoLock hold(&params_mutex_);
  return room_key_;
}
std::string CMultiAVMPImpl::GetUserID() {
  WBASELIB::WAutoLock hold(&params_mutex_);
  return user_id_;
}
std::string CMultiAVMPImpl::GetUserKey() {
  WBASELIB::WAutoLock hold(&params_mutex_);
  return user_key_;
}

uint32_t CMultiAVMPImpl::GetListenID(uint8_t media_type) {
  if (!reuse_udp_port_.load()) return 0;
  if (media_type == MULTIAV_MEDIATYPE_VIDEO) return video_listen_.load();
  if (media_type == MULTIAV_MEDIATYPE_AUDIO) return audio_listen_.load();
  return 0;
}

void CMultiAVMPImpl::SetSendChannel(uint8_t media_type, const std::string& media_id, uint32_t channel_id,
                                    uint32_t check_code, const std::string& stream_id, const std::string& token,
                                    const std::string& stream_server) {
  WBASELIB::WAutoLock hold(&send_channel_lock_);
  send_channels_.remove_if(
      [&](const SendChannelInfo& e) { return e.media_type == media_type && e.media_id == media_id; });
  send_channels_.push_back({media_type, media_id, channel_id, check_code, stream_id, token, stream_server});
}

void CMultiAVMPImpl::RemoveSendChannel(uint8_t media_type, const std::string& media_id) {
  WBASELIB::WAutoLock hold(&send_channel_lock_);
  send_channels_.remove_if(
      [&](const SendChannelInfo& e) { return e.media_type == media_type && e.media_id == media_id; });
}

bool CMultiAVMPImpl::FindSendChannelInfo(uint8_t media_type, const std::string& media_id, SendChannelInfo* out) {
  WBASELIB::WAutoLock hold(&send_channel_lock_);
  for (const SendChannelInfo& e : send_channels_) {
    if (e.media_type == media_type && e.media_id == media_id) {
      if (out != nullptr) *out = e;
      return true;
    }
  }
  return false;
}

bool CMultiAVMPImpl::VisitReceiver(const std::string& src_user_id, uint8_t media_type, const std::string& media_id,
                                   const StreamVisit& visit) {
  auto hold = receivers_.Lock();
  CMediaReceiver* r = receivers_.FindMediaReceiver(src_user_id, media_type, media_id);
  if (r == nullptr) return false;
  visit(*r);
  return true;
}

bool CMultiAVMPImpl::VisitSender(uint8_t media_type, const std::string& media_id, const StreamVisit& visit) {
  auto hold = senders_.Lock();
  CMediaSender* s = senders_.FindMediaSender(media_type, media_id);
  if (s == nullptr) return false;
  visit(*s);
  return true;
}

void CMultiAVMPImpl::StartRecv(CMediaSession& receiver, uint32_t channel_id, uint32_t check_code) {
  static_cast<CMediaReceiver&>(receiver).StartRecv(channel_id, check_code);
}

void CMultiAVMPImpl::HandleRecvPauseRep(CMediaSession& receiver, int8_t /*pause*/, uint16_t /*result*/,
                                        uint8_t /*media_type*/, const std::string& /*media_id*/) {
  static_cast<CMediaReceiver&>(receiver).HandleRecvPauseRep();
}

void CMultiAVMPImpl::StopSender(CMediaSession& sender) { sender.Stop(); }

// ---- publishing

HRESULT CMultiAVMPImpl::AddSource(uint8_t media_type, uint8_t media_id, IUnknown* source) {
  return AddSource2(media_type, media_id, source, CHANNELTYPE_DEFAULT);
}

HRESULT CMultiAVMPImpl::AddSource2(uint8_t media_type, uint8_t media_id, IUnknown* source, CHANNELTYPE channel) {
  return AddSourceText(media_type, Byte2Str(media_id), source, channel);
}

HRESULT CMultiAVMPImpl::AddSourceText(uint8_t media_type, const std::string& media_id, IUnknown* source,
                                      int32_t channel) {
  MT_LOG("INF:CMultiAVMPImpl::AddSource,MediaType = %d,MediaID = %s,Source = %p,eType = %d.\n",
         static_cast<int>(media_type), media_id.c_str(), static_cast<void*>(source), static_cast<int>(channel));
  if (source == nullptr) return kPointer;
  if (media_type > MULTIAV_MEDIATYPE_VIDEO) return kFail;
  auto hold = senders_.Lock();
  if (senders_.FindMediaSender(media_type, media_id) != nullptr) {
    MT_LOG("WAR:CMultiAVMPImpl::AddSource MediaType = %d,MediaID = %s has been added.\n",
           static_cast<int>(media_type), media_id.c_str());
    return S_OK;
  }
  const bool audio = media_type == MULTIAV_MEDIATYPE_AUDIO;
  const uint32_t stream_id = audio ? DeviceStreamID<IAudioDevice>(source, IID_IAudioDevice)
                                   : DeviceStreamID<IVideoDevice>(source, IID_IVideoDevice);
  if (stream_id == 0) {
    MT_LOG(audio ? "WAR:CMultiAVMPImpl::AddSource Query Audio Device Fail!\n"
                 : "WAR:CMultiAVMPImpl::AddSource Query Video Device Fail!\n");
  }
  CMediaSender* sender = senders_.AddMediaSender(stream_id, GetUserID(), media_type, media_id, source, channel);
  if (sender == nullptr) {
    MT_LOG("ERR:CMultiAVMPImpl::AddSource Add Sender Fail!\n");
    return kFail;
  }
  sender->SetGlobalInterface(&global_, GetConfigCenter());
  sender->SetClientVersion(CBaseSession::GetClientVersion());

  // A sender that cannot encode is taken out again, so the owner sees the
  // failure and a later attempt for the same stream is not answered by the
  // broken one.
  HRESULT failure = S_OK;
  if (audio) {
    IAudioEncSource* enc = nullptr;
    const HRESULT q = source->QueryInterface(IID_IAudioEncSource, reinterpret_cast<void**>(&enc));
    if (q != S_OK || enc == nullptr) {
      MT_LOG("ERR:CMultiAVMPImpl::AddSource Query Audio Enc Source Fail!\n");
      failure = q != S_OK ? q : kFail;
    } else {
      if (sender->InitAudio(enc) == 0) {
        MT_LOG("ERR:CMultiAVMPImpl::AddSource InitAudio Fail!\n");
        failure = kFail;
      }
      enc->Release();
    }
  } else {
    IVideoEncSource* enc = nullptr;
    const HRESULT q = source->QueryInterface(IID_IVideoEncSource, reinterpret_cast<void**>(&enc));
    if (q != S_OK || enc == nullptr) {
      MT_LOG("ERR:CMultiAVMPImpl::AddSource Query Video Enc Source Fail!\n");
      failure = q != S_OK ? q : kFail;
    } else {
      if (sender->InitVideo(enc) == 0) {
        MT_LOG("ERR:CMultiAVMPImpl::AddSource InitVideo Fail!\n");
        failure = kFail;
      }
      enc->Release();
    }
  }
  if (failure != S_OK) {
    CMediaSender* taken = senders_.FindAndEraseMediaSender(media_type, media_id);
    hold.unlock();
    CMediaSenderManager::DeleteSender(taken);
    return failure;
  }
  {
    WBASELIB::WAutoLock sink_hold(&sink_mutex_);
    if (sink_ != nullptr) sender->SetDataSink(sink_, sink_user_value_);
  }
  SendChannelInfo info;
  if (FindSendChannelInfo(media_type, media_id, &info)) {
    sender->SetChannel(info.channel_id, info.check_code);
    if (CBaseSession::GetClientVersion() != 0) {
      sender->SetStreamServerInfo(info.stream_id.c_str(), info.publish_token.c_str(), GetUserKey(),
                                  info.stream_server, 0, control_session_id_.load());
      sender->Start(GetAppID(), info.stream_server.c_str(), GetListenID(media_type));
    } else {
      sender->Start(GetAppID(), GetMediaAddrLink().c_str(), GetListenID(media_type));
    }
  }
  return S_OK;
}

HRESULT CMultiAVMPImpl::RemoveSource(uint8_t media_type, uint8_t media_id) {
  return RemoveSourceText(media_type, Byte2Str(media_id));
}

HRESULT CMultiAVMPImpl::RemoveSourceText(uint8_t media_type, const std::string& media_id) {
  MT_LOG("INF:CMultiAVMPImpl::RemoveSource,MediaType = %d,MediaID = %s.\n", static_cast<int>(media_type),
         media_id.c_str());
  // Stopped outside the manager's lock: the stop waits for the sender's
  // thread.
  CMediaSenderManager::DeleteSender(senders_.FindAndEraseMediaSender(media_type, media_id));
  return S_OK;
}

HRESULT CMultiAVMPImpl::RemoveAllSource() {
  senders_.RemoveAllMediaSender();
  return S_OK;
}

HRESULT CMultiAVMPImpl::EnableSend(uint8_t media_type, uint8_t media_id, int8_t enable) {
  return EnableSendText(media_type, Byte2Str(media_id), enable);
}

HRESULT CMultiAVMPImpl::EnableSendText(uint8_t media_type, const std::string& media_id, int8_t enable) {
  auto hold = senders_.Lock();
  CMediaSender* s = senders_.FindMediaSender(media_type, media_id);
  if (s == nullptr) {
    MT_LOG("ERR:CMultiAVMPImpl::EnableSend MediaID[%s] Not Exist.\n", media_id.c_str());
    return kFail;
  }
  s->EnableSend(enable != 0);
  return S_OK;
}

HRESULT CMultiAVMPImpl::EnableWinSizeAdaptive(uint8_t media_type, uint8_t media_id, int8_t enable) {
  return EnableWinSizeAdaptiveText(media_type, Byte2Str(media_id), enable);
}

HRESULT CMultiAVMPImpl::EnableWinSizeAdaptiveText(uint8_t media_type, const std::string& media_id, int8_t enable) {
  auto hold = senders_.Lock();
  CMediaSender* s = senders_.FindMediaSender(media_type, media_id);
  if (s == nullptr) return kFail;
  s->EnableWinSizeAdaptive(enable != 0);
  return S_OK;
}

HRESULT CMultiAVMPImpl::SetVideoSourceMaxParam(uint8_t media_id, const VideoMaxParam* param) {
  if (param == nullptr) return kPointer;
  auto hold = senders_.Lock();
  if (senders_.FindMediaSender(MULTIAV_MEDIATYPE_VIDEO, Byte2Str(media_id)) == nullptr) {
    MT_LOG("ERR:CMultiAVMPImpl::SetVideoSourceMaxParam MediaID[%d] Not Exist.\n", static_cast<int>(media_id));
    return kFail;
  }
  return S_OK;
}

// ---- subscribing

HRESULT CMultiAVMPImpl::StartRecvMedia(uint32_t user_id, uint8_t media_type, uint8_t media_id, uint32_t render_id) {
  return StartRecvMedia2(user_id, media_type, media_id, render_id, CHANNELTYPE_DEFAULT);
}

HRESULT CMultiAVMPImpl::StartRecvMedia2(uint32_t user_id, uint8_t media_type, uint8_t media_id, uint32_t render_id,
                                        CHANNELTYPE channel) {
  return StartRecvMediaText(ZoUint322Str(user_id), media_type, Byte2Str(media_id), render_id, channel);
}

HRESULT CMultiAVMPImpl::StartRecvMediaText(const std::string& src_user_id, uint8_t media_type,
                                           const std::string& media_id, uint32_t render_id, int32_t channel) {
  MT_LOG("INF:CMultiAVMPImpl::StartRecvMedia RemoteUserID[%s] MediaType[%d] MediaID[%s] RenderID[%d].\n",
         src_user_id.c_str(), static_cast<int>(media_type), media_id.c_str(), static_cast<int>(render_id));
  auto hold = receivers_.Lock();
  if (receivers_.FindMediaReceiver(src_user_id, media_type, media_id) != nullptr) {
    MT_LOG("ERR:CMultiAVMPImpl::StartRecvMedia Receiver RemoteUserID[%s] MediaType[%d] MediaID[%s] exists.\n",
           src_user_id.c_str(), static_cast<int>(media_type), media_id.c_str());
    return kFail;
  }
  uint32_t stream_id = 0;
  if (media_type == MULTIAV_MEDIATYPE_AUDIO) {
    if (IAudioDevice* device = global_.GetAudioDevice()) stream_id = device->GetRemoteStmID(render_id);
  } else if (media_type == MULTIAV_MEDIATYPE_VIDEO) {
    if (IVideoRenderManager* renders = global_.GetRenderManager()) stream_id = renders->GetRenderStmID(render_id);
  } else if (media_type == MULTIAV_MEDIATYPE_DATA) {
    MT_LOG("%s# MediaType = VNC, dwStmID = %u\n", "StartRecvMedia2", 0u);
  } else {
    MT_LOG("ERR:CMultiAVMPImpl::StartRecvMedia MediaType[%d] Error.\n", static_cast<int>(media_type));
    return kFail;
  }
  if (stream_id == 0) {
    MT_LOG("ERR:CMultiAVMPImpl::StartRecvMedia no stream id from IAudioDevice or IVideoRenderManager, "
           "RenderID[%u].\n",
           render_id);
  }
  CMediaReceiver* r = receivers_.AddMediaReceiver(stream_id, src_user_id, media_type, media_id, channel, render_id);
  // No receiver means nothing will ever arrive: the owner must know.
  if (r == nullptr) {
    MT_LOG("ERR:CMultiAVMPImpl::StartRecvMedia Add Receiver Fail!\n");
    return kFail;
  }
  r->SetZopListener(listener_.load());
  r->SetGlobalInterface(&global_, GetConfigCenter());
  r->SetClientVersion(CBaseSession::GetClientVersion());
  r->SetRenderID(render_id);
  {
    WBASELIB::WAutoLock sink_hold(&sink_mutex_);
    if (sink_ != nullptr) r->SetDataSink(sink_, sink_user_value_);
  }
  r->OnStartConnect();
  GetMsgWriter().WriteRecvReq(CBaseSession::GetClientVersion(), media_type, media_id.c_str(), GetRoomKey().c_str(),
                              GetUserID().c_str(), 1, src_user_id.c_str(), 0, control_session_id_.load());
  return S_OK;
}

HRESULT CMultiAVMPImpl::StopRecvMedia(uint32_t user_id, uint8_t media_type, uint8_t media_id) {
  return StopRecvMediaText(ZoUint322Str(user_id), media_type, Byte2Str(media_id));
}

HRESULT CMultiAVMPImpl::StopRecvMediaText(const std::string& src_user_id, uint8_t media_type,
                                          const std::string& media_id) {
  MT_LOG("INF:CMultiAVMPImpl::StopRecvMedia,RemoteUserID = %s,MediaType = %d, MediaID = %s.\n",
         src_user_id.c_str(), static_cast<int>(media_type), media_id.c_str());
  CMediaReceiver* r = receivers_.FindAndEraseMediaReceiver(src_user_id, media_type, media_id);
  if (r == nullptr) return S_OK;
  GetMsgWriter().WriteRecvReq(CBaseSession::GetClientVersion(), media_type, media_id.c_str(), GetRoomKey().c_str(),
                              GetUserID().c_str(), 0, src_user_id.c_str(), 0, control_session_id_.load());
  r->Stop();
  delete r;
  return S_OK;
}

HRESULT CMultiAVMPImpl::PauseRecvMedia(uint32_t user_id, uint8_t media_type, uint8_t media_id, int8_t pause) {
  return PauseRecvMediaText(ZoUint322Str(user_id), media_type, Byte2Str(media_id), pause);
}

HRESULT CMultiAVMPImpl::PauseRecvMediaText(const std::string& src_user_id, uint8_t media_type,
                                           const std::string& media_id, int8_t pause) {
  MT_LOG("INF:CMultiAVMPImpl::PauseRecvMedia,RemoteUserID = %s,MediaType = %d, MediaID = %s,Pause = %d.\n",
         src_user_id.c_str(), static_cast<int>(media_type), media_id.c_str(), static_cast<int>(pause));
  auto hold = receivers_.Lock();
  CMediaReceiver* r = receivers_.FindMediaReceiver(src_user_id, media_type, media_id);
  if (r == nullptr) return S_OK;
  const bool before = r->IsUserPaused() || r->IsRecvFromC2C();
  r->SetUserPaused(pause != 0);
  const bool after = r->IsUserPaused() || r->IsRecvFromC2C();
  if (before != after) {
    GetMsgWriter().WriteRecvPauseReq(media_type, media_id.c_str(), GetRoomKey().c_str(), GetUserID().c_str(),
                                     src_user_id.c_str(), after ? 1 : 0, control_session_id_.load());
  }
  return S_OK;
}

HRESULT CMultiAVMPImpl::SetDataSink(uint32_t user_id, uint64_t user_value, uint8_t media_type, uint8_t media_id,
                                    IMediaDataSink* sink) {
  MT_LOG("INF:CMultiAVMPImpl::SetDataSink,UserID = %u,MediaType = %d, MediaID = %d,Sink = %p.\n", user_id,
         static_cast<int>(media_type), static_cast<int>(media_id), static_cast<void*>(sink));
  const std::string user = ZoUint322Str(user_id);
  const std::string id = Byte2Str(media_id);
  if (user_id == 0) {
    {
      WBASELIB::WAutoLock hold(&sink_mutex_);
      sink_ = sink;
      sink_user_value_ = user_value;
    }
    senders_.SetDataSinkALL(sink, user_value);
    receivers_.SetDataSinkALL(sink, user_value);
  } else if (user == GetUserID()) {
    senders_.SetDataSink(media_type, id, sink, user_value);
  } else {
    receivers_.SetDataSink(user, media_type, id, sink, user_value);
  }
  return S_OK;
}

// ---- IZopAVMP's stream operations: the text forms, with null ids refused

HRESULT CMultiAVMPImpl::AddSource(uint8_t media_type, const char* media_id, IUnknown* source) {
  return AddSource2(media_type, media_id, source, CHANNELTYPE_DEFAULT);
}

HRESULT CMultiAVMPImpl::AddSource2(uint8_t media_type, const char* media_id, IUnknown* source, CHANNELTYPE channel) {
  if (media_id == nullptr) return kPointer;
  return AddSourceText(media_type, media_id, source, channel);
}

HRESULT CMultiAVMPImpl::RemoveSource(uint8_t media_type, const char* media_id) {
  if (media_id == nullptr) return kPointer;
  return RemoveSourceText(media_type, media_id);
}

HRESULT CMultiAVMPImpl::EnableSend(uint8_t media_type, const char* media_id, int8_t enable) {
  if (media_id == nullptr) return kPointer;
  return EnableSendText(media_type, media_id, enable);
}

HRESULT CMultiAVMPImpl::StartRecvMedia(const char* user_id, uint8_t media_type, const char* media_id,
                                       uint32_t render_id) {
  return StartRecvMedia2(user_id, media_type, media_id, render_id, CHANNELTYPE_DEFAULT);
}

HRESULT CMultiAVMPImpl::StartRecvMedia2(const char* user_id, uint8_t media_type, const char* media_id,
                                        uint32_t render_id, CHANNELTYPE channel) {
  if (user_id == nullptr || media_id == nullptr) return kPointer;
  return StartRecvMediaText(user_id, media_type, media_id, render_id, channel);
}

HRESULT CMultiAVMPImpl::StopRecvMedia(const char* user_id, uint8_t media_type, const char* media_id) {
  if (user_id == nullptr || media_id == nullptr) return kPointer;
  return StopRecvMediaText(user_id, media_type, media_id);
}

HRESULT CMultiAVMPImpl::PauseRecvMedia(const char* user_id, uint8_t media_type, const char* media_id, int8_t pause) {
  if (user_id == nullptr || media_id == nullptr) return kPointer;
  return PauseRecvMediaText(user_id, media_type, media_id, pause);
}

HRESULT CMultiAVMPImpl::EnableWinSizeAdaptive(uint8_t media_type, const char* media_id, int8_t enable) {
  if (media_id == nullptr) return kPointer;
  return EnableWinSizeAdaptiveText(media_type, media_id, enable);
}

// ---- direct client-to-client transfer

HRESULT CMultiAVMPImpl::OnRecvFromC2C(uint32_t user_id, uint8_t media_type, uint8_t media_id, int8_t on) {
  PostDirect(kMsgRecvFromC2C, user_id, media_type, media_id, on);
  return S_OK;
}

HRESULT CMultiAVMPImpl::OnSendToC2C(uint32_t user_id, uint8_t media_type, uint8_t media_id, int8_t on) {
  PostDirect(kMsgSendToC2C, user_id, media_type, media_id, on);
  return S_OK;
}

void CMultiAVMPImpl::PostDirect(uint32_t msg, uint32_t user_id, uint8_t media_type, uint8_t media_id, int8_t on) {
  const int64_t second = (static_cast<int64_t>(media_type) << 24) | (static_cast<int64_t>(media_id) << 16) |
                         static_cast<uint16_t>(static_cast<int16_t>(on));
  {
    WBASELIB::WAutoLock hold(&direct_mutex_);
    direct_pending_.push_back({msg, user_id, second});
  }
  // The control session's executor (the first one while no control session
  // runs) takes the whole queue. When the post is refused nobody would: the
  // report is carried out here, where the managers' locks keep it safe.
  if (CSessionExecutorCenter::GetInstance()->PostCustomMsg2BaseSession(this, kMsgDirect)) return;
  std::deque<DirectReport> reports;
  {
    WBASELIB::WAutoLock hold(&direct_mutex_);
    reports.swap(direct_pending_);
  }
  for (const DirectReport& r : reports) ProcessMessage(r.msg, r.first, r.second);
}

void CMultiAVMPImpl::ProcessMessage(uint32_t msg, uint64_t first, int64_t second) {
  if (msg != kMsgRecvFromC2C && msg != kMsgSendToC2C) return;
  const uint32_t user_id = static_cast<uint32_t>(first);
  const uint8_t media_type = static_cast<uint8_t>(second >> 24);
  const uint8_t media_id = static_cast<uint8_t>(second >> 16);
  const bool on = static_cast<int16_t>(second & 0xffff) != 0;
  const std::string user = ZoUint322Str(user_id);
  const std::string id = Byte2Str(media_id);
  if (msg == kMsgRecvFromC2C) {
    // A stream that arrives directly is paused at the server, and resumed
    // there when it no longer does (unless its user paused it).
    auto hold = receivers_.Lock();
    if (CMediaReceiver* r = receivers_.FindMediaReceiver(user, media_type, id)) {
      const bool before = r->IsRecvFromC2C();
      r->SetRecvFromC2C(on);
      if (!r->IsUserPaused() && before != on) {
        GetMsgWriter().WriteRecvPauseReq(media_type, id.c_str(), GetRoomKey().c_str(), GetUserID().c_str(),
                                         user.c_str(), on ? 1 : 0, control_session_id_.load());
      }
    }
    MT_LOG("CMultiAVMPImpl::ProcessMessage RecvFromC2C,MediaUserID = %u,MediaType = %d,MediaID = %d,Recv = %d.\n",
           user_id, static_cast<int>(media_type), static_cast<int>(media_id), on ? 1 : 0);
    return;
  }
  if (user == GetUserID()) {
    auto hold = senders_.Lock();
    if (CMediaSender* s = senders_.FindMediaSender(media_type, id)) s->SetDirectTransfer(on);
  } else {
    auto hold = receivers_.Lock();
    if (CMediaReceiver* r = receivers_.FindMediaReceiver(user, media_type, id)) r->SetDirectTransfer(on);
  }
  MT_LOG("CMultiAVMPImpl::ProcessMessage SendToC2C,MediaUserID = %u,MediaType = %d,MediaID = %d,Send = %d.\n",
         user_id, static_cast<int>(media_type), static_cast<int>(media_id), on ? 1 : 0);
}

HRESULT CMultiAVMPImpl::OnResData(uint32_t user_id, uint8_t media_type, uint8_t media_id, const uint8_t* data,
                                  uint16_t length) {
  if (data == nullptr || length == 0) return S_OK;
  auto hold = receivers_.Lock();
  if (CMediaReceiver* r = receivers_.FindMediaReceiver(ZoUint322Str(user_id), media_type, Byte2Str(media_id))) {
    r->OnC2CNetAVData(data, length);
  }
  return S_OK;
}

HRESULT CMultiAVMPImpl::GetMixerUserID(uint32_t& user_id) {
  user_id = mixer_user_id_.load();
  return S_OK;
}

HRESULT CMultiAVMPImpl::GetQosState(MULTIAV_QOSSTATE* state) {
  if (state == nullptr) return kPointer;
  *state = MULTIAV_QOSSTATE{};
  receivers_.GetQosState(state);
  senders_.GetQosState(state);
  return S_OK;
}

HRESULT CMultiAVMPImpl::EnableReuseUdpPort(int8_t enable) {
  reuse_udp_port_.store(enable != 0);
  MT_LOG("INF:CMultiAVMPImpl::EnableReuseUdpPort Enable[%d].\n", static_cast<int>(enable));
  return S_OK;
}

HRESULT CMultiAVMPImpl::WriteMediaSample(uint32_t user_id, uint8_t media_type, uint8_t media_id, const uint8_t* data,
                                         uint32_t length) {
  auto hold = receivers_.Lock();
  CMediaReceiver* r = receivers_.FindMediaReceiver(ZoUint322Str(user_id), media_type, Byte2Str(media_id));
  if (r == nullptr) {
    MT_LOG("ERR:CMultiAVMPImpl::WriteMediaSample FindReceiver(%d,%d,%d) Fail!\n", static_cast<int>(user_id),
           static_cast<int>(media_type), static_cast<int>(media_id));
    return kFail;
  }
  if (media_type == MULTIAV_MEDIATYPE_AUDIO) return r->OnAudioSample(data, length, nullptr, nullptr);
  if (media_type == MULTIAV_MEDIATYPE_VIDEO) return r->OnVideoSample(data, length, nullptr, nullptr);
  return kFail;
}

HRESULT CMultiAVMPImpl::SimulationLogin(uint32_t user_id, uint8_t media_type, uint8_t media_id) {
  auto hold = receivers_.Lock();
  CMediaReceiver* r = receivers_.FindMediaReceiver(ZoUint322Str(user_id), media_type, Byte2Str(media_id));
  if (r == nullptr) {
    MT_LOG("ERR:CMultiAVMPImpl::SimulationLogin FindReceiver(%d,%d,%d) Fail!\n", static_cast<int>(user_id),
           static_cast<int>(media_type), static_cast<int>(media_id));
    return kFail;
  }
  r->OnLoginResult(1);
  return S_OK;
}

}  // namespace wmultiavmp

// ---- the module

namespace {
// Set by the first creation: the adaptive thresholds are shared by every
// component of the module.
WBASELIB::WPlainLock g_module_mutex;
bool g_module_ready = false;

// The users of the module's services. Taken before the logger's and the
// centre's own locks, never while g_module_mutex is held (creation holds
// the framework's lock, and attaching the logger queries the framework).
WBASELIB::WPlainLock g_services_mutex;
int g_service_users = 0;

// Stops and joins the executors, then lets the logger go; false (nothing
// done) on an executor thread, which cannot join itself. Called with
// g_services_mutex held.
bool StopModuleServicesLocked() {
  wmultiavmp::CSessionExecutorCenter* center = wmultiavmp::CSessionExecutorCenter::GetInstance();
  for (int index : {1, 2}) {
    if (center->GetExecutor(index)->IsCurrentThread()) {
      MT_LOG("ERR:ReleaseModuleServices on executor thread %d: the executors and the module logger stay.\n", index);
      return false;
    }
  }
  center->Destroy();
  wmultiavmp::DetachModuleLogger();
  return true;
}
}  // namespace

namespace wmultiavmp {

void AcquireModuleServices(IComponentFactory* factory) {
  WBASELIB::WAutoLock hold(&g_services_mutex);
  if (g_service_users++ == 0) AttachModuleLogger(factory);
}

void ReleaseModuleServices() {
  WBASELIB::WAutoLock hold(&g_services_mutex);
  if (g_service_users == 0) return;
  if (--g_service_users == 0) StopModuleServicesLocked();
}

int ModuleServiceUsers() {
  WBASELIB::WAutoLock hold(&g_services_mutex);
  return g_service_users;
}

}  // namespace wmultiavmp

const ComponentTemplate g_ComponentTemplates_WMultiAVMP[] = {
    {"MultiAVMP", &CLSID_MultiAVMP, nullptr, &wmultiavmp::CMultiAVMPImpl::CreateInstance},
    {"Monitor", &CLSID_Monitor, nullptr, &monitor::CMonitor::CreateInstance},
};
const uint32_t g_cComponentTemplates_WMultiAVMP =
    sizeof(g_ComponentTemplates_WMultiAVMP) / sizeof(g_ComponentTemplates_WMultiAVMP[0]);

extern "C" HRESULT WDllGetInfo_WMultiAVMP(uint32_t* version, uint32_t* second, uint32_t* third) {
  return FRAMEWORKSDK::FillModuleInfo(version, second, third);
}

extern "C" HRESULT WDllGetComponentObject_WMultiAVMP(const ComponentTemplate** table, uint32_t* count) {
  return FRAMEWORKSDK::FillComponentTable(g_ComponentTemplates_WMultiAVMP, g_cComponentTemplates_WMultiAVMP, table,
                                          count);
}

extern "C" HRESULT WDllCanUnloadNow_WMultiAVMP() {
  const HRESULT answer = CPDllCanUnloadNow();
  bool unload = false;
  {
    WBASELIB::WAutoLock hold(&g_module_mutex);
    unload = answer == 0 && g_module_ready;
    if (unload) g_module_ready = false;
  }
  if (unload) {
    // This also stops executors that were started without a component.
    WBASELIB::WAutoLock hold(&g_services_mutex);
    if (g_service_users == 0) StopModuleServicesLocked();
  }
  return answer;
}

extern "C" HRESULT WDllCreateComponent_WMultiAVMP(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                                  IComponentFactory* factory, void** out) {
  {
    WBASELIB::WAutoLock hold(&g_module_mutex);
    if (!g_module_ready) {
      wmultiavmp::CAVAutoAdjustParam::InitParam();
      wmultiavmp::CAVAutoAdjustParam::LoadParam();
      g_module_ready = true;
    }
  }
  return CPDllCreateComponent2(clsid, iid, outer, factory, out, g_ComponentTemplates_WMultiAVMP,
                               static_cast<int32_t>(g_cComponentTemplates_WMultiAVMP));
}

extern "C" HRESULT ZVDll_WMultiAVMP(ComponentDll* dll) {
  return FRAMEWORKSDK::FillComponentDll(dll, kComponentDllSize, WDllGetInfo_WMultiAVMP,
                                        WDllGetComponentObject_WMultiAVMP, WDllCanUnloadNow_WMultiAVMP,
                                        WDllCreateComponent_WMultiAVMP);
}
