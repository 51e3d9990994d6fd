// The page view's drawing, compared pixel for pixel with the page drawn
// afresh (page colour, then every shape on its own copy of the page's
// state): the kept image of the settled shapes never shows a stale page
// through list changes, appended shapes, colour, zoom, pixel ratio, a shape
// dragged or a stroke in progress; and no shape inherits the fill or dash
// of the one before it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/ui/whiteboard/tests/wb_test_env.h"
#include "app/ui/whiteboard/wb_drawing_pool.h"
#include "app/ui/whiteboard/wb_page_item_view.h"
#include "platform/ui/canvas.h"

namespace {

// A home of the test's own in $TMPDIR (pictures are read from its Documents
// folder): HOME and XDG_CONFIG_HOME point into it for the scope, then are as
// they were and the folder is gone, however the test ends.
class TestHome {
 public:
  explicit TestHome(const char* name) : old_home_(Get("HOME")), old_config_(Get("XDG_CONFIG_HOME")) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/" + name + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    setenv("HOME", path_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (path_ + "/.config").c_str(), 1);
  }
  ~TestHome() {
    if (path_.empty()) return;
    Restore("HOME", old_home_);
    Restore("XDG_CONFIG_HOME", old_config_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;
  bool made() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  static std::optional<std::string> Get(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  std::optional<std::string> old_home_, old_config_;
  std::string path_;
};

using namespace wbui;
using WbPageDrawingShapes = std::vector<std::shared_ptr<WBGraphicsObj>>;

constexpr WBSize kWbPageDrawingPage{300, 200};

template <class T>
std::shared_ptr<T> WbPageDrawingMake(uint32_t id, std::vector<WBPoint> points, uint32_t color = 0x00336699, int width = 4) {
  auto shape = std::make_shared<T>();
  shape->m_id = id;
  shape->m_point = std::move(points);
  shape->m_point_color = colorFromColorRef(color);
  shape->m_point_width = static_cast<uint8_t>(width);
  return shape;
}

// A filled box with a dashed border: it leaves a fill colour and a dash on
// the canvas when nothing restores them.
std::shared_ptr<WBRectGraphics> DashedBox(uint32_t id, WBRect r, uint32_t fill = 0x000000FF) {
  auto box = WbPageDrawingMake<WBRectGraphics>(id, WBPageItemView::pointsArrWithRect(r), 0x00000000, 6);
  box->m_fill_mode = kFillOutlineAndFill;
  box->m_line_style = kLineDash;
  box->m_brush_color = colorFromColorRef(fill);
  return box;
}

WbPageDrawingShapes Mixed() {
  auto pen = WbPageDrawingMake<WBPencilGraphics>(1, {{10, 150}, {60, 120}, {110, 170}, {160, 130}}, 0x0000AA00, 5);
  pen->m_line_style = kLineDashDot;
  auto mark = WbPageDrawingMake<WBMaskPencilGraphics>(2, {{20, 40}, {280, 60}}, 0x0000FFFF, 14);
  auto text = std::make_shared<WBTextGraphics>();
  text->m_id = 3;
  text->m_point = WBPageItemView::pointsArrWithRect({150, 20, 140, 40});
  text->m_text = "Sample words";
  text->m_text_color = colorFromColorRef(0x00800000);
  text->m_fontSize = 16;
  auto arrow = WbPageDrawingMake<WBArrowGraphics>(5, {{200, 180}, {120, 90}}, 0x00202020, 6);
  auto line = WbPageDrawingMake<WBLineGraphics>(6, {{10, 190}, {290, 190}}, 0x00FF0000, 3);
  auto ellipse = WbPageDrawingMake<WBEllipseGraphics>(7, WBPageItemView::pointsArrWithRect({200, 100, 80, 50}), 0x00000000, 2);
  ellipse->m_fill_mode = kFillOnly;
  ellipse->m_brush_color = {0.9, 0.6, 0.1, 0.7};
  return {pen, mark, text, DashedBox(4, {40, 60, 90, 50}), arrow, line, ellipse};
}

// The page drawn afresh, as it must look.
QImage Reference(const WbPageDrawingShapes& shapes, const WBColor& page, double scale, double ratio) {
  QImage image(QSize(static_cast<int>(kWbPageDrawingPage.width * scale * ratio), static_cast<int>(kWbPageDrawingPage.height * scale * ratio)),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.scale(scale, scale);
  platform::ui::Canvas canvas(&painter);
  canvas.SetRGBFillColor(page.red, page.green, page.blue, page.alpha);
  canvas.FillRect({0, 0, kWbPageDrawingPage.width, kWbPageDrawingPage.height});
  for (const auto& shape : shapes) {
    canvas.SaveState();
    shape->onDraw(&canvas);
    canvas.RestoreState();
  }
  return image;
}

QImage Shown(WBPageItemView& view, double ratio) {
  QImage image(view.size() * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  view.render(&image);
  return image;
}

// The first differing pixel, or "" when the images are equal.
std::string Difference(const QImage& shown, const QImage& expected) {
  if (shown.size() != expected.size()) return "sizes differ";
  // Rows of the same 32-bit format with the same bytes hold the same
  // pixels: only the others are compared pixel by pixel.
  const bool same_bytes_same_pixels = shown.format() == expected.format() && shown.depth() == 32;
  for (int y = 0; y < shown.height(); ++y) {
    if (same_bytes_same_pixels &&
        std::memcmp(shown.constScanLine(y), expected.constScanLine(y), static_cast<size_t>(shown.width()) * 4) == 0)
      continue;
    for (int x = 0; x < shown.width(); ++x)
      if (shown.pixel(x, y) != expected.pixel(x, y))
        return "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(shown.pixel(x, y)) +
               " instead of " + std::to_string(expected.pixel(x, y));
  }
  return "";
}

// Part of the view rendered again (as an exposed part is painted) against
// the same part of a whole frame: the first differing pixel, or "".
std::string PartDiffersFromFrame(WBPageItemView& view, const QImage& frame, const QRect& part, double ratio) {
  QImage again(part.size() * ratio, QImage::Format_ARGB32_Premultiplied);
  again.setDevicePixelRatio(ratio);
  again.fill(Qt::transparent);
  view.render(&again, QPoint(), QRegion(part));
  QImage whole = frame.copy(QRect(part.topLeft() * ratio, part.size() * ratio));
  whole.setDevicePixelRatio(ratio);
  return Difference(again, whole);
}

// The first pixel farther than `tolerance` in a channel, or "" (a page
// drawn in pieces at other offsets may differ in the last bit of its
// antialiasing, never by a misplaced shape).
std::string FarDifference(const QImage& shown, const QImage& expected, int tolerance = 16) {
  if (shown.size() != expected.size()) return "sizes differ";
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) > tolerance || std::abs(qGreen(a) - qGreen(b)) > tolerance ||
          std::abs(qBlue(a) - qBlue(b)) > tolerance)
        return "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a) + " instead of " +
               std::to_string(b);
    }
  return "";
}

// As Difference, except that a text drawn from its outlines (larger on
// the device than Qt's glyph cache takes: 64 pixels) may lie a fraction of
// a pixel otherwise. Its outlines come from FreeType's hinting at the
// font's full size, whose state on each thread is left by what that
// thread's font engine drew before (a draw at 100 % right before moves the
// glyphs by about 1/64 of a point): one page drawn on two threads may
// differ there in its antialiasing, by up to a fifth of a pixel's
// coverage. Everywhere else the pixels must be the same.
std::string DifferenceWithTextOnAnyThread(const QImage& shown, const QImage& expected,
                                          const WbPageDrawingShapes& shapes, double scale) {
  constexpr int kGlyphCacheLargest = 64, kShiftedCoverage = 64;
  QImage loose = shown;
  if (loose.size() == expected.size()) {
    const double device = scale * expected.devicePixelRatio();
    for (const auto& shape : shapes) {
      const auto* text = dynamic_cast<const WBTextGraphics*>(shape.get());
      if (text == nullptr || text->m_fontSize * device <= kGlyphCacheLargest) continue;
      const WBRect r = text->rectWithPointsArr(text->m_point);
      const QRect where = QRectF(r.x * device, r.y * device, r.width * device, r.height * device)
                              .toAlignedRect()
                              .adjusted(-2, -2, 2, 2)
                              .intersected(loose.rect());
      for (int y = where.top(); y <= where.bottom(); ++y)
        for (int x = where.left(); x <= where.right(); ++x) {
          const QRgb a = loose.pixel(x, y), b = expected.pixel(x, y);
          if (std::abs(qRed(a) - qRed(b)) <= kShiftedCoverage && std::abs(qGreen(a) - qGreen(b)) <= kShiftedCoverage &&
              std::abs(qBlue(a) - qBlue(b)) <= kShiftedCoverage && std::abs(qAlpha(a) - qAlpha(b)) <= kShiftedCoverage)
            loose.setPixel(x, y, b);
        }
    }
  }
  return Difference(loose, expected);
}

void Send(WBPageItemView& view, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, at, view.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    buttons, Qt::NoModifier);
  QApplication::sendEvent(&view, &event);
}

TEST(PageDrawingTest, WhatThePageShowsIsThePageDrawnAfreshThroughEveryKindOfChange) {
  wbtest_ui::StartOffscreenQt();
  for (const double ratio : {1.0, 2.0}) {
    DVNZVMarkToolWhiteBoardCtrl tool;
    WBPageItemView view(kWbPageDrawingPage, 1);
    view.setMarkTool(&tool);
    WBColor page{1, 1, 1, 1};
    double scale = 1.0;
    WbPageDrawingShapes shapes = Mixed();
    std::shared_ptr<WBRectGraphics> moved;
    struct Step {
      const char* name;
      std::function<void()> act;
    };
    const Step steps[] = {
        {"first list", [&] { view.setPageData(shapes); }},
        {"shape appended", [&] {
           shapes.push_back(WbPageDrawingMake<WBBeeLineGraphics>(8, {{5, 5}, {295, 195}}, 0x00990099, 3));
           view.setPageData(shapes);
         }},
        {"same list again", [&] { view.setPageData(shapes); }},
        {"shape replaced by a copy that moved", [&] {
           auto copy = std::static_pointer_cast<WBPencilGraphics>(shapes[0]->copyWithZone());
           for (WBPoint& p : copy->m_point) p.y -= 30;
           shapes[0] = copy;
           view.setPageData(shapes);
         }},
        {"shape changed in place", [&] {
           static_cast<WBPointGraphics*>(shapes[4].get())->m_point.back() = {60, 20};
           view.setPageData(shapes);
         }},
        {"shape removed", [&] {
           shapes.erase(shapes.begin() + 1);
           view.setPageData(shapes);
         }},
        {"page colour", [&] {
           page = {0.95, 0.9, 0.8, 1};
           view.setBKColor(page);
         }},
        {"zoom 200 %", [&] {
           scale = 2.0;
           view.setPageScale(scale);
         }},
        {"zoom 75 %", [&] {
           scale = 0.75;
           view.setPageScale(scale);
         }},
        {"box under others selected", [&] {
           scale = 1.0;
           view.setPageScale(scale);
           tool.objectType = kToolSelect;
           moved = std::static_pointer_cast<WBRectGraphics>(shapes[2]);
           Send(view, QEvent::MouseButtonPress, {45, 65}, Qt::LeftButton);
           Send(view, QEvent::MouseButtonRelease, {45, 65}, Qt::NoButton);
           ASSERT_TRUE(moved->selected);
         }},
        {"box halfway through a drag", [&] {
           Send(view, QEvent::MouseButtonPress, {45, 65}, Qt::LeftButton);
           Send(view, QEvent::MouseMove, {95, 65}, Qt::LeftButton);
         }},
        {"box further on in the drag", [&] { Send(view, QEvent::MouseMove, {145, 75}, Qt::LeftButton); }},
        {"box dropped", [&] { Send(view, QEvent::MouseButtonRelease, {145, 75}, Qt::NoButton); }},
        {"stroke in progress", [&] {
           tool.objectType = kWBPencil;
           Send(view, QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton);
           for (int x = 30; x < 200; x += 10) Send(view, QEvent::MouseMove, {double(x), 20.0 + x / 4}, Qt::LeftButton);
         }},
        {"stroke ended", [&] {
           Send(view, QEvent::MouseButtonRelease, {200, 70}, Qt::NoButton);
           shapes = view.pageObjs();
         }},
    };
    for (const Step& step : steps) {
      step.act();
      if (::testing::Test::HasFatalFailure()) return;
      // Drawn twice: once as the change shows, once from what was kept.
      for (int frame = 0; frame < 2; ++frame) {
        const QImage expected = Reference(view.pageObjs(), page, scale, ratio);
        EXPECT_EQ(Difference(Shown(view, ratio), expected), "")
            << step.name << " (frame " << frame << ", pixel ratio " << ratio << ")";
      }
    }
    // The dropped box shows at its new place and no longer at its old one.
    ASSERT_TRUE(moved);
    const QImage final_page = Shown(view, ratio);
    const auto at = [&](double x, double y) { return final_page.pixel(int(x * ratio), int(y * ratio)); };
    EXPECT_TRUE(wbtest_ui::Near(at(150, 95), 255, 0, 0)) << "the box's fill at its new place";
    EXPECT_TRUE(wbtest_ui::Near(at(60, 75), 242, 230, 204)) << "the page colour where the box was";
  }
}

// On the screen a growing stroke repaints only around its newest segment:
// after every step the window's pixels are still the whole page drawn
// afresh, with no trace of the stroke's earlier end or joints.
TEST(PageDrawingTest, AStrokeRepaintedPieceByPieceOnScreenEqualsThePageDrawnAfresh) {
  wbtest_ui::StartOffscreenQt();
  for (const int tool_code : {int(kWBPencil), int(kWBMaskPencil)}) {
    DVNZVMarkToolWhiteBoardCtrl tool;
    tool.objectType = tool_code;
    tool.lineWidth = 9;
    WBPageItemView view(kWbPageDrawingPage, 1);
    view.setMarkTool(&tool);
    view.setPageData(Mixed());
    view.show();
    ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return view.isVisible() && view.windowHandle()->isExposed(); }));
    QApplication::processEvents();
    Send(view, QEvent::MouseButtonPress, {30, 30}, Qt::LeftButton);
    const QPointF path[] = {{60, 35}, {90, 80}, {95, 150}, {70, 160}, {180, 40}, {185, 45}, {260, 180}};
    for (const QPointF& p : path) {
      Send(view, QEvent::MouseMove, p, Qt::LeftButton);
      QApplication::processEvents();
      const QImage screen = view.screen()->grabWindow(view.winId()).toImage().convertToFormat(
          QImage::Format_ARGB32_Premultiplied);
      const double ratio = screen.devicePixelRatio();
      EXPECT_EQ(Difference(screen, Reference(view.pageObjs(), {1, 1, 1, 1}, 1.0, ratio)), "")
          << "tool " << tool_code << " at " << p.x() << "," << p.y();
    }
    Send(view, QEvent::MouseButtonRelease, path[6], Qt::NoButton);
  }
}

