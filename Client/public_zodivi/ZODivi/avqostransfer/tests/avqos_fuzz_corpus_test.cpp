// Runs the fuzz entry functions over a fixed corpus of valid, truncated,
// mutated and random inputs, so they stay built and exercised (under the
// sanitizers) in the normal test build.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <string>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_msg.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/client/avqos_client_s.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/qos_wire.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/frame_packer.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/fuzz/avqos_fuzz_entries.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/avqos_test_support.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/wfec_encoder.h"

using namespace avqos_transfer;

namespace {

using Input = std::vector<uint8_t>;

// Valid inputs, then each truncated at a few lengths and mutated a few
// times, then random bytes.
std::vector<Input> Spread(const std::vector<Input>& valid, uint32_t seed, size_t random_max) {
  std::mt19937 rng(seed);
  std::vector<Input> corpus = valid;
  for (const auto& v : valid) {
    for (size_t cut : {size_t{0}, size_t{1}, v.size() / 2, v.size() > 0 ? v.size() - 1 : 0}) {
      corpus.emplace_back(v.begin(), v.begin() + std::min(cut, v.size()));
    }
    for (int m = 0; m < 12 && !v.empty(); ++m) {
      Input mutated = v;
      for (int i = 0; i < 1 + m % 3; ++i) mutated[rng() % mutated.size()] = static_cast<uint8_t>(rng());
      corpus.push_back(mutated);
    }
  }
  for (int i = 0; i < 150; ++i) corpus.push_back(avqostest::RandomBytes(seed + i, rng() % random_max));
  return corpus;
}

struct Collect : IAVQosMsgCallback {
  std::vector<Input> out;
  void OnQosData(const uint8_t* d, uint32_t n, const char*, const char*) override { out.emplace_back(d, d + n); }
  void OnDataUnit(int, const uint8_t* d, uint32_t n, const char*, const char*) override { out.emplace_back(d, d + n); }
};

TEST(AvqosFuzzCorpusTest, QosMessageEntry) {
  CAVQosMsgParser writer;
  Collect wire;
  writer.SetCallback(&wire);
  AVQosState st{};
  st.plr = 5, st.bitrate = 800, st.rtt = 40, st.netBandwidth = 600, st.bandwidth = 900;
  for (uint8_t flags = 0; flags < 4; ++flags) writer.WriteState(st, 9, "c", "s", flags);
  auto frames = avqostest::RandomBytes(1, 300);
  writer.WriteDataUnit(2, 8, 2, 7, frames.data(), 3, 100, "c", "s");
  writer.WriteDataUnit(1, 4, 1, 8, frames.data(), 1, 3, "c", "s");
  writer.WriteVideoWndWidth(1280, 720, "c", "s");
  const AVQosNackItem items[3] = {{3, 5}, {1023, 0xFFFF}, {0, 1}};
  writer.WriteNackRequest(items, 3, "c", "s");
  const uint8_t body[8] = {2, 1, 2, 3, 4, 5, 6, 7};
  writer.WriteRttMsg(body, "c", "s");
  writer.WriteCfgMsg(body, "c", "s");
  for (const auto& input : Spread(wire.out, 11, 40)) avqosfuzz::FuzzQosMessage(input.data(), input.size());
}

struct KeepPayloads : IFramePacketCallback {
  Input joined;
  void OnFramePacket(const uint8_t* p, int len) override { joined.insert(joined.end(), p, p + len); }
};

TEST(AvqosFuzzCorpusTest, UnpackerEntry) {
  std::vector<Input> valid;
  for (int len : {16, 100, 232, 1000}) {
    CFramePacker packer;
    KeepPayloads payloads;
    packer.SetCallback(&payloads);
    packer.SetFrameLen(len);
    payloads.joined.push_back(static_cast<uint8_t>(len - 16));  // the entry's length byte
    for (uint32_t i = 0; i < 6; ++i) {
      auto sample = avqostest::RandomBytes(i, 1 + i * 700);
      packer.WriteSample(i % 3 == 0, sample.data(), static_cast<uint32_t>(sample.size()));
    }
    packer.Flush();
    valid.push_back(payloads.joined);
  }
  for (const auto& input : Spread(valid, 23, 3000)) avqosfuzz::FuzzUnpacker(input.data(), input.size());
}

TEST(AvqosFuzzCorpusTest, DecoderInputEntry) {
  std::mt19937 rng(5);
  std::vector<Input> valid;
  for (int shape = 0; shape < 8; ++shape) {
    const int k = 1 + shape * 2, maxr = shape % 3 == 0 ? 0 : 1 + shape % 4, len = 8 + shape * 7;
    WFecEncoder encoder;
    if (!encoder.AdjustFECParam(k, maxr, len, maxr)) continue;
    Input in = {static_cast<uint8_t>(k - 1), static_cast<uint8_t>(maxr | (shape % 2 ? 0x80 : 0)),
                static_cast<uint8_t>(len - 1)};
    Input out(2 * (len + 2));
    for (int i = 0; i < 60; ++i) {
      auto payload = avqostest::RandomBytes(i, len);
      int count = 0, frame_len = 0;
      if (!encoder.Encode(payload.data(), len, out.data(), static_cast<int>(out.size()), &count, &frame_len)) break;
      for (int f = 0; f < count; ++f) {
        if (rng() % 6 == 0) continue;  // lost
        in.push_back(0);
        in.insert(in.end(), out.begin() + f * frame_len, out.begin() + (f + 1) * frame_len);
      }
      if (i % 7 == 0) in.push_back(static_cast<uint8_t>(6 | (rng() % 32) << 3));  // time passes
      if (i % 5 == 0) in.push_back(static_cast<uint8_t>(7 | 0x80));               // NACK check and figures
    }
    valid.push_back(in);
  }
  ASSERT_FALSE(valid.empty());
  for (const auto& input : Spread(valid, 31, 600)) avqosfuzz::FuzzDecoderInput(input.data(), input.size());
}

TEST(AvqosFuzzCorpusTest, ParamFileEntry) {
  const std::vector<std::string> texts = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<root><ALostDuration>80</ALostDuration>"
      "<VLostDuration>120</VLostDuration><ARScale>0.750</ARScale><VRScale>0.250</VRScale></root>",
      "<root><ARScale>nan</ARScale><VRScale>-inf</VRScale><ALostDuration>x</ALostDuration></root>",
      "<root><VRScale>1e308</VRScale><VLostDuration>-99999999999999</VLostDuration></root>",
  };
  std::vector<Input> valid;
  for (const auto& t : texts) valid.emplace_back(t.begin(), t.end());
  for (const auto& input : Spread(valid, 41, 200)) avqosfuzz::FuzzQosParamFile(input.data(), input.size());
}

