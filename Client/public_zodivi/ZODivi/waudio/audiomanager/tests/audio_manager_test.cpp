// The audio manager on the file/tone devices, driven one device buffer at a
// time (unpaced), so every block can be counted.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

#include "Client/public_zodivi/ZODivi/waudio/audiomanager/alsa_audio_manager.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/waveformat/wave_format.h"
#include "platform/audio/file_tone_backend.h"
#include "platform/audio/tests/log_capture.h"
#include "platform/audio/tests/scripted_backend.h"
#include "platform/audio/tests/sound_server.h"
#include "platform/audio/tests/temp_dir.h"
#include "Client/public_zodivi/ZODivi/waudio/audiomanager/waudio_api.h"
#include "platform/audio/volume_control.h"

namespace waudio {
namespace {

using platform::audio::FileToneBackend;
using platform::audio::FileToneConfig;
using zorvex_test::AudioLogCapture;

tWAVEFORMATEX Pcm(uint32_t rate, uint16_t channels) {
  tWAVEFORMATEX f;
  audio_filter::AudioInitWaveFormat(&f, rate, channels);
  return f;
}

using zorvex_test::TempDir;

// What the manager hands up, by kind.
struct Sink {
  std::mutex mutex;
  std::vector<uint32_t> raw_sizes;
  std::vector<uint32_t> processed_sizes;
  std::vector<int16_t> processed;
  int16_t next_play = 1;
  std::vector<std::pair<DELAY_DETECT_STATE, int>> delay_results;