// What the view was asked to paint since the last clear.
class WbPageDrawingPaintRecorder : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
  QRegion painted;
};

// A shape the meeting adds, changes or removes, or a stroke of one's own,
// repaints the screen only where ink went or came (a far corner stays
// unpainted: a whole page sent to the display for each stroke is what made
// a remote stroke slow to show), and the screen is still the page drawn
// afresh after each change: nothing stale where a shape was, nothing
// missing where it is.
TEST(PageDrawingTest, AChangeRepaintsOnlyWhereItsInkWentOrCameAndTheScreenEqualsThePageDrawnAfresh) {
  wbtest_ui::StartOffscreenQt();
  DVNZVMarkToolWhiteBoardCtrl tool;
  tool.objectType = kWBPencil;
  tool.lineWidth = 3;
  WBPageItemView view(kWbPageDrawingPage, 1);
  view.setMarkTool(&tool);
  WbPageDrawingShapes shapes = Mixed();
  view.setPageData(shapes);
  view.show();
  ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return view.isVisible() && view.windowHandle()->isExposed(); }));
  QApplication::processEvents();
  WbPageDrawingPaintRecorder recorder;
  view.installEventFilter(&recorder);
  struct Step {
    const char* name;
    std::function<void()> act;
    QPoint far;  // a point no ink of the change comes near
    bool paints;
  };
  const Step steps[] = {
      {"a stroke appended in a corner", [&] {
         shapes.push_back(WbPageDrawingMake<WBPencilGraphics>(8, {{250, 175}, {265, 185}, {285, 178}}, 0x00CC0066, 3));
         view.setPageData(shapes);
       }, {20, 20}, true},
      {"a stroke replaced by a copy that moved", [&] {
         auto copy = std::static_pointer_cast<WBPencilGraphics>(shapes[0]->copyWithZone());
         copy->m_zIndex = shapes[0]->m_zIndex;
         for (WBPoint& p : copy->m_point) p.y -= 30;
         shapes[0] = copy;
         view.setPageData(shapes);
       }, {280, 15}, true},
      {"an arrow changed in place", [&] {
         static_cast<WBPointGraphics*>(shapes[4].get())->m_point.back() = {160, 110};
         view.setPageData(shapes);
       }, {15, 15}, true},
      {"a mark removed", [&] {
         shapes.erase(shapes.begin() + 1);
         view.setPageData(shapes);
       }, {20, 185}, true},
      {"the same list in fresh copies", [&] {
         WbPageDrawingShapes copies;
         for (const auto& shape : shapes) {
           copies.push_back(shape->copyWithZone());
           copies.back()->m_zIndex = shape->m_zIndex;
         }
         shapes = copies;
         view.setPageData(shapes);
       }, {150, 100}, false},
      {"a stroke of one's own, ended", [&] {
         Send(view, QEvent::MouseButtonPress, {20, 100}, Qt::LeftButton);
         for (int x = 25; x <= 60; x += 5) Send(view, QEvent::MouseMove, {double(x), 100.0 + x / 5}, Qt::LeftButton);
         QApplication::processEvents();
         recorder.painted = QRegion();
         Send(view, QEvent::MouseButtonRelease, {60, 112}, Qt::NoButton);
       }, {280, 15}, true},
  };
  for (const Step& step : steps) {
    recorder.painted = QRegion();
    step.act();
    QApplication::processEvents();
    EXPECT_EQ(!recorder.painted.isEmpty(), step.paints) << step.name;
    EXPECT_FALSE(recorder.painted.contains(step.far))
        << step.name << ": painted " << recorder.painted.boundingRect().width() << "x"
        << recorder.painted.boundingRect().height() << " at " << recorder.painted.boundingRect().x() << ","
        << recorder.painted.boundingRect().y();
    const QImage screen =
        view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(Difference(screen, Reference(view.pageObjs(), {1, 1, 1, 1}, 1.0, screen.devicePixelRatio())), "")
        << step.name;
  }
  view.removeEventFilter(&recorder);
}

