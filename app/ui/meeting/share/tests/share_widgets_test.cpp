/*
 * Checks the share widgets on an offscreen Qt by driving their controllers and reading back
 * geometry, scroll bar policies and pixels. For the desktop view the tests play the remote side
 * themselves: they report a share state, then a picture size, and the controller's change callback
 * makes the widget sync. Zoom choices go the other way, from the menu through the controller to
 * the viewer's config.
 */
#include "app/ui/meeting/share/share_widgets.h"

#include <QScrollBar>
#include <QTest>

#include "app/ui/meeting/share/tests/recording_sound.h"
#include "app/ui/meeting/share/tests/test_main_queue.h"
#include "platform/ui/tests/offscreen_qt.h"

namespace zvmeeting {
namespace {

// Accepts every call at once and never reports a size, so each test decides when the remote size
// arrives by calling onVNCCallBack. The last config is kept to check the rectangle sent.
class InstantViewer : public VncViewerPort {
 public:
  bool Start(uint64_t, const zvadaptors::VNCViewConfigObj&, std::weak_ptr<zvadaptors::VNCViewDelegate>) override {
    return true;
  }
  void Stop() override {}
  bool SetConfig(const zvadaptors::VNCViewConfigObj& c) override {
    last = c;
    return true;
  }
  bool GetConfig(zvadaptors::VNCViewConfigObj*) override { return true; }
  zvadaptors::VNCViewConfigObj last;
};

class NoHost : public VncHostPort {
 public:
  bool Start(const zvadaptors::VncHostConfigObj&) override { return true; }
  void SetConfig(const zvadaptors::VncHostConfigObj&) override {}
  void Stop() override {}
};

class VncViewWidgetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qt_test::StartOffscreenQt("share_widgets"); }
  void SetUp() override {
    DVNZVViewVNCCtrl::Deps deps;
    deps.viewer = viewer_;
    deps.host = std::make_shared<NoHost>();
    deps.post_main = main_.Poster();
    deps.stop_queue = &worker_;
    ctrl_ = DVNZVViewVNCCtrl::Create(std::move(deps));
    widget_ = std::make_unique<VncViewWidget>(ctrl_);
    // The menu strip's height is added so that the area below it is exactly 800 by 600, which the
    // expected geometries are worked from.
    widget_->resize(800, 600 + VncViewWidget::kTopHeight);
    widget_->show();
  }
  void TearDown() override {
    // The widget shares ownership of the controller, so both references must go here for it to end
    // before the queue and worker its deps point to.
    widget_.reset();
    ctrl_.reset();
    main_.Drain();
  }
  // Looks a row up by its tag, so the tests do not depend on the menu's order; -1 if no row has
  // it.
  int IndexOf(int64_t tag) { return widget_->scaleMenu()->findData(QVariant::fromValue<qlonglong>(tag)); }

  share_test::TestMainQueue main_;
  // Declared after main_ and so destroyed before it: the worker is joined while the main queue
  // still exists.
  SerialWorker worker_{"vnc-stop-wtest"};
  std::shared_ptr<InstantViewer> viewer_ = std::make_shared<InstantViewer>();
  std::shared_ptr<DVNZVViewVNCCtrl> ctrl_;
  std::unique_ptr<VncViewWidget> widget_;
};

TEST_F(VncViewWidgetTest, TheZoomMenuWaitsForTheRemoteSize) {
  EXPECT_EQ(widget_->scaleMenu()->count(), 7);
  ctrl_->OnUserVNCState(7, 2);
  EXPECT_FALSE(widget_->scaleMenu()->isEnabled());
  ctrl_->onVNCCallBack({400, 300});
  EXPECT_TRUE(widget_->scaleMenu()->isEnabled());
  EXPECT_EQ(widget_->scaleMenu()->currentIndex(), IndexOf(kScaleAuto));
  EXPECT_EQ(widget_->vncView()->geometry(), QRect(0, 0, 800, 600)) << "fitted to the visible area";
}

