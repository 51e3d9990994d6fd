#include "Client/public_zodivi/ZODivi/wmultiavmp/media_packets.h"

#include <algorithm>
#include <cstring>

#include "Client/public_zodivi/ZODivi/wmultiavmp/mt_log.h"

namespace wmultiavmp {
namespace {

uint32_t ReadU32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

const uint8_t kZero = 0;

}  // namespace

// ---------------------------------------------------------------- V0

std::optional<V0Packet> ParseV0Packet(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length == 0) return std::nullopt;
  V0Packet packet;
  packet.type = data[0];
  switch (packet.type) {
    case kV0SendLogin:
    case kV0RecvLogin:
      if (length != kV0LoginLength) return std::nullopt;
      packet.channel_id = ReadU32(data + 2);
      packet.check_code = ReadU32(data + 6);
      return packet;
    case kV0SendBye:
    case kV0RecvBye:
      if (length != kV0ByeLength) return std::nullopt;
      return packet;
    case kV0AvData:
    case kV0QosData:
      if (length < 2 || length > kV0MaxPacket) return std::nullopt;
      packet.payload = data + 1;
      packet.payload_length = length - 1;
      return packet;
    case kV0SendLoginRep:
    case kV0RecvLoginRep:
      if (length != kV0LoginRepLength) return std::nullopt;
      packet.result = data[1];
      return packet;
    default:
      return std::nullopt;
  }
}

void BuildV0Login(uint8_t type, uint32_t channel_id, uint32_t check_code, uint8_t out[kV0LoginLength]) {
  out[0] = type;
  out[1] = 0;
  WriteU32(out + 2, channel_id);
  WriteU32(out + 6, check_code);
}

void BuildV0LoginRep(uint8_t type, uint8_t result, uint8_t out[kV0LoginRepLength]) {
  std::memset(out, 0, kV0LoginRepLength);
  out[0] = type;
  out[1] = result;
}

// ---------------------------------------------------------------- CTlv

CTlv::CTlv(uint8_t tag, uint8_t value) : CTlv(tag, &value, 1, false) {}

CTlv::CTlv(uint8_t tag, const char* text)
    : CTlv(tag, text != nullptr ? reinterpret_cast<const uint8_t*>(text) : &kZero,
           text != nullptr ? static_cast<uint32_t>(std::strlen(text) + 1) : 1, false) {}

CTlv::CTlv(uint8_t tag, const uint8_t* bytes, uint32_t length, bool borrowed) : tag_(tag), borrowed_(borrowed) {
  Update(bytes, length, borrowed);
}

bool CTlv::Update(const uint8_t* bytes, uint32_t length, bool borrowed) {
  if (borrowed != borrowed_) return false;
  if (borrowed_) {
    value_ = bytes;
    length_ = length;
    return true;
  }
  if (capacity_ < length) {
    owned_.reset(new uint8_t[length]);
    capacity_ = length;
  }
  if (length != 0 && bytes != nullptr) std::memcpy(owned_.get(), bytes, length);
  length_ = bytes != nullptr ? length : 0;
  value_ = owned_.get();
  return true;
}

// ---------------------------------------------------------------- CTlvPacket

void CTlvPacket::MarkPresent(uint8_t tag) {
  if (present_.test(tag)) return;
  present_.set(tag);
  order_.insert(std::lower_bound(order_.begin(), order_.end(), tag), tag);
}

void CTlvPacket::PutValue(std::unique_ptr<CTlv> item) {
  if (!item) return;
  const uint8_t tag = item->GetTag();
  if (const CTlv* old = Slot(tag)) serialized_length_ -= kTlvItemHead + old->GetLength();
  serialized_length_ += kTlvItemHead + item->GetLength();
  slots_[tag] = std::move(item);
  MarkPresent(tag);
}

void CTlvPacket::Store(uint8_t tag, const uint8_t* bytes, uint32_t length, bool borrowed) {
  CTlv* kept = slots_[tag].get();
  if (kept != nullptr && kept->IsBorrowed() == borrowed) {
    if (present_.test(tag)) serialized_length_ -= kTlvItemHead + kept->GetLength();
    kept->Update(bytes, length, borrowed);
    serialized_length_ += kTlvItemHead + kept->GetLength();
    MarkPresent(tag);
    return;
  }
  PutValue(std::make_unique<CTlv>(tag, bytes, length, borrowed));
}

void CTlvPacket::PutZoUint8(uint8_t tag, uint8_t value) { Store(tag, &value, 1, false); }

void CTlvPacket::PutString(uint8_t tag, const char* text) {
  if (text == nullptr) {
    Store(tag, &kZero, 1, false);
  } else {
    Store(tag, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text) + 1), false);
  }
}

void CTlvPacket::PutBytes(uint8_t tag, const uint8_t* bytes, uint32_t length, bool borrowed) {
  Store(tag, bytes, length, borrowed);
}

bool CTlvPacket::UpdateBytes(uint8_t tag, const uint8_t* bytes, uint32_t length, bool borrowed) {
  CTlv* item = Slot(tag);
  if (item == nullptr || item->IsBorrowed() != borrowed) return false;
  serialized_length_ -= kTlvItemHead + item->GetLength();
  item->Update(bytes, length, borrowed);
  serialized_length_ += kTlvItemHead + item->GetLength();
  return true;
}

void CTlvPacket::Clear() {
  present_.reset();
  order_.clear();
  serialized_length_ = 0;
}

bool CTlvPacket::GetZoUint8(uint8_t tag, uint8_t* out) const {
  const CTlv* item = Slot(tag);
  if (item == nullptr || item->GetLength() == 0 || item->GetValue() == nullptr) return false;
  if (out != nullptr) *out = item->GetValue()[0];
  return true;
}

