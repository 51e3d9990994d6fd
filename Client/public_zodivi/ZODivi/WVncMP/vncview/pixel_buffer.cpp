/*
 * Keeps a viewer's desktop pixels in one output format and converts incoming rectangles while they
 * are being written. Setting the formats checks them, builds a lookup table and picks a matching
 * translator function; the drawing calls then run that translator straight into the frame, or copy
 * the pixels unchanged when both formats are equal. Table, translator and the translate flag
 * belong together and change together when a format is set. Writers also maintain two records
 * about the frame: the span of rows touched, and whether the last directly written rectangle is
 * still undisturbed. An output format and a size are both needed before the frame holds any
 * pixels, and they may be set in either order.
 */
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/pixel_buffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "rfb/ConnParams.h"
#include "rfb/rdr/Exception.h"

namespace vncview {

namespace {

rfb::LogWriter vlog("PixerBufferAndroid");

// Zero bits per pixel marks a format that has not been set yet; setPFIn tests for it, and byte
// counts computed from it are zero.
const rfb::PixelFormat kNoFormat(0, 0, false, false);

// 8192 x 8192 at 32 bits: larger frames are refused rather than allocated
// on a server's word.
constexpr size_t kMaxFrameBytes = size_t{256} << 20;

// The size is chosen at compile time, and a one-byte value comes back unchanged, so callers need
// no special case for 8-bit output.
template <typename T>
T swapBytes(T v) {
  if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(v));
  if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(v));
  return v;
}

// The input value itself is the table index, so the table needs an entry for each value InT can
// hold. The two unnamed format arguments are there only to match TranslateFn. Strides count
// pixels, which works because s and d are typed pointers.
template <typename InT, typename OutT>
void TranslateByValue(const uint8_t* table, const rfb::PixelFormat&, const void* src, int src_stride,
                      const rfb::PixelFormat&, void* dst, int dst_stride, int width, int height) {
  const OutT* t = reinterpret_cast<const OutT*>(table);
  const InT* s = static_cast<const InT*>(src);
  OutT* d = static_cast<OutT*>(dst);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) d[x] = t[s[x]];
    s += src_stride;
    d += dst_stride;
  }
}

// Reads three tables laid end to end in the order red, green, blue. With input maxima of 255,
// green starts at entry 256 and blue at 512. Entries are already shifted, and byte-swapped if need
// be, so adding them assembles the pixel; this relies on the output channels not sharing bits, as
// a carry would otherwise spill into a neighbour.
template <typename InT, typename OutT>
void TranslateByChannel(const uint8_t* table, const rfb::PixelFormat& in, const void* src, int src_stride,
                        const rfb::PixelFormat&, void* dst, int dst_stride, int width, int height) {
  const OutT* red = reinterpret_cast<const OutT*>(table);
  const OutT* green = red + in.redMax + 1;
  const OutT* blue = green + in.greenMax + 1;
  const InT* s = static_cast<const InT*>(src);
  OutT* d = static_cast<OutT*>(dst);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      InT p = s[x];
      d[x] = static_cast<OutT>(red[(p >> in.redShift) & in.redMax] + green[(p >> in.greenShift) & in.greenMax] +
                               blue[(p >> in.blueShift) & in.blueMax]);
    }
    s += src_stride;
    d += dst_stride;
  }
}

// Rescales a channel with rounding to nearest: 16 of 31 becomes (16 * 255 + 15) / 31 = 132 of 255,
// and 31 becomes exactly 255. in_max must not be zero. With both maxima at most 65535 the largest
// sum is 4294868992, which still fits 32 bits.
uint32_t scale(uint32_t c, uint32_t in_max, uint32_t out_max) { return (c * out_max + in_max / 2) / in_max; }

// Precomputes the output pixel for each possible input value: 256 entries for 8 bits, 65536 for
// 16. For 5-6-5 input with red at shift 11, 0xF800 gives red 31, scaled to 255, and so 0x00FF0000
// in the display format. A 32-bit input would need 2^32 entries, which is why it gets channel
// tables instead.
template <typename OutT>
std::unique_ptr<uint8_t[]> BuildValueTable(const rfb::PixelFormat& in, const rfb::PixelFormat& out) {
  size_t n = size_t{1} << in.bpp;
  std::unique_ptr<uint8_t[]> table(new uint8_t[n * sizeof(OutT)]);
  OutT* t = reinterpret_cast<OutT*>(table.get());
  for (size_t v = 0; v < n; v++) {
    uint32_t r = scale((v >> in.redShift) & in.redMax, in.redMax, out.redMax);
    uint32_t g = scale((v >> in.greenShift) & in.greenMax, in.greenMax, out.greenMax);
    uint32_t b = scale((v >> in.blueShift) & in.blueMax, in.blueMax, out.blueMax);
    OutT p = static_cast<OutT>((r << out.redShift) | (g << out.greenShift) | (b << out.blueShift));
    t[v] = out.bigEndian ? swapBytes(p) : p;
  }
  return table;
}

