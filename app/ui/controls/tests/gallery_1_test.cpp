#include "app/ui/controls/gallery_1.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

#include <memory>

#include "app/ui/controls/tests/controls_test_env.h"
#include "app/ui/controls/named_image.h"
#include "app/ui/controls/zv_loading.h"

namespace zvcontrols {
namespace {

// Count of pixels near a colour.
int Count(const QImage& image, int r, int g, int b) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += controls_test::Near(image.pixel(x, y), r, g, b, 4);
  return n;
}

TEST(Gallery, DrawsEveryControlAtScaleOneAndTwo) {
  controls_test::StartOffscreenQt();
  auto host = std::make_unique<QWidget>();
  QWidget* gallery = MakeControlsGallery1(host.get());
  gallery->adjustSize();
  ASSERT_GT(gallery->width(), 300);
  ASSERT_GT(gallery->height(), 300);
  const QImage one = controls_test::Grab(*gallery);
  // The hot menu row, the selected switch segment: the accent blue shows.
  const int blue_one = Count(one, 0x23, 0x91, 0xe5);
  EXPECT_GT(blue_one, 170 * 20);

  // At scale 2 the same picture with four times the pixels: nothing drawn
  // from a bitmap of the wrong size leaves the blue short.
  QImage two(gallery->size() * 2, QImage::Format_ARGB32);
  two.setDevicePixelRatio(2);
  two.fill(Qt::white);
  gallery->render(&two);
  const int blue_two = Count(two, 0x23, 0x91, 0xe5);
  EXPECT_GT(blue_two, blue_one * 3);
  EXPECT_LT(blue_two, blue_one * 5);
}

TEST(Gallery, TheLoadingIndicatorDrawsItsFramesAtTheDevicesScale) {
  controls_test::StartOffscreenQt();
  ZVLoading loading;
  loading.resize(32, 32);
  QImage two(64, 64, QImage::Format_ARGB32);
  two.setDevicePixelRatio(2);
  two.fill(Qt::white);
  loading.render(&two);
  // The frame is the named image drawn at 64 by 64 pixels itself (at
  // angle 360, unturned), not a 32-pixel frame scaled up.
  QImage expected(64, 64, QImage::Format_ARGB32);
  expected.fill(Qt::white);
  QPainter(&expected).drawImage(0, 0, NamedImage("img-loading", {64, 64}));
  QImage blurred(64, 64, QImage::Format_ARGB32);
  blurred.fill(Qt::white);
  QPainter(&blurred).drawImage(QRect(0, 0, 64, 64), NamedImage("img-loading", {32, 32}));
  auto differing = [](const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) n += !controls_test::Near(a.pixel(x, y), qRed(b.pixel(x, y)), qGreen(b.pixel(x, y)), qBlue(b.pixel(x, y)), 16);
    return n;
  };
  ASSERT_GT(differing(expected, blurred), 40);  // the probe can tell them apart
  EXPECT_LT(differing(two, expected), 10);
}

}  // namespace
}  // namespace zvcontrols