TEST_F(VncViewWidgetTest, HalfSizeIsCentredAndDoubleSizeScrolls) {
  ctrl_->OnUserVNCState(7, 2);
  ctrl_->onVNCCallBack({400, 300});
  // Emitted by hand to act as a user's choice, since setCurrentIndex does not emit activated and
  // the controller would not hear of it.
  widget_->scaleMenu()->activated(IndexOf(50));
  EXPECT_EQ(ctrl_->scale(), 50);
  // 200 × 150 in 800 × 600: insets 300 and 225.
  EXPECT_EQ(widget_->vncView()->geometry(), QRect(300, 225, 200, 150));
  // The viewer is given the scaled size at origin 0, 0; the centring insets stay with the widget.
  EXPECT_EQ(viewer_->last.rcView, (zvadaptors::ZVRect{0, 0, 200, 150}));
  ctrl_->onVNCCallBack({1920, 1080});
  // Twice 1920 by 1080 exceeds 800 by 600 both ways, so scrolling is allowed.
  widget_->scaleMenu()->activated(IndexOf(200));
  EXPECT_EQ(widget_->vncView()->size(), QSize(3840, 2160));
  EXPECT_EQ(widget_->scrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  widget_->scaleMenu()->activated(IndexOf(kScaleAuto));
  EXPECT_EQ(widget_->scrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // Auto gives the document view the whole visible area, whatever the remote proportions.
  EXPECT_EQ(widget_->vncView()->size(), QSize(800, 600));
}

TEST_F(VncViewWidgetTest, TheHostPlaceholderCoversTheViewWhileSharing) {
  ctrl_->UserVNCState(3, 2);
  QImage shot = widget_->grab().toImage();
  EXPECT_TRUE(widget_->hostPicture()->isVisible());
  EXPECT_TRUE(widget_->shareText()->isVisible());
  // The text sits 140 wide, centred, 150 above the middle of the region.
  EXPECT_EQ(widget_->shareText()->geometry(), QRect(330, 600 - (300 - 150) - 30, 140, 30));
  // This point near the corner is clear of the drawn screen and the text, so it shows the plain
  // fill: white now, the scroll area's background once sharing ends.
  EXPECT_EQ(shot.pixelColor(5, VncViewWidget::kTopHeight + 5), QColor(Qt::white));
  ctrl_->UserVNCState(3, 0);
  shot = widget_->grab().toImage();
  EXPECT_FALSE(widget_->hostPicture()->isVisible());
  EXPECT_EQ(shot.pixelColor(5, VncViewWidget::kTopHeight + 5), QColor(0x3A, 0x6E, 0xA5));
}

TEST(MediaShareWidgetTest, PicturesFollowTheShare) {
  qt_test::StartOffscreenQt("share_widgets");
  auto sound = std::make_shared<share_test::RecordingSound>();
  DVNZVViewMediaShareCtrl ctrl(sound, nullptr);
  MediaShareWidget widget(&ctrl);
  widget.resize(300, 300);
  // Declared after the widget that becomes its parent, so it is destroyed first and leaves the
  // parent's children; otherwise the parent would delete a stack object.
  QWidget tile;
  widget.setTile(&tile);
  widget.show();
  // At 300 by 300 the paint code gets centre 149 and s = 50: the speaker's body covers x 99 to 123
  // and the play sign starts at 124, so x 105 tells them apart.
  const QPoint speaker_body(150 - 50 + 5, 150);  // left of the centre: the speaker's body
  const QColor shape(0xC8, 0xD0, 0xDA);
  EXPECT_NE(widget.grab().toImage().pixelColor(speaker_body), shape) << "default picture: no speaker";
  ctrl.OnUserMediaShare(5, 9, 0, 2);
  EXPECT_EQ(widget.grab().toImage().pixelColor(speaker_body), shape) << "audio picture";
  EXPECT_FALSE(tile.isVisible());
  widget.setTile(nullptr);
}

}  // namespace
}  // namespace zvmeeting
