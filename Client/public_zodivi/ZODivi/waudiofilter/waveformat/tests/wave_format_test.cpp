// The format record's helpers, the WAV header check and the channel
// converter.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudiofilter/waveformat/audio_rechannel.h"
#include "Client/public_zodivi/ZODivi/waudiofilter/waveformat/wave_format.h"

namespace {

using namespace audio_filter;

TEST(WaveFormatTest, InitAndMeasure) {
  struct Case {
    uint32_t rate;
    uint16_t channels;
    uint32_t bytes_per_second;
    uint32_t bytes_20ms;
  };
  const Case cases[] = {{8000, 1, 16000, 320},
                        {16000, 1, 32000, 640},
                        {32000, 2, 128000, 2560},
                        {44100, 2, 176400, 3528},
                        {48000, 2, 192000, 3840}};
  for (const Case& c : cases) {
    tWAVEFORMATEX f;
    f.wBitsPerSample = 8, f.cbSize = 22, f.wFormatTag = 3;
    EXPECT_EQ(AudioInitWaveFormat(&f, c.rate, c.channels), c.bytes_per_second);
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, c.channels);
    EXPECT_EQ(f.nSamplesPerSec, c.rate);
    EXPECT_EQ(f.nBlockAlign, c.channels * 2);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.cbSize, 0);
    EXPECT_EQ(AudioGetDataLenWithFormat(&f, 20), c.bytes_20ms);
    // An hour does not wrap around.
    EXPECT_EQ(AudioGetDataLenWithFormat(&f, 3600000), c.bytes_per_second * 3600ull);

    tWAVEFORMATEX odd;
    odd.nSamplesPerSec = c.rate, odd.nChannels = c.channels, odd.wBitsPerSample = 24, odd.nBlockAlign = 9;
    odd.nAvgBytesPerSec = 1;
    EXPECT_EQ(AudioNormalizeWaveFormat(&odd), c.bytes_per_second);
    // Field by field: the struct's tail padding holds whatever was there.
    const auto fields = [](const tWAVEFORMATEX& w) {
      return std::make_tuple(w.wFormatTag, w.nChannels, w.nSamplesPerSec, w.nAvgBytesPerSec, w.nBlockAlign,
                             w.wBitsPerSample, w.cbSize);
    };
    EXPECT_EQ(fields(odd), fields(f));
  }
}

WaveHeaderType GoodHeader() {
  WaveHeaderType h;
  std::memcpy(h.riffTag, "RIFF", 4);
  h.riffSize = 0xFFFFFFFF;  // not looked at
  std::memcpy(h.waveTag, "WAVE", 4);
  std::memcpy(h.fmtTag, "fmt ", 4);
  h.fmtSize = 16;
  h.formatTag = 1;
  h.channels = 1;
  h.sampleRate = 16000;
  h.byteRate = 12345;  // not looked at
  h.blockAlign = 7;    // not looked at
  h.bitsPerSample = 16;
  std::memcpy(h.dataTag, "data", 4);
  h.dataSize = 0;
  return h;
}

