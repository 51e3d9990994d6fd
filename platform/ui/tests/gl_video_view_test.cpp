// The GL drawing view under a real X server (Xvfb) with Mesa's software
// renderer: what it drew is read back from its framebuffer.
#include "platform/ui/gl_video_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/parent_view.h"
#include "platform/ui/render_view.h"
#include "platform/main_run_loop.h"
#include "platform/ui/tests/ui_test_env.h"

namespace platform::ui {
namespace {

struct Rgb {
  uint8_t r, g, b;
};

// A picture of `cols` x `rows` cells, each `cell` pixels square, in the
// views' layout: bytes alpha, red, green, blue, top row first.
std::vector<uint8_t> CellPicture(const std::vector<std::vector<Rgb>>& cells, int cell) {
  const int rows = static_cast<int>(cells.size());
  const int cols = static_cast<int>(cells[0].size());
  const int width = cols * cell, height = rows * cell;
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = cells[y / cell][x / cell];
      uint8_t* px = &p[(static_cast<size_t>(y) * width + x) * 4];
      px[0] = 0xFF, px[1] = c.r, px[2] = c.g, px[3] = c.b;
    }
  return p;
}

// Every channel different, so a swapped pair shows.
const std::vector<std::vector<Rgb>> kQuadrants = {
    {{0xF0, 0x20, 0x10}, {0x30, 0xE0, 0x40}},
    {{0x18, 0x48, 0xD8}, {0x90, 0xB0, 0x60}},
};

void ExpectPixel(const QImage& image, int x, int y, Rgb want, const char* where) {
  const QRgb got = image.pixel(x, y);
  EXPECT_NEAR(qRed(got), want.r, 1) << where << " at " << x << "," << y;
  EXPECT_NEAR(qGreen(got), want.g, 1) << where << " at " << x << "," << y;
  EXPECT_NEAR(qBlue(got), want.b, 1) << where << " at " << x << "," << y;
}

class GlVideoViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ui_test::StartUi()) GTEST_SKIP() << "no X server could be started";
    window_ = std::make_unique<QWidget>();
    window_->resize(64, 48);
    window_->show();
    parent_ = ParentViewRef::Adopt(ParentView::CreateForWidget(window_.get()));
  }
  void TearDown() override {
    view_.reset();
    parent_.Reset(nullptr);
    window_.reset();
    // Let posted removals and deferred deletions run before the next test.
    ui_test::SpinUntil([] { return ui_test::Loop().PendingCount() == 0; });
  }

  // Creates the render's view and waits until it exists.
  RenderView& MakeView(int render_type = 0, RenderView::LogFunc log = nullptr) {
    view_ = std::make_unique<RenderView>(render_type, log);
    view_->Create(parent_.get());
    EXPECT_TRUE(ui_test::SpinUntil([&] { return view_->HasView(); }));
    return *view_;
  }

  // Waits for the view to paint `count` pictures and reads its framebuffer.
  QImage ReadBack(uint64_t count) {
    GlVideoView* gl = view_->gl_view();
    EXPECT_NE(gl, nullptr);
    if (gl == nullptr) return {};
    EXPECT_TRUE(ui_test::SpinUntil([&] { return gl->PaintedCount() >= count; }));
    EXPECT_TRUE(gl->ProgramOk()) << gl->RendererInfo().toStdString();
    return gl->grabFramebuffer();
  }

  std::unique_ptr<QWidget> window_;
  ParentViewRef parent_;
  std::unique_ptr<RenderView> view_;
};

