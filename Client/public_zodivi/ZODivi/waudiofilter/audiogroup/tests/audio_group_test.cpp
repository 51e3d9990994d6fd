#include "Client/public_zodivi/ZODivi/waudiofilter/audiogroup/audio_group.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audiogroup/audio_group_wrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudiofilter/audiomeasure/tests/manual_clock.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/audiosource/tests/source_test_support.h"

namespace audio_filter {
namespace {

using chaintest::Pcm;
using sourcetest::Packet;

constexpr uint32_t kBlockBytes = 320;  // 10 ms of 16 kHz mono
constexpr int kBlockSamples = 160;
// Whole periods of a 10 ms block at 16 kHz, so the tones do not leak into
// each other's bins.
constexpr double kTones[] = {400.0, 800.0, 1200.0, 2000.0};

// Amplitude of the tone at `freq` in one block (Goertzel).
double ToneAmplitude(const int16_t* s, int n, double freq) {
  const double w = 2 * M_PI * freq / 16000.0, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (int i = 0; i < n; ++i) {
    const double s0 = s[i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / n;
}

// A group of encoded sources, each playing a tone of its own at a header
// energy the test chooses, with packets arriving in real time.
class EnergyGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    chaintest::InstallLogHook();
    ASSERT_TRUE(group_.Start(Pcm(16000, 1)));
  }
  void AddTones(int count) {
    for (int i = 0; i < count; ++i) {
      const uint32_t id = group_.AddSource(kAudioSourceEncoded, nullptr, 100 + i);
      ASSERT_EQ(id, static_cast<uint32_t>(i + 1));
      tones_.push_back(sourcetest::OpusPackets(audiotest::Tone(16000, 640 * 160, kTones[i], 6000.0)));
      ASSERT_EQ(tones_.back().size(), 160u);
    }
  }
  // One 40 ms packet per source at energy(source index, period), then four
  // reads; `each_read` sees every read block.
  void Run(int periods, const std::function<uint8_t(int, int)>& energy,
           const std::function<void(const int16_t*)>& each_read) {
    for (int p = 0; p < periods; ++p, ++period_) {
      for (size_t s = 0; s < tones_.size(); ++s) {
        const Packet packet = sourcetest::WithEnergy(tones_[s][period_ % tones_[s].size()],
                                                     energy(static_cast<int>(s), period_));
        ASSERT_TRUE(group_.WriteSource(static_cast<uint32_t>(s + 1), packet.data(), static_cast<uint32_t>(packet.size())));
      }
      for (int r = 0; r < 4; ++r) {
        int16_t block[kBlockSamples];
        ASSERT_EQ(group_.MixRead(true, reinterpret_cast<uint8_t*>(block), kBlockBytes), kBlockBytes);
        clock_.Advance(10);
        each_read(block);
      }
    }
  }
  // Which tones a block holds.
  std::vector<bool> Heard(const int16_t* block) const {
    std::vector<bool> heard;
    for (size_t s = 0; s < tones_.size(); ++s) {
      const double a = ToneAmplitude(block, kBlockSamples, kTones[s]);
      EXPECT_TRUE(a > 2500 || a < 600) << "tone " << s << " neither clearly in nor out: " << a;
      heard.push_back(a > 2500);
    }
    return heard;
  }

  ManualClock clock_;
  CAudioGroup group_{false, &clock_};
  std::vector<std::vector<Packet>> tones_;
  int period_ = 0;
};

TEST_F(EnergyGroup, TheThreeLoudestAreMixed) {
  AddTones(4);
  const uint8_t energies[] = {90, 80, 70, 30};
  auto energy = [&](int s, int) { return energies[s]; };
  Run(20, energy, [](const int16_t*) {});  // start delay and fade-in
  int reads = 0;
  Run(20, energy, [&](const int16_t* block) {
    EXPECT_EQ(Heard(block), (std::vector<bool>{true, true, true, false}));
    ++reads;
  });
  EXPECT_EQ(reads, 80);
  EXPECT_EQ(group_.GetSourceEnergy(4), 30);
}

// A source that was chosen stays audible for 80 reads after it was last
// chosen, then drops out.
TEST_F(EnergyGroup, ASourceLivesEightyReadsAfterItsLastSelection) {
  AddTones(4);
  const uint8_t energies[] = {90, 80, 70};
  auto energy = [&](int s, int period) -> uint8_t { return s < 3 ? energies[s] : (period < 30 ? 95 : 30); };
  int read = 0, last_selected = -1;
  std::vector<int> fourth_heard;
  Run(80, energy, [&](const int16_t* block) {
    if (group_.GetSourceEnergy(4) > 70) last_selected = read;
    if (read >= 60 && Heard(block)[3]) fourth_heard.push_back(read);
    ++read;
  });
  ASSERT_GT(last_selected, 100);
  ASSERT_FALSE(fourth_heard.empty());
  EXPECT_EQ(fourth_heard.back(), last_selected + 79);
  EXPECT_EQ(static_cast<int>(fourth_heard.size()), last_selected + 80 - 60);
}

TEST_F(EnergyGroup, AlwaysMixSourceIsNeverPushedOut) {
  AddTones(4);
  const uint8_t energies[] = {90, 80, 70, 0};
  group_.SetSourceAlwaysMix(4, true);
  int reads = 0;
  Run(40, [&](int s, int) { return energies[s]; },
      [&](const int16_t* block) {
        // The weakest of the others was pushed out on the first read and
        // has lived its 80 reads by now.
        if (reads++ >= 100) {
          EXPECT_EQ(Heard(block), (std::vector<bool>{true, true, false, true}));
        }
      });
  // Switching it on elsewhere clears it here.
  group_.SetSourceAlwaysMix(1, true);
  reads = 0;
  Run(30, [&](int s, int) { return energies[s]; },
      [&](const int16_t* block) {
        if (reads++ >= 100) {
          EXPECT_EQ(Heard(block), (std::vector<bool>{true, true, true, false}));
        }
      });
}

TEST_F(EnergyGroup, FewerThanThreeSourcesAreAlwaysMixed) {
  AddTones(2);
  int reads = 0;
  Run(20, [](int s, int) -> uint8_t { return s == 0 ? 0 : 10; },
      [&](const int16_t* block) {
        if (reads++ >= 40) {
          EXPECT_EQ(Heard(block), (std::vector<bool>{true, true}));
        }
      });
}

class MixGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    chaintest::InstallLogHook();
    ASSERT_TRUE(group_.Start(Pcm(16000, 1)));
  }
  // A raw source in the group's format, primed with `blocks` 10 ms blocks of
  // `pcm` (enough to pass the start delay).
  uint32_t AddRaw(const std::vector<int16_t>& pcm) {
    const tWAVEFORMATEX format = Pcm(16000, 1);
    const uint32_t id = group_.AddSource(kAudioSourceRaw, &format, 0);
    for (size_t off = 0; off + kBlockSamples <= pcm.size(); off += kBlockSamples) {
      group_.WriteSource(id, reinterpret_cast<const uint8_t*>(pcm.data() + off), kBlockBytes);
    }
    return id;
  }
  std::vector<int16_t> Read(bool energy_mode = false) {
    std::vector<int16_t> out(kBlockSamples);
    EXPECT_EQ(group_.MixRead(energy_mode, reinterpret_cast<uint8_t*>(out.data()), kBlockBytes), kBlockBytes);
    return out;
  }

