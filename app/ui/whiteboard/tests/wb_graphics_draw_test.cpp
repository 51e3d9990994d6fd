// What each shape draws, read back from the pixels of a page drawn
// offscreen: colours from 0x00BBGGRR values, the highlighter's half
// opacity, dash gaps, border then fill, rounded corners, the arrow head's
// end, text, pictures and selection handles.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/whiteboard/tests/wb_test_env.h"
#include "app/ui/whiteboard/wb_graphics_obj.h"
#include "platform/ui/canvas.h"

namespace {

using namespace wbui;
using Shapes = std::vector<std::shared_ptr<WBGraphicsObj>>;

// Nothing scales the painter here, so shape coordinates are pixel coordinates and a probe can be
// read straight off a shape's points.
constexpr int kPage = 200;

// The page as the page view paints it: white, then every shape in order on
// one canvas, each on its own copy of the page's state.
QImage DrawPage(const Shapes& shapes) {
  // A new QImage holds undefined pixels; the opaque white fill below covers the whole page, so no
  // probe reads leftovers.
  QImage image(kPage, kPage, QImage::Format_ARGB32);
  QPainter painter(&image);
  platform::ui::Canvas canvas(&painter);
  canvas.SetRGBFillColor(1, 1, 1, 1);
  canvas.FillRect({0, 0, kPage, kPage});
  for (const auto& shape : shapes) {
    canvas.SaveState();
    shape->onDraw(&canvas);
    canvas.RestoreState();
  }
  return image;
}

// The id keeps its default, so the shape counts as not yet in the document. Colours read from the
// low byte up: 0x00336699 is red 0x99, green 0x66, blue 0x33. The width is cut to eight bits, so
// 256 would become 0.
template <class T>
std::shared_ptr<T> Make(std::vector<WBPoint> points, uint32_t color = 0x00336699, int width = 4) {
  auto shape = std::make_shared<T>();
  shape->m_point = std::move(points);
  shape->m_point_color = colorFromColorRef(color);
  shape->m_point_width = static_cast<uint8_t>(width);
  return shape;
}

// The 10 wide border is centred on the edge, so on the left it covers x 45 to 55. The cases
// therefore probe 47 (outer half) and 53 (inner half): mode 1 paints the fill over the border, so
// 53 shows the fill. Mode 0 paints the border alone, mode 2 the fill alone.
std::shared_ptr<WBRectGraphics> Box(int fill_mode, uint32_t border, uint32_t fill) {
  auto box = Make<WBRectGraphics>({{50, 50}, {150, 150}}, border, 10);
  box->m_id = 1;
  box->m_fill_mode = fill_mode;
  box->m_brush_color = colorFromColorRef(fill);
  return box;
}

struct Probe {
  int x, y;
  int red, green, blue;
};
constexpr int kWhite = 255;
constexpr Probe White(int x, int y) { return {x, y, kWhite, kWhite, kWhite}; }
// The stand-in handle's colour, and at half opacity over white.
constexpr Probe Handle(int x, int y) { return {x, y, 26, 77, 204}; }
// Each channel is halfway between the handle and white: (26 + 255) / 2 gives 140, (77 + 255) / 2
// gives 166 and (204 + 255) / 2 gives 230, rounded up.
constexpr Probe HalfHandle(int x, int y) { return {x, y, 140, 166, 230}; }

struct Case {
  const char* name;
  std::function<Shapes()> shapes;
  std::vector<Probe> probes;
};

TEST(WBGraphicsDrawTest, EachShapeDrawsWhatItsFieldsSay) {
  wbtest_ui::StartOffscreenQt();
  // In the thin stroke the legs pass (60, 100) and (140, 100); 8 below them is about 5 from the
  // stroke's centre line, past its half width of 2. Even a pointed joint at (100, 50) would end
  // about 3.2 above it, so y 43 stays white.
  const Case cases[] = {
      {"pen colour is 0x00BBGGRR",
       [] { return Shapes{Make<WBPencilGraphics>({{20, 100}, {100, 100}, {180, 100}})}; },
       {{60, 100, 0x99, 0x66, 0x33}, {140, 100, 0x99, 0x66, 0x33}, White(100, 110)}},
      {"a thin stroke's joint is closed and its ink stays within its width",
       [] { return Shapes{Make<WBPencilGraphics>({{20, 150}, {100, 50}, {180, 150}}, 0x00000000, 4)}; },
       {{100, 50, 0, 0, 0}, {100, 49, 0, 0, 0}, White(100, 43), {60, 100, 0, 0, 0}, White(60, 108),
        {140, 100, 0, 0, 0}, White(140, 108)}},
      {"top byte of a colour is ignored",
       [] { return Shapes{Make<WBBeeLineGraphics>({{20, 100}, {180, 100}}, 0xFF0000FF)}; },
       {{100, 100, 255, 0, 0}}},
      {"highlighter shows the shape below through it",
       [] {
         // Half of red over the blue box gives 128, 0, 128, and over white 255, 128, 128. The 12
         // wide stroke covers y 94 to 106, so y 70 shows the box alone.
         return Shapes{Box(2, 0, 0x00FF0000), Make<WBMaskPencilGraphics>({{20, 100}, {180, 100}}, 0x000000FF, 12)};
       },
       {{100, 100, 128, 0, 128}, {30, 100, 255, 128, 128}, {100, 70, 0, 0, 255}}},
      {"dash leaves gaps of the line width",
       [] {
         // From x 10 the dashes cover 10 to 22, 26 to 38 and so on, so 16 and 32 are ink, 24 and
         // 40 gaps. Caps reaching half the width past each dash would close the gaps.
         auto line = Make<WBBeeLineGraphics>({{10, 100}, {190, 100}}, 0x00000000, 4);
         line->m_line_style = kLineDash;  // 12 on, 4 off
         return Shapes{line};
       },
       {{16, 100, 0, 0, 0}, {24, 100, kWhite, kWhite, kWhite}, {32, 100, 0, 0, 0}, {40, 100, kWhite, kWhite, kWhite}}},
      {"fill covers the inner half of the border",
       [] { return Shapes{Box(1, 0x0000FF00, 0x000000FF)}; },
       {{47, 100, 0, 255, 0}, {53, 100, 255, 0, 0}, {100, 100, 255, 0, 0}, White(40, 100)}},
      {"fill only has no border",
       [] { return Shapes{Box(2, 0x0000FF00, 0x000000FF)}; },
       {White(47, 100), {53, 100, 255, 0, 0}}},
      {"outline only has no fill",
       [] { return Shapes{Box(0, 0x0000FF00, 0x000000FF)}; },
       {{50, 100, 0, 255, 0}, White(100, 100)}},
      {"rounded fill leaves its corner",
       [] {
         // The corner must stay white while (52, 60), close to the left edge, is filled, which
         // bounds the rounding from both sides: a radius of 30 would already leave (52, 60) white.
         auto round = std::make_shared<WBRoundRectGraphics>();
         round->m_id = 1;
         round->m_point = {{50, 50}, {150, 150}};
         round->m_fill_mode = 2;
         round->m_brush_color = colorFromColorRef(0x000000FF);
         return Shapes{round};
       },
       {White(50, 50), {52, 60, 255, 0, 0}, {100, 100, 255, 0, 0}}},
      {"ellipse fill stays inside the ellipse",
       [] {
         // The ellipse is a circle of radius 50 about (100, 100): (55, 55) lies about 64 from the
         // centre, outside though within the box, and (100, 53) lies 47 from it, inside.
         auto ellipse = std::make_shared<WBEllipseGraphics>();
         ellipse->m_id = 1;
         ellipse->m_point = {{50, 50}, {150, 150}};
         ellipse->m_fill_mode = 2;
         ellipse->m_brush_color = colorFromColorRef(0x000000FF);
         return Shapes{ellipse};
       },
       {White(55, 55), {100, 100, 255, 0, 0}, {100, 53, 255, 0, 0}}},
      {"arrow drawn right to left has its head at the left",
       [] { return Shapes{Make<WBArrowGraphics>({{170, 100}, {30, 100}}, 0x00000000, 8)}; },
       {{36, 94, 0, 0, 0}, {36, 106, 0, 0, 0}, White(164, 94), White(164, 106)}},
      {"vertical arrow points away from its start",
       [] { return Shapes{Make<WBArrowGraphics>({{100, 30}, {100, 170}}, 0x00000000, 8)}; },
       {{95, 163, 0, 0, 0}, {105, 163, 0, 0, 0}, White(95, 36), White(105, 36)}},
      {"selected straight line with one point shows its handle only",
       [] {
         auto line = Make<WBBeeLineGraphics>({{100, 100}});
         line->selected = true;
         return Shapes{line};
       },
       {Handle(100, 100), White(110, 100)}},
      {"generic line with two equal first points draws nothing, not even handles",
       [] {
         auto line = Make<WBLineGraphics>({{100, 100}, {100, 100}});
         line->selected = true;
         return Shapes{line};
       },
       {White(100, 100)}},
      {"highlighter handles are half transparent",
       [] {
         auto mark = Make<WBMaskPencilGraphics>({{20, 30}, {180, 30}, {100, 150}}, 0x00000000, 2);
         mark->selected = true;
         return Shapes{mark};
       },
       {HalfHandle(100, 150)}},
      {"empty text draws nothing and shows no handles",
       [] {
         auto text = std::make_shared<WBTextGraphics>();
         text->m_point = {{20, 20}, {180, 180}};
         text->selected = true;
         return Shapes{text};
       },
       {White(20, 20), White(180, 180)}},
      {"a picture whose file is missing still shows its handles",
       [] {
         // The GUID has its eleven fields, so it is the file that is not found. HOME is not
         // redirected here: the case counts on the user's own whiteboard folder holding no such
         // picture.
         auto picture = std::make_shared<WBPictureGraphics>();
         picture->m_id = 3;
         picture->m_point = {{40, 40}, {160, 160}};
         picture->m_file_guid = "12345678,abcd,ef01,23,45,67,89,ab,cd,ef,01";
         picture->m_file_name = "none.png";
         picture->selected = true;
         return Shapes{picture};
       },
       {Handle(40, 40), Handle(160, 160), White(100, 100)}},
  };
  for (const Case& c : cases) {
    const QImage page = DrawPage(c.shapes());
    for (const Probe& p : c.probes) {
      const QRgb pixel = page.pixel(p.x, p.y);
      EXPECT_TRUE(wbtest_ui::Near(pixel, p.red, p.green, p.blue))
          << c.name << ": at (" << p.x << ", " << p.y << ") " << qRed(pixel) << "," << qGreen(pixel) << ","
          << qBlue(pixel) << " instead of " << p.red << "," << p.green << "," << p.blue;
    }
  }
}

TEST(WBGraphicsDrawTest, TextFromTheMeetingIsDrawnInItsSizeAndColourInsideItsBounds) {
  wbtest_ui::StartOffscreenQt();
  auto small = std::make_shared<WBTextGraphics>();
  small->m_id = 4;
  small->m_point = {{20, 20}, {180, 180}};
  small->m_text = "MMMM";
  small->m_text_color = colorFromColorRef(0x000000FF);
  small->m_fontSize = 10;
  auto large = std::static_pointer_cast<WBTextGraphics>(small->copyWithZone());
  large->m_fontSize = 40;
  // Counts the strongly red pixels and sets `bottom` to the lowest row with one, or 0 without ink.
  // Red over white leaves green at 255 times the uncovered share, so green below 100 means a pixel
  // covered by about 61 % or more. Only the left and top bounds are checked.
  auto ink = [](const QImage& page, int* bottom) {
    int count = 0;
    *bottom = 0;
    for (int y = 0; y < kPage; ++y)
      for (int x = 0; x < kPage; ++x)
        if (qRed(page.pixel(x, y)) > 150 && qGreen(page.pixel(x, y)) < 100) {
          ++count;
          *bottom = std::max(*bottom, y);
          EXPECT_TRUE(x >= 20 && y >= 20) << "ink outside the bounds at " << x << "," << y;
        }
    return count;
  };
  int small_bottom = 0, large_bottom = 0;
  const int small_ink = ink(DrawPage({small}), &small_bottom);
  const int large_ink = ink(DrawPage({large}), &large_bottom);
  EXPECT_GT(small_ink, 0);
  EXPECT_GT(large_ink, 4 * small_ink);  // four times the size, many times the ink
  // The text starts at the top of its bounds: size 10 must end within 14 rows of it, size 40 must
  // reach beyond 25.
  EXPECT_LT(small_bottom, 20 + 14);
  EXPECT_GT(large_bottom, 20 + 25);
}

TEST(WBGraphicsDrawTest, APictureIsStretchedOverItsBoundsFromTheWhiteboardFolder) {
  wbtest_ui::StartOffscreenQt();
  char pattern[] = "/tmp/zorvex_wbui_picXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string home = pattern;
  const char* old_home = std::getenv("HOME");
  // Copied at once, as setenv below may invalidate what getenv returned. Afterwards the old
  // pointer serves only to tell unset from empty.
  const std::string saved_home = old_home ? old_home : "";
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  const std::string saved_config = old_config ? old_config : "";
  setenv("HOME", home.c_str(), 1);
  // The Documents folder can be set in a file under the configuration folder, so redirecting HOME
  // alone might still lead to the user's own.
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  const std::string folder = home + "/Documents/whiteboard/{12345678-abcd-ef01-2345-6789abcdef01}";
  std::filesystem::create_directories(folder);
  // Left half blue, right half red, 4 by 2 pixels.
  QImage source(4, 2, QImage::Format_RGB32);
  // Stretched over 160 by 100, each source pixel covers 40 by 50, so blue meets red at x 100. The
  // probes at 40 and 160 lie 60 from that edge, clear of any smoothing between neighbouring
  // pixels.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) source.setPixel(x, y, x < 2 ? qRgb(0, 0, 255) : qRgb(255, 0, 0));
  ASSERT_TRUE(source.save(QString::fromStdString(folder + "/photo.png")));

  auto picture = std::make_shared<WBPictureGraphics>();
  picture->m_id = 9;
  picture->m_point = {{20, 50}, {180, 150}};
  picture->m_file_guid = "12345678,abcd,ef01,23,45,67,89,ab,cd,ef,01";
  // Only the last name counts: the directory in front is dropped and the file is looked for in the
  // GUID's folder.
  picture->m_file_name = "/elsewhere/photo.png";
  const QImage page = DrawPage({picture});
  EXPECT_TRUE(wbtest_ui::Near(page.pixel(40, 100), 0, 0, 255));
  EXPECT_TRUE(wbtest_ui::Near(page.pixel(160, 100), 255, 0, 0));
  EXPECT_TRUE(wbtest_ui::Near(page.pixel(100, 30), 255, 255, 255));

  saved_home.empty() && !old_home ? unsetenv("HOME") : setenv("HOME", saved_home.c_str(), 1);
  old_config ? setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(home);
}

}  // namespace