// One picture texel per view pixel: every pixel comes back with its own
// colour, channels in order, the first row on top; and a memory target fed
// the same picture holds the same bytes.
TEST_F(GlVideoViewTest, DrawsChannelsInOrderWithTheFirstRowOnTopAndMatchesTheMemoryTarget) {
  RenderView& view = MakeView();
  // 64 x 48: quadrants of 32 x 24.
  std::vector<uint8_t> pixels(64 * 48 * 4);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const Rgb c = kQuadrants[y / 24][x / 32];
      uint8_t* px = &pixels[(static_cast<size_t>(y) * 64 + x) * 4];
      px[0] = 0xFF, px[1] = c.r, px[2] = c.g, px[3] = c.b;
    }
  // Pictures come from a render's own thread.
  std::thread drawer([&] { EXPECT_EQ(view.Draw(pixels.data(), pixels.size(), 64, 48), 0); });
  drawer.join();
  const QImage image = ReadBack(1);
  ASSERT_EQ(image.width(), 64);
  ASSERT_EQ(image.height(), 48);

  ParentViewRef memory = ParentViewRef::Adopt(ParentView::CreateMemory(64, 48));
  RenderView memory_view(0);
  memory_view.Create(memory.get());
  ASSERT_EQ(memory_view.Draw(pixels.data(), pixels.size(), 64, 48), 0);
  const std::vector<uint8_t>& kept = memory->memory()->LastFrame().pixels;
  ASSERT_EQ(kept, pixels);

  int mismatches = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const QRgb got = image.pixel(x, y);
      const uint8_t* want = &kept[(static_cast<size_t>(y) * 64 + x) * 4];
      if (qRed(got) != want[1] || qGreen(got) != want[2] || qBlue(got) != want[3]) ++mismatches;
    }
  EXPECT_EQ(mismatches, 0);
  ExpectPixel(image, 0, 0, kQuadrants[0][0], "top left");
  ExpectPixel(image, 63, 0, kQuadrants[0][1], "top right");
  ExpectPixel(image, 0, 47, kQuadrants[1][0], "bottom left");
  ExpectPixel(image, 63, 47, kQuadrants[1][1], "bottom right");
}

// A small picture fills the whole view whatever its size and aspect: each
// cell's centre shows its colour and the view's corners show the corner
// cells (no border, no crop).
TEST_F(GlVideoViewTest, StretchesThePictureOverTheWholeView) {
  // 4 x 3 texels over 60 x 45 pixels: each texel spans 15 x 15 pixels, so
  // the pixel at a texel's centre samples exactly that texel.
  window_->resize(60, 45);
  RenderView& view = MakeView();
  ASSERT_TRUE(ui_test::SpinUntil([&] { return view.gl_view() != nullptr && view.gl_view()->size() == QSize(60, 45); }));
  const std::vector<std::vector<Rgb>> cells = {
      {{0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0x00, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}},
      {{0x00, 0xFF, 0xFF}, {0xFF, 0x00, 0xFF}, {0x80, 0x80, 0x80}, {0x10, 0x20, 0x30}},
      {{0x40, 0x00, 0x00}, {0x00, 0x40, 0x00}, {0x00, 0x00, 0x40}, {0xC0, 0xA0, 0x20}},
  };
  const std::vector<uint8_t> picture = CellPicture(cells, 1);
  ASSERT_EQ(view.Draw(picture.data(), picture.size(), 4, 3), 0);
  const QImage image = ReadBack(1);
  ASSERT_EQ(image.width(), 60);
  ASSERT_EQ(image.height(), 45);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) ExpectPixel(image, col * 15 + 7, row * 15 + 7, cells[row][col], "cell centre");
  // The corners show the corner texels: no border, nothing cropped.
  ExpectPixel(image, 0, 0, cells[0][0], "corner");
  ExpectPixel(image, 59, 0, cells[0][3], "corner");
  ExpectPixel(image, 0, 44, cells[2][0], "corner");
  ExpectPixel(image, 59, 44, cells[2][3], "corner");
}

// A picture of another size replaces the texture before it is drawn.
TEST_F(GlVideoViewTest, APictureOfANewSizeIsDrawnWhole) {
  RenderView& view = MakeView();
  const std::vector<uint8_t> first = CellPicture({{{0x20, 0x20, 0x20}}}, 8);
  ASSERT_EQ(view.Draw(first.data(), first.size(), 8, 8), 0);
  ReadBack(1);
  const std::vector<std::vector<Rgb>> halves = {{{0xE0, 0x10, 0x30}, {0x10, 0x30, 0xE0}}};
  const std::vector<uint8_t> second = CellPicture(halves, 1);  // 2 x 1
  ASSERT_EQ(view.Draw(second.data(), second.size(), 2, 1), 0);
  const QImage image = ReadBack(2);
  ExpectPixel(image, 4, 24, halves[0][0], "left half");
  ExpectPixel(image, 59, 24, halves[0][1], "right half");
}

// The picture is copied when it is handed in: a caller that reuses its
// buffer before the repaint does not change what is drawn.
TEST_F(GlVideoViewTest, DrawsThePictureAsHandedInEvenWhenTheCallerReusesItsBuffer) {
  RenderView& view = MakeView();
  std::vector<uint8_t> buffer = CellPicture({{{0x11, 0x22, 0x33}}}, 4);
  ASSERT_EQ(view.Draw(buffer.data(), buffer.size(), 4, 4), 0);
  std::fill(buffer.begin(), buffer.end(), 0xFF);  // before any repaint ran
  const QImage image = ReadBack(1);
  ExpectPixel(image, 32, 24, {0x11, 0x22, 0x33}, "centre");
}