  ManualClock clock_;
  CAudioGroup group_{false, &clock_};
};

TEST_F(MixGroup, OneSourcePassesThroughBitForBit) {
  std::vector<int16_t> speech = audiotest::SpeechLike(16000, kBlockSamples * 10, 0.99);
  speech[5] = -32768;
  AddRaw(speech);
  for (int i = 0; i < 10; ++i) {
    const auto out = Read();
    ASSERT_TRUE(std::equal(out.begin(), out.end(), speech.begin() + kBlockSamples * i)) << i;
  }
  EXPECT_EQ(Read(), std::vector<int16_t>(kBlockSamples, 0));
}

TEST_F(MixGroup, TwoSourcesGoThroughTheLimiter) {
  AddRaw(std::vector<int16_t>(kBlockSamples * 10, 1000));
  AddRaw(std::vector<int16_t>(kBlockSamples * 10, 1000));
  EXPECT_EQ(Read(), std::vector<int16_t>(kBlockSamples, 1999));

  CAudioGroup loud(false, &clock_);
  ASSERT_TRUE(loud.Start(Pcm(16000, 1)));
  const tWAVEFORMATEX format = Pcm(16000, 1);
  const std::vector<int16_t> pcm(kBlockSamples, 20000);
  for (int s = 0; s < 2; ++s) {
    const uint32_t id = loud.AddSource(kAudioSourceRaw, &format, 0);
    for (int i = 0; i < 10; ++i) loud.WriteSource(id, reinterpret_cast<const uint8_t*>(pcm.data()), kBlockBytes);
  }
  std::vector<int16_t> out(kBlockSamples);
  loud.MixRead(false, reinterpret_cast<uint8_t*>(out.data()), kBlockBytes);
  // Held at full scale by a gain that drops for every peak, never wrapped.
  EXPECT_EQ(out, std::vector<int16_t>(kBlockSamples, 32767));
}

