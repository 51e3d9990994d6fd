// Frame packing: payload layout, seeded round trips over every sample size
// and frame length, loss and the key-frame wait, malformed payloads, and the
// flush of the last sample before a pause.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_bytes.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/frame_packer.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/avqos_test_support.h"

using namespace avqos_transfer;

namespace {

// Keeps a copy of every payload, so a test can inspect, drop or delay it before the unpacker sees
// it.
struct Payloads : IFramePacketCallback {
  std::vector<std::vector<uint8_t>> out;
  void OnFramePacket(const uint8_t* payload, int len) override { out.emplace_back(payload, payload + len); }
};

struct Sample {
  bool key;
  std::vector<uint8_t> data;
  bool operator==(const Sample& o) const { return key == o.key && data == o.data; }
};

struct Samples : IFrameUnPackCallback {
  std::vector<Sample> out;
  void OnSample(int8_t key, const uint8_t* data, uint32_t len) override {
    out.push_back({key != 0, std::vector<uint8_t>(data, data + len)});
  }
};

// Packer output gathers in payloads_ and reaches the unpacker only through Deliver(), so tests can
// look at or remove payloads in between. The manual clock drives the packer's idle flush. The
// clock and the two collectors are declared before the packer and unpacker that point at them, and
// so are destroyed after them.
class PackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    packer_.SetCallback(&payloads_);
    packer_.SetClock(&clock_);
    unpacker_.SetCallback(&samples_);
  }
  // Feeds every payload not yet fed to the unpacker.
  void Deliver() {
    // fed_ persists between calls, so no payload is fed twice. A test that erases payloads must do
    // so before they have been delivered, or the position would be off.
    for (; fed_ < payloads_.out.size(); ++fed_) {
      unpacker_.WriteFrame(payloads_.out[fed_].data(), static_cast<uint32_t>(payloads_.out[fed_].size()));
    }
  }

  avqostest::LogCapture log_;
  avqostest::ManualClock clock_;
  Payloads payloads_;
  Samples samples_;
  CFramePacker packer_;
  CFrameUnPacket unpacker_;
  size_t fed_ = 0;
};

// Pins the byte layout of a start segment, which has an 8-byte head of type, index, segment length
// and total, and shows that the last byte of a sample stays in the packer until something pushes
// it out.
TEST_F(PackerTest, SmallSampleLayoutAndTheHeldBackByte) {
  ASSERT_TRUE(packer_.SetFrameLen(1000));
  auto first = avqostest::RandomBytes(1, 100);
  packer_.WriteSample(1, first.data(), 100);
  ASSERT_EQ(payloads_.out.size(), 1u);
  const auto& p = payloads_.out[0];
  ASSERT_EQ(p.size(), 1000u);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[1], 0);
  // A segment length includes its own head: 8 bytes of head plus 99 of data, the hundredth byte
  // being held back.
  EXPECT_EQ(GetLe16(&p[2]), 107);
  EXPECT_EQ(GetLe32(&p[4]), 100u);
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 99, p.begin() + 8));
  EXPECT_EQ(p[107], 4);  // end marker with the count to the end
  EXPECT_EQ(p[108], 0);
  // 1000 - 107, so the count covers the marker itself as well as the padding.
  EXPECT_EQ(GetLe16(&p[109]), 893);
  Deliver();
  EXPECT_TRUE(samples_.out.empty()) << "the last byte is still held back";

  // Writing another sample pushes out the held-back byte in a 5-byte segment, a 4-byte head and
  // one data byte. That completes the first sample, while the second now waits in its turn.
  auto second = avqostest::RandomBytes(2, 50);
  packer_.WriteSample(0, second.data(), 50);
  ASSERT_EQ(payloads_.out.size(), 2u);
  const auto& q = payloads_.out[1];
  EXPECT_EQ(q[0], 3);  // continuation, index 1, 5 bytes: the held-back byte
  EXPECT_EQ(q[1], 1);
  EXPECT_EQ(GetLe16(&q[2]), 5);
  EXPECT_EQ(q[4], first[99]);
  EXPECT_EQ(q[5], 2);  // then the next sample's start
  Deliver();
  ASSERT_EQ(samples_.out.size(), 1u);
  EXPECT_EQ(samples_.out[0], (Sample{true, first}));
}

