// The audio panel over this process's meeting core on real sound devices,
// for the tests and the benchmark: JACK clients as microphones, a watch on
// the blocks the meeting's engine takes from its device, the panel's store
// and media over the core, and the reading of what the other participant
// (the headless driver) played.
#pragma once

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudio/avdevice/audio_device.h"
#include "app/adaptors/config/conf_config_adaptor.h"
#include "app/models/params/av_param_conversions.h"
#include "app/ui/settings/adaptor_ports.h"
#include "app/ui/settings/tests/settings_fakes.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"
#include "platform/audio/audio_backend.h"

namespace settings_meeting {

using Clock = std::chrono::steady_clock;
using zvsettings::AdaptorSettingsMedia;

// A captured or played block whose peak reaches this is the tone (written
// at about a third of full scale); silence stays near 0.
constexpr int kLoud = 2000;

// A JACK client with two output ports carrying a sine (or silence): a
// microphone to PortAudio, listed under the client's name.
class JackSource {
 public:
  JackSource(const std::string& server, const std::string& name, double hz, float amplitude)
      : hz_(hz), amplitude_(amplitude) {
    jack_status_t status;
    client_ = jack_client_open(name.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                               server.c_str());
    if (client_ == nullptr) return;
    rate_ = jack_get_sample_rate(client_);
    ports_[0] = jack_port_register(client_, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    ports_[1] = jack_port_register(client_, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &JackSource::Process, this);
    if (jack_activate(client_) != 0) Close();
  }
  ~JackSource() { Close(); }
  bool ok() const { return client_ != nullptr; }

 private:
  void Close() {
    if (client_ != nullptr) jack_client_close(client_);
    client_ = nullptr;
  }
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackSource*>(arg);
    auto* left = static_cast<float*>(jack_port_get_buffer(self->ports_[0], frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(self->ports_[1], frames));
    const double step = 2 * M_PI * self->hz_ / self->rate_;
    for (jack_nframes_t i = 0; i < frames; ++i) {
      left[i] = right[i] = self->amplitude_ * static_cast<float>(std::sin(self->phase_));
      self->phase_ = std::fmod(self->phase_ + step, 2 * M_PI);
    }
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* ports_[2] = {nullptr, nullptr};
  double hz_;
  float amplitude_;
  double rate_ = 48000;
  double phase_ = 0;  // the process thread's only
};

// How many streams the engine opened on its devices, by direction: every
// open is a restart the other participants hear as a silence.
struct StreamOpens {
  std::atomic<int> capture{0};
  std::atomic<int> play{0};
};

// A sound back end that counts the streams opened on it.
class CountingBackend : public platform::audio::AudioDeviceBackend {
 public:
  CountingBackend(std::unique_ptr<platform::audio::AudioDeviceBackend> inner, StreamOpens* opens)
      : inner_(std::move(inner)), opens_(opens) {}
  bool Initialized() const override { return inner_->Initialized(); }
  int DeviceCount() const override { return inner_->DeviceCount(); }
  bool GetDeviceInfo(int device, platform::audio::AudioDeviceInfo* info) const override {
    return inner_->GetDeviceInfo(device, info);
  }
  int DefaultInputDevice() const override { return inner_->DefaultInputDevice(); }
  int DefaultOutputDevice() const override { return inner_->DefaultOutputDevice(); }
  bool IsFormatSupported(int device, bool input, int channels, int rate) const override {
    return inner_->IsFormatSupported(device, input, channels, rate);
  }
  std::unique_ptr<platform::audio::AudioStream> OpenStream(int device, bool input, int channels, int rate,
                                                           uint32_t frames_per_buffer,
                                                           platform::audio::StreamCallback callback,
                                                           std::string* error) override {
    auto stream = inner_->OpenStream(device, input, channels, rate, frames_per_buffer, std::move(callback), error);
    if (stream) ++(input ? opens_->capture : opens_->play);
    return stream;
  }

 private:
  std::unique_ptr<platform::audio::AudioDeviceBackend> inner_;
  StreamOpens* opens_;
};

// The blocks alice's engine takes from the device, before any processing
// (on the engine's thread): when the first loud one and the first quiet one
// after a mark came, and the longest time between two blocks since.
class CaptureWatch : public IAudioDataSink {
 public:
  void OnAudioData(const uint8_t* data, uint32_t size, uint64_t) override {
    int peak = 0;
    for (uint64_t i = 0; i + 1 < size; i += 2) {
      int16_t v;
      std::memcpy(&v, data + i, 2);
      peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(mu_);
    ++blocks_;
    std::optional<Clock::time_point>& first = peak >= kLoud ? loud_ : quiet_;
    if (!first) first = now;
    if (last_) longest_ = std::max(longest_, now - *last_);
    last_ = now;
    cv_.notify_all();
  }
  // Forgets what came before (a silence that began before the mark and
  // ends after it still counts, whole).
  void Mark() {
    std::lock_guard<std::mutex> lock(mu_);
    loud_.reset();
    quiet_.reset();
    blocks_ = 0;
    longest_ = Clock::duration::zero();
  }
  // The longest time without a block since the mark.
  Clock::duration Longest() {
    std::lock_guard<std::mutex> lock(mu_);
    return longest_;
  }
  // The first loud (or quiet) block since the mark, waited for up to `limit`.
  std::optional<Clock::time_point> Wait(bool loud, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, limit, [&] { return (loud ? loud_ : quiet_).has_value(); });
    return loud ? loud_ : quiet_;
  }
  // The first block of any level since the mark.
  std::optional<Clock::time_point> WaitAny(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, limit, [&] { return blocks_ > 0; });
    if (blocks_ == 0) return std::nullopt;
    return std::min(loud_.value_or(Clock::time_point::max()), quiet_.value_or(Clock::time_point::max()));
  }
  int blocks() {
    std::lock_guard<std::mutex> lock(mu_);
    return blocks_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int blocks_ = 0;
  std::optional<Clock::time_point> loud_;
  std::optional<Clock::time_point> quiet_;
  std::optional<Clock::time_point> last_;
  Clock::duration longest_ = Clock::duration::zero();
};

// The panels' store and media over this process's meeting core, as the
// adaptors give them to the windows: the audio and camera parameters in the
// core's configuration, Apply through the core's device manager.
class CoreStore : public settings_test::FakeStore {
 public:
  CoreStore(settings_test::Journal& journal, CConfDataContainer& data)
      : FakeStore(journal), config_(static_cast<CConfConfig*>(data.GetConfConfig())) {}
  bool ReadAudioParam(zvmodels::AudioParamObj* p) override { return config_.ReadAudioParam(p); }
  bool WriteAudioParam(const zvmodels::AudioParamObj& p) override {
    FakeStore::WriteAudioParam(p);
    return config_.WriteAudioParam(&p);
  }
  bool ReadVideoParam(zvmodels::VideoParamObj* p, uint8_t camera) override {
    return config_.ReadVideoParam(p, camera);
  }
  bool WriteVideoParam(const zvmodels::VideoParamObj& p, uint8_t camera) override {
    FakeStore::WriteVideoParam(p, camera);
    return config_.WriteVideoParam(&p, camera);
  }

 private:
  zvadaptors::ConfConfigAdaptor config_;
};

class CoreMedia : public AdaptorSettingsMedia {
 public:
  explicit CoreMedia(CConfDataContainer& data)
      : AdaptorSettingsMedia(nullptr, [&data] { return data.GetAudioDevice(); },
                             [&data] { return data.GetVideoDevice(0); }),
        data_(data) {}
  void ApplyAudioParam(const zvmodels::AudioParamObj& param) override {
    AudioParam record;
    if (zvmodels::audioParamFromObj(&param, &record)) data_.ApplyAudioParam(record, 0);
  }
  void StartAudioPlayer() override { data_.StartAudioPlayer(); }
  void StartAudioCapture() override { data_.StartAudioCapture(); }
  // The process's user list is not this core's: a listed camera is one
  // this user sends.
  bool CanOfferResolutions() override { return !CameraNames().empty(); }
  void SetVideoDeviceParam(uint8_t camera) override { data_.SetVideoDeviceParam(camera); }
  void ModifyDeviceMap(int64_t device) override { data_.ModifyDeviceMap(static_cast<int>(device)); }
  void ApplyVideoParam(const zvmodels::VideoParamObj& param) override {
    VideoParam record;
    if (zvmodels::videoParamFromObj(&param, &record)) data_.ApplyVideoParam(record, 0);
  }

 private:
  CConfDataContainer& data_;
};

// The first channel of a 16-bit PCM WAV file as the driver writes it (its
// header's sizes are written only when it closes: the samples are read to
// the end of the file), and its rate.
inline std::vector<int16_t> ReadPlayed(const std::string& path, int* rate) {
  std::ifstream f(path, std::ios::binary);
  const std::string d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (d.size() < 44 || d.compare(0, 4, "RIFF") != 0) return {};
  uint16_t channels = 0;
  uint32_t r = 0;
  std::memcpy(&channels, d.data() + 22, 2);
  std::memcpy(&r, d.data() + 24, 4);
  if (channels == 0) return {};
  *rate = static_cast<int>(r);
  std::vector<int16_t> out;
  for (size_t at = 44; at + 2 * channels <= d.size(); at += 2 * channels) {
    int16_t v;
    std::memcpy(&v, d.data() + at, 2);
    out.push_back(v);
  }
  return out;
}

// Per 10 ms of bob's playback: whether it held the tone.
inline std::vector<bool> LoudFrames(const std::vector<int16_t>& pcm, int rate) {
  const size_t frame = static_cast<size_t>(rate / 100);
  std::vector<bool> loud;
  for (size_t at = 0; frame > 0 && at + frame <= pcm.size(); at += frame) {
    int peak = 0;
    for (size_t i = at; i < at + frame; ++i) peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
    loud.push_back(peak >= kLoud);
  }
  return loud;
}

// The runs of loud frames: [first, last) frame pairs.
inline std::vector<std::pair<size_t, size_t>> LoudRuns(const std::vector<bool>& loud) {
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = 0; i < loud.size();) {
    if (!loud[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < loud.size() && loud[j]) ++j;
    runs.emplace_back(i, j);
    i = j;
  }
  return runs;
}

// The loopback service's demo users and the room the meeting tests use.
constexpr uint32_t kAlice = 1001;
constexpr uint32_t kBob = 1002;
constexpr uint32_t kRoom = 102;

// Writes the product file the meeting core starts from into `dir` (audio
// on, video as asked, no whiteboard) and answers its path.
inline std::string WriteProduct(const std::string& dir, bool video) {
  const std::string path = dir + "/config.xml";
  std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><Version>1.0.0.0</Version><ProductID>ZC</ProductID>"
                         "<ProductName>zorvex</ProductName><TerminalType>31</TerminalType><FrontSrvAppID>20</FrontSrvAppID>"
                         "<RoomAppID>11</RoomAppID><EntranceSrvAppID>22</EntranceSrvAppID><EnableAudio>1</EnableAudio>"
                         "<EnableVideo>"
                      << (video ? 1 : 0) << "</EnableVideo><EnableWB>0</EnableWB></root>";
  return path;
}

}  // namespace settings_meeting
