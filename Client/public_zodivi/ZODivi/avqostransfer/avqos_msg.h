// The QoS messages exchanged with the media stream server, and their codec.
//
// Every message is a short run of little-endian bytes whose first byte
// carries the kind in its low nibble: 1 a data unit (FEC frames of encoded
// audio or video), 2 a state (loss, rate, round trip, bandwidth), 3 an
// extended message whose high nibble is the sub-kind (video window size,
// NACK, round trip, configuration). The QoS layer carries no length of its
// own: the length of a message is the length of the packet that carries it.
//
// CAVQosMsgParser builds each message in a local buffer and hands it to the
// owner's IAVQosMsgCallback, and turns received bytes into calls of the
// owner's IAVQosMsgProcessor. It never builds a message whose counts do not
// fit their fields and never reads past the bytes it was given; malformed
// input is logged and dropped.
//
// Thread safety: a parser has no lock. Its Write* calls and Parse may run on
// different threads at once (they share nothing but the two interface
// pointers: the processor is set before traffic starts, the callback may be
// set at any time).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace avqos_transfer {

// Kinds (low nibble of byte 0) and extended sub-kinds (its high nibble).
enum AVQosMsgKind : uint8_t {
  kQosKindDataUnit = 1,
  kQosKindState = 2,
  kQosKindExtended = 3,
};
enum AVQosExKind : uint8_t {
  kQosExVideoWndSize = 1,
  kQosExNack = 2,
  kQosExRtt = 3,
  kQosExConfig = 4,
};
// Bits of a state message's flags nibble.
enum AVQosStateFlag : uint8_t {
  kQosStateHasRtt = 0x1,
  kQosStateHasBandwidth = 0x2,
};
// The round-trip message's kind byte.
enum AVQosRttKind : uint8_t {
  kQosRttRequest = 2,
  kQosRttReply = 3,
};

// Media types of a QoS client.
inline constexpr int kQosMediaAudio = 1;
inline constexpr int kQosMediaVideo = 2;

// Stands for "no bandwidth estimate" in every bandwidth field.
inline constexpr uint32_t kQosNoEstimate = 0xFF00;
// Frames of one data unit must total less than this many bytes.
inline constexpr uint32_t kQosMaxUnitFrameBytes = 1400;
// Frames per data unit: the head's 4-bit count.
inline constexpr int kQosMaxUnitFrames = 15;
// NACK items per message: the 1-byte count.
inline constexpr int kQosMaxNackItems = 255;
// Body sizes of the round-trip and configuration messages.
inline constexpr size_t kQosRttBodyLen = 5;
inline constexpr size_t kQosCfgBodyLen = 8;
// Window sizes a receiver may report (or 0 x 0).
inline constexpr uint16_t kQosMinWndSide = 60;
inline constexpr uint16_t kQosMaxWndSide = 7680;

// The QoS state of one stream: 13 fields of 32 bits.
struct AVQosState {
  uint8_t flags;  // 1 once the sending client has seen the round trip rise
  uint8_t reserved[3];
  uint32_t bitrate;       // received bit rate, kbit/s
  uint32_t plr;           // loss of data units, percent
  uint32_t pld;           // longest run of lost data units
  uint32_t fplr;          // residual loss of source frames, percent
  uint32_t bc;            // the server's own leg: bc, bovr, bplr, bpld, bfplr
  uint32_t bovr;
  uint32_t bplr;
  uint32_t bpld;
  uint32_t bfplr;
  uint32_t rtt;           // ms
  uint32_t netBandwidth;  // bandwidth x k / n
  uint32_t bandwidth;     // kbit/s, kQosNoEstimate when unknown
};
static_assert(sizeof(AVQosState) == 52, "AVQosState is 13 words");

// One NACK item: an FEC group (0-1023) and the mask of its lost source
// frames (bit i = sub-sequence number i).
struct AVQosNackItem {
  uint16_t group;
  uint16_t mask;
};
static_assert(sizeof(AVQosNackItem) == 4, "a NACK item is 4 bytes on the wire");

