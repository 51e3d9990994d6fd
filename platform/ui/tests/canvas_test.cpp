// The 2D canvas read back from the pixels of an image: tangent arcs, dashes
// in canvas units, the graphics state's save and restore (which leaves the
// path alone), and the opacity every operation takes.
#include "platform/ui/canvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ui/tests/ui_test_env.h"

namespace {

bool Inked(const QImage& image, int x, int y) { return qRed(image.pixel(x, y)) < 128; }

QImage Blank(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::white);
  return image;
}

TEST(CanvasTest, AnArcToAPointRoundsTheCornerTangentToBothLines) {
  if (!ui_test::StartUi()) GTEST_SKIP() << "no X server";
  QImage image = Blank(100);
  {
    QPainter painter(&image);
    platform::ui::Canvas canvas(&painter);
    canvas.SetRGBStrokeColor(0, 0, 0, 1);
    canvas.SetLineWidth(2);
    canvas.MoveToPoint(10, 90);
    canvas.AddArcToPoint(10, 10, 90, 10, 40);  // corner at (10, 10), radius 40
    canvas.AddLineToPoint(90, 10);
    canvas.StrokePath();
  }
  // The lines run straight up to the tangent points, 40 from the corner...
  EXPECT_TRUE(Inked(image, 10, 70));
  EXPECT_TRUE(Inked(image, 70, 10));
  // ...and no further: the corner is cut off by an arc about (50, 50) that
  // crosses the diagonal 40 from that centre.
  EXPECT_FALSE(Inked(image, 10, 30));
  EXPECT_FALSE(Inked(image, 30, 10));
  EXPECT_FALSE(Inked(image, 11, 11));
  EXPECT_TRUE(Inked(image, 21, 21));
  EXPECT_FALSE(Inked(image, 25, 25));
}

TEST(CanvasTest, DashesAreInCanvasUnitsAndAnOddListRepeats) {
  if (!ui_test::StartUi()) GTEST_SKIP() << "no X server";
  struct Case {
    std::vector<double> dash;
    std::vector<int> on, off;  // x positions along the line at y 50
  };
  const Case cases[] = {
      {{12, 4}, {6, 22, 38}, {14, 30}},
      {{10}, {5, 25}, {15, 35}},  // 10 on, 10 off
      {{}, {5, 15, 35}, {}},      // solid
  };
  for (const Case& c : cases) {
    QImage image = Blank(100);
    {
      QPainter painter(&image);
      platform::ui::Canvas canvas(&painter);
      canvas.SetRGBStrokeColor(0, 0, 0, 1);
      canvas.SetLineWidth(4);
      canvas.SetLineDash(0, c.dash.data(), c.dash.size());
      canvas.MoveToPoint(0, 50);
      canvas.AddLineToPoint(100, 50);
      canvas.StrokePath();
    }
    for (int x : c.on) EXPECT_TRUE(Inked(image, x, 50)) << c.dash.size() << " at " << x;
    for (int x : c.off) EXPECT_FALSE(Inked(image, x, 50)) << c.dash.size() << " at " << x;
  }
}

TEST(CanvasTest, RestoringTheStateKeepsThePathAndAlphaAppliesToEveryOperation) {
  if (!ui_test::StartUi()) GTEST_SKIP() << "no X server";
  QImage image = Blank(100);
  {
    QPainter painter(&image);
    platform::ui::Canvas canvas(&painter);
    canvas.SetRGBFillColor(1, 0, 0, 1);
    canvas.AddRect({0, 0, 50, 100});
    canvas.SaveState();
    canvas.SetRGBFillColor(0, 0, 1, 1);
    canvas.SetAlpha(0.5);
    canvas.RestoreState();
    canvas.FillPath();  // the rectangle, red and opaque
    EXPECT_TRUE(canvas.PathIsEmpty());
    canvas.RestoreState();  // unbalanced: nothing
    canvas.SetAlpha(0.5);
    canvas.SetRGBFillColor(0, 0, 1, 1);
    canvas.FillRect({50, 0, 50, 100});
  }
  EXPECT_EQ(image.pixel(20, 50), qRgb(255, 0, 0));
  const QRgb half = image.pixel(70, 50);
  EXPECT_NEAR(qRed(half), 127, 3);
  EXPECT_NEAR(qBlue(half), 255, 3);
}

// Pictures are decoded once and kept; a file replaced under the same name
// (same size or not, or by a rename that keeps its size and time) shows
// its new content, and a removed file draws nothing, whatever was kept of it.
TEST(CanvasTest, AKeptPictureFollowsItsFileWhenReplacedOrRemoved) {
  if (!ui_test::StartUi()) GTEST_SKIP() << "no X server";
  char pattern[] = "/tmp/zorvex_canvas_picXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string path = folder + "/picture.png";
  auto write = [&](int size, QRgb colour) {
    QImage picture(size, size, QImage::Format_RGB32);
    picture.fill(colour);
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    // A file rewritten within the same instant still differs in time.
    const auto when = std::filesystem::last_write_time(path);
    static int shift = 0;
    std::filesystem::last_write_time(path, when + std::chrono::seconds(++shift));
  };
  auto draw = [&](bool* drawn) {
    QImage image = Blank(20);
    QPainter painter(&image);
    platform::ui::Canvas canvas(&painter);
    *drawn = canvas.DrawImageFile(path, {0, 0, 20, 20});
    painter.end();
    return image.pixel(10, 10);
  };
  // Another file of the same size and time put in the picture's place:
  // uncompressed pictures of one size have one file size. The one drawn
  // (and kept) first is such a file too.
  auto rename_over = [&](int size, QRgb was, QRgb colour) {
    auto save_bmp = [&](const std::string& to, QRgb fill) {
      QImage picture(size, size, QImage::Format_RGB32);
      picture.fill(fill);
      ASSERT_TRUE(picture.save(QString::fromStdString(to), "BMP"));
    };
    save_bmp(path, was);
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(100));
    bool drawn = false;
    ASSERT_EQ(draw(&drawn), was) << "the picture before the rename";
    const std::string other = folder + "/other.bmp";
    save_bmp(other, colour);
    ASSERT_EQ(std::filesystem::file_size(other), std::filesystem::file_size(path));
    std::filesystem::last_write_time(other, std::filesystem::last_write_time(path));
    std::filesystem::rename(other, path);
  };
  struct Step {
    const char* name;
    int size;  // 0: the file is removed
    QRgb colour;
    bool renamed = false;
  } steps[] = {
      {"first picture", 4, qRgb(0, 0, 255)},
      {"drawn again", 4, qRgb(0, 0, 255)},
      {"replaced, same size", 4, qRgb(255, 0, 0)},
      {"renamed over, same size and time", 4, qRgb(255, 255, 0), true},
      {"replaced, other size", 8, qRgb(0, 255, 0)},
      {"removed", 0, qRgb(255, 255, 255)},
  };
  for (const Step& step : steps) {
    if (step.renamed) {
      rename_over(step.size, qRgb(255, 0, 0), step.colour);
    } else if (step.size > 0 && std::string(step.name) != "drawn again") {
      write(step.size, step.colour);
    }
    if (step.size == 0) std::filesystem::remove(path);
    bool drawn = false;
    EXPECT_EQ(draw(&drawn), step.colour) << step.name;
    EXPECT_EQ(drawn, step.size > 0) << step.name;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
