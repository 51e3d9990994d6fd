// The shapes as values: the rectangle a shape occupies, dash patterns,
// copies, equality, defaults and where a picture's file is looked for.
#include "app/ui/whiteboard/wb_graphics_obj.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace wbui;

TEST(WBGraphicsObjTest, BoxShapesNotYetInTheDocumentSpanTheirFirstAndLastPoint) {
  struct Case {
    int64_t type;
    uint32_t id;
    std::vector<WBPoint> points;
    WBRect expected;
  };
  // With id 0 a box shape takes its first and last point alone: (10, 20) and (40, 60) give 30 by
  // 40, whatever lies between. With id 7 the round rectangle's points span x 10 to 90 and y 20 to
  // 90, so 80 by 70. A vertical line in the document keeps its height at width 0.
  const Case cases[] = {
      // Any drag direction gives the same normalised rectangle.
      {kWBRect, 0, {{10, 20}, {50, 5}, {40, 60}}, {10, 20, 30, 40}},
      {kWBRect, 0, {{40, 60}, {0, 0}, {10, 20}}, {10, 20, 30, 40}},
      {kWBEllipse, 0, {{10, 60}, {40, 20}}, {10, 20, 30, 40}},
      {kWBText, 0, {{40, 20}, {10, 60}}, {10, 20, 30, 40}},
      // First and last point on one horizontal line: the zero rectangle at
      // the origin, whatever the points between.
      {kWBRoundRect, 0, {{10, 20}, {90, 90}, {40, 20}}, {0, 0, 0, 0}},
      // In the document, or not a box shape: the bounding box of all points.
      {kWBRoundRect, 7, {{10, 20}, {90, 90}, {40, 20}}, {10, 20, 80, 70}},
      {kWBRect, 7, {{10, 20}, {10, 60}}, {10, 20, 0, 40}},
      {kWBPencil, 0, {{10, 20}, {90, 90}, {40, 20}}, {10, 20, 80, 70}},
      {kWBRect, 0, {}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // One class stands in for every type, so it is m_obj_type and the id that decide the rule, not
    // the class.
    WBRectGraphics shape;
    shape.m_obj_type = c.type;
    shape.m_id = c.id;
    EXPECT_EQ(shape.rectWithPointsArr(c.points), c.expected) << "type " << c.type << " id " << c.id;
  }
}

TEST(WBGraphicsObjTest, DashPatternsScaleWithTheWidthAndUnknownStylesKeepTheLastPattern) {
  struct Case {
    int64_t style;
    std::vector<double> pattern;
  };
  // Each entry is a multiple of the width: at width 4, style 1 is three widths on and one off, 12
  // and 4.
  const Case cases[] = {{0, {}},
                        {1, {12, 4}},
                        {2, {4, 4}},
                        {3, {12, 4, 4, 4}},
                        {4, {12, 4, 4, 4, 4, 4}}};
  for (const Case& c : cases) {
    WBBeeLineGraphics shape;
    // dashPattern gives a bare pointer; its length comes from dashPatternCount for the same style.
    // For style 0 the count is 0, so the pointer is never read.
    const double* pattern = shape.dashPattern(c.style, 4);
    ASSERT_EQ(shape.dashPatternCount(c.style), c.pattern.size()) << c.style;
    EXPECT_EQ(std::vector<double>(pattern, pattern + c.pattern.size()), c.pattern) << c.style;
  }
  WBBeeLineGraphics fresh;
  EXPECT_EQ(fresh.dashPatternCount(7), 0u);  // solid on a fresh shape
  // Both calls for style 3 come before style 7 is asked about, so that the pattern and its count
  // each have something to keep. The kept pattern is not scaled again: width 2 left 6, 2, 2, 2,
  // and asking with width 10 does not make it 30, 10, 10, 10.
  fresh.dashPattern(3, 2);
  fresh.dashPatternCount(3);
  const double* kept = fresh.dashPattern(7, 10);
  ASSERT_EQ(fresh.dashPatternCount(7), 4u);
  EXPECT_EQ(std::vector<double>(kept, kept + 4), (std::vector<double>{6, 2, 2, 2}));
}

TEST(WBGraphicsObjTest, CopiesAreIndependentUnselectedAndOfTheSameClass) {
  WBTextGraphics text;
  text.m_id = 42;
  // Set to 0 so that the 1 found on the copy shows that this value is not carried over; a caller
  // who wants it kept must set it on the copy.
  text.m_zIndex = 0;
  text.selected = true;
  text.m_point = {{1, 2}, {3, 4}};
  text.m_point_width = 5;
  text.m_line_style = 3;
  text.m_fill_mode = 2;
  text.m_brush_style = 6;
  text.m_text = "hello";
  text.m_text_font = WBFont{"Times", 24};
  text.m_fontSize = 9;
  auto copy = text.copyWithZone();
  // The copy comes back as a pointer to the base class; the cast proves that a whole text shape
  // was made, not only its base part.
  auto* t = dynamic_cast<WBTextGraphics*>(copy.get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->m_id, 42u);
  EXPECT_EQ(t->m_obj_type, kWBText);
  EXPECT_FALSE(t->selected);
  EXPECT_EQ(t->m_zIndex, 1);
  EXPECT_EQ(t->m_point, text.m_point);
  EXPECT_EQ(t->m_point_width, 5);
  EXPECT_EQ(t->m_line_style, 3);
  EXPECT_EQ(t->m_fill_mode, 2);
  EXPECT_EQ(t->m_brush_style, 6);
  EXPECT_EQ(t->m_text, "hello");
  EXPECT_EQ(t->m_text_font, (WBFont{"Times", 24}));
  EXPECT_EQ(t->m_fontSize, 9);
  t->m_point.push_back({9, 9});
  EXPECT_EQ(text.m_point.size(), 2u);

  WBPictureGraphics background;
  background.m_zIndex = 0;
  background.m_file_guid = "g";
  background.m_file_stream_length = 77;
  auto bg = background.copyWithZone();
  ASSERT_NE(dynamic_cast<WBPictureGraphics*>(bg.get()), nullptr);
  EXPECT_EQ(bg->m_zIndex, 1);
  EXPECT_EQ(static_cast<WBPictureGraphics*>(bg.get())->m_file_stream_length, 77u);

  // The root alone carries its selection.
  WBGraphicsObj root;
  root.selected = true;
  EXPECT_TRUE(root.copyWithZone()->selected);
}

TEST(WBGraphicsObjTest, ShapesAreEqualByIdAlone) {
  WBRectGraphics a;
  WBPencilGraphics b;
  EXPECT_TRUE(a.isEqual(b));  // both not yet in the document
  a.m_id = 5;
  EXPECT_FALSE(a.isEqual(b));
  b.m_id = 5;
  b.m_point = {{1, 1}};
  EXPECT_TRUE(a.isEqual(b));
}

TEST(WBGraphicsObjTest, DefaultsComeFromTheCoresDrawingDefaults) {
  WBEllipseGraphics ellipse;
  EXPECT_EQ(ellipse.m_point_width, 8);
  EXPECT_EQ(ellipse.m_point_color, (WBColor{0, 1, 0, 1}));  // 0x0000FF00: green
  EXPECT_EQ(ellipse.m_brush_color, (WBColor{0, 1, 0, 1}));
  EXPECT_EQ(ellipse.m_line_style, 0);
  EXPECT_EQ(ellipse.m_fill_mode, 0);
  EXPECT_EQ(ellipse.m_zIndex, 1);
  WBTextGraphics text;
  EXPECT_EQ(text.m_text_color, (WBColor{0, 0, 0, 1}));
  EXPECT_FALSE(text.m_text_font.has_value());
}

// Three leading fields and eight byte fields make eleven. The first two bytes form the fourth
// group and the last six the fifth; ten fields or an empty string give no name.
TEST(WBGraphicsObjTest, BracedGuidNeedsElevenFields) {
  EXPECT_EQ(WBPictureGraphics::formatGuidString("12345678,abcd,ef01,23,45,67,89,ab,cd,ef,01"),
            "{12345678-abcd-ef01-2345-6789abcdef01}");
  EXPECT_EQ(WBPictureGraphics::formatGuidString("12345678,abcd,ef01,23,45,67,89,ab,cd,ef"), std::nullopt);
  EXPECT_EQ(WBPictureGraphics::formatGuidString(""), std::nullopt);
}

// A home of its own, so the Documents folder is a temporary one.
class PictureFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zorvex_wbui_homeXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      // An unset variable is kept as nullopt, apart from one set to an empty string, so that
      // TearDown can unset it again.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    std::filesystem::remove_all(home_);
  }
  std::string home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(PictureFolderTest, APicturesFileIsItsLastNameInItsGuidFolderOfTheWhiteboardFolder) {
  WBPictureGraphics picture;
  picture.m_file_guid = "12345678,abcd,ef01,23,45,67,89,ab,cd,ef,01";
  picture.m_file_name = "C:/somewhere/../else/photo.png";
  EXPECT_EQ(whiteboardFolderPath(), std::nullopt);
  EXPECT_EQ(picture.pictureFilePath(), std::nullopt);  // no whiteboard folder
  std::filesystem::create_directories(home_ + "/Documents/whiteboard");
  // The path is given although neither the GUID's folder nor the photo exists: only the whiteboard
  // folder must be there.
  EXPECT_EQ(picture.pictureFilePath(),
            home_ + "/Documents/whiteboard/{12345678-abcd-ef01-2345-6789abcdef01}/photo.png");
  // The last name here is "..", which would lead out of the GUID's folder, so no path is given.
  picture.m_file_name = "../..";
  EXPECT_EQ(picture.pictureFilePath(), std::nullopt);
  picture.m_file_name = "photo.png";
  // There are eleven fields, so the count passes; the path is refused for what the fields hold.
  picture.m_file_guid = "..,x,x,x,x,x,x,x,x,x,x";
  EXPECT_EQ(picture.pictureFilePath(), std::nullopt);
  // A file where the folder should be is no whiteboard folder.
  std::filesystem::remove_all(home_ + "/Documents/whiteboard");
  // The temporary stream closes at the end of this statement, so the file is there before the next
  // check.
  std::ofstream(home_ + "/Documents/whiteboard") << "x";
  EXPECT_EQ(whiteboardFolderPath(), std::nullopt);
}

}  // namespace