// Where built messages go (the media sender and receiver).
class IAVQosMsgCallback {
 public:
  virtual void OnQosData(const uint8_t* data, uint32_t len, const char* channel_id, const char* session_id) = 0;
  virtual void OnDataUnit(int media_type, const uint8_t* data, uint32_t len, const char* channel_id,
                          const char* session_id) = 0;

 protected:
  virtual ~IAVQosMsgCallback() = default;
};

// Where parsed messages go (the sending and receiving QoS clients). The ids
// are passed through unchanged.
class IAVQosMsgProcessor {
 public:
  // `frame_len` includes each frame's 2-byte FEC head.
  virtual int8_t OnDataUnit(int k, int r, uint16_t unit_seq, const uint8_t* frames, int frame_count,
                            uint32_t frame_len, const char* channel_id, const char* session_id) = 0;
  virtual void OnState(const AVQosState& state, uint16_t state_seq, const char* channel_id, const char* session_id,
                       uint8_t flags) = 0;
  virtual void OnVideoWndWidth(uint16_t width, uint16_t height, const char* channel_id, const char* session_id) = 0;
  virtual void OnNACK(const AVQosNackItem* items, uint32_t count, const char* channel_id,
                      const char* session_id) = 0;
  // `body`: kQosRttBodyLen bytes (kind byte, then the 32-bit clock).
  virtual void OnRttMsg(const uint8_t* body, const char* channel_id, const char* session_id) = 0;
  // `body`: kQosCfgBodyLen bytes.
  virtual void OnCfgMsg(const uint8_t* body, const char* channel_id, const char* session_id) = 0;

 protected:
  virtual ~IAVQosMsgProcessor() = default;
};

class CAVQosMsgParser {
 public:
  CAVQosMsgParser() = default;
  CAVQosMsgParser(const CAVQosMsgParser&) = delete;
  CAVQosMsgParser& operator=(const CAVQosMsgParser&) = delete;

  // False for a null processor.
  bool Init(IAVQosMsgProcessor* processor);
  void Release() {}
  // The owner stores its callback here; null silences every Write*.
  // The callback may be set while another thread already writes messages
  // (a client is listed with the QoS timer before its owner connects it).
  void SetCallback(IAVQosMsgCallback* callback) { callback_.store(callback, std::memory_order_release); }
  IAVQosMsgCallback* Callback() const { return callback_.load(std::memory_order_acquire); }

  // Each returns true when the message was built and handed to the callback
  // (also true when no callback is set and the message was dropped).
  bool WriteDataUnit(int media_type, int k, int r, uint16_t unit_seq, const uint8_t* frames, int frame_count,
                     uint32_t frame_len, const char* channel_id, const char* session_id);
  bool WriteState(const AVQosState& state, uint16_t state_seq, const char* channel_id, const char* session_id,
                  uint8_t flags);
  bool WriteVideoWndWidth(uint16_t width, uint16_t height, const char* channel_id, const char* session_id);
  bool WriteNackRequest(const AVQosNackItem* items, int count, const char* channel_id, const char* session_id);
  bool WriteRttMsg(const uint8_t* body, const char* channel_id, const char* session_id);
  bool WriteCfgMsg(const uint8_t* body, const char* channel_id, const char* session_id);

  // Parses one received message and calls the processor. False for a
  // refused message (bad arguments, too short for its kind, unknown kind,
  // or the processor's refusal of a data unit).
  bool Parse(const uint8_t* data, uint32_t len, const char* channel_id, const char* session_id);

 private:
  bool ParseExData(const uint8_t* data, uint32_t len, const char* channel_id, const char* session_id);
  bool Send(const uint8_t* data, uint32_t len, const char* channel_id, const char* session_id);

  IAVQosMsgProcessor* processor_ = nullptr;
  std::atomic<IAVQosMsgCallback*> callback_{nullptr};
};

}  // namespace avqos_transfer
