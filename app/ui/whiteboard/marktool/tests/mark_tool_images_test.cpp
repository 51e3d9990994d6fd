// The palette's named images and what its buttons paint, on Qt's offscreen
// platform: every image the palette names exists and differs from the
// others; each look (as drawn, pressed, disabled) differs; an image drawn
// for twice the pixels is drawn anew, not scaled; and the buttons, probed
// from grab(), paint the image of their tool, kind and state; the kind
// pop-overs' entries show their kinds' images. The colour pop-over shows
// the stroke and fill colours beside their buttons.
#include "app/ui/whiteboard/marktool/mark_tool_images.h"

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "app/ui/whiteboard/marktool/mark_tool_window.h"
#include "app/ui/whiteboard/tests/wb_test_env.h"

namespace {

using namespace wbui;

// Every image name the palette shows on a button, for every kind.
std::set<std::string> NamesThePaletteShows() {
  DVNZVMarkToolWhiteBoardCtrl tool;
  MarkToolPalette palette(&tool);
  std::set<std::string> names;
  for (int64_t pen : {3, 4})
    for (int64_t line : {1, 2})
      for (int64_t shape : {5, 6, 7}) {
        palette.setPenType(pen);
        palette.setLineType(line);
        palette.setRectType(shape);
        for (int64_t tag = kTagClose; tag <= kTagRotateRight; ++tag) {
          names.insert(palette.imageViewTag(tag));
          // The selected look of the tools that can be selected.
          palette.click(tag);
          names.insert(palette.imageOf(tag));
        }
      }
  names.erase("");
  return names;
}

// The pixels that carry the drawing (not fully transparent).
int Ink(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
  return n;
}

int Differences(const QImage& a, const QImage& b, int tolerance = 24) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qAlpha(p) - qAlpha(q)) > tolerance || std::abs(qRed(p) - qRed(q)) > tolerance ||
          std::abs(qGreen(p) - qGreen(q)) > tolerance || std::abs(qBlue(p) - qBlue(q)) > tolerance)
        ++n;
    }
  return n;
}

TEST(MarkToolImages, EveryImageThePaletteNamesIsDrawnAndNoTwoAreAlike) {
  wbtest_ui::StartOffscreenQt();
  const std::set<std::string> shown = NamesThePaletteShows();
  ASSERT_GE(shown.size(), 29u);  // 18 tools and kinds, 11 of them with a selected look
  const std::vector<std::string> drawn = MarkToolImageNames();
  std::map<std::string, QImage> images;
  for (const std::string& name : shown) {
    SCOPED_TRACE(name);
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), name), drawn.end()) << "no drawing";
    const QImage image = MarkToolImage(name, ToolImageLook::kNormal, {48, 48});
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(48, 48));
    EXPECT_GT(Ink(image), 48 * 48 / 25) << "next to nothing drawn";
    for (const auto& [other, picture] : images) EXPECT_GT(Differences(image, picture), 20) << "looks like " << other;
    images[name] = image;
  }
  EXPECT_TRUE(MarkToolImage("wb_tool_none", ToolImageLook::kNormal, {48, 48}).isNull());
  EXPECT_TRUE(MarkToolImage("wb_tool_pencil", ToolImageLook::kNormal, {0, 48}).isNull());
}