// A shape drawn after a dashed, filled box: a fixture for each kind of
// shape that leaves part of the canvas's state alone.
TEST(PageDrawingTest, NoShapeTakesTheFillOrDashOfTheShapeBeforeIt) {
  wbtest_ui::StartOffscreenQt();
  // The arrow's line at half opacity lets the inside of its head show.
  auto arrow = [] {
    auto a = WbPageDrawingMake<WBArrowGraphics>(2, {{20, 100}, {250, 100}}, 0x00000000, 40);
    a->m_point_color.alpha = 0.5;
    return a;
  };
  auto line = [] { return WbPageDrawingMake<WBLineGraphics>(2, {{20, 150}, {280, 150}}, 0x00000000, 4); };
  auto dashed_pen = [] {
    auto pen = WbPageDrawingMake<WBPencilGraphics>(1, {{10, 20}, {290, 20}}, 0x00000000, 6);
    pen->m_line_style = kLineDash;
    return pen;
  };
  struct Case {
    const char* name;
    std::function<WbPageDrawingShapes()> shapes;
    std::function<void(const QImage&)> check;
  };
  const auto arrow_head_not_red = [](const QImage& page) {
    // Inside the head, near its tip: the page colour under half black.
    const QRgb inside = page.pixel(244, 100);
    EXPECT_TRUE(wbtest_ui::Near(inside, 128, 128, 128)) << qRed(inside) << "," << qGreen(inside) << ","
                                                          << qBlue(inside);
  };
  const auto line_solid = [](const QImage& page) {
    for (int x = 24; x < 276; ++x)
      ASSERT_TRUE(wbtest_ui::Near(page.pixel(x, 150), 0, 0, 0)) << "a gap in the line at x " << x;
  };
  const Case cases[] = {
      {"arrow after a filled box", [&] { return WbPageDrawingShapes{DashedBox(1, {40, 160, 60, 30}), arrow()}; },
       arrow_head_not_red},
      {"line after a dashed box", [&] { return WbPageDrawingShapes{DashedBox(1, {40, 20, 60, 30}), line()}; }, line_solid},
      {"line after a dashed pen", [&] { return WbPageDrawingShapes{dashed_pen(), line()}; }, line_solid},
  };
  for (const Case& c : cases) {
    WBPageItemView view(kWbPageDrawingPage, 1);
    view.setPageData(c.shapes());
    SCOPED_TRACE(c.name);
    c.check(Shown(view, 1.0));
    c.check(view.getImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
}

// After zooming out, the image is drawn for what the view needs at the
// new zoom: the area the image covered at the old zoom (in that zoom's
// coordinates, several times as large) is no guide, drawn in the frame or
// aside alike.
TEST(PageDrawingTest, AfterZoomingOutTheImageCoversWhatTheNewZoomNeedsOnly) {
  wbtest_ui::StartOffscreenQt();
  for (const bool aside : {false, true}) {
    SCOPED_TRACE(aside ? "drawn aside" : "drawn in the frame");
    const size_t from = WBPageItemView::sharpRedrawFrom();
    const double above = WBPageItemView::sharpRedrawAbove();
    WBPageItemView::setSharpRedrawFrom(aside ? 0 : std::numeric_limits<size_t>::max());
    WBPageItemView::setSharpRedrawAbove(-1);
    WBPageItemView view(kWbPageDrawingPage, 1);
    view.setPageData(Mixed());
    view.setPageScale(3.0);
    Shown(view, 1.0);
    ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return !view.sharpPending(); }, std::chrono::seconds(60)));
    ASSERT_EQ(view.layerPixels(), QSize(900, 600));
    view.setPageScale(1.0);
    Shown(view, 1.0);
    ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return !view.sharpPending(); }, std::chrono::seconds(60)));
    const QImage shown = Shown(view, 1.0);
    EXPECT_EQ(view.layerPixels(), QSize(300, 200));
    EXPECT_EQ(view.layerRect(), QRect(0, 0, 300, 200));
    EXPECT_EQ("", Difference(shown, Reference(view.pageObjs(), {1, 1, 1, 1}, 1.0, 1.0)));
    WBPageItemView::setSharpRedrawFrom(from);
    WBPageItemView::setSharpRedrawAbove(above);
  }
}

// A zoomed page in a small scroll area keeps an image of about what is on
// screen, not of the whole page (at 200 % on a screen of pixel ratio 2 a
// whole page took 130 MB), and what the screen shows after scrolling is
// still the page drawn afresh at that place.
TEST(PageDrawingTest, AZoomedPageKeepsOnlyWhatIsOnScreenAndScrollsTrue) {
  wbtest_ui::StartOffscreenQt();
  constexpr double kScale = 4.0;  // the page is 1200 by 800
  // The tool outlives the view, as the program's shared tool does: the
  // area deletes the view when it goes, and the view lets go of the tool.
  DVNZVMarkToolWhiteBoardCtrl tool;
  QScrollArea area;
  area.setFrameShape(QFrame::NoFrame);
  area.resize(260, 170);
  auto* view = new WBPageItemView(kWbPageDrawingPage, 1);
  view->setMarkTool(&tool);
  view->setPageData(Mixed());
  view->setPageScale(kScale);
  area.setWidget(view);
  area.show();
  ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return area.windowHandle() && area.windowHandle()->isExposed(); }));
  const QImage expected = Reference(view->pageObjs(), {1, 1, 1, 1}, kScale, 1.0);
  const QPoint places[] = {{0, 0}, {700, 500}, {300, 90}, {0, 0}};
  for (const QPoint& at : places) {
    area.horizontalScrollBar()->setValue(at.x());
    area.verticalScrollBar()->setValue(at.y());
    QApplication::processEvents();
    const QPoint scrolled(area.horizontalScrollBar()->value(), area.verticalScrollBar()->value());
    const QSize shown = area.viewport()->size();
    const QImage screen = area.screen()->grabWindow(area.winId()).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    const QRect port(area.viewport()->mapTo(&area, QPoint(0, 0)), shown);
    EXPECT_EQ(FarDifference(screen.copy(port), expected.copy(QRect(scrolled, shown))), "")
        << "scrolled to " << scrolled.x() << "," << scrolled.y();
    // The image: what is shown and a margin, far from the page's 1200 by 800.
    EXPECT_TRUE(view->layerRect().contains(QRect(scrolled, shown))) << scrolled.x() << "," << scrolled.y();
    EXPECT_LE(view->layerPixels().width(), shown.width() + 2 * 128);
    EXPECT_LE(view->layerPixels().height(), shown.height() + 2 * 128);
  }
}

// Strokes the stroker draws (wide, dashed, translucent) are kept as tiles
// between redraws of the settled shapes. Through strokes recoloured,
// widened, moved, reshaped in place and erased, and boxes under them
// moved (each a redraw of the whole page from the tiles), the page is
// pixel for pixel the page drawn afresh: the tiles never show a stale
// stroke, and copying one gives exactly the pixels stroking it gives.
TEST(PageDrawingTest, KeptStrokeTilesNeverShowAStaleStroke) {
  wbtest_ui::StartOffscreenQt();
  for (const double ratio : {1.0, 2.0}) {
    for (const double scale : {1.0, 2.0, 1.5}) {
      SCOPED_TRACE("pixel ratio " + std::to_string(ratio) + ", zoom " + std::to_string(scale));
      WBPageItemView::shapeTiles().clear();
      WBPageItemView view(kWbPageDrawingPage, 1);
      view.setPageScale(scale);
      auto wide = WbPageDrawingMake<WBPencilGraphics>(10, {{20, 30}, {60, 80}, {100, 40}, {140, 90}}, 0x000000CC, 7);
      auto dashed = WbPageDrawingMake<WBPencilGraphics>(11, {{30, 150}, {90, 120}, {150, 170}, {210, 130}}, 0x00008800, 5);
      dashed->m_line_style = kLineDash;
      auto marker = WbPageDrawingMake<WBMaskPencilGraphics>(12, {{10, 100}, {120, 110}, {280, 95}}, 0x0000CCCC, 16);
      auto thin = WbPageDrawingMake<WBPencilGraphics>(13, {{200, 20}, {230, 60}, {260, 30}}, 0x00000000, 1);
      WbPageDrawingShapes shapes = {DashedBox(1, {40, 60, 90, 50}), wide, dashed, marker, thin,
                       DashedBox(2, {180, 140, 60, 40}, 0x0000FF00)};
      const uint64_t hits_before = WBPageItemView::shapeTiles().hits();
      struct Step {
        const char* name;
        std::function<void()> act;
      };
      const Step steps[] = {
          {"first list", [&] { view.setPageData(shapes); }},
          {"the box under the strokes moved", [&] {
             auto box = std::static_pointer_cast<WBRectGraphics>(shapes[0]->copyWithZone());
             for (WBPoint& p : box->m_point) p.x += 25;
             shapes[0] = box;
             view.setPageData(shapes);
           }},
          {"a stroke recoloured (the meeting's copy)", [&] {
             auto copy = std::static_pointer_cast<WBPencilGraphics>(shapes[1]->copyWithZone());
             copy->m_point_color = colorFromColorRef(0x00CC0000);
             shapes[1] = copy;
             view.setPageData(shapes);
           }},
          {"a stroke widened in place", [&] {
             static_cast<WBPointGraphics*>(shapes[2].get())->m_point_width = 9;
             view.setPageData(shapes);
           }},
          {"a stroke moved", [&] {
             auto copy = std::static_pointer_cast<WBMaskPencilGraphics>(shapes[3]->copyWithZone());
             for (WBPoint& p : copy->m_point) p = {p.x + 3.25, p.y - 20.5};
             shapes[3] = copy;
             view.setPageData(shapes);
           }},
          {"a stroke reshaped in place", [&] {
             static_cast<WBPointGraphics*>(shapes[1].get())->m_point[2] = {120, 10};
             view.setPageData(shapes);
           }},
          {"a stroke erased", [&] {
             shapes.erase(shapes.begin() + 2);
             view.setPageData(shapes);
           }},
          {"the box under the strokes moved back", [&] {
             auto box = std::static_pointer_cast<WBRectGraphics>(shapes[0]->copyWithZone());
             for (WBPoint& p : box->m_point) p.x -= 25;
             shapes[0] = box;
             view.setPageData(shapes);
           }},
      };
      for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(Difference(Shown(view, ratio), Reference(view.pageObjs(), {1, 1, 1, 1}, scale, ratio)), "")
            << step.name;
      }
      // The redraws after the boxes moved took the unchanged strokes from
      // their tiles (else this test proves nothing about them).
      EXPECT_GT(WBPageItemView::shapeTiles().hits(), hits_before);
    }
  }
}

