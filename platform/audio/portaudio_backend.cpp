#include "platform/audio/portaudio_backend.h"

#include <pa_jack.h>
#include <portaudio.h>

#include "platform/audio/audio_log.h"

namespace platform::audio {
namespace {

class PortAudioStream : public AudioStream {
 public:
  PortAudioStream(StreamCallback callback, int channels, bool input)
      : callback_(std::move(callback)), channels_(channels), input_(input) {}
  ~PortAudioStream() override { Close(); }

  bool Open(int device, int rate, uint32_t frames_per_buffer, std::string* error) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (info == nullptr) {
      *error = "no such device";
      return false;
    }
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = channels_;
    params.sampleFormat = paInt16;
    params.suggestedLatency = input_ ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
    params.hostApiSpecificStreamInfo = nullptr;
    PaError err = Pa_OpenStream(&stream_, input_ ? &params : nullptr, input_ ? nullptr : &params, rate,
                                frames_per_buffer, paNoFlag, &PortAudioStream::OnBuffer, this);
    if (err != paNoError) {
      *error = std::string("Pa_OpenStream: ") + Pa_GetErrorText(err);
      stream_ = nullptr;
      return false;
    }
    err = Pa_StartStream(stream_);
    if (err != paNoError) {
      *error = std::string("Pa_StartStream: ") + Pa_GetErrorText(err);
      Close();
      return false;
    }
    return true;
  }

  void Close() override {
    if (stream_ == nullptr) return;
    // Pa_CloseStream stops an active stream first (discarding what is queued)
    // and returns once the callback can no longer run.
    Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
    stream_ = nullptr;
  }

  double Latency() const override {
    if (stream_ == nullptr) return 0.0;
    const PaStreamInfo* info = Pa_GetStreamInfo(stream_);
    if (info == nullptr) return 0.0;
    return input_ ? info->inputLatency : info->outputLatency;
  }

 private:
  static int OnBuffer(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<PortAudioStream*>(user);
    void* buffer = self->input_ ? const_cast<void*>(input) : output;
    if (buffer != nullptr) self->callback_(static_cast<int16_t*>(buffer), static_cast<uint32_t>(frames));
    return paContinue;
  }

  StreamCallback callback_;
  int channels_;
  bool input_;
  PaStream* stream_ = nullptr;
};

}  // namespace

PortAudioBackend::PortAudioBackend(const std::string& jack_client_name) {
  if (!jack_client_name.empty()) {
    // PortAudio keeps the pointer, not the text: the name must outlive
    // every later Pa_Initialize.
    static std::string* const kept = new std::string;
    *kept = jack_client_name;
    PaJack_SetClientName(kept->c_str());
  }
  PaError err = Pa_Initialize();
  if (err != paNoError) {
    PLATFORM_AUDIO_LOG("ERR:PortAudioBackend Pa_Initialize failed,err[%s]\n", Pa_GetErrorText(err));
    return;
  }
  initialized_ = true;
}

PortAudioBackend::~PortAudioBackend() {
  if (!initialized_) return;
  PaError err = Pa_Terminate();
  if (err != paNoError) PLATFORM_AUDIO_LOG("ERR:PortAudioBackend Pa_Terminate failed,err[%s]\n", Pa_GetErrorText(err));
}

int PortAudioBackend::DeviceCount() const {
  if (!initialized_) return 0;
  int count = Pa_GetDeviceCount();
  return count < 0 ? 0 : count;
}

bool PortAudioBackend::GetDeviceInfo(int device, AudioDeviceInfo* info) const {
  if (!initialized_ || device < 0 || device >= DeviceCount()) return false;
  const PaDeviceInfo* pa = Pa_GetDeviceInfo(device);
  if (pa == nullptr) return false;
  info->name = pa->name != nullptr ? pa->name : "";
  info->max_input_channels = pa->maxInputChannels;
  info->max_output_channels = pa->maxOutputChannels;
  return true;
}

int PortAudioBackend::DefaultInputDevice() const {
  if (!initialized_) return -1;
  PaDeviceIndex index = Pa_GetDefaultInputDevice();
  return index == paNoDevice ? -1 : index;
}

int PortAudioBackend::DefaultOutputDevice() const {
  if (!initialized_) return -1;
  PaDeviceIndex index = Pa_GetDefaultOutputDevice();
  return index == paNoDevice ? -1 : index;
}

bool PortAudioBackend::IsFormatSupported(int device, bool input, int channels, int rate) const {
  if (!initialized_ || device < 0 || device >= DeviceCount()) return false;
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  if (info == nullptr) return false;
  PaStreamParameters params{};
  params.device = device;
  params.channelCount = channels;
  params.sampleFormat = paInt16;
  // The capture side's latency for both directions, as the streams of this
  // engine have always been checked.
  params.suggestedLatency = info->defaultLowInputLatency;
  params.hostApiSpecificStreamInfo = nullptr;
  return Pa_IsFormatSupported(input ? &params : nullptr, input ? nullptr : &params, rate) == paFormatIsSupported;
}

std::unique_ptr<AudioStream> PortAudioBackend::OpenStream(int device, bool input, int channels, int rate,
                                                          uint32_t frames_per_buffer, StreamCallback callback,
                                                          std::string* error) {
  if (!initialized_) {
    *error = "PortAudio is not initialised";
    return nullptr;
  }
  auto stream = std::make_unique<PortAudioStream>(std::move(callback), channels, input);
  if (!stream->Open(device, rate, frames_per_buffer, error)) return nullptr;
  return stream;
}

std::string PortAudioBackend::HostApiName(int device) const {
  if (!initialized_ || device < 0 || device >= DeviceCount()) return std::string();
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  const PaHostApiInfo* host = info != nullptr ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
  return host != nullptr && host->name != nullptr ? host->name : std::string();
}

}  // namespace platform::audio