// At 1000 bytes a payload, the start carries 992 data bytes and each full continuation 996. 992 +
// 996 + 996 leaves 16 of the 3000 bytes for index 3.
TEST_F(PackerTest, LargeSampleContinuationIndexes) {
  ASSERT_TRUE(packer_.SetFrameLen(1000));
  auto data = avqostest::RandomBytes(3, 3000);
  packer_.WriteSample(0, data.data(), 3000);
  packer_.Flush();
  std::vector<int> indexes;
  for (const auto& p : payloads_.out) {
    if (p[0] == 3) indexes.push_back(p[1]);
  }
  EXPECT_EQ(indexes, (std::vector<int>{1, 2, 3}));
  Deliver();
  ASSERT_EQ(samples_.out.size(), 0u) << "a non-key sample before any key frame is not delivered";
}

// Nothing is delivered until the end, and then every sample must come back in order, with its key
// flag and with no error counted, however the frame length changed on the way.
TEST_F(PackerTest, SeededRoundTripsOverSizesAndFrameLengths) {
  std::mt19937 rng(2026);
  std::vector<Sample> sent;
  ASSERT_TRUE(packer_.SetFrameLen(1000));
  for (int i = 0; i < 160; ++i) {
    uint32_t len;
    switch (i % 8) {
      case 0: len = 1 + rng() % 8; break;
      case 1: len = 1 + rng() % 2000; break;
      case 2: len = 1 + rng() % 20000; break;
      case 3: len = 990 + rng() % 20; break;  // around one payload
      default: len = 1 + rng() % 600; break;
    }
    if (i == 40) len = kMaxPackedSampleLen;      // the largest the receiver takes
    // Even at 1000 bytes a payload this takes over 2100 segments, so the one-byte index runs past
    // 255 several times and the sample must still come back whole.
    if (i == 80) len = 2 * 1024 * 1024 - 4000;  // a 2 MiB key frame
    if (i % 5 == 4) {
      // Change the frame length between samples, often below what the
      // held-back payload needs.
      const int lengths[] = {16, 17, 24, 100, 232, 488, 999, 1000};
      ASSERT_TRUE(packer_.SetFrameLen(lengths[rng() % 8]));
    }
    // The first sample has to be a key, because the unpacker delivers nothing before one and the
    // counts would not match.
    Sample s{i == 0 || rng() % 6 == 0, avqostest::RandomBytes(i, len)};
    packer_.WriteSample(s.key ? 1 : 0, s.data.data(), len);
    sent.push_back(std::move(s));
    if (i % 37 == 36) packer_.Flush();  // a pause now and then
  }
  packer_.Flush();
  Deliver();
  ASSERT_EQ(samples_.out.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) ASSERT_TRUE(samples_.out[i] == sent[i]) << "sample " << i;
  EXPECT_EQ(unpacker_.GetErrorCount(), 0u);
  EXPECT_FALSE(log_.Contains("ERR:CFrameUnPacket"));
  EXPECT_TRUE(log_.Contains("Frame Too Big!")) << "the 2 MiB samples run the index past 255";
}

// One lost payload costs the damaged sample and the non-key samples after it. Delivery starts
// again at the next key, so of samples 0 to 5 only 0, 4 and 5 arrive.
TEST_F(PackerTest, LossDropsNonKeySamplesUntilTheNextKeyFrame) {
  ASSERT_TRUE(packer_.SetFrameLen(500));
  std::vector<Sample> sent;
  // key, 3 non-key (the second loses a middle payload), key, non-key
  const bool keys[] = {true, false, false, false, true, false};
  for (int i = 0; i < 6; ++i) {
    Sample s{keys[i], avqostest::RandomBytes(100 + i, 1800)};
    packer_.WriteSample(s.key, s.data.data(), 1800);
    sent.push_back(s);
  }
  packer_.Flush();
  // Payloads: each 1800-byte sample spans about 4 payloads of 500. Find the
  // second sample's start and drop the payload after it.
  size_t second_start = 0;
  int starts = 0;
  for (size_t p = 0; p < payloads_.out.size(); ++p) {
    // Steps from segment to segment by the length in each head and stops at an end marker or where
    // no full head fits. Types 1 and 2 both begin a sample.
    for (size_t at = 0; at + 4 < 500;) {
      const auto& pl = payloads_.out[p];
      if (pl[at] == 4) break;
      if (pl[at] == 1 || pl[at] == 2) {
        if (++starts == 2) second_start = p;
      }
      at += GetLe16(&pl[at + 2]);
    }
    if (second_start) break;
  }
  ASSERT_GT(second_start, 0u);
  // The payload after the start holds nothing but the middle of the second sample, since 1800
  // bytes cannot fit in two payloads of 500. Removing it damages that sample alone.
  payloads_.out.erase(payloads_.out.begin() + second_start + 1);
  Deliver();
  ASSERT_EQ(samples_.out.size(), 3u);
  EXPECT_TRUE(samples_.out[0] == sent[0]);
  EXPECT_TRUE(samples_.out[1] == sent[4]);
  EXPECT_TRUE(samples_.out[2] == sent[5]);
  // The non-key samples skipped while waiting for a key add no errors of their own.
  EXPECT_EQ(unpacker_.GetErrorCount(), 1u) << "one gap, one error";
}