// A picture that lies on whole device pixels is kept as a tile like a wide
// stroke (one on a fraction of a pixel is drawn as ever): through page
// colours that redraw everything and its file written again with other
// pixels, the page is pixel for pixel the page drawn afresh, and the tile
// was copied (else this proves nothing about it).
TEST(PageDrawingTest, APictureOnWholePixelsIsCopiedFromItsTileAndItsFileWrittenAgainShows) {
  wbtest_ui::StartOffscreenQt();
  TestHome test_home("wbpage_picture_tiles");
  ASSERT_TRUE(test_home.made());
  const char* guid = "12345678,abcd,ef01,23,45,67,89,ab,cd,ef,07";
  const std::string folder = test_home.path() + "/Documents/whiteboard/" + *WBPictureGraphics::formatGuidString(guid);
  std::filesystem::create_directories(folder);
  const auto write = [&](int width, int height, int seed) {
    QImage source(width, height, QImage::Format_RGB32);
    uint32_t grain = 777u + static_cast<uint32_t>(seed);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        grain = grain * 1103515245u + 12345u;
        source.setPixel(x, y, qRgb((x * 7 + seed * 50) & 255, (y * 3) & 255, static_cast<int>((grain >> 16) & 127) + 64));
      }
    return source.save(QString::fromStdString(folder + "/photo.png"));
  };
  ASSERT_TRUE(write(97, 61, 0));
  auto picture = [&](uint32_t id, WBRect r) {
    auto p = std::make_shared<WBPictureGraphics>();
    p->m_id = id;
    p->m_point = WBPageItemView::pointsArrWithRect(r);
    p->m_file_guid = guid;
    p->m_file_name = "photo.png";
    return p;
  };
  for (const double ratio : {1.0, 2.0}) {
    for (const double scale : {1.0, 1.5}) {
      SCOPED_TRACE("pixel ratio " + std::to_string(ratio) + ", zoom " + std::to_string(scale));
      ASSERT_TRUE(write(97, 61, 0));
      WBPageItemView::shapeTiles().clear();
      WBPageItemView view(kWbPageDrawingPage, 1);
      view.setPageScale(scale);
      // Narrow strokes and boxes are never kept: the tiles hit are the picture's.
      const WbPageDrawingShapes shapes = {
          picture(1, {30, 40, 120, 80}), picture(2, {160.5, 90.25, 97, 61}),
          WbPageDrawingMake<WBPencilGraphics>(3, {{20, 60}, {90, 100}, {200, 70}}, 0x00000000, 2),
          DashedBox(4, {100, 20, 80, 50})};
      view.setPageData(shapes);
      WBColor page{1, 1, 1, 1};
      EXPECT_EQ(Difference(Shown(view, ratio), Reference(view.pageObjs(), page, scale, ratio)), "") << "first frame";
      const uint64_t hits = WBPageItemView::shapeTiles().hits();
      page = {0.9, 0.95, 1, 1};
      view.setBKColor(page);
      EXPECT_EQ(Difference(Shown(view, ratio), Reference(view.pageObjs(), page, scale, ratio)), "") << "page colour";
      EXPECT_GT(WBPageItemView::shapeTiles().hits(), hits) << "the picture was drawn again, not copied";
      // Other pixels, another size: the decoded picture and its tile are new.
      ASSERT_TRUE(write(96, 60, 1));
      page = {1, 1, 0.9, 1};
      view.setBKColor(page);
      EXPECT_EQ(Difference(Shown(view, ratio), Reference(view.pageObjs(), page, scale, ratio)), "")
          << "the file written again";
    }
  }
}

// The tiles stay within their budget; a frame that needs more than the
// budget holds draws the rest directly and keeps what it used (no
// thrashing: the next frame copies those), and wherever the painter's
// offset puts a stroke, whole pixels or a fraction, the copy is exactly
// the stroke drawn there.
TEST(PageDrawingTest, StrokeTilesKeepToTheirBudgetAndLandOnTheSamePixels) {
  wbtest_ui::StartOffscreenQt();
  WbPageDrawingShapes strokes;
  for (uint32_t i = 0; i < 12; ++i)
    strokes.push_back(WbPageDrawingMake<WBPencilGraphics>(i + 1, {{10.0 + 20 * i, 10}, {30.0 + 20 * i, 150}, {15.0 + 20 * i, 190}},
                                             0x00202080, 6));
  const QSize size(320, 220);
  auto draw = [&](WBShapeTiles* tiles, QPointF offset, double scale) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(offset);
    painter.scale(scale, scale);
    {
      platform::ui::Canvas canvas(&painter);
      canvas.SetRGBFillColor(1, 1, 1, 1);
      for (const auto& shape : strokes) {
        if (tiles != nullptr && tiles->draw(&painter, *shape, shape->m_id * 7919u, {1, 1, 1, 1})) continue;
        canvas.SaveState();
        shape->onDraw(&canvas);
        canvas.RestoreState();
      }
    }
    painter.end();
    return image;
  };
  // About three quarters of the strokes fit (a tile may take an eighth
  // of the budget at most).
  WBShapeTiles measure;
  measure.beginFrame();
  draw(&measure, {0, 0}, 1.0);
  ASSERT_EQ(measure.count(), strokes.size());
  const size_t budget = measure.bytes() * 3 / 4;
  WBShapeTiles tiles(budget);
  struct Place {
    QPointF offset;
    double scale;
  };
  const Place places[] = {{{0, 0}, 1.0}, {{0, 0}, 1.0}, {{3, -2}, 1.0}, {{0.25, 0.5}, 1.0},
                          {{7.25, 1.5}, 1.0}, {{-4.6, 2.3}, 1.25}, {{0, 0}, 1.0}};
  uint64_t hits = 0;
  for (const Place& place : places) {
    tiles.beginFrame();
    const QImage shown = draw(&tiles, place.offset, place.scale);
    EXPECT_EQ(Difference(shown, draw(nullptr, place.offset, place.scale)), "")
        << "offset " << place.offset.x() << "," << place.offset.y() << " zoom " << place.scale;
    EXPECT_LE(tiles.bytes(), budget);
    EXPECT_GT(tiles.count(), 0u);
    EXPECT_LT(tiles.count(), strokes.size());
    hits = tiles.hits();
  }
  // The second frame, the whole-pixel move and the sub-pixel repeat copy
  // what the frames before kept.
  EXPECT_GE(hits, 3u);
}