bool CTlvPacket::GetBytesPtr(uint8_t tag, const uint8_t** data, uint32_t* length) const {
  const CTlv* item = Slot(tag);
  if (item == nullptr) return false;
  if (data != nullptr) *data = item->GetValue();
  if (length != nullptr) *length = item->GetLength();
  return true;
}

void CTlvPacket::Serialize() {
  if (buffer_.size() < serialized_length_) buffer_.resize(serialized_length_);
  uint8_t* out = buffer_.data();
  for (uint8_t tag : order_) {
    const CTlv& item = *slots_[tag];
    out[0] = item.GetTag();
    WriteU32(out + 1, item.GetLength());
    if (item.GetLength() != 0) std::memcpy(out + kTlvItemHead, item.GetValue(), item.GetLength());
    out += kTlvItemHead + item.GetLength();
  }
}

bool CTlvPacket::Parse(const uint8_t* data, uint32_t length) {
  Clear();
  if (data == nullptr) return false;
  if (length > kTlvMaxMessage) {
    MT_LOG("ERR:CTlvPacket::Parse message of %u bytes is too long, dropped.\n", length);
    return false;
  }
  uint32_t at = 0;
  while (at < length) {
    const uint32_t left = length - at;
    if (left < kTlvItemHead) {
      MT_LOG("ERR:CTlvPacket::Parse item head cut at byte %u of %u, message dropped.\n", at, length);
      Clear();
      return false;
    }
    const uint8_t tag = data[at];
    const uint32_t item_length = ReadU32(data + at + 1);
    if (item_length > left - kTlvItemHead) {
      MT_LOG("ERR:CTlvPacket::Parse item %u of %u bytes runs past the message (%u left), message dropped.\n", tag,
             item_length, left - kTlvItemHead);
      Clear();
      return false;
    }
    if (item_length == 0) {
      MT_LOG("ERR:CTlvPacket::Parse empty item %u, message dropped.\n", tag);
      Clear();
      return false;
    }
    Store(tag, data + at + kTlvItemHead, item_length, true);
    at += kTlvItemHead + item_length;
  }
  return true;
}

// ---------------------------------------------------------------- SSProtocol

namespace {

void SerializeLogin(uint8_t type, const char* stream_id, const char* token, const char* user_key,
                    CTlvPacket& packet) {
  packet.Clear();
  packet.PutZoUint8(kTagMsgType, type);
  packet.PutString(kTagStreamId, stream_id);
  packet.PutString(kTagToken, token);
  packet.PutString(kTagUserKey, user_key);
  packet.Serialize();
}

void InitData(uint8_t type, uint8_t tag, CTlvPacket& packet) {
  packet.Clear();
  packet.PutZoUint8(kTagMsgType, type);
  packet.PutBytes(tag, nullptr, 0, true);
}

}  // namespace

void SSProtocol::SerializeLoginSSSendReq(const char* stream_id, const char* token, const char* user_key,
                                         CTlvPacket& packet) {
  SerializeLogin(kTlvSendLogin, stream_id, token, user_key, packet);
}

void SSProtocol::SerializeLoginSSRecvReq(const char* stream_id, const char* token, const char* user_key,
                                         CTlvPacket& packet) {
  SerializeLogin(kTlvRecvLogin, stream_id, token, user_key, packet);
}

void SSProtocol::SerializeLoginRep(uint8_t type, uint8_t result, CTlvPacket& packet) {
  packet.Clear();
  packet.PutZoUint8(kTagMsgType, type);
  packet.PutZoUint8(kTagResult, result);
  packet.Serialize();
}

void SSProtocol::InitAvDataPacket(CTlvPacket& packet) { InitData(kTlvAvData, kTagAvData, packet); }
void SSProtocol::UpdateAvDataPacket(const uint8_t* data, uint32_t length, CTlvPacket& packet) {
  packet.UpdateBytes(kTagAvData, data, length, true);
}
void SSProtocol::InitAvQosDataPacket(CTlvPacket& packet) { InitData(kTlvQosData, kTagQosData, packet); }
void SSProtocol::UpdateAvQosDataPacket(const uint8_t* data, uint32_t length, CTlvPacket& packet) {
  packet.UpdateBytes(kTagQosData, data, length, true);
}
void SSProtocol::InitVncDataPacket(CTlvPacket& packet) { InitData(kTlvVncData, kTagVncData, packet); }
void SSProtocol::UpdateVncDataPacket(const uint8_t* data, uint32_t length, CTlvPacket& packet) {
  packet.UpdateBytes(kTagVncData, data, length, true);
}

bool SSProtocol::GetMsgType(const CTlvPacket& packet, uint8_t* type) { return packet.GetZoUint8(kTagMsgType, type); }
bool SSProtocol::GetResCode(const CTlvPacket& packet, uint8_t* result) {
  return packet.GetZoUint8(kTagResult, result);
}
bool SSProtocol::GetAVData(const CTlvPacket& packet, const uint8_t** data, uint32_t* length) {
  return packet.GetBytesPtr(kTagAvData, data, length);
}
bool SSProtocol::GetAVQosData(const CTlvPacket& packet, const uint8_t** data, uint32_t* length) {
  return packet.GetBytesPtr(kTagQosData, data, length);
}
bool SSProtocol::GetVNCData(const CTlvPacket& packet, const uint8_t** data, uint32_t* length) {
  return packet.GetBytesPtr(kTagVncData, data, length);
}

}  // namespace wmultiavmp
