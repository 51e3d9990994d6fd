#include "Client/public_zodivi/ZODivi/waudio/audiomanager/alsa_audio_manager.h"

#include <cstdlib>
#include <cstring>

#include "Client/public_zodivi/ZODivi/waudio/audiomanager/waudio_log.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/waveformat/wave_format.h"
#include "baselib/wstring_convert.h"

namespace waudio {

namespace {

// Device names as the callers' buffers take them: at most 255 bytes of
// UTF-8 and at most `chars` - 1 characters, cut before a whole character
// (a longer name would not convert at all and read as empty).
constexpr size_t kNameBytes = 255;

std::string CutName(const std::string& name, int chars) {
  size_t end = 0;
  int count = 0;
  while (end < name.size() && count < chars - 1) {
    const unsigned char lead = static_cast<unsigned char>(name[end]);
    size_t width = 1;
    if (lead >= 0xF0) {
      width = 4;
    } else if (lead >= 0xE0) {
      width = 3;
    } else if (lead >= 0xC0) {
      width = 2;
    }
    if (end + width > kNameBytes || end + width > name.size()) break;
    end += width;
    ++count;
  }
  return name.substr(0, end);
}

void WriteName(const std::string& utf8, wchar_t* name, int length) {
  if (WBASELIB::ConvertUtf8ToUnicode(CutName(utf8, length).c_str(), name, length) <= 0) name[0] = L'\0';
}

}  // namespace

std::unique_ptr<platform::audio::AudioDeviceBackend> CreateFileToneBackendFromEnvironment() {
  platform::audio::FileToneConfig config;
  if (const char* file = std::getenv("ZORVEX_AUDIO_CAPTURE_FILE")) config.capture_wav = file;
  if (const char* file = std::getenv("ZORVEX_AUDIO_PLAYBACK_FILE")) config.playback_wav = file;
  if (const char* hz = std::getenv("ZORVEX_AUDIO_TONE_HZ")) config.tone_hz = std::atoi(hz);
  return std::make_unique<platform::audio::FileToneBackend>(config);
}

AlsaAudioManager::AlsaAudioManager(std::unique_ptr<platform::audio::AudioDeviceBackend> backend,
                                   FallbackFactory fallback)
    : backend_(std::move(backend)), fallback_(std::move(fallback)) {
  if (!fallback_) fallback_ = &CreateFileToneBackendFromEnvironment;
  if (backend_ == nullptr || !backend_->Initialized()) {
    WAUDIO_LOG("AlsaAudioManager call Pa_Initialize failed,err[%s]\n", "the sound devices did not start");
  }
  Enumerate();
  if (capture_map_.empty() && play_map_.empty()) {
    WAUDIO_LOG("WAR:AlsaAudioManager no sound device; using the file/tone devices\n");
    backend_ = fallback_();
    using_fallback_ = true;
    Enumerate();
  }
}

AlsaAudioManager::~AlsaAudioManager() {
  InnerStopPlay();
  InnerStopCapture();
  ReleaseBase();
  fallback_backend_.reset();
  backend_.reset();
}

void AlsaAudioManager::Enumerate() {
  capture_map_.clear();
  play_map_.clear();
  if (backend_ == nullptr || !backend_->Initialized()) return;
  for (int i = 0; i < backend_->DeviceCount(); ++i) {
    platform::audio::AudioDeviceInfo info;
    if (!backend_->GetDeviceInfo(i, &info)) continue;
    if (info.name.find(kSkippedDeviceName) != std::string::npos) {
      WAUDIO_LOG("AlsaAudioManager Find ThirdParty Soft Audio Engine !");
      continue;
    }
    if (info.max_input_channels > 0) capture_map_.push_back(i);
    if (info.max_output_channels > 0) play_map_.push_back(i);
  }
}

int AlsaAudioManager::DeviceOf(bool input, int index) const {
  const std::vector<int>& map = input ? capture_map_ : play_map_;
  if (index < 0 || index >= static_cast<int>(map.size())) return -1;
  return map[static_cast<size_t>(index)];
}

int AlsaAudioManager::GetCapDevicesCount() { return static_cast<int>(capture_map_.size()); }
int AlsaAudioManager::GetPlayDevicesCount() { return static_cast<int>(play_map_.size()); }

std::string AlsaAudioManager::DeviceName(bool input, int index) {
  const int device = DeviceOf(input, index);
  platform::audio::AudioDeviceInfo info;
  if (device < 0 || !backend_->GetDeviceInfo(device, &info)) return std::string();
  return info.name;
}

int AlsaAudioManager::GetCapDeviceInfo(int index, wchar_t* name, int length) {
  const int device = DeviceOf(true, index);
  if (device < 0) {
    WAUDIO_LOG("AlsaAudioManager not find capdev, idx[%u]\n", static_cast<unsigned>(index));
    return -1;
  }
  if (name != nullptr && length > 0) WriteName(DeviceName(true, index), name, length);
  return 0;
}

int AlsaAudioManager::GetPlayDeviceInfo(int index, wchar_t* name, int length) {
  const int device = DeviceOf(false, index);
  if (device < 0) {
    WAUDIO_LOG("AlsaAudioManager not find playdev, idx[%u]\n", static_cast<unsigned>(index));
    return -1;
  }
  if (name != nullptr && length > 0) WriteName(DeviceName(false, index), name, length);
  return 0;
}

int AlsaAudioManager::GetDefaultCapDeviceID() {
  const int def = backend_ != nullptr ? backend_->DefaultInputDevice() : -1;
  for (size_t i = 0; i < capture_map_.size(); ++i)
    if (capture_map_[i] == def) return static_cast<int>(i);
  return -1;
}

int AlsaAudioManager::GetDefaultPlayDeviceID() {
  const int def = backend_ != nullptr ? backend_->DefaultOutputDevice() : -1;
  for (size_t i = 0; i < play_map_.size(); ++i)
    if (play_map_[i] == def) return static_cast<int>(i);
  return -1;
}

bool AlsaAudioManager::IsCapFormatSurpported(int index, int rate, int channels) {
  const int device = DeviceOf(true, index);
  return device >= 0 && backend_->IsFormatSupported(device, true, channels, rate);
}

bool AlsaAudioManager::IsPlayFormatSurpported(int index, int rate, int channels) {
  const int device = DeviceOf(false, index);
  return device >= 0 && backend_->IsFormatSupported(device, false, channels, rate);
}

bool AlsaAudioManager::InnerStartCapture(int index, tWAVEFORMATEX* format) { return StartStream(true, index, format); }
bool AlsaAudioManager::InnerStartPlay(int index, tWAVEFORMATEX* format) { return StartStream(false, index, format); }

bool AlsaAudioManager::StartStream(bool input, int index, tWAVEFORMATEX* format) {
  WAUDIO_LOG(input ? "Start to capture audio from dev = %d\n" : "Start to play audio from dev = %d\n", index);
  int device = DeviceOf(input, index);
  if (device < 0) {
    WAUDIO_LOG(input ? "AlsaAudioManager not find capdev, idx[%u]\n" : "AlsaAudioManager not find playdev, idx[%u]\n",
               static_cast<unsigned>(index));
    return false;
  }
  uint16_t channels = 0;
  uint32_t rate = 0;
  if (!LookupStreamMode(input ? capture_mode() : play_mode(), &channels, &rate)) {
    WAUDIO_LOG(input ? "AlsaAudioManager Capture Mode Unsupported!!\n" : "AlsaAudioManager Play Mode Unsupported!!\n");
    return false;
  }
  if (TryOpen(backend_.get(), device, input, channels, rate, format)) return true;
  if (using_fallback_) return false;
  // The listed device does not open: the program still runs, on the
  // file/tone device of that direction.
  WAUDIO_LOG("WAR:AlsaAudioManager dev %d does not open; falling back to the file/tone device\n", index);
  if (fallback_backend_ == nullptr) fallback_backend_ = fallback_();
  if (fallback_backend_ == nullptr) return false;
  const int fallback_device = input ? fallback_backend_->DefaultInputDevice() : fallback_backend_->DefaultOutputDevice();
  return fallback_device >= 0 && TryOpen(fallback_backend_.get(), fallback_device, input, channels, rate, format);
}

bool AlsaAudioManager::TryOpen(platform::audio::AudioDeviceBackend* backend, int device, bool input, uint16_t channels,
                               uint32_t rate, tWAVEFORMATEX* format) {
  if (!backend->IsFormatSupported(device, input, channels, static_cast<int>(rate))) {
    bool found = false;
    for (const StreamMode& f : kFallbackFormats) {
      if (backend->IsFormatSupported(device, input, f.channels, static_cast<int>(f.rate))) {
        channels = f.channels;
        rate = f.rate;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  format->nChannels = channels;
  format->nSamplesPerSec = rate;
  audio_filter::AudioNormalizeWaveFormat(format);
  if (input) {
    capture_format_ = *format;
    CaptureFormatChosen(*format);
  } else {
    play_channels_ = channels;
    PlayFormatChosen(*format);
  }
  const uint32_t bytes_per_frame = channels * 2u;
  platform::audio::StreamCallback callback;
  if (input)
    callback = [this, bytes_per_frame](int16_t* samples, uint32_t frames) {
      PreHandleCapAudioData(reinterpret_cast<const uint8_t*>(samples), frames * bytes_per_frame);
    };
  else
    callback = [this, bytes_per_frame](int16_t* samples, uint32_t frames) {
      PreHandlePlayAudioData(reinterpret_cast<uint8_t*>(samples), frames * bytes_per_frame);
    };
  std::string error;
  auto stream = backend->OpenStream(device, input, channels, static_cast<int>(rate), rate / 100, callback, &error);
  if (stream == nullptr) {
    WAUDIO_LOG("AlsaAudioManager call Pa_OpenStream failed,err[%s]\n", error.c_str());
    return false;
  }
  (input ? capture_stream_ : play_stream_) = std::move(stream);
  return true;
}

void AlsaAudioManager::InnerStopCapture() {
  if (capture_stream_ != nullptr) capture_stream_->Close();
  capture_stream_.reset();
}

void AlsaAudioManager::InnerStopPlay() {
  if (play_stream_ != nullptr) play_stream_->Close();
  play_stream_.reset();
}

double AlsaAudioManager::CaptureLatency() const { return capture_stream_ != nullptr ? capture_stream_->Latency() : 0.0; }
double AlsaAudioManager::PlayLatency() const { return play_stream_ != nullptr ? play_stream_->Latency() : 0.0; }

}  // namespace waudio