TEST(MarkToolImages, PressedAndDisabledLooksDifferFromTheDrawing) {
  wbtest_ui::StartOffscreenQt();
  for (const char* name : {"wb_tool_pencil", "wb_tool_pencil_hot", "wb_tool_color", "wb_tool_close"}) {
    SCOPED_TRACE(name);
    const QImage normal = MarkToolImage(name, ToolImageLook::kNormal, {48, 48});
    const QImage pressed = MarkToolImage(name, ToolImageLook::kPressed, {48, 48});
    const QImage disabled = MarkToolImage(name, ToolImageLook::kDisabled, {48, 48});
    EXPECT_GT(Differences(normal, pressed), 20);
    EXPECT_GT(Differences(normal, disabled), 20);
    EXPECT_GT(Differences(pressed, disabled), 20);
    // The disabled look is grey (no colour of the drawing's) and fainter.
    int coloured = 0, maxAlpha = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) {
        const QColor c = QColor::fromRgba(disabled.pixel(x, y));
        coloured += c.alpha() > 0 && (std::abs(c.red() - c.blue()) > 8 || std::abs(c.green() - c.blue()) > 8);
        maxAlpha = std::max(maxAlpha, c.alpha());
      }
    EXPECT_EQ(coloured, 0);
    EXPECT_LE(maxAlpha, 128);
  }
  // Disabled, the selected tool's white glyph stays apart from its plate:
  // the plate's grey, and a glyph clearly lighter than it.
  const QImage chosen = MarkToolImage("wb_tool_pencil_hot", ToolImageLook::kDisabled, {48, 48});
  const int plateGrey = qGray(chosen.pixel(4, 24));
  int glyph = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) glyph += qAlpha(chosen.pixel(x, y)) > 96 && qGray(chosen.pixel(x, y)) > plateGrey + 40;
  EXPECT_GT(glyph, 40) << "plate grey " << plateGrey;
  // Pressed darkens the selected plate.
  const QRgb plate = MarkToolImage("wb_tool_pencil_hot", ToolImageLook::kNormal, {48, 48}).pixel(4, 24);
  const QRgb held = MarkToolImage("wb_tool_pencil_hot", ToolImageLook::kPressed, {48, 48}).pixel(4, 24);
  EXPECT_TRUE(wbtest_ui::Near(plate, 0x23, 0x91, 0xE5, 6));
  EXPECT_TRUE(wbtest_ui::Near(held, 0x1A, 0x6F, 0xB0, 6));
}

TEST(MarkToolImages, TwiceThePixelsIsDrawnAnewNotScaledUp) {
  wbtest_ui::StartOffscreenQt();
  // Scaled up, a 24-pixel drawing's edges are twice as wide and blurred; a
  // drawing made at 48 pixels keeps thin, sharp edges.
  const QImage sharp = MarkToolImage("wb_tool_arrow", ToolImageLook::kNormal, {48, 48});
  const QImage blurred =
      MarkToolImage("wb_tool_arrow", ToolImageLook::kNormal, {24, 24}).scaled(48, 48, Qt::IgnoreAspectRatio,
                                                                               Qt::SmoothTransformation);
  const auto halfTone = [](const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const int a = qAlpha(image.pixel(x, y));
        n += a > 24 && a < 232;
      }
    return n;
  };
  EXPECT_LT(halfTone(sharp) * 4, halfTone(blurred) * 3) << halfTone(sharp) << " vs " << halfTone(blurred);
}

class ButtonImages : public ::testing::Test {
 protected:
  void SetUp() override {
    wbtest_ui::StartOffscreenQt();
    window_ = std::make_unique<DVNZVMarkToolWindow>(&tool_);
    tool_.showWindow();
  }
  QImage Grab(int64_t tag) { return window_->button(tag)->grab().toImage(); }
  // Left of the image's middle, on its plate: blue only while selected.
  QRgb PlateProbe(int64_t tag) { return Grab(tag).pixel(6, 16); }
  DVNZVMarkToolWhiteBoardCtrl tool_;
  std::unique_ptr<DVNZVMarkToolWindow> window_;
};

