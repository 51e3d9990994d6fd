/*
 * Drives the audio processor component through the framework, with no audio device involved. The
 * test goes through one object's life in order: calls before Create fail or report a block size of
 * 0, Create builds an Opus chain, and Process takes PCM one block at a time. A failed second
 * Create leaves the object without a chain. The component and factory are released before the
 * module is asked whether it can unload.
 */
#include "Client/public_zodivi/ZODivi/waudio/avdevice/audio_process_wrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudio/avdevice/wavdevice_module.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace av_device {
namespace {

constexpr HRESULT kAudioProcessorPointer = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT kAudioProcessorFail = static_cast<HRESULT>(0x80004005u);

// Builds mono 16-bit PCM, low byte first. With the defaults, 20 ms gives 16000 * 20 / 1000 = 320
// samples, so 640 bytes, which is exactly one input block of the chain created below.
std::vector<uint8_t> AudioProcessorTone(uint32_t ms, int rate = 16000, int hz = 440) {
  const uint32_t samples = rate * ms / 1000;
  std::vector<uint8_t> pcm(samples * 2);
  for (uint32_t i = 0; i < samples; ++i) {
    const int16_t s = static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * i / rate));
    pcm[2 * i] = static_cast<uint8_t>(s & 0xff);
    pcm[2 * i + 1] = static_cast<uint8_t>((s >> 8) & 0xff);
  }
  return pcm;
}

TEST(AudioProcessorTest, EncodesWithoutADeviceAndFailsWithoutAChain) {
  FWAddComponentEntry(ZVDll_WAVDevice);
  IComponentFactory* factory_ = nullptr;
  ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
  IAudioProcessor* p = nullptr;
  ASSERT_EQ(factory_->CreateComponent(CLSID_AudioProcessor, IID_IAudioProcessor, nullptr,
                                      reinterpret_cast<void**>(&p)),
            S_OK);
  AudioStreamPacket packet;
  EXPECT_EQ(p->Process(nullptr), kAudioProcessorPointer);
  EXPECT_EQ(p->Process(&packet), kAudioProcessorFail);  // no chain yet
  EXPECT_EQ(p->GetInputBlockSize(), 0u);
  AudioProcessParam param;
  param.codecId = kAudioCodecOpus;
  audio_filter::AudioInitWaveFormat(&param.inputFormat, 16000, 1);
  param.outputFormat = param.inputFormat;
  EXPECT_EQ(p->Create(nullptr, nullptr), kAudioProcessorPointer);
  ASSERT_EQ(p->Create(&param, nullptr), S_OK);
  {
    EXPECT_EQ(p->GetInputBlockSize(), 640u);
    const std::vector<uint8_t> pcm = AudioProcessorTone(20);
    uint8_t out[512];
    packet.pInputData = pcm.data();
    packet.nInputLen = 640;
    packet.pOutputBuffer = out;
    packet.nOutputCapacity = sizeof out;
    // Two 20 ms frames make the first packet.
    HRESULT last = kAudioProcessorFail;
    for (int i = 0; i < 2; ++i) {
      // Cleared before each call, so the length checked after the loop comes from the second
      // Process and not from an earlier one.
      packet.nOutputLen = 0;
      last = p->Process(&packet);
    }
    EXPECT_EQ(last, S_OK);
    EXPECT_GT(packet.nOutputLen, 6);
  }
  // A second Create replaces the chain; an unsupported format leaves none.
  param.outputFormat.nSamplesPerSec = 11025;
  EXPECT_EQ(p->Create(&param, nullptr), kAudioProcessorFail);
  EXPECT_EQ(p->GetInputBlockSize(), 0u);
  EXPECT_EQ(p->Destroy(), S_OK);
  EXPECT_EQ(p->Process(&packet), kAudioProcessorFail);
  // Both references go before the unload query, which expects no live object from the module.
  p->Release();
  factory_->Release();
  EXPECT_EQ(WDllCanUnloadNow_WAVDevice(), S_OK);
  FWReleaseFrameWork();
  FWRemoveComponentEntry(ZVDll_WAVDevice);
}

}  // namespace
}  // namespace av_device