// Tiles copied into another set (as a page drawn aside starts from the GUI
// thread's) draw the same pixels, copied rather than stroked again as far as
// the copy's budget goes; the copy is the copy's own: the original keeps
// all of its tiles, and clearing the copy leaves the original's pixels.
TEST(PageDrawingTest, CopiedStrokeTilesDrawTheSamePixelsAndServeWithinTheCopysBudget) {
  wbtest_ui::StartOffscreenQt();
  WbPageDrawingShapes strokes;
  for (uint32_t i = 0; i < 8; ++i)
    strokes.push_back(WbPageDrawingMake<WBPencilGraphics>(i + 1, {{10.0 + 30 * i, 10}, {30.0 + 30 * i, 150}}, 0x00208020, 7));
  auto draw = [&](WBShapeTiles* tiles) {
    QImage image(QSize(300, 200), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    {
      platform::ui::Canvas canvas(&painter);
      canvas.SetRGBFillColor(1, 1, 1, 1);
      for (const auto& shape : strokes) {
        if (tiles != nullptr && tiles->draw(&painter, *shape, shape->m_id * 7919u, {1, 1, 1, 1})) continue;
        canvas.SaveState();
        shape->onDraw(&canvas);
        canvas.RestoreState();
      }
    }
    painter.end();
    return image;
  };
  WBShapeTiles original;
  original.beginFrame();
  const QImage expected = draw(&original);
  ASSERT_EQ(original.count(), strokes.size());
  struct Case {
    const char* name;
    size_t budget;
    size_t copied;  // tiles the copy takes
  } cases[] = {{"the same budget", original.budget(), strokes.size()},
               {"room for half", original.bytes() / 2 + 1, strokes.size() / 2},
               {"no budget", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WBShapeTiles copy(c.budget);
    copy.copyFrom(original);
    EXPECT_EQ(copy.count(), c.copied);
    EXPECT_LE(copy.bytes(), c.budget);
    copy.beginFrame();
    const uint64_t hits_before = copy.hits();
    EXPECT_EQ(Difference(draw(&copy), expected), "");
    EXPECT_EQ(copy.hits() - hits_before, c.copied) << "strokes copied from the tiles taken over";
    copy.clear();
    EXPECT_EQ(original.count(), strokes.size());
    original.beginFrame();
    EXPECT_EQ(Difference(draw(&original), expected), "") << "the original after the copy went";
  }
}

// A page whose pictures (a document page's background and a photograph)
// lie under strokes, boxes and text: through a picture moved by a fraction
// of a unit, shapes over it moved, reshaped, restyled, erased and put in
// between, the page shown at 100 % and 200 % on screens of pixel ratio 1
// and 2 is pixel for pixel the page drawn afresh. A change repaints only
// where the shapes that went and came put ink, so a stale remnant, a
// shape missing over the repaint or a seam at its edge shows here.
TEST(PageDrawingTest, APageOfPicturesAndShapesChangedPieceByPieceEqualsThePageDrawnAfresh) {
  wbtest_ui::StartOffscreenQt();
  TestHome test_home("wbpage_pictures");
  ASSERT_TRUE(test_home.made());
  const std::string& home = test_home.path();
  // Grain and gradients, so that where and how a picture is sampled shows.
  const char* guids[] = {"12345678,abcd,ef01,23,45,67,89,ab,cd,ef,01", "12345678,abcd,ef01,23,45,67,89,ab,cd,ef,02"};
  for (int n = 0; n < 2; ++n) {
    const std::string folder = home + "/Documents/whiteboard/" + *WBPictureGraphics::formatGuidString(guids[n]);
    std::filesystem::create_directories(folder);
    QImage source(n == 0 ? 480 : 97, n == 0 ? 320 : 61, QImage::Format_RGB32);
    uint32_t grain = 12345u + n;
    for (int y = 0; y < source.height(); ++y)
      for (int x = 0; x < source.width(); ++x) {
        grain = grain * 1103515245u + 12345u;
        source.setPixel(x, y, qRgb((x * 3 + n * 90) & 255, (y * 5) & 255, static_cast<int>((grain >> 16) & 127) + 64));
      }
    ASSERT_TRUE(source.save(QString::fromStdString(folder + "/page.png")));
  }
  auto picture = [&](uint32_t id, int n, WBRect r) {
    auto p = std::make_shared<WBPictureGraphics>();
    p->m_id = id;
    p->m_point = WBPageItemView::pointsArrWithRect(r);
    p->m_file_guid = guids[n];
    p->m_file_name = "page.png";
    return p;
  };
  for (const double ratio : {1.0, 2.0}) {
    for (const double scale : {1.0, 2.0}) {
      SCOPED_TRACE("pixel ratio " + std::to_string(ratio) + ", zoom " + std::to_string(scale));
      WBPageItemView view(kWbPageDrawingPage, 1);
      view.setPageScale(scale);
      auto background = picture(20, 0, {0, 0, 300, 200});
      background->m_zIndex = 0;
      WbPageDrawingShapes shapes = {background, picture(21, 1, {150.5, 90.25, 97, 61})};
      for (const auto& shape : Mixed()) shapes.push_back(shape);
      shapes.push_back(WbPageDrawingMake<WBPencilGraphics>(22, {{160, 100}, {190, 130}, {230, 95}}, 0x00000000, 2));
      struct Step {
        const char* name;
        std::function<void()> act;
      };
      const Step steps[] = {
          {"first list", [&] { view.setPageData(shapes); }},
          {"the photograph moved by a fraction", [&] {
             auto copy = std::static_pointer_cast<WBPictureGraphics>(shapes[1]->copyWithZone());
             for (WBPoint& p : copy->m_point) p = {p.x - 37.3, p.y + 12.6};
             shapes[1] = copy;
             view.setPageData(shapes);
           }},
          {"the narrow stroke over it reshaped in place", [&] {
             static_cast<WBPointGraphics*>(shapes.back().get())->m_point[1] = {140, 170};
             view.setPageData(shapes);
           }},
          {"a box recoloured (the meeting's copy)", [&] {
             auto copy = std::static_pointer_cast<WBRectGraphics>(shapes[5]->copyWithZone());
             copy->m_brush_color = {0.1, 0.8, 0.3, 0.6};
             shapes[5] = copy;
             view.setPageData(shapes);
           }},
          {"a shape put in between", [&] {
             auto ellipse = WbPageDrawingMake<WBEllipseGraphics>(23, WBPageItemView::pointsArrWithRect({60, 30, 70, 90}),
                                                                 0x00FF00FF, 3);
             ellipse->m_fill_mode = kFillOutline;
             shapes.insert(shapes.begin() + 3, ellipse);
             view.setPageData(shapes);
           }},
          {"the text erased", [&] {
             shapes.erase(shapes.begin() + 5);
             view.setPageData(shapes);
           }},
          {"the highlighter and the arrow moved", [&] {
             for (const size_t i : {size_t{4}, size_t{6}}) {
               auto copy = std::static_pointer_cast<WBPointGraphics>(shapes[i]->copyWithZone());
               for (WBPoint& p : copy->m_point) p = {p.x + 11.5, p.y - 7.75};
               shapes[i] = copy;
             }
             view.setPageData(shapes);
           }},
          {"the background changed under everything", [&] {
             auto copy = std::static_pointer_cast<WBPictureGraphics>(shapes[0]->copyWithZone());
             copy->m_file_guid = guids[1];
             shapes[0] = copy;
             view.setPageData(shapes);
           }},
      };
      for (const Step& step : steps) {
        step.act();
        for (int frame = 0; frame < 2; ++frame)
          EXPECT_EQ(Difference(Shown(view, ratio), Reference(view.pageObjs(), {1, 1, 1, 1}, scale, ratio)), "")
              << step.name << " (frame " << frame << ")";
      }
    }
  }
}

// A whole redraw shared by threads in bands of rows is pixel for pixel the
// redraw by one thread and the page drawn afresh: every kind of shape
// crossing the bands' edges (a translucent highlighter blended twice on a
// shared row, or a row left out, shows at once), pictures sampled at their
// own pixels, text, the first frame at a zoom (stroke tiles made by the
// threads) and the next (tiles copied), on an opaque and a translucent
// page colour.
TEST(PageDrawingTest, APageRedrawnInBandsEqualsThePageRedrawnByOneThread) {
  wbtest_ui::StartOffscreenQt();
  TestHome test_home("wbpage_bands");
  ASSERT_TRUE(test_home.made());
  const std::string& home = test_home.path();
  const char* guid = "12345678,abcd,ef01,23,45,67,89,ab,cd,ef,07";
  const std::string folder = home + "/Documents/whiteboard/" + *WBPictureGraphics::formatGuidString(guid);
  std::filesystem::create_directories(folder);
  QImage source(97, 61, QImage::Format_RGB32);
  uint32_t grain = 777u;
  for (int y = 0; y < source.height(); ++y)
    for (int x = 0; x < source.width(); ++x) {
      grain = grain * 1103515245u + 12345u;
      source.setPixel(x, y, qRgb((x * 7) & 255, (y * 3) & 255, static_cast<int>((grain >> 16) & 127) + 64));
    }
  ASSERT_TRUE(source.save(QString::fromStdString(folder + "/grain.png")));
  auto photo = std::make_shared<WBPictureGraphics>();
  photo->m_id = 40;
  photo->m_point = WBPageItemView::pointsArrWithRect({30.25, 20.5, 160, 101});
  photo->m_file_guid = guid;
  photo->m_file_name = "grain.png";

  WbPageDrawingShapes shapes = {photo};
  for (const auto& shape : Mixed()) shapes.push_back(shape);
  // Tall shapes of each kind, so that they cross every band's edge.
  auto tall_mark = WbPageDrawingMake<WBMaskPencilGraphics>(41, {{250, 5}, {262, 100}, {240, 195}}, 0x00FF8800, 18);
  auto narrow = WbPageDrawingMake<WBPencilGraphics>(42, {{12, 8}, {40, 70}, {18, 130}, {55, 196}}, 0x00101010, 2);
  auto hairline = WbPageDrawingMake<WBPencilGraphics>(43, {{70, 3}, {72, 197}}, 0x000000C0, 1);
  auto wide = WbPageDrawingMake<WBPencilGraphics>(44, {{100, 10}, {140, 100}, {110, 190}}, 0x0000A0A0, 8);
  auto steep = WbPageDrawingMake<WBArrowGraphics>(45, {{280, 195}, {225, 12}}, 0x00800080, 5);
  auto outline = WbPageDrawingMake<WBEllipseGraphics>(46, WBPageItemView::pointsArrWithRect({150, 15, 45, 170}), 0x00004000, 1);
  outline->m_fill_mode = kFillOutline;
  auto note = std::make_shared<WBTextGraphics>();
  note->m_id = 47;
  note->m_point = WBPageItemView::pointsArrWithRect({60, 60, 60, 100});
  note->m_text = "Words that wrap over several rows";
  note->m_text_color = colorFromColorRef(0x00000080);
  note->m_fontSize = 15;
  for (const auto& shape : WbPageDrawingShapes{tall_mark, narrow, hairline, wide, steep, outline, note})
    shapes.push_back(shape);
  // Narrow strokes of many short segments weaving up and down the whole
  // page, so that wherever the bands part some segments lie within a band,
  // some miss it and some cross its edge, their square caps overlapping at
  // every joint (a point repeated now and then: a segment of no length).
  // A band that draws a crossing segment under its clip, leaves out one
  // reaching its rows, or blends the overlaps in another order differs.
  for (const auto& [id, width, phase] : {std::tuple{48u, 2, 0.0}, std::tuple{49u, 1, 1.3}}) {
    std::vector<WBPoint> weave;
    for (int k = 0; k < 260; ++k) {
      weave.push_back({8 + k * 1.09, 100 + 93 * std::sin(k * 0.061 + phase)});
      if (k % 37 == 5) weave.push_back(weave.back());
    }
    shapes.push_back(WbPageDrawingMake<WBPencilGraphics>(id, weave, id == 48u ? 0x00306090 : 0x00902020, width));
  }

  struct Frames {
    QImage first, next;
  };
  const WBColor opaque{1, 1, 0.95, 1}, translucent{0.2, 0.6, 0.9, 0.5};
  // Two full redraws: the first at the zoom (no stroke tiles yet), the
  // next after the page colour changed (tiles kept).
  auto redraw = [&](int bands, double ratio, double scale, const WBColor& first, const WBColor& next) {
    WBPageItemView::setRedrawBands(bands);
    WBPageItemView::shapeTiles().clear();
    WBPageItemView view(kWbPageDrawingPage, 1);
    view.setPageScale(scale);
    view.setPageData(shapes);
    view.setBKColor(first);
    Frames frames;
    frames.first = Shown(view, ratio);
    view.setBKColor(next);
    frames.next = Shown(view, ratio);
    return frames;
  };
  for (const double ratio : {1.0, 2.0}) {
    for (const double scale : {1.0, 1.5, 2.0}) {
      const Frames alone = redraw(1, ratio, scale, opaque, translucent);
      // (Shown over the window's background, a translucent page is not
      // the page alone: the next frames are compared between themselves.)
      EXPECT_EQ(Difference(alone.first, Reference(shapes, opaque, scale, ratio)), "");
      for (const int bands : {3, 7}) {
        SCOPED_TRACE("pixel ratio " + std::to_string(ratio) + ", zoom " + std::to_string(scale) + ", " +
                     std::to_string(bands) + " bands");
        const uint64_t before = WBPageItemView::bandedRedraws();
        const Frames banded = redraw(bands, ratio, scale, opaque, translucent);
        EXPECT_EQ(WBPageItemView::bandedRedraws(), before + 2);  // both frames drawn in bands
        EXPECT_EQ(Difference(banded.first, alone.first), "") << "first frame";
        EXPECT_EQ(Difference(banded.next, alone.next), "") << "next frame";
      }
    }
  }
  WBPageItemView::setRedrawBands(0);
}

// Where a change moved ink, the frame shows the page as it is now: at
// device pixels (a grid) where the page before and after the change differ
// by far, each flat around them (so a picture scaled from another zoom
// shows the flat colour there too), the frame is near the page after it.
// `checked`: how many such pixels there were.
std::string StaleWhereInkChanged(const QImage& frame, const QImage& before, const QImage& after, int* checked) {
  *checked = 0;
  if (frame.size() != after.size() || before.size() != after.size()) return "sizes differ";
  const int reach = static_cast<int>(3 * after.devicePixelRatio());
  const auto flat = [reach](const QImage& image, int x, int y) {
    const QRgb centre = image.pixel(x, y);
    for (int dy = -reach; dy <= reach; ++dy)
      for (int dx = -reach; dx <= reach; ++dx)
        if (image.pixel(x + dx, y + dy) != centre) return false;
    return true;
  };
  for (int y = reach; y < after.height() - reach; y += 2) {
    for (int x = reach; x < after.width() - reach; x += 2) {
      const QRgb was = before.pixel(x, y), now = after.pixel(x, y);
      const int moved = std::max({std::abs(qRed(was) - qRed(now)), std::abs(qGreen(was) - qGreen(now)),
                                  std::abs(qBlue(was) - qBlue(now))});
      if (moved < 96 || !flat(before, x, y) || !flat(after, x, y)) continue;
      ++*checked;
      if (!wbtest_ui::Near(frame.pixel(x, y), qRed(now), qGreen(now), qBlue(now), 24))
        return "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(frame.pixel(x, y)) +
               " instead of " + std::to_string(now) + " (was " + std::to_string(was) + ")";
    }
  }
  return "";
}

// Every page counts as large while it lives (its sharp page drawn aside,
// however fast it was drawn before); the settings before it come back
// after.
class EveryPageDrawnAside {
 public:
  EveryPageDrawnAside() {
    WBPageItemView::setSharpRedrawFrom(0);
    WBPageItemView::setSharpRedrawAbove(-1);
  }
  ~EveryPageDrawnAside() {
    WBPageItemView::setSharpRedrawFrom(from_);
    WBPageItemView::setSharpRedrawAbove(above_);
  }
  EveryPageDrawnAside(const EveryPageDrawnAside&) = delete;
  EveryPageDrawnAside& operator=(const EveryPageDrawnAside&) = delete;

 private:
  size_t from_ = WBPageItemView::sharpRedrawFrom();
  double above_ = WBPageItemView::sharpRedrawAbove();
};

}  // namespace

// A new zoom of a large page is drawn aside: the first frame shows the
// image it had, scaled, and once the sharp page is in, the view equals the
// page drawn afresh at the new zoom, whatever changed while it was drawn
// (every change below comes before the drawn page can be taken in, which
// happens on this thread's event loop); a zoom superseded meanwhile is
// never shown; a view closed mid-draw stops its thread.
TEST(PageDrawingTest, ANewZoomIsDrawnAsideAndTheSharpPageEqualsThePageDrawnAfresh) {
  wbtest_ui::StartOffscreenQt();
  const EveryPageDrawnAside aside;
  const auto page = [] {
    WbPageDrawingShapes shapes = Mixed();
    // Strokes the tiles keep at 200 % (wide, translucent) and narrow ones.
    shapes.push_back(WbPageDrawingMake<WBPencilGraphics>(8, {{30, 30}, {90, 80}, {150, 40}}, 0x00AA3300, 6));
    shapes.push_back(WbPageDrawingMake<WBMaskPencilGraphics>(9, {{40, 170}, {260, 110}}, 0x0000CC66, 10));
    shapes.push_back(WbPageDrawingMake<WBPencilGraphics>(10, {{250, 20}, {270, 90}, {240, 150}}, 0x00101010, 1));
    return shapes;
  };
  const auto copies = [](const WbPageDrawingShapes& shapes) {
    WbPageDrawingShapes out;
    for (const auto& shape : shapes) out.push_back(shape->copyWithZone());
    return out;
  };
  struct Case {
    const char* name;
    std::function<void(WBPageItemView&, WbPageDrawingShapes&)> meanwhile;
    double scale = 2.0;  // the zoom finally shown
    WBColor color{1, 1, 1, 1};
    // Ink went or came at this zoom: the frames before the sharp page
    // already show it so.
    bool inkMoves = false;
  };
  const std::vector<Case> cases = {
      {"nothing changes", nullptr},
      {"a stroke appended",
       [&](WBPageItemView& view, WbPageDrawingShapes& shapes) {
         shapes.push_back(WbPageDrawingMake<WBPencilGraphics>(20, {{60, 100}, {200, 60}}, 0x000000AA, 7));
         view.setPageData(copies(shapes));
       }},
      {"a shape removed",
       [&](WBPageItemView& view, WbPageDrawingShapes& shapes) {
         shapes.erase(shapes.begin() + 3);  // the dashed box
         view.setPageData(copies(shapes));
       },
       2.0, {1, 1, 1, 1}, true},
      {"a stroke moved",
       [&](WBPageItemView& view, WbPageDrawingShapes& shapes) {
         auto moved = std::static_pointer_cast<WBPointGraphics>(shapes[7]->copyWithZone());
         for (WBPoint& p : moved->m_point) p.y += 40;
         shapes[7] = moved;
         view.setPageData(copies(shapes));
       },
       2.0, {1, 1, 1, 1}, true},
      {"the page colour changed",
       [&](WBPageItemView& view, WbPageDrawingShapes&) { view.setBKColor({1, 1, 0.8, 1}); }, 2.0, {1, 1, 0.8, 1}},
      {"another zoom",
       [&](WBPageItemView& view, WbPageDrawingShapes&) { view.setPageScale(3.0); }, 3.0},
  };
  for (const double ratio : {1.0, 2.0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", pixel ratio " + std::to_string(ratio));
      WbPageDrawingShapes shapes = page();
      WBPageItemView view(kWbPageDrawingPage, 1);
      view.setPageData(copies(shapes));
      Shown(view, ratio);  // the image at 100 %
      const uint64_t shown_before = WBPageItemView::sharpRedrawsShown();
      view.setPageScale(2.0);
      const QImage first = Shown(view, ratio);
      ASSERT_TRUE(view.sharpPending());
      // The scaled image: inside the highlighter, the box's fill and the
      // ellipse's, the colour the sharp page has there.
      const QImage sharp = Reference(view.pageObjs(), {1, 1, 1, 1}, 2.0, ratio);
      for (const QPoint at : {QPoint(300, 100), QPoint(170, 170), QPoint(480, 250)}) {
        const QPoint device = at * ratio;
        const QRgb want = sharp.pixel(device);
        EXPECT_TRUE(wbtest_ui::Near(first.pixel(device), qRed(want), qGreen(want), qBlue(want), 24))
            << "at " << at.x() << "," << at.y() << ": " << std::hex << first.pixel(device) << " for " << want;
      }
      // Part of the view exposed again meanwhile (at odd offsets) shows what
      // the whole frame showed there: no seam where a repaint meets the rest.
      {
        EXPECT_EQ(PartDiffersFromFrame(view, first, QRect(123, 77, 301, 190), ratio), "")
            << "a part repainted while the sharp page is drawn";
        ASSERT_TRUE(view.sharpPending());
      }
      if (c.meanwhile) {
        const WbPageDrawingShapes was = view.pageObjs();
        c.meanwhile(view, shapes);
        const QImage meanwhile = Shown(view, ratio);  // a frame meanwhile
        if (c.inkMoves) {
          ASSERT_TRUE(view.sharpPending());
          int checked = 0;
          EXPECT_EQ("", StaleWhereInkChanged(meanwhile, Reference(was, c.color, c.scale, ratio),
                                             Reference(view.pageObjs(), c.color, c.scale, ratio), &checked))
              << "the frame while the sharp page is drawn";
          EXPECT_GT(checked, 0) << "no place where the ink moved";
          // Again for a part of the view, as an exposed part is painted.
          EXPECT_EQ(PartDiffersFromFrame(view, meanwhile, QRect(40, 50, 330, 270), ratio), "")
              << "a part repainted after the change";
        }
      }
      ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return !view.sharpPending(); }, std::chrono::seconds(60)));
      // One sharp page taken in: a superseded one never is.
      EXPECT_EQ(WBPageItemView::sharpRedrawsShown(), shown_before + 1);
      EXPECT_EQ("", DifferenceWithTextOnAnyThread(Shown(view, ratio),
                                                  Reference(view.pageObjs(), c.color, c.scale, ratio), view.pageObjs(),
                                                  c.scale));
    }
  }
  // Closed while the sharp page is drawn: its thread is stopped and
  // joined, and nothing reaches the view afterwards.
  for (int n = 0; n < 3; ++n) {
    auto view = std::make_unique<WBPageItemView>(kWbPageDrawingPage, 1);
    view->setPageData(copies(page()));
    Shown(*view, 1.0);
    view->setPageScale(2.0 + n);
    Shown(*view, 1.0);
    EXPECT_TRUE(view->sharpPending());
    view.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// The first frame of a new zoom draws the kept image scaled on the drawing
// pool, each thread through a painter of its own on its rows: the frame is
// the one the view's painter draws alone, zooming in and out, at odd
// zooms, whole and in parts.
TEST(PageDrawingTest, TheFirstFrameOfANewZoomDrawnOnThePoolIsTheOneThePainterDraws) {
  wbtest_ui::StartOffscreenQt();
  const EveryPageDrawnAside aside;
  if (WBDrawingPool::shared().threads() < 2) GTEST_SKIP() << "one core: the painter draws every frame alone";
  struct Case {
    double from, to;
  };
  const QRegion whole(0, 0, 10000, 10000);  // the whole view at any zoom
  const QRegion parts = QRegion(QRect(13, 7, 201, 95)) + QRegion(QRect(150, 160, 121, 77));
  for (const Case c : {Case{1.0, 2.0}, Case{1.5, 1.0}, Case{1.0, 1.37}, Case{2.0, 3.0}, Case{1.25, 0.8}}) {
    for (const double ratio : {1.0, 2.0}) {
      for (const QRegion& region : {whole, parts}) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " to " + std::to_string(c.to) + ", pixel ratio " +
                     std::to_string(ratio) + (region == whole ? ", whole" : ", in parts"));
        const auto first = [&](bool alone) {
          WBPageItemView view(kWbPageDrawingPage, 1);
          view.setPageData(Mixed());
          view.setPageScale(c.from);
          Shown(view, ratio);
          view.setPageScale(c.to);
          QImage image(view.size() * ratio, QImage::Format_ARGB32_Premultiplied);
          image.setDevicePixelRatio(ratio);
          image.fill(Qt::transparent);
          WBPageItemView::setRedrawBands(alone ? 1 : 0);
          view.render(&image, QPoint(), region.intersected(view.rect()));
          WBPageItemView::setRedrawBands(0);
          EXPECT_TRUE(view.sharpPending());
          return image;
        };
        const uint64_t pooled = WBPageItemView::scaledOnPool();
        const QImage painted = first(true);
        EXPECT_EQ(WBPageItemView::scaledOnPool(), pooled) << "drawn on the pool";
        const QImage drawn = first(false);
        EXPECT_EQ(WBPageItemView::scaledOnPool(), pooled + 1) << "not drawn on the pool";
        EXPECT_EQ("", Difference(drawn, painted));
      }
    }
  }
}