TEST_F(PackerTest, LastSampleBeforeAPauseIsFlushedWhenIdle) {
  ASSERT_TRUE(packer_.SetFrameLen(1000));
  auto data = avqostest::RandomBytes(5, 300);
  packer_.WriteSample(1, data.data(), 300);
  Deliver();
  EXPECT_TRUE(samples_.out.empty());
  // Tests the limit from both sides: one millisecond short must not flush, and exactly
  // kPackerIdleFlushMs must.
  clock_.Advance(kPackerIdleFlushMs - 1);
  EXPECT_FALSE(packer_.FlushIfIdle());
  clock_.Advance(1);
  EXPECT_TRUE(packer_.FlushIfIdle());
  EXPECT_FALSE(packer_.FlushIfIdle()) << "nothing left to flush";
  Deliver();
  ASSERT_EQ(samples_.out.size(), 1u);
  EXPECT_EQ(samples_.out[0].data, data);
  // The stream goes on normally after the flush.
  packer_.WriteSample(0, data.data(), 10);
  packer_.Flush();
  Deliver();
  ASSERT_EQ(samples_.out.size(), 2u);
  EXPECT_EQ(samples_.out[1].data, std::vector<uint8_t>(data.begin(), data.begin() + 10));
}

TEST_F(PackerTest, SeededRandomOperations) {
  // Samples, frame length changes, flushes and idle checks in any order.
  std::mt19937 rng(99);
  std::vector<Sample> sent;
  ASSERT_TRUE(packer_.SetFrameLen(500));
  for (int op = 0; op < 3000; ++op) {
    switch (rng() % 6) {
      case 0:
        // Gives 16 to 1000, the whole range that SetFrameLen accepts.
        packer_.SetFrameLen(16 + static_cast<int>(rng() % 985));
        break;
      case 1:
        packer_.Flush();
        break;
      case 2:
        clock_.Advance(rng() % 150);
        packer_.FlushIfIdle();
        break;
      default: {
        // About one sample in four may reach 6000 bytes and span many payloads. The rest stay at
        // 300 or below, so that several can share one.
        const uint32_t len = 1 + (rng() % 4 == 0 ? rng() % 6000 : rng() % 300);
        Sample s{sent.empty() || rng() % 4 == 0, avqostest::RandomBytes(op, len)};
        packer_.WriteSample(s.key, s.data.data(), len);
        sent.push_back(std::move(s));
        break;
      }
    }
  }
  packer_.Flush();
  Deliver();
  ASSERT_EQ(samples_.out.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) ASSERT_TRUE(samples_.out[i] == sent[i]) << "sample " << i;
  EXPECT_EQ(unpacker_.GetErrorCount(), 0u);
}

// The start took 992 of the 1500 bytes under the old length. The remaining 508 no longer fit one
// payload of 100, which has room for 96 data bytes, so the flush has to split them over six.
TEST_F(PackerTest, FlushAfterTheFrameLengthShrank) {
  ASSERT_TRUE(packer_.SetFrameLen(1000));
  auto data = avqostest::RandomBytes(8, 1500);  // leaves 508 bytes held back
  packer_.WriteSample(1, data.data(), 1500);
  ASSERT_TRUE(packer_.SetFrameLen(100));
  packer_.Flush();
  // Begins at 1 because the first payload went out while the length was still 1000.
  for (size_t i = 1; i < payloads_.out.size(); ++i) EXPECT_EQ(payloads_.out[i].size(), 100u);
  Deliver();
  ASSERT_EQ(samples_.out.size(), 1u);
  EXPECT_EQ(samples_.out[0].data, data);
  EXPECT_EQ(unpacker_.GetErrorCount(), 0u);
}

