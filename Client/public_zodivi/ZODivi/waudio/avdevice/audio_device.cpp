#include "Client/public_zodivi/ZODivi/waudio/avdevice/audio_device.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <pthread.h>

#include "Client/public_zodivi/ZODivi/waudio/avdevice/avdevice_log.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/device_bridge.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/waveformat/wave_format.h"
#include "baselib/wbase_time.h"
#include "baselib/wstring_convert.h"
#include "vezororod/framework/config_center.h"
#include "vezororod/frameworkobject/log_json.h"
#include "baselib/wbasetype.h"

namespace av_device {
namespace {

constexpr HRESULT kNoEngine = static_cast<HRESULT>(0x80004002u);
constexpr uint32_t kMixStepMs = 10;

std::atomic<CAudioDevice::Clock> g_clock{nullptr};
// Devices that hold the shared engine initialised, and the one the engine
// calls back (the last to initialise it).
std::atomic<int> g_engine_users{0};
std::atomic<void*> g_engine_callback{nullptr};
// Byte counters of the statistics, shared by every device of the process.
std::atomic<uint32_t> g_raw_bytes{0}, g_processed_bytes{0}, g_play_bytes{0};

// A parameter value of `size` bytes (1, 2 or 4) as a 32-bit integer.
int32_t ReadValue(const void* value, int size) {
  if (size == 1) return *static_cast<const int8_t*>(value);
  if (size == 2) {
    int16_t v;
    std::memcpy(&v, value, 2);
    return v;
  }
  int32_t v;
  std::memcpy(&v, value, 4);
  return v;
}

HRESULT WriteValue(void* out, int size, int32_t v) {
  if (size < 4) return E_FAIL;
  std::memcpy(out, &v, 4);
  return S_OK;
}

void SetTriple(int* a, int av, int* b, int bv, int* c, int cv) {
  if (a) *a = av;
  if (b) *b = bv;
  if (c) *c = cv;
}

}  // namespace

// ---- pool

CAudioBufferPool::CAudioBufferPool(size_t count) {
  for (size_t i = 0; i < count; ++i) {
    all_.push_back(std::make_unique<CAudioBuffer>());
    free_.push_back(all_.back().get());
  }
}

CAudioBuffer* CAudioBufferPool::GetFree(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return stopped_ || !free_.empty(); });
  if (stopped_ || free_.empty()) return nullptr;
  CAudioBuffer* b = free_.back();
  free_.pop_back();
  return b;
}

void CAudioBufferPool::PutData(CAudioBuffer* buffer, bool wake) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    data_.push_back(buffer);
  }
  if (wake) changed_.notify_all();
}

CAudioBuffer* CAudioBufferPool::GetData(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> hold(mutex_);
  auto ready = [&] { return stopped_ || woken_ || !data_.empty(); };
  if (timeout_ms == kNoLimit) {
    changed_.wait(hold, ready);
  } else {
    changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms), ready);
  }
  woken_ = false;
  if (stopped_ || data_.empty()) return nullptr;
  CAudioBuffer* b = data_.front();
  data_.pop_front();
  return b;
}

void CAudioBufferPool::PutFree(CAudioBuffer* buffer) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    free_.push_back(buffer);
  }
  changed_.notify_all();
}

void CAudioBufferPool::Wake() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    woken_ = true;
  }
  changed_.notify_all();
}

void CAudioBufferPool::Stop() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

// ---- sink lists

HRESULT SinkList::Add(IAudioDataSink* sink, uint64_t user_value) {
  if (sink == nullptr) return E_POINTER;
  sinks_.Add(sink, user_value);
  return S_OK;
}

HRESULT SinkList::Remove(IAudioDataSink* sink) {
  if (sink == nullptr) return E_POINTER;
  sinks_.Remove(sink);
  return S_OK;
}

void SinkList::Deliver(const uint8_t* data, uint32_t length) {
  sinks_.Deliver([&](IAudioDataSink* sink, uint64_t user_value) { sink->OnAudioData(data, length, user_value); });
}

// ---- construction

void CAudioDevice::SetClockForTesting(Clock clock) { g_clock.store(clock); }
int CAudioDevice::EngineUsers() { return g_engine_users.load(); }

uint32_t CAudioDevice::Now() const {
  Clock clock = g_clock.load();
  return clock != nullptr ? clock() : WBASELIB::timeGetTime();
}

FRAMEWORKSDK::INonDelegatingUnknown* CAudioDevice::CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                                  int32_t* result) {
  AVDEV_LOG("Call Interface CAudioDevice::CreateInstance\n");
  if (result == nullptr) return nullptr;
  auto* device = new CAudioDevice(outer, factory, result);
  if (*result < 0) {
    delete device;
    return nullptr;
  }
  return device;
}

CAudioDevice::CAudioDevice(IUnknown* outer, IComponentFactory* factory, int32_t* result)
    : CFrameUnknown("AudioDevice", outer, factory) {
  *result = E_FAIL;
  stmid_ = bridge::MallocStmID();
  engine_ = CNormalSpeexEngine::QueryInstance();
  if (engine_ == nullptr) {
    AVDEV_LOG("ERR:CNormalSpeexEngine::GetInstance Failed stmid[%d].\n", stmid_);
    return;
  }
  AVDEV_LOG("INF:CAudioDevice local stmid[%d].\n", stmid_);
  if (factory != nullptr &&
      factory->QueryInterface(IID_IConfigCenter, reinterpret_cast<void**>(&config_)) != S_OK) {
    config_ = nullptr;
    AVDEV_LOG("ERR:CAudioDevice QueryInterface IConfigCenter Component failed.\n");
  }
  BOOL header_v1 = FALSE, stereo = FALSE, rate48k = FALSE;
  if (config_ != nullptr && config_->GetBool("zodivi.trans.audioheader.v1", &header_v1) && header_v1) {
    if (!config_->GetBool("zodivi.audio.channel.stereo", &stereo)) stereo = FALSE;
    if (!config_->GetBool("zodivi.audio.sample.48k", &rate48k)) rate48k = FALSE;
  } else {
    header_v1 = FALSE;
  }
  audio_filter::AudioInitWaveFormat(&format_, rate48k ? 48000 : 16000, stereo ? 2 : 1);
  frame_bytes_ = audio_filter::AudioGetDataLenWithFormat(&format_, 20);
  pending_buffer_.resize(audio_filter::AudioGetDataLenWithFormat(&format_, 1000));

  player_group_ = std::make_unique<audio_filter::CAudioGroup>(false);
  if (!player_group_->Start(format_)) {
    AVDEV_LOG("ERR:m_pPlayerMixGroup start stmid[%d].\n", stmid_);
    player_group_.reset();
    return;
  }
  chain_ = bridge::CreateChain(format_, config_);
  if (chain_ == nullptr) {
    AVDEV_LOG("WAudio_Processer_Create Failed stmid[%d].\n", stmid_);
    return;
  }
  worker_ = std::thread([this] { ThreadProc(); });
  *result = S_OK;
}

