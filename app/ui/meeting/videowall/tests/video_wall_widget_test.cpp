// The wall on screen (Qt's offscreen platform) with real video: the
// synthetic camera's preview in the local user's tile and the camera's
// encoded stream decoded by the meeting's render manager in another user's
// tile. Pixel probes check that each tile paints its sender's pattern and
// that the picture moves; a drag made of a synthesised press and release
// moves a video to another tile; a double click shows one video alone; a
// user leaving frees the tile; the statistics line reports the stream.
// The engine's headers use names Qt defines as macros: they come first.
#include "app/adaptors/tests/media/video_fixture.h"

#include <gtest/gtest.h>

#include <QTest>
#include <atomic>

#include "app/ui/meeting/videowall/adaptor_wall_services.h"
#include "app/ui/meeting/videowall/frame_sink.h"
#include "app/ui/meeting/videowall/tests/wall_fixture.h"
#include "app/ui/meeting/videowall/video_area_widget.h"
#include "platform/ui/main_loop_bridge.h"
#include "platform/ui/tests/offscreen_qt.h"
#include "platform/ui/tests/qt_wait.h"

namespace zvadaptors_test {
IComponentFactory* VideoEngineTest::factory_ = nullptr;
platform::video::SyntheticCameraConfig VideoEngineTest::saved_camera_;
}  // namespace zvadaptors_test

namespace videowall_test {
namespace {

using namespace std::chrono_literals;

// Hands the camera's encoded pictures to a render of the meeting's manager,
// as the media transport does with what it receives.
class Relay : public IVideoDataSink {
 public:
  explicit Relay(IVideoRenderManager* to) : to_(to) {}
  int OnVideoData(uint64_t, const uint8_t* data, uint32_t length, int8_t) override {
    if (const uint32_t id = id_.load()) to_->Write(id, data, length);
    return 0;
  }
  void Retarget(uint32_t id) { id_.store(id); }

