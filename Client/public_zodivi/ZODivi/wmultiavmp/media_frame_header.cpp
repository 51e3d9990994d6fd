#include "Client/public_zodivi/ZODivi/wmultiavmp/media_frame_header.h"

#include <cstring>

namespace wmultiavmp {
namespace {

uint64_t ReadLe(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void WriteLe(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr uint32_t kTimeStampMask = (1u << 27) - 1;

}  // namespace

std::optional<VideoHeader> ReadVideoHeader(const uint8_t* frame, uint32_t length) {
  if (frame == nullptr || length < kVideoHeaderLen) return std::nullopt;
  const uint64_t w = ReadLe(frame, 8);
  VideoHeader h;
  h.frame_type = static_cast<uint8_t>(w & 0x1f);
  h.width = static_cast<uint16_t>(((w >> 8) & 0x7ff) * 8);
  h.height = static_cast<uint16_t>(((w >> 20) & 0xfff) * 8);
  h.time_stamp = static_cast<uint32_t>((w >> 32) & kTimeStampMask);
  h.extra = static_cast<uint8_t>((w >> 61) & 7);
  return h;
}

std::optional<AudioHeader> ReadAudioHeader(const uint8_t* frame, uint32_t length) {
  if (frame == nullptr || length < kAudioHeaderLen) return std::nullopt;
  const uint64_t w = ReadLe(frame, 6);
  AudioHeader h;
  h.codec = static_cast<uint8_t>(w & 0xf);
  h.time_stamp = static_cast<uint32_t>((w >> 16) & kTimeStampMask);
  h.duration_idx = static_cast<uint8_t>((w >> 43) & 3);
  h.extra = static_cast<uint8_t>((w >> 45) & 7);
  return h;
}

std::array<uint8_t, kVideoHeaderLen> MakeVideoHeader(const VideoHeader& h) {
  const uint64_t w = (uint64_t{h.frame_type} & 0x1f) | ((uint64_t{h.width} / 8 & 0x7ff) << 8) |
                     ((uint64_t{h.height} / 8 & 0xfff) << 20) | ((uint64_t{h.time_stamp} & kTimeStampMask) << 32) |
                     ((uint64_t{h.extra} & 7) << 61);
  std::array<uint8_t, kVideoHeaderLen> out{};
  WriteLe(out.data(), w, 8);
  return out;
}

std::array<uint8_t, kAudioHeaderLen> MakeAudioHeader(const AudioHeader& h) {
  // Bit 6 marks the current header: legacy headers start with a code <= 15.
  const uint64_t w = (uint64_t{h.codec} & 0xf) | 0x40 | ((uint64_t{h.time_stamp} & kTimeStampMask) << 16) |
                     ((uint64_t{h.duration_idx} & 3) << 43) | ((uint64_t{h.extra} & 7) << 45);
  std::array<uint8_t, kAudioHeaderLen> out{};
  WriteLe(out.data(), w, 6);
  return out;
}

uint32_t AudioDurationMs(uint8_t duration_idx) {
  static constexpr uint32_t kMs[4] = {10, 20, 40, 60};
  return kMs[duration_idx & 3];
}

uint8_t LegacyAudioCodecCode(uint8_t codec, uint32_t payload_len, uint32_t duration_ms) {
  const uint32_t r = duration_ms != 0 ? payload_len * 8000u / duration_ms : 0;
  switch (codec) {
    case 1:
      return 1;
    case 2:
      if (r <= 8000) return 4;
      if (r <= 12000) return 5;
      if (r <= 24000) return 6;
      if (r <= 32000) return 7;
      return 6;  // what the servers expect for the highest rates
    case 3:
      if (r <= 7200) return 8;
      if (r <= 13200) return 9;
      if (r <= 18800) return 10;
      return 11;
    default:
      return 15;
  }
}

uint8_t CodecFromLegacyCode(uint8_t code) {
  if (code == 1) return 1;
  if (code >= 4 && code <= 7) return 2;
  if (code >= 8 && code <= 11) return 3;
  return 15;
}

uint8_t DurationIndexFromMs(uint8_t ms) {
  switch (ms) {
    case 10:
      return 0;
    case 20:
      return 1;
    case 60:
      return 3;
    default:
      return 2;
  }
}

LegacyHeaderView LegacyHeaderView::Video(uint8_t* frame, uint32_t length) {
  LegacyHeaderView view;
  if (frame == nullptr || length <= kVideoHeaderLen) return view;
  const uint64_t w = ReadLe(frame, 8);
  const uint32_t n = static_cast<uint32_t>((w >> 61) & 7);
  if (kVideoHeaderLen + n >= length) return view;
  uint8_t* legacy = frame + n + 1;
  std::memcpy(view.saved_.data(), legacy, kLegacyVideoHeaderLen);
  legacy[0] = static_cast<uint8_t>(w & 0x1f);
  legacy[1] = static_cast<uint8_t>(w >> 8);
  legacy[2] = static_cast<uint8_t>(w >> 20);
  WriteLe(legacy + 3, (w >> 32) & kTimeStampMask, 4);
  view.begin_ = legacy;
  view.length_ = length - n - 1;
  return view;
}

LegacyHeaderView LegacyHeaderView::Audio(uint8_t* frame, uint32_t length) {
  LegacyHeaderView view;
  if (frame == nullptr || length <= kAudioHeaderLen) return view;
  const std::optional<AudioHeader> h = ReadAudioHeader(frame, length);
  if (h->header_len() >= length) return view;
  const uint32_t ms = AudioDurationMs(h->duration_idx);
  uint8_t* legacy = frame + h->extra;
  std::memcpy(view.saved_.data(), legacy, kLegacyAudioHeaderLen);
  legacy[0] = LegacyAudioCodecCode(h->codec, length - h->header_len(), ms);
  legacy[1] = static_cast<uint8_t>(ms);
  WriteLe(legacy + 2, h->time_stamp, 4);
  view.begin_ = legacy;
  view.length_ = length - h->extra;
  view.duration_ms_ = ms;
  return view;
}

LegacyHeaderView::LegacyHeaderView(LegacyHeaderView&& other) noexcept
    : begin_(other.begin_), length_(other.length_), duration_ms_(other.duration_ms_), saved_(other.saved_) {
  other.begin_ = nullptr;
}

LegacyHeaderView::~LegacyHeaderView() {
  if (begin_ == nullptr) return;
  // Audio and video legacy headers are 6 and 7 bytes; the audio view saved
  // only 6, so restore exactly what each overwrote.
  const uint32_t saved_len = duration_ms_ != 0 ? kLegacyAudioHeaderLen : kLegacyVideoHeaderLen;
  std::memcpy(begin_, saved_.data(), saved_len);
}

void ConvertLegacyAudioHeader(uint8_t* sample) {
  const uint8_t code = sample[0];
  const uint8_t ms = sample[1];
  const uint32_t ts = static_cast<uint32_t>(ReadLe(sample + 2, 4)) & kTimeStampMask;
  const uint64_t w = uint64_t{CodecFromLegacyCode(code)} | 0x40 | (uint64_t{ts} << 16) |
                     (uint64_t{DurationIndexFromMs(ms)} << 43);
  WriteLe(sample, w, 6);
}

void RebuildLegacyVideoSample(const uint8_t* sample, uint32_t length, std::vector<uint8_t>* out) {
  const uint64_t ts = ReadLe(sample + 3, 4) & kTimeStampMask;
  const uint64_t w = (uint64_t{sample[0]} & 0x1f) | (uint64_t{sample[1]} << 8) | (uint64_t{sample[2]} << 20) |
                     (ts << 32);
  out->resize(length + 1);
  WriteLe(out->data(), w, 8);
  std::memcpy(out->data() + kVideoHeaderLen, sample + kLegacyVideoHeaderLen, length - kLegacyVideoHeaderLen);
}

}  // namespace wmultiavmp