CAudioDevice::~CAudioDevice() {
  AVDEV_LOG("INF:Destruction AudioDevice Component stmid[%d].\n", stmid_);
  stop_.store(true);
  pool_.Stop();
  if (worker_.joinable()) worker_.join();
  if (engine_ != nullptr) {
    {
      WBASELIB::WAutoLock hold(&device_lock_);
      if (engine_initialized_) ReleaseEngineUse(true);
    }
    CNormalSpeexEngine::ReleaseInstance();
    engine_ = nullptr;
  }
  if (chain_ != nullptr) bridge::DestroyChain(chain_);
  player_group_.reset();
  {
    WBASELIB::WAutoLock hold(&mix_.lock_);
    mix_.group.reset();
  }
  mix_.sinks.Clear();
  raw_sinks_.Clear();
  processed_sinks_.Clear();
  capture_sinks_.Clear();
  play_sinks_.Clear();
  sys_play_sinks_.Clear();
  {
    WBASELIB::WAutoLock hold(&map_lock_);
    remote_ids_.clear();
  }
  if (config_ != nullptr) config_->Release();
}

HRESULT CAudioDevice::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IAudioDevice) return GetComponentInterface(static_cast<IAudioDevice*>(this), out);
  if (iid == IID_IAudioEncSource) return GetComponentInterface(static_cast<IAudioEncSource*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

// ---- engine state

HRESULT CAudioDevice::InitAudioEngine() {
  AVDEV_LOG("Call Interface CAudioDevice::InitAudioEngine stmid[%d]\n", stmid_);
  if (engine_initialized_) return S_OK;
  ApplyDeviceChanges();
  HRESULT hr = engine_->Init(this, &format_, &param_);
  if (hr != S_OK) {
    AVDEV_LOG("ERR:CAudioDevice::InitAudioEngine stmid[%d] Init Fail[0x%x]!\n", stmid_, static_cast<unsigned>(hr));
    engine_->UnInitialize();
    return hr;
  }
  g_engine_users.fetch_add(1);
  g_engine_callback.store(this);
  engine_initialized_ = true;
  // A capture failure stays the result even when playback then starts.
  HRESULT result = S_OK;
  if (param_.bCapture) result = engine_->StartCapture(param_.nCapDevIndex);
  if (param_.bPlay) {
    const HRESULT play = engine_->StartPlay(param_.nPlayDevIndex);
    if (result == S_OK) result = play;
  }
  const int32_t aec = param_.nAEC, ans = param_.nANS, agc = param_.nAGC, aux = param_.nAux;
  SetParam(AUDIO_PARAM_AEC, &aec, 4);
  SetParam(AUDIO_PARAM_ANS, &ans, 4);
  SetParam(AUDIO_PARAM_AGC, &agc, 4);
  SetParam(AUDIO_PARAM_CAP_AUTO_VOLUME, &aux, 4);
  SetCapMute(param_.nCapMute != 0);
  SetPlayMute(param_.nPlayMute != 0);
  return result;
}

void CAudioDevice::ApplyDeviceChanges() {
  const int lost = lost_.exchange(0);
  param_.nCapDevIndex = cap_index_.load();
  param_.nPlayDevIndex = play_index_.load();
  if (lost & kCaptureLost) param_.bCapture = false;
  if (lost & kPlayLost) param_.bPlay = false;
}

HRESULT CAudioDevice::ReleaseEngineUse(bool destroying) {
  engine_initialized_ = false;
  const bool others = g_engine_users.fetch_sub(1) > 1;
  // Another device still using the engine keeps it running, unless the
  // engine would go on calling back this device after it is gone.
  if (others && !(destroying && g_engine_callback.load() == this)) return S_OK;
  void* self = this;
  g_engine_callback.compare_exchange_strong(self, nullptr);
  return engine_->UnInitialize();
}

HRESULT CAudioDevice::StartCapture(int index) {
  AVDEV_LOG("Call Interface CAudioDevice::StartCapture stmid[%d] nDevIndex[%d]\n", stmid_, index);
  if (engine_ == nullptr) return kNoEngine;
  WBASELIB::WAutoLock hold(&device_lock_);
  ApplyDeviceChanges();
  param_.nCapDevIndex = index;
  param_.bCapture = true;
  cap_index_.store(index);
  RememberDeviceName(true, index);
  if (engine_initialized_) return engine_->StartCapture(index);
  return InitAudioEngine();
}

HRESULT CAudioDevice::StartPlay(int index) {
  AVDEV_LOG("Call Interface CAudioDevice::StartPlay stmid[%d] nDevIndex[%d]\n", stmid_, index);
  if (engine_ == nullptr) return kNoEngine;
  WBASELIB::WAutoLock hold(&device_lock_);
  ApplyDeviceChanges();
  param_.nPlayDevIndex = index;
  param_.bPlay = true;
  play_index_.store(index);
  play_requested_.store(true);
  RememberDeviceName(false, index);
  if (engine_initialized_) return engine_->StartPlay(index);
  return InitAudioEngine();
}

HRESULT CAudioDevice::StopCapture() {
  AVDEV_LOG("Call Interface CAudioDevice::StopCapture stmid[%d]\n", stmid_);
  if (engine_ == nullptr) return kNoEngine;
  WBASELIB::WAutoLock hold(&device_lock_);
  ApplyDeviceChanges();
  param_.bCapture = false;
  if (!engine_initialized_) return S_OK;
  engine_->StopCapture();
  if (param_.bPlay) return S_OK;
  return ReleaseEngineUse();
}

HRESULT CAudioDevice::StopPlay() {
  AVDEV_LOG("Call Interface CAudioDevice::StopPlay stmid[%d]\n", stmid_);
  if (engine_ == nullptr) return kNoEngine;
  WBASELIB::WAutoLock hold(&device_lock_);
  ApplyDeviceChanges();
  param_.bPlay = false;
  play_requested_.store(false);
  if (!engine_initialized_) return S_OK;
  engine_->StopPlay();
  if (param_.bCapture) return S_OK;
  return ReleaseEngineUse();
}

HRESULT CAudioDevice::StartAudioDevice(int capture, int playback) {
  AVDEV_LOG("Call Interface CAudioDevice::StartAudioDevice stmid[%d] nCapDev[%d] nPlayDev[%d]\n", stmid_, capture,
            playback);
  HRESULT hr = StartCapture(capture);
  if (hr != S_OK) return hr;
  hr = StartPlay(playback);
  if (hr != S_OK) {
    StopCapture();
    return hr;
  }
  return S_OK;
}

HRESULT CAudioDevice::StopAudioDevice() {
  AVDEV_LOG("Call Interface CAudioDevice::StopAudioDevice stmid[%d]\n", stmid_);
  StopCapture();
  StopPlay();
  return S_OK;
}

HRESULT CAudioDevice::SetAudioEngine(int engine) {
  AVDEV_LOG("Call Interface CAudioDevice::SetAudioEngine stmid[%d] nEngineIndex[%d]\n", stmid_, engine);
  engine_index_ = engine;
  return S_OK;
}

// ---- devices, volumes, mutes

int CAudioDevice::GetCapDevicesCount() {
  AVDEV_LOG("Call Interface CAudioDevice::GetCapDevicesCount stmid[%d]\n", stmid_);
  return bridge::ManagerCapDevCount();
}

HRESULT CAudioDevice::GetCapDeviceInfo(int index, wchar_t* name, int length) {
  AVDEV_LOG("Call Interface CAudioDevice::GetCapDeviceInfo stmid[%d] nDevIndex[%d]\n", stmid_, index);
  return bridge::ManagerCapDevInfo(index, name, static_cast<unsigned>(length));
}

int CAudioDevice::GetPlayDevicesCount() { return engine_ != nullptr ? engine_->GetPlayDevCount() : 0; }

HRESULT CAudioDevice::GetPlayDeviceInfo(int index, wchar_t* name, int length) {
  AVDEV_LOG("Call Interface CAudioDevice::GetPlayDeviceInfo stmid[%d] nDevIndex[%d]\n", stmid_, index);
  return engine_ != nullptr ? engine_->GetPlayDevInfo(index, name, length) : S_OK;
}

#define ENGINE_CALL(expr)                          \
  do {                                             \
    if (engine_ == nullptr) return kNoEngine;      \
    WBASELIB::WAutoLock engine_hold(&device_lock_); \
    return engine_->expr;                          \
  } while (0)

HRESULT CAudioDevice::SetCapInputType(int input) {
  AVDEV_LOG("Call Interface CAudioDevice::SetCapInputType stmid[%d] dwInputType[%d]\n", stmid_, input);
  ENGINE_CALL(SetCapInputType(static_cast<uint32_t>(input)));
}
HRESULT CAudioDevice::SetCapVolume(int volume) {
  AVDEV_LOG("Call Interface CAudioDevice::SetCapVolume stmid[%d] nVolume[%d]\n", stmid_, volume);
  ENGINE_CALL(SetCapVolume(volume));
}
HRESULT CAudioDevice::SetPlayVolume(int volume) {
  AVDEV_LOG("Call Interface CAudioDevice::SetPlayVolume stmid[%d] nVolume[%d]\n", stmid_, volume);
  ENGINE_CALL(SetPlayVolume(volume));
}
HRESULT CAudioDevice::GetCapVolume(int* v, int* max, int* min) { ENGINE_CALL(GetCapVolume(v, max, min)); }
HRESULT CAudioDevice::GetPlayVolume(int* v, int* max, int* min) { ENGINE_CALL(GetPlayVolume(v, max, min)); }
HRESULT CAudioDevice::SetCapMute(bool mute) {
  AVDEV_LOG("Call Interface CAudioDevice::SetCapMute stmid[%d] bMute[%d]\n", stmid_, mute ? 1 : 0);
  if (engine_ == nullptr) return kNoEngine;
  WBASELIB::WAutoLock hold(&device_lock_);
  param_.nCapMute = mute ? 1 : 0;
  cap_mute_.store(param_.nCapMute);
  return engine_->SetCapMute(mute ? 1 : 0);
}
HRESULT CAudioDevice::SetPlayMute(bool mute) {
  AVDEV_LOG("Call Interface CAudioDevice::SetPlayMute stmid[%d] bMute[%d]\n", stmid_, mute ? 1 : 0);
  if (engine_ == nullptr) return kNoEngine;
  WBASELIB::WAutoLock hold(&device_lock_);
  param_.nPlayMute = mute ? 1 : 0;
  return engine_->SetPlayMute(mute ? 1 : 0);
}
HRESULT CAudioDevice::GetCapMute(signed char* mute) {
  AVDEV_LOG("Call Interface CAudioDevice::GetCapMute stmid[%d]\n", stmid_);
  if (mute == nullptr) return E_POINTER;
  ENGINE_CALL(GetCapMute(mute));
}
HRESULT CAudioDevice::GetPlayMute(signed char* mute) {
  if (mute == nullptr) return E_POINTER;
  ENGINE_CALL(GetPlayMute(mute));
}
HRESULT CAudioDevice::SetEchoDelayTime(int ms) {
  AVDEV_LOG("CAudioDevice::SetEchoDelayTime delay:%d\n", ms);
  if (engine_ == nullptr) return 1;
  WBASELIB::WAutoLock hold(&device_lock_);
  return engine_->SetEchoDelayTime(ms);
}
HRESULT CAudioDevice::NotifyAudioDeviceChange() {
  if (engine_ != nullptr) engine_->UpdateAudioDevice();
  return S_OK;
}

HRESULT CAudioDevice::GetCapEnergy(int* energy, int* max, int* min) {
  SetTriple(energy, engine_ != nullptr ? engine_->GetCapEnergy() : 0, max, 100, min, 0);
  return S_OK;
}
HRESULT CAudioDevice::GetPlayEnergy(int* energy, int* max, int* min) {
  SetTriple(energy, engine_ != nullptr ? engine_->GetPlayEnergy() : 0, max, 100, min, 0);
  return S_OK;
}

// ---- parameters

HRESULT CAudioDevice::SetParam(int id, const void* value, int size) {
  if (value == nullptr) return E_POINTER;
  if (size <= 0) return E_FAIL;
  const int32_t v = ReadValue(value, size);
  if (size == 4) AVDEV_LOG("Call Interface CAudioDevice::SetParam stmid[%d] ParamType = %d,Value = %d.\n", stmid_, id, v);
  bool taken = false;
  {
    WBASELIB::WAutoLock hold(&device_lock_);
    if (engine_ != nullptr && engine_->SupportParam(id)) {
      engine_->SetParam(id, value, size);
      taken = true;
    }
    switch (id) {
      case AUDIO_PARAM_AEC: param_.nAEC = v; break;
      case AUDIO_PARAM_ANS: param_.nANS = v; break;
      case AUDIO_PARAM_VAD: param_.nVAD = v; break;
      case AUDIO_PARAM_AGC: param_.nAGC = v; break;
      case AUDIO_PARAM_CAP_AUTO_VOLUME: param_.nAux = v; break;
      default: break;
    }
  }
  switch (id) {
    case AUDIO_PARAM_ANS:
    case AUDIO_PARAM_VAD:
    case AUDIO_PARAM_AGC:
      if (!taken && chain_ != nullptr)
        taken = bridge::ChainSetParam(chain_, static_cast<uint32_t>(id), v);
      break;
    case kParamPitch:
    case AUDIO_ENC_PARAM_BITRATE:
      taken = chain_ != nullptr && bridge::ChainSetParam(chain_, static_cast<uint32_t>(id), v);
      break;
    case kParamEnergyMix:
      energy_mix_.store(v != 0);
      break;
    default:
      break;
  }
  return taken ? S_OK : E_FAIL;
}

HRESULT CAudioDevice::GetParam(int id, void* value, int size) {
  if (value == nullptr) return E_POINTER;
  switch (id) {
    case AUDIO_PARAM_AEC:
    case AUDIO_PARAM_ANS:
    case AUDIO_PARAM_VAD:
    case AUDIO_PARAM_AGC:
    case AUDIO_PARAM_CAP_AUTO_VOLUME: {
      int32_t v;
      {
        WBASELIB::WAutoLock hold(&device_lock_);
        v = id == AUDIO_PARAM_AEC   ? param_.nAEC
            : id == AUDIO_PARAM_ANS ? param_.nANS
            : id == AUDIO_PARAM_VAD ? param_.nVAD
            : id == AUDIO_PARAM_AGC ? param_.nAGC
                                    : param_.nAux;
      }
      return WriteValue(value, size, v);
    }
    case AUDIO_PARAM_ENCODER:
    case AUDIO_ENC_PARAM_BITRATE: {
      if (chain_ == nullptr || size < 4) return E_FAIL;
      int32_t v = 0;
      if (!bridge::ChainGetParam(chain_, static_cast<uint32_t>(id), &v)) return E_FAIL;
      return WriteValue(value, size, v);
    }
    case kParamEnergyMix:
      return WriteValue(value, size, energy_mix_.load() ? 1 : 0);
    case kParamAecInstance: {
      if (engine_ == nullptr) return E_FAIL;
      WBASELIB::WAutoLock hold(&device_lock_);
      return engine_->GetParam(id, value, size) == S_OK ? S_OK : E_FAIL;
    }
    default:
      return E_FAIL;
  }
}

// ---- formats and sinks

HRESULT CAudioDevice::GetPlayDataFormat(tWAVEFORMATEX* format) {
  AVDEV_LOG("Call Interface CAudioDevice::GetPlayDataFormat stmid[%d]\n", stmid_);
  if (format == nullptr) return E_POINTER;
  *format = format_;
  return S_OK;
}
HRESULT CAudioDevice::GetCapProcessedDataFormat(tWAVEFORMATEX* format) {
  if (format == nullptr) return E_POINTER;
  *format = format_;
  return S_OK;
}
HRESULT CAudioDevice::GetMixDataFormat(tWAVEFORMATEX* format) {
  AVDEV_LOG("Call Interface CAudioDevice::GetMixDataFormat stmid[%d]\n", stmid_);
  if (format == nullptr) return E_POINTER;
  *format = format_;
  return S_OK;
}
HRESULT CAudioDevice::GetSysPlayDataFormat(tWAVEFORMATEX*) { return S_OK; }
HRESULT CAudioDevice::GetRawCapDataFormat(tWAVEFORMATEX* format) {
  if (format == nullptr) return E_POINTER;
  if (engine_ == nullptr) return E_FAIL;
  return engine_->GetCapRawDataFormat(format);
}

HRESULT CAudioDevice::AddPlayDataSink(IAudioDataSink* sink, uint64_t user_value) {
  AVDEV_LOG("Call Interface CAudioDevice::AddPlayDataSink stmid[%d] pSink[%p]\n", stmid_, static_cast<void*>(sink));
  return play_sinks_.Add(sink, user_value);
}
HRESULT CAudioDevice::RemovePlayDataSink(IAudioDataSink* sink) {
  AVDEV_LOG("Call Interface CAudioDevice::RemovePlayDataSink stmid[%d] pSink[%p]\n", stmid_,
            static_cast<void*>(sink));
  return play_sinks_.Remove(sink);
}
HRESULT CAudioDevice::AddSysPlayDataSink(IAudioDataSink* sink, uint64_t) {
  AVDEV_LOG("Call Interface CAudioDevice::AddSysPlayDataSink pSink[%p]\n", static_cast<void*>(sink));
  return sink == nullptr ? E_POINTER : S_OK;
}
HRESULT CAudioDevice::RemoveSysPlayDataSink(IAudioDataSink* sink) {
  AVDEV_LOG("Call Interface CAudioDevice::RemoveSysPlayDataSink pSink[%p]\n", static_cast<void*>(sink));
  return sink == nullptr ? E_POINTER : S_OK;
}
HRESULT CAudioDevice::AddCapDataSink(IAudioDataSink* sink, uint64_t user_value) {
  AVDEV_LOG("Call Interface CAudioDevice::AddCapDataSink stmid[%d] pSink[%p]\n", stmid_, static_cast<void*>(sink));
  return capture_sinks_.Add(sink, user_value);
}
HRESULT CAudioDevice::RemoveCapDataSink(IAudioDataSink* sink) {
  AVDEV_LOG("Call Interface CAudioDevice::RemoveCapDataSink stmid[%d] pSink[%p]\n", stmid_,
            static_cast<void*>(sink));
  return capture_sinks_.Remove(sink);
}
HRESULT CAudioDevice::AddRawCapDataSink(IAudioDataSink* sink, uint64_t v) { return raw_sinks_.Add(sink, v); }
HRESULT CAudioDevice::RemoveRawCapDataSink(IAudioDataSink* sink) { return raw_sinks_.Remove(sink); }
HRESULT CAudioDevice::AddCapProcessedDataSink(IAudioDataSink* sink, uint64_t v) {
  return processed_sinks_.Add(sink, v);
}
HRESULT CAudioDevice::RemoveCapProcessedDataSink(IAudioDataSink* sink) { return processed_sinks_.Remove(sink); }

HRESULT CAudioDevice::AddMixDataSink(IAudioDataSink* sink, uint64_t user_value) {
  AVDEV_LOG("Call Interface CAudioDevice::AddMixDataSink stmid[%d] pSink[%p]\n", stmid_, static_cast<void*>(sink));
  if (sink == nullptr) return E_POINTER;
  bool started = false;
  {
    WBASELIB::WAutoLock hold(&mix_.lock_);
    const HRESULT hr = AddMixDataSinkLocked(sink, user_value, &started);
    if (hr != S_OK) return hr;
  }
  // The worker sleeps without a limit while there is no mixing: it now has
  // a step to keep.
  if (started) pool_.Wake();
  return S_OK;
}

HRESULT CAudioDevice::AddMixDataSinkLocked(IAudioDataSink* sink, uint64_t user_value, bool* started) {
  if (!mix_.group) {
    auto group = std::make_unique<audio_filter::CAudioGroup>(false);
    if (!group->Start(format_)) {
      AVDEV_LOG("ERR:m_pInOutMixGroup start stmid[%d].\n", stmid_);
      return E_FAIL;
    }
    tWAVEFORMATEX pcm = format_;
    audio_filter::AudioNormalizeWaveFormat(&pcm);
    mix_.buffer.assign(pcm.nAvgBytesPerSec / 100, 0);
    mix_.play_source = group->AddSource(2, &pcm, 0);
    mix_.capture_source = group->AddSource(2, &pcm, 0);
    mix_.clock = Now();
    mix_.group = std::move(group);
    *started = true;
    AVDEV_LOG("m_pInOutMixGroup[%p] PlaySrcID[%d] MixCapProcSrcID[%d] .\n", static_cast<void*>(mix_.group.get()),
              mix_.play_source, mix_.capture_source);
  }
  mix_.sinks.Add(sink, user_value);
  return S_OK;
}

HRESULT CAudioDevice::RemoveMixDataSink(IAudioDataSink* sink) {
  AVDEV_LOG("Call Interface CAudioDevice::RemoveMixDataSink stmid[%d] pSink[%p]\n", stmid_,
            static_cast<void*>(sink));
  bool removed = false;
  {
    WBASELIB::WAutoLock hold(&mix_.lock_);
    removed = mix_.sinks.Erase(sink);
    if (mix_.sinks.Empty() && mix_.group) {
      AVDEV_LOG("delete m_pInOutMixGroup[%p] stmid[%d].\n", static_cast<void*>(mix_.group.get()), stmid_);
      mix_.group.reset();
      mix_.buffer.clear();
    }
  }
  // Outside the mix lock: the sink may be in its call, waiting for a lock
  // whose holder waits for the mix lock.
  if (removed) mix_.sinks.WaitForDelivery();
  return S_OK;
}

HRESULT CAudioDevice::EnableDataOutput(int on) {
  output_enabled_.store(static_cast<uint8_t>(on) != 0);
  return S_OK;
}

// ---- sources

uint32_t CAudioDevice::AddSource(int type, int) { return AddSource(type, static_cast<const tWAVEFORMATEX*>(nullptr)); }

uint32_t CAudioDevice::AddSource(int type, const tWAVEFORMATEX* format) {
  const uint32_t remote = bridge::HaveDeviceManager() ? bridge::MallocStmID() : 0;
  const uint32_t id = player_group_ ? player_group_->AddSource(type, format, remote) : 0;
  if (id != 0) {
    WBASELIB::WAutoLock hold(&map_lock_);
    remote_ids_.emplace(id, remote);
  }
  AVDEV_LOG("Call Interface CAudioDevice::AddSource stmid[%d] SourceID[%d] remotestmid[%d]\n", stmid_, id, remote);
  return id;
}

HRESULT CAudioDevice::RemoveSource(uint32_t source) {
  AVDEV_LOG("Call Interface CAudioDevice::RemoveSource stmid[%d] dwSourceID[%d]\n", stmid_, source);
  const bool removed = player_group_ && player_group_->RemoveSource(source);
  WBASELIB::WAutoLock hold(&map_lock_);
  remote_ids_.erase(source);
  return removed ? S_OK : E_FAIL;
}

uint32_t CAudioDevice::GetRemoteStmID(uint32_t source) {
  WBASELIB::WAutoLock hold(&map_lock_);
  auto it = remote_ids_.find(source);
  return it != remote_ids_.end() ? it->second : 0;
}

HRESULT CAudioDevice::SetSyncTime(uint32_t source, IPlaySyncTime* clock) {
  AVDEV_LOG("Call Interface CAudioDevice::SetSyncTime stmid[%d]\n", stmid_);
  return player_group_ && player_group_->SetSyncTime(source, clock) ? S_OK : E_FAIL;
}

int CAudioDevice::SourceIsExist(uint32_t source) {
  AVDEV_LOG("Call Interface CAudioDevice::SourceIsExist stmid[%d] dwSourceID[%d]\n", stmid_, source);
  return player_group_ && player_group_->SourceIsExist(source) ? 1 : 0;
}

HRESULT CAudioDevice::WriteSource(uint32_t source, const uint8_t* data, uint32_t length) {
  if (!play_requested_.load() || !player_group_) return E_FAIL;
  return player_group_->WriteSource(source, data, length) ? S_OK : E_FAIL;
}

HRESULT CAudioDevice::SetSourceVolume(uint32_t source, int volume) {
  AVDEV_LOG("Call Interface CAudioDevice::SetSourceVolume stmid[%d] dwSourceID[%d] nVolume[%d]\n", stmid_, source,
            volume);
  if (player_group_) player_group_->SetSourceVolume(source, volume);
  return S_OK;
}

HRESULT CAudioDevice::GetSourceVolume(uint32_t source, int* volume, int* max, int* min) {
  SetTriple(volume, player_group_ ? player_group_->GetSourceVolume(source) : 0, max, 100, min, 0);
  return S_OK;
}

HRESULT CAudioDevice::GetSourceEnergy(uint32_t source, int* energy, int* max, int* min) {
  SetTriple(energy, player_group_ ? player_group_->GetSourceEnergy(source) : 0, max, 100, min, 0);
  return S_OK;
}

HRESULT CAudioDevice::SetSourceAlwaysMix(uint32_t source, signed char on) {
  if (player_group_) player_group_->SetSourceAlwaysMix(source, on != 0);
  return S_OK;
}

// ---- loopback, soft mute, delay test

HRESULT CAudioDevice::SetPlayLocal(signed char on) {
  AVDEV_LOG("Call Interface CAudioDevice::SetPlayLocal stmid[%d] bPlay[%d]\n", stmid_, on);
  WBASELIB::WAutoLock hold(&loopback_lock_);
  if (on != 0) {
    // Switching on while on keeps the one loopback source there is.
    if (loopback_source_.load() == 0 && player_group_)
      loopback_source_.store(player_group_->AddSource(1, nullptr, 0));
    play_local_.store(true);
  } else {
    play_local_.store(false);
    const uint32_t id = loopback_source_.exchange(0);
    if (id != 0 && player_group_) player_group_->RemoveSource(id);
  }
  return S_OK;
}

HRESULT CAudioDevice::GetPlayLocal(signed char* on) {
  AVDEV_LOG("Call Interface CAudioDevice::GetPlayLocal stmid[%d]\n", stmid_);
  if (on == nullptr) return E_POINTER;
  *on = play_local_.load() ? 1 : 0;
  return S_OK;
}

HRESULT CAudioDevice::SetPlaySoftMute(signed char on) {
  AVDEV_LOG("Call Interface CAudioDevice::SetPlaySoftMute stmid[%d] bMute[%d]\n", stmid_, on);
  soft_mute_.store(on != 0);
  return S_OK;
}

HRESULT CAudioDevice::GetPlaySoftMute(signed char* on) {
  AVDEV_LOG("Call Interface CAudioDevice::GetPlaySoftMute stmid[%d]\n", stmid_);
  if (on == nullptr) return E_POINTER;
  *on = soft_mute_.load() ? 1 : 0;
  return S_OK;
}

HRESULT CAudioDevice::StartDelayDetect(const char* path, unsigned int length, IAudioDeviceCallback* callback) {
  AVDEV_LOG("CAudioDevice::StartDelayDetect pfilename:%s, nSize:%d\n", path != nullptr ? path : "", length);
  WBASELIB::WAutoLock hold(&device_lock_);
  delay_callback_ = callback;
  delay_target_.store(callback);
  if (param_.bCapture && param_.bPlay && engine_ != nullptr)
    return engine_->StartDelayDetect(path, static_cast<int>(length));
  AVDEV_LOG("CAudioDevice::StartDelayDetect failed,audio device not opened.\n");
  return E_FAIL;
}

HRESULT CAudioDevice::StopDelayDetect() {
  AVDEV_LOG("CAudioDevice::StopDelayDetect\n");
  WBASELIB::WAutoLock hold(&device_lock_);
  if (param_.bCapture && param_.bPlay && engine_ != nullptr) return engine_->StopDelayDetect();
  AVDEV_LOG("CAudioDevice::StopDelayDetect failed,audio device not opened.\n");
  return E_FAIL;
}

// ---- engine callbacks (sound threads)

void CAudioDevice::Statistics(const char* title, std::atomic<uint32_t>& counter, std::atomic<uint32_t>& window,
                              uint32_t length, int device_index, bool capture) {
  const uint32_t bytes = counter.fetch_add(length) + length;
  const uint32_t now = Now();
  const uint32_t elapsed = now - window.load();
  if (elapsed < kStatsWindowMs) return;
  window.store(now);
  counter.store(0);
  std::string name;
  {
    WBASELIB::WAutoLock hold(&names_lock_);
    name = capture ? cap_name_ : play_name_;
  }
  Zorvex::LogJson record;
  record.StartObject();
  record.AddString("title", title);
  record.AddUint("stmid", stmid_);
  record.AddInt("devid", device_index);
  record.AddString("devname", name.c_str());
  record.AddUint("samrt", static_cast<uint32_t>(static_cast<uint64_t>(bytes) * 500 / elapsed));
  record.EndObject();
  AVDEV_LOG("%s", record.ToString());
}

void CAudioDevice::RememberDeviceName(bool capture, int index) {
  std::string name;
  wchar_t wide[256] = {};
  if (engine_ != nullptr && index >= 0) {
    const HRESULT hr = capture ? engine_->GetCapDevInfo(index, wide, 256) : engine_->GetPlayDevInfo(index, wide, 256);
    if (hr == S_OK) {
      wide[255] = L'\0';
      char utf8[1024];
      if (WBASELIB::ConvertUnicodeToUtf8(wide, utf8, sizeof utf8) > 0) name = utf8;
    }
  }
  WBASELIB::WAutoLock hold(&names_lock_);
  (capture ? cap_name_ : play_name_) = name;
}

void CAudioDevice::QueueCopy(const uint8_t* data, uint32_t length, uint32_t kind, bool wake) {
  CAudioBuffer* b = pool_.GetFree(0);
  if (b == nullptr) return;  // the worker is behind: this copy is dropped
  if (b->data.size() < length) b->data.resize(length);
  std::memcpy(b->data.data(), data, length);
  b->length = length;
  b->kind = kind;
  if (kind == CAudioBuffer::kProcessedCapture) {
    const uint32_t queued = queued_capture_bytes_.fetch_add(length) + length;
    // A block that leaves the encoder's frame unfinished can wait for the
    // one that finishes it: the frames, and the moments they are encoded,
    // stay the same. Should the worker be busy with an older block, it finds
    // this one before it sleeps.
    if (!wake) {
      const uint32_t pending = discard_pending_.load() ? 0 : pending_seen_.load();
      wake = pending + queued >= frame_bytes_;
    }
  }
  pool_.PutData(b, wake);
}

void CAudioDevice::HandlePlayCallback(uint8_t* buffer, uint32_t length) {
  Statistics("audioplay", g_play_bytes, play_window_, length, play_index_.load(), false);
  const uint32_t m = player_group_ ? player_group_->MixRead(energy_mix_.load(), buffer, length) : 0;
  if (m < length) std::memset(buffer + m, 0, length - m);
  last_play_result_.store(static_cast<int>(m));
  if (m == 0) return;
  if (soft_mute_.load()) std::memset(buffer, 0, m);
  // The copy is for the played-sound sinks and the mix alone: with neither
  // the worker is left asleep.
  if (play_sinks_.Empty() && mix_.sinks.Empty()) return;
  QueueCopy(buffer, m, CAudioBuffer::kPlayback);
}

void CAudioDevice::HandleCaptureRawCallback(const uint8_t* data, uint32_t length) {
  Statistics("audiocap", g_raw_bytes, raw_window_, length, cap_index_.load(), true);
  if (cap_mute_.load() != 0) return;
  if (raw_sinks_.Empty()) return;
  QueueCopy(data, length, CAudioBuffer::kRawCapture);
}

void CAudioDevice::HandleCaptureProcessedCallback(const uint8_t* data, uint32_t length) {
  const uint32_t bytes = g_processed_bytes.fetch_add(length) + length;
  const uint32_t now = Now();
  const uint32_t elapsed = now - processed_window_.load();
  if (elapsed >= kStatsWindowMs) {
    processed_window_.store(now);
    g_processed_bytes.store(0);
    AVDEV_LOG("INF:CAudioDevice::HandleCaptureProcessedCallback stmid[%d] br[%d kbps].\n", stmid_,
              static_cast<int>(static_cast<uint64_t>(bytes) * 8 / elapsed));
  }
  if (cap_mute_.load() != 0) return;
  const bool mixing = !mix_.sinks.Empty();
  if (capture_sinks_.Empty() && !mixing && processed_sinks_.Empty() && !play_local_.load()) {
    // The accumulation is the worker's: it discards it before the next block.
    discard_pending_.store(true);
    return;
  }
  // The processed-block sinks, the mix and the loopback take every block as
  // it comes; the encoder alone takes whole frames.
  QueueCopy(data, length, CAudioBuffer::kProcessedCapture, mixing || !processed_sinks_.Empty() || play_local_.load());
}

void CAudioDevice::HandleDelayDetectCallback(DELAY_DETECT_STATE state, int delay) {
  AVDEV_LOG("CAudioDevice::HandleDelayDetectCallback state:%d,nDelay:%d \n", static_cast<int>(state), delay);
  if (IAudioDeviceCallback* cb = delay_target_.load()) cb->OnDelayDetect(state, delay);
}

void CAudioDevice::HandleDeviceChangeCallback(AudioDeviceChangeType type, int index) {
  AVDEV_LOG("CAudioDevice::HandleDeviceChangeCallback Change Type[%d],DevID[%d] \n", static_cast<int>(type), index);
  // The engine calls this under its own lock, so the device lock (taken
  // before the engine's elsewhere) is not taken here: the requested state
  // is kept in step through its atomic mirrors and applied at the next
  // start.
  switch (type) {
    case AUDIO_DEVICE_CAP_LOST:
      cap_index_.store(-1);
      lost_.fetch_or(kCaptureLost);
      break;
    case AUDIO_DEVICE_CAP_MOVED: cap_index_.store(index); break;
    case AUDIO_DEVICE_PLAY_LOST:
      play_index_.store(-1);
      play_requested_.store(false);
      lost_.fetch_or(kPlayLost);
      break;
    case AUDIO_DEVICE_PLAY_MOVED: play_index_.store(index); break;
    default: break;
  }
}

// ---- worker

void CAudioDevice::ThreadProc() {
  pthread_setname_np(pthread_self(), kWorkerThreadName);
  while (!stop_.load()) {
    // Asleep until a block comes or, while mixing, the next step is due:
    // an idle device costs no wake-ups.
    uint32_t wait_ms = CAudioBufferPool::kNoLimit;
    {
      WBASELIB::WAutoLock hold(&mix_.lock_);
      if (mix_.group) {
        const uint32_t since = Now() - mix_.clock;
        wait_ms = since >= kMixStepMs ? 0 : kMixStepMs - since;
      }
    }
    if (CAudioBuffer* item = pool_.GetData(wait_ms)) {
      HandleItem(item);
      pool_.PutFree(item);
    }
    bool step = false;
    {
      WBASELIB::WAutoLock hold(&mix_.lock_);
      if (mix_.group && Now() - mix_.clock >= kMixStepMs) {
        // Fixed steps: a worker that fell behind catches up one step a pass.
        mix_.clock += kMixStepMs;
        step = true;
      }
    }
    if (step) ProcessMixData();
  }
}

void CAudioDevice::HandleItem(CAudioBuffer* item) {
  const uint8_t* data = item->data.data();
  const uint32_t n = item->length;
  switch (item->kind) {
    case CAudioBuffer::kRawCapture:
      raw_sinks_.Deliver(data, n);
      break;
    case CAudioBuffer::kProcessedCapture: {
      {
        WBASELIB::WAutoLock hold(&mix_.lock_);
        if (mix_.group) mix_.group->WriteSource(mix_.capture_source, data, n);
      }
      ProcessCaptureData(data, n);
      // Published before the block stops counting as queued: a sound thread
      // reading between the two sees too much, never too little.
      pending_seen_.store(pending_);
      queued_capture_bytes_.fetch_sub(n);
      break;
    }
    case CAudioBuffer::kPlayback: {
      {
        WBASELIB::WAutoLock hold(&mix_.lock_);
        if (mix_.group) mix_.group->WriteSource(mix_.play_source, data, n);
      }
      play_sinks_.Deliver(data, n);
      break;
    }
    case CAudioBuffer::kSysPlayback:
      sys_play_sinks_.Deliver(data, n);
      break;
    default:
      break;
  }
}

void CAudioDevice::ProcessMixData() {
  {
    WBASELIB::WAutoLock hold(&mix_.lock_);
    if (!mix_.group || mix_.buffer.empty()) return;
    const uint32_t m = mix_.group->MixRead(false, mix_.buffer.data(), static_cast<uint32_t>(mix_.buffer.size()));
    if (m == 0) return;
    mixed_.assign(mix_.buffer.data(), mix_.buffer.data() + m);
  }
  // Without the mix lock: a sink (a recorder) takes its own lock, whose
  // holders reach the mix lock through the audio manager.
  const uint32_t length = static_cast<uint32_t>(mixed_.size());
  mix_.sinks.Deliver(
      [&](IAudioDataSink* sink, uint64_t user_value) { sink->OnAudioData(mixed_.data(), length, user_value); });
}

void CAudioDevice::ProcessCaptureData(const uint8_t* data, uint32_t length) {
  if (discard_pending_.exchange(false)) pending_ = 0;
  processed_sinks_.Deliver(data, length);
  const bool play_local = play_local_.load();
  if (capture_sinks_.Empty() && !play_local) return;
  const uint32_t capacity = static_cast<uint32_t>(pending_buffer_.size());
  // A block longer than the free part of the buffer goes in by pieces, each
  // drained into frames before the next, so nothing is written past the end.
  while (length > 0) {
    const uint32_t piece = std::min(length, capacity - pending_);
    std::memcpy(pending_buffer_.data() + pending_, data, piece);
    pending_ += piece;
    data += piece;
    length -= piece;
    uint32_t read = 0;
    while (pending_ - read >= frame_bytes_) {
      AudioStreamPacket packet;
      packet.pInputData = pending_buffer_.data() + read;
      packet.nInputLen = frame_bytes_;
      packet.pOutputBuffer = encoded_;
      packet.nOutputCapacity = kEncodedBytes;
      read += frame_bytes_;
      if (bridge::ChainProcess(chain_, &packet) && packet.nOutputLen > 0) {
        const uint32_t out = static_cast<uint32_t>(packet.nOutputLen);
        if (play_local) {
          const uint32_t loop = loopback_source_.load();
          if (loop != 0 && player_group_) player_group_->WriteSource(loop, encoded_, out);
        }
        if (output_enabled_.load()) capture_sinks_.Deliver(encoded_, out);
      }
    }
    if (read > 0) {
      std::memmove(pending_buffer_.data(), pending_buffer_.data() + read, pending_ - read);
      pending_ -= read;
    }
  }
}

FRAMEWORKSDK::INonDelegatingUnknown* CreateAudioDeviceComponent(IUnknown* outer, IComponentFactory* factory,
                                                                int32_t* result) {
  return CAudioDevice::CreateInstance(outer, factory, result);
}

}  // namespace av_device
