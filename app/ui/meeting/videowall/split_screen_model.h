// The video wall's split-screen layout model: turns a layout string such as
// "3x3|1x1;0:2x2" into an ordered list of tile places on a grid of cells, and
// each tile place into a rectangle of the area the wall gives it.
//
// Grammar: GRID "|" MIN [";" CUSTOMS], GRID = R "x" C (rows, columns of
// cells), MIN = r "x" c (an ordinary tile in cells), CUSTOMS = entries
// "I:rxc" separated by "," (a larger tile whose top-left cell is I, row-major
// from 0). Custom tiles are placed first, in the written order, and may
// overlap (picture in picture relies on that); ordinary tiles then fill the
// free cells from the top left; the places are sorted by their top-left cell
// and numbered in that order.
//
// Limits this model enforces itself: the grid is 1 to kMaxGridSide cells on
// each side, every tile spans at least one cell and lies wholly inside the
// grid. A string breaking the grammar or these limits is refused as a whole
// (the model in force stays); a single bad custom entry is skipped.
//
// Rectangles have their origin at the bottom left of the area (y grows
// upwards), keep `border` points between tiles and from the edges, and give
// the remainders of the integer division to the top row and right column.
//
//   ZVSplitScreenModel model;
//   model.setSplitScreenData(6, "3x3|1x1;0:2x2");
//   model.setSplitScreenRect({0, 0, 641, 481});
//   for (uint64_t i = 0; i < model.getSplitScreenCount(); ++i) place(i, model.getVideoItemRect(i));
//
// Threads: plain values, main thread in practice; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "app/ui/controls/control_rect.h"

namespace zvvideowall {

using zvcontrols::ControlRect;

// Rows or columns of the grid: a larger grid is refused.
inline constexpr int64_t kMaxGridSide = 64;

// One cell of the grid.
struct ZVVirtualAtomModel {
  int64_t atomID = -1;
  bool bUsed = false;
};

// One tile place: its top-left cell and the cells it spans.
struct ZVVirtualVideoItemModel {
  int64_t itemIndex = 0;
  int64_t originIndex = 0;
  uint64_t rowCount = 0;
  uint64_t colmnCount = 0;
  void setItemData(int64_t item, int64_t origin, uint64_t rows, uint64_t colmns) {
    itemIndex = item;
    originIndex = origin;
    rowCount = rows;
    colmnCount = colmns;
  }
};

// The grid of cells with a used flag per cell.
class ZVVirtualSplitScreenAreaModel {
 public:
  uint64_t rowCount = 0;
  uint64_t colmnCount = 0;
  uint64_t atomCount = 0;
  std::vector<ZVVirtualAtomModel> atoms;

  // atomCount = R x C and fresh free cells; false for an empty grid.
  bool updateAtomCount();
  // Marks the block of `rows` x `colmns` cells whose top-left cell is
  // `origin`; cells outside the grid are left alone.
  void setAtomUsedFromIndex(int64_t origin, uint64_t rows, uint64_t colmns, bool used);
  // The first cell at or after `from` where a free block of rows x colmns
  // fits inside the grid, or -1.
  int64_t searchNotBeUsedAtomFromIndex(int64_t from, uint64_t rows, uint64_t colmns) const;
};

// The grid model built from one layout string; never edited afterwards.
class ZVVirtualSplitScreenModel {
 public:
  ZVVirtualSplitScreenAreaModel virtualAreaModel;
  uint64_t minItemModelRow = 0;
  uint64_t minItemModelColmn = 0;
  std::vector<ZVVirtualVideoItemModel> videoItemModels;
  std::vector<ZVVirtualVideoItemModel> customVideoItemModel;

  // Parses and builds; false (the object then unusable) on a refused string.
  bool buildVirtualSplitScreenModelByString(std::string_view text);
  bool parseCustomVideoItemByString(std::string_view entry);

 private:
  bool parseAreaModelByString(std::string_view text);
  bool parseMinItemModelByString(std::string_view text);
  void parseCustomVideoByString(std::string_view text);
  void builItems();
};

// The front end the video area keeps: split type, border, area, grid model.
class ZVSplitScreenModel {
 public:
  // Builds a grid model from `splitData`; only on success does it replace the
  // one in force and does `splitType` become `type`.
  bool setSplitScreenData(int32_t type, std::string_view splitData);
  // Tile places of the grid model in force (0 before the first).
  uint64_t getSplitScreenCount() const;
  // The frame of tile `index` relative to the area's origin; an index at or
  // beyond the count gives the empty rectangle.
  ControlRect getVideoItemRect(uint64_t index) const;

  int32_t splitType() const { return splitType_; }
  uint64_t border() const { return border_; }
  void setBorder(uint64_t border) { border_ = border; }
  const ControlRect& splitScreenRect() const { return rect_; }
  void setSplitScreenRect(const ControlRect& rect) { rect_ = rect; }
  const ZVVirtualSplitScreenModel* virtualModel() const { return virtual_.get(); }

 private:
  int32_t splitType_ = -1;
  uint64_t border_ = 1;
  ControlRect rect_;
  std::unique_ptr<ZVVirtualSplitScreenModel> virtual_;
};

// The platform's lenient decimal reading: leading blanks and one sign
// allowed, reading stops at the first non-digit, no digits reads as 0, and
// values beyond 64 bits saturate.
int64_t LenientInteger(std::string_view text);

}  // namespace zvvideowall
