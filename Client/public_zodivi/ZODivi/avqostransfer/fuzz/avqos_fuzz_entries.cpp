#include "Client/public_zodivi/ZODivi/avqostransfer/fuzz/avqos_fuzz_entries.h"

#include <cstring>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_msg.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/frame_packer.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/fuzz/fuzz_check.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/wfec_decoder.h"

namespace avqosfuzz {
namespace {

using namespace avqos_transfer;

// Touches every byte of a view so the sanitizer sees a read outside it.
uint32_t Touch(const uint8_t* p, size_t len) {
  uint32_t sum = 0;
  for (size_t i = 0; i < len; ++i) sum += p[i];
  return sum;
}

struct MessageCheck : IAVQosMsgProcessor, IAVQosMsgCallback {
  const uint8_t* begin = nullptr;
  size_t size = 0;
  int calls = 0;
  std::vector<uint8_t> rewritten;
  // What the first parse saw, to compare with the second.
  AVQosState state{};
  uint8_t flags = 0;
  uint16_t seq = 0;
  std::vector<AVQosNackItem> nack;

  bool Inside(const uint8_t* p, size_t len) const { return p >= begin && p + len <= begin + size; }
  int8_t OnDataUnit(int k, int r, uint16_t, const uint8_t* frames, int count, uint32_t len, const char*,
                    const char*) override {
    ++calls;
    AVQOS_FUZZ_CHECK(k >= 1 && k <= 16 && r >= 1 && r <= 16);
    AVQOS_FUZZ_CHECK(count >= 1 && count <= kQosMaxUnitFrames);
    AVQOS_FUZZ_CHECK(Inside(frames, static_cast<size_t>(count) * len));
    Touch(frames, static_cast<size_t>(count) * len);
    return 1;
  }
  void OnState(const AVQosState& s, uint16_t sq, const char*, const char*, uint8_t fl) override {
    ++calls;
    AVQOS_FUZZ_CHECK(fl < 16);
    state = s;
    flags = fl;
    seq = sq;
  }
  void OnVideoWndWidth(uint16_t w, uint16_t h, const char*, const char*) override {
    ++calls;
    AVQOS_FUZZ_CHECK((w == 0 && h == 0) || (w >= kQosMinWndSide && w <= kQosMaxWndSide && h >= kQosMinWndSide &&
                                            h <= kQosMaxWndSide));
  }
  void OnNACK(const AVQosNackItem* items, uint32_t count, const char*, const char*) override {
    ++calls;
    AVQOS_FUZZ_CHECK(count <= kQosMaxNackItems);
    AVQOS_FUZZ_CHECK(4 + 4 * count == size);
    nack.assign(items, items + count);
  }
  void OnRttMsg(const uint8_t* body, const char*, const char*) override {
    ++calls;
    AVQOS_FUZZ_CHECK(Inside(body, kQosRttBodyLen));
  }
  void OnCfgMsg(const uint8_t* body, const char*, const char*) override {
    ++calls;
    AVQOS_FUZZ_CHECK(Inside(body, kQosCfgBodyLen));
  }
  void OnQosData(const uint8_t* data, uint32_t len, const char*, const char*) override { rewritten.assign(data, data + len); }
  void OnDataUnit(int, const uint8_t* data, uint32_t len, const char*, const char*) override {
    rewritten.assign(data, data + len);
  }
};

}  // namespace

int FuzzQosMessage(const uint8_t* data, size_t size) {
  // A heap copy of exactly the input, so a read past it is caught.
  std::vector<uint8_t> copy(data, data + size);
  MessageCheck check;
  check.begin = copy.data();
  check.size = size;
  CAVQosMsgParser parser;
  AVQOS_FUZZ_CHECK(parser.Init(&check));
  parser.SetCallback(&check);
  const bool ok = parser.Parse(copy.empty() ? nullptr : copy.data(), static_cast<uint32_t>(size), "c", "s");
  AVQOS_FUZZ_CHECK(check.calls <= 1);
  if (!ok || check.calls == 0 || size == 0) return 0;
  // Write back what parsed and parse it again: the same values come out.
  const int kind = copy[0] & 0x0F;
  if (kind == kQosKindState) {
    const AVQosState first = check.state;
    const uint8_t first_flags = check.flags;
    const uint16_t first_seq = check.seq;
    AVQosState out = first;
    AVQOS_FUZZ_CHECK(parser.WriteState(out, first_seq, "c", "s", first_flags));
    MessageCheck again;
    again.begin = check.rewritten.data();
    again.size = check.rewritten.size();
    CAVQosMsgParser second;
    second.Init(&again);
    AVQOS_FUZZ_CHECK(second.Parse(check.rewritten.data(), static_cast<uint32_t>(check.rewritten.size()), "c", "s"));
    AVQOS_FUZZ_CHECK(std::memcmp(&again.state, &first, sizeof first) == 0);
    AVQOS_FUZZ_CHECK(again.seq == first_seq && again.flags == first_flags);
  } else if (kind == kQosKindExtended && (copy[0] >> 4) == kQosExNack && !check.nack.empty()) {
    const std::vector<AVQosNackItem> first = check.nack;
    AVQOS_FUZZ_CHECK(parser.WriteNackRequest(first.data(), static_cast<int>(first.size()), "c", "s"));
    AVQOS_FUZZ_CHECK(check.rewritten == copy);
  }
  return 0;
}

namespace {

struct SampleCheck : IFrameUnPackCallback {
  uint32_t total = 0;
  void OnSample(int8_t, const uint8_t* data, uint32_t len) override {
    AVQOS_FUZZ_CHECK(len >= 1 && len <= kMaxPackedSampleLen);
    total += Touch(data, len);
  }
};

}  // namespace

int FuzzUnpacker(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t payload_len = 16 + data[0] % 985;
  SampleCheck check;
  CFrameUnPacket unpacker;
  unpacker.SetCallback(&check);
  for (size_t at = 1; at < size; at += payload_len) {
    const size_t len = std::min(payload_len, size - at);
    std::vector<uint8_t> payload(data + at, data + at + len);
    unpacker.WriteFrame(payload.data(), static_cast<uint32_t>(len));
  }
  return 0;
}

namespace {

class FuzzClock final : public IAVQosClock {
 public:
  uint32_t NowMs() override { return now; }
  uint32_t now = 7;
};

struct FrameCheck : IFecDecoderCallback {
  int k = 0;
  int len = 0;
  void OnFrameCallback(const uint8_t* payload, int l, uint16_t group, uint8_t sub) override {
    AVQOS_FUZZ_CHECK(l == len);
    AVQOS_FUZZ_CHECK(sub < k);
    AVQOS_FUZZ_CHECK(group < kFecGroupCount);
    Touch(payload, l);
  }
};

}  // namespace

int FuzzDecoderInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int k = 1 + data[0] % 16;
  const int maxr = (data[1] & 0x7F) % 17;
  const int r = maxr == 0 ? 0 : (data[1] % (maxr + 1));
  const bool nack = data[1] & 0x80;
  const int len = 1 + data[2] % 64;
  FuzzClock clock;
  FrameCheck check;
  check.k = k;
  check.len = len;
  WFecDecoder decoder;
  decoder.SetClock(&clock);
  decoder.SetCallback(&check);
  AVQOS_FUZZ_CHECK(decoder.SetFECParam(k, r, maxr, len));
  decoder.SetNACKParam(nack ? 1 : 0, 5);
  decoder.SetRTT(30);
  size_t at = 3;
  while (at < size) {
    const uint8_t op = data[at++];
    switch (op % 8) {
      case 6:
        clock.now += 1 + (op >> 3) * 25;  // up to 776 ms
        break;
      case 7: {
        decoder.CheckReNACK(op >> 2);
        uint32_t lost = 0, before = 0, residual = 0;
        if (op & 0x80) {
          decoder.GetQosPktLossRate(&lost, &before, &residual);
          AVQOS_FUZZ_CHECK(residual <= before);
        }
        break;
      }
      default: {
        const size_t frame_len = std::min<size_t>(len + kFecHeadLen, size - at);
        std::vector<uint8_t> frame(data + at, data + at + frame_len);
        decoder.Write(frame.empty() ? nullptr : frame.data(), static_cast<int>(frame_len));
        at += frame_len;
        break;
      }
    }
    const AVQosNackItem* items = nullptr;
    int count = 0;
    decoder.GetNACKMessages(&items, &count);
    AVQOS_FUZZ_CHECK(count >= 0 && count <= kMaxPendingNack);
    for (int i = 0; i < count; ++i) {
      AVQOS_FUZZ_CHECK(items[i].group < kFecGroupCount);
      AVQOS_FUZZ_CHECK(items[i].mask != 0);
      AVQOS_FUZZ_CHECK(items[i].mask < (1u << k) || k >= 16);
    }
  }
  return 0;
}

}  // namespace avqosfuzz
