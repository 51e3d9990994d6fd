#include "Client/public_zodivi/ZODivi/wmultiavmp/media_receiver.h"

#include <string>

#include "Client/public_zodivi/ZODivi/avqostransfer/manager/avqos_manager.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/global_interface.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_frame_header.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_unit_counts.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/mt_log.h"
#include "Client/public_zodivi/include/zodivi/iaudio_device.h"
#include "Client/public_zodivi/include/zodivi/ivideo_render_manager.h"
#include "vezororod/sessionmanager/core/session_event.h"

namespace wmultiavmp {
namespace {

constexpr uint32_t kRecvBufferBytes = 0x200000;

uint32_t ReceiverNowMs() { return CAVPlaySyncTime::MonotonicMs(); }

}  // namespace

CMediaReceiver::CMediaReceiver(uint32_t session_type)
    : CMediaSession(kUsageReceiver, session_type), clock_(&ReceiverNowMs) {}

CMediaReceiver::~CMediaReceiver() { Stop(); }

int CMediaReceiver::StartRecv(uint32_t channel_id, uint32_t check_code) {
  CGlobalInterface* global = GetGlobalInterface();
  IPlaySyncTime* clock = global != nullptr ? global->GetSyncTime(src_user_id_.c_str()) : nullptr;
  if (media_type_ == 1) {
    if (IAudioDevice* audio = global != nullptr ? global->GetAudioDevice() : nullptr) {
      audio->SetSyncTime(render_id_.load(), clock);
    }
  } else if (media_type_ == 2) {
    if (IVideoRenderManager* render = global != nullptr ? global->GetRenderManager() : nullptr) {
      render->SetSyncTime(render_id_.load(), clock);
    }
    ISessionManager2* sessions = Sessions();
    const uint16_t id = GetSessionID();
    if (sessions != nullptr && id != 0) {
      for (uint32_t param : {SESSION_PARAM_RCVBUF, SESSION_PARAM_RECV_QUEUE_SIZE}) {
        uint32_t value = kRecvBufferBytes;
        const HRESULT set = sessions->SetSessionParam(id, param, &value, sizeof(value));
        uint32_t got = 0;
        uint32_t got_len = sizeof(got);
        const HRESULT get = sessions->GetSessionParam(id, param, &got, &got_len);
        MT_LOG(param == SESSION_PARAM_RCVBUF ? "INF:CMediaReceiver::StartRecv socket buff[%d,%d] return[%d,%d]\n"
                                             : "INF:CMediaReceiver::StartRecv buff[%d,%d] return[%d,%d]\n",
               static_cast<int>(got), static_cast<int>(got_len), static_cast<int>(set), static_cast<int>(get));
      }
    }
  }
  if (GetClientVersion() == 0) SetChannel(channel_id, check_code);
  return 1;
}

void CMediaReceiver::SetUserPaused(bool paused) {
  if (GetClientVersion() != 0 && paused && media_type_ == 2 && paused != user_paused_.load()) {
    WBASELIB::WAutoLock hold(&event_mutex_);
    GetMsgWriter().WriteStreamEventRep(GetStreamServerStreamID().c_str(), last_width_, last_height_,
                                       GetControlSessionID(), 1, 2);
    event_sent_ = false;
  }
  user_paused_.store(paused);
}

bool CMediaReceiver::HasQosClient() {
  WBASELIB::WAutoLock hold(&qos_mutex_);
  return qos_.load() != nullptr;
}

bool CMediaReceiver::GetQosState(avqos_transfer::AVQosState* state) {
  if (state == nullptr) return false;
  *state = avqos_transfer::AVQosState{};
  WBASELIB::WAutoLock hold(&qos_mutex_);
  avqos_transfer::IAVQosClientR* qos = qos_.load();
  if (qos == nullptr) return false;
  qos->GetQosState(state);
  return true;
}

// ---- session

void CMediaReceiver::SendLoginReq() {
  if (GetClientVersion() != 0) {
    msg_writer_.WriteRecvLoginReqNC(GetStreamServerStreamID().c_str(), GetStreamServerToken().c_str(),
                                    GetUserKey().c_str(), GetSessionID());
  } else {
    msg_writer_.WriteRecvLoginReq(GetChannelID(), GetChannelCheckCode(), GetSessionID());
  }
}

void CMediaReceiver::OnLoginResult(int8_t logged_in) {
  if (logged_in == 0) {
    CloseSession();
    return;
  }
  {
    WBASELIB::WAutoLock hold(&qos_mutex_);
    if (qos_.load() == nullptr && (media_type_ == 1 || media_type_ == 2)) {
      avqos_transfer::IAVQosClientR* qos =
          avqos_transfer::AVQosCreateClientR(media_type_, src_user_id_.c_str(), media_id_.c_str());
      if (qos != nullptr) {
        qos->SetStmID(stream_id_);
        qos->SetCallback(this, this);
        if (GetSessionType() != kSessionAny) qos->SetNackParam(0);
        qos_.store(qos);
      }
    }
  }
  reconnect_.OnConnectEstablished();
  if (media_type_ == 0) {
    CGlobalInterface* global = GetGlobalInterface();
    IVideoRenderManager* share = global != nullptr ? global->GetShareRenderManager() : nullptr;
    if (share != nullptr && share->AddCommonDataSink(render_id_.load(), this) == S_OK)
      common_sink_added_.store(true);
  }
}

void CMediaReceiver::OnNetAVData(const uint8_t* data, uint32_t length) {
  if (media_type_ == 0) {
    CGlobalInterface* global = GetGlobalInterface();
    // Without the sharing viewer the data has nowhere to go: dropped.
    if (IVideoRenderManager* share = global != nullptr ? global->GetShareRenderManager() : nullptr) {
      share->Write(render_id_.load(), data, length);
    }
    return;
  }
  WBASELIB::WAutoLock hold(&qos_mutex_);
  if (avqos_transfer::IAVQosClientR* qos = qos_.load()) qos->WriteDataUnit(data, length);
}

void CMediaReceiver::OnNetQosData(const uint8_t* data, uint32_t length) {
  WBASELIB::WAutoLock hold(&qos_mutex_);
  if (avqos_transfer::IAVQosClientR* qos = qos_.load()) qos->WriteQosData(data, length);
}

void CMediaReceiver::OnQosData(const uint8_t* data, uint32_t len, const char*, const char*) {
  if (media_type_ != 1 && media_type_ != 2) return;
  const uint16_t id = GetSessionID();
  if (id == 0 || !IsLoggedIn() || data == nullptr) return;
  uint8_t copy[kQosStateMsgLen];
  if (NeedsStateBandwidthRewrite(data, len, GetNetcardType())) {
    std::copy(data, data + kQosStateMsgLen, copy);
    RewriteStateBandwidth(copy);
    data = copy;
  }
  if (GetClientVersion() != 0) {
    msg_writer_.WriteQosDataNC(data, len, id);
  } else {
    msg_writer_.WriteQosData(data, len, id);
  }
}

void CMediaReceiver::OnDataUnit(int, const uint8_t*, uint32_t, const char*, const char*) {}

HRESULT CMediaReceiver::OnCommonData(uint64_t, const uint8_t* data, uint32_t length) {
  if (media_type_ != 0) return E_FAIL;
  return GetMsgWriter().WriteVncDataNC(data, length, GetSessionID());
}

// ---- samples from the QoS client

int CMediaReceiver::OnAudioSample(const uint8_t* data, uint32_t len, const char*, const char*) {
  if (data == nullptr || len < 7) return 1;
  const uint8_t* sample = data;
  if (IsLegacyAudioSample(data)) {
    // The client's buffer is read-only here: convert a copy.
    audio_buffer_.assign(data, data + len);
    ConvertLegacyAudioHeader(audio_buffer_.data());
    sample = audio_buffer_.data();
  }
  CGlobalInterface* global = GetGlobalInterface();
  if (IAudioDevice* audio = global != nullptr ? global->GetAudioDevice() : nullptr) {
    audio->WriteSource(render_id_.load(), sample, len);
  }
  CountReceivedMediaUnit(MULTIAV_MEDIATYPE_AUDIO);
  OnMediaData(sample, len);
  return 0;
}

void CMediaReceiver::ReportStreamSize(const uint8_t* frame, uint32_t length) {
  std::optional<VideoHeader> h = ReadVideoHeader(frame, length);
  if (!h) return;
  WBASELIB::WAutoLock hold(&event_mutex_);
  if (!event_sent_) {
    GetMsgWriter().WriteStreamEventRep(GetStreamServerStreamID().c_str(), h->width, h->height,
                                       GetControlSessionID(), 1, 0);
    event_sent_ = true;
  } else if (h->width != last_width_ || h->height != last_height_) {
    GetMsgWriter().WriteStreamEventRep(GetStreamServerStreamID().c_str(), h->width, h->height,
                                       GetControlSessionID(), 1, 1);
  }
  last_width_ = h->width;
  last_height_ = h->height;
}

int CMediaReceiver::OnVideoSample(const uint8_t* data, uint32_t len, const char*, const char*) {
  if (data == nullptr || len < 8) return static_cast<int>(E_FAIL);
  const uint8_t* frame = data;
  uint32_t length = len;
  if (IsLegacyVideoSample(data)) {
    RebuildLegacyVideoSample(data, len, &video_buffer_);
    frame = video_buffer_.data();
    length = len + 1;
  }
  CGlobalInterface* global = GetGlobalInterface();
  if (IVideoRenderManager* render = global != nullptr ? global->GetRenderManager() : nullptr) {
    const uint32_t render_id = render_id_.load();
    render->Write(render_id, frame, length);
    const uint32_t now = clock_();
    if (wnd_.Due(now)) {
      RenderWinRect rect;
      render->GetRenderWinPos(render_id, &rect);
      if (auto size = wnd_.Check(now, rect.left, rect.top, rect.right, rect.bottom)) {
        if (avqos_transfer::IAVQosClientR* qos = qos_.load()) qos->SetVideoWndSize(size->first, size->second);
        MT_LOG("CMediaReceiver::OnVideoSample windows size changd:%d, %d\n", static_cast<int>(size->first),
               static_cast<int>(size->second));
      }
    }
  }
  CountReceivedMediaUnit(MULTIAV_MEDIATYPE_VIDEO);
  OnMediaData(frame, length);
  if (GetClientVersion() != 0) ReportStreamSize(frame, length);
  return 0;
}

// ---- loss and stop

void CMediaReceiver::OnSessionClosed(uint16_t session_id) {
  reconnect_.OnSessionClosed();
  CMediaSession::OnSessionClosed(session_id);
}

void CMediaReceiver::OnSessionCreatFailed(uint16_t session_id) {
  reconnect_.OnSessionCreateFail();
  CMediaSession::OnSessionCreatFailed(session_id);
}

void CMediaReceiver::Stop() {
  CMediaSession::Stop();
  {
    WBASELIB::WAutoLock hold(&event_mutex_);
    if (event_sent_ && GetClientVersion() != 0 && media_type_ == 2) {
      GetMsgWriter().WriteStreamEventRep(GetStreamServerStreamID().c_str(), last_width_, last_height_,
                                         GetControlSessionID(), 1, 2);
    }
    event_sent_ = false;
  }
  CGlobalInterface* global = GetGlobalInterface();
  if (global != nullptr) {
    if (media_type_ == 1 && global->GetAudioDevice() != nullptr) {
      global->GetAudioDevice()->SetSyncTime(render_id_.load(), nullptr);
    } else if (media_type_ == 2 && global->GetRenderManager() != nullptr) {
      global->GetRenderManager()->SetSyncTime(render_id_.load(), nullptr);
    } else if (media_type_ == 0 && global->GetShareRenderManager() != nullptr && common_sink_added_.exchange(false)) {
      global->GetShareRenderManager()->RemoveCommonDataSink(render_id_.load());
    }
  }
  avqos_transfer::IAVQosClientR* qos = nullptr;
  {
    WBASELIB::WAutoLock hold(&qos_mutex_);
    qos = qos_.exchange(nullptr);
  }
  if (qos != nullptr) avqos_transfer::AVQosDestroyClientR(qos);
}

}  // namespace wmultiavmp
