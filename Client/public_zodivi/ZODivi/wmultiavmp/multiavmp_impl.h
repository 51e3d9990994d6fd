// The media transport component: the one object through which the
// conference core publishes its local audio and video and subscribes to the
// streams of remote users.
//
// It logs in to the room's media server on a control session (this object is
// that session), learns from the server's commands on which channel or
// stream server each stream travels, and keeps a media sender per local
// source and a media receiver per remote stream in its two managers. A
// 2000 ms timer reconnects the control session after it was lost (only once
// a first login succeeded) and asks again for receivers whose own session
// gave up.
//
// Made by class id through the framework (CLSID_MultiAVMP, module
// "WMultiAVMP"); the core holds it through IMultiAVMP. IZopAVMP is the same
// object with text ids for an owner that connects and logs in itself
// (ConnectCp with a listener, SendProtocol, NotifyCpConnectResult).
// IC2CTransferNotify's reports that a stream travels directly between
// clients are queued and carried out on the control session's executor
// thread (messages 201 and 202; on the first executor while no control
// session runs), or at once on the caller's thread when the executor's
// queue refuses the post.
//
// Threads: the owner calls the IMultiAVMP operations on one thread (the
// core's main thread). The control session's events, the commands it
// receives and the timer duty run on the control session's executor thread;
// the timer callback only posts there. Lock order: a manager's lock, then
// the send channel lock, never the reverse.
//
// Lifetime: Logout stops everything the component started (receivers,
// senders, UDP listens, the control session, the timer); it runs again at
// destruction, before any member goes. An initialised component is a user
// of the module's shared services (see AcquireModuleServices below): the
// last one destroyed stops and joins the executor threads and lets the
// module logger go, so the owner must release its components before the
// framework. A release from inside a listener callback (on an executor
// thread) is safe, but when it is the last one it cannot join that thread:
// the executors and the logger then stay until the next user or the
// module's unload query.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>

#include "Client/public_zodivi/ZODivi/wmultiavmp/base_session.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/control_command_reader.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/global_interface.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_managers.h"
#include "Client/public_zodivi/include/zodivi/imedia_data_sink.h"
#include "Client/public_zodivi/include/zodivi/imultiavmp.h"
#include "Client/public_zodivi/include/zodivi/izopavmp.h"
#include "baselib/live_ids.h"
#include "baselib/wlock.h"
#include "vezororod/framework/component_dll.h"
#include "vezororod/framework/frame_unknown.h"
#include "vezororod/framework/timer_manager.h"

namespace wmultiavmp {

// One channel the media server granted for publishing a stream.
struct SendChannelInfo {
  uint8_t media_type = 0;
  std::string media_id;
  uint32_t channel_id = 0;
  uint32_t check_code = 0;
  std::string stream_id;       // stream-server mode only
  std::string publish_token;   // stream-server mode only
  std::string stream_server;   // stream-server mode only: its address link
};

class CMultiAVMPImpl : public IMultiAVMP,
                       public FRAMEWORKSDK::CFrameUnknown,
                       public CBaseSession,
                       public IC2CTransferNotify,
                       public IZopAVMP,
                       public IWTimer,
                       public IControlCommandTarget {
 public:
  // The reconnect duty's period and the custom message that carries it to
  // the control session's thread.
  static constexpr uint32_t kTimerMs = 2000;
  static constexpr uint32_t kMsgTimer = 10;
  // The custom message that carries queued direct-transfer reports.
  static constexpr uint32_t kMsgDirect = 11;
  // The direct-transfer reports, as ProcessMessage takes them: the user id
  // first, then (media type << 24) | (media id << 16) | (on as 16 bits).
  static constexpr uint32_t kMsgRecvFromC2C = 201;
  static constexpr uint32_t kMsgSendToC2C = 202;
  // Where the search for free UDP listen ports starts and ends.
  static constexpr uint16_t kFirstListenPort = 10000;
  static constexpr uint16_t kLastListenPort = 19999;

  CMultiAVMPImpl(IUnknown* outer, IComponentFactory* factory);
  ~CMultiAVMPImpl() override;

  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  // The framework's create function: null (and a failure in *result) when
  // there is no factory.
  static FRAMEWORKSDK::INonDelegatingUnknown* CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                             int32_t* result);

