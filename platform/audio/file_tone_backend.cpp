#include "platform/audio/file_tone_backend.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/audio/audio_log.h"
#include "platform/media_times.h"

namespace platform::audio {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kRecordingBufferBytes = 64 * 1024;

std::atomic<int64_t> g_capture_start_ns{0};
std::atomic<int64_t> g_playback_start_ns{0};

uint32_t ReadLe32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

int64_t FileToneBackend::LastStreamStartNs(bool input) {
  return (input ? g_capture_start_ns : g_playback_start_ns).load();
}

bool ReadPcmWavHeader(FILE* file, int* channels, int* rate, uint32_t* data_bytes) {
  uint8_t h[44];
  if (file == nullptr || std::fread(h, 1, sizeof(h), file) != sizeof(h)) return false;
  if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0 || std::memcmp(h + 12, "fmt ", 4) != 0 ||
      std::memcmp(h + 36, "data", 4) != 0)
    return false;
  const uint16_t tag = ReadLe16(h + 20);
  const uint16_t ch = ReadLe16(h + 22);
  const uint32_t sr = ReadLe32(h + 24);
  const uint16_t bits = ReadLe16(h + 34);
  if (tag != 1 || bits != 16 || (ch != 1 && ch != 2) || sr < 8000 || sr > 48000) return false;
  *channels = ch;
  *rate = static_cast<int>(sr);
  *data_bytes = ReadLe32(h + 40);
  return true;
}

bool WritePcmWavHeader(FILE* file, int channels, int rate, uint32_t data_bytes) {
  uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  PutLe32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe32(h + 16, 16);
  PutLe16(h + 20, 1);
  PutLe16(h + 22, static_cast<uint16_t>(channels));
  PutLe32(h + 24, static_cast<uint32_t>(rate));
  PutLe32(h + 28, static_cast<uint32_t>(rate * channels * 2));
  PutLe16(h + 32, static_cast<uint16_t>(channels * 2));
  PutLe16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  PutLe32(h + 40, data_bytes);
  return std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof(h), file) == sizeof(h);
}

// One open stream: its source or recording; in paced mode the backend's
// clock thread steps it.
class FileToneBackend::Stream : public AudioStream {
 public:
  Stream(FileToneBackend* owner, bool input, int channels, int rate, uint32_t frames, StreamCallback callback)
      : owner_(owner), input_(input), channels_(channels), rate_(rate), frames_(frames),
        callback_(std::move(callback)), buffer_(static_cast<size_t>(frames) * channels) {}

  ~Stream() override { Close(); }

  bool Open(std::string* error) {
    const FileToneConfig& config = owner_->config_;
    if (input_ && !config.capture_wav.empty()) {
      file_ = std::fopen(config.capture_wav.c_str(), "rb");
      int ch = 0, sr = 0;
      uint32_t bytes = 0;
      if (file_ == nullptr || !ReadPcmWavHeader(file_, &ch, &sr, &bytes)) {
        *error = "cannot read the capture WAV file " + config.capture_wav;
        return false;
      }
    } else if (!input_ && !config.playback_wav.empty()) {
      file_ = std::fopen(config.playback_wav.c_str(), "wb");
      // A stereo 48 kHz recording is 192 KB a second: written in pieces of
      // a third of a second, not 4 KB. Nothing reads the samples before the
      // closing header gives their size.
      if (file_ != nullptr) std::setvbuf(file_, nullptr, _IOFBF, kRecordingBufferBytes);
      if (file_ == nullptr || !WritePcmWavHeader(file_, channels_, rate_, 0)) {
        *error = "cannot write the playback WAV file " + config.playback_wav;
        return false;
      }
    }
    if (config.paced)
      owner_->Schedule(this, std::chrono::nanoseconds(static_cast<int64_t>(frames_) * 1000000000 / rate_));
    return true;
  }

  void Close() override {
    if (closed_.exchange(true)) return;
    if (owner_->config_.paced) owner_->Unschedule(this);
    owner_->Forget(this);
    if (file_ != nullptr) {
      if (!input_) {
        WritePcmWavHeader(file_, channels_, rate_, recorded_);
      }
      std::fclose(file_);
      file_ = nullptr;
    }
  }

  double Latency() const override { return static_cast<double>(frames_) / rate_; }

  bool input() const { return input_; }

