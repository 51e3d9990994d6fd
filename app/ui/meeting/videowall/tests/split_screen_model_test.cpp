// The split-screen model: the layout grammar as a table of strings and the
// tile places they give, the golden rectangles, refused strings leaving the
// model in force, and random strings never giving a rectangle outside the
// area or two ordinary tiles that overlap.
#include "app/ui/meeting/videowall/split_screen_model.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zvvideowall {
namespace {

// Layout strings go through the public front end, and the resulting tile places or rectangles are
// compared with fixed values or checked against general rules. This reduced form of a place leaves
// out the running number, so expected lists stay short and the numbering is checked separately.
// The front end keeps its area and border when a new string is set, which lets one model serve
// several layouts within a test. The closing tests cover edited random strings and the number
// reader beneath the grammar.
struct Place {
  int64_t origin;
  uint64_t rows, colmns;
  bool operator==(const Place&) const = default;
};

// Needs a model in force: before the first accepted string virtualModel() is null and this would
// dereference it.
std::vector<Place> Places(const ZVSplitScreenModel& m) {
  std::vector<Place> out;
  for (const auto& i : m.virtualModel()->videoItemModels) out.push_back({i.originIndex, i.rowCount, i.colmnCount});
  return out;
}

TEST(SplitScreenModel, GrammarTable) {
  struct Case {
    const char* text;
    bool accepted;
    std::vector<Place> places;
  };
  // In the row "3x3|1x1;0:2x2" the large tile covers cells 0, 1, 3 and 4, so ordinary tiles land
  // on 2, 5, 6, 7 and 8. In "2x2|1x1;1:2x2" cell 1 is already the last column, so a span of two
  // columns leaves the grid and just that entry is dropped. A second ";" or "|", a side of 0 or
  // one above 64 refuses the whole string.
  const Case cases[] = {
      {"4x1|1x1", true, {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}}},
      {"1x2|1x1", true, {{0, 1, 1}, {1, 1, 1}}},
      {"3x3|1x1;0:2x2", true, {{0, 2, 2}, {2, 1, 1}, {5, 1, 1}, {6, 1, 1}, {7, 1, 1}, {8, 1, 1}}},
      {"3x3|1x1;0:3x3,8:1x1", true, {{0, 3, 3}, {8, 1, 1}}},
      {"2x2|1x1;", true, {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}}},  // trailing ";" as without
      {"2x2|1x1;4:1x1", true, {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}}},   // index = R x C skipped
      {"2x2|1x1;-1:1x1", true, {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}}},  // negative skipped
      {"2x2|1x1;1:2x2", true, {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}}},   // past the right edge skipped
      {"2x2|1x1;2:2x1", true, {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}}},   // past the bottom skipped
      {"2x2|1x1;0:0x1", true, {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}}},   // empty span skipped
      {"2x2|1x1;bad,3:1x1", true, {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}}},
      {" 2x 3|1x1", true, {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1}}},
      {"2x2|1x2", true, {{0, 1, 2}, {2, 1, 2}}},
      {"8x8|1x1", true, {}},  // 64 places, checked by count below
      {"2x2|1x1;0:1x1;1:1x1", false, {}},
      {"0x3|1x1", false, {}},
      {"3x0|1x1", false, {}},
      {"2x2|3x1", false, {}},
      {"2x2|1x3", false, {}},
      {"2x2", false, {}},
      {"", false, {}},
      {"|", false, {}},
      {"2x2|1x1|1x1", false, {}},
      {"9999999x9999999|1x1", false, {}},
      {"65x1|1x1", false, {}},
      {"-2x2|1x1", false, {}},
      {"2x2|0x1", false, {}},
      {"99999999999999999999999x2|1x1", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZVSplitScreenModel m;
    // A one-tile layout of type 4 goes in first, so a refused string has something to leave in
    // place; type and count would both differ had it been replaced.
    ASSERT_TRUE(m.setSplitScreenData(4, "1x1|1x1"));
    EXPECT_EQ(m.setSplitScreenData(9, c.text), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(m.splitType(), 4) << "the model in force stays";
      EXPECT_EQ(m.getSplitScreenCount(), 1u);
      continue;
    }
    EXPECT_EQ(m.splitType(), 9);
    // The row's empty place list stands for "not listed", so comparing it would fail.
    if (std::string(c.text) == "8x8|1x1") {
      EXPECT_EQ(m.getSplitScreenCount(), 64u);
    } else {
      EXPECT_EQ(Places(m), c.places);
    }
    // Numbers are given after sorting by top-left cell, so they must equal the position in the
    // list, also when custom tiles were placed first.
    for (size_t i = 0; i < m.virtualModel()->videoItemModels.size(); ++i)
      EXPECT_EQ(m.virtualModel()->videoItemModels[i].itemIndex, static_cast<int64_t>(i));
  }
}