TEST_F(ButtonImages, EachButtonPaintsItsImageInTheLookOfItsState) {
  struct Case {
    const char* what;
    std::function<void(QToolButton*)> set;
    std::function<bool(QRgb)> plate;  // what the probe shows
  };
  const QRgb ground = Grab(kTagHand).pixel(6, 16);  // an unselected tool: the palette's ground
  const auto near = [](int r, int g, int b, int tolerance) {
    return [=](QRgb p) { return wbtest_ui::Near(p, r, g, b, tolerance); };
  };
  const Case cases[] = {
      {"selected", [](QToolButton*) {}, near(0x23, 0x91, 0xE5, 8)},
      {"selected, held down", [](QToolButton* b) { b->setDown(true); }, near(0x1A, 0x6F, 0xB0, 8)},
      {"selected, disabled", [](QToolButton* b) { b->setEnabled(false); },
       [ground](QRgb p) {
         // A faded grey plate: no blue, darker than the ground.
         return std::abs(qRed(p) - qBlue(p)) <= 6 && std::abs(qGreen(p) - qBlue(p)) <= 6 && qGray(p) < qGray(ground) - 8;
       }},
      {"another tool chosen", [this](QToolButton*) { window_->button(kTagEraser)->click(); },
       near(qRed(ground), qGreen(ground), qBlue(ground), 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window_->button(kTagPen)->click();  // the pen selected again
    window_->popover(MarkToolPopover::kPen)->close();
    QToolButton* pen = window_->button(kTagPen);
    c.set(pen);
    const QRgb got = PlateProbe(kTagPen);
    EXPECT_TRUE(c.plate(got)) << std::hex << got << " (ground " << ground << ")";
    pen->setEnabled(true);
    pen->setDown(false);
  }
}

TEST_F(ButtonImages, PencilAndMarkerLookDifferentAndTheButtonFollowsTheChosenKind) {
  window_->button(kTagEraser)->click();
  const QImage pencil = Grab(kTagPen);
  window_->button(kTagPen)->click();
  window_->popover(MarkToolPopover::kPen)->actions().at(1)->trigger();  // the marker
  EXPECT_EQ(tool_.objectType, 4);
  const QImage markerSelected = Grab(kTagPen);
  window_->button(kTagEraser)->click();
  const QImage marker = Grab(kTagPen);
  EXPECT_GT(Differences(pencil, marker), 30) << "pencil and marker paint alike";
  EXPECT_GT(Differences(marker, markerSelected), 100) << "the selected marker paints like the unselected one";
  // The line and shape buttons likewise paint their kinds.
  const QImage line = Grab(kTagLine);
  window_->button(kTagLine)->click();
  window_->popover(MarkToolPopover::kLine)->actions().at(1)->trigger();  // the arrow
  window_->button(kTagEraser)->click();
  EXPECT_GT(Differences(line, Grab(kTagLine)), 30);
}

// The kind pop-overs' entries carry their kinds' images: each entry's
// icon paints, and no two entries of a pop-over paint alike.
TEST_F(ButtonImages, TheKindPopoversShowEachKindsImage) {
  for (int64_t tag : {kTagPen, kTagLine, kTagShape}) {
    SCOPED_TRACE(tag);
    window_->button(tag)->click();
    const MarkToolPopover which =
        tag == kTagPen ? MarkToolPopover::kPen : tag == kTagLine ? MarkToolPopover::kLine : MarkToolPopover::kShape;
    QMenu* menu = window_->popover(which);
    ASSERT_NE(menu, nullptr);
    std::vector<QImage> icons;
    for (QAction* entry : menu->actions()) {
      ASSERT_FALSE(entry->icon().isNull()) << entry->text().toStdString();
      icons.push_back(entry->icon().pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32));
      EXPECT_GT(Ink(icons.back()), 32 * 32 / 25);
    }
    for (size_t i = 0; i < icons.size(); ++i)
      for (size_t j = i + 1; j < icons.size(); ++j) EXPECT_GT(Differences(icons[i], icons[j]), 20) << i << " " << j;
    menu->close();
  }
}

TEST_F(ButtonImages, TheColourPopoverShowsBothColoursAndTheFillButtonEditsTheFill) {
  window_->button(kTagColors)->click();
  ASSERT_NE(window_->strokeColorView(), nullptr);
  ASSERT_NE(window_->fillColorView(), nullptr);
  const auto swatch = [](QWidget* view) {
    const QImage image = view->grab().toImage();
    return image.pixel(image.width() / 2, image.height() / 2);
  };
  // Both start pure green.
  EXPECT_TRUE(wbtest_ui::Near(swatch(window_->strokeColorView()), 0, 255, 0, 8));
  EXPECT_TRUE(wbtest_ui::Near(swatch(window_->fillColorView()), 0, 255, 0, 8));
  QTest::mouseClick(window_->fillColorBtn(), Qt::LeftButton);
  EXPECT_FALSE(window_->popover(MarkToolPopover::kColors)->isVisible()) << "the pop-over closes for the panel";
  auto* panel = window_->findChild<QColorDialog*>();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  panel->setCurrentColor(QColor(255, 0, 0));
  EXPECT_TRUE(wbtest_ui::Near(swatch(window_->fillColorView()), 255, 0, 0, 8));
  EXPECT_TRUE(wbtest_ui::Near(swatch(window_->strokeColorView()), 0, 255, 0, 8));
  // The stroke button takes the panel over; the fill keeps its colour.
  window_->button(kTagColors)->click();
  QTest::mouseClick(window_->strokeColorBtn(), Qt::LeftButton);
  panel->setCurrentColor(QColor(0, 0, 255));
  EXPECT_TRUE(wbtest_ui::Near(swatch(window_->strokeColorView()), 0, 0, 255, 8));
  EXPECT_TRUE(wbtest_ui::Near(swatch(window_->fillColorView()), 255, 0, 0, 8));
  EXPECT_EQ(tool_.strokeColor, (WBColor{0, 0, 1, 1}));
  EXPECT_EQ(tool_.fillColor, (WBColor{1, 0, 0, 1}));
}

}  // namespace