// A new page colour on a large page is drawn aside: the first frame is the
// kept image with the page's own pixels given the new colour (exactly that
// colour wherever the page shows, the ink as it was), and the sharp page,
// drawn afresh on the new colour, then replaces it. On a 32-bit image the
// view writes straight (a window's backing store, a render() target) the
// kept image is recoloured on its way there and itself untouched: set back
// to the first colour before the sharp page is in, it is shown as it is,
// exactly the page on that colour, with no page drawn aside. Drawn through
// the painter only, it is recoloured in place and then only stands in: set
// back, a box whose fill is exactly the second colour (which the way back
// turned into page) must still show in the end.
TEST(PageDrawingTest, ANewPageColourShowsAtOnceOnTheKeptImageAndTheSharpPageEqualsThePageDrawnAfresh) {
  wbtest_ui::StartOffscreenQt();
  const EveryPageDrawnAside aside;
  const WBColor white{1, 1, 1, 1}, cream{1, 1, 0.8, 1}, grey{0.5, 0.5, 0.5, 1};
  const auto page = [] {
    WbPageDrawingShapes shapes = Mixed();
    auto box = DashedBox(11, {220, 150, 60, 30}, 0x00CCFFFF);  // cream, as a page colour below
    box->m_line_style = kLineSolid;
    shapes.push_back(box);
    return shapes;
  };
  struct Case {
    const char* name;
    std::vector<WBColor> colours;  // set one after another, a frame after each
  };
  const std::vector<Case> cases = {
      {"white to cream", {cream}},
      {"white to grey", {grey}},
      {"white to cream and back before the sharp page", {cream, white}},
  };
  struct Target {
    const char* name;
    QImage::Format format;
    bool straight;  // written straight by the view
  };
  const Target targets[] = {{"premultiplied image", QImage::Format_ARGB32_Premultiplied, true},
                            {"RGB32 image", QImage::Format_RGB32, true},
                            {"image drawn on through the painter", QImage::Format_ARGB32, false}};
  const auto shown = [](WBPageItemView& view, double ratio, QImage::Format format) {
    QImage image(view.size() * ratio, format);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    view.render(&image);
    return image;
  };
  for (const Target& target : targets) {
    for (const double ratio : {1.0, 2.0}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", pixel ratio " + std::to_string(ratio) + ", " + target.name);
        WBPageItemView view(kWbPageDrawingPage, 1);
        view.setPageData(page());
        shown(view, ratio, target.format);  // the image on white
        const uint64_t shown_before = WBPageItemView::sharpRedrawsShown();
        WBColor was = white;
        bool back = false;  // set back to white
        for (size_t step = 0; step < c.colours.size(); ++step) {
          const WBColor now = c.colours[step];
          back = step > 0 && now == white;
          view.setBKColor(now);
          const QImage first = shown(view, ratio, target.format);
          ASSERT_EQ(view.sharpPending(), !(back && target.straight)) << "step " << step;
          if (back && target.straight) {
            EXPECT_EQ("", Difference(first, Reference(view.pageObjs(), white, 1.0, ratio)))
                << "the kept image, shown as it is";
          }
          if (step == 0) {
            // Where both pages show the page itself, the new colour exactly;
            // where both show the same ink, that ink.
            const QImage before = Reference(view.pageObjs(), was, 1.0, ratio);
            const QImage after = Reference(view.pageObjs(), now, 1.0, ratio);
            const QRgb page_before = before.pixel(0, 0), page_after = after.pixel(0, 0);
            int page_pixels = 0, ink_pixels = 0;
            for (int y = 0; y < after.height(); ++y) {
              for (int x = 0; x < after.width(); ++x) {
                const QRgb b = before.pixel(x, y), a = after.pixel(x, y);
                const bool page_pixel = b == page_before && a == page_after;
                const bool ink_pixel = a == b && qAlpha(a) == 255 && a != page_before;
                if (!page_pixel && !ink_pixel) continue;
                ++(page_pixel ? page_pixels : ink_pixels);
                ASSERT_EQ(first.pixel(x, y), a) << "at " << x << "," << y << (page_pixel ? " (page)" : " (ink)");
              }
            }
            EXPECT_GT(page_pixels, after.width() * after.height() / 2);
            EXPECT_GT(ink_pixels, 100);
            // A part painted again alone (as an exposed part is), in its
            // place on an image that holds something else: it shows what
            // the whole frame showed there, and nothing around it is
            // written.
            const QRect part(37, 23, 151, 97);
            const QRect part_pixels(part.topLeft() * ratio, part.size() * ratio);
            QImage partly(view.size() * ratio, target.format);
            partly.setDevicePixelRatio(ratio);
            const QRgb elsewhere = qRgb(12, 200, 34);
            partly.fill(elsewhere);
            view.render(&partly, part.topLeft(), QRegion(part));
            ASSERT_TRUE(view.sharpPending());
            for (int y = 0; y < partly.height(); ++y)
              for (int x = 0; x < partly.width(); ++x)
                ASSERT_EQ(partly.pixel(x, y), part_pixels.contains(x, y) ? first.pixel(x, y) : elsewhere)
                    << "at " << x << "," << y;
          }
          was = now;
        }
        ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return !view.sharpPending(); }, std::chrono::seconds(60)));
        // A superseded colour is never shown; the kept image shown as it is
        // needs no page drawn aside.
        EXPECT_EQ(WBPageItemView::sharpRedrawsShown(), shown_before + (back && target.straight ? 0 : 1));
        EXPECT_EQ("", Difference(shown(view, ratio, target.format),
                                 Reference(view.pageObjs(), c.colours.back(), 1.0, ratio)));
      }
    }
  }
}

