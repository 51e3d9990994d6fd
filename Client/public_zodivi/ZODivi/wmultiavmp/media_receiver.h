// A media receiver: receives one remote stream (audio, video or
// desktop-sharing data of one source user and media id) from the media
// server over a session run by a shared executor.
//
// Data units and QoS messages go into a receiving QoS client (made at the
// first successful login), which recovers losses and hands back whole
// samples. Legacy sample headers are turned into the current format; audio
// goes to the audio device, video to the render manager, both against the
// source user's one play clock, and every sample to the recording sink.
// The rendered window's size is reported back to the sender; off Ethernet
// the state messages carry "no estimate" for the bandwidth.
//
// Threads: session events, data units and QoS messages on the executor;
// the QoS client calls OnAudioSample/OnVideoSample/OnQosData from the
// threads that feed it (the executor and the QoS timer); the owner calls
// StartRecv, SetUserPaused, GetQosState and Stop. The QoS client is used
// and destroyed under qos_mutex_.
// Ownership: the receiver manager owns the receiver; the receiver owns its
// QoS client; the play clock belongs to the global interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/client/avqos_client_r.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_session.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/receiver_reports.h"
#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"
#include "Client/public_zodivi/include/zodivi/izopavmp.h"
#include "baselib/wlock.h"

namespace wmultiavmp {

class CMediaReceiver : public CMediaSession,
                       public avqos_transfer::IAVQosMsgCallback,
                       public avqos_transfer::IAVQosSampleCallback,
                       public ICommonDataSink {
 public:
  using Clock = uint32_t (*)();

  explicit CMediaReceiver(uint32_t session_type);
  ~CMediaReceiver() override;

  // Attaches the play clock and, for video, enlarges the receive buffers.
  // 1.
  int StartRecv(uint32_t channel_id, uint32_t check_code);
  void SetRenderID(uint32_t render_id) { render_id_.store(render_id); }
  uint32_t GetRenderID() const { return render_id_.load(); }
  void SetUserPaused(bool paused);
  bool IsUserPaused() const { return user_paused_.load(); }
  void SetRecvFromC2C(bool on) { recv_c2c_.store(on); }
  bool IsRecvFromC2C() const { return recv_c2c_.load(); }
  // The connect-mode listener of the component; kept for the stream-server
  // events it may be told of, never called here.
  void SetZopListener(IZopAVMPListener* listener) { zop_listener_.store(listener); }
  IZopAVMPListener* GetZopListener() const { return zop_listener_.load(); }
  void OnStartConnect() { reconnect_.OnConnectStart(); }
  bool NeedReconnect() const { return reconnect_.NeedConnect(); }
  const CReconnectorState& Reconnect() const { return reconnect_; }
  int HandleRecvPauseRep() { return 1; }
  void OnC2CNetAVData(const uint8_t* data, uint32_t length) { OnNetAVData(data, length); }
  // The clock of the window-size checks (ms); tests drive it.
  void SetClock(Clock clock) { clock_ = clock; }

  // False for null; clears `state`; false without a QoS client.
  bool GetQosState(avqos_transfer::AVQosState* state);
  bool HasQosClient();
  uint8_t GetMediaType() const { return media_type_; }
  const std::string& GetMediaID() const { return media_id_; }
  const std::string& GetSrcUserID() const { return src_user_id_; }

  // IAVQosMsgCallback / IAVQosSampleCallback.
  void OnQosData(const uint8_t* data, uint32_t len, const char* channel_id, const char* session_id) override;
  void OnDataUnit(int media_type, const uint8_t* data, uint32_t len, const char* channel_id,
                  const char* session_id) override;
  int OnAudioSample(const uint8_t* data, uint32_t len, const char* channel_id, const char* session_id) override;
  int OnVideoSample(const uint8_t* data, uint32_t len, const char* channel_id, const char* session_id) override;
  // Desktop-sharing data from the viewer back to the server. A sharing
  // stream's receiver offers itself to the sharing render manager as the
  // viewer's way back once logged in, and takes itself away on Stop.
  HRESULT OnCommonData(uint64_t value, const uint8_t* data, uint32_t length) override;

  // CMediaSession.
  void Stop() override;
  void OnSessionClosed(uint16_t session_id) override;
  void OnSessionCreatFailed(uint16_t session_id) override;
  void OnNetQosData(const uint8_t* data, uint32_t length) override;
  void OnNetAVData(const uint8_t* data, uint32_t length) override;
  void OnLoginResult(int8_t logged_in) override;
  void SendLoginReq() override;

 private:
  void ReportStreamSize(const uint8_t* frame, uint32_t length);

  std::atomic<uint32_t> render_id_{0};
  // Whether the sharing render manager holds this receiver as its sink.
  std::atomic<bool> common_sink_added_{false};
  std::atomic<bool> user_paused_{false};
  std::atomic<bool> recv_c2c_{false};
  std::atomic<IZopAVMPListener*> zop_listener_{nullptr};
  CReconnectorState reconnect_{false};
  // Writers into the client hold the mutex; the sample callbacks, which the
  // client makes with its own lock held (possibly from inside a write of
  // ours), read the pointer without it.
  WBASELIB::WPlainLock qos_mutex_;
  std::atomic<avqos_transfer::IAVQosClientR*> qos_{nullptr};
  Clock clock_;
  CWndSizeReporter wnd_;
  // The rebuilt legacy video frame (the QoS client's thread only).
  std::vector<uint8_t> video_buffer_;
  std::vector<uint8_t> audio_buffer_;
  WBASELIB::WPlainLock event_mutex_;
  bool event_sent_ GUARDED_BY(event_mutex_) = false;
  uint16_t last_width_ GUARDED_BY(event_mutex_) = 0;
  uint16_t last_height_ GUARDED_BY(event_mutex_) = 0;
};

}  // namespace wmultiavmp
