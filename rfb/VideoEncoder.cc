#include "rfb/VideoEncoder.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Client/public_zodivi/ZODivi/WVideo/image_filter.h"
#include "baselib/wbase_time.h"
#include "rfb/CMsgHandler.h"
#include "rfb/CMsgReader.h"
#include "rfb/ConnParams.h"
#include "rfb/ImageGetter.h"
#include "rfb/LogWriter.h"
#include "rfb/SMsgWriter.h"
#include "rfb/encodings.h"
#include "rfb/rdr/InStream.h"
#include "rfb/rdr/OutStream.h"

namespace rfb {

static LogWriter elog("VideoEncoder");
static LogWriter dlog("VideoDecoder");

IntParameter VideoEncoder::codecID("codecID", "codecID", videoCodecH264);
IntParameter VideoEncoder::qualityLevel("qualityLevel", "qualityLevel", 35);
IntParameter VideoEncoder::frameRate("frameRate", "frameRate", 16);
BoolParameter VideoEncoder::forceKeyFrame("forceKeyFrame", "forceKeyFrame", false);
BoolParameter VideoEncoder::enableSVC("enableSVC", "enableSVC", true);
BoolParameter VideoEncoder::isNetImageUpright("isNetImageUpright", "isNetImageUpright", false);
BoolParameter VideoDecoder::isNetImageUpright("isNetImageUpright", "isNetImageUpright", false);

namespace {

// Milliseconds of the time of day cut to 32 bits, for the frame-rate log.
uint32_t dayMs() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<uint32_t>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

const uint32_t kStatsWindowMs = 15000;
const uint64_t kKeyFrameIntervalMs = 15000;
// A frame not buffered in one piece is gathered into memory of our own; a
// length beyond this is not a frame any of our ends writes, and is skipped.
const size_t kMaxGatheredFrame = 16 * 1024 * 1024;

bool usable(const PixelFormat& pf) { return pf.trueColour && (pf.bpp == 16 || pf.bpp == 32); }

tagBITMAPINFOHEADER rgbFormat(int w, int h, const PixelFormat& pf) {
  tagBITMAPINFOHEADER f;
  f.biWidth = w;
  f.biHeight = h;
  f.biPlanes = 1;
  f.biBitCount = static_cast<uint16_t>(pf.bpp);
  f.biCompression = pf.bpp == 16 && pf.greenMax == 31 ? FOURCC_RGB5 : BI_RGB;
  f.biSizeImage = static_cast<uint32_t>(w * h * (pf.bpp / 8));
  return f;
}

tagBITMAPINFOHEADER i420Format(int w, int h) {
  tagBITMAPINFOHEADER f;
  f.biWidth = w;
  f.biHeight = h;
  f.biPlanes = 1;
  f.biBitCount = 12;
  f.biCompression = FOURCC_I420;
  f.biSizeImage = static_cast<uint32_t>(w * h * 12 / 8);
  return f;
}

// Counts frames and logs the rate once a window of 15 s has passed.
void countFrame(LogWriter& log, const char* text, uint32_t* frames, uint32_t* start) {
  ++*frames;
  uint32_t now = dayMs(), elapsed = now - *start;
  if (elapsed >= kStatsWindowMs) {
    log.logInfo(text, static_cast<int>(*frames * 1000u / elapsed));
    *start = now;
    *frames = 0;
  }
}

}  // namespace

// ---- encoder ----

Encoder* VideoEncoder::create(SMsgWriter* writer) { return new VideoEncoder(writer); }

VideoEncoder::VideoEncoder(SMsgWriter* writer)
    : writer(writer), statsStart_(dayMs()), clock_([] { return WBASELIB::GetTickCount(); }) {}

VideoEncoder::~VideoEncoder() {
  close();
  delete[] out_;
}

void VideoEncoder::close() {
  if (codec_.pInstance) VIDEO_Encode_StopCompress(codec_);
  codec_ = VCodecHandle();
  if (converter_) TImage_Convert_Destroy(converter_);
  converter_ = nullptr;
  std::free(i420_);
  i420_ = nullptr;
}

int VideoEncoder::bitRate(int w, int h, int rate, int quality) {
  double ratio = static_cast<double>(static_cast<uint32_t>(w * h)) / 76800.0;
  double e = std::pow(2.0, std::log10(ratio) / 0.47712125471966244);
  double base = 20000.0 * e;
  return static_cast<int>(rate * (base + base * (quality - 50) * 1.4 / 50));
}

bool VideoEncoder::open(int w, int h, const PixelFormat& pf) {
  const int codec = codecID, quality = qualityLevel, rate = frameRate;
  tagBITMAPINFOHEADER src = rgbFormat(w, h, pf), coded = i420Format(w, h);
  converter_ = TImage_Convert_Create();
  if (!converter_ || !TImage_Convert_SetFormat(converter_, src, coded, isNetImageUpright ? 1 : 0)) {
    elog.logError("TImage_Convert_SetFormat failed.\n");
    close();
    return false;
  }
  i420_ = static_cast<rdr::U8*>(std::malloc(static_cast<size_t>(w) * h * 12 / 8));
  if (!i420_) {
    close();
    return false;
  }
  Video_Encoder_Param param{};  // every field starts at zero
  param.nEncoderID = codec;
  param.nEncoderMode = 0;
  param.nFrameRate = rate;
  param.nVBRQuality = quality;
  param.nQuality = quality;
  param.nBitRate = bitRate(w, h, rate, quality);
  param.nKeyFrameInterval = rate * 15;
  elog.logInfo("param.nFrameRate %d, param.nVBRQuality %d, param.nBitRate %d", param.nFrameRate,
               param.nVBRQuality, param.nBitRate);
  if (enableSVC) {
    param.bSVC = 1;
    param.nTemporalLayers = 4;
    param.nSpatialLayers = 1;
    param.nReserved = 1;
    elog.logInfo("enable SVC encoding");
  }
  codec_ = VIDEO_Encode_StartCompress2(param, coded, 1);
  if (!codec_.pInstance) {
    elog.logError("failed to create video encoder,width = %d,height = %d,bitcount = %d,codec = %d,quality = %d.\n",
                  w, h, pf.bpp, codec, quality);
    close();
    return false;
  }
  openWidth_ = w;
  openHeight_ = h;
  openCodec_ = codec;
  openPF_ = pf;
  openQuality_ = quality;
  elog.logInfo("create video encoder,width = %d,height = %d,bitcount = %d,codec = %d,quality = %d.\n", w, h,
               pf.bpp, codec, quality);
  return true;
}

rdr::U32 VideoEncoder::Compress(const Rect& r, ImageGetter* ig, Rect*) {
  const PixelFormat& pf = writer->getConnParams()->pf();
  if (!usable(pf)) return 0;
  const int w = r.width() & ~1, h = r.height() & ~1;
  if (w <= 0 || h <= 0) return 0;

  if (codec_.pInstance && (w != openWidth_ || h != openHeight_ || openQuality_ != qualityLevel ||
                           openCodec_ != codecID || !openPF_.equal(pf)))
    close();
  if (!codec_.pInstance && !open(w, h, pf)) return 0;
  if (!out_) out_ = new rdr::U8[outputCapacity];

  const int n = w * h;
  int got = 0;
  rdr::U8* pixels = writer->getImageBuf(n, n, &got);
  if (!pixels || got < n) {
    elog.logError("failed to getImageBuf.\n");
    return 0;
  }
  ig->getImage(pixels, Rect(r.tl.x, r.tl.y, r.tl.x + w, r.tl.y + h), w);
  const int bytesPP = pf.bpp / 8;
  if (TImage_Convert_Convert(converter_, pixels, static_cast<unsigned>(n * bytesPP), w * bytesPP, i420_, w) != 0) {
    elog.logError("TImage_Convert_Convert failed.\n");
    return 0;
  }

  Video_Code_Frame frame;
  frame.pInData = i420_;
  frame.nInLen = static_cast<uint32_t>(n * 12 / 8);
  frame.pOutData = out_ + 1;
  const int32_t room = static_cast<int32_t>(outputCapacity - 1);
  frame.nOutLen = room;
  frame.bKeyFrame = 0;
  const uint32_t now = clock_();
  // Unsigned: a clock that went back also asks for a key frame.
  if (static_cast<uint64_t>(now) - lastKeyFrame_ >= kKeyFrameIntervalMs || forceKeyFrame) {
    frame.bKeyFrame = 1;
    forceKeyFrame.setParam(false);
  }
  if (!VIDEO_Encode_Compress(codec_, &frame)) {
    elog.logError("failed to compress video.\n");
    return 0;
  }
  // A plug-in that claims more than the room it was given has written past
  // it or lies: the frame cannot be trusted either way.
  if (frame.nOutLen <= 0 || frame.nOutLen > room) {
    elog.logError("VIDEO_Encode_Compress,bad frame length %d.\n", static_cast<int>(frame.nOutLen));
    return 0;
  }
  if (frame.nOutLen >= 1048576)
    elog.logDebug("VIDEO_Encode_Compress,huge frame,frame len = %d.\n", static_cast<int>(frame.nOutLen));
  if (frame.bKeyFrame) lastKeyFrame_ = clock_();
  out_[0] = static_cast<rdr::U8>((static_cast<int>(codecID) << 4) | (frame.bKeyFrame ? 1 : 0));
  countFrame(elog, "enc framerate[%d]", &frames_, &statsStart_);
  return static_cast<rdr::U32>(frame.nOutLen) + 1;
}

bool VideoEncoder::writeRect(const Rect& r, ImageGetter* ig, Rect* actual) {
  if (actual) *actual = Rect();
  rdr::U32 len = Compress(r, ig, nullptr);
  if (len == 0) {
    // The update has already announced this rectangle; leaving it out
    // would break the update's framing, so it goes as raw pixels instead.
    return writer->writeRect(r, encodingRaw, ig, actual);
  }
  Rect written(r.tl.x, r.tl.y, r.tl.x + (r.width() & ~1), r.tl.y + (r.height() & ~1));
  writer->startRect(written, encodingVideo);
  rdr::OutStream* os = writer->getOutStream();
  os->writeU32(len);
  os->writeBytes(out_, len);
  writer->endRect();
  if (actual) *actual = written;
  return written.equals(r);
}

// ---- decoder ----

Decoder* VideoDecoder::create(CMsgReader* reader) { return new VideoDecoder(reader); }

VideoDecoder::VideoDecoder(CMsgReader* reader) : reader(reader), statsStart_(dayMs()) {}

VideoDecoder::~VideoDecoder() { close(); }

void VideoDecoder::close() {
  if (codec_.pInstance) VIDEO_Decode_StopDecompress(codec_);
  codec_ = VCodecHandle();
  if (converter_) TImage_Convert_Destroy(converter_);
  converter_ = nullptr;
  std::free(pixels_);
  pixels_ = nullptr;
  inPlace_ = false;
  previousValid_ = false;
}

bool VideoDecoder::open(int codec, int w, int h, const PixelFormat& pf) {
  tagBITMAPINFOHEADER coded = i420Format(w, h), out = rgbFormat(w, h, pf);
  converter_ = TImage_Convert_Create();
  if (!converter_ || !TImage_Convert_SetFormat(converter_, coded, out, isNetImageUpright ? 1 : 0)) {
    dlog.logError("TImage_Convert_SetFormat failed");
    close();
    return false;
  }
  pixels_ = static_cast<rdr::U8*>(std::malloc(static_cast<size_t>(w) * h * (pf.bpp / 8)));
  if (!pixels_) {
    close();
    return false;
  }
  codec_ = VIDEO_Decode_StartDecompress(codec, coded);
  if (!codec_.pInstance) {
    dlog.logError("VIDEO_Decode_StartDecompress failed");
    close();
    return false;
  }
  inPlace_ = VIDEO_Decode_HasPlanes(codec_);
  openCodec_ = codec;
  openWidth_ = w;
  openHeight_ = h;
  openPF_ = pf;
  dlog.logInfo("VIDEO_Decode_StartDecompress success,code = %d,width = %d,height = %d,bpp = %d", codec, w, h,
               pf.bpp);
  return true;
}

int VideoDecoder::convertAll(const VCodecPlanes& picture, unsigned len, rdr::U8* target, int targetStride) {
  if (inPlace_)
    return TImage_Convert_ConvertPlaneRect(converter_, picture.plane, picture.stride, target, targetStride, 0, 0,
                                           picture.width, picture.height);
  return TImage_Convert_Convert(converter_, const_cast<rdr::U8*>(picture.plane[0]), len, picture.width, target,
                                targetStride);
}

namespace {

// Rows are compared a chunk at a time by memcmp, which is fast; only a
// chunk that differs is searched, a word and then a byte at a time.
constexpr size_t kChunk = 256;

uint64_t word(const rdr::U8* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// Where two rows first differ within [0, limit); limit when they do not.
size_t firstDifference(const rdr::U8* a, const rdr::U8* b, size_t limit) {
  size_t i = 0;
  while (i < limit) {
    const size_t n = std::min(kChunk, limit - i);
    if (std::memcmp(a + i, b + i, n) != 0) break;
    i += n;
  }
  while (i + 8 <= limit && word(a + i) == word(b + i)) i += 8;
  for (; i < limit; i++)
    if (a[i] != b[i]) return i;
  return limit;
}

// One past where two rows of n bytes last differ within [limit, n); limit
// when they do not.
size_t lastDifference(const rdr::U8* a, const rdr::U8* b, size_t n, size_t limit) {
  size_t i = n;
  while (i > limit) {
    const size_t k = std::min(kChunk, i - limit);
    if (std::memcmp(a + i - k, b + i - k, k) != 0) break;
    i -= k;
  }
  while (i >= limit + 8 && word(a + i - 8) == word(b + i - 8)) i -= 8;
  for (; i > limit; i--)
    if (a[i - 1] != b[i - 1]) return i;
  return limit;
}

}  // namespace

// previous_ holds the luma plane (w x h) and then the two chroma planes
// (w/2 x h/2 each); parts start on even rows and columns and the sizes are
// even.
bool VideoDecoder::changedColumns(const VCodecPlanes& picture, int y, int rows, int* x0, int* x1) const {
  const int w = picture.width, h = picture.height, cw = w / 2;
  // The span found so far, in luma columns (a chroma column counts for two).
  // Each row is searched only outside it: from the left up to its start and
  // from the right down to its end, so the changed middle is never read.
  size_t first = static_cast<size_t>(w), last = 0;
  auto scan = [&](const rdr::U8* row, const rdr::U8* kept, size_t n, size_t scale) {
    const size_t limit = std::min(n, (first + scale - 1) / scale);
    const size_t f = firstDifference(row, kept, limit);
    if (f == n) return;  // nothing found yet, and this row is equal
    first = std::min(first, scale * f);
    last = std::max(last, scale * lastDifference(row, kept, n, std::max(last / scale, f)));
  };
  const rdr::U8* kept = previous_.data();
  for (int r = y; r < y + rows; r++)
    scan(picture.plane[0] + static_cast<ptrdiff_t>(r) * picture.stride[0], kept + static_cast<size_t>(r) * w,
         static_cast<size_t>(w), 1);
  for (int p = 1; p < 3; p++) {
    const rdr::U8* plane = kept + static_cast<size_t>(w) * h + static_cast<size_t>(p - 1) * cw * (h / 2);
    for (int r = y / 2; r < (y + rows) / 2; r++)
      scan(picture.plane[p] + static_cast<ptrdiff_t>(r) * picture.stride[p], plane + static_cast<size_t>(r) * cw,
           static_cast<size_t>(cw), 2);
  }
  if (first >= last) return false;
  // Whole groups of 16 columns keep the converter on its fast path.
  *x0 = static_cast<int>(first & ~static_cast<size_t>(15));
  *x1 = static_cast<int>(std::min(static_cast<size_t>(w), (last + 15) & ~static_cast<size_t>(15)));
  return true;
}

void VideoDecoder::keep(const VCodecPlanes& picture, int x0, int x1, int y, int rows) {
  const int w = picture.width, h = picture.height, cw = w / 2;
  rdr::U8* kept = previous_.data();
  for (int r = y; r < y + rows; r++)
    std::memcpy(kept + static_cast<size_t>(r) * w + x0,
                picture.plane[0] + static_cast<ptrdiff_t>(r) * picture.stride[0] + x0, x1 - x0);
  for (int p = 1; p < 3; p++) {
    rdr::U8* plane = kept + static_cast<size_t>(w) * h + static_cast<size_t>(p - 1) * cw * (h / 2);
    for (int r = y / 2; r < (y + rows) / 2; r++)
      std::memcpy(plane + static_cast<size_t>(r) * cw + x0 / 2,
                  picture.plane[p] + static_cast<ptrdiff_t>(r) * picture.stride[p] + x0 / 2, (x1 - x0) / 2);
  }
}

bool VideoDecoder::convertChanged(const VCodecPlanes& picture, rdr::U8* target, int targetStride, int* top,
                                  int* bottom) {
  // The RGB formats the decoder converts to are bottom-up, so the converter
  // turns the picture over unless the network's picture is upright: rows
  // are counted in the target's order.
  const bool flipped = !isNetImageUpright;
  const int h = picture.height;
  *top = h;
  *bottom = 0;
  constexpr int kBandRows = 16;  // one row of macroblocks
  for (int y = 0; y < h; y += kBandRows) {
    const int rows = std::min(kBandRows, h - y);
    int x0 = 0, x1 = 0;
    if (!changedColumns(picture, y, rows, &x0, &x1)) continue;
    if (TImage_Convert_ConvertPlaneRect(converter_, picture.plane, picture.stride, target, targetStride, x0, y,
                                        x1 - x0, rows) != 0)
      return false;
    keep(picture, x0, x1, y, rows);
    const int first = flipped ? h - y - rows : y;
    *top = std::min(*top, first);
    *bottom = std::max(*bottom, first + rows);
  }
  if (*top >= *bottom) *top = *bottom = 0;
  return true;
}

void VideoDecoder::readRect(const Rect& r, CMsgHandler* h) {
  handler = h;
  const PixelFormat& pf = h->cp.pf();
  rdr::InStream* is = reader->getInStream();
  const rdr::U32 length = is->readU32();
  if (!usable(pf) || length < 2) {
    is->skip(length);
    return;
  }
  const rdr::U8 header = is->readU8();
  const size_t codecBytes = length - 1;
  const int codec = header >> 4, key = header & 15;
  const int w = r.width(), hgt = r.height();

  if (codecBytes > kMaxGatheredFrame && !is->checkNoWait(codecBytes)) {
    dlog.logError("frame of %u bytes not buffered, skipped", static_cast<unsigned>(codecBytes));
    is->skip(codecBytes);
    return;
  }
  if (codec_.pInstance && (codec != openCodec_ || w != openWidth_ || hgt != openHeight_ || !openPF_.equal(pf)))
    close();
  if (!codec_.pInstance) {
    // Without a decoder open, only a key frame can start the picture.
    if (key == 0 || w <= 0 || hgt <= 0 || !open(codec, w, hgt, pf)) {
      is->skip(codecBytes);
      return;
    }
  }

  const int n = w * hgt;
  // The codec needs the frame in one piece: in place when the stream holds
  // it all, otherwise gathered from the stream first.
  const rdr::U8* data;
  bool inStream = is->checkNoWait(codecBytes);
  if (inStream) {
    data = is->getptr();
  } else {
    gathered_.resize(codecBytes);
    is->readBytes(gathered_.data(), codecBytes);
    data = gathered_.data();
  }

  Video_Code_Frame frame;
  frame.pInData = const_cast<rdr::U8*>(data);
  frame.nInLen = static_cast<uint32_t>(codecBytes);
  frame.bKeyFrame = static_cast<uint8_t>(key);
  if (!inPlace_) {
    // The converter reads a little past a packed picture of odd width (its
    // chroma rows are rounded up): the slack keeps that inside the buffer.
    copied_.resize(static_cast<size_t>(n) * 3 / 2 + static_cast<size_t>(w));
    frame.pOutData = copied_.data();
    frame.nOutLen = n * 12 / 8;
  }
  const bool decoded = VIDEO_Decode_Decompress2(codec_, &frame, inPlace_ ? 0 : 1);
  if (inStream) is->skip(codecBytes);
  if (!decoded) {
    dlog.logError("VIDEO_Decode_Decompress failed");
    return;
  }
  countFrame(dlog, "dec framerate[%d]", &frames_, &statsStart_);
  info_.encoding = encodingVideo;
  info_.bytes = length;

  // The decoded picture: read where the codec keeps it (no copy), or the
  // packed copy seen as planes.
  VCodecPlanes picture;
  unsigned len = 0;
  if (inPlace_) {
    if (!VIDEO_Decode_Planes(codec_, &picture)) return;  // the codec holds the frame back
    if (picture.width != w || picture.height != hgt) {
      dlog.logError("decoded picture of %dx%d for a %dx%d rectangle", picture.width, picture.height, w, hgt);
      return;
    }
  } else {
    if (frame.nOutLen <= 0) return;  // the codec holds the frame back
    len = static_cast<unsigned>(frame.nOutLen);
    const size_t luma = static_cast<size_t>(n);
    picture.plane[0] = copied_.data();
    picture.plane[1] = copied_.data() + luma;
    picture.plane[2] = copied_.data() + luma + luma / 4;
    picture.stride[0] = w;
    picture.stride[1] = picture.stride[2] = w / 2;
    picture.width = w;
    picture.height = hgt;
  }
  const int bytesPP = pf.bpp / 8;
  // Converted straight into the frame buffer when it keeps this format: a
  // whole frame's copy less. When the frame buffer still holds the previous
  // picture there, only the bands of rows that changed are converted; a
  // shared desktop changes little from frame to frame.
  int stride = 0;
  bool intact = false;
  if (rdr::U8* target = h->imageTarget(r, &stride, &intact)) {
    // Bands need whole chroma rows: even sizes, and a whole packed copy.
    const bool bandable =
        w % 2 == 0 && hgt % 2 == 0 && (inPlace_ || len >= static_cast<unsigned>(n) * 3 / 2);
    int top = 0, bottom = hgt;  // the rows of r rewritten
    bool ok = intact && previousValid_ && bandable && convertChanged(picture, target, stride * bytesPP, &top, &bottom);
    if (!ok) {
      top = 0, bottom = hgt;
      previousValid_ = false;
      ok = convertAll(picture, len, target, stride * bytesPP) == 0;
      if (ok && bandable) {
        // Kept whole, so that the next frame converts only what changes.
        previous_.resize(static_cast<size_t>(n) * 3 / 2);
        keep(picture, 0, w, 0, hgt);
        previousValid_ = true;
      }
    }
    if (ok) h->imageRectWritten(r, Rect(r.tl.x, r.tl.y + top, r.br.x, r.tl.y + bottom), info_);
    return;
  }
  previousValid_ = false;
  if (convertAll(picture, len, pixels_, w * bytesPP) != 0) return;
  h->imageRect(r, pixels_, info_);
}

}  // namespace rfb