  // One buffer through the callback.
  void Step() {
    if (input_) {
      Produce();
      callback_(buffer_.data(), frames_);
    } else {
      std::memset(buffer_.data(), 0, buffer_.size() * sizeof(int16_t));
      callback_(buffer_.data(), frames_);
      if (file_ != nullptr) recorded_ += static_cast<uint32_t>(std::fwrite(buffer_.data(), 1, buffer_.size() * 2, file_));
    }
  }

 private:
  void Produce() {
    if (file_ != nullptr) {
      size_t got = std::fread(buffer_.data(), sizeof(int16_t), buffer_.size(), file_);
      std::fill(buffer_.begin() + static_cast<long>(got), buffer_.end(), 0);
      return;
    }
    const FileToneConfig& config = owner_->config_;
    for (uint32_t i = 0; i < frames_; ++i) {
      const double value = config.tone_amplitude * std::sin(2.0 * kPi * config.tone_hz * static_cast<double>(phase_) / rate_);
      ++phase_;
      for (int c = 0; c < channels_; ++c) buffer_[static_cast<size_t>(i) * channels_ + c] = static_cast<int16_t>(std::lround(value));
    }
    phase_ %= static_cast<uint64_t>(rate_);
  }

 public:
  // Before the first paced buffer: the tick it is due at is the moment the
  // file's first sample stands for, so a sample's place in the file is its
  // time, for measuring a sound's way between two programs.
  void NoteStart(std::chrono::steady_clock::time_point at) {
    const int64_t start_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    (input_ ? g_capture_start_ns : g_playback_start_ns).store(start_ns);
    NoteMediaTime(input_ ? "capture_start" : "playback_start", rate_, start_ns);
  }

 private:

  FileToneBackend* owner_;
  const bool input_;
  const int channels_;
  const int rate_;
  const uint32_t frames_;
  StreamCallback callback_;
  std::vector<int16_t> buffer_;
  FILE* file_ = nullptr;
  uint32_t recorded_ = 0;
  uint64_t phase_ = 0;
  std::atomic<bool> closed_{false};
};

FileToneBackend::FileToneBackend(FileToneConfig config) : config_(std::move(config)) {
  if (!config_.capture_wav.empty()) {
    FILE* file = std::fopen(config_.capture_wav.c_str(), "rb");
    uint32_t bytes = 0;
    if (file == nullptr || !ReadPcmWavHeader(file, &wav_channels_, &wav_rate_, &bytes)) {
      PLATFORM_AUDIO_LOG("ERR:FileToneBackend capture file [%s] is not a 16-bit PCM WAV file\n",
                         config_.capture_wav.c_str());
      wav_channels_ = 0;
    }
    if (file != nullptr) std::fclose(file);
  }
}

FileToneBackend::~FileToneBackend() {
  {
    WBASELIB::WAutoLock hold(&lock_);
    clock_stop_ = true;
  }
  clock_changed_.notify_all();
  if (clock_.joinable()) clock_.join();
}

void FileToneBackend::Schedule(Stream* stream, Clock::duration period) {
  WBASELIB::WAutoLock hold(&lock_);
  Paced paced{stream, Clock::now(), period, false};
  // Joins a running stream of the same period on its ticks: one clock for
  // both directions, as a sound card has.
  for (const Paced& other : paced_) {
    if (other.period == period) {
      paced.next = other.next;
      break;
    }
  }
  paced_.push_back(paced);
  if (!clock_.joinable()) clock_ = std::thread([this] { RunClock(); });
  clock_changed_.notify_all();
}

void FileToneBackend::Unschedule(Stream* stream) {
  lock_.Lock();
  paced_.erase(std::remove_if(paced_.begin(), paced_.end(), [&](const Paced& p) { return p.stream == stream; }),
               paced_.end());
  // From inside its own callback the step is this very call's caller.
  if (clock_.get_id() != std::this_thread::get_id()) {
    clock_changed_.wait(lock_, [&] {
      lock_.AssertHeld();
      return stepping_ != stream;
    });
  }
  lock_.UnLock();
}

FileToneBackend::Clock::duration FileToneBackend::Slack(Clock::duration period) const {
  const auto wake = std::chrono::duration_cast<Clock::duration>(config_.wake_period);
  return wake > period ? wake - period : Clock::duration::zero();
}

