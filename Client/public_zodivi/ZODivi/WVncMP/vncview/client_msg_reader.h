// The viewer's reader of the sharing host's RFB stream. It differs from the
// standard reader in three ways that match the host's writer: every
// rectangle (except the cursor, desktop-size and last-rectangle pseudo
// rectangles) carries a 32-bit body length and the reader always resumes
// right after that body; the host announces its pixel format with message
// type 10; only the message types the host sends are accepted. It counts
// the rectangle bytes for the connection's receive report.
//
// Each call reads one message or one rectangle and touches the handler
// only once everything it needs has arrived, so a ShortRead from the
// stream can be rewound and retried with the next chunk. Faults are
// rdr::BadDataException. Runs on the viewer thread.
#pragma once

#include <cstdint>
#include <functional>

#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_streams.h"
#include "rfb/CMsgReaderV3.h"
#include "rfb/CMsgWriter.h"
#include "rfb/PixelFormat.h"

namespace vncview {

inline constexpr int kMsgTypeServerPixelFormat = 10;

// Receives the host's pixel-format message.
class CMsgHandlerEx {
 public:
  virtual void ServerSetPixelFormat(const rfb::PixelFormat& pf) = 0;

 protected:
  virtual ~CMsgHandlerEx() = default;
};

class CVNCClientMsgReader : public rfb::CMsgReaderV3 {
 public:
  using Clock = std::function<uint32_t()>;

  CVNCClientMsgReader(rfb::CMsgHandler* handler, CVNCViewInStream* is, CMsgHandlerEx* ex, Clock clock = {});

  void readMsg() override;
  void readRect(const rfb::Rect& r, unsigned int encoding) override;
  virtual void readServerPixelFormat();

  // Bits per second of rectangle bodies since the previous call (0, and
  // nothing reset, when the clock has not advanced).
  uint32_t GetBitrate();
  int pendingRects() const { return rects_left_; }
  uint64_t byteCount() const { return bytes_; }

 private:
  CVNCViewInStream* vis_;
  CMsgHandlerEx* ex_;
  Clock clock_;
  int rects_left_ = 0;
  uint64_t bytes_ = 0;
  uint32_t last_tick_;
};

// The client's messages, unchanged from the standard writer.
class CVNCClientMsgWriter : public rfb::CMsgWriterV3 {
 public:
  using rfb::CMsgWriterV3::CMsgWriterV3;
};

}  // namespace vncview