TEST_F(PackerTest, RefusedFrameLengthsAndSamples) {
  EXPECT_TRUE(packer_.SetFrameLen(232));
  EXPECT_FALSE(packer_.SetFrameLen(1001));
  EXPECT_TRUE(log_.Contains("len[1001] over 1000."));
  EXPECT_FALSE(packer_.SetFrameLen(15));
  EXPECT_FALSE(packer_.SetFrameLen(0));
  // A refused length leaves the last accepted one in force.
  EXPECT_EQ(packer_.GetFrameLen(), 232);
  std::vector<uint8_t> big(kMaxPackedSampleLen + 1, 7);
  packer_.WriteSample(1, big.data(), static_cast<uint32_t>(big.size()));
  packer_.WriteSample(1, big.data(), 0);
  packer_.WriteSample(1, nullptr, 10);
  EXPECT_TRUE(payloads_.out.empty());
  // A packer that was never given a frame length must refuse samples, not emit payloads of some
  // default size.
  CFramePacker unset;
  unset.SetCallback(&payloads_);
  unset.WriteSample(1, big.data(), 10);
  EXPECT_TRUE(payloads_.out.empty());
  EXPECT_TRUE(log_.Contains("ERR:CFramePacker::WriteSample stmid[0] args["));
}

// Joins the segments, adds an end marker if there is room, and pads with zeros to len. A 20-byte
// segment with len 100 gets the marker at offset 20, and with len 20 it gets none.
std::vector<uint8_t> Payload(std::initializer_list<std::vector<uint8_t>> parts, size_t len) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  if (out.size() < len) out.push_back(4);  // end marker
  out.resize(len, 0);
  return out;
}

// seg_len and total are written as given, whatever data_len is, so that a case can state false
// lengths. An honest segment with 12 data bytes has seg_len 20.
std::vector<uint8_t> Start(uint8_t type, uint16_t seg_len, uint32_t total, size_t data_len) {
  std::vector<uint8_t> s(8 + data_len, 0xAB);
  s[0] = type;
  s[1] = 0;
  PutLe16(&s[2], seg_len);
  PutLe32(&s[4], total);
  return s;
}

// Segments that cannot be stepped over, or whose type is unknown, count as an error. A start with
// an impossible total, or a continuation with nothing begun, is passed over without one. In no
// case may a sample come out.
TEST_F(PackerTest, MalformedPayloadsNeverDeliverAWrongSample) {
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    uint32_t errors;
  } cases[] = {
      {"3 MB start", Payload({Start(1, 20, 3 * 1024 * 1024, 12)}, 100), 0},
      {"total below the data", Payload({Start(1, 20, 5, 12)}, 100), 0},
      {"segment longer than the payload", Payload({Start(1, 200, 300, 12)}, 100), 1},
      {"segment length 4", Payload({{3, 1, 4, 0, 9, 9}}, 100), 1},
      {"continuation without a start", Payload({{3, 1, 10, 0, 1, 2, 3, 4, 5, 6}}, 100), 0},
      {"unknown type", Payload({{9, 0, 10, 0, 1, 2, 3, 4, 5, 6}}, 100), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new unpacker for each case, so that neither the error count nor a half-built sample
    // carries over.
    CFrameUnPacket fresh;
    Samples got;
    fresh.SetCallback(&got);
    fresh.WriteFrame(c.payload.data(), static_cast<uint32_t>(c.payload.size()));
    EXPECT_TRUE(got.out.empty());
    EXPECT_EQ(fresh.GetErrorCount(), c.errors);
  }
  EXPECT_TRUE(log_.Contains("sample len[3145728] \t\t\t\t\t   too big."));
  // A key start, then a continuation that skips an index: the sample is
  // abandoned and an error counted.
  CFrameUnPacket unpack;
  Samples got;
  unpack.SetCallback(&got);
  auto a = Payload({Start(1, 20, 20, 12)}, 20);
  auto b = Payload({{3, 2, 12, 0, 1, 2, 3, 4, 5, 6, 7, 8}}, 12);
  unpack.WriteFrame(a.data(), 20);
  unpack.WriteFrame(b.data(), 12);
  EXPECT_TRUE(got.out.empty());
  EXPECT_EQ(unpack.GetErrorCount(), 1u);
  // The same with the right index completes the sample.
  b[1] = 1;
  // The same unpacker is used again, so this also shows that a new key start recovers from the
  // abandoned sample. 12 bytes from the start and 8 from the continuation make up the total of 20.
  unpack.WriteFrame(a.data(), 20);
  unpack.WriteFrame(b.data(), 12);
  ASSERT_EQ(got.out.size(), 1u);
  EXPECT_EQ(got.out[0].data.size(), 20u);
}

}  // namespace