// Sharp pages drawn aside one after another on one view: a later one is
// drawn on the memory of the image an earlier one replaced when of its
// size, and must still be the page drawn afresh: nothing of that image's
// pixels or of its pixel ratio shows through, drawn by one thread or in
// bands, on an opaque page or a translucent one (no fill covers it then).
TEST(PageDrawingTest, SharpPagesOneAfterAnotherEachEqualThePageDrawnAfresh) {
  wbtest_ui::StartOffscreenQt();
  const EveryPageDrawnAside aside;
  WbPageDrawingShapes shapes = Mixed();
  shapes.push_back(WbPageDrawingMake<WBPencilGraphics>(8, {{30, 30}, {90, 80}, {150, 40}}, 0x00AA3300, 6));
  const WBColor white{1, 1, 1, 1}, cream{1, 1, 0.8, 1}, grey{0.5, 0.5, 0.5, 1}, glass{0.2, 0.6, 0.9, 0.5};
  struct Step {
    double scale;
    WBColor colour;
  };
  // Each step's image has the size of one two steps before it.
  const std::vector<Step> steps = {{1, cream}, {2, cream}, {1, grey}, {2, grey}, {2, white}, {1, glass},
                                   {2, glass}, {1, white}};
  for (const int bands : {1, 0}) {
    for (const double ratio : {1.0, 2.0}) {
      SCOPED_TRACE("pixel ratio " + std::to_string(ratio) + (bands == 1 ? ", one thread" : ", bands"));
      WBPageItemView::setRedrawBands(bands);
      WBPageItemView view(kWbPageDrawingPage, 1);
      view.setPageData(shapes);
      Shown(view, ratio);
      for (size_t n = 0; n < steps.size(); ++n) {
        SCOPED_TRACE("step " + std::to_string(n));
        const uint64_t shown_before = WBPageItemView::sharpRedrawsShown();
        view.setPageScale(steps[n].scale);
        view.setBKColor(steps[n].colour);
        Shown(view, ratio);
        ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return !view.sharpPending(); }, std::chrono::seconds(60)));
        ASSERT_EQ(WBPageItemView::sharpRedrawsShown(), shown_before + 1) << "no sharp page drawn aside";
        // Against a fresh view drawing the page in its frame (a translucent
        // page is shown over the window's background, not alone).
        WBPageItemView::setSharpRedrawFrom(std::numeric_limits<size_t>::max());
        WBPageItemView fresh(kWbPageDrawingPage, 1);
        fresh.setPageScale(steps[n].scale);
        fresh.setBKColor(steps[n].colour);
        fresh.setPageData(shapes);
        const QImage drawn_in_frame = Shown(fresh, ratio);
        WBPageItemView::setSharpRedrawFrom(0);
        EXPECT_EQ("", Difference(Shown(view, ratio), drawn_in_frame));
      }
    }
  }
  WBPageItemView::setRedrawBands(0);
}

