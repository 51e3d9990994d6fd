// Smooth scaling of 32-bit pictures (RGB32 frames) to any size, up or
// down, by bilinear filtering on pixel centres, edges clamped: what a
// smooth QPainter draw gives, to within a couple of steps per channel,
// at a fraction of its cost.
//
// Every view pixel depends only on its own position, never on which part
// of the picture is made with it, so a band or a rectangle of the picture
// made alone is exactly that part of the whole picture made at once. The
// frame lines a view line reads (LinesReached) are what a changed band of
// frame rows must rescale, no more and no less.
//
// Fixed point throughout: a position in 1/65536ths of a frame pixel, the
// weight of the second of the two pixels blended in 1/128ths, each blend
// rounded down (first between the two frame rows, then along the line).
#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>
#include <vector>

namespace vncview::mac {

// Where view pixel `i` of a line `dst_len` long samples a line `src_len`
// long: frame pixel `at` and the next, the next weighing `weight` / 128
// (0 at the edges and where the centre falls on a pixel; the next is then
// not read).
struct Tap {
  int at = 0;
  int weight = 0;
  bool operator==(const Tap&) const = default;
};
Tap TapOf(int i, int src_len, int dst_len);

// The view lines [first, last) of a picture dst_len long that read any of
// frame lines [top, bottom) of src_len; empty (first == last) for none.
struct Lines {
  int first = 0;
  int last = 0;
};
Lines LinesReached(int src_len, int dst_len, int top, int bottom);

// Scales frame lines to view pixels [x0, x1) of a picture dst_w wide.
class LineScaler {
 public:
  LineScaler(int src_w, int dst_w, int x0, int x1);
  // How a line is made. `opaque`: every pixel stored with a full alpha
  // byte. `ahead`: frame rows the next line reads (or null), fetched into
  // the cache while this one is made (a frame larger than the cache is
  // read a line at a time, and each new row would wait on memory).
  // `around_cache`: where the widest steps store whole cache lines, the
  // lines go straight to memory instead of being loaded first to be
  // overwritten (for a picture larger than the caches keep, read next from
  // memory either way).
  struct Store {
    bool opaque = false;
    bool around_cache = false;
    const uint32_t* ahead[2] = {nullptr, nullptr};
  };
  // out[0, x1 - x0): the view pixels of the line between frame rows
  // `above` and `below` (equal for a single row), `below` weighing
  // `weight` / 128.
  void Scale(const uint32_t* above, const uint32_t* below, int weight, uint32_t* out, const Store& store);
  void Scale(const uint32_t* above, const uint32_t* below, int weight, uint32_t* out) {
    Scale(above, below, weight, out, Store{});
  }

  // This thread's scaler for these columns: the last one made, or a new
  // one when the columns differ (frame after frame they rarely do).
  static LineScaler& For(int src_w, int dst_w, int x0, int x1);

 private:
  int src_w_, dst_w_, x0_, count_;
  // The frame columns the view pixels read, as 32-bit indices.
  std::vector<int32_t> left_, right_;
  // Per view pixel: its two weights, 128 - w and w.
  std::vector<uint8_t> weight_;
  // The same weights laid out for the wide path (eight pixels a step).
  std::vector<uint8_t> gather_weight_;
  // Where each four view pixels read within eight frame pixels (all but
  // strong reductions): per four, the window's first pixel, the eight
  // window places the permutation takes (left, right for each pixel) and
  // the four pixels' weights, a pair per channel.
  bool windowed_ = false;
  std::vector<int32_t> window_at_, window_order_;
  std::vector<uint8_t> window_weight_;
  // Where the windows repeat every kPeriod windows, each that many frame
  // pixels further on (whole ratios such as 3/4 and 3/2): windows
  // [period_first_, period_first_ + periods_ * kPeriod) are made with the
  // first period's places and weights held in registers.
  static constexpr int kPeriod = 6;
  int period_first_ = 0, periods_ = 0, period_shift_ = 0;
  // The same for the 512-bit steps: windows of sixteen frame pixels, each
  // for sixteen view pixels, repeating every kWidePeriod windows. Per
  // window, the byte places that pair each view pixel's left and right
  // channels and their weights, in two halves (view pixels 0, 1, 4, 5, 8,
  // 9, 12, 13, then the others: the pack that joins them puts them back
  // in order). The windows start `lead` view pixels into the line (0 to
  // 15), so that their stores start on a cache line of where the line is
  // written (a 64-byte store across two lines costs the cache both); the
  // view pixels before them are made by the narrower steps. Windows
  // [first, first + periods * kWidePeriod) after the lead take the
  // tables, each period `shift` frame pixels on. One set per lead met,
  // made when first met (a picture's rows are mostly all the same
  // distance off a line).
  static constexpr int kWidePeriod = 3;
  static constexpr int kLeads = 16;
  struct WideRun {
    bool made = false;
    int first = 0, periods = 0, shift = 0;
    std::vector<int32_t> at;
    std::vector<uint8_t> order, weight;
  };
  WideRun wide_[kLeads];
  const WideRun& WideFor(int lead);
  // Frame columns [from_, to_) the row blend needs, and its result.
  int from_ = 0, to_ = 0;
  std::vector<uint32_t> blended_;
};

// The widest steps the scaler takes where the processor has them: plain
// (a channel at a time), 256-bit, or 512-bit with byte permutes. All give
// the same pixels. The widest there is by default; lowered, the narrower
// paths can be compared with it on the same machine. Answers the widest
// now taken.
enum class ScalerPath { kPlain, kAvx2, kAvx512 };
ScalerPath SetWidestScalerPath(ScalerPath widest);

// Rectangle `area` of `frame` smoothly scaled to `size`, written to `out`
// at `at` (which must hold it). Nothing for a frame that is not RGB32.
// `opaque`: every pixel written with a full alpha byte (an RGB32 frame's
// own alpha bytes are whatever its source left there), for an `out` whose
// format reads them. `around_cache`: as LineScaler::Store's, the same
// pixels, for an area too large to stay in cache until it is read.
void ScaleArea(const QImage& frame, QSize size, const QRect& area, QImage* out, QPoint at, bool opaque = false,
               bool around_cache = false);

}  // namespace vncview::mac