TEST_F(MixGroup, SourceIdsCountUpAndWrap) {
  const tWAVEFORMATEX format = Pcm(16000, 1);
  EXPECT_EQ(group_.AddSource(kAudioSourceEncoded, nullptr, 1), 1u);
  EXPECT_EQ(group_.AddSource(kAudioSourceRaw, &format, 0), 2u);
  group_.SetNextSourceID(0xFFFFFFFEu);
  EXPECT_EQ(group_.AddSource(kAudioSourceEncoded, nullptr, 1), 0xFFFFFFFEu);
  EXPECT_EQ(group_.AddSource(kAudioSourceEncoded, nullptr, 1), 0xFFFFFFFFu);
  EXPECT_EQ(group_.AddSource(kAudioSourceEncoded, nullptr, 1), 3u) << "1 and 2 are in use";
  EXPECT_TRUE(group_.RemoveSource(1));
  EXPECT_FALSE(group_.RemoveSource(1));
  group_.SetNextSourceID(0xFFFFFFFFu);
  EXPECT_EQ(group_.AddSource(kAudioSourceEncoded, nullptr, 1), 1u);
  EXPECT_TRUE(group_.SourceIsExist(0xFFFFFFFFu));
}

TEST_F(MixGroup, RefusesWhatItCannotDo) {
  CAudioGroup idle(false, &clock_);
  EXPECT_EQ(idle.AddSource(kAudioSourceEncoded, nullptr, 1), 0u) << "not started";
  tWAVEFORMATEX eight_bit = Pcm(16000, 1);
  eight_bit.wBitsPerSample = 8;
  EXPECT_FALSE(idle.Start(eight_bit));
  tWAVEFORMATEX other_tag = Pcm(16000, 1);
  other_tag.wFormatTag = 3;
  EXPECT_FALSE(idle.Start(other_tag));

  EXPECT_EQ(group_.AddSource(kAudioSourceRaw, nullptr, 0), 0u) << "raw needs a format";
  EXPECT_EQ(group_.AddSource(7, nullptr, 0), 0u);
  const tWAVEFORMATEX odd = Pcm(96000, 1);
  EXPECT_EQ(group_.AddSource(kAudioSourceRaw, &odd, 0), 0u);
  const uint8_t data[16] = {};
  EXPECT_FALSE(group_.WriteSource(42, data, sizeof(data)));
  EXPECT_FALSE(group_.SetSourceVolume(42, 50));
  EXPECT_EQ(group_.GetSourceVolume(42), 0);
  EXPECT_EQ(group_.GetSourceEnergy(42), 0);
  EXPECT_FALSE(group_.EnableCalSourceEnergy(42, 1));
  EXPECT_FALSE(group_.SetSyncTime(42, nullptr));
  EXPECT_FALSE(group_.SourceIsExist(42));
  EXPECT_EQ(group_.MixRead(false, nullptr, kBlockBytes), 0u);
  EXPECT_EQ(Read(), std::vector<int16_t>(kBlockSamples, 0)) << "no source: silence";
  EXPECT_EQ(Read(true), std::vector<int16_t>(kBlockSamples, 0));

  const uint32_t id = group_.AddSource(kAudioSourceEncoded, nullptr, 9);
  EXPECT_EQ(group_.GetSourceVolume(id), 80);
  EXPECT_TRUE(group_.SetSourceVolume(id, 40));
  EXPECT_EQ(group_.GetSourceVolume(id), 40);
  group_.Close();
  EXPECT_FALSE(group_.SourceIsExist(id));
  EXPECT_EQ(group_.AddSource(kAudioSourceEncoded, nullptr, 9), 0u);
}

