#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_msg.h"

#include <cstring>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_bytes.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_log.h"

namespace avqos_transfer {
namespace {

constexpr uint32_t kUnitHeadLen = 4;
constexpr uint32_t kStateLenBase = 14;
constexpr uint32_t kStateLenRtt = 18;
constexpr uint32_t kStateLenBandwidth = 22;
constexpr uint32_t kExHeadLen = 3;
constexpr uint32_t kWndMsgLen = 7;
constexpr uint32_t kNackHeadLen = 4;
constexpr uint32_t kRttMsgLen = kExHeadLen + kQosRttBodyLen;
constexpr uint32_t kCfgMsgLen = kExHeadLen + kQosCfgBodyLen;

// k and r travel as value - 1 in 4 bits; 0 and 1 both travel as 0.
uint16_t CountField(int value) { return static_cast<uint16_t>(value >= 2 ? value - 1 : 0); }

uint32_t StateLength(uint8_t flags) {
  if (flags & kQosStateHasBandwidth) return kStateLenBandwidth;
  if (flags & kQosStateHasRtt) return kStateLenRtt;
  return kStateLenBase;
}

bool ValidWndSize(uint16_t width, uint16_t height) {
  if (width == 0 && height == 0) return true;
  auto in_range = [](uint16_t v) { return v >= kQosMinWndSide && v <= kQosMaxWndSide; };
  return in_range(width) && in_range(height);
}

void WriteExHead(uint8_t* p, AVQosExKind sub_kind, uint32_t total_len) {
  p[0] = static_cast<uint8_t>((sub_kind << 4) | kQosKindExtended);
  PutLe16(p + 1, static_cast<uint16_t>(total_len));
}

void LogLengthError(int kind, uint32_t len) {
  AVQOS_LOG("ERR:CAVQosMsgParser::Parse type[%d] data len[%d] err.\n", kind, static_cast<int>(len));
}

}  // namespace

bool CAVQosMsgParser::Init(IAVQosMsgProcessor* processor) {
  if (processor == nullptr) return false;
  processor_ = processor;
  return true;
}

bool CAVQosMsgParser::Send(const uint8_t* data, uint32_t len, const char* channel_id, const char* session_id) {
  if (IAVQosMsgCallback* cb = Callback()) cb->OnQosData(data, len, channel_id, session_id);
  return true;
}

bool CAVQosMsgParser::WriteDataUnit(int media_type, int k, int r, uint16_t unit_seq, const uint8_t* frames,
                                    int frame_count, uint32_t frame_len, const char* channel_id,
                                    const char* session_id) {
  const uint64_t total = static_cast<uint64_t>(frame_count < 0 ? 0 : frame_count) * frame_len;
  if (total >= kQosMaxUnitFrameBytes) {
    AVQOS_LOG("ERR:CAVQosMsgParser::WriteDataUnit frames too big,\t\t\t   frames[%dx%d] = %d.\n", frame_count,
              static_cast<int>(frame_len), static_cast<int>(total));
    return false;
  }
  // The head's 4-bit count: a unit of 16 frames would read as 0 frames, and
  // the receiver would drop it. Refuse it rather than send a unit nobody
  // can read.
  if (frame_count > kQosMaxUnitFrames) {
    AVQOS_LOG("ERR:CAVQosMsgParser::WriteDataUnit frames too big,frames = %d.\n", frame_count);
    return false;
  }
  if (frames == nullptr || frame_count < 1 || frame_len == 0 || k < 1 || k > 16 || r < 0 || r > 16) {
    AVQOS_LOG("ERR:CAVQosMsgParser::WriteDataUnit args[%p %d %d k:%d r:%d] err.\n", static_cast<const void*>(frames),
              frame_count, static_cast<int>(frame_len), k, r);
    return false;
  }
  uint8_t unit[kUnitHeadLen + kQosMaxUnitFrameBytes];
  const uint16_t head = static_cast<uint16_t>(kQosKindDataUnit | (frame_count << 4) | (CountField(k) << 8) |
                                              (CountField(r) << 12));
  PutLe16(unit, head);
  PutLe16(unit + 2, unit_seq);
  std::memcpy(unit + kUnitHeadLen, frames, total);
  if (IAVQosMsgCallback* cb = Callback()) {
    cb->OnDataUnit(media_type, unit, static_cast<uint32_t>(total + kUnitHeadLen), channel_id, session_id);
  }
  return true;
}

bool CAVQosMsgParser::WriteState(const AVQosState& state, uint16_t state_seq, const char* channel_id,
                                 const char* session_id, uint8_t flags) {
  flags &= 0x0F;
  uint8_t msg[kStateLenBandwidth] = {};
  const uint32_t len = StateLength(flags);
  msg[0] = static_cast<uint8_t>((flags << 4) | kQosKindState);
  msg[1] = static_cast<uint8_t>(state.plr);
  msg[2] = static_cast<uint8_t>(state.pld);
  msg[3] = static_cast<uint8_t>(state.fplr);
  msg[4] = static_cast<uint8_t>(state.bovr);
  msg[5] = static_cast<uint8_t>(state.bplr);
  msg[6] = static_cast<uint8_t>(state.bpld);
  msg[7] = static_cast<uint8_t>(state.bfplr);
  PutLe16(msg + 8, static_cast<uint16_t>(state.bc));
  PutLe16(msg + 10, static_cast<uint16_t>(state.bitrate));
  PutLe16(msg + 12, state_seq);
  if (len >= kStateLenRtt) PutLe32(msg + 14, state.rtt);
  if (len >= kStateLenBandwidth) {
    PutLe16(msg + 18, static_cast<uint16_t>(state.netBandwidth));
    PutLe16(msg + 20, static_cast<uint16_t>(state.bandwidth));
  }
  return Send(msg, len, channel_id, session_id);
}

bool CAVQosMsgParser::WriteVideoWndWidth(uint16_t width, uint16_t height, const char* channel_id,
                                         const char* session_id) {
  uint8_t msg[kWndMsgLen];
  WriteExHead(msg, kQosExVideoWndSize, kWndMsgLen);
  PutLe16(msg + 3, width);
  PutLe16(msg + 5, height);
  return Send(msg, kWndMsgLen, channel_id, session_id);
}

bool CAVQosMsgParser::WriteNackRequest(const AVQosNackItem* items, int count, const char* channel_id,
                                       const char* session_id) {
  const int64_t data_len = 4 * static_cast<int64_t>(count);
  // The item count travels in one byte: more than 255 items would wrap.
  if (items == nullptr || count < 1 || count > kQosMaxNackItems || data_len >= kQosMaxUnitFrameBytes) {
    AVQOS_LOG("ERR:CAVQosMsgParser::WriteNackRequest failed, uiDataLen = %d. pbInNackMessage = %p\n",
              static_cast<int>(data_len), static_cast<const void*>(items));
    return false;
  }
  uint8_t msg[kNackHeadLen + 4 * kQosMaxNackItems];
  const uint32_t len = kNackHeadLen + static_cast<uint32_t>(data_len);
  WriteExHead(msg, kQosExNack, len);
  msg[3] = static_cast<uint8_t>(count);
  for (int i = 0; i < count; ++i) {
    PutLe16(msg + kNackHeadLen + 4 * i, items[i].group);
    PutLe16(msg + kNackHeadLen + 4 * i + 2, items[i].mask);
  }
  return Send(msg, len, channel_id, session_id);
}

bool CAVQosMsgParser::WriteRttMsg(const uint8_t* body, const char* channel_id, const char* session_id) {
  if (body == nullptr) {
    AVQOS_LOG("ERR:CAVQosMsgParser::WriteRttMsg failed,pbInRttMessage = %p\n", static_cast<const void*>(body));
    return false;
  }
  uint8_t msg[kRttMsgLen];
  WriteExHead(msg, kQosExRtt, kRttMsgLen);
  std::memcpy(msg + kExHeadLen, body, kQosRttBodyLen);
  return Send(msg, kRttMsgLen, channel_id, session_id);
}

bool CAVQosMsgParser::WriteCfgMsg(const uint8_t* body, const char* channel_id, const char* session_id) {
  if (body == nullptr) {
    AVQOS_LOG("ERR:CAVQosMsgParser::WriteCfgMsg failed,pbInRttMessage = %p\n", static_cast<const void*>(body));
    return false;
  }
  uint8_t msg[kCfgMsgLen];
  WriteExHead(msg, kQosExConfig, kCfgMsgLen);
  std::memcpy(msg + kExHeadLen, body, kQosCfgBodyLen);
  return Send(msg, kCfgMsgLen, channel_id, session_id);
}

bool CAVQosMsgParser::Parse(const uint8_t* data, uint32_t len, const char* channel_id, const char* session_id) {
  if (data == nullptr || len == 0 || processor_ == nullptr) {
    AVQOS_LOG("ERR:CAVQosMsgParser::Parse Args[%p %d %p] Error.\n", static_cast<const void*>(data),
              static_cast<int>(len), static_cast<void*>(processor_));
    return false;
  }
  const int kind = data[0] & 0x0F;
  switch (kind) {
    case kQosKindDataUnit: {
      if (len < kUnitHeadLen + 1) {
        LogLengthError(kind, len);
        return false;
      }
      const uint16_t head = GetLe16(data);
      const int frame_count = (head >> 4) & 0x0F;
      if (frame_count == 0) {
        AVQOS_LOG("ERR:CAVQosMsgParser::Parse data unit of 0 frames dropped, len[%d].\n", static_cast<int>(len));
        return true;
      }
      const uint32_t frame_len = (len - kUnitHeadLen) / static_cast<uint32_t>(frame_count);
      const int k = ((head >> 8) & 0x0F) + 1;
      const int r = ((head >> 12) & 0x0F) + 1;
      return processor_->OnDataUnit(k, r, GetLe16(data + 2), data + kUnitHeadLen, frame_count, frame_len,
                                    channel_id, session_id) != 0;
    }
    case kQosKindState: {
      const uint8_t flags = data[0] >> 4;
      // A state whose flags announce fields it does not carry is dropped
      // whole rather than read past its end.
      if (len < kStateLenBase || len < StateLength(flags)) {
        LogLengthError(kind, len);
        return false;
      }
      AVQosState state{};
      state.plr = data[1];
      state.pld = data[2];
      state.fplr = data[3];
      state.bovr = data[4];
      state.bplr = data[5];
      state.bpld = data[6];
      state.bfplr = data[7];
      state.bc = GetLe16(data + 8);
      state.bitrate = GetLe16(data + 10);
      state.rtt = (flags & kQosStateHasRtt) ? GetLe32(data + 14) : 0;
      if (flags & kQosStateHasBandwidth) {
        state.netBandwidth = GetLe16(data + 18);
        state.bandwidth = GetLe16(data + 20);
      } else {
        state.netBandwidth = kQosNoEstimate;
        state.bandwidth = kQosNoEstimate;
      }
      processor_->OnState(state, GetLe16(data + 12), channel_id, session_id, flags);
      return true;
    }
    case kQosKindExtended:
      return ParseExData(data, len, channel_id, session_id);
    default:
      LogLengthError(kind, len);
      return false;
  }
}

bool CAVQosMsgParser::ParseExData(const uint8_t* data, uint32_t len, const char* channel_id,
                                  const char* session_id) {
  if (len < kExHeadLen) {
    LogLengthError(kQosKindExtended, len);
    return false;
  }
  const uint32_t field_len = GetLe16(data + 1);
  if (field_len != len) {
    AVQOS_LOG("ERR:CAVQosMsgParser::ParseExData length field[%d] differs from data len[%d], dropped.\n",
              static_cast<int>(field_len), static_cast<int>(len));
    return true;
  }
  const int sub_kind = data[0] >> 4;
  switch (sub_kind) {
    case kQosExVideoWndSize: {
      if (len < kWndMsgLen) {
        LogLengthError(kQosKindExtended, len);
        return true;
      }
      const uint16_t width = GetLe16(data + 3);
      const uint16_t height = GetLe16(data + 5);
      if (!ValidWndSize(width, height)) {
        AVQOS_LOG("ERR:CAVQosMsgParser::ParseExData window size[%dx%d] out of range, dropped.\n", width, height);
        return true;
      }
      processor_->OnVideoWndWidth(width, height, channel_id, session_id);
      return true;
    }
    case kQosExNack: {
      if (len < kNackHeadLen || len != kNackHeadLen + 4u * data[3]) {
        LogLengthError(kQosKindExtended, len);
        return true;
      }
      const uint32_t count = data[3];
      AVQosNackItem items[kQosMaxNackItems];
      for (uint32_t i = 0; i < count; ++i) {
        items[i].group = GetLe16(data + kNackHeadLen + 4 * i);
        items[i].mask = GetLe16(data + kNackHeadLen + 4 * i + 2);
      }
      processor_->OnNACK(items, count, channel_id, session_id);
      return true;
    }
    case kQosExRtt:
      if (len != kRttMsgLen) {
        LogLengthError(kQosKindExtended, len);
        return true;
      }
      processor_->OnRttMsg(data + kExHeadLen, channel_id, session_id);
      return true;
    case kQosExConfig:
      if (len != kCfgMsgLen) {
        LogLengthError(kQosKindExtended, len);
        return true;
      }
      processor_->OnCfgMsg(data + kExHeadLen, channel_id, session_id);
      return true;
    default:
      AVQOS_LOG("ERR:CAVQosMsgParser::ParseExData unknown sub type[%d] len[%d], dropped.\n", sub_kind,
                static_cast<int>(len));
      return true;
  }
}

}  // namespace avqos_transfer