  // ---- IMultiAVMP
  HRESULT Initialize(IUnknown* audio_device, IUnknown* render_manager, IUnknown* session_manager) override;
  HRESULT Initialize2(IUnknown* audio_device, IUnknown* render_manager, IUnknown* session_manager,
                      IConfigCenter* config_center) override;
  HRESULT Initialize3(IUnknown* audio_device, IUnknown* render_manager, IUnknown* third, IUnknown* session_manager,
                      IConfigCenter* config_center) override;
  HRESULT Login(const _GUID& room, uint32_t user_id, uint32_t check_code, uint16_t app_id, const char* addr_link,
                WBASE_NOTIFY* notify) override;
  HRESULT Login2(const _GUID& room, uint32_t user_id, uint32_t check_code, uint16_t app_id, const char* addr_link,
                 WBASE_NOTIFY* notify, int8_t reliable) override;
  HRESULT Logout() override;
  HRESULT AddSource(uint8_t media_type, uint8_t media_id, IUnknown* source) override;
  HRESULT AddSource2(uint8_t media_type, uint8_t media_id, IUnknown* source, CHANNELTYPE channel) override;
  HRESULT RemoveSource(uint8_t media_type, uint8_t media_id) override;
  HRESULT RemoveAllSource() override;
  HRESULT EnableWinSizeAdaptive(uint8_t media_type, uint8_t media_id, int8_t enable) override;
  HRESULT SetVideoSourceMaxParam(uint8_t media_id, const VideoMaxParam* param) override;
  HRESULT EnableSend(uint8_t media_type, uint8_t media_id, int8_t enable) override;
  HRESULT StartRecvMedia(uint32_t user_id, uint8_t media_type, uint8_t media_id, uint32_t render_id) override;
  HRESULT StartRecvMedia2(uint32_t user_id, uint8_t media_type, uint8_t media_id, uint32_t render_id,
                          CHANNELTYPE channel) override;
  HRESULT StopRecvMedia(uint32_t user_id, uint8_t media_type, uint8_t media_id) override;
  HRESULT PauseRecvMedia(uint32_t user_id, uint8_t media_type, uint8_t media_id, int8_t pause) override;
  HRESULT SetDataSink(uint32_t user_id, uint64_t user_value, uint8_t media_type, uint8_t media_id,
                      IMediaDataSink* sink) override;
  HRESULT GetMixerUserID(uint32_t& user_id) override;
  HRESULT GetQosState(MULTIAV_QOSSTATE* state) override;
  HRESULT EnableReuseUdpPort(int8_t enable) override;
  HRESULT WriteMediaSample(uint32_t user_id, uint8_t media_type, uint8_t media_id, const uint8_t* data,
                           uint32_t length) override;
  HRESULT SimulationLogin(uint32_t user_id, uint8_t media_type, uint8_t media_id) override;

  // ---- IZopAVMP
  HRESULT ConnectCp(const char* addr_link, const char* key_prefix, const char* room_key, const char* user_id,
                    IZopAVMPListener* listener) override;
  HRESULT DisconnectCp() override;
  HRESULT SendProtocol(const uint8_t* data, int length) override;
  HRESULT AddSource(uint8_t media_type, const char* media_id, IUnknown* source) override;
  HRESULT AddSource2(uint8_t media_type, const char* media_id, IUnknown* source, CHANNELTYPE channel) override;
  HRESULT RemoveSource(uint8_t media_type, const char* media_id) override;
  HRESULT EnableSend(uint8_t media_type, const char* media_id, int8_t enable) override;
  HRESULT StartRecvMedia(const char* user_id, uint8_t media_type, const char* media_id, uint32_t render_id) override;
  HRESULT StartRecvMedia2(const char* user_id, uint8_t media_type, const char* media_id, uint32_t render_id,
                          CHANNELTYPE channel) override;
  HRESULT StopRecvMedia(const char* user_id, uint8_t media_type, const char* media_id) override;
  HRESULT PauseRecvMedia(const char* user_id, uint8_t media_type, const char* media_id, int8_t pause) override;
  HRESULT NotifyCpConnectResult(int8_t ok) override;
  HRESULT EnableWinSizeAdaptive(uint8_t media_type, const char* media_id, int8_t enable) override;

  // ---- IC2CTransferNotify (any thread)
  HRESULT OnRecvFromC2C(uint32_t user_id, uint8_t media_type, uint8_t media_id, int8_t on) override;
  HRESULT OnSendToC2C(uint32_t user_id, uint8_t media_type, uint8_t media_id, int8_t on) override;
  HRESULT OnResData(uint32_t user_id, uint8_t media_type, uint8_t media_id, const uint8_t* data,
                    uint16_t length) override;
  // Carries out one direct-transfer report (201 or 202); other messages are
  // ignored.
  void ProcessMessage(uint32_t msg, uint64_t first, int64_t second) override;