TEST_F(MixGroup, GroupEnergyFollowsTheMix) {
  group_.EnableCalEnergy(true);
  AddRaw(audiotest::Tone(16000, kBlockSamples * 30, 500.0, 12000.0));
  for (int i = 0; i < 20; ++i) {
    Read();
    clock_.Advance(10);
  }
  EXPECT_GT(group_.GetEnergy(), 70);
  group_.EnableCalEnergy(false);
  EXPECT_EQ(group_.GetEnergy(), 0);
}

// The component as other components see it: only through IAudioGroup.
class AudioGroupComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    chaintest::InstallLogHook();
    objects_ = FRAMEWORKSDK::CFrameBaseObject::m_cObjects.load();
    int32_t result = -1;
    FRAMEWORKSDK::INonDelegatingUnknown* inner = av_device::CAudioGroupWrap::CreateInstance(nullptr, nullptr, &result);
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(result, S_OK);
    static_cast<av_device::CAudioGroupWrap*>(inner)->SetClock(&clock_);
    ASSERT_EQ(inner->NonDelegatingQueryInterface(IID_IAudioGroup, reinterpret_cast<void**>(&group_)), S_OK);
  }
  void TearDown() override {
    if (group_ != nullptr) group_->Release();
    EXPECT_EQ(FRAMEWORKSDK::CFrameBaseObject::m_cObjects.load(), objects_) << "the component was not freed";
  }
  uint32_t Read(std::vector<int16_t>* block) {
    block->assign(kBlockSamples, 0);
    return group_->ReadData(reinterpret_cast<uint8_t*>(block->data()), kBlockBytes);
  }

  int32_t objects_ = 0;
  ManualClock clock_;
  IAudioGroup* group_ = nullptr;
};

TEST_F(AudioGroupComponent, MixPrimitivesClipAndRefuseMissingBuffers) {
  int16_t a[3] = {-20000, 20000, 1000};
  const int16_t b[3] = {-20000, 20000, -3000};
  int16_t out[3] = {};
  EXPECT_EQ(group_->Mix16_2(a, b, out, 3), S_OK);
  EXPECT_EQ(out[0], -32767) << "never -32768";
  EXPECT_EQ(out[1], 32767);
  EXPECT_EQ(out[2], -2000);
  EXPECT_EQ(a[0], -20000) << "Mix16_2 leaves its inputs alone";
  EXPECT_EQ(group_->Mix16(a, b, 3), S_OK);
  EXPECT_TRUE(std::equal(a, a + 3, out));
  EXPECT_EQ(group_->Mix16(nullptr, b, 3), static_cast<HRESULT>(0x80004003u));
  EXPECT_EQ(group_->Mix16_2(a, b, nullptr, 3), static_cast<HRESULT>(0x80004003u));
  EXPECT_EQ(group_->Mix16(nullptr, nullptr, 0), S_OK) << "nothing to mix";
}