TEST(SplitScreenModel, TwelveTilesRunDownTheRightAndAlongTheBottom) {
  ZVSplitScreenModel m;
  ASSERT_TRUE(m.setSplitScreenData(12, "6x6|1x1;0:5x5"));
  std::vector<int64_t> origins;
  for (const auto& p : Places(m)) origins.push_back(p.origin);
  // The 5x5 tile leaves the last column of rows 0 to 4 (5, 11, 17, 23, 29) and the whole bottom
  // row (30 to 35): 1 + 5 + 6 = 12 tiles.
  EXPECT_EQ(origins, (std::vector<int64_t>{0, 5, 11, 17, 23, 29, 30, 31, 32, 33, 34, 35}));
}

TEST(SplitScreenModel, FreshModelHasNoTilesAndTypeMinusOne) {
  ZVSplitScreenModel m;
  EXPECT_EQ(m.splitType(), -1);
  EXPECT_EQ(m.getSplitScreenCount(), 0u);
  EXPECT_EQ(m.getVideoItemRect(0), ControlRect{});
}

TEST(SplitScreenModel, GoldenRectangles) {
  ZVSplitScreenModel m;
  m.setSplitScreenRect({0, 0, 641, 481});
  ASSERT_TRUE(m.setSplitScreenData(6, "3x3|1x1;0:2x2"));
  // With the default border of 1, three columns share 641 - 4 = 637 points: 212 each, and 213 for
  // the right one. Three rows share 477, exactly 159 each. The 2x2 tile also covers the border
  // between its cells, so it is 2 * 212 + 1 = 425 wide and 319 high, and it starts at y 161, above
  // the bottom row and its two borders.
  const std::vector<ControlRect> six = {{1, 161, 425, 319}, {427, 321, 213, 159}, {427, 161, 213, 159},
                                        {1, 1, 212, 159},   {214, 1, 212, 159},   {427, 1, 213, 159}};
  ASSERT_EQ(m.getSplitScreenCount(), six.size());
  for (size_t i = 0; i < six.size(); ++i) EXPECT_EQ(m.getVideoItemRect(i), six[i]) << i;
  ASSERT_TRUE(m.setSplitScreenData(3, "3x3|1x1;0:3x3,8:1x1"));
  // The full-size tile spans the grid, 212 + 212 + 213 plus two inner borders = 639, and the
  // second tile lies over its bottom right cell.
  EXPECT_EQ(m.getVideoItemRect(0), (ControlRect{1, 1, 639, 479}));
  EXPECT_EQ(m.getVideoItemRect(1), (ControlRect{427, 1, 213, 159}));
  EXPECT_EQ(m.getVideoItemRect(2), ControlRect{}) << "past the last tile";
}

TEST(SplitScreenModel, BorderZeroTilesTouchAndEdgesTakeRemainders) {
  ZVSplitScreenModel m;
  m.setBorder(0);
  m.setSplitScreenRect({0, 0, 100.5, 50.25});
  ASSERT_TRUE(m.setSplitScreenData(4, "2x2|1x1"));
  // Cells are whole points, 50 by 25, so the fractions go to the edges: the right column becomes
  // 50.5 wide and the top row 25.25 high.
  EXPECT_EQ(m.getVideoItemRect(0), (ControlRect{0, 25, 50, 25.25}));
  EXPECT_EQ(m.getVideoItemRect(1), (ControlRect{50, 25, 50.5, 25.25}));
  EXPECT_EQ(m.getVideoItemRect(2), (ControlRect{0, 0, 50, 25}));
  EXPECT_EQ(m.getVideoItemRect(3), (ControlRect{50, 0, 50.5, 25}));
}

