#include "Client/public_zodivi/ZODivi/avqostransfer/frame_packer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_bytes.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_log.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/fec_frame.h"

namespace avqos_transfer {
namespace {

constexpr uint32_t kUnpackInitialBuffer = 65536;
// A piece that fits the payload must still leave more than this many bytes
// free, so the next sample's start head finds room behind it.
constexpr int kStartRoom = kSegmentStartHeadLen;

}  // namespace

// ---- CFramePacker ---------------------------------------------------------

CFramePacker::CFramePacker() : clock_(SystemClock()) {}

void CFramePacker::SetCallback(IFramePacketCallback* callback) {
  WBASELIB::WAutoLock hold(&lock_);
  callback_ = callback;
}

void CFramePacker::SetClock(IAVQosClock* clock) {
  WBASELIB::WAutoLock hold(&lock_);
  clock_ = clock != nullptr ? clock : SystemClock();
}

bool CFramePacker::SetFrameLen(int len) {
  WBASELIB::WAutoLock hold(&lock_);
  if (len > kFecMaxPayload) {
    AVQOS_LOG("ERR:CFramePacker::SetFrameLen stmid[%d] len[%d] over %d.\n", static_cast<int>(stmid_), len,
              kFecMaxPayload);
    return false;
  }
  // Below this a payload cannot hold a start head and the byte that every
  // sample keeps back, and packing would never end.
  if (len < kMinPackedFrameLen) {
    AVQOS_LOG("ERR:CFramePacker::SetFrameLen stmid[%d] len[%d] below %d.\n", static_cast<int>(stmid_), len,
              kMinPackedFrameLen);
    return false;
  }
  frame_len_ = len;
  return true;
}

int CFramePacker::GetFrameLen() {
  WBASELIB::WAutoLock hold(&lock_);
  return frame_len_;
}

void CFramePacker::Release() {
  WBASELIB::WAutoLock hold(&lock_);
  fill_ = 0;
}

void CFramePacker::HandOnLocked() {
  if (fill_ < frame_len_) {
    uint8_t* marker = buffer_ + fill_;
    const int left = frame_len_ - fill_;
    // Bytes behind the marker mean nothing; zero them rather than send
    // what an earlier payload left there.
    std::memset(marker, 0, left);
    marker[0] = kSegmentEnd;
    if (left >= 4) PutLe16(marker + 2, static_cast<uint16_t>(left));
  }
  fill_ = 0;
  callback_->OnFramePacket(buffer_, frame_len_);
}

// Writes `data` as continuation segments, the first with `first_index`.
// When `hand_on_first` is set the current payload is full and goes out
// first. The last piece stays in the buffer, with more than 8 bytes free
// behind it.
void CFramePacker::WriteContinuationsLocked(const uint8_t* data, uint32_t len, uint8_t first_index,
                                            bool hand_on_first) {
  uint32_t off = 0;
  uint8_t index = first_index;
  bool hand_on = hand_on_first;
  while (off < len) {
    if (hand_on) HandOnLocked();
    hand_on = true;
    if (index == 255) AVQOS_LOG("ERR:CFramePacker::WriteSample stmid[%d] Frame Too Big!\n", static_cast<int>(stmid_));
    const uint32_t remaining = len - off;
    const uint32_t room = static_cast<uint32_t>(frame_len_ - fill_);
    uint32_t seg = std::min<uint32_t>(remaining + kSegmentContinuationHeadLen, room);
    if (remaining + kSegmentContinuationHeadLen <= room && room - seg <= static_cast<uint32_t>(kStartRoom)) --seg;
    uint8_t* head = buffer_ + fill_;
    head[0] = kSegmentContinuation;
    head[1] = index;
    PutLe16(head + 2, static_cast<uint16_t>(seg));
    std::memcpy(head + kSegmentContinuationHeadLen, data + off, seg - kSegmentContinuationHeadLen);
    fill_ += static_cast<int>(seg);
    off += seg - kSegmentContinuationHeadLen;
    index = static_cast<uint8_t>(index + 1);
  }
}

// The frame length was lowered below what the held-back payload needs. That
// payload never went out and holds one continuation (the tail of the last
// sample): cut it again for the new length, keeping its index, so the
// pieces follow on from the segments already sent.
void CFramePacker::ReCutLocked() {
  if (fill_ < kSegmentContinuationHeadLen + 1 || buffer_[0] != kSegmentContinuation ||
      GetLe16(buffer_ + 2) != fill_) {
    AVQOS_LOG("ERR:CFramePacker::WriteSample stmid[%d] unexpected held payload[%d], dropped.\n",
              static_cast<int>(stmid_), fill_);
    fill_ = 0;
    return;
  }
  uint8_t tail[kFecMaxPayload];
  const uint32_t tail_len = static_cast<uint32_t>(fill_ - kSegmentContinuationHeadLen);
  std::memcpy(tail, buffer_ + kSegmentContinuationHeadLen, tail_len);
  const uint8_t index = buffer_[1];
  fill_ = 0;
  WriteContinuationsLocked(tail, tail_len, index, false);
}

void CFramePacker::WriteSample(int8_t key_frame, const uint8_t* data, uint32_t len) {
  WBASELIB::WAutoLock hold(&lock_);
  if (frame_len_ == 0 || callback_ == nullptr || data == nullptr || len == 0) {
    AVQOS_LOG("ERR:CFramePacker::WriteSample stmid[%d] args[%d %p %d]\t\t\t    err.\n", static_cast<int>(stmid_),
              frame_len_, static_cast<const void*>(data), static_cast<int>(len));
    return;
  }
  // The receiver refuses larger samples; do not spend the bandwidth.
  if (len > kMaxPackedSampleLen) {
    AVQOS_LOG("ERR:CFramePacker::WriteSample stmid[%d] sample len[%u] over %u, dropped.\n", static_cast<int>(stmid_),
              len, kMaxPackedSampleLen);
    return;
  }
  last_write_ms_ = clock_->NowMs();
  if (fill_ + kSegmentStartHeadLen >= frame_len_) ReCutLocked();

  const uint32_t room = static_cast<uint32_t>(frame_len_ - fill_);
  // A sample that would fit whole still leaves its last byte for a
  // continuation in the next payload.
  const uint32_t seg = len + kSegmentStartHeadLen > room ? room : len + kSegmentStartHeadLen - 1;
  uint8_t* head = buffer_ + fill_;
  head[0] = key_frame ? kSegmentKeyStart : kSegmentStart;
  head[1] = 0;
  PutLe16(head + 2, static_cast<uint16_t>(seg));
  PutLe32(head + 4, len);
  const uint32_t copied = seg - kSegmentStartHeadLen;
  std::memcpy(head + kSegmentStartHeadLen, data, copied);
  fill_ += static_cast<int>(seg);
  WriteContinuationsLocked(data + copied, len - copied, 1, true);
}

void CFramePacker::FlushLocked() {
  if (fill_ == 0 || callback_ == nullptr || frame_len_ == 0) return;
  // The frame length may have dropped below what the held payload holds.
  if (fill_ + kSegmentStartHeadLen >= frame_len_) ReCutLocked();
  if (fill_ > 0) HandOnLocked();
}

void CFramePacker::Flush() {
  WBASELIB::WAutoLock hold(&lock_);
  FlushLocked();
}

bool CFramePacker::FlushIfIdle(uint32_t idle_ms) {
  WBASELIB::WAutoLock hold(&lock_);
  if (fill_ == 0 || callback_ == nullptr || frame_len_ == 0) return false;
  if (ElapsedMs(clock_->NowMs(), last_write_ms_) < idle_ms) return false;
  FlushLocked();
  return true;
}

// ---- CFrameUnPacket -------------------------------------------------------

CFrameUnPacket::CFrameUnPacket() { Reserve(kUnpackInitialBuffer); }

bool CFrameUnPacket::Reserve(uint32_t needed) {
  if (needed <= capacity_) return true;
  const uint32_t size = (needed + 256) & ~255u;
  std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[size]);
  if (!bigger) {
    AVQOS_LOG("ERR:CFrameUnPacket::WriteFrame stmid[%d] no memory for [%u] bytes.\n", static_cast<int>(stmid_), size);
    return false;
  }
  if (assembled_ > 0) std::memcpy(bigger.get(), buffer_.get(), assembled_);
  buffer_ = std::move(bigger);
  capacity_ = size;
  return true;
}