// Every operation a source and the group offer, through the interface.
TEST_F(AudioGroupComponent, EveryOperationWorksThroughTheInterface) {
  const tWAVEFORMATEX format = Pcm(16000, 1);
  ASSERT_EQ(group_->Create(&format), S_OK);
  const uint32_t id = group_->AddSource(kAudioSourceRaw, &format);
  ASSERT_EQ(id, 1u);
  EXPECT_TRUE(group_->SourceIsExist(id));
  EXPECT_FALSE(group_->SourceIsExist(id + 1));
  sourcetest::HandPlayClock play_clock;
  EXPECT_EQ(group_->SetSyncTime(id, &play_clock), S_OK);
  EXPECT_EQ(group_->SetSyncTime(id, nullptr), S_OK);
  EXPECT_EQ(group_->SetSourceVolume(id, 40), S_OK);
  EXPECT_EQ(group_->GetSourceVolume(id), 40);
  EXPECT_EQ(group_->EnableSourceCalEnergy(id, 1), S_OK);
  EXPECT_EQ(group_->EnableCalEnergy(1), S_OK);
  EXPECT_EQ(group_->GetEnergy(), 0) << "nothing mixed yet";

  const std::vector<int16_t> pcm = audiotest::Tone(16000, kBlockSamples * 30, 300.0, 12000.0);
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(group_->WriteSource(id, reinterpret_cast<const uint8_t*>(pcm.data() + kBlockSamples * i), kBlockBytes),
              S_OK);
  }
  std::vector<int16_t> block;
  ASSERT_EQ(Read(&block), kBlockBytes);
  for (int i = 0; i < kBlockSamples; ++i) ASSERT_EQ(block[i], pcm[i] / 2) << "volume 40 of 80 halves, at " << i;
  EXPECT_EQ(group_->SetSourceVolume(id, 80), S_OK);
  ASSERT_EQ(Read(&block), kBlockBytes);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), pcm.begin() + kBlockSamples)) << "one source passes through";
  for (int i = 0; i < 20; ++i) {
    clock_.Advance(10);
    ASSERT_EQ(Read(&block), kBlockBytes);
  }
  EXPECT_GT(group_->GetSourceEnergy(id), 70);
  EXPECT_GT(group_->GetEnergy(), 70);
  EXPECT_EQ(group_->EnableCalEnergy(0), S_OK);
  EXPECT_EQ(group_->GetEnergy(), 0);

  EXPECT_EQ(group_->RemoveSource(id), S_OK);
  EXPECT_FALSE(group_->SourceIsExist(id));
  EXPECT_EQ(group_->GetSourceVolume(id), 0);
  EXPECT_EQ(group_->GetSourceEnergy(id), 0);
  ASSERT_EQ(Read(&block), kBlockBytes);
  EXPECT_EQ(block, std::vector<int16_t>(kBlockSamples, 0)) << "no source: silence";

  // The calls the device module's log is to show, each once.
  for (const char* line : {"Call Interface CAudioGroupWrap::Create\n", "Call Interface CAudioGroupWrap::AddSource\n",
                           "Call Interface CAudioGroupWrap::SetSyncTime\n",
                           "CAudioGroupWrap::SetSourceVolume dwSourceID[1] nVolume[40]\n",
                           "CAudioGroupWrap::GetSourceVolume dwSourceID[1]\n",
                           "CAudioGroupWrap::EnableSourceCalEnergy dwSourceID[1] bEnable[1]\n",
                           "CAudioGroupWrap::EnableCalEnergy bEnable[1]\n",
                           "CAudioGroupWrap::RemoveSource dwSourceID[1]\n"}) {
    EXPECT_GE(chaintest::CountLogLines(line), 1) << line;
  }
}

