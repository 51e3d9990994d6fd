// The byte packets of the media sessions, one packet per session message.
//
// Towards the media server a packet is V0: one type byte, then the type's
// bytes, numbers big-endian. Towards a stream server it is a TLV message: a
// run of items (tag byte, 32-bit big-endian length, value), each tag at most
// once, written in ascending order of tag; item 10 gives the message type.
//
// CTlvPacket is both the writer's prepared message (items may borrow the
// caller's bytes, so data is never copied on the way out) and the reader's
// view of one received message (items borrow the received bytes). ParseV0Packet
// and CTlvPacket::Parse are the only readers of received packets.
//
// Thread safety: a CTlvPacket belongs to one thread at a time (the writer
// serialises its packets under its own lock); the free functions keep no
// state.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace wmultiavmp {

// ---------------------------------------------------------------- V0

enum V0Type : uint8_t {
  kV0SendLogin = 1,
  kV0RecvLogin = 2,
  kV0SendBye = 3,
  kV0RecvBye = 4,
  kV0AvData = 5,
  kV0QosData = 6,
  kV0SendLoginRep = 17,
  kV0RecvLoginRep = 18,
};

constexpr uint32_t kV0LoginLength = 10;
constexpr uint32_t kV0ByeLength = 2;
constexpr uint32_t kV0LoginRepLength = 6;
// A data or QoS payload is at most 1429 bytes: with its type byte the packet
// fits the writer's 1430-byte buffer.
constexpr uint32_t kV0MaxPacket = 1430;
constexpr uint32_t kV0MaxPayload = kV0MaxPacket - 1;

// One received V0 packet, borrowed from the bytes it was read from.
struct V0Packet {
  uint8_t type = 0;
  // Data and QoS: the payload after the type byte.
  const uint8_t* payload = nullptr;
  uint32_t payload_length = 0;
  // Logins.
  uint32_t channel_id = 0;
  uint32_t check_code = 0;
  // Login replies (0 = success).
  uint8_t result = 0;
};

// The packet, or nothing for a refusal: no bytes, an unknown type, a login
// that is not 10 bytes, a bye that is not 2, a login reply that is not 6, a
// data or QoS packet without payload or longer than 1430 bytes.
std::optional<V0Packet> ParseV0Packet(const uint8_t* data, uint32_t length);

// Builders, for the writer and the loopback media server.
void BuildV0Login(uint8_t type, uint32_t channel_id, uint32_t check_code, uint8_t out[kV0LoginLength]);
void BuildV0LoginRep(uint8_t type, uint8_t result, uint8_t out[kV0LoginRepLength]);

// ---------------------------------------------------------------- TLV

enum TlvTag : uint8_t {
  kTagMsgType = 10,
  kTagResult = 11,
  kTagStreamId = 20,
  kTagToken = 21,
  kTagUserKey = 22,
  kTagAvData = 30,
  kTagQosData = 31,
  kTagVncData = 40,
};

enum TlvMsgType : uint8_t {
  kTlvSendLogin = 10,
  kTlvSendLoginRep = 11,
  kTlvRecvLogin = 12,
  kTlvRecvLoginRep = 13,
  kTlvAvData = 20,
  kTlvQosData = 21,
  kTlvVncData = 24,
};

constexpr uint32_t kTlvItemHead = 5;
// Received messages longer than this are dropped: no media unit, QoS
// message or sharing update comes near it.
constexpr uint32_t kTlvMaxMessage = 1u << 20;

// One item. A borrowed item points at its owner's bytes and never frees
// them; an owned one holds a copy.
class CTlv {
 public:
  CTlv(uint8_t tag, uint8_t value);
  // An owned copy of the text and its zero byte (null: just the zero byte).
  CTlv(uint8_t tag, const char* text);
  CTlv(uint8_t tag, const uint8_t* bytes, uint32_t length, bool borrowed);
  CTlv(const CTlv&) = delete;
  CTlv& operator=(const CTlv&) = delete;

  // False when `borrowed` differs from the item's kind (nothing changes). A
  // borrowed item takes the pointer; an owned one copies, growing its buffer
  // to exactly the new length when it is too small.
  bool Update(const uint8_t* bytes, uint32_t length, bool borrowed);

  uint8_t GetTag() const { return tag_; }
  uint32_t GetLength() const { return length_; }
  const uint8_t* GetValue() const { return value_; }
  bool IsBorrowed() const { return borrowed_; }