// A large page whose whole redraw at a zoom is known to be cheap (the view
// drew it whole at that zoom and pixel ratio before, within the time set)
// is drawn in the frame on a new colour or on going back to that zoom: the
// first frame is already the sharp page, and nothing is drawn aside. A zoom
// the view never drew, or a redraw slower than the time set, is drawn
// aside as before.
TEST(PageDrawingTest, ARedrawKnownToFitAFrameIsDrawnInItAndAnyOtherAside) {
  wbtest_ui::StartOffscreenQt();
  const EveryPageDrawnAside large;  // every page large enough to be drawn aside
  const WBColor white{1, 1, 1, 1}, cream{1, 1, 0.8, 1};
  constexpr double kAny = 1e9, kNone = -1;
  struct Case {
    const char* name;
    double above;  // the time a redraw known to take no longer is drawn in the frame
    double zoomBefore;  // shown (and its sharp page taken in) before the change
    double scale;
    WBColor colour;
    bool aside;
  };
  const std::vector<Case> cases = {
      {"a new colour, the page drawn at this zoom before", kAny, 1.0, 1.0, cream, false},
      {"a new colour, no redraw counted as cheap", kNone, 1.0, 1.0, cream, true},
      {"back to a zoom drawn before", kAny, 2.0, 1.0, white, false},
      {"back to a zoom drawn before, on a new colour", kAny, 2.0, 1.0, cream, false},
      {"a zoom never drawn before", kAny, 1.0, 3.0, white, true},
  };
  for (const double ratio : {1.0, 2.0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", pixel ratio " + std::to_string(ratio));
      WBPageItemView::setSharpRedrawAbove(c.above);
      WBPageItemView view(kWbPageDrawingPage, 1);
      view.setPageData(Mixed());
      Shown(view, ratio);  // drawn whole at 100 %, in the frame
      if (c.zoomBefore != 1.0) {
        view.setPageScale(c.zoomBefore);
        Shown(view, ratio);
        ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return !view.sharpPending(); }, std::chrono::seconds(60)));
        Shown(view, ratio);
      }
      const uint64_t shown_before = WBPageItemView::sharpRedrawsShown();
      view.setPageScale(c.scale);
      view.setBKColor(c.colour);
      const QImage first = Shown(view, ratio);
      const QImage sharp = Reference(view.pageObjs(), c.colour, c.scale, ratio);
      EXPECT_EQ(view.sharpPending(), c.aside);
      if (!c.aside) {
        EXPECT_EQ("", Difference(first, sharp)) << "the first frame";
      }
      ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return !view.sharpPending(); }, std::chrono::seconds(60)));
      EXPECT_EQ(WBPageItemView::sharpRedrawsShown(), shown_before + (c.aside ? 1 : 0));
      EXPECT_EQ("", DifferenceWithTextOnAnyThread(Shown(view, ratio), sharp, view.pageObjs(), c.scale));
    }
  }
}

// A new page colour on a large page in a window, at 100 % and 200 %: the
// frame painted at once into the window's backing store shows the new
// colour on every page pixel and the ink untouched; so does a part of the
// page scrolled into view before the sharp page is in (painted from the
// kept image, which never took the new colour itself); and once the sharp
// page is in, the window shows the page drawn afresh on the new colour.
TEST(PageDrawingTest, ANewPageColourIsRightOnScreenAtOnceInAPartScrolledIntoViewAndOnceTheSharpPageIsIn) {
  wbtest_ui::StartOffscreenQt();
  const EveryPageDrawnAside aside;
  const WBColor white{1, 1, 1, 1}, blue{0.75, 0.85, 1, 1};
  // Opaque ink where the view is scrolled to below (at both zooms).
  WbPageDrawingShapes shapes = Mixed();
  auto box = DashedBox(11, {140, 95, 40, 30}, 0x00008000);
  box->m_line_style = kLineSolid;
  shapes.push_back(box);
  shapes.push_back(WbPageDrawingMake<WBPencilGraphics>(12, {{262, 150}, {290, 185}, {270, 196}}, 0x00000000, 5));
  // The pixels of `screen` (the viewport's, the view scrolled to `scrolled`)
  // in `where` (the viewport's coordinates) that are page (with the page
  // all round) or the same ink on both colours must be exactly the new
  // page colour, or that ink (to the last bits of antialiasing: the page
  // drawn at another offset may differ there): the first that is not, or
  // "". Counts what was checked.
  const auto recoloured = [](const QImage& screen, QPoint scrolled, const QRect& where, const QImage& before,
                             const QImage& after, int* page_pixels, int* ink_pixels) -> std::string {
    const QRgb page_before = before.pixel(0, 0), page_after = after.pixel(0, 0);
    const auto page_at = [&](QPoint at) {
      for (const QPoint step : {QPoint(0, 0), QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
        const QPoint p = at + step;
        if (after.rect().contains(p) && (before.pixel(p) != page_before || after.pixel(p) != page_after)) return false;
      }
      return true;
    };
    for (int y = where.top(); y <= where.bottom(); ++y) {
      for (int x = where.left(); x <= where.right(); ++x) {
        const QPoint at = QPoint(x, y) + scrolled;
        if (!after.rect().contains(at)) continue;
        const QRgb b = before.pixel(at), a = after.pixel(at);
        const bool page_pixel = page_at(at);
        const bool ink_pixel = a == b && qAlpha(a) == 255 && a != page_before;
        if (!page_pixel && !ink_pixel) continue;
        ++*(page_pixel ? page_pixels : ink_pixels);
        const bool right = page_pixel ? screen.pixel(x, y) == a
                                      : wbtest_ui::Near(screen.pixel(x, y), qRed(a), qGreen(a), qBlue(a), 8);
        if (!right)
          return "at " + std::to_string(at.x()) + "," + std::to_string(at.y()) + (page_pixel ? " (page): " : " (ink): ") +
                 std::to_string(screen.pixel(x, y)) + " instead of " + std::to_string(a);
      }
    }
    return "";
  };
  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE("zoom " + std::to_string(scale));
    DVNZVMarkToolWhiteBoardCtrl tool;
    QScrollArea area;
    area.setFrameShape(QFrame::NoFrame);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.resize(260 + area.verticalScrollBar()->sizeHint().width(),
                170 + area.horizontalScrollBar()->sizeHint().height());
    auto* view = new WBPageItemView(kWbPageDrawingPage, 1);
    view->setMarkTool(&tool);
    view->setPageData(shapes);
    view->setPageScale(scale);
    area.setWidget(view);
    area.show();
    ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return area.windowHandle() && area.windowHandle()->isExposed(); }));
    wbtest_ui::SettleLayout();
    ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return !view->sharpPending(); }, std::chrono::seconds(60)));
    const QSize port = area.viewport()->size();
    const QPoint port_at = area.viewport()->mapTo(&area, QPoint(0, 0));
    const auto screen = [&] {
      return area.screen()->grabWindow(area.winId()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied).copy(
          QRect(port_at, port));
    };
    const auto scrolled = [&] {
      return QPoint(area.horizontalScrollBar()->value(), area.verticalScrollBar()->value());
    };
    const QImage before = Reference(shapes, white, scale, 1.0), after = Reference(shapes, blue, scale, 1.0);
    // The frame of the change, painted now (nothing else runs meanwhile:
    // the sharp page cannot come in before the checks).
    view->setBKColor(blue);
    view->repaint();
    ASSERT_TRUE(view->sharpPending());
    int page_pixels = 0, ink_pixels = 0;
    EXPECT_EQ("", recoloured(screen(), scrolled(), QRect(QPoint(), port), before, after, &page_pixels, &ink_pixels))
        << "the first frame";
    EXPECT_GT(page_pixels, port.width() * port.height() / 3);
    EXPECT_GT(ink_pixels, 50);
    // Scrolled (within what the kept image holds) and painted again before
    // the sharp page is in: the part newly in view.
    const QRect was_shown(scrolled(), port);
    area.horizontalScrollBar()->setValue(std::min(120, area.horizontalScrollBar()->maximum()));
    area.verticalScrollBar()->setValue(std::min(110, area.verticalScrollBar()->maximum()));
    view->repaint();
    ASSERT_TRUE(view->sharpPending());
    ASSERT_NE(scrolled(), was_shown.topLeft()) << "nothing to scroll";
    ASSERT_TRUE(view->layerRect().contains(QRect(scrolled(), port)));
    const QImage moved = screen();
    page_pixels = ink_pixels = 0;
    const QRegion newly = QRegion(QRect(QPoint(), port)) - QRegion(was_shown.translated(-scrolled()));
    for (const QRect& part : newly)
      EXPECT_EQ("", recoloured(moved, scrolled(), part, before, after, &page_pixels, &ink_pixels))
          << "the part scrolled into view";
    EXPECT_GT(page_pixels, 100);
    EXPECT_GT(ink_pixels, 20);
    page_pixels = ink_pixels = 0;
    EXPECT_EQ("", recoloured(moved, scrolled(), QRect(QPoint(), port), before, after, &page_pixels, &ink_pixels))
        << "the frame after scrolling";
    // The sharp page in: the page drawn afresh on the new colour.
    ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return !view->sharpPending(); }, std::chrono::seconds(60)));
    QApplication::processEvents();
    view->repaint();
    const QImage sharp = screen();
    EXPECT_EQ(FarDifference(sharp, after.copy(QRect(scrolled(), port))), "") << "the sharp page";
    page_pixels = ink_pixels = 0;
    EXPECT_EQ("", recoloured(sharp, scrolled(), QRect(QPoint(), port), before, after, &page_pixels, &ink_pixels))
        << "the sharp page";
  }
}
