#include "platform/audio/volume_control.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/audio/pulse_library.h"
#include "platform/audio/tests/log_capture.h"
#include "platform/audio/tests/sound_server.h"

namespace waudio {
namespace {

using zorvex_test::AudioLogCapture;

// A mixer whose elements a test lays out: whether the master element
// exists, and each channel's volume and mute.
class TableMixer : public IMixer {
 public:
  bool has_default = true;
  bool master = true;
  float master_volume = 0;
  bool master_mute = false;
  std::vector<float> channel_volume;  // channels 1..n
  std::vector<bool> channel_mute;
  uint32_t last_set_device = 0;

  uint32_t DefaultDevice(MixerSide) override { return has_default ? 7 : 0; }
  uint32_t FindDevice(MixerSide, const std::string& name) override { return name == "known" ? 9 : 0; }
  bool HogProcess(MixerSide, uint32_t, int* pid) override {
    *pid = -1;
    return true;
  }
  bool Channels(MixerSide, uint32_t, uint16_t* channels) override {
    *channels = static_cast<uint16_t>(channel_volume.size());
    return true;
  }
  bool HasVolume(MixerSide, uint32_t, int e) override { return e == 0 ? master : e <= static_cast<int>(channel_volume.size()); }
  bool VolumeSettable(MixerSide s, uint32_t d, int e) override { return HasVolume(s, d, e); }
  bool GetVolume(MixerSide, uint32_t, int e, float* v) override {
    *v = e == 0 ? master_volume : channel_volume[e - 1];
    return true;
  }
  bool SetVolume(MixerSide, uint32_t d, int e, float v) override {
    last_set_device = d;
    (e == 0 ? master_volume : channel_volume[e - 1]) = v;
    return true;
  }
  bool HasMute(MixerSide, uint32_t, int e) override { return e == 0 ? master : e <= static_cast<int>(channel_mute.size()); }
  bool MuteSettable(MixerSide s, uint32_t d, int e) override { return HasMute(s, d, e); }
  bool GetMute(MixerSide, uint32_t, int e, bool* m) override {
    *m = e == 0 ? master_mute : static_cast<bool>(channel_mute[e - 1]);
    return true;
  }
  bool SetMute(MixerSide, uint32_t, int e, bool m) override {
    if (e == 0)
      master_mute = m;
    else
      channel_mute[e - 1] = m;
    return true;
  }
};

struct Fixture {
  TableMixer* mixer;
  std::unique_ptr<VolumeControl> control;
};

Fixture Make(bool master, std::vector<float> channels, std::vector<bool> mutes = {}) {
  auto mixer = std::make_unique<TableMixer>();
  mixer->master = master;
  mixer->channel_volume = std::move(channels);
  mixer->channel_mute = std::move(mutes);
  TableMixer* raw = mixer.get();
  return {raw, std::make_unique<VolumeControl>(std::move(mixer))};
}

TEST(VolumeControl, VolumeScaleRoundTripsThroughTheMasterElement) {
  struct Case {
    unsigned int set;
    float scalar;
    unsigned int read_back;
  } cases[] = {{65535, 1.0f, 65535}, {0, 0.0f, 0}, {32767, 32767 / 65535.0f, 32767}};
  for (const Case& c : cases) {
    Fixture f = Make(true, {0.1f, 0.1f});
    ASSERT_TRUE(f.control->OpenSpeaker(0));
    ASSERT_TRUE(f.control->SetSpeakerVolume(c.set));
    EXPECT_FLOAT_EQ(f.mixer->master_volume, c.scalar);
    EXPECT_FLOAT_EQ(f.mixer->channel_volume[0], 0.1f) << "the master is used when it exists";
    unsigned int v = 1;
    ASSERT_TRUE(f.control->GetSpeakerVolume(&v));
    EXPECT_EQ(v, c.read_back);
  }
  Fixture half = Make(true, {});
  half.mixer->master_volume = 0.5f;
  ASSERT_TRUE(half.control->OpenMicrophone(0));
  unsigned int v = 0;
  ASSERT_TRUE(half.control->GetMicrophoneVolume(&v));
  EXPECT_EQ(v, 32768u);
  EXPECT_FALSE(half.control->SetMicrophoneVolume(65536)) << "above the scale is refused";
}

TEST(VolumeControl, WithoutMasterEveryChannelIsSetAndTheirMeanRead) {
  Fixture f = Make(false, {0.25f, 0.75f});
  ASSERT_TRUE(f.control->OpenSpeaker(0));
  unsigned int v = 0;
  ASSERT_TRUE(f.control->GetSpeakerVolume(&v));
  EXPECT_EQ(v, 32768u);
  ASSERT_TRUE(f.control->SetSpeakerVolume(65535));
  EXPECT_FLOAT_EQ(f.mixer->channel_volume[0], 1.0f);
  EXPECT_FLOAT_EQ(f.mixer->channel_volume[1], 1.0f);
}

TEST(VolumeControl, ChannelMutesReadAsMutedOnlyWhenAllAre) {
  struct Case {
    std::vector<bool> mutes;
    bool expected;
  } cases[] = {{{true, true}, true}, {{true, false}, false}, {{false, false}, false}};
  for (const Case& c : cases) {
    Fixture f = Make(false, {0.5f, 0.5f}, c.mutes);
    ASSERT_TRUE(f.control->OpenMicrophone(0));
    bool muted = !c.expected;
    ASSERT_TRUE(f.control->GetMicrophoneMute(&muted));
    EXPECT_EQ(muted, c.expected);
  }
}

TEST(VolumeControl, NoElementsAndNoDeviceAreRefusedWithTheirLines) {
  AudioLogCapture log;
  AudioLogCapture::Clear();
  Fixture f = Make(false, {});
  EXPECT_FALSE(f.control->SetSpeakerVolume(100)) << "not open";
  EXPECT_TRUE(AudioLogCapture::Contains("  device ID has not been set"));
  ASSERT_TRUE(f.control->OpenSpeaker(0));
  EXPECT_FALSE(f.control->SetSpeakerVolume(100));
  EXPECT_TRUE(AudioLogCapture::Contains(" Unable to set a volume on any output channel"));
  EXPECT_FALSE(f.control->SetSpeakerMute(true));
  EXPECT_TRUE(AudioLogCapture::Contains(" Unable to set mute on any input channel"));
  EXPECT_FALSE(f.control->SelectInputByType(1));

  Fixture none = Make(true, {});
  none.mixer->has_default = false;
  EXPECT_FALSE(none.control->OpenSpeaker(0));
  EXPECT_TRUE(AudioLogCapture::Contains("get default ouput deviceId failed."));
  // A device id goes to the mixer as given; names are translated to ids.
  ASSERT_TRUE(none.control->OpenSpeaker(3));
  ASSERT_TRUE(none.control->SetSpeakerVolume(1000));
  EXPECT_EQ(none.mixer->last_set_device, 3u);
  EXPECT_EQ(none.control->FindDeviceId(false, "known"), 9u);
  EXPECT_EQ(none.control->FindDeviceId(false, "unknown"), 0u);
}

// The real PulseAudio server: the null sink and its monitor source.
TEST(VolumeControlPulse, SetsReadsAndMutesTheServersSinkAndSource) {
  zorvex_test::PulseNullServer server;
  if (!server.Start()) GTEST_SKIP() << server.error();
  std::unique_ptr<IMixer> mixer = CreatePulseMixer(server.server());
  ASSERT_NE(mixer, nullptr);
  VolumeControl control(std::move(mixer));

  const uint32_t sink = control.FindDeviceId(false, "zvnull");
  const uint32_t source = control.FindDeviceId(true, "zvnull.monitor");
  ASSERT_NE(sink, 0u);
  ASSERT_NE(source, 0u);
  EXPECT_EQ(control.FindDeviceId(false, "no such sink"), 0u);

  ASSERT_TRUE(control.OpenSpeaker(0)) << "the null sink is the default sink";
  ASSERT_TRUE(control.SetSpeakerVolume(32767));
  unsigned int v = 0;
  ASSERT_TRUE(control.GetSpeakerVolume(&v));
  EXPECT_NEAR(static_cast<int>(v), 32767, 2);
  ASSERT_TRUE(control.SetSpeakerMute(true));
  bool muted = false;
  ASSERT_TRUE(control.GetSpeakerMute(&muted));
  EXPECT_TRUE(muted);
  ASSERT_TRUE(control.SetSpeakerMute(false));
  ASSERT_TRUE(control.GetSpeakerMute(&muted));
  EXPECT_FALSE(muted);

  ASSERT_TRUE(control.OpenMicrophone(static_cast<int>(source)));
  ASSERT_TRUE(control.SetMicrophoneVolume(16384));
  ASSERT_TRUE(control.GetMicrophoneVolume(&v));
  EXPECT_NEAR(static_cast<int>(v), 16384, 2);
  ASSERT_TRUE(control.SetMicrophoneMute(true));
  ASSERT_TRUE(control.GetMicrophoneMute(&muted));
  EXPECT_TRUE(muted);

  // What another client of the server sees: the sink's own volume changed.
  std::unique_ptr<IMixer> observer = CreatePulseMixer(server.server());
  ASSERT_NE(observer, nullptr);
  float scalar = 0;
  ASSERT_TRUE(observer->GetVolume(MixerSide::kOutput, sink, 0, &scalar));
  EXPECT_NEAR(scalar, 0.5f, 0.001f);
}

// The client library is opened on the first mixer. One that cannot be
// opened is one line, once; no mixer is made, and nothing crashes, even
// with a server that answers. The built library serves again after.
TEST(VolumeControlPulse, AClientLibraryThatCannotBeOpenedGivesNoMixerAndOneLine) {
  zorvex_test::PulseNullServer server;
  const bool have_server = server.Start();
  const std::string address = have_server ? server.server() : "unix:/nonexistent/zorvex/native";
  std::string folder = (std::filesystem::temp_directory_path() / "zvpulse-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string garbage = folder + "/libpulse.so.0";
  std::ofstream(garbage) << "not a shared object\n";
  struct Case {
    const char* name;
    std::string file;
  };
  for (const Case& c : {Case{"missing", folder + "/libnone.so.0"}, Case{"not a library", garbage}}) {
    SCOPED_TRACE(c.name);
    AudioLogCapture log;
    AudioLogCapture::Clear();
    ::setenv("ZORVEX_TEST_LIBPULSE", c.file.c_str(), 1);
    ResetPulseForTest();
    EXPECT_EQ(CreatePulseMixer(address), nullptr);
    EXPECT_EQ(CreatePulseMixer(address), nullptr);
    EXPECT_EQ(AudioLogCapture::Count("zorvex: cannot load " + c.file + ": "), 1);
    EXPECT_TRUE(AudioLogCapture::Contains("; the system volume cannot be read or set"));
  }
  ::unsetenv("ZORVEX_TEST_LIBPULSE");
  ResetPulseForTest();
  std::filesystem::remove_all(folder);
  if (!have_server) GTEST_SKIP() << "no PulseAudio server for the working case: " << server.error();
  EXPECT_NE(CreatePulseMixer(address), nullptr);
}

TEST(VolumeControlPulse, NoServerGivesNoMixer) {
  EXPECT_EQ(CreatePulseMixer("unix:/nonexistent/zorvex/native"), nullptr);
}

}  // namespace
}  // namespace waudio
