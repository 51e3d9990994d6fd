// Encoded frame headers of the media sender and receiver.
//
// Sources deliver frames with the current little-endian header: video a
// 64-bit word (frame type, width / 8, height / 8, 27-bit time stamp, n extra
// header bytes) followed by n bytes; audio a 48-bit word (codec, time stamp,
// duration index, n) followed by n bytes. Servers that have not switched to
// the current header expect the short legacy header instead: 7 bytes for
// video, 6 for audio (legacy codec code, duration in ms, time stamp).
//
// The sender writes the legacy header in place so that it ends where the
// current header ends, sends from there and puts the saved bytes back; the
// receiver turns a legacy sample back into a current one (audio in place,
// video one byte longer). Pure functions; no state, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace wmultiavmp {

inline constexpr uint32_t kVideoHeaderLen = 8;
inline constexpr uint32_t kAudioHeaderLen = 6;
inline constexpr uint32_t kLegacyVideoHeaderLen = 7;
inline constexpr uint32_t kLegacyAudioHeaderLen = 6;

struct VideoHeader {
  uint8_t frame_type = 0;  // bits 0-4
  uint16_t width = 0;      // pixels (a multiple of 8)
  uint16_t height = 0;
  uint32_t time_stamp = 0;  // 27 bits
  uint8_t extra = 0;        // n, extra header bytes after the word
  uint32_t header_len() const { return kVideoHeaderLen + extra; }
};

struct AudioHeader {
  uint8_t codec = 0;         // bits 0-3
  uint32_t time_stamp = 0;   // 27 bits
  uint8_t duration_idx = 0;  // 0 10 ms, 1 20 ms, 2 40 ms, 3 60 ms
  uint8_t extra = 0;
  uint32_t header_len() const { return kAudioHeaderLen + extra; }
};

// Reads the header word; nullopt when the frame is shorter than the word.
std::optional<VideoHeader> ReadVideoHeader(const uint8_t* frame, uint32_t length);
std::optional<AudioHeader> ReadAudioHeader(const uint8_t* frame, uint32_t length);
// Builds the current header word (little-endian) for synthetic sources and tests.
std::array<uint8_t, kVideoHeaderLen> MakeVideoHeader(const VideoHeader& header);
std::array<uint8_t, kAudioHeaderLen> MakeAudioHeader(const AudioHeader& header);

uint32_t AudioDurationMs(uint8_t duration_idx);
// The legacy audio codec code from the codec and the payload's bit rate
// (payload bytes x 8000 / duration ms, 32-bit unsigned arithmetic).
uint8_t LegacyAudioCodecCode(uint8_t codec, uint32_t payload_len, uint32_t duration_ms);
// The codec of a legacy codec code (the receiving direction).
uint8_t CodecFromLegacyCode(uint8_t code);
// The duration index of a legacy duration in ms (unknown values give 2).
uint8_t DurationIndexFromMs(uint8_t ms);

// Writes the legacy header over the tail of the current one for as long as
// it lives and restores the frame's bytes when it goes. `valid()` is false
// (and nothing is touched) when the frame is too short for its header, i.e.
// shorter than word + 1 or with a header not shorter than the frame.
class LegacyHeaderView {
 public:
  static LegacyHeaderView Video(uint8_t* frame, uint32_t length);
  static LegacyHeaderView Audio(uint8_t* frame, uint32_t length);
  ~LegacyHeaderView();
  LegacyHeaderView(LegacyHeaderView&& other) noexcept;
  LegacyHeaderView(const LegacyHeaderView&) = delete;
  LegacyHeaderView& operator=(const LegacyHeaderView&) = delete;
  LegacyHeaderView& operator=(LegacyHeaderView&&) = delete;

  bool valid() const { return begin_ != nullptr; }
  const uint8_t* data() const { return begin_; }
  uint32_t length() const { return length_; }
  // For audio: the frame duration in ms.
  uint32_t duration_ms() const { return duration_ms_; }

 private:
  LegacyHeaderView() = default;
  uint8_t* begin_ = nullptr;
  uint32_t length_ = 0;
  uint32_t duration_ms_ = 0;
  std::array<uint8_t, 8> saved_{};
};

// True when the first byte says the sample carries the legacy header.
inline bool IsLegacyAudioSample(const uint8_t* sample) { return sample[0] <= 15; }
inline bool IsLegacyVideoSample(const uint8_t* sample) { return sample[0] <= 31; }
// Rewrites a legacy audio header (6 bytes) in place into the current one.
// The caller keeps the original bytes if it must restore them.
void ConvertLegacyAudioHeader(uint8_t* sample);
// Builds the current frame of a legacy video sample (one byte longer) into
// `out`. The sample must hold at least the 7-byte legacy header.
void RebuildLegacyVideoSample(const uint8_t* sample, uint32_t length, std::vector<uint8_t>* out);

}  // namespace wmultiavmp