// Absent sources, a refused format and no group at all: each operation
// answers with its failure code and nothing is written anywhere.
TEST_F(AudioGroupComponent, WithoutGroupOrSourceEveryOperationFails) {
  constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003u);
  constexpr HRESULT kFailed = static_cast<HRESULT>(0x80004005u);
  EXPECT_EQ(group_->Create(nullptr), kPointer);
  tWAVEFORMATEX eight_bit = Pcm(16000, 1);
  eight_bit.wBitsPerSample = 8;
  const tWAVEFORMATEX format = Pcm(16000, 1);
  uint8_t data[kBlockBytes] = {};
  sourcetest::HandPlayClock play_clock;
  struct Case {
    const char* name;
    std::function<int64_t()> call;
    int64_t with_group;     // a group without source 42
    int64_t without_group;  // after a refused format, and after Destroy
  };
  const Case cases[] = {
      {"SourceIsExist", [&] { return int64_t{group_->SourceIsExist(42)}; }, 0, 0},
      {"AddSource raw without format", [&] { return int64_t{group_->AddSource(kAudioSourceRaw, nullptr)}; }, 0, 0},
      {"AddSource of no type", [&] { return int64_t{group_->AddSource(7, &format)}; }, 0, 0},
      {"SetSyncTime", [&] { return int64_t{group_->SetSyncTime(42, &play_clock)}; }, kFailed, kFailed},
      {"RemoveSource", [&] { return int64_t{group_->RemoveSource(42)}; }, kFailed, kFailed},
      {"WriteSource", [&] { return int64_t{group_->WriteSource(42, data, sizeof data)}; }, kFailed, kFailed},
      {"SetSourceVolume", [&] { return int64_t{group_->SetSourceVolume(42, 50)}; }, S_OK, kFailed},
      {"GetSourceVolume", [&] { return int64_t{group_->GetSourceVolume(42)}; }, 0, 0},
      {"EnableSourceCalEnergy", [&] { return int64_t{group_->EnableSourceCalEnergy(42, 1)}; }, S_OK, kFailed},
      {"GetSourceEnergy", [&] { return int64_t{group_->GetSourceEnergy(42)}; }, 0, 0},
      {"ReadData into nothing", [&] { return int64_t{group_->ReadData(nullptr, kBlockBytes)}; }, 0, 0},
      {"GetEnergy", [&] { return int64_t{group_->GetEnergy()}; }, 0, 0},
      {"EnableCalEnergy", [&] { return int64_t{group_->EnableCalEnergy(1)}; }, S_OK, kFailed},
      {"EnableCalEnergy off", [&] { return int64_t{group_->EnableCalEnergy(0)}; }, S_OK, kFailed},
  };
  auto check = [&](const char* state, bool has_group) {
    SCOPED_TRACE(state);
    for (const Case& c : cases) EXPECT_EQ(c.call(), has_group ? c.with_group : c.without_group) << c.name;
    std::vector<int16_t> block;
    EXPECT_EQ(Read(&block), has_group ? kBlockBytes : 0u);
  };
  check("never created", false);
  EXPECT_EQ(group_->Create(&eight_bit), kFailed);
  check("refused format", false);
  ASSERT_EQ(group_->Create(&format), S_OK);
  check("created", true);
  // A second Create replaces the group: its sources are gone.
  const uint32_t id = group_->AddSource(kAudioSourceEncoded, nullptr);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(group_->Create(&format), S_OK);
  EXPECT_FALSE(group_->SourceIsExist(id));
  EXPECT_EQ(group_->Destroy(), S_OK);
  check("destroyed", false);
  EXPECT_EQ(group_->Destroy(), S_OK) << "twice is harmless";
}

// A receiving thread writes while the playback thread mixes.
TEST(AudioGroupThreads, WritesAndReadsRunConcurrently) {
  chaintest::InstallLogHook();
  CAudioGroup group(false);
  ASSERT_TRUE(group.Start(Pcm(16000, 1)));
  const std::vector<Packet> packets = sourcetest::OpusPackets(audiotest::SpeechLike(16000, 16000));
  const uint32_t a = group.AddSource(kAudioSourceEncoded, nullptr, 1);
  const uint32_t b = group.AddSource(kAudioSourceEncoded, nullptr, 2);
  std::thread writer([&] {
    for (int round = 0; round < 4; ++round) {
      for (const Packet& p : packets) {
        group.WriteSource(a, p.data(), static_cast<uint32_t>(p.size()));
        group.WriteSource(b, p.data(), static_cast<uint32_t>(p.size()));
      }
    }
  });
  std::vector<uint8_t> block(kBlockBytes);
  for (int i = 0; i < 400; ++i) {
    group.MixRead(i % 2 == 0, block.data(), kBlockBytes);
    group.GetSourceEnergy(a);
  }
  writer.join();
  EXPECT_TRUE(group.RemoveSource(a));
  EXPECT_TRUE(group.RemoveSource(b));
}

}  // namespace
}  // namespace audio_filter