  static int OnCapture(uint64_t user, uint64_t kind, const uint8_t* data, uint32_t length) {
    auto* self = reinterpret_cast<Sink*>(user);
    std::lock_guard<std::mutex> hold(self->mutex);
    if (kind == kCaptureRaw) {
      self->raw_sizes.push_back(length);
    } else {
      self->processed_sizes.push_back(length);
      const auto* s = reinterpret_cast<const int16_t*>(data);
      self->processed.insert(self->processed.end(), s, s + length / 2);
    }
    return 0;
  }
  // Plays a counting ramp, so gaps and repeats show in the recording.
  static int OnPlay(uint64_t user, uint64_t, uint8_t* buffer, uint32_t length) {
    auto* self = reinterpret_cast<Sink*>(user);
    auto* s = reinterpret_cast<int16_t*>(buffer);
    for (uint32_t i = 0; i < length / 2; ++i) s[i] = self->next_play++;
    return 0;
  }
  static int OnDelay(uint64_t user, DELAY_DETECT_STATE state, int value) {
    auto* self = reinterpret_cast<Sink*>(user);
    std::lock_guard<std::mutex> hold(self->mutex);
    self->delay_results.emplace_back(state, value);
    return 0;
  }
};

struct Rig {
  FileToneBackend* devices = nullptr;
  std::unique_ptr<AlsaAudioManager> manager;
  Sink sink;
};

// A manager over unpaced file/tone devices, without a system volume (unless
// given) and without a fall-back.
std::unique_ptr<Rig> MakeRig(FileToneConfig config, const tWAVEFORMATEX& app, std::map<std::string, int64_t> keys = {},
                             std::unique_ptr<IVolumeControl> volume = nullptr) {
  auto rig = std::make_unique<Rig>();
  config.paced = false;
  auto devices = std::make_unique<FileToneBackend>(config);
  rig->devices = devices.get();
  rig->manager = std::make_unique<AlsaAudioManager>(std::move(devices), [] { return nullptr; });
  rig->manager->SetConfigReader([keys](const char* key, int64_t* value) {
    auto it = keys.find(key);
    if (it == keys.end()) return false;
    *value = it->second;
    return true;
  });
  rig->manager->SetVolumeControl(std::move(volume));
  EXPECT_TRUE(rig->manager->InitBeforeRun(app));
  return rig;
}

bool SetInt(CAudioManagerBase* m, int id, int32_t value) { return m->SetParam(static_cast<uint32_t>(id), &value, 4); }
int32_t GetInt(CAudioManagerBase* m, int id) {
  int32_t value = -12345;
  EXPECT_TRUE(m->GetParam(static_cast<uint32_t>(id), &value, 4)) << id;
  return value;
}

std::vector<int16_t> ReadWavSamples(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  int ch = 0, rate = 0;
  uint32_t bytes = 0;
  std::vector<int16_t> samples;
  if (f != nullptr && platform::audio::ReadPcmWavHeader(f, &ch, &rate, &bytes)) {
    samples.resize(bytes / 2);
    samples.resize(std::fread(samples.data(), 2, samples.size(), f));
  }
  if (f != nullptr) std::fclose(f);
  return samples;
}

TEST(AudioManager, FifteenMillisecondCaptureBuffersAreReblockedToTen) {
  FileToneConfig config;
  config.block_frames = 720;  // 15 ms at 48000 Hz
  auto rig = MakeRig(config, Pcm(16000, 1));
  ASSERT_TRUE(rig->manager->StartCapture(0, reinterpret_cast<uint64_t>(&rig->sink), &Sink::OnCapture));
  tWAVEFORMATEX raw;
  rig->manager->GetCapRawDataFormat(&raw);
  EXPECT_EQ(raw.nChannels, 2);
  EXPECT_EQ(raw.nSamplesPerSec, 48000u);

  struct Step {
    size_t raw_blocks_after;
  } steps[] = {{1}, {3}, {4}, {6}};  // 15, 30, 45, 60 ms delivered
  for (const Step& s : steps) {
    rig->devices->Pump();
    std::lock_guard<std::mutex> hold(rig->sink.mutex);
    EXPECT_EQ(rig->sink.raw_sizes.size(), s.raw_blocks_after);
  }
  rig->manager->StopCapture();
  for (uint32_t size : rig->sink.raw_sizes) EXPECT_EQ(size, 1920u) << "48000 Hz stereo, 10 ms";
  ASSERT_EQ(rig->sink.processed_sizes.size(), 6u);
  for (uint32_t size : rig->sink.processed_sizes) EXPECT_EQ(size, 320u) << "16000 Hz mono, 10 ms";
}

TEST(AudioManager, PlaybackRemaindersKeepTheStreamWholeAndInOrder) {
  TempDir dir;
  FileToneConfig config;
  config.block_frames = 720;  // the device asks 15 ms at a time
  config.playback_wav = dir.File("out.wav");
  auto rig = MakeRig(config, Pcm(48000, 2));
  ASSERT_TRUE(rig->manager->StartPlay(0, reinterpret_cast<uint64_t>(&rig->sink), &Sink::OnPlay));
  for (int i = 0; i < 7; ++i) rig->devices->Pump();
  rig->manager->StopPlay();
  const std::vector<int16_t> played = ReadWavSamples(config.playback_wav);
  ASSERT_EQ(played.size(), 7u * 720 * 2);
  for (size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], static_cast<int16_t>(i + 1)) << "sample " << i;
}

TEST(AudioManager, CaptureMuteWithholdsOnlyProcessedBlocksAndPlayMuteSilences) {
  TempDir dir;
  FileToneConfig config;
  config.playback_wav = dir.File("out.wav");
  auto rig = MakeRig(config, Pcm(16000, 1), {{"zodivi.audio.capture.mode", 161}, {"zodivi.audio.play.mode", 161}});
  auto* user = reinterpret_cast<uint64_t*>(&rig->sink);
  ASSERT_TRUE(rig->manager->StartCapture(0, reinterpret_cast<uint64_t>(user), &Sink::OnCapture));
  ASSERT_TRUE(rig->manager->StartPlay(0, reinterpret_cast<uint64_t>(user), &Sink::OnPlay));
  ASSERT_TRUE(SetInt(rig->manager.get(), AUDIO_PARAM_CAP_MUTE, 1));
  ASSERT_TRUE(SetInt(rig->manager.get(), AUDIO_PARAM_PLAY_MUTE, 1));
  EXPECT_EQ(GetInt(rig->manager.get(), AUDIO_PARAM_CAP_MUTE), 1);
  EXPECT_EQ(GetInt(rig->manager.get(), AUDIO_PARAM_SYS_PLAY_MUTE), 1);
  for (int i = 0; i < 5; ++i) rig->devices->Pump();
  {
    std::lock_guard<std::mutex> hold(rig->sink.mutex);
    EXPECT_EQ(rig->sink.raw_sizes.size(), 5u);
    EXPECT_TRUE(rig->sink.processed_sizes.empty());
  }
  ASSERT_TRUE(SetInt(rig->manager.get(), AUDIO_PARAM_CAP_MUTE, 0));
  ASSERT_TRUE(SetInt(rig->manager.get(), AUDIO_PARAM_PLAY_MUTE, 0));
  rig->devices->Pump();
  rig->manager->StopCapture();
  rig->manager->StopPlay();
  EXPECT_EQ(rig->sink.processed_sizes.size(), 1u);
  const std::vector<int16_t> played = ReadWavSamples(config.playback_wav);
  ASSERT_EQ(played.size(), 6u * 160);
  for (size_t i = 0; i < 5 * 160; ++i) ASSERT_EQ(played[i], 0) << "muted playback is silence";
  EXPECT_NE(played[5 * 160], 0);
}

// A test sound: `samples` of 16-bit PCM counting from 1, as a WAV file
// (rate, channels) or as raw bytes with an optional leading blob.
void WriteSound(const std::string& path, int samples, bool wav, uint32_t rate = 16000, uint16_t channels = 1,
                const std::string& prefix = std::string()) {
  std::ofstream out(path, std::ios::binary);
  if (wav) {
    audio_filter::WaveHeaderType h{};
    std::memcpy(h.riffTag, "RIFF", 4);
    std::memcpy(h.waveTag, "WAVE", 4);
    std::memcpy(h.fmtTag, "fmt ", 4);
    std::memcpy(h.dataTag, "data", 4);
    h.fmtSize = 16;
    h.formatTag = 1;
    h.channels = channels;
    h.sampleRate = rate;
    h.bitsPerSample = 16;
    h.blockAlign = static_cast<uint16_t>(channels * 2);
    h.byteRate = rate * h.blockAlign;
    h.dataSize = static_cast<uint32_t>(samples * 2);
    h.riffSize = 36 + h.dataSize;
    out.write(reinterpret_cast<const char*>(&h), sizeof(h));
  }
  out << prefix;
  for (int i = 1; i <= samples; ++i) {
    int16_t s = static_cast<int16_t>(i);
    out.write(reinterpret_cast<const char*>(&s), 2);
  }
}

TEST(AudioManager, TestSoundPlaysWholeBlocksAndReportsItsEndOnce) {
  struct Case {
    const char* what;
    bool wav;
    std::string prefix;
    int16_t first_sample;
  } cases[] = {
      {"WAV file", true, "", 1},
      {"raw samples from the first byte", false, "", 1},
      // A header that is not a playable WAV: the whole file is raw samples,
      // its 44 header bytes included.
      {"8-bit WAV header", false, std::string("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\x80\x3e\0\0\x01\0\x08\0data\0\0\0\0", 44),
       static_cast<int16_t>(0x4952)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string sound = dir.File("sound.pcm");
    // 3.5 blocks of 160 samples: the half block is not played.
    WriteSound(sound, 560, c.wav, 16000, 1, c.prefix);
    FileToneConfig config;
    config.playback_wav = dir.File("out.wav");
    auto rig = MakeRig(config, Pcm(16000, 1), {{"zodivi.audio.play.mode", 161}});
    ASSERT_TRUE(rig->manager->StartPlay(0, 0, nullptr));
    ASSERT_TRUE(rig->manager->StartDelayDetect(sound.c_str(), static_cast<int>(sound.size()),
                                               reinterpret_cast<uint64_t>(&rig->sink), &Sink::OnDelay));
    for (int i = 0; i < 8; ++i) rig->devices->Pump();
    EXPECT_FALSE(rig->manager->IsTestFilePlaying());
    rig->manager->StopDelayDetect();
    rig->manager->StopPlay();
    std::vector<std::pair<DELAY_DETECT_STATE, int>> ends;
    for (auto r : rig->sink.delay_results)
      if (r.first == DELAY_DETECT_FILE_END) ends.push_back(r);
    EXPECT_EQ(ends.size(), 1u);
    const std::vector<int16_t> played = ReadWavSamples(config.playback_wav);
    ASSERT_EQ(played.size(), 8u * 160);
    EXPECT_EQ(played[0], c.first_sample);
    const int whole = 480;  // three whole blocks; the half block is not played
    for (size_t i = static_cast<size_t>(whole); i < played.size(); ++i) ASSERT_EQ(played[i], 0) << i;
    if (c.prefix.empty()) {
      for (int i = 0; i < whole; ++i) ASSERT_EQ(played[static_cast<size_t>(i)], i + 1);
    }
  }
}

TEST(AudioManager, TestSoundAtAnotherRateIsConvertedAndATooLongNameKeepsTheLastOne) {
  TempDir dir;
  const std::string sound = dir.File("sound48.wav");
  WriteSound(sound, 4800, true, 48000, 1);  // 100 ms at 48000 Hz
  FileToneConfig config;
  config.playback_wav = dir.File("out.wav");
  auto rig = MakeRig(config, Pcm(16000, 1), {{"zodivi.audio.play.mode", 161}});
  ASSERT_TRUE(rig->manager->StartPlay(0, 0, nullptr));
  ASSERT_TRUE(rig->manager->StartDelayDetect(sound.c_str(), static_cast<int>(sound.size()),
                                             reinterpret_cast<uint64_t>(&rig->sink), &Sink::OnDelay));
  for (int i = 0; i < 12; ++i) rig->devices->Pump();
  EXPECT_FALSE(rig->manager->IsTestFilePlaying()) << "10 blocks of sound, then its end";
  rig->manager->StopDelayDetect();

  // A 256-byte name is not taken: the test plays the previous file again.
  const std::string long_name(256, 'x');
  ASSERT_TRUE(rig->manager->StartDelayDetect(long_name.c_str(), 256, reinterpret_cast<uint64_t>(&rig->sink),
                                             &Sink::OnDelay));
  rig->devices->Pump();
  EXPECT_TRUE(rig->manager->IsTestFilePlaying());
  rig->manager->StopDelayDetect();
  rig->manager->StopPlay();
  const std::vector<int16_t> played = ReadWavSamples(config.playback_wav);
  ASSERT_EQ(played.size(), 13u * 160);
  auto sounding = [&](size_t block) {
    int nonzero = 0;
    for (size_t i = block * 160; i < (block + 1) * 160; ++i) nonzero += played[i] != 0;
    return nonzero;
  };
  EXPECT_GT(sounding(0), 100);
  EXPECT_EQ(sounding(11), 0);
  EXPECT_GT(sounding(12), 100) << "the old file plays again";
}

TEST(AudioManager, ModesFallBackInOrderAndRefusalsFail) {
  AudioLogCapture log;
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> formats;
    int64_t mode;
    bool opens;
    uint16_t channels;
    uint32_t rate;
  } cases[] = {
      {"mode 0 as asked", {{2, 48000}, {1, 16000}}, 0, true, 2, 48000},
      {"stereo 16 kHz before any mono", {{1, 48000}, {2, 16000}}, 0, true, 2, 16000},
      {"mono 44.1 kHz last", {{1, 44100}}, 0, true, 1, 44100},
      {"mode 161 as asked", {{1, 16000}, {2, 48000}}, 161, true, 1, 16000},
      {"refuses every format", {{1, 22050}}, 0, false, 0, 0},
      {"loopback mode", {{2, 48000}}, kLoopbackCaptureMode, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioLogCapture::Clear();
    FileToneConfig config;
    config.formats = c.formats;
    auto rig = MakeRig(config, Pcm(16000, 1), {{"zodivi.audio.capture.mode", c.mode}});
    EXPECT_EQ(rig->manager->StartCapture(0, 0, nullptr), c.opens);
    if (c.opens) {
      tWAVEFORMATEX raw;
      rig->manager->GetCapRawDataFormat(&raw);
      EXPECT_EQ(raw.nChannels, c.channels);
      EXPECT_EQ(raw.nSamplesPerSec, c.rate);
    }
    if (c.mode == kLoopbackCaptureMode) {
      EXPECT_TRUE(AudioLogCapture::Contains("AlsaAudioManager Capture Mode Unsupported!!"));
    }
    rig->manager->StopCapture();
  }
}

TEST(AudioManager, AListedDeviceThatDoesNotOpenFallsBackToTheFileDevices) {
  AudioLogCapture log;
  AudioLogCapture::Clear();
  FileToneConfig refusing;
  refusing.paced = false;
  refusing.formats = {{1, 22050}};
  auto manager = std::make_unique<AlsaAudioManager>(std::make_unique<FileToneBackend>(refusing), [] {
    FileToneConfig ok;
    ok.paced = false;
    return std::make_unique<FileToneBackend>(ok);
  });
  manager->SetVolumeControl(nullptr);
  ASSERT_TRUE(manager->InitBeforeRun(Pcm(16000, 1)));
  EXPECT_TRUE(manager->StartCapture(0, 0, nullptr));
  EXPECT_TRUE(AudioLogCapture::Contains("falling back to the file/tone device"));
  manager->StopCapture();

  // No device at all: the lists are the file/tone devices from the start.
  class Empty : public platform::audio::AudioDeviceBackend {
   public:
    bool Initialized() const override { return false; }
    int DeviceCount() const override { return 0; }
    bool GetDeviceInfo(int, platform::audio::AudioDeviceInfo*) const override { return false; }
    int DefaultInputDevice() const override { return -1; }
    int DefaultOutputDevice() const override { return -1; }
    bool IsFormatSupported(int, bool, int, int) const override { return false; }
    std::unique_ptr<platform::audio::AudioStream> OpenStream(int, bool, int, int, uint32_t, platform::audio::StreamCallback,
                                                             std::string*) override {
      return nullptr;
    }
  };
  AlsaAudioManager empty(std::make_unique<Empty>(), [] {
    FileToneConfig ok;
    ok.paced = false;
    return std::make_unique<FileToneBackend>(ok);
  });
  EXPECT_TRUE(empty.UsingFallback());
  EXPECT_EQ(empty.GetCapDevicesCount(), 1);
  EXPECT_EQ(empty.GetDefaultPlayDeviceID(), 0);
}

TEST(AudioManager, ParameterTable) {
  auto rig = MakeRig(FileToneConfig(), Pcm(16000, 1));
  CAudioManagerBase* m = rig->manager.get();
  // The loopback reference needs the loopback capture mode.
  EXPECT_TRUE(SetInt(m, AUDIO_PARAM_LOOPBACK_REF, 1));
  EXPECT_EQ(GetInt(m, AUDIO_PARAM_LOOPBACK_REF), 0);
  int64_t instance = -1;
  EXPECT_FALSE(m->GetParam(AUDIO_PARAM_AEC_INSTANCE, &instance, 4));
  EXPECT_TRUE(m->GetParam(AUDIO_PARAM_AEC_INSTANCE, &instance, 8));
  EXPECT_EQ(instance, 0);
  int32_t v = 1;
  EXPECT_FALSE(m->SetParam(AUDIO_PARAM_AEC, &v, 2)) << "only 4-byte values";
  EXPECT_FALSE(SetInt(m, AUDIO_PARAM_SYS_CAP_VOLUME, 10));
  EXPECT_FALSE(SetInt(m, AUDIO_PARAM_CAP_VOLUME, 10)) << "no volume control";
  EXPECT_FALSE(SetInt(m, AUDIO_PARAM_ENCODER, 1)) << "the capture chain's id";
  EXPECT_TRUE(SetInt(m, AUDIO_PARAM_AEC, 1));
  EXPECT_EQ(GetInt(m, AUDIO_PARAM_AEC), 1);
  EXPECT_TRUE(SetInt(m, AUDIO_PARAM_PREPROCESS, 5));
  EXPECT_EQ(GetInt(m, AUDIO_PARAM_PREPROCESS), 1);

  auto loop = MakeRig(FileToneConfig(), Pcm(16000, 1), {{"zodivi.audio.capture.mode", kLoopbackCaptureMode}});
  EXPECT_TRUE(SetInt(loop->manager.get(), AUDIO_PARAM_LOOPBACK_REF, 1));
  EXPECT_EQ(GetInt(loop->manager.get(), AUDIO_PARAM_LOOPBACK_REF), 1);
}

// Half of the scale either way against the real server's default sink.
TEST(AudioManager, FiftyPercentIsHalfTheSystemScale) {
  zorvex_test::PulseNullServer server;
  if (!server.Start()) GTEST_SKIP() << server.error();
  std::unique_ptr<IMixer> mixer = CreatePulseMixer(server.server());
  ASSERT_NE(mixer, nullptr);
  std::unique_ptr<IMixer> observer = CreatePulseMixer(server.server());
  ASSERT_NE(observer, nullptr);
  auto rig = MakeRig(FileToneConfig(), Pcm(16000, 1), {}, std::make_unique<VolumeControl>(std::move(mixer)));
  ASSERT_TRUE(rig->manager->StartPlay(0, 0, nullptr));
  ASSERT_TRUE(SetInt(rig->manager.get(), AUDIO_PARAM_PLAY_VOLUME, 50));
  const uint32_t sink = observer->FindDevice(MixerSide::kOutput, "zvnull");
  float scalar = 0;
  ASSERT_TRUE(observer->GetVolume(MixerSide::kOutput, sink, 0, &scalar));
  EXPECT_NEAR(scalar * 65535.0f, 32767.0f, 2.0f);
  EXPECT_EQ(GetInt(rig->manager.get(), AUDIO_PARAM_PLAY_VOLUME), 50);
  EXPECT_EQ(GetInt(rig->manager.get(), AUDIO_PARAM_SYS_PLAY_VOLUME), 50);
  rig->manager->StopPlay();
}

}  // namespace
}  // namespace waudio