 private:
  IVideoRenderManager* to_;
  std::atomic<uint32_t> id_{0};
};

// Where a picture of `pic` size lies in a tile of `tile` size (scaled to fit,
// centred).
QRectF PictureRect(QSize tile, QSize pic) {
  QSizeF s = pic;
  s.scale(QSizeF(tile), Qt::KeepAspectRatio);
  return QRectF((tile.width() - s.width()) / 2, (tile.height() - s.height()) / 2, s.width(), s.height());
}

int BarPosition(const QImage& tile, QSize picture);

// The synthetic camera's background at fractions (fx, fy) of the picture:
// blue grows to the right, green downwards, red 96. Probes avoid the moving
// bar (and the coding's smear around its edges) and the picture number in
// the top rows.
bool MatchesCameraPattern(const QImage& tile, QSize picture, int* mismatches) {
  const QRectF r = PictureRect(tile.size(), picture);
  const int bar = BarPosition(tile, picture);
  int bad = 0;
  for (double fy : {0.3, 0.5, 0.8}) {
    for (double fx : {0.1, 0.3, 0.5, 0.7, 0.9}) {
      const int x = static_cast<int>(r.x() + fx * r.width());
      if (bar >= 0 && std::abs(x - bar) < r.width() * 0.12) continue;
      const QRgb px = tile.pixel(x, static_cast<int>(r.y() + fy * r.height()));
      if (!qt_test::Near(px, 96, static_cast<int>(fy * 255), static_cast<int>(fx * 255), 40)) ++bad;
    }
  }
  *mismatches = bad;
  return bad == 0;
}

// The x of the white bar's middle along the picture's middle row, or -1.
int BarPosition(const QImage& tile, QSize picture) {
  const QRectF r = PictureRect(tile.size(), picture);
  const int y = static_cast<int>(r.center().y());
  int first = -1, last = -1;
  for (int x = static_cast<int>(r.left()); x < static_cast<int>(r.right()); ++x) {
    const QRgb px = tile.pixel(x, y);
    if (qRed(px) > 230 && qGreen(px) > 230 && qBlue(px) > 230) {
      if (first < 0) first = x;
      last = x;
    }
  }
  return first < 0 ? -1 : (first + last) / 2;
}

// A double click as Qt delivers one from the window system: press, release,
// double-click (the second press), release.
void DoubleClick(QWidget* w, QPoint at) {
  const QPointF local(at);
  const QPointF global(w->mapToGlobal(at));
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                            QEvent::MouseButtonRelease}) {
    const bool down = type != QEvent::MouseButtonRelease;
    QMouseEvent e(type, local, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
}

class VideoWallWidgetTest : public zvadaptors_test::VideoEngineTest {
 protected:
  void SetUp() override {
    qt_test::StartOffscreenQt("videowall");
    bridge_ = std::make_unique<platform::ui::MainLoopBridge>(loop_);
    camera_ = MakeCamera();
    ASSERT_EQ(camera_.As(IID_IVideoRenderManager, &preview_), S_OK);
    remote_ = MakeRemoteRenders();
    IVideoRenderManager* preview = preview_.Get();
    IVideoRenderManager* remote = remote_.Get();
    relay_ = std::make_unique<Relay>(remote);
    media_ = std::make_unique<AdaptorWallMedia>(
        [this, preview, remote](bool local, uint64_t index) {
          IVideoRenderManager* manager = local ? preview : remote;
          return zvadaptors::VideoRenderManagerAdaptor::initWithLookup([manager] { return manager; }, local, index,
                                                                        loop_.GetHandle());
        },
        [] { return static_cast<IMultiAVMP*>(nullptr); });
    directory_.local = 1;
    directory_.Add(1, "alice");
    directory_.Add(2, "bob");
    directory_.Add(3, "carol");
    directory_.room.dwVideoBrdCount = 9;
    VideoItemContext context{&directory_, media_.get(), &named_, &clock_, loop_.GetHandle()};
    area_ = std::make_unique<DVNZVViewVideoAreaWidget>(context, &host_);
    area_->resize(800, 632);
    area_->show();
    ASSERT_TRUE(qt_test::SpinUntil([&] { return area_->view_VideoWidgetArea()->height() == 600; }, 2s));
    host_.current.layoutMode = 3;
    host_.current.splitArea.userData = 4;
    area_->ctrl().setWndState(host_.current);

    ASSERT_EQ(camera_->AddDataSink(relay_.get(), 0), S_OK);
    Video_Param p = Small();
    ASSERT_EQ(camera_->StartCapture(&p), S_OK);
  }
  void TearDown() override {
    if (camera_) {
      camera_->StopCapture();
      camera_->RemoveDataSink(relay_.get());
    }
    area_.reset();
    media_.reset();
    bridge_.reset();
  }
  // Starts bob's (received) and alice's (own) videos: bob in tile 0.
  void StartVideos() {
    ASSERT_TRUE(area_->ctrl().onUserVideoState(2, 2, 0));
    ASSERT_TRUE(area_->ctrl().onUserVideoState(1, 2, 0));
    ZVViewVideoItem* bob = area_->ctrl().videoItems()[0].get();
    ASSERT_EQ(bob->userID, 2u);
    relay_->Retarget(bob->userRenderID());
    ASSERT_TRUE(qt_test::SpinUntil(
        [&] {
          clock_.Advance(0.05);
          return bob->state == kItemPlaying && area_->ctrl().videoItems()[1]->state == kItemPlaying &&
                 bob->frameSink()->frameCount() > 3 && area_->ctrl().videoItems()[1]->frameSink()->frameCount() > 3;
        },
        10s));
  }
  QImage Grab(QWidget* w) {
    w->repaint();
    return w->grab().toImage();
  }
  // Grabs `w` until its bar moved from where it was; false on time-out.
  bool PictureMoves(QWidget* w, QSize picture) {
    const int before = BarPosition(Grab(w), picture);
    return qt_test::SpinUntil(
        [&] {
          const int now = BarPosition(Grab(w), picture);
          return now >= 0 && now != before;
        },
        5s);
  }

  platform::MainRunLoop loop_;
  std::unique_ptr<platform::ui::MainLoopBridge> bridge_;
  controls_test::FakeClock clock_;
  zvcontrols::NamedTimers named_{clock_};
  MemoryDirectory directory_;
  RecordingHost host_;
  FRAMEWORKSDK::ComPtr<IVideoDevice> camera_;
  FRAMEWORKSDK::ComPtr<IVideoRenderManager> preview_;
  FRAMEWORKSDK::ComPtr<IVideoRenderManager> remote_;
  std::unique_ptr<Relay> relay_;
  std::unique_ptr<AdaptorWallMedia> media_;
  std::unique_ptr<DVNZVViewVideoAreaWidget> area_;
};

TEST_F(VideoWallWidgetTest, TilesPaintTheirSendersMovingPictures) {
  StartVideos();
  const QSize picture(320, 240);
  for (size_t i : {0u, 1u}) {
    SCOPED_TRACE(i);
    ZVViewVideoItemWidget* w = area_->tileWidget(i);
    ASSERT_TRUE(w && w->isVisible());
    int mismatches = 0;
    EXPECT_TRUE(MatchesCameraPattern(Grab(w), picture, &mismatches)) << mismatches << " probes off the pattern";
    EXPECT_TRUE(PictureMoves(w, picture));
  }
  // The empty tiles show the no-video background, not a picture.
  const QImage empty = Grab(area_->tileWidget(2));
  EXPECT_TRUE(qt_test::Near(empty.pixel(5, empty.height() / 2), 0x24, 0x28, 0x2f, 12));

  // The statistics line of the received stream: its rate and its size.
  ZVViewVideoItem* bob = area_->ctrl().videoItems()[0].get();
  bob->setHiddenVideoInfo(false);
  ASSERT_TRUE(qt_test::SpinUntil(
      [&] {
        clock_.Advance(2.0);
        return bob->getVideoInfo().find(" * ") != std::string::npos && bob->getVideoInfo().find("0F") != 0;
      },
      5s));
  EXPECT_NE(bob->getVideoInfo().find("320 * 240"), std::string::npos) << bob->getVideoInfo();
}

TEST_F(VideoWallWidgetTest, DraggingATileMovesItsVideoAndPublishesPositions) {
  StartVideos();
  ZVViewVideoItemWidget* from = area_->tileWidget(0);
  ZVViewVideoItemWidget* to = area_->tileWidget(3);
  const QPoint press = from->rect().center();
  const QPoint release = from->mapFrom(area_.get(), to->mapTo(area_.get(), to->rect().center()));
  QTest::mousePress(from, Qt::LeftButton, {}, press);
  QTest::mouseMove(from, release);
  QTest::mouseRelease(from, Qt::LeftButton, {}, release);
  EXPECT_EQ(area_->ctrl().videoItems()[3]->userID, 2u);
  EXPECT_EQ(area_->ctrl().videoItems()[0]->userID, 0u);
  ASSERT_EQ(host_.distributed.size(), 1u);
  bool named = false;
  for (const auto& block : host_.distributed[0].splitArea.dataBlockList) named |= block->dataID == 2 && block->pos == 3;
  EXPECT_TRUE(named);
  // The picture follows: bob's stream now paints in the fourth tile.
  int mismatches = 0;
  EXPECT_TRUE(MatchesCameraPattern(Grab(area_->tileWidget(3)), {320, 240}, &mismatches)) << mismatches;
  EXPECT_TRUE(PictureMoves(area_->tileWidget(3), {320, 240}));
}

TEST_F(VideoWallWidgetTest, DoubleClickShowsOneVideoAloneAndUserLeavingFreesTheTile) {
  StartVideos();
  DoubleClick(area_->tileWidget(0), area_->tileWidget(0)->rect().center());
  ASSERT_FALSE(host_.applied.empty());
  const zvmodels::RoomWndStateObj& asked = host_.applied.back();
  EXPECT_EQ(asked.fullDataBlock.dataType, 6);
  EXPECT_EQ(asked.fullDataBlock.dataID, 2u);
  host_.current.copy(asked);
  area_->ctrl().setWndState(host_.current);
  ZVViewVideoItemWidget* single = area_->singleVideoWidget();
  ASSERT_TRUE(single->isVisible());
  EXPECT_EQ(single->size(), area_->view_VideoWidgetArea()->size());
  EXPECT_FALSE(area_->view_MultiVideoWidget()->isVisible());
  EXPECT_TRUE(PictureMoves(single, {320, 240}));

  // Back to the wall; then bob leaves and his tile is empty again.
  host_.current.fullDataBlock.dataType = 0;
  host_.current.fullDataBlock.dataID = 0;
  area_->ctrl().setWndState(host_.current);
  EXPECT_TRUE(PictureMoves(area_->tileWidget(0), {320, 240}));
  area_->ctrl().OnUserLeave(2);
  EXPECT_EQ(area_->ctrl().videoItems()[0]->state, kItemNoUser);
  const QImage freed = Grab(area_->tileWidget(0));
  EXPECT_EQ(BarPosition(freed, {320, 240}), -1);
  EXPECT_EQ(media_->renderCount(), 1u) << "only alice's preview still renders";
}

}  // namespace
}  // namespace videowall_test
