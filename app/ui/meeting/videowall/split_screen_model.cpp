/*
 * Turns a layout string such as "3x3|1x1;0:2x2" into tiles on a grid and computes each tile's
 * rectangle in a given area. The parts are read in the order grid, smallest tile, custom tiles,
 * because each is checked against the grid read before it. builItems then places the custom tiles,
 * fills the free cells with smallest tiles and numbers them all by position. ZVSplitScreenModel
 * keeps the finished grid and derives rectangles from it on request, so a new area or border needs
 * no new parse.
 */
#include "app/ui/meeting/videowall/split_screen_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>

namespace zvvideowall {
namespace {

// Splits like the platform's component split: n separators give n + 1 parts,
// empty parts included.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  // There is at least one part, even for empty text, so callers may read the first unchecked. The
  // parts are views into `text` and must not outlive it.
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// "r x c" as two numbers in 1 .. limit, or false.
bool ReadSize(std::string_view text, int64_t row_limit, int64_t colmn_limit, uint64_t* rows, uint64_t* colmns) {
  const auto parts = Split(text, 'x');
  if (parts.size() != 2) return false;
  // Text without a number reads as 0 and fails the range test below. The outputs are written only
  // when both numbers pass.
  const int64_t r = LenientInteger(parts[0]);
  const int64_t c = LenientInteger(parts[1]);
  if (r < 1 || c < 1 || r > row_limit || c > colmn_limit) return false;
  *rows = static_cast<uint64_t>(r);
  *colmns = static_cast<uint64_t>(c);
  return true;
}

}  // namespace

// Skips leading white space, takes one sign and reads digits up to the first other character: "
// -12ab" gives -12 and "abc" gives 0. A number out of range becomes the nearest limit.
int64_t LenientInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate as a negative number so that the most negative value fits.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (saturated) continue;
    // Tests before multiplying, since signed overflow is undefined. Division rounds toward zero,
    // so the bound is exact: after -922337203685477580 a digit 8 still fits and gives the minimum,
    // while a 9 saturates.
    if (value < (kMin + digit) / 10) {
      saturated = true;
      continue;
    }
    value = value * 10 - digit;
  }
  if (saturated) return negative ? kMin : std::numeric_limits<int64_t>::max();
  if (negative) return value;
  // The minimum has no positive counterpart, so "9223372036854775808" gives the maximum and not an
  // overflowing negation.
  return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

bool ZVVirtualSplitScreenAreaModel::updateAtomCount() {
  // Cells are numbered row by row: cell i lies in row i / colmnCount and column i % colmnCount.
  // Rebuilding them also clears all used marks.
  atomCount = rowCount * colmnCount;
  if (atomCount == 0) return false;
  atoms.clear();
  atoms.reserve(atomCount);
  for (uint64_t i = 0; i < atomCount; ++i) atoms.push_back({static_cast<int64_t>(i), false});
  return true;
}

void ZVVirtualSplitScreenAreaModel::setAtomUsedFromIndex(int64_t origin, uint64_t rows, uint64_t colmns,
                                                         bool used) {
  if (origin < 0 || colmnCount == 0) return;
  const uint64_t row0 = static_cast<uint64_t>(origin) / colmnCount;
  const uint64_t col0 = static_cast<uint64_t>(origin) % colmnCount;
  // Cells past the bottom or right edge are left out. On a 3 x 3 grid, a 2 x 2 block from cell 5
  // marks only 5 and 8.
  for (uint64_t i = 0; i < rows && row0 + i < rowCount; ++i) {
    for (uint64_t j = 0; j < colmns && col0 + j < colmnCount; ++j) {
      atoms[(row0 + i) * colmnCount + col0 + j].bUsed = used;
    }
  }
}

int64_t ZVVirtualSplitScreenAreaModel::searchNotBeUsedAtomFromIndex(int64_t from, uint64_t rows,
                                                                    uint64_t colmns) const {
  // The cell list has to match the counts, or the indexes below could run past its end.
  if (rowCount < rows || colmnCount < colmns || atoms.size() != atomCount) return -1;
  uint64_t start = from < 0 ? 0 : static_cast<uint64_t>(from);
  for (uint64_t i = start; i < atomCount; ++i) {
    if (atoms[i].bUsed) continue;
    // A block may not wrap into the next row: with 4 columns, a block 2 wide can't start at cell
    // 3, as 3 + 2 is more than 4.
    if (i / colmnCount + rows > rowCount || i % colmnCount + colmns > colmnCount) continue;
    bool free = true;
    for (uint64_t k = 0; k < rows && free; ++k) {
      for (uint64_t j = 0; j < colmns; ++j) {
        if (atoms[i + j + k * colmnCount].bUsed) {
          free = false;
          break;
        }
      }
    }
    if (free) return static_cast<int64_t>(i);
  }
  return -1;
}

