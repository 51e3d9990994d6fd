// Encoding 8: one rectangle as one compressed video frame. The body is a
// u32 length (the bytes that follow), a header byte (codec id in the high
// nibble, 1 in the low nibble for a key frame) and the codec's bytes. The
// encoder converts the client's pixels to I420 and feeds one open codec of
// the codec layer, reopened when the size, format, codec or quality
// changes; the decoder opens its codec on a key frame and skips frames
// until it sees one. Both run on their connection's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec.h"
#include "rfb/Configuration.h"
#include "rfb/Decoder.h"
#include "rfb/Encoder.h"
#include "rfb/PixelFormat.h"
#include "rfb/RectInfo.h"

namespace rfb {

class SMsgWriter;
class CMsgReader;
class CMsgHandler;

// The header byte's codec id for H.264.
const int videoCodecH264 = 3;

class VideoEncoder : public Encoder {
 public:
  static IntParameter codecID;
  static IntParameter qualityLevel;
  static IntParameter frameRate;
  static BoolParameter forceKeyFrame;
  static BoolParameter enableSVC;
  static BoolParameter isNetImageUpright;

  // Largest frame the encoder can hand on, header byte included.
  static const size_t outputCapacity = 4 * 1024 * 1024;

  static Encoder* create(SMsgWriter* writer);
  ~VideoEncoder() override;

  // Writes the rectangle cut to even width and height. True when all of r
  // was written; false otherwise, with *actual the part written. A
  // rectangle that cannot be coded (too narrow, a format without 16 or 32
  // bits of true colour, a codec failure) is written as raw pixels.
  bool writeRect(const Rect& r, ImageGetter* ig, Rect* actual) override;
  // Produces the frame in the output buffer: the length field's value
  // (codec bytes + 1), 0 on any failure.
  rdr::U32 Compress(const Rect& r, ImageGetter* ig, Rect* unused);
  const rdr::U8* output() const { return out_; }

  // The millisecond clock of the key-frame timer (32-bit time of day).
  void setClock(std::function<uint32_t()> clock) { clock_ = std::move(clock); }
  // Bits per second for a w x h picture at the given rate and quality.
  static int bitRate(int w, int h, int frameRate, int quality);

 private:
  explicit VideoEncoder(SMsgWriter* writer);
  void close();
  bool open(int w, int h, const PixelFormat& pf);

  SMsgWriter* writer;
  rdr::U8* out_ = nullptr;
  VCodecHandle codec_;
  int openCodec_ = 0, openWidth_ = 0, openHeight_ = 0, openQuality_ = 0;
  uint32_t frames_ = 0;
  PixelFormat openPF_;
  uint64_t lastKeyFrame_ = 0;
  uint32_t statsStart_;
  void* converter_ = nullptr;
  rdr::U8* i420_ = nullptr;
  std::function<uint32_t()> clock_;
};

class VideoDecoder : public Decoder {
 public:
  static BoolParameter isNetImageUpright;

  static Decoder* create(CMsgReader* reader);
  ~VideoDecoder() override;
  void readRect(const Rect& r, CMsgHandler* handler) override;

 private:
  explicit VideoDecoder(CMsgReader* reader);
  void close();
  bool open(int codec, int w, int h, const PixelFormat& pf);
  // Converts the whole of `picture` into the target; 0 on success. `len`
  // is the packed picture's length when the codec copied it out.
  int convertAll(const VCodecPlanes& picture, unsigned len, rdr::U8* target, int targetStride);
  // Converts the parts of `picture` that differ from the picture last
  // converted into the target (kept in previous_, brought up to date here),
  // band by band of rows; false when a part could not be converted.
  // [*top, *bottom) receives the target rows rewritten.
  bool convertChanged(const VCodecPlanes& picture, rdr::U8* target, int targetStride, int* top, int* bottom);
  // The columns [*x0, *x1) of rows [y, y + rows) in which `picture`
  // differs from previous_; false when it differs nowhere.
  bool changedColumns(const VCodecPlanes& picture, int y, int rows, int* x0, int* x1) const;
  // Copies that part of `picture` into previous_.
  void keep(const VCodecPlanes& picture, int x0, int x1, int y, int rows);

  CMsgReader* reader;
  CMsgHandler* handler = nullptr;
  VCodecHandle codec_;
  int openCodec_ = 0, openWidth_ = 0, openHeight_ = 0;
  PixelFormat openPF_;
  uint32_t frames_ = 0;
  uint32_t statsStart_;
  void* converter_ = nullptr;
  rdr::U8* pixels_ = nullptr;
  RectInfo info_{8, 0};
  // A frame that was not buffered in one piece, gathered here.
  std::vector<rdr::U8> gathered_;
  // True when the codec's pictures are read where it keeps them; otherwise
  // each one is copied out into copied_ (packed I420).
  bool inPlace_ = false;
  std::vector<rdr::U8> copied_;
  // The picture last converted into the frame buffer (packed I420, even
  // sizes only), valid while previousValid_: it tells which rows changed.
  std::vector<rdr::U8> previous_;
  bool previousValid_ = false;
};

}  // namespace rfb