template <typename OutT>
std::unique_ptr<uint8_t[]> BuildChannelTables(const rfb::PixelFormat& in, const rfb::PixelFormat& out) {
  // A channel with maximum m needs m + 1 entries, hence the 3; maxima of 255 make 768 entries in
  // total.
  size_t n = static_cast<size_t>(in.redMax) + in.greenMax + in.blueMax + 3;
  std::unique_ptr<uint8_t[]> table(new uint8_t[n * sizeof(OutT)]);
  OutT* t = reinterpret_cast<OutT*>(table.get());
  // t is captured by reference and moves on with each entry, so every call continues where the
  // last one stopped. The order of the three calls must therefore match the offsets
  // TranslateByChannel computes.
  auto fill = [&](int in_max, int out_max, int out_shift) {
    for (int i = 0; i <= in_max; i++) {
      OutT p = static_cast<OutT>(scale(i, in_max, out_max) << out_shift);
      *t++ = out.bigEndian ? swapBytes(p) : p;
    }
  };
  fill(in.redMax, out.redMax, out.redShift);
  fill(in.greenMax, out.greenMax, out.greenShift);
  fill(in.blueMax, out.blueMax, out.blueShift);
  return table;
}

// One output pixel from a palette entry's 16-bit channels.
template <typename OutT>
OutT PaletteColour(const int rgb[3], const rfb::PixelFormat& out) {
  // Palette channels run from 0 to 65535 whatever the output is; 32768 becomes 128 when the output
  // maximum is 255.
  uint32_t r = scale(static_cast<uint32_t>(rgb[0]), 65535, out.redMax);
  uint32_t g = scale(static_cast<uint32_t>(rgb[1]), 65535, out.greenMax);
  uint32_t b = scale(static_cast<uint32_t>(rgb[2]), 65535, out.blueMax);
  OutT p = static_cast<OutT>((r << out.redShift) | (g << out.greenShift) | (b << out.blueShift));
  return out.bigEndian ? swapBytes(p) : p;
}

bool validBpp(int bpp) { return bpp == 8 || bpp == 16 || bpp == 32; }

// These limits protect the arithmetic elsewhere: a maximum above zero keeps scale from dividing by
// zero, one below 65536 keeps its product within 32 bits, and a shift below bpp keeps the pixel
// shifts defined.
bool validChannels(const rfb::PixelFormat& pf) {
  auto ok = [&](int max, int shift) { return max > 0 && shift >= 0 && shift < pf.bpp && max < (1 << 16); };
  return ok(pf.redMax, pf.redShift) && ok(pf.greenMax, pf.greenShift) && ok(pf.blueMax, pf.blueShift);
}

// OutT is fixed by the caller from the output width, and the input width picks the table layout
// here. Table and translator must be chosen as a pair, since each translator assumes its own
// layout.
template <typename OutT>
bool build(const rfb::PixelFormat& in, const rfb::PixelFormat& out, std::unique_ptr<uint8_t[]>* table,
           TranslateFn* fn) {
  switch (in.bpp) {
    case 8:
      *table = BuildValueTable<OutT>(in, out);
      *fn = TranslateByValue<uint8_t, OutT>;
      return true;
    case 16:
      *table = BuildValueTable<OutT>(in, out);
      *fn = TranslateByValue<uint16_t, OutT>;
      return true;
    case 32:
      *table = BuildChannelTables<OutT>(in, out);
      *fn = TranslateByChannel<uint32_t, OutT>;
      return true;
    default:
      return false;
  }
}

}  // namespace

const rfb::PixelFormat& DisplayFormat() {
  // A function-local static is built once on first use, so the returned reference stays valid for
  // later callers.
  static const rfb::PixelFormat pf(32, 24, false, true, 255, 255, 255, 16, 8, 0);
  return pf;
}