bool ZVVirtualSplitScreenModel::buildVirtualSplitScreenModelByString(std::string_view text) {
  const auto halves = Split(text, '|');
  if (halves.size() != 2) return false;
  if (!parseAreaModelByString(halves[0])) return false;
  const auto items = Split(halves[1], ';');
  if (items.size() > 2) return false;
  if (!parseMinItemModelByString(items[0])) return false;
  // The outcome is not checked: a custom entry that can't be read is dropped and the others stay,
  // whereas a bad grid or smallest tile rejects the whole string.
  if (items.size() == 2) parseCustomVideoByString(items[1]);
  builItems();
  return true;
}

bool ZVVirtualSplitScreenModel::parseAreaModelByString(std::string_view text) {
  uint64_t rows = 0, colmns = 0;
  if (!ReadSize(text, kMaxGridSide, kMaxGridSide, &rows, &colmns)) return false;
  virtualAreaModel.rowCount = rows;
  virtualAreaModel.colmnCount = colmns;
  return virtualAreaModel.updateAtomCount();
}

bool ZVVirtualSplitScreenModel::parseMinItemModelByString(std::string_view text) {
  // The grid's own size is the limit, so the smallest tile fits at least an empty grid.
  return ReadSize(text, static_cast<int64_t>(virtualAreaModel.rowCount),
                  static_cast<int64_t>(virtualAreaModel.colmnCount), &minItemModelRow, &minItemModelColmn);
}

void ZVVirtualSplitScreenModel::parseCustomVideoByString(std::string_view text) {
  for (std::string_view entry : Split(text, ',')) parseCustomVideoItemByString(entry);
}

bool ZVVirtualSplitScreenModel::parseCustomVideoItemByString(std::string_view entry) {
  const auto parts = Split(entry, ':');
  if (parts.size() != 2) return false;
  const int64_t origin = LenientInteger(parts[0]);
  const auto& area = virtualAreaModel;
  if (origin < 0 || static_cast<uint64_t>(origin) >= area.atomCount) return false;
  // "5:2x2" on a 4 x 4 grid starts in row 1, column 1, which leaves room for at most 3 x 3 cells.
  const uint64_t row = static_cast<uint64_t>(origin) / area.colmnCount;
  const uint64_t col = static_cast<uint64_t>(origin) % area.colmnCount;
  uint64_t rows = 0, colmns = 0;
  // A custom tile must lie wholly inside the grid: one reaching past the
  // bottom or the right edge would mark cells of other rows as its own.
  if (!ReadSize(parts[1], static_cast<int64_t>(area.rowCount - row), static_cast<int64_t>(area.colmnCount - col),
                &rows, &colmns)) {
    return false;
  }
  ZVVirtualVideoItemModel item;
  // The index 0 is a placeholder; builItems numbers the tiles once they are sorted.
  item.setItemData(0, origin, rows, colmns);
  customVideoItemModel.push_back(item);
  return true;
}

