#include "Client/public_zodivi/ZODivi/wmultiavmp/media_sender.h"

#include <string>

#include "Client/public_zodivi/ZODivi/avqostransfer/manager/avqos_manager.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/addr_link_filter.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/auto_adjust_param.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/global_interface.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_frame_header.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_unit_counts.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/mt_log.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/param_adjust.h"
#include "vezororod/sessionmanager/core/session_event.h"

namespace wmultiavmp {
namespace {

constexpr uint32_t kIdleWaitMs = CMediaPacer::kIdleWaitMs;
constexpr const char* kBwAdaptationKey = "zodivi.trans.qos.bwadp";
constexpr const char* kBwEstimationKey = "zodivi.trans.qos.bwest";
constexpr uint32_t kVideoBufferBytes = 0x200000;
constexpr uint32_t kShareBufferBytes = 0x4000;
constexpr uint8_t kFecMediaID = 240;

uint32_t SenderNowMs() { return CAVPlaySyncTime::MonotonicMs(); }

}  // namespace

CMediaSender::CMediaSender(uint32_t session_type)
    : CMediaSession(kUsageSender, session_type), clock_(&SenderNowMs), pacer_(SenderNowMs()) {
  SetWaitMs(kIdleWaitMs);
}

CMediaSender::~CMediaSender() {
  SetDataSink(nullptr, 0);
  Stop();
  // The video adjuster unregisters from the source: before the source goes.
  SetParamAdjust(nullptr);
  if (audio_source_ != nullptr) audio_source_->Release();
  if (video_source_ != nullptr) video_source_->Release();
}

int CMediaSender::InitVideo(IVideoEncSource* source) {
  if (source == nullptr) return 0;
  source->AddRef();
  if (video_source_ != nullptr) video_source_->Release();
  video_source_ = source;
  auto* adjust = new CVideoParamAdjust(stream_id_);
  adjust->Init(source);
  adjust->SetRembCallback(this);
  SetParamAdjust(adjust);
  ConfigBandwidthCtrl();
  return 1;
}

int CMediaSender::InitAudio(IAudioEncSource* source) {
  if (source == nullptr) return 0;
  source->AddRef();
  if (audio_source_ != nullptr) audio_source_->Release();
  audio_source_ = source;
  auto* adjust = new CAudioParamAdjust(stream_id_);
  adjust->Init(source);
  SetParamAdjust(adjust);
  ConfigBandwidthCtrl();
  return 1;
}

void CMediaSender::SetParamAdjust(IAVParamAdjust* adjust) {
  IAVParamAdjust* old = nullptr;
  {
    WBASELIB::WAutoLock hold(&adjust_mutex_);
    old = adjust_;
    adjust_ = adjust;
    if (adjust_ != nullptr) adjust_->EnableAdaptiveBandwidth(bw_adaptation_.load(), bw_estimation_.load());
  }
  if (old != nullptr) {
    old->Release();
    delete old;
  }
}

void CMediaSender::ConfigBandwidthCtrl() {
  if (IConfigCenter* config = GetConfigCenter()) {
    BOOL on = FALSE;
    if (config->GetBool(kBwAdaptationKey, &on) && on) bw_adaptation_.store(true);
    on = FALSE;
    if (bw_adaptation_.load() && config->GetBool(kBwEstimationKey, &on) && on) bw_estimation_.store(true);
  }
  WBASELIB::WAutoLock hold(&adjust_mutex_);
  if (adjust_ != nullptr) adjust_->EnableAdaptiveBandwidth(bw_adaptation_.load(), bw_estimation_.load());
}

void CMediaSender::EnableSend(bool on) {
  send_enabled_.store(on);
  TryCaptureDevice();
}

bool CMediaSender::HasQosClient() {
  WBASELIB::WAutoLock hold(&qos_mutex_);
  return qos_ != nullptr;
}

bool CMediaSender::CanSendLocked() const {
  return qos_ != nullptr && send_enabled_.load() && IsLoggedIn() && GetSessionID() != 0;
}

bool CMediaSender::GetQosState(avqos_transfer::AVQosState* state) {
  if (state == nullptr) return false;
  *state = avqos_transfer::AVQosState{};
  WBASELIB::WAutoLock hold(&qos_mutex_);
  if (qos_ == nullptr) return false;
  qos_->GetQosState(state);
  return true;
}

// ---- capture

void CMediaSender::TryCaptureDevice() {
  CaptureDevice((HasDataSink()) || (send_enabled_.load() && IsLoggedIn()));
}

void CMediaSender::CaptureDevice(bool on) {
  WBASELIB::WAutoLock hold(&capture_mutex_);
  if (capturing_.load() == on) return;
  if (media_type_ == 1) {
    if (audio_source_ == nullptr) return;
    if (on) {
      audio_source_->AddDataSink(static_cast<IAudioDataSink*>(this), reinterpret_cast<uint64_t>(this));
    } else {
      audio_source_->RemoveDataSink(static_cast<IAudioDataSink*>(this));
    }
  } else {
    if (video_source_ == nullptr) return;
    if (on) {
      video_source_->AddDataSink(static_cast<IVideoDataSink*>(this), reinterpret_cast<uint64_t>(this));
    } else {
      video_source_->RemoveDataSink(static_cast<IVideoDataSink*>(this));
    }
  }
  capturing_.store(on);
}

// ---- frames from the source

void CMediaSender::ReportStreamSize(const uint8_t* frame, uint32_t length) {
  std::optional<VideoHeader> h = ReadVideoHeader(frame, length);
  if (!h) return;
  WBASELIB::WAutoLock hold(&event_mutex_);
  if (!event_sent_) {
    GetMsgWriter().WriteStreamEventRep(GetStreamServerStreamID().c_str(), h->width, h->height,
                                       GetControlSessionID(), 0, 0);
    event_sent_ = true;
  } else if (h->width != last_width_ || h->height != last_height_) {
    GetMsgWriter().WriteStreamEventRep(GetStreamServerStreamID().c_str(), h->width, h->height,
                                       GetControlSessionID(), 0, 1);
  }
  last_width_ = h->width;
  last_height_ = h->height;
}

int CMediaSender::OnVideoData(uint64_t /*time_stamp*/, const uint8_t* data, uint32_t length, int8_t key_frame) {
  if (data == nullptr) return 0;
  if (media_type_ == 0) {
    return static_cast<int>(GetMsgWriter().WriteVncDataNC(data, length, GetSessionID()));
  }
  bool can_send = false;
  if (GetVideoHeaderVer() != 0) {
    WBASELIB::WAutoLock hold(&qos_mutex_);
    can_send = CanSendLocked();
    if (can_send) qos_->WriteVideoSample(data, length, key_frame);
  } else {
    scratch_.assign(data, data + length);
    LegacyHeaderView legacy = LegacyHeaderView::Video(scratch_.data(), length);
    if (!legacy.valid()) return static_cast<int>(length);
    WBASELIB::WAutoLock hold(&qos_mutex_);
    can_send = CanSendLocked();
    if (can_send) qos_->WriteVideoSample(legacy.data(), legacy.length(), key_frame);
  }
  if (can_send) CountSentMediaUnit(MULTIAV_MEDIATYPE_VIDEO);
  OnMediaData(data, length);
  if (GetClientVersion() != 0 && can_send) ReportStreamSize(data, length);
  return static_cast<int>(length);
}

void CMediaSender::OnAudioData(const uint8_t* data, uint32_t length, uint64_t /*user_value*/) {
  if (data == nullptr) return;
  if (GetAudioHeaderVer() != 0) {
    std::optional<AudioHeader> h = ReadAudioHeader(data, length);
    if (h) {
      WBASELIB::WAutoLock hold(&qos_mutex_);
      if (CanSendLocked()) {
        qos_->WriteAudioSample(data, length, AudioDurationMs(h->duration_idx));
        CountSentMediaUnit(MULTIAV_MEDIATYPE_AUDIO);
      }
    }
    OnMediaData(data, length);
    return;
  }
  {
    scratch_.assign(data, data + length);
    LegacyHeaderView legacy = LegacyHeaderView::Audio(scratch_.data(), length);
    if (!legacy.valid()) return;
    WBASELIB::WAutoLock hold(&qos_mutex_);
    if (CanSendLocked()) {
      qos_->WriteAudioSample(legacy.data(), legacy.length(), legacy.duration_ms());
      CountSentMediaUnit(MULTIAV_MEDIATYPE_AUDIO);
    }
  }
  OnMediaData(data, length);
}

// ---- from the QoS client

void CMediaSender::SendUnit(const uint8_t* data, uint32_t length, bool qos_message) {
  const uint16_t id = GetSessionID();
  if (GetClientVersion() != 0) {
    if (qos_message) {
      msg_writer_.WriteQosDataNC(data, length, id);
    } else {
      msg_writer_.WriteAVDataNC(data, length, id);
    }
  } else if (qos_message) {
    msg_writer_.WriteQosData(data, length, id);
  } else {
    msg_writer_.WriteAVData(data, length, id);
  }
}

void CMediaSender::OnQosData(const uint8_t* data, uint32_t len, const char*, const char*) {
  SendUnit(data, len, true);
}

void CMediaSender::OnDataUnit(int, const uint8_t* data, uint32_t len, const char*, const char*) {
  if (pacer_.TryQueue(data, len)) return;
  SendUnit(data, len, false);
}

int CMediaSender::OnQosState(const avqos_transfer::AVQosState& state, const char*, const char*) {
  WBASELIB::WAutoLock hold(&adjust_mutex_);
  if (adjust_ != nullptr) adjust_->OnQosState(state);
  return 0;
}

int CMediaSender::OnVideoWndSize(uint16_t width, uint16_t height, const char* channel_id, const char* session_id) {
  if (video_source_ != nullptr && wnd_adaptive_.load()) {
    video_source_->AdjustVideoParamByWndSize(width, height, channel_id, session_id);
  }
  return 0;
}

HRESULT CMediaSender::GetVideoEncBitrate(uint32_t* bitrate, uint32_t* frame_rate) {
  if (video_source_ == nullptr) return E_FAIL;
  Video_Param param;
  video_source_->GetParam(&param);
  if (bitrate != nullptr) *bitrate = static_cast<uint32_t>(param.EncParam.nBitRate);
  if (frame_rate != nullptr) *frame_rate = static_cast<uint32_t>(param.EncParam.nFrameRate);
  return S_OK;
}

void CMediaSender::OnRecvEstimatedBitrate(uint32_t kbps) {
  if (!bw_estimation_.load()) return;
  if (pacer_.OnEstimatedBitrate(kbps, clock_())) SetWaitMs(pacer_.GetSettings().wait_ms);
}

void CMediaSender::SendMsgData() {
  pacer_.Pump(clock_(), [this](const uint8_t* data, uint32_t length) { SendUnit(data, length, true); });
}

// ---- session

void CMediaSender::SendLoginReq() {
  if (GetClientVersion() != 0) {
    msg_writer_.WriteSendLoginReqNC(GetStreamServerStreamID().c_str(), GetStreamServerToken().c_str(),
                                    GetUserKey().c_str(), GetSessionID());
  } else {
    msg_writer_.WriteSendLoginReq(GetChannelID(), GetChannelCheckCode(), GetSessionID());
  }
}

void CMediaSender::OnLoginResult(int8_t logged_in) {
  if (media_type_ == 1 || media_type_ == 2) {
    if (logged_in == 0) {
      CloseSession();
    } else {
      {
        WBASELIB::WAutoLock hold(&qos_mutex_);
        if (qos_ == nullptr) {
          const std::string channel = std::to_string(GetChannelID());
          const std::string session = std::to_string(GetSessionID());
          qos_ = avqos_transfer::AVQosCreateClientS(media_type_, channel.c_str(), session.c_str());
          if (qos_ != nullptr) {
            qos_->SetStmID(stream_id_);
            qos_->SetCallback(this, this);
            if (GetSessionType() != kSessionAny) qos_->SetNackParam(0);
            const bool audio = media_type_ == 1;
            const AVGoodCond& good = audio ? CAVAutoAdjustParam::m_AudioGoodCond : CAVAutoAdjustParam::m_VideoGoodCond;
            const AVBadCond& bad = audio ? CAVAutoAdjustParam::m_AudioBadCond : CAVAutoAdjustParam::m_VideoBadCond;
            const uint8_t cfg[avqos_transfer::kQosCfgBodyLen] = {
                static_cast<uint8_t>(good.fecplr),  static_cast<uint8_t>(good.plr),
                static_cast<uint8_t>(good.bovr),    static_cast<uint8_t>(good.bfecplr),
                static_cast<uint8_t>(good.bplr),    static_cast<uint8_t>(good.goodcount),
                static_cast<uint8_t>(bad.bovr),     static_cast<uint8_t>(bad.badcount)};
            qos_->SendCfgMsg(cfg);
          }
        }
      }
      AdjustQos();
    }
  }
  TryCaptureDevice();
  if (media_type_ == 0 && video_source_ != nullptr) video_source_->OnCommonData(nullptr, 0, kCommonDataLoggedIn);
}

void CMediaSender::AdjustQos() {
  const uint16_t id = GetSessionID();
  ISessionManager2* sessions = Sessions();
  if (id == 0 || sessions == nullptr) return;
  WBASELIB::WAutoLock hold(&qos_mutex_);
  if (qos_ == nullptr) return;
  SESSIONINFO info{};
  sessions->GetSessionInfo(id, &info);
  const bool tcp = info.dwTcp != 0;
  const int k = Str2Byte(media_id_) == kFecMediaID ? 16 : 0;
  MT_LOG("INF:CMediaSender::AdjustQos stmid[%d] bTcp[%d] k[%d].\n", static_cast<int>(stream_id_), tcp ? 1 : 0, k);
  qos_->SetFEC(tcp ? 0 : 1, k, 0);
}

bool CMediaSender::SetFecForMeasurement(int8_t automatic, int k, int r) {
  WBASELIB::WAutoLock hold(&qos_mutex_);
  if (qos_ == nullptr) return false;
  qos_->SetFEC(automatic, k, r);
  return true;
}

void CMediaSender::OnSessionCreated(uint16_t session_id) {
  ISessionManager2* sessions = Sessions();
  const uint32_t bytes = media_type_ == 2 ? kVideoBufferBytes : media_type_ == 0 ? kShareBufferBytes : 0;
  if (bytes != 0 && sessions != nullptr) {
    for (uint32_t param : {SESSION_PARAM_SNDBUF, SESSION_PARAM_SEND_QUEUE_SIZE}) {
      uint32_t value = bytes;
      const HRESULT set = sessions->SetSessionParam(session_id, param, &value, sizeof(value));
      uint32_t got = 0;
      uint32_t got_len = sizeof(got);
      const HRESULT get = sessions->GetSessionParam(session_id, param, &got, &got_len);
      if (param == SESSION_PARAM_SNDBUF) {
        MT_LOG("INF:CMediaSender::OnSessionCreated stmid[%d] socket buff[%d,%d] \t\t\t   return[%d,%d]\n",
               static_cast<int>(stream_id_), static_cast<int>(got), static_cast<int>(got_len),
               static_cast<int>(set), static_cast<int>(get));
      } else {
        MT_LOG("INF:CMediaSender::OnSessionCreated stmid[%d] buff[%d,%d] return[%d,%d]\n",
               static_cast<int>(stream_id_), static_cast<int>(got), static_cast<int>(got_len),
               static_cast<int>(set), static_cast<int>(get));
      }
    }
  }
  AdjustQos();
  CMediaSession::OnSessionCreated(session_id);
}

void CMediaSender::OnSessionReconnected(uint16_t session_id) {
  AdjustQos();
  CMediaSession::OnSessionReconnected(session_id);
}

void CMediaSender::UpdateNetcard(uint64_t type) {
  WBASELIB::WAutoLock hold(&adjust_mutex_);
  if (adjust_ != nullptr) adjust_->updateNetworkType(static_cast<uint32_t>(type));
}

void CMediaSender::OnSessionSend(uint16_t) {
  if (media_type_ == 0 && video_source_ != nullptr) video_source_->OnCommonData(nullptr, 0, kCommonDataCanSend);
}

void CMediaSender::OnNetAVData(const uint8_t* data, uint32_t length) {
  if (media_type_ == 0 && video_source_ != nullptr) video_source_->OnCommonData(data, length, kCommonDataReceived);
}

void CMediaSender::OnNetQosData(const uint8_t* data, uint32_t length) {
  const std::string channel = std::to_string(GetChannelID());
  const std::string session = std::to_string(GetSessionID());
  WBASELIB::WAutoLock hold(&qos_mutex_);
  if (qos_ != nullptr) qos_->WriteQosData(data, length, channel.c_str(), session.c_str());
}

void CMediaSender::Stop() {
  CMediaSession::Stop();
  {
    WBASELIB::WAutoLock hold(&event_mutex_);
    if (event_sent_ && GetClientVersion() != 0 && media_type_ == 2) {
      GetMsgWriter().WriteStreamEventRep(GetStreamServerStreamID().c_str(), last_width_, last_height_,
                                         GetControlSessionID(), 0, 2);
    }
    event_sent_ = false;
  }
  pacer_.Reset(clock_());
  SetWaitMs(kIdleWaitMs);
  TryCaptureDevice();
  avqos_transfer::IAVQosClientS* qos = nullptr;
  {
    WBASELIB::WAutoLock hold(&qos_mutex_);
    qos = qos_;
    qos_ = nullptr;
  }
  // Outside the lock: destroying waits for the QoS timer, whose callbacks
  // (states, QoS messages) must not wait for this lock in turn.
  if (qos != nullptr) avqos_transfer::AVQosDestroyClientS(qos);
  if (media_type_ == 0 && video_source_ != nullptr) video_source_->OnCommonData(nullptr, 0, kCommonDataStopped);
}

}  // namespace wmultiavmp