  // ---- the stream operations with text ids
  HRESULT AddSourceText(uint8_t media_type, const std::string& media_id, IUnknown* source, int32_t channel);
  HRESULT RemoveSourceText(uint8_t media_type, const std::string& media_id);
  HRESULT EnableSendText(uint8_t media_type, const std::string& media_id, int8_t enable);
  HRESULT EnableWinSizeAdaptiveText(uint8_t media_type, const std::string& media_id, int8_t enable);
  HRESULT StartRecvMediaText(const std::string& src_user_id, uint8_t media_type, const std::string& media_id,
                             uint32_t render_id, int32_t channel);
  HRESULT StopRecvMediaText(const std::string& src_user_id, uint8_t media_type, const std::string& media_id);
  HRESULT PauseRecvMediaText(const std::string& src_user_id, uint8_t media_type, const std::string& media_id,
                             int8_t pause);

  // ---- IWTimer (timer manager's thread: only posts)
  int OnTimer(unsigned int timer_id) override;

  // ---- control session events (executor thread)
  void OnSessionCreated(uint16_t session_id) override;
  void OnSessionCreatFailed(uint16_t session_id) override;
  void OnSessionClosed(uint16_t session_id) override;
  void OnSessionReconnecting(uint16_t session_id) override;
  void OnSessionReconnected(uint16_t session_id) override;
  int OnSessionData(const uint8_t* data, uint32_t length, uint16_t session_id) override;
  void OnCustomSessionMsg(uint32_t msg) override;

  // ---- IControlCommandTarget (executor thread)
  bool OfferCommand(const TiXmlElement& command) override;
  int8_t GetClientVersion() override { return CBaseSession::GetClientVersion(); }
  void SetClientVersion(int8_t version) override { CBaseSession::SetClientVersion(version); }
  void SetMixerUserID(uint32_t mixer_user_id) override { mixer_user_id_.store(mixer_user_id); }
  void OnLoginOK() override;
  void CloseControlSession() override;
  bool IsLoggedIn() override { return CBaseSession::IsLoggedIn(); }
  void NotifyLoginResult(bool logged_in) override;
  CMsgWriter& GetWriter() override { return GetMsgWriter(); }
  uint16_t GetAppID() override;
  std::string GetMediaAddrLink() override;
  std::string GetRoomKey() override;
  std::string GetUserID() override;
  std::string GetUserKey() override;
  uint32_t GetListenID(uint8_t media_type) override;
  void SetSendChannel(uint8_t media_type, const std::string& media_id, uint32_t channel_id, uint32_t check_code,
                      const std::string& stream_id, const std::string& token,
                      const std::string& stream_server) override;
  void RemoveSendChannel(uint8_t media_type, const std::string& media_id) override;
  bool VisitReceiver(const std::string& src_user_id, uint8_t media_type, const std::string& media_id,
                     const StreamVisit& visit) override;
  bool VisitSender(uint8_t media_type, const std::string& media_id, const StreamVisit& visit) override;
  void StartRecv(CMediaSession& receiver, uint32_t channel_id, uint32_t check_code) override;
  void HandleRecvPauseRep(CMediaSession& receiver, int8_t pause, uint16_t result, uint8_t media_type,
                          const std::string& media_id) override;
  void StopSender(CMediaSession& sender) override;

  // For tests: the managers, the reconnect state and the UDP listens held.
  CMediaSenderManager& Senders() { return senders_; }
  CMediaReceiverManager& Receivers() { return receivers_; }
  CReconnectorState::State GetReconnectState() const { return reconnect_.GetState(); }
  uint32_t GetAudioListenID() const { return audio_listen_.load(); }
  uint32_t GetVideoListenID() const { return video_listen_.load(); }
  bool FindSendChannelInfo(uint8_t media_type, const std::string& media_id, SendChannelInfo* out);
  bool IsStreamServerConnect() const { return stream_server_connect_.load(); }

 private:
  HRESULT DoConnect();
  // `caller` names the operation in the log lines ("Login2" or "Connect").
  void OpenUdpListens(const char* caller);
  void ZoTimerCallback();
  // Stops `receiver`, marks it connecting and asks the server for it again.
  void RequestReceiver(CMediaReceiver& receiver);
  void StopTimer();
  // Queues a direct-transfer report for the control session's thread.
  void PostDirect(uint32_t msg, uint32_t user_id, uint8_t media_type, uint8_t media_id, int8_t on);