// A real sending client's units, with time passing between them.
struct Record : IAVQosMsgCallback {
  Input* in;
  void OnQosData(const uint8_t*, uint32_t, const char*, const char*) override {}
  void OnDataUnit(int, const uint8_t* d, uint32_t n, const char*, const char*) override {
    if (n > 255) return;  // a record holds at most 255 bytes
    in->push_back(0);
    in->push_back(static_cast<uint8_t>(n));
    in->insert(in->end(), d, d + n);
  }
};

TEST(AvqosFuzzCorpusTest, ClientEntries) {
  // Sending clients save their learned parameters when they end.
  avqostest::TempDataDir data;
  std::vector<Input> valid_r;
  for (uint8_t mode = 0; mode < 4; ++mode) {
    Input in = {mode};
    Record rec;
    rec.in = &in;
    avqostest::ManualClock clock;
    CAVQosClientS sender(mode & 1 ? kQosMediaVideo : kQosMediaAudio, "1", "2", &clock);
    sender.SetNackParam(1);
    sender.SetCallback(&rec, nullptr);
    if (mode & 1) sender.SetFEC(0, 4, 2);
    for (int i = 0; i < 80; ++i) {
      auto sample = avqostest::RandomBytes(i, mode & 1 ? 150 : 60);
      if (mode & 1) {
        sender.WriteVideoSample(sample.data(), static_cast<uint32_t>(sample.size()), i % 20 == 0);
      } else {
        sender.WriteAudioSample(sample.data(), static_cast<uint32_t>(sample.size()), 20);
      }
      clock.Advance(20);
      in.push_back(2);
      in.push_back(static_cast<uint8_t>(20 + i % 7 * 40));
      if (i % 9 == 0) {
        auto rtt = avqostest::RttMsg(kQosRttReply, 49900);
        in.push_back(1);
        in.push_back(static_cast<uint8_t>(rtt.size()));
        in.insert(in.end(), rtt.begin(), rtt.end());
      }
    }
    valid_r.push_back(in);
  }
  for (const auto& input : Spread(valid_r, 51, 400)) avqosfuzz::FuzzClientR(input.data(), input.size());

  std::vector<Input> valid_s;
  for (uint8_t mode : {0, 1, 2, 3, 0x37, 0xF5}) {
    Input in = {mode};
    for (int i = 0; i < 60; ++i) {
      in.insert(in.end(), {0, static_cast<uint8_t>(40 + i * 3)});
      if (i % 10 == 9) {
        for (const auto& msg : {avqostest::NackMsg({{static_cast<uint16_t>(i / 10), 0x5}, {2000, 1}}),
                                avqostest::StateMsg(10, 2, 1, 300, static_cast<uint16_t>(i), 600),
                                avqostest::RttMsg(kQosRttRequest, 7)}) {
          in.push_back(1);
          in.push_back(static_cast<uint8_t>(msg.size()));
          in.insert(in.end(), msg.begin(), msg.end());
        }
        in.insert(in.end(), {2, 200});
      }
    }
    valid_s.push_back(in);
  }
  for (const auto& input : Spread(valid_s, 61, 400)) avqosfuzz::FuzzClientS(input.data(), input.size());
}

}  // namespace
