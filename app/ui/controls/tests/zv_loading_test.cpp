#include "app/ui/controls/zv_loading.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <vector>

#include "app/ui/controls/named_image.h"
#include "app/ui/controls/tests/controls_test_env.h"

namespace zvcontrols {
namespace {

TEST(LoadingTurn, TwentyFourPositionsFrom360Down) {
  LoadingTurn turn;
  EXPECT_EQ(turn.angle(), 360);
  EXPECT_FALSE(turn.Step());  // stopped: no step
  EXPECT_EQ(turn.angle(), 360);
  ASSERT_TRUE(turn.Start());
  EXPECT_FALSE(turn.Start());
  std::vector<int> seen;
  for (int i = 0; i < 24; ++i) {
    ASSERT_TRUE(turn.Step());
    seen.push_back(turn.angle());
  }
  EXPECT_EQ(seen.front(), 345);
  EXPECT_EQ(seen[22], 15);
  EXPECT_EQ(seen.back(), 360);
  for (int i = 0; i < 23; ++i) EXPECT_EQ(seen[i], 345 - 15 * i);
}

TEST(LoadingTurn, StopKeepsTheAngleAndStartContinuesFromIt) {
  LoadingTurn turn;
  EXPECT_FALSE(turn.Stop());
  turn.Start();
  turn.Step();
  turn.Step();
  EXPECT_TRUE(turn.Stop());
  EXPECT_FALSE(turn.Stop());
  EXPECT_FALSE(turn.Step());
  EXPECT_EQ(turn.angle(), 330);
  turn.Start();
  turn.Step();
  EXPECT_EQ(turn.angle(), 315);
}

class LoadingView : public ::testing::Test {
 protected:
  void SetUp() override { controls_test::StartOffscreenQt(); }
};

TEST_F(LoadingView, TimerRunsOnlyWhileTurningAndShown) {
  ZVLoading loading;
  loading.resize(32, 32);
  loading.startLoading();
  EXPECT_TRUE(loading.isTurning());
  EXPECT_FALSE(loading.isTimerActive());  // not shown yet
  loading.show();
  EXPECT_TRUE(loading.isTimerActive());
  loading.startLoading();  // a second start keeps the one timer
  EXPECT_TRUE(loading.isTimerActive());
  loading.hide();
  EXPECT_FALSE(loading.isTimerActive());
  EXPECT_TRUE(loading.isTurning());
  loading.show();
  EXPECT_TRUE(loading.isTimerActive());
  // The timer really steps the angle.
  EXPECT_TRUE(controls_test::SpinUntil([&] { return loading.angle() != 360; }));
  loading.stopLoading();
  EXPECT_FALSE(loading.isTimerActive());
  EXPECT_TRUE(loading.isVisible());
  const int stopped_at = loading.angle();
  loading.changeAngle();
  EXPECT_EQ(loading.angle(), stopped_at);
}

TEST_F(LoadingView, HiddenParentStopsTheTimerToo) {
  QWidget window;
  auto* loading = new ZVLoading(&window);
  loading->resize(32, 32);
  window.show();
  loading->startLoading();
  EXPECT_TRUE(loading->isTimerActive());
  window.hide();
  EXPECT_FALSE(loading->isTimerActive());
  window.show();
  EXPECT_TRUE(loading->isTimerActive());
}

// A picture with one red mark at the top centre.
QImage MarkedPicture() {
  QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.fillRect(QRect(17, 0, 6, 8), Qt::red);
  return image;
}

TEST_F(LoadingView, PictureTurnsClockwiseAsTheAngleFalls) {
  struct Case {
    int angle;
    QPoint red;  // where the mark is after turning
  } cases[] = {{360, {20, 3}}, {270, {36, 20}}, {180, {20, 36}}, {90, {3, 20}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    const QImage turned = ZVLoading::RotateImage(MarkedPicture(), c.angle);
    ASSERT_EQ(turned.size(), QSize(40, 40));
    EXPECT_TRUE(controls_test::Near(turned.pixel(c.red), 255, 0, 0, 40));
    EXPECT_EQ(qAlpha(turned.pixel(20, 20)), 0);
  }
  EXPECT_TRUE(ZVLoading::RotateImage(QImage(), 90).isNull());
}

TEST_F(LoadingView, DrawingFollowsTheAngleAndTheReplacedPicture) {
  ZVLoading loading;
  loading.resize(40, 40);
  loading.setLoadingImage(MarkedPicture());
  QImage shot = controls_test::Grab(loading);
  EXPECT_TRUE(controls_test::Near(shot.pixel(20, 3), 255, 0, 0, 40));
  loading.startLoading();
  for (int i = 0; i < 6; ++i) loading.changeAngle();  // 270: a quarter turn clockwise
  EXPECT_EQ(loading.angle(), 270);
  shot = controls_test::Grab(loading);
  EXPECT_TRUE(controls_test::Near(shot.pixel(36, 20), 255, 0, 0, 40));
  EXPECT_FALSE(controls_test::Near(shot.pixel(20, 3), 255, 0, 0, 40));
  EXPECT_FALSE(loading.rotateImage().isNull());

  // Without a picture of its own the named one is drawn; an empty view
  // draws nothing and does not fail.
  ZVLoading named;
  named.resize(32, 32);
  EXPECT_EQ(named.rotateImage().size(), QSize(32, 32));
  ZVLoading empty;
  empty.resize(0, 0);
  EXPECT_TRUE(empty.rotateImage().isNull());
  empty.grab();
}

// What an indicator shows on white, drawn at `scale`.
QImage Render(ZVLoading& loading, qreal scale) {
  QImage image((QSizeF(loading.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::white);
  loading.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  image.setDevicePixelRatio(1);
  return image;
}

// The named picture drawn at `pixels` and turned by `angle`, on white.
QImage Expected(QSize pixels, int angle) {
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter p(&image);
  p.drawImage(QPoint(0, 0), ZVLoading::RotateImage(NamedImage("img-loading", pixels), angle));
  return image;
}

TEST_F(LoadingView, EveryIndicatorDrawsItsOwnSizeScaleAndAngleThoughFramesAreShared) {
  // The named picture's frames drawn by one indicator serve the others of
  // the program: each must still show the picture at its own pixels and
  // angle. Each case runs twice (the second indicator finds the frame the
  // first drew); sizes that meet at the same pixels at other scales must
  // not take each other's frames.
  struct Case {
    QSize size;
    qreal scale;
    int steps;
  } cases[] = {{{40, 40}, 1, 0}, {{40, 40}, 1, 6}, {{40, 40}, 2, 6}, {{80, 80}, 1, 6},
               {{80, 80}, 1, 0}, {{40, 40}, 2, 0}, {{24, 24}, 2, 3}, {{48, 48}, 1, 3}};
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.size.width() << "@" << c.scale << " steps " << c.steps << " round "
                                      << round);
      ZVLoading loading;
      loading.resize(c.size);
      loading.startLoading();
      for (int i = 0; i < c.steps; ++i) loading.changeAngle();
      const QImage shot = Render(loading, c.scale);
      const QImage expected = Expected((QSizeF(c.size) * c.scale).toSize(), loading.angle());
      ASSERT_EQ(shot.size(), expected.size());
      int differing = 0;
      for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
          if (!controls_test::Near(shot.pixel(x, y), qRed(expected.pixel(x, y)), qGreen(expected.pixel(x, y)),
                                   qBlue(expected.pixel(x, y)), 2))
            ++differing;
      EXPECT_EQ(differing, 0);
    }
  }
  // Many sizes (more than the frames of the program's few are kept for)
  // each still draw their own picture, and a size seen again too.
  for (int round = 0; round < 2; ++round) {
    for (int side = 20; side < 44; side += 2) {
      SCOPED_TRACE(testing::Message() << "side " << side << " round " << round);
      ZVLoading loading;
      loading.resize(side, side);
      loading.startLoading();
      loading.changeAngle();
      const QImage shot = Render(loading, 1);
      const QImage expected = Expected(QSize(side, side), loading.angle());
      int differing = 0;
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
          if (!controls_test::Near(shot.pixel(x, y), qRed(expected.pixel(x, y)), qGreen(expected.pixel(x, y)),
                                   qBlue(expected.pixel(x, y)), 2))
            ++differing;
      EXPECT_EQ(differing, 0);
    }
  }
  EXPECT_GE(ZVLoading::SharedFrameSizes(), 1u);
  EXPECT_LE(ZVLoading::SharedFrameSizes(), 8u) << "the shared frames grow with every size drawn";
  // A picture of its own is never taken from the named frames.
  ZVLoading marked;
  marked.resize(40, 40);
  marked.setLoadingImage(MarkedPicture());
  marked.startLoading();
  for (int i = 0; i < 6; ++i) marked.changeAngle();
  EXPECT_TRUE(controls_test::Near(Render(marked, 1).pixel(36, 20), 255, 0, 0, 40));
}

}  // namespace
}  // namespace zvcontrols