void CFrameUnPacket::Abandon() {
  waiting_key_ = true;
  ++errors_;
  total_ = 0;
  assembled_ = 0;
}

void CFrameUnPacket::WriteFrame(const uint8_t* payload, uint32_t len) {
  if (payload == nullptr) return;
  uint32_t pos = 0;
  while (len - pos > static_cast<uint32_t>(kSegmentContinuationHeadLen)) {
    const uint8_t* seg = payload + pos;
    const uint8_t type = seg[0];
    if (type == kSegmentEnd) break;
    const uint32_t seg_len = GetLe16(seg + 2);
    if (seg_len <= static_cast<uint32_t>(kSegmentContinuationHeadLen) || seg_len > len - pos) {
      ++errors_;
      break;
    }
    if (type == kSegmentKeyStart || type == kSegmentStart) {
      if (type == kSegmentStart && total_ != 0) Abandon();  // the previous sample lost its end
      if (seg_len >= static_cast<uint32_t>(kSegmentStartHeadLen) && (type == kSegmentKeyStart || !waiting_key_)) {
        const uint32_t total = GetLe32(seg + 4);
        const uint32_t data_len = seg_len - kSegmentStartHeadLen;
        if (total < data_len) {
          AVQOS_LOG("ERR:CFrameUnPacket::WriteFrame stmid[%d] bad err.seglen[%d-%d>%d] too big.\n",
                    static_cast<int>(stmid_), static_cast<int>(seg_len), kSegmentStartHeadLen,
                    static_cast<int>(total));
          break;
        }
        if (total > kMaxPackedSampleLen) {
          AVQOS_LOG("ERR:CFrameUnPacket::WriteFrame stmid[%d] sample len[%d] \t\t\t\t\t   too big.\n",
                    static_cast<int>(stmid_), static_cast<int>(total));
          break;
        }
        total_ = 0;
        assembled_ = 0;
        if (!Reserve(total)) {
          Abandon();
          break;
        }
        std::memcpy(buffer_.get(), seg + kSegmentStartHeadLen, data_len);
        total_ = total;
        assembled_ = data_len;
        type_ = type;
        last_index_ = 0;
        waiting_key_ = false;
      }
    } else if (type == kSegmentContinuation) {
      if (!waiting_key_) {
        const uint32_t data_len = seg_len - kSegmentContinuationHeadLen;
        if (seg[1] != static_cast<uint8_t>(last_index_ + 1) || total_ == 0 || data_len > total_ - assembled_) {
          Abandon();
        } else {
          std::memcpy(buffer_.get() + assembled_, seg + kSegmentContinuationHeadLen, data_len);
          assembled_ += data_len;
          last_index_ = seg[1];
        }
      }
    } else {
      // Not a segment of any kind: nothing after it can be trusted.
      AVQOS_LOG("ERR:CFrameUnPacket::WriteFrame stmid[%d] bad segment type[%d].\n", static_cast<int>(stmid_), type);
      Abandon();
      break;
    }
    if (assembled_ > total_) {
      AVQOS_LOG("ERR:CFrameUnPacket::WriteFrame stmid[%d] bad err, \t\t\t\t   over len[%d>%d].\n",
                static_cast<int>(stmid_), static_cast<int>(assembled_), static_cast<int>(total_));
      Abandon();
    } else if (total_ != 0 && total_ == assembled_) {
      const uint32_t total = total_;
      total_ = 0;
      assembled_ = 0;
      if (callback_ != nullptr) callback_->OnSample(type_ == kSegmentKeyStart ? 1 : 0, buffer_.get(), total);
    }
    pos += seg_len;
  }
}

}  // namespace avqos_transfer