bool AcceptableInputFormat(const rfb::PixelFormat& pf) {
  if (!validBpp(pf.bpp)) return false;
  // A colour-map pixel is a palette index and the palette has 256 entries, so only 8-bit indexes
  // are accepted; the channel fields mean nothing there and are not checked.
  if (!pf.trueColour) return pf.bpp == 8;
  return validChannels(pf);
}

bool BuildTranslation(const rfb::PixelFormat& in, const rfb::PixelFormat& out, std::unique_ptr<uint8_t[]>* table,
                      TranslateFn* fn) {
  // Colour-map inputs are drawn through the palette, which the buffer
  // keeps (PixelBufferMac builds their table); here only true-colour pairs.
  if (!AcceptableInputFormat(in) || !in.trueColour || !validBpp(out.bpp) || !out.trueColour || !validChannels(out))
    return false;
  // The translators load 16- and 32-bit pixels as native integers, so a byte-swapped input would
  // pick the wrong entries. One-byte pixels have no byte order and pass. The throw comes before
  // table and fn are written.
  if (in.bpp > 8 && in.bigEndian) throw rdr::Exception("Internal error: inPF is not native endian");
  switch (out.bpp) {
    case 8:
      return build<uint8_t>(in, out, table, fn);
    case 16:
      return build<uint16_t>(in, out, table, fn);
    default:
      return build<uint32_t>(in, out, table, fn);
  }
}