void ZVVirtualSplitScreenModel::builItems() {
  videoItemModels.clear();
  // Custom tiles claim their cells before the filling starts. For "3x3|1x1;0:2x2" the custom tile
  // takes cells 0, 1, 3 and 4, and the single tiles get 2, 5, 6, 7 and 8: six in all.
  for (const auto& custom : customVideoItemModel) {
    videoItemModels.push_back(custom);
    virtualAreaModel.setAtomUsedFromIndex(custom.originIndex, custom.rowCount, custom.colmnCount, true);
  }
  int64_t from = 0;
  for (;;) {
    const int64_t found = virtualAreaModel.searchNotBeUsedAtomFromIndex(from, minItemModelRow, minItemModelColmn);
    if (found < 0) break;
    ZVVirtualVideoItemModel item;
    item.setItemData(static_cast<int64_t>(videoItemModels.size()), found, minItemModelRow, minItemModelColmn);
    videoItemModels.push_back(item);
    virtualAreaModel.setAtomUsedFromIndex(found, minItemModelRow, minItemModelColmn, true);
    // Cells already passed were used or had no room, and marking more cells can't change that, so
    // the search need not go back.
    from = found + 1;
  }
  // Custom tiles come first in the list wherever they lie, so sorting by origin restores reading
  // order. Custom tiles with the same origin keep their order from the string.
  std::stable_sort(videoItemModels.begin(), videoItemModels.end(),
                   [](const auto& a, const auto& b) { return a.originIndex < b.originIndex; });
  for (size_t i = 0; i < videoItemModels.size(); ++i) videoItemModels[i].itemIndex = static_cast<int64_t>(i);
}

bool ZVSplitScreenModel::setSplitScreenData(int32_t type, std::string_view splitData) {
  // Parsing goes into a new object because custom tiles are appended to its list. A string that
  // fails leaves the previous layout and type in force.
  auto built = std::make_unique<ZVVirtualSplitScreenModel>();
  if (!built->buildVirtualSplitScreenModelByString(splitData)) return false;
  virtual_ = std::move(built);
  splitType_ = type;
  return true;
}

uint64_t ZVSplitScreenModel::getSplitScreenCount() const {
  return virtual_ ? virtual_->videoItemModels.size() : 0;
}

ControlRect ZVSplitScreenModel::getVideoItemRect(uint64_t index) const {
  if (!virtual_ || index >= virtual_->videoItemModels.size()) return {};
  const auto& item = virtual_->videoItemModels[index];
  const int64_t R = static_cast<int64_t>(virtual_->virtualAreaModel.rowCount);
  const int64_t C = static_cast<int64_t>(virtual_->virtualAreaModel.colmnCount);
  const int64_t b = static_cast<int64_t>(std::min<uint64_t>(border_, 1u << 20));
  const int64_t o = item.originIndex;
  const int64_t r = static_cast<int64_t>(item.rowCount);
  const int64_t c = static_cast<int64_t>(item.colmnCount);
  // An area too small (or not a number) for its borders gives empty cells
  // rather than negative sizes.
  const auto whole = [](double v) {
    return v >= 0 && v < 1e15 ? static_cast<int64_t>(v) : int64_t{0};
  };
  int64_t W = whole(rect_.width);
  int64_t H = whole(rect_.height);
  if (b > 0) {
    // C columns have C + 1 borders, counting both outer edges. A width of 100 with 3 columns and
    // border 2 leaves 92, so a cell is 30 wide and the columns start at 2, 34 and 66.
    W -= (C + 1) * b;
    H -= (R + 1) * b;
  }
  W = std::max<int64_t>(W, 0);
  H = std::max<int64_t>(H, 0);
  const int64_t w = W / C;
  const int64_t h = H / R;
  const int64_t row = o / C;
  const int64_t column = o % C;
  // Grid rows count from the top but y from the bottom, so the position depends on the rows under
  // the tile: in 4 rows, a tile 2 high in row 0 has 2 below it.
  const int64_t below = R - row - r;
  ControlRect out;
  int64_t width = c * w;
  int64_t height = r * h;
  out.x = static_cast<double>(b * (column + 1) + w * column);
  out.y = static_cast<double>(b * (below + 1) + h * below);
  if (b > 0) {
    // A tile over several cells also covers the borders between them: two cells of 30 with border
    // 2 make 62.
    width += (c - 1) * b;
    height += (r - 1) * b;
  }
  out.width = static_cast<double>(width);
  out.height = static_cast<double>(height);
  const double area_w = std::isfinite(rect_.width) ? rect_.width : 0;
  const double area_h = std::isfinite(rect_.height) ? rect_.height : 0;
  // The top row and the right column take what the whole-number division left over. In the example
  // of width 100 the last column becomes 100 - 66 - 2 = 32 wide, not 30, so the tiles reach the
  // outer border.
  if (row == 0) out.height = std::max(0.0, area_h - out.y - static_cast<double>(b));
  if (column + c == C) out.width = std::max(0.0, area_w - out.x - static_cast<double>(b));
  return out;
}

}  // namespace zvvideowall
