// Strokes kept as the pixels they rendered to, so that drawing the page's
// settled shapes afresh (after a shape under others moved, changed or was
// erased) copies each unchanged wide or translucent stroke instead of
// running it through Qt's general stroker again, which is most of the cost
// of a zoomed page.
//
// A tile is the stroke drawn alone onto a transparent image of its device
// bounds, with the painter's transform moved by whole pixels only; copied
// back at those pixels it gives exactly the pixels drawing the stroke there
// gives (one rasterisation, premultiplied source-over either way). Tiles are
// found by what the stroke draws from (its points, width, colour, style,
// selection: a changed shape is a new key, so a stale tile is never shown)
// and by the transform's scale and sub-pixel offset, so a new zoom draws
// afresh and a scroll by whole pixels does not.
//
// Memory: at most the budget in bytes. A tile keeps only the pixels its
// stroke touched. A frame that needs more keeps what it used and copies the
// rest once without keeping them (least recently used tiles of earlier
// frames go first), so a page larger than the budget never thrashes.
//
// Only strokes the stroker draws are kept (highlighter strokes, and pen
// strokes that are translucent, dashed or 5 device pixels wide or more);
// narrow opaque strokes are drawn as segments, cheaper than a copy. So are
// pictures whose edges lie on whole device pixels and whose tile fits an
// eighth of the budget (found also by their file's size, time and inode, so
// a file that arrives or is written again is drawn again): each pixel they
// cover is one blend of one sample, which a copy repeats exactly. A picture
// on a fraction of a pixel is drawn as ever: its edge pixels are blended
// with their coverage, rounded otherwise than a copy of them.
//
// A page drawn in bands by several threads asks for its tiles first, on
// its own thread (place: the missing ones are drawn by the threads the
// caller hands in, each alone on its own image), then the bands copy them
// (blit) under their clips.
//
// Threads: the owning thread, except blit and what place's drawing runs
// (only the drawing of a tile, which reads the shape and the fill).
#pragma once

#include <QImage>
#include <QPoint>
#include <QTransform>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/ui/whiteboard/wb_graphics_obj.h"

class QPainter;

namespace wbui {

class WBShapeTiles {
 public:
  explicit WBShapeTiles(size_t budget_bytes = kDefaultBudget);

  static constexpr size_t kDefaultBudget = 96u * 1024 * 1024;

  // Starts a frame: tiles used from now on are kept over those of earlier
  // frames when room runs out.
  void beginFrame() {
    ++frame_;
    transient_.clear();
  }

  // Draws `shape` through its tile when it is one that is kept and the
  // painter's transform is a scale and offset without a device pixel
  // ratio of its own (a painter on an image of pixel ratio 1); false when
  // the caller must draw it itself. `fingerprint` is what the shape draws
  // from; `fill` the page's drawing state's fill colour.
  bool draw(QPainter* painter, const WBGraphicsObj& shape, uint64_t fingerprint, const WBColor& fill);

  // A tile ready to copy: its pixels and where its top left lands on the
  // device. Valid until the next beginFrame.
  struct Placed {
    const QImage* image = nullptr;
    QPoint at;
  };
  // Copies a placed tile under the painter's clip, whatever its transform.
  static void blit(QPainter* painter, const Placed& tile);
  // The tiles of the shapes (fingerprints alike, by index) as drawn
  // through `device` (the painter's whole transform, with no pixel ratio
  // of its own), found or made; nothing for a shape that is not kept this
  // way. Missing tiles are drawn by `parallel(count, job)`, which must run
  // job(0) .. job(count - 1) and return when all have run (on any threads).
  using Parallel = std::function<void(int count, const std::function<void(int)>& job)>;
  std::vector<std::optional<Placed>> place(const QTransform& device, const std::vector<const WBGraphicsObj*>& shapes,
                                           const std::vector<uint64_t>& fingerprints, const WBColor& fill,
                                           const Parallel& parallel);

  // Takes the tiles `other` kept (drawn elsewhere, e.g. by another thread
  // that is done with them) that this one lacks, as far as the budget
  // allows without dropping tiles used this frame; `other` is left empty.
  void adopt(WBShapeTiles& other);

  // Starts from copies of the tiles `other` keeps, as far as this one's
  // budget allows (what this one kept before goes): their pixels are
  // shared, not duplicated, which is safe across threads because a kept
  // tile's image is never written again. A page drawn aside on another
  // thread then copies the strokes the GUI thread already drew instead of
  // stroking them all again.
  void copyFrom(const WBShapeTiles& other);

  // A new budget; tiles beyond it go at once (0: nothing is kept).
  void setBudget(size_t budget_bytes);
  size_t budget() const { return budget_; }

  size_t bytes() const { return bytes_; }
  size_t count() const { return entries_.size(); }
  // Tiles drawn from what was kept, and tiles made, since the start.
  uint64_t hits() const { return hits_; }
  uint64_t made() const { return made_; }
  void clear();

 private:
  struct Key {
    uint64_t fingerprint;
    double sx, sy, fx, fy;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  struct Entry {
    Key key;
    QImage image;
    QPoint origin;  // the tile's top left, without the transform's whole pixels
    uint64_t frame = 0;
  };
  // Where a shape's tile goes under a transform, before it is drawn.
  struct Plan {
    Key key;
    QPoint origin;  // drawn tile's top left, without the transform's whole pixels
    QSize size;
    QPoint whole;   // the transform's whole pixels
  };
  static std::optional<Plan> plan(const QTransform& device, const WBGraphicsObj& shape, uint64_t fingerprint);
  // The tile drawn alone and cut to its ink (any thread: reads the shape).
  struct Made {
    QImage image;
    QPoint origin;
  };
  static Made render(const Plan& plan, const WBGraphicsObj& shape, const WBColor& fill);
  // A kept tile, marked as used this frame, or null.
  const Entry* find(const Key& key);
  // Keeps a made tile when the budget allows, else holds it for this frame
  // only; answers it placed.
  Placed keep(const Plan& plan, Made made);
  // Room for `bytes` more: drops tiles of earlier frames, least recently
  // used first; false when that is not enough.
  bool makeRoom(size_t bytes);

  size_t budget_;
  size_t bytes_ = 0;
  uint64_t frame_ = 0;
  uint64_t hits_ = 0;
  uint64_t made_ = 0;
  std::list<Entry> entries_;  // most recently used first
  std::deque<QImage> transient_;  // made this frame without room to keep them
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
};

}  // namespace wbui