 private:
  uint8_t tag_;
  uint32_t length_ = 0;
  const uint8_t* value_ = nullptr;
  std::unique_ptr<uint8_t[]> owned_;
  uint32_t capacity_ = 0;
  bool borrowed_;
};

class CTlvPacket {
 public:
  CTlvPacket() = default;
  virtual ~CTlvPacket() = default;
  CTlvPacket(const CTlvPacket&) = delete;
  CTlvPacket& operator=(const CTlvPacket&) = delete;

  // Inserts the item (the packet owns it), replacing one of the same tag.
  void PutValue(std::unique_ptr<CTlv> item);
  void PutZoUint8(uint8_t tag, uint8_t value);
  void PutString(uint8_t tag, const char* text);
  void PutBytes(uint8_t tag, const uint8_t* bytes, uint32_t length, bool borrowed);
  // False when the tag is absent or its item's kind differs from `borrowed`.
  bool UpdateBytes(uint8_t tag, const uint8_t* bytes, uint32_t length, bool borrowed);
  // Forgets every item (their storage stays for reuse).
  void Clear();

  // The first value byte; false when the tag is absent.
  bool GetZoUint8(uint8_t tag, uint8_t* out) const;
  bool GetBytesPtr(uint8_t tag, const uint8_t** data, uint32_t* length) const;
  bool Has(uint8_t tag) const { return present_.test(tag); }

  // Writes every item in ascending order of tag into the packet's buffer.
  void Serialize();
  const uint8_t* GetSerializedBuffer() const { return buffer_.data(); }
  uint32_t GetSerializedLength() const { return serialized_length_; }

  // Reads one received message: every item borrows from `data`, a repeated
  // tag keeps its last value, and nothing of an earlier message remains.
  // False (and an empty packet, with a log line) for a null pointer, a
  // message longer than kTlvMaxMessage, an item whose head or value runs
  // past the end, or an empty item.
  bool Parse(const uint8_t* data, uint32_t length);

 private:
  CTlv* Slot(uint8_t tag) { return present_.test(tag) ? slots_[tag].get() : nullptr; }
  const CTlv* Slot(uint8_t tag) const { return present_.test(tag) ? slots_[tag].get() : nullptr; }
  // Stores (tag, bytes) reusing the slot's item when its kind matches.
  void Store(uint8_t tag, const uint8_t* bytes, uint32_t length, bool borrowed);

  void MarkPresent(uint8_t tag);

  // Items by tag; an item whose bit is clear is kept only for reuse.
  std::array<std::unique_ptr<CTlv>, 256> slots_;
  std::bitset<256> present_;
  // The present tags in ascending order (a message has a handful).
  std::vector<uint8_t> order_;
  uint32_t serialized_length_ = 0;
  std::vector<uint8_t> buffer_;
};

// The stream-server messages over a packet.
class SSProtocol {
 public:
  static void SerializeLoginSSSendReq(const char* stream_id, const char* token, const char* user_key,
                                      CTlvPacket& packet);
  static void SerializeLoginSSRecvReq(const char* stream_id, const char* token, const char* user_key,
                                      CTlvPacket& packet);
  // A login reply (type 11 or 13) with its result item, serialised.
  static void SerializeLoginRep(uint8_t type, uint8_t result, CTlvPacket& packet);
  static void InitAvDataPacket(CTlvPacket& packet);
  static void UpdateAvDataPacket(const uint8_t* data, uint32_t length, CTlvPacket& packet);
  static void InitAvQosDataPacket(CTlvPacket& packet);
  static void UpdateAvQosDataPacket(const uint8_t* data, uint32_t length, CTlvPacket& packet);
  static void InitVncDataPacket(CTlvPacket& packet);
  static void UpdateVncDataPacket(const uint8_t* data, uint32_t length, CTlvPacket& packet);
  // The byte of item 10 / item 11; false when absent.
  static bool GetMsgType(const CTlvPacket& packet, uint8_t* type);
  static bool GetResCode(const CTlvPacket& packet, uint8_t* result);
  static bool GetAVData(const CTlvPacket& packet, const uint8_t** data, uint32_t* length);
  static bool GetAVQosData(const CTlvPacket& packet, const uint8_t** data, uint32_t* length);
  static bool GetVNCData(const CTlvPacket& packet, const uint8_t** data, uint32_t* length);
};

}  // namespace wmultiavmp