void FileToneBackend::RunClock() {
  pthread_setname_np(pthread_self(), kClockThreadName);
  lock_.Lock();
  while (!clock_stop_) {
    if (paced_.empty()) {
      // Nothing open: asleep until a stream comes, no wake-ups.
      clock_changed_.wait(lock_);
      continue;
    }
    auto due = std::min_element(paced_.begin(), paced_.end(), [](const Paced& a, const Paced& b) {
      return a.next < b.next || (a.next == b.next && a.stream->input() && !b.stream->input());
    });
    const Clock::time_point now = Clock::now();
    if (now < due->next) {
      // Asleep for a device period: until the first buffer that may wait
      // no longer (a copy: the list may change while waiting). Then every
      // buffer due by then is stepped, one after another, in the order of
      // their deadlines. This paces the device like a sound card's clock
      // would; it is the device, not a wait for an event (an opened or
      // closed stream ends the wait early).
      Clock::time_point wake = Clock::time_point::max();
      for (const Paced& p : paced_) wake = std::min(wake, p.next + Slack(p.period));
      clock_changed_.wait_until(lock_, wake);
      if (Clock::now() >= wake) clock_wakeups_.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    // Fixed steps: a clock that fell behind catches up, buffer by buffer.
    Stream* stream = due->stream;
    const bool first = !due->started;
    const Clock::time_point at = due->next;
    due->started = true;
    due->next += due->period;
    stepping_ = stream;
    lock_.UnLock();
    if (first) stream->NoteStart(at);
    stream->Step();
    lock_.Lock();
    stepping_ = nullptr;
    clock_changed_.notify_all();
  }
  lock_.UnLock();
}

bool FileToneBackend::GetDeviceInfo(int device, AudioDeviceInfo* info) const {
  if (device == kCaptureDevice) {
    info->name = config_.capture_wav.empty() ? "Tone generator" : "WAV file capture";
    info->max_input_channels = 2;
    info->max_output_channels = 0;
    return true;
  }
  if (device == kPlaybackDevice) {
    info->name = "WAV file recorder";
    info->max_input_channels = 0;
    info->max_output_channels = 2;
    return true;
  }
  return false;
}

bool FileToneBackend::IsFormatSupported(int device, bool input, int channels, int rate) const {
  if (input != (device == kCaptureDevice) || (device != kCaptureDevice && device != kPlaybackDevice)) return false;
  if (input && !config_.capture_wav.empty()) return channels == wav_channels_ && rate == wav_rate_;
  if (config_.formats.empty()) return (channels == 1 || channels == 2) && rate >= 8000 && rate <= 48000;
  for (const auto& [ch, sr] : config_.formats)
    if (ch == channels && sr == rate) return true;
  return false;
}

std::unique_ptr<AudioStream> FileToneBackend::OpenStream(int device, bool input, int channels, int rate,
                                                         uint32_t frames_per_buffer, StreamCallback callback,
                                                         std::string* error) {
  if (!IsFormatSupported(device, input, channels, rate)) {
    *error = "format not supported";
    return nullptr;
  }
  const uint32_t frames = config_.block_frames != 0 ? config_.block_frames : frames_per_buffer;
  if (frames == 0) {
    *error = "no buffer size";
    return nullptr;
  }
  {
    WBASELIB::WAutoLock hold(&lock_);
    if ((input ? capture_ : playback_) != nullptr) {
      *error = "device busy";
      return nullptr;
    }
  }
  auto stream = std::make_unique<Stream>(this, input, channels, rate, frames, std::move(callback));
  {
    // Registered before its thread starts, so Close always finds it.
    WBASELIB::WAutoLock hold(&lock_);
    (input ? capture_ : playback_) = stream.get();
  }
  if (!stream->Open(error)) return nullptr;
  return stream;
}

void FileToneBackend::Forget(Stream* stream) {
  WBASELIB::WAutoLock hold(&lock_);
  if (capture_ == stream) capture_ = nullptr;
  if (playback_ == stream) playback_ = nullptr;
}

bool FileToneBackend::Pump() {
  // The streams are closed only from the owner's thread, which is this one,
  // so they stay alive through the calls below.
  Stream* capture;
  Stream* playback;
  {
    WBASELIB::WAutoLock hold(&lock_);
    capture = capture_;
    playback = playback_;
  }
  if (capture != nullptr) capture->Step();
  if (playback != nullptr) playback->Step();
  return capture != nullptr || playback != nullptr;
}

}  // namespace platform::audio
