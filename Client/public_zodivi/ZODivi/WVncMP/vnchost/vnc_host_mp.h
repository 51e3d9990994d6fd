// The sharing host component ("VncHostMP"): shares this computer's screen
// with the other participants of the room.
//
// StartHost opens a session of its own to the room's sharing server and
// logs in with HostReq; once the server accepts (HostRep result 0) the host
// runs an RFB server with one client connection whose byte stream travels
// in the sharing framing over that session. The screen comes from the X11
// desktop and is coded as H.264 rectangles (share mode 4: the caller's own
// H.264 frames through WriteRawH264). When the server's login reply has
// version 1 the host requests its own updates, paced by the rate control,
// its send backlog and the server's feedback; with version 0 it only
// answers the viewers' requests. Input from the viewers is injected into
// the X server.
//
// The owner hears of events through the WBASE_NOTIFY given to Initialize
// (mode 5 only; the code is the callback's third value): 1 logged in, 2
// login or session failed, 3 session closed or the server said good-bye,
// 4 the host thread ended by itself.
//
// Threads: every session event is only posted to the host thread (message
// 1100); the framing, the RFB connection, the desktop and the pacing run on
// that thread alone. SetConfig from the owner's thread stores the record
// under a lock and posts 1101; the host thread takes its own copy there.
// StopHost stops and joins the host thread first, then says good-bye
// (HostBye twice) and closes the session on the owner's thread.
//
// StartHostZosp runs the same host without a session of its own: a media
// transport that holds the host as a video source (IVideoEncSource) takes
// the framed stream through the sink it gives AddDataSink and reports its
// media session through OnCommonData: 4097 logged in (taken as HostRep
// result 0, version 1), 4099 stopped (taken as the server's good-bye), 4100
// data from the viewers (copied and queued for the host thread), 4103
// sending possible again. Those calls come on the transport's threads and
// only post to the host thread. RemoveDataSink waits for a frame being
// handed out, so the transport's sink is never called once it returned.
//
// GetImage (IImageGetter) copies the whole display on the caller's thread
// through a connection of its own; its buffer grows with the display.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vnc_mp_msg_processor.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/h264_buffer_pool.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_desktop.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_pacing.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/rate_control.h"
#include "Client/public_zodivi/include/zodivi/iav_enc_source.h"
#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"
#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"
#include "baselib/wthread.h"
#include "vezororod/framework/frame_unknown.h"

class IMemoryAllocator;
class IConfigCenter;

namespace vnchost {

class CVNCHostConnection;
class CVNCHostSocket;
class VNCHostSoundSource;

// Host thread messages.
inline constexpr uint32_t kMsgSessionEvent = 1100;
inline constexpr uint32_t kMsgCheckDisplay = 1101;
inline constexpr uint32_t kMsgPushRequested = 1105;
inline constexpr uint32_t kMsgWakeForPush = 1106;

class CVncHostMP : public IVncHostMP,
                   public IImageGetter,
                   public FRAMEWORKSDK::CFrameUnknown,
                   public WBASELIB::WThread,
                   public vncmp::IVncMPMsgReader,
                   public vncmp::IVncMPMsgWriter,
                   public IVideoEncSource {
 public:
  static FRAMEWORKSDK::INonDelegatingUnknown* CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                             int32_t* result);
  CVncHostMP(IUnknown* outer, IComponentFactory* factory, int32_t* result);
  ~CVncHostMP() override;

  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  HRESULT Initialize(ISessionManager2* sessions, WBASE_NOTIFY* notify, IMultiAVMP* transport,
                     IAudioDevice* audio) override;
  HRESULT StartHost(const _GUID* server, uint32_t local_user, uint32_t check_code, uint16_t app_id,
                    const char* addr_link, const VNCHostConfig* config) override;
  HRESULT StartHostZosp(const VNCHostConfig* config) override;
  HRESULT SetConfig(const VNCHostConfig* config) override EXCLUDES(config_lock_);
  HRESULT GetConfig(VNCHostConfig* config) override EXCLUDES(config_lock_);
  HRESULT SetAudioVolume(int32_t volume) override;
  HRESULT GetAudioVolume(int32_t* volume) override;
  HRESULT StopHost() override;
  HRESULT WriteRawH264(const uint8_t* data, uint32_t length) override EXCLUDES(config_lock_);
  HRESULT WriteRawPcm(const uint8_t* data, uint32_t length) override EXCLUDES(config_lock_);

  // The framing's callbacks, on the host thread.
  uint32_t OnHostRep(const _GUID& guid, uint32_t value, uint16_t result, uint8_t version) override;
  uint32_t OnHostBye(const _GUID& guid, uint32_t user_id) override;
  uint32_t OnViewRep(const _GUID&, uint32_t, uint32_t, uint16_t) override { return 0; }
  uint32_t OnViewBye(const _GUID&, uint32_t, uint32_t) override { return 0; }
  uint32_t OnData(const uint8_t* data, uint32_t length) override;
  uint32_t OnFeedBack(uint16_t total, uint16_t weak, uint16_t delay, uint16_t command) override;
  HRESULT OnProcessRFBData(const uint8_t* data, uint32_t length) override EXCLUDES(sink_lock_);