TEST(SplitScreenModel, AreaSmallerThanItsBordersGivesNoNegativeSizes) {
  ZVSplitScreenModel m;
  m.setBorder(3);
  // Eight columns need nine borders of 3, 27 points in an area of 10, so the space left for cells
  // would be negative without a floor.
  m.setSplitScreenRect({0, 0, 10, 10});
  ASSERT_TRUE(m.setSplitScreenData(64, "8x8|1x1"));
  for (uint64_t i = 0; i < m.getSplitScreenCount(); ++i) {
    const ControlRect r = m.getVideoItemRect(i);
    EXPECT_GE(r.width, 0);
    EXPECT_GE(r.height, 0);
  }
}

// Random strings over the grammar's alphabet: every accepted layout places
// only rectangles inside the area, and ordinary tiles never overlap each
// other (custom tiles may, by design).
TEST(SplitScreenModel, RandomStringsStayInsideAndOrdinaryTilesNeverOverlap) {
  // A fixed seed makes a failure repeatable; mt19937 gives the same sequence on every platform.
  std::mt19937 rng(20261214);
  const std::string alphabet = "0123456789xX|;:,- ";
  const char* seeds[] = {"3x3|1x1;0:2x2", "6x6|1x1;0:5x5", "8x8|1x2;3:2x2,9:3x1", "4x5|2x1;0:2x3"};
  int accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = seeds[round % 4];
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // A position equal to the length is allowed so that text can be inserted at the end; erasing
      // and replacing skip that position.
      const size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = alphabet[rng() % alphabet.size()]; break;
      }
    }
    SCOPED_TRACE(text);
    ZVSplitScreenModel m;
    const double W = 200 + rng() % 900, H = 150 + rng() % 700;
    m.setSplitScreenRect({0, 0, W, H});
    if (!m.setSplitScreenData(1, text)) continue;
    ++accepted;
    const auto* v = m.virtualModel();
    const uint64_t R = v->virtualAreaModel.rowCount, C = v->virtualAreaModel.colmnCount;
    ASSERT_TRUE(R >= 1 && R <= 64 && C >= 1 && C <= 64);
    std::vector<int> owner(R * C, -1);
    for (uint64_t i = 0; i < m.getSplitScreenCount(); ++i) {
      const auto& p = v->videoItemModels[i];
      // Cells are numbered row by row, so the row is the quotient by the column count and the
      // column is the remainder.
      const uint64_t row = static_cast<uint64_t>(p.originIndex) / C, col = static_cast<uint64_t>(p.originIndex) % C;
      ASSERT_LE(row + p.rowCount, R);
      ASSERT_LE(col + p.colmnCount, C);
      const ControlRect r = m.getVideoItemRect(i);
      ASSERT_GE(r.x, 0);
      ASSERT_GE(r.y, 0);
      // The small tolerance absorbs floating-point rounding in the sum, not a real overhang.
      ASSERT_LE(r.x + r.width, W + 1e-9);
      ASSERT_LE(r.y + r.height, H + 1e-9);
      // A custom tile can have the size of an ordinary one, so the origin is compared too. An
      // ordinary tile never shares that origin, because the custom tile has already marked the
      // cell as used.
      const bool custom = p.rowCount != v->minItemModelRow || p.colmnCount != v->minItemModelColmn ||
                          std::any_of(v->customVideoItemModel.begin(), v->customVideoItemModel.end(),
                                      [&](const auto& c) { return c.originIndex == p.originIndex; });
      if (custom) continue;
      for (uint64_t a = 0; a < p.rowCount; ++a) {
        for (uint64_t b = 0; b < p.colmnCount; ++b) {
          int& o = owner[(row + a) * C + col + b];
          ASSERT_EQ(o, -1) << "ordinary tiles overlap";
          o = static_cast<int>(i);
        }
      }
    }
  }
  // Refused strings are skipped above, so without this floor the test could pass having checked
  // almost nothing.
  EXPECT_GT(accepted, 200);
}

TEST(SplitScreenModel, LenientIntegers) {
  struct Case {
    const char* text;
    int64_t value;
  };
  // "0009" is read as decimal, not octal, and the twenty-digit values exceed 64 bits and stop at
  // the nearest limit instead of wrapping.
  const Case cases[] = {{"12", 12},  {"  7x", 7},        {"-3", -3}, {"+4", 4}, {"", 0},
                        {"x", 0},    {"0009", 9},        {"9223372036854775807", INT64_MAX},
                        {"99999999999999999999", INT64_MAX}, {"-99999999999999999999", INT64_MIN}};
  for (const Case& c : cases) EXPECT_EQ(LenientInteger(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace zvvideowall