namespace waudio {
namespace {

// Records which device ids the manager hands the system volume.
class RecordingVolume : public IVolumeControl {
 public:
  std::vector<int> speakers, microphones;
  bool OpenSpeaker(int id) override {
    speakers.push_back(id);
    return true;
  }
  bool CloseSpeaker() override { return true; }
  bool SetSpeakerMute(bool) override { return true; }
  bool GetSpeakerMute(bool*) override { return true; }
  bool SetSpeakerVolume(unsigned int) override { return true; }
  bool GetSpeakerVolume(unsigned int*) override { return true; }
  unsigned int MaxSpeakerVolume() override { return 65535; }
  unsigned int MinSpeakerVolume() override { return 0; }
  bool OpenMicrophone(int id) override {
    microphones.push_back(id);
    return true;
  }
  bool CloseMicrophone() override { return true; }
  bool SetMicrophoneMute(bool) override { return true; }
  bool GetMicrophoneMute(bool*) override { return true; }
  bool SetMicrophoneVolume(unsigned int) override { return true; }
  bool GetMicrophoneVolume(unsigned int*) override { return true; }
  unsigned int MaxMicrophoneVolume() override { return 65535; }
  unsigned int MinMicrophoneVolume() override { return 0; }
  bool SelectInputByType(unsigned int) override { return false; }
  bool GetInputType(unsigned int*) override { return false; }
  uint32_t FindDeviceId(bool input, const std::string& name) override {
    if (!input && name == "Speaker B") return 42;
    if (input && name == "Mic B") return 7;
    return 0;
  }
};

// The list index is not a device id: the default device is the mixer's
// default (0), another device its own id by name, and a device the mixer
// does not know is left alone.
TEST(AudioManager, SystemVolumeGetsTheDeviceBehindTheListIndex) {
  AudioLogCapture log;
  AudioLogCapture::Clear();
  zorvex_test::DeviceScript script;
  script.devices = {{"Mic A", 1, 0}, {"Mic B", 1, 0}, {"Speaker A", 0, 2}, {"Speaker B", 0, 2}, {"Speaker C", 0, 2}};
  script.default_input = 0;
  script.default_output = 2;
  AlsaAudioManager manager(script.Build(), [] { return nullptr; });
  auto volume = std::make_unique<RecordingVolume>();
  RecordingVolume* seen = volume.get();
  manager.SetVolumeControl(std::move(volume));
  ASSERT_TRUE(manager.InitBeforeRun(Pcm(16000, 1)));
  struct Case {
    int play_index;
    std::vector<int> opened;
  } cases[] = {{0, {0}}, {1, {0, 42}}, {2, {0, 42}}};
  for (const Case& c : cases) {
    ASSERT_TRUE(manager.StartPlay(c.play_index, 0, nullptr));
    EXPECT_EQ(seen->speakers, c.opened) << "play index " << c.play_index;
    manager.StopPlay();
  }
  EXPECT_TRUE(AudioLogCapture::Contains("ERR:OpenSpeaker failed,nDeviceID=2."));
  ASSERT_TRUE(manager.StartCapture(1, 0, nullptr));
  EXPECT_EQ(seen->microphones, std::vector<int>{7});
  manager.StopCapture();
}

}  // namespace
}  // namespace waudio

namespace waudio {
namespace {

// Restores one environment variable when it goes.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The file/tone devices stand in for a sound card: a meeting run on them
// must not set (or start) the machine's own mixer, even when there is one.
TEST(WAudioApiTest, FileDevicesLeaveTheSystemMixerAlone) {
  zorvex_test::PulseNullServer pulse;
  if (!pulse.Start()) GTEST_SKIP() << pulse.error();
  ScopedEnv server("PULSE_SERVER", pulse.server());
  ASSERT_NE(CreateSystemVolumeControl(), nullptr) << "no system mixer to leave alone";
  ScopedEnv backend("ZORVEX_AUDIO_BACKEND", "file");
  WAudioHandle handle = WAudio_Create();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(static_cast<CAudioManagerBase*>(handle)->GetVolumeControl(), nullptr);
  uint32_t volume = 30;
  EXPECT_FALSE(WAudio_SetParam(handle, AUDIO_PARAM_PLAY_VOLUME, &volume, sizeof(volume)));
  WAudio_Destroy(handle);
}

}  // namespace
}  // namespace waudio