// The drawing view follows its parent's size, and the render reads the
// parent's bounds and the screen from the handle, off the GUI thread.
TEST_F(GlVideoViewTest, FollowsTheParentsSizeAndReportsTheScreen) {
  RenderView& view = MakeView();
  window_->resize(200, 100);
  ASSERT_TRUE(ui_test::SpinUntil([&] {
    GlVideoView* gl = view.gl_view();
    return gl != nullptr && gl->size() == QSize(200, 100);
  }));
  int rect[4] = {-1, -1, -1, -1};
  std::thread reader([&] { EXPECT_TRUE(view.GetRect(&rect[0], &rect[1], &rect[2], &rect[3])); });
  reader.join();
  EXPECT_EQ((std::vector<int>(rect, rect + 4)), (std::vector<int>{0, 0, 200, 100}));
  int screen[4] = {};
  ASSERT_TRUE(view.GetScreenResolution(&screen[0], &screen[1], &screen[2], &screen[3]));
  EXPECT_EQ((std::vector<int>(screen, screen + 4)), (std::vector<int>{0, 0, 640, 480}));
  double width_in = 0, height_in = 0;
  ASSERT_TRUE(view.GetMonitorSize(&width_in, &height_in));
  const ScreenMetrics m = PrimaryScreenMetrics();
  EXPECT_GT(m.width_mm, 0);
  EXPECT_NEAR(width_in, m.width_mm / 25.4, 1e-3);
  EXPECT_NEAR(height_in, m.height_mm / 25.4, 1e-3);
}

// Moving the render under another widget keeps one drawing view, now a
// child of the new parent; a memory parent then takes the pictures.
TEST_F(GlVideoViewTest, MovesUnderAnotherParent) {
  RenderView& view = MakeView();
  QWidget other;
  other.resize(32, 32);
  other.show();
  ParentViewRef other_parent = ParentViewRef::Adopt(ParentView::CreateForWidget(&other));
  GlVideoView* gl = view.gl_view();
  view.SetParent(other_parent.get());
  ASSERT_TRUE(ui_test::SpinUntil([&] { return gl->parentWidget() == &other && gl->size() == QSize(32, 32); }));
  EXPECT_EQ(view.gl_view(), gl);

  ParentViewRef memory = ParentViewRef::Adopt(ParentView::CreateMemory(32, 32));
  view.SetParent(memory.get());
  const std::vector<uint8_t> picture = CellPicture({{{1, 2, 3}}}, 2);
  EXPECT_EQ(view.Draw(picture.data(), picture.size(), 2, 2), 0);
  EXPECT_EQ(memory->memory()->FrameCount(), 1u);
  ASSERT_TRUE(ui_test::SpinUntil([&] { return view.gl_view() == nullptr; }));
}

// A widget destroyed under a live render: the render stops drawing, and
// nothing touches the freed widget.
TEST_F(GlVideoViewTest, SurvivesItsParentWidgetGoingAway) {
  RenderView& view = MakeView();
  window_.reset();
  ASSERT_TRUE(ui_test::SpinUntil([&] { return view.gl_view() == nullptr; }));
  int w = -1, h = -1;
  parent_->Size(&w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  const std::vector<uint8_t> picture = CellPicture({{{1, 2, 3}}}, 2);
  view.Draw(picture.data(), picture.size(), 2, 2);  // may be taken or refused; must not crash
  ui_test::SpinUntil([] { return ui_test::Loop().PendingCount() == 0; });
}

std::atomic<int> g_metal_lines{0};
void CountMetalLines(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (std::string(text).find("Metal") != std::string::npos) ++g_metal_lines;
}

// There is no Metal here: asking for it logs once per process and still
// gives the OpenGL view, which draws.
TEST_F(GlVideoViewTest, AMetalRenderTypeLogsOnceAndUsesTheOpenGlView) {
  RenderView& view = MakeView(1, &CountMetalLines);
  RenderView second(1, &CountMetalLines);
  EXPECT_EQ(g_metal_lines.load(), 1);
  const std::vector<uint8_t> picture = CellPicture({{{0x40, 0x80, 0xC0}}}, 64);
  ASSERT_EQ(view.Draw(picture.data(), 64 * 48 * 4, 64, 48), 0);
  const QImage image = ReadBack(1);
  ExpectPixel(image, 10, 10, {0x40, 0x80, 0xC0}, "metal fallback");
}

}  // namespace
}  // namespace platform::ui