namespace mac {

PixelBufferMac::PixelBufferMac() : PixelBufferMac(&vlog) {}

// The buffer starts with no format, no size and no pixels; drawing calls test data and return
// early until RecreateBuffer has run.
PixelBufferMac::PixelBufferMac(rfb::LogWriter* log) : log_(log), pf_in_(kNoFormat) {
  format = kNoFormat;
  width_ = height_ = 0;
  colourmap = nullptr;
  data = nullptr;
  ownsData = 0;
}

PixelBufferMac::~PixelBufferMac() {
  // The frame comes from new[] in RecreateBuffer and is released here. The pointer is inherited,
  // so it is cleared before the base destructors run.
  delete[] data;
  data = nullptr;
}

rfb::ColourMap* PixelBufferMac::getColourMap() const {
  // The ColourMap base is private, so this conversion is possible only inside the class. Lookups
  // through the returned pointer end in getPaletteEntry.
  return const_cast<rfb::ColourMap*>(static_cast<const rfb::ColourMap*>(this));
}

size_t PixelBufferMac::byteSize() const {
  return static_cast<size_t>(width_) * height_ * static_cast<size_t>(format.bpp / 8);
}

// Works on local variables and moves them into the members at the end, so a refusal or an
// exception from BuildTranslation leaves the current table and translator in use.
bool PixelBufferMac::installTranslation(const rfb::PixelFormat& in, const rfb::PixelFormat& out) {
  std::unique_ptr<uint8_t[]> table;
  TranslateFn fn = nullptr;
  if (!in.trueColour) {
    // A colour-map input: one table entry per palette index, kept in step
    // with the palette as the server rewrites it.
    if (!AcceptableInputFormat(in) || !validBpp(out.bpp) || !out.trueColour || !validChannels(out)) {
      log_->logError("no colour-map translation to bpp = %d", out.bpp);
      return false;
    }
    const size_t entry = static_cast<size_t>(out.bpp / 8);
    table.reset(new uint8_t[256 * entry]);
    switch (out.bpp) {
      case 8: fn = TranslateByValue<uint8_t, uint8_t>; break;
      case 16: fn = TranslateByValue<uint8_t, uint16_t>; break;
      default: fn = TranslateByValue<uint8_t, uint32_t>; break;
    }
    // The table starts out uninitialised, so all 256 entries are written before it is installed; a
    // one-byte index can then never read beyond it or hit an unset entry.
    for (int i = 0; i < 256; i++) writePaletteColour(table.get(), out, i);
    table_ = std::move(table);
    translator_ = fn;
    return true;
  }
  if (!BuildTranslation(in, out, &table, &fn)) {
    log_->logError("no translation from bpp = %d,depth = %d to bpp = %d", in.bpp, in.depth, out.bpp);
    return false;
  }
  table_ = std::move(table);
  translator_ = fn;
  return true;
}

bool PixelBufferMac::setPFIn(const rfb::PixelFormat& pf) {
  if (std::memcmp(&pf, &pf_in_, sizeof pf) == 0) return true;
  if (!AcceptableInputFormat(pf)) {
    log_->logError("refused in format bpp = %d,depth = %d", pf.bpp, pf.depth);
    return false;
  }
  // Without an output format there is nothing to translate into yet; the
  // two-format setPF builds the tables.
  bool differs = format.bpp != 0 && !pf.equal(format);
  // The table is built before any member changes, so returning or throwing here keeps the old
  // input format working.
  if (differs && !installTranslation(pf, format)) return false;
  direct_intact_ = false;
  pf_in_ = pf;
  if (pf.bpp <= 8 && pf.trueColour) buildPalette(pf);
  translate_ = differs;
  // With equal formats pixels are copied as they are, so the table of the previous pair is dropped
  // instead of lingering beside a cleared translate flag.
  if (!translate_) table_.reset(), translator_ = nullptr;
  log_->logDebug("setPF,in format bpp = %d,depth = %d", pf.bpp, pf.depth);
  return true;
}

bool PixelBufferMac::setPF(const rfb::PixelFormat& in, const rfb::PixelFormat& out) {
  bool in_differs = std::memcmp(&in, &pf_in_, sizeof in) != 0;
  bool out_differs = std::memcmp(&out, &format, sizeof out) != 0;
  if (!in_differs && !out_differs) {
    log_->logDebug("pixel format unchanged by setPF()");
    return true;
  }
  // An output of 8 bits or fewer is turned down here, although BuildTranslation itself can produce
  // 8-bit output.
  if (out.bpp <= 8) {
    log_->logDebug("Invalid out pixel format,bpp = %d.", out.bpp);
    return false;
  }
  if (!AcceptableInputFormat(in) || !out.trueColour || !validBpp(out.bpp) || !validChannels(out)) {
    log_->logError("refused pixel formats in bpp = %d,out bpp = %d", in.bpp, out.bpp);
    return false;
  }
  bool differs = !in.equal(out);
  if (differs && !installTranslation(in, out)) return false;
  direct_intact_ = false;
  if (out_differs) {
    rfb::PixelFormat old = format;
    // RecreateBuffer sizes the frame from the format member, so the new format has to be in place
    // before the call and is put back if the call fails. Passing (0, 0) keeps the current width
    // and height.
    format = out;
    if (!RecreateBuffer(0, 0)) {
      format = old;
      return false;
    }
  }
  if (in_differs) {
    pf_in_ = in;
    if (in.bpp <= 8 && in.trueColour) buildPalette(in);
  }
  translate_ = differs;
  if (!translate_) table_.reset(), translator_ = nullptr;
  log_->logDebug("setPF,in format bpp = %d,depth = %d,out format bpp = %d,depth = %d", in.bpp, in.depth, out.bpp,
                 out.depth);
  return true;
}

// Fills the palette with the colours a small true-colour format implies, spread over 0 to 65535. A
// red maximum of 7 turns red 3 into (3 * 65535 + 3) / 7 = 28086. The count is capped at 256, the
// size of the palette, even for larger depths.
void PixelBufferMac::buildPalette(const rfb::PixelFormat& pf) {
  log_->logInfo("creating %d-bit TrueColour palette", pf.depth);
  int n = pf.depth >= 8 ? 256 : 1 << pf.depth;
  for (int v = 0; v < n; v++) {
    palette_[v][0] = (((v >> pf.redShift) & pf.redMax) * 65535 + pf.redMax / 2) / pf.redMax;
    palette_[v][1] = (((v >> pf.greenShift) & pf.greenMax) * 65535 + pf.greenMax / 2) / pf.greenMax;
    palette_[v][2] = (((v >> pf.blueShift) & pf.blueMax) * 65535 + pf.blueMax / 2) / pf.blueMax;
  }
  RefreshPalette();
}

void PixelBufferMac::RefreshPalette() {
  if (format.bpp <= 8)
    log_->logDebug("refreshing palette");
  else
    log_->logError("refresh palette called for truecolour DIB");
}

bool PixelBufferMac::setSize(int w, int h) {
  if (w == width_ && h == height_) {
    log_->logDebug("size unchanged by setSize()");
    return true;
  }
  return RecreateBuffer(w, h);
}

bool PixelBufferMac::FrameFits(int w, int h, int bpp) {
  // Bounding both sides first keeps the byte product below from overflowing. A bpp of 0 gives zero
  // bytes, so a size can be accepted before a format is known.
  if (w < 0 || h < 0 || bpp < 0 || w > rfb::maxFramebufferSide || h > rfb::maxFramebufferSide) return false;
  return static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(bpp / 8) <= kMaxFrameBytes;
}

// Replaces the frame, either for a new size or, with (0, 0), for a new format at the current size.
// The direct-write record is dropped first because pointers handed out by directTarget refer to
// the old array.
bool PixelBufferMac::RecreateBuffer(int w, int h) {
  direct_intact_ = false;
  if (w < 0 || h < 0) return false;
  int new_w = (w && h) ? w : width_;
  int new_h = (w && h) ? h : height_;
  size_t bytes_pp = static_cast<size_t>(format.bpp / 8);
  size_t total = static_cast<size_t>(new_w) * static_cast<size_t>(new_h) * bytes_pp;
  if (!FrameFits(new_w, new_h, format.bpp)) {
    log_->logError("frame %dx%d at %d bpp is too large", new_w, new_h, format.bpp);
    return false;
  }
  // The new frame is zero-filled and has at least one byte, so data is non-null even for an empty
  // frame. It is allocated before the old one is freed, so a failed allocation leaves the old
  // frame in place.
  rdr::U8* fresh = new rdr::U8[total ? total : 1]();
  // Old pixels are kept only on a resize, where their layout still applies. Growing from 800x600
  // to 1024x768 copies 600 rows of 800 pixels and leaves the rest zero. Rows are copied one by one
  // because the two strides differ.
  if (w && h && data) {
    int cw = std::min(new_w, width_), ch = std::min(new_h, height_);
    size_t old_bpp = bytes_pp;  // the format is unchanged when the size changes
    for (int y = 0; y < ch; y++)
      std::memcpy(fresh + static_cast<size_t>(y) * new_w * bytes_pp, data + static_cast<size_t>(y) * width_ * old_bpp,
                  static_cast<size_t>(cw) * bytes_pp);
  }
  delete[] data;
  data = fresh;
  width_ = new_w;
  height_ = new_h;
  stride_px_ = new_w;
  // The whole new frame counts as written, so a reader of the dirty rows picks up the resized or
  // cleared picture.
  dirty_top_ = 0;
  dirty_bottom_ = new_h;
  return true;
}

void PixelBufferMac::getPaletteEntry(int index, int* r, int* g, int* b) const {
  if (index < 0 || index > 255) {
    *r = *g = *b = 0;
    return;
  }
  *r = palette_[index][0];
  *g = palette_[index][1];
  *b = palette_[index][2];
}

void PixelBufferMac::setPaletteEntry(int index, int r, int g, int b) {
  if (index < 0 || index > 255) return;
  palette_[index][0] = r & 0xFFFF;
  palette_[index][1] = g & 0xFFFF;
  palette_[index][2] = b & 0xFFFF;
  // Only the one table entry is rewritten. Pixels already in the frame are stored in output form,
  // so they keep the old colour until they are drawn again.
  if (translate_ && !pf_in_.trueColour && table_) writePaletteColour(table_.get(), format, index);
}

void PixelBufferMac::writePaletteColour(uint8_t* table, const rfb::PixelFormat& out, int index) const {
  switch (out.bpp) {
    case 8:
      table[index] = PaletteColour<uint8_t>(palette_[index], out);
      break;
    case 16: {
      uint16_t p = PaletteColour<uint16_t>(palette_[index], out);
      // The table is a plain byte array, so the byte offset is the index times the pixel size:
      // entry 10 of a 16-bit table starts at byte 20.
      std::memcpy(table + index * 2, &p, 2);
      break;
    }
    default: {
      uint32_t p = PaletteColour<uint32_t>(palette_[index], out);
      std::memcpy(table + index * 4, &p, 4);
      break;
    }
  }
}

// Runs the translator on a one-pixel image, so single colours and images convert identically. out
// starts at zero because a 16-bit translator writes just two of its bytes. Callers check
// translator_ first.
rdr::U32 PixelBufferMac::translatePixel(rdr::U32 pix) const {
  rdr::U32 out = 0;
  translator_(table_.get(), pf_in_, &pix, 1, format, &out, 1, 1, 1);
  return out;
}

void PixelBufferMac::fillRect(const rfb::Rect& r, rdr::U32 pix) {
  direct_intact_ = false;
  markWritten(r);
  if (!data) return;
  if (translate_) {
    if (!translator_) return;
    // pix arrives in the input format, while the base class fills in the output format, so it is
    // converted once before the fill.
    pix = translatePixel(pix);
  }
  FullFramePixelBuffer::fillRect(r, pix);
}

void PixelBufferMac::drawImage(const rfb::Rect& r, const void* pixels, int stride) {
  direct_intact_ = false;
  markWritten(r);
  if (!data || r.is_empty()) return;
  if (!translate_) {
    FullFramePixelBuffer::imageRect(r, pixels, stride);
    return;
  }
  if (!translator_) return;
  int dst_stride = 0;
  rdr::U8* dst = getPixelsRW(r, &dst_stride);
  // A stride of 0 means the source rows are packed, so the width is used. The translator writes
  // directly into the frame, without an intermediate copy.
  translator_(table_.get(), pf_in_, pixels, stride ? stride : r.width(), format, dst, dst_stride, r.width(),
              r.height());
}

rdr::U8* PixelBufferMac::directTarget(const rfb::Rect& r, int* stride, bool* intact) {
  if (intact) *intact = false;
  // Direct writing needs equal formats, because the caller's bytes land in the frame untouched,
  // and the whole rectangle must lie inside since nothing clips such writes.
  if (!data || translate_ || r.is_empty() || r.tl.x < 0 || r.tl.y < 0 || r.br.x > width_ || r.br.y > height_) {
    direct_intact_ = false;
    return nullptr;
  }
  // The answer must be taken before the two assignments below overwrite the record it is based on.
  // Asking for the same rectangle twice with no other write between gives intact on the second
  // call; a fillRect in between clears it.
  if (intact) *intact = direct_intact_ && r.equals(direct_rect_);
  direct_rect_ = r;
  direct_intact_ = true;
  return getPixelsRW(r, stride);
}

void PixelBufferMac::copyRect(const rfb::Rect& dest, const rfb::Point& delta) {
  direct_intact_ = false;
  // Only the destination rows change. Source and destination are both in the output format, so no
  // translation is involved.
  markWritten(dest);
  FullFramePixelBuffer::copyRect(dest, delta);
}

// Clips to the frame height and widens one single span. With 100 rows, a write to rows -5 to 20
// records 0 to 20, and a later one to 50 to 60 makes it 0 to 60, including the untouched rows
// between. It leaves the direct-write record alone, so marking a direct write does not spoil its
// intact state.
void PixelBufferMac::markWritten(const rfb::Rect& r) {
  const int top = std::max(r.tl.y, 0), bottom = std::min(r.br.y, height_);
  if (top >= bottom) return;
  // An empty span is replaced, not merged: after clearDirtyRows it is 0 to 0, and taking the
  // minimum would stretch the span up to row 0.
  if (dirty_top_ >= dirty_bottom_) {
    dirty_top_ = top;
    dirty_bottom_ = bottom;
    return;
  }
  dirty_top_ = std::min(dirty_top_, top);
  dirty_bottom_ = std::max(dirty_bottom_, bottom);
}

void PixelBufferMac::dirtyRows(int* top, int* bottom) const {
  *top = dirty_top_;
  *bottom = dirty_bottom_;
}

void PixelBufferMac::imageRect(const rfb::Rect& r, const void* pixels, int stride, int) {
  drawImage(r, pixels, stride);
}

void PixelBufferMac::maskRect(const rfb::Rect& r, const void* pixels, const void* mask) {
  direct_intact_ = false;
  markWritten(r);
  if (!data || r.is_empty()) return;
  if (!translate_) {
    FullFramePixelBuffer::maskRect(r, pixels, mask);
    return;
  }
  if (!translator_) return;
  // The base class applies the mask to pixels in the output format, so the image is first
  // translated into a packed temporary whose stride is the rectangle's width. The mask itself does
  // not depend on the format and is passed on unchanged.
  std::vector<rdr::U8> tmp(static_cast<size_t>(r.area()) * (format.bpp / 8));
  translator_(table_.get(), pf_in_, pixels, r.width(), format, tmp.data(), r.width(), r.width(), r.height());
  FullFramePixelBuffer::maskRect(r, tmp.data(), mask);
}

void PixelBufferMac::maskRect(const rfb::Rect& r, rdr::U32 pixel, const void* mask) {
  direct_intact_ = false;
  markWritten(r);
  if (!data) return;
  if (translate_) {
    if (!translator_) return;
    pixel = translatePixel(pixel);
  }
  FullFramePixelBuffer::maskRect(r, pixel, mask);
}

}  // namespace mac
}  // namespace vncview
