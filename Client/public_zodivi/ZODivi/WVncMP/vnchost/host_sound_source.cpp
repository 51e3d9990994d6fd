#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_sound_source.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vncmp_log.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audioprocess/audio_processer.h"
#include "Client/public_zodivi/include/zodivi/imultiavmp.h"
#include "vezororod/framework/config_center.h"

namespace vnchost {
namespace {

constexpr uint32_t kMsgFrame = 1;
constexpr uint32_t kShareBitRate = 32000;

}  // namespace

VNCHostSoundSource::VNCHostSoundSource(IComponentFactory* factory, IConfigCenter* config)
    : CFrameUnknown("VncHostSS", nullptr, factory), config_(config) {
  if (config_ != nullptr) config_->AddRef();
}

VNCHostSoundSource::~VNCHostSoundSource() {
  Stop();
  if (config_ != nullptr) config_->Release();
}

HRESULT VNCHostSoundSource::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IAudioEncSource) return GetComponentInterface(static_cast<IAudioEncSource*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT VNCHostSoundSource::AddDataSink(IAudioDataSink* sink, uint64_t user_value) {
  if (sink == nullptr) return E_POINTER;
  WBASELIB::WAutoLock hold(&sink_lock_);
  for (const auto& entry : sinks_)
    if (entry.first == sink) return 0;
  sinks_.emplace_back(sink, user_value);
  return 0;
}

HRESULT VNCHostSoundSource::RemoveDataSink(IAudioDataSink* sink) {
  WBASELIB::WAutoLock hold(&sink_lock_);
  sinks_.erase(std::remove_if(sinks_.begin(), sinks_.end(), [&](const auto& e) { return e.first == sink; }),
               sinks_.end());
  return 0;
}

HRESULT VNCHostSoundSource::Initialize(int share_mode) {
  share_mode_ = share_mode;
  if (share_mode == 4) {
    audio_filter::AudioInitWaveFormat(&format_, 16000, 1);
  } else {
    // The computer's own playback is not offered by this system's audio
    // device: without a format every frame length is 0 and input is ignored.
    format_ = tWAVEFORMATEX{};
  }
  frame_length_ = audio_filter::AudioGetDataLenWithFormat(&format_, 10);
  AudioProcessParam param;
  param.codecId = 2;
  param.inputFormat = format_;
  param.outputFormat = format_;
  chain_ = frame_length_ != 0 ? WAudio_Processer_Create(1, &param, config_) : nullptr;
  if (chain_ == nullptr) return E_FAIL;
  uint32_t rate = kShareBitRate;
  WAudio_Processer_SetParam(chain_, AUDIO_PARAM_BITRATE, &rate, sizeof rate);
  output_.assign(static_cast<size_t>(frame_length_) * 4, 0);
  block_.clear();
  return 0;
}

void VNCHostSoundSource::Destroy() {
  if (chain_ != nullptr) WAudio_Processer_Destroy(chain_);
  chain_ = nullptr;
  transport_ = nullptr;
  device_ = nullptr;
}

HRESULT VNCHostSoundSource::Start(IMultiAVMP* transport, IAudioDevice* device, int share_mode) {
  if (transport == nullptr || started_) return E_FAIL;
  transport_ = transport;
  device_ = device;
  if (Initialize(share_mode) != 0 ||
      transport->AddSource2(1, kSoundSourceId, static_cast<IAudioEncSource*>(this), static_cast<CHANNELTYPE>(2)) <
          0) {
    Destroy();
    return E_FAIL;
  }
  started_ = true;
  StartThread();
  return 0;
}

HRESULT VNCHostSoundSource::StartLocal(int share_mode) {
  if (started_ || Initialize(share_mode) != 0) {
    if (!started_) Destroy();
    return E_FAIL;
  }
  started_ = true;
  StartThread();
  return 0;
}

HRESULT VNCHostSoundSource::Stop() {
  if (!started_) return 0;
  StopThread();
  if (transport_ != nullptr) transport_->RemoveSource(1, kSoundSourceId);
  Destroy();
  started_ = false;
  WBASELIB::WAutoLock hold(&queue_lock_);
  while (!queue_.empty()) {
    free_.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  return 0;
}

void VNCHostSoundSource::OnAudioData(const uint8_t* data, uint32_t length, uint64_t kind) {
  if (kind == 1) OnNearAudioData(data, length);
}

HRESULT VNCHostSoundSource::WriteRawData(const uint8_t* data, uint32_t length) {
  OnNearAudioData(data, length);
  return 0;
}

uint32_t VNCHostSoundSource::OnNearAudioData(const uint8_t* data, uint32_t length) {
  const uint32_t frame = frame_length_;
  if (data == nullptr || frame == 0 || length < frame) return length;
  for (uint32_t at = 0; at + frame <= length; at += frame) {
    {
      WBASELIB::WAutoLock hold(&queue_lock_);
      std::vector<uint8_t> buffer;
      if (queue_.size() + free_.size() < kQueuedFrames || !free_.empty()) {
        if (!free_.empty()) {
          buffer = std::move(free_.back());
          free_.pop_back();
        }
      } else {
        // All three are waiting: the oldest gives way to the newest.
        buffer = std::move(queue_.front());
        queue_.pop_front();
      }
      buffer.assign(data + at, data + at + frame);
      queue_.push_back(std::move(buffer));
    }
    PostThreadMessage(this, kMsgFrame, 0, 0);
  }
  return length;
}

void VNCHostSoundSource::SetAudioVolume(int32_t volume) {
  int percent = 100;
  if (volume < -10000) {
    percent = 0;
  } else if (volume < 0) {
    percent = (volume + 10000) * 100 / 10000;
  }
  volume_percent_ = percent;
}

int32_t VNCHostSoundSource::GetAudioVolume() const { return volume_percent_ * 10000 / 100 - 10000; }

void VNCHostSoundSource::Process() {
  std::vector<uint8_t> frame;
  {
    WBASELIB::WAutoLock hold(&queue_lock_);
    if (queue_.empty()) return;
    frame = std::move(queue_.front());
    queue_.pop_front();
  }
  block_.insert(block_.end(), frame.begin(), frame.end());
  {
    WBASELIB::WAutoLock hold(&queue_lock_);
    free_.push_back(std::move(frame));
  }
  {
    std::lock_guard<std::mutex> hold(taken_mutex_);
    ++taken_;
  }
  taken_cv_.notify_all();
  if (block_.size() < 2 * static_cast<size_t>(frame_length_)) return;
  const int percent = volume_percent_;
  if (percent != 100) {
    for (size_t i = 0; i + 1 < block_.size(); i += 2) {
      int16_t sample = 0;
      std::memcpy(&sample, &block_[i], 2);
      sample = static_cast<int16_t>(sample * percent / 100);
      std::memcpy(&block_[i], &sample, 2);
    }
  }
  AudioStreamPacket packet;
  packet.pInputData = block_.data();
  packet.nInputLen = static_cast<uint32_t>(block_.size());
  packet.pOutputBuffer = output_.data();
  packet.nOutputCapacity = static_cast<uint32_t>(output_.size());
  if (WAudio_Processer_Process(chain_, &packet) && packet.nOutputLen > 0) {
    WBASELIB::WAutoLock hold(&sink_lock_);
    for (const auto& [sink, value] : sinks_) sink->OnAudioData(output_.data(), static_cast<uint32_t>(packet.nOutputLen), value);
  }
  block_.clear();
}

bool VNCHostSoundSource::WaitTaken(uint64_t count, int limit_ms) {
  std::unique_lock<std::mutex> hold(taken_mutex_);
  return taken_cv_.wait_for(hold, std::chrono::milliseconds(limit_ms), [&] { return taken_ >= count; });
}

int VNCHostSoundSource::ThreadProcEx() {
  for (;;) {
    WBASE_MSG msg{};
    const int got = WaitForThreadMsg(10, &msg);
    if (got == WBASELIB::WTHREAD_WAIT_STOP) break;
    Process();
  }
  return 0;
}

}  // namespace vnchost