TEST(WaveFormatTest, WavHeaderCheck) {
  // The header is read straight from a file: the layout is the file's.
  EXPECT_EQ(offsetof(WaveHeaderType, formatTag), 20u);
  EXPECT_EQ(offsetof(WaveHeaderType, sampleRate), 24u);
  EXPECT_EQ(offsetof(WaveHeaderType, bitsPerSample), 34u);
  EXPECT_EQ(offsetof(WaveHeaderType, dataTag), 36u);

  struct Case {
    const char* what;
    void (*change)(WaveHeaderType*);
    bool valid;
  };
  const Case cases[] = {
      {"as written", [](WaveHeaderType*) {}, true},
      {"stereo", [](WaveHeaderType* h) { h->channels = 2; }, true},
      {"32000 Hz", [](WaveHeaderType* h) { h->sampleRate = 32000; }, true},
      {"44100 Hz", [](WaveHeaderType* h) { h->sampleRate = 44100; }, true},
      {"8000 Hz", [](WaveHeaderType* h) { h->sampleRate = 8000; }, true},
      {"48000 Hz", [](WaveHeaderType* h) { h->sampleRate = 48000; }, true},
      {"22050 Hz", [](WaveHeaderType* h) { h->sampleRate = 22050; }, false},
      {"0 Hz", [](WaveHeaderType* h) { h->sampleRate = 0; }, false},
      {"8-bit", [](WaveHeaderType* h) { h->bitsPerSample = 8; }, false},
      {"24-bit", [](WaveHeaderType* h) { h->bitsPerSample = 24; }, false},
      {"no channels", [](WaveHeaderType* h) { h->channels = 0; }, false},
      {"three channels", [](WaveHeaderType* h) { h->channels = 3; }, false},
      {"float samples", [](WaveHeaderType* h) { h->formatTag = 3; }, false},
      {"RIFX", [](WaveHeaderType* h) { h->riffTag[3] = 'X'; }, false},
      {"lower-case wave", [](WaveHeaderType* h) { std::memcpy(h->waveTag, "wave", 4); }, false},
      {"fmt without its space", [](WaveHeaderType* h) { std::memcpy(h->fmtTag, "fmt\0", 4); }, false},
      {"LIST before data", [](WaveHeaderType* h) { std::memcpy(h->dataTag, "LIST", 4); }, false},
  };
  for (const Case& c : cases) {
    WaveHeaderType h = GoodHeader();
    c.change(&h);
    EXPECT_EQ(AudioValidWaveHeader(&h), c.valid) << c.what;
  }
  EXPECT_FALSE(AudioValidWaveHeader(nullptr));
}

std::vector<uint8_t> Bytes(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

TEST(AudioReChannelTest, AveragesAndDuplicates) {
  struct Case {
    uint8_t from, to;
    std::vector<int16_t> in, out;
  };
  const Case cases[] = {
      // (l + r) / 2 in 32 bits, truncated toward zero; extremes never wrap.
      {2, 1, {100, 300, -3, 0, 3, 0, 32767, 32767, -32768, -32768, 32767, -32768}, {200, -1, 1, 32767, -32768, 0}},
      {1, 2, {5, -7, 32767}, {5, 5, -7, -7, 32767, 32767}},
      {2, 2, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {1, 1, {9, -9}, {9, -9}},
  };
  for (const Case& c : cases) {
    AudioReChannel rc(c.from, c.to);
    ASSERT_TRUE(rc.IsValid());
    const std::vector<uint8_t> in = Bytes(c.in);
    std::vector<uint8_t> out(c.out.size() * 2 + 2, 0xEE);
    uint32_t len = static_cast<uint32_t>(c.out.size() * 2);
    ASSERT_TRUE(rc.ReChannel(in.data(), static_cast<uint32_t>(in.size()), out.data(), &len));
    ASSERT_EQ(len, c.out.size() * 2);
    std::vector<int16_t> got(c.out.size());
    std::memcpy(got.data(), out.data(), len);
    EXPECT_EQ(got, c.out) << int{c.from} << " -> " << int{c.to};
    EXPECT_EQ(out[len], 0xEE);
  }
}

TEST(AudioReChannelTest, RefusesWhatItCannotConvert) {
  const std::vector<uint8_t> in(12, 1);
  std::vector<uint8_t> out(24);
  AudioReChannel up(1, 2), down(2, 1);
  uint32_t len = 23;
  EXPECT_FALSE(up.ReChannel(in.data(), 12, out.data(), &len)) << "target one byte short";
  len = 24;
  EXPECT_FALSE(down.ReChannel(in.data(), 6, out.data(), &len)) << "half a stereo frame";
  EXPECT_FALSE(up.ReChannel(in.data(), 0, out.data(), &len));
  EXPECT_FALSE(up.ReChannel(nullptr, 12, out.data(), &len));
  EXPECT_FALSE(up.ReChannel(in.data(), 12, nullptr, &len));
  EXPECT_FALSE(up.ReChannel(in.data(), 12, out.data(), nullptr));
  for (const auto& [from, to] : {std::pair{3, 1}, std::pair{1, 3}, std::pair{0, 2}, std::pair{6, 2}}) {
    AudioReChannel rc(static_cast<uint8_t>(from), static_cast<uint8_t>(to));
    EXPECT_FALSE(rc.IsValid());
    EXPECT_EQ(rc.GetDestDataLen(12), 0u);
    len = 24;
    EXPECT_FALSE(rc.ReChannel(in.data(), 12, out.data(), &len));
  }
}

}  // namespace