  // The atomics below stand alone: each is one flag or number that one
  // thread writes and others read, guarding nothing beyond itself.
  CGlobalInterface global_;
  std::atomic<bool> global_ready_{false};  // the shared services are held
  bool qos_started_ = false;  // owner's thread only
  bool services_held_ = false;  // owner's thread only
  CMediaSenderManager senders_;
  CMediaReceiverManager receivers_;
  CControlCommandReader reader_{this};

  // Login parameters: written by the owner's thread before the control
  // session starts, read on the executor thread afterwards.
  mutable WBASELIB::WPlainLock params_mutex_;
  std::string room_key_ GUARDED_BY(params_mutex_);
  std::string user_id_ GUARDED_BY(params_mutex_);
  uint32_t check_code_ GUARDED_BY(params_mutex_) = 0;
  uint16_t app_id_ GUARDED_BY(params_mutex_) = 0;
  std::string server_addr_link_ GUARDED_BY(params_mutex_);
  std::string media_addr_link_ GUARDED_BY(params_mutex_);
  std::string user_key_ GUARDED_BY(params_mutex_);
  WBASE_NOTIFY login_notify_ GUARDED_BY(params_mutex_){};

  WBASELIB::WPlainLock sink_mutex_;
  IMediaDataSink* sink_ GUARDED_BY(sink_mutex_) = nullptr;
  uint64_t sink_user_value_ GUARDED_BY(sink_mutex_) = 0;

  // Listening options, set by the owner, read when the listens open.
  std::atomic<bool> reuse_udp_port_{true};
  std::atomic<uint32_t> audio_listen_{0};
  std::atomic<uint32_t> video_listen_{0};

  // Taken after a manager's lock, never before.
  WBASELIB::WLock send_channel_lock_;
  std::list<SendChannelInfo> send_channels_ GUARDED_BY(send_channel_lock_);

  std::atomic<uint32_t> mixer_user_id_{0};  // set by the owner, read by the executor
  // Set by ConnectCp: the owner logs in itself and hears the control
  // session's events. Cleared by Login2.
  std::atomic<IZopAVMPListener*> listener_{nullptr};
  std::atomic<bool> stream_server_connect_{false};  // stream-server mode, chosen at login
  std::string key_prefix_ GUARDED_BY(params_mutex_) = "1";

  struct DirectReport {
    uint32_t msg;
    uint64_t first;
    int64_t second;
  };
  WBASELIB::WPlainLock direct_mutex_;
  std::deque<DirectReport> direct_pending_ GUARDED_BY(direct_mutex_);
  CReconnectorState reconnect_{true};
  std::atomic<uint16_t> control_session_id_{0};  // written by the executor, read by all

  // The timer is replaced and released outside it: releasing waits for a
  // delivery in progress, which itself takes it.
  WBASELIB::WPlainLock timer_mutex_;
  std::shared_ptr<IZoTimer> timer_ GUARDED_BY(timer_mutex_);
};

// The module's services that every initialised media transport shares and
// that live on the framework's: the module logger "DUVUViz" (a logger of
// the framework's log center) and the two session executor threads (which
// hold the framework's session manager and log through that logger).
// AcquireModuleServices counts a user and attaches the logger when it is
// the first; the executors are started by the user's CheckInit once it has
// its session manager. ReleaseModuleServices counts the user out; the last
// one stops and joins both executor threads and then detaches the logger,
// so neither outlives the framework's log center or session manager, and a
// framework started afterwards gets executors bound to its own session
// manager. A last release on an executor thread cannot join that thread:
// it leaves the services running (an error line says so) for the next user
// or the module's unload query. Threads: any; calls are serialised.
void AcquireModuleServices(IComponentFactory* factory);
void ReleaseModuleServices();
// The number of users counted now (for tests).
int ModuleServiceUsers();

}  // namespace wmultiavmp

// The module's table: the media transport component and the media monitor.
extern const ComponentTemplate g_ComponentTemplates_WMultiAVMP[];
extern const uint32_t g_cComponentTemplates_WMultiAVMP;

extern "C" {
HRESULT ZVDll_WMultiAVMP(ComponentDll* dll);
HRESULT WDllGetInfo_WMultiAVMP(uint32_t* version, uint32_t* second, uint32_t* third);
HRESULT WDllGetComponentObject_WMultiAVMP(const ComponentTemplate** table, uint32_t* count);
HRESULT WDllCanUnloadNow_WMultiAVMP();
HRESULT WDllCreateComponent_WMultiAVMP(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                       IComponentFactory* factory, void** out);
}