  // IImageGetter: any thread.
  uint8_t* GetImage() override EXCLUDES(image_lock_);

  // IVideoEncSource, as the media transport uses it in the alternative
  // mode; the other operations do nothing and answer 1.
  HRESULT AddDataSink(IVideoDataSink* sink, uint64_t user_value) override EXCLUDES(sink_lock_);
  HRESULT RemoveDataSink(IVideoDataSink* sink) override EXCLUDES(sink_lock_);
  HRESULT GetParam(Video_Param*) override { return 1; }
  HRESULT SetVideoBitRate(uint32_t) override { return 1; }
  HRESULT AdjustVideoParamByWndSize(uint16_t, uint16_t, const char*, const char*) override { return 1; }
  HRESULT SetBandwidthAdaptationRangeChangeCallBack(IBandwidthAdaptationRangeChange*) override { return 1; }
  HRESULT SetParam(const Video_Param*) override { return 1; }
  HRESULT GetCapabilities(uint32_t*) override { return 1; }
  void OnNetworkWeak() override {}
  HRESULT OnCommonData(const uint8_t* data, uint32_t length, int type) override EXCLUDES(inbox_lock_);

  // The X display to share (empty: $DISPLAY); before StartHost.
  void SetDisplayName(const std::string& name) EXCLUDES(image_lock_);

 protected:
  int ThreadProcEx() override;

 private:
  void Notify(uint32_t code);
  void InternalSetConfig(const VNCHostConfig& config) EXCLUDES(config_lock_);
  void ProcessSessionEvents();
  void CheckDisplayRect();
  // Takes a configuration stored by SetConfig since the last call: true
  // when there was one.
  bool TakePendingConfig() EXCLUDES(config_lock_);
  void ProcessPush(uint32_t& wait);
  void CloseSession();
  void DropConnection();
  void StartSoundShare();
  void StopSoundShare();
  void ProcessTransportEvent(int type) EXCLUDES(inbox_lock_);
  void ClearInbox() EXCLUDES(inbox_lock_);

  // First, so the module's logger is let go after everything else of the
  // host, whose destruction still logs.
  vncmp::VncMPLoggerUse logger_use_;
  ISessionManager2* sessions_ = nullptr;
  IMemoryAllocator* allocator_ = nullptr;
  IConfigCenter* config_center_ = nullptr;
  WBASE_NOTIFY notify_{};
  IMultiAVMP* transport_ = nullptr;
  IAudioDevice* audio_ = nullptr;

  // Declared before the server, which uses it until the server is gone.
  rfb::x11::SCustomDesktop desktop_;
  std::unique_ptr<rfb::VNCServerST> server_;
  std::unique_ptr<CVNCHostSocket> socket_;
  CVNCHostConnection* connection_ = nullptr;  // owned by the server's client list
  vncmp::CVncMPMsgProcessor framing_;

  VNCHostSoundSource* sound_ = nullptr;  // one reference, from construction
  std::atomic<bool> sound_started_{false};
  std::atomic<bool> running_{false};
  bool logged_in_ = false;  // host thread (and StopHost after the join)
  uint8_t version_ = 0;
  _GUID guid_{};
  uint32_t local_user_ = 0;
  uint32_t check_code_ = 0;
  uint16_t app_id_ = 0;
  std::atomic<uint16_t> session_id_{0};

  // The owner's record and the host thread's copy.
  WBASELIB::WPlainLock config_lock_;
  VNCHostConfig config_ GUARDED_BY(config_lock_){};
  bool config_pending_ GUARDED_BY(config_lock_) = false;
  VNCHostConfig thread_config_{};

  H264BufferPool frames_;
  CRateControl rate_;
  VideoParamCaculator params_;
  HostPacing pacing_;
  rfb::Rect update_rect_;

  // The alternative mode: the transport's sink and the viewers' data
  // waiting for the host thread (buffers are reused, not freed).
  std::atomic<bool> zosp_{false};
  WBASELIB::WPlainLock sink_lock_;
  IVideoDataSink* data_sink_ GUARDED_BY(sink_lock_) = nullptr;
  uint64_t sink_value_ GUARDED_BY(sink_lock_) = 0;
  WBASELIB::WPlainLock inbox_lock_;
  std::deque<std::vector<uint8_t>> inbox_ GUARDED_BY(inbox_lock_);
  std::vector<std::vector<uint8_t>> spare_ GUARDED_BY(inbox_lock_);

  // GetImage's display and buffer.
  WBASELIB::WPlainLock image_lock_;
  std::string image_display_ GUARDED_BY(image_lock_);
  std::vector<uint8_t> image_ GUARDED_BY(image_lock_);
};

}  // namespace vnchost
