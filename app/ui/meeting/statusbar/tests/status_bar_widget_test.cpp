#include "app/ui/meeting/statusbar/status_bar_widget.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <vector>

#include "app/ui/controls/tests/fake_clock.h"
#include "app/ui/controls/tests/hostile_texts.h"
#include "platform/ui/tests/offscreen_qt.h"

namespace zvmeeting {
namespace {

// Keeps one speaker level that the controller can both read and set, so a test can see a slider
// move arrive in `volume`. The microphone stays at 0.5 and mute requests are dropped.
class LevelSound : public StatusBarSystemSound {
 public:
  std::optional<float> systemVolume() override { return volume; }
  std::optional<float> systemMicphone() override { return 0.5f; }
  void setSystemVolume(float v) override { volume = v; }
  void setSystemMicphone(float) override {}
  int32_t isDefautVolumeMute() override { return 0; }
  int32_t isDefautMicphoneMute() override { return 0; }
  void applyMuteForVolume(bool) override {}
  void applyMuteForMicphone(bool) override {}
  float volume = 0.5f;
};

class NullDevice : public StatusBarAudioDevice {
 public:
  void setCapVolume(int32_t) override {}
  void setPlayVolume(int32_t) override {}
  void setCapMute(bool) override {}
  void setPlayMute(bool) override {}
};

// The meeting as the controller sees it: fixed room, user and participant count, with two fields
// the tests work through. `param` holds whatever audio settings were last written, and `net` is
// the quality the next network check will read.
class ParamMeeting : public StatusBarMeeting {
 public:
  zvmodels::RoomInfoObj getCurrentRoomInfo() override {
    zvmodels::RoomInfoObj r;
    r.strRoomName = "Board room";
    return r;
  }
  std::optional<zvmodels::RoomUserInfoObj> getLocalUser() override {
    zvmodels::RoomUserInfoObj u;
    u.audioChannel.bHasAudio = 1;
    // Right 3 is what makes the role label read as the chair in the first test.
    u.bUserRight = 3;
    return u;
  }
  bool hasVideoCaptureDevice() override { return false; }
  zvmodels::AudioParamObj ReadAudioParam() override { return param; }
  void WriteAudioParam(const zvmodels::AudioParamObj& p) override { param = p; }
  void enableVideoDevices(bool) override {}
  // Read afresh on each call, so a test sets `net` first and then advances the clock to have the
  // change noticed.
  int64_t checkNetState() override { return net; }
  bool audioAuthorizationCheck() override { return true; }
  int32_t participantsCount() override { return 2; }
  void OnSysMsg(const std::string&) override {}
  zvmodels::RoomWndStateObj MainframeWndState() override { return {}; }
  void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj&) override {}
  void resetVncSession() override {}
  std::string readOemInfo(const std::string&) override { return {}; }
  void openURL(const std::string&) override {}
  zvmodels::AudioParamObj param;
  int64_t net = 4;
};

class StatusBarWidgetTest : public ::testing::Test {
 protected:
  // Runs once before the first fixture is built, because Qt needs its application object before
  // any widget is constructed.
  static void SetUpTestSuite() { qt_test::StartOffscreenQt("statusbar_widgets"); }
  StatusBarWidgetTest() {
    DVNZVViewStatusBarCtrl::Deps d;
    d.meeting = &meeting_;
    d.sound = &sound_;
    d.makeAudioDevice = [] { return std::make_unique<NullDevice>(); };
    d.clock = &clock_;
    // Returning the key makes the expected captions independent of any language.
    d.text = [](const std::string& k) { return k; };
    ctrl_ = std::make_unique<DVNZVViewStatusBarCtrl>(std::move(d));
    widget_ = std::make_unique<StatusBarWidget>(ctrl_.get());
    widget_->resize(900, StatusBarWidget::kHeight);
    // The widget is attached before the controller gets its first calls, so what these calls
    // report can reach it. The bar is therefore filled in before it is shown.
    ctrl_->initStatusBar();
    ctrl_->OnUserUpdateInfo();
    ctrl_->languageChanged();
    widget_->show();
  }
  // The widget was built on a raw pointer to the controller, so it goes first. The controller in
  // turn borrows the fakes, which are declared before it and so outlive it.
  ~StatusBarWidgetTest() override {
    widget_.reset();
    ctrl_.reset();
  }
  ParamMeeting meeting_;
  LevelSound sound_;
  controls_test::FakeClock clock_;
  std::unique_ptr<DVNZVViewStatusBarCtrl> ctrl_;
  std::unique_ptr<StatusBarWidget> widget_;
};

TEST_F(StatusBarWidgetTest, ShowsRoomRoleLevelsAndNetwork) {
  EXPECT_EQ(widget_->roomButton()->text(), "Board room");
  EXPECT_EQ(widget_->role()->text(), "statusbarView_role_Chair");
  // The fake's level of 0.5 reads as 50 on the slider.
  EXPECT_EQ(widget_->volumeSlider()->value(), 50);
  EXPECT_EQ(widget_->netState()->level(), 4);
  // The tooltip is two texts joined without a separator: the heading's key and the key ending in
  // the level, here 4.
  EXPECT_EQ(widget_->netState()->toolTip(), "statusbarView_netState_HeadstatusbarView_netState_Tip4");
  // Four bars filled, the fifth empty (bars 3 wide, 1 apart, in 22 × 16).
  const QImage net = widget_->netState()->grab().toImage();
  // Bars start every 4 pixels, so x = 13 is the middle of the fourth bar (12 to 14) and x = 17
  // that of the fifth (16 to 18). The bottom row is inside even the shortest bar.
  EXPECT_EQ(net.pixelColor(13, net.height() - 1), QColor::fromRgba(NetStateImage::kFilled));
  EXPECT_EQ(net.pixelColor(17, net.height() - 1), QColor::fromRgba(NetStateImage::kEmpty));
}

// The room's name is the chair's text: on the button it is neither markup
// nor a mnemonic and keeps to its width (the whole name in the tooltip);
// in the room information it is plain and isolated from the captions.
TEST_F(StatusBarWidgetTest, ARoomNameShowsAsItsOwnTextOnTheButtonAndInTheInformation) {
  const zvtests::ResourceGuard guard;
  const int requests = zvtests::ResourceRequests();
  for (const auto& h : zvtests::HostileTexts()) {
    SCOPED_TRACE(h.label);
    zvmodels::RoomInfoObj room;
    room.strRoomName = h.utf8;
    ctrl_->setRoomInfo(room);
    const QString on_button = zvtests::ShownOnButton(widget_->roomButton()->text());
    EXPECT_FALSE(zvtests::HasDirectionalControl(on_button));
    // A name that fits must appear unchanged. A differing one must be a cut one: an ellipsis
    // (U+2026) at the end, the rest a true beginning of the name, and the whole name in the
    // tooltip.
    if (on_button != h.plain) {
      EXPECT_TRUE(on_button.endsWith(QChar(0x2026))) << on_button.toStdString();
      EXPECT_TRUE(h.plain.startsWith(on_button.chopped(1)));
      const auto tip = zvtests::ShownFor(widget_->roomButton()->toolTip());
      EXPECT_EQ(tip.text, h.plain);
      EXPECT_EQ(tip.resource_loads, 0);
    }
    EXPECT_LE(widget_->roomButton()->sizeHint().width(), StatusBarWidget::kRoomTitleWidth + 40);
    const auto info = zvtests::ShownByLabel(widget_->roomInfoText());
    EXPECT_FALSE(info.rich);
    EXPECT_TRUE(zvtests::IsolatedIn(info.text, h.plain)) << info.text.toStdString();
    // Painting the information forces any resource its text refers to to be requested now, before
    // the count is compared below.
    widget_->roomInfo()->grab();
  }
  EXPECT_EQ(zvtests::ResourceRequests(), requests) << "the room information asked for a file";
}

// The room information's captions: a Latin one ("Room ID:") is followed
// by a space, a Chinese one ending in its full-width colon directly by its
// value (a space there stands as a gap).
TEST_F(StatusBarWidgetTest, TheRoomInformationSpacesOnlyAfterALatinColon) {
  // A second controller is needed because the fixture's lookup returns bare keys, which end in no
  // colon. It shares the fixture's fakes; the widget is declared after it and so is destroyed
  // first.
  DVNZVViewStatusBarCtrl::Deps d;
  d.meeting = &meeting_;
  d.sound = &sound_;
  d.makeAudioDevice = [] { return std::make_unique<NullDevice>(); };
  d.clock = &clock_;
  d.text = [](const std::string& key) -> std::string {
    if (key == "statusbarView_lab_RoomName") return "\xE4\xBC\x9A\xE8\xAE\xAE\xE5\xAE\xA4\xEF\xBC\x9A";  // 会议室：
    if (key == "statusbarView_lab_RoomID") return "Room ID:";
    if (key == "statusbarView_lab_OnlineCount") return "\xE5\x9C\xA8\xE7\xBA\xBF\xEF\xBC\x9A";  // 在线：
    if (key == "statusbarView_lab_Role") return "Role:";
    return key;
  };
  DVNZVViewStatusBarCtrl ctrl(std::move(d));
  StatusBarWidget widget(&ctrl);
  ctrl.initStatusBar();
  ctrl.OnUserUpdateInfo();
  ctrl.languageChanged();
  zvmodels::RoomInfoObj room;
  room.strRoomName = "Board room";
  room.dwRoomID = 101;
  ctrl.setRoomInfo(room);
  const QStringList lines = zvtests::ShownByLabel(widget.roomInfoText()).text.split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('|')).toStdString();
  // The isolate mark U+2068 follows the full-width colon at once, which shows both that no space
  // was put in and that the name is isolated.
  EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8("\xE4\xBC\x9A\xE8\xAE\xAE\xE5\xAE\xA4\xEF\xBC\x9A\u2068Board room")))
      << lines[0].toStdString();
  EXPECT_EQ(lines[1], QStringLiteral("Room ID: 101"));
  EXPECT_FALSE(lines[2].contains(QString::fromUtf8("\xEF\xBC\x9A "))) << lines[2].toStdString();
  EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Role: "))) << lines[3].toStdString();
}

TEST_F(StatusBarWidgetTest, MovingTheSpeakerSliderChangesTheMeetingVolume) {
  QSlider* s = widget_->volumeSlider();
  s->setFocus();
  // End takes the slider to its maximum: 100 in the meeting's parameters and 1.0 in the system
  // volume. Home takes it to 0, which also turns the speaker button to its off state.
  QTest::keyClick(s, Qt::Key_End);
  EXPECT_EQ(meeting_.param.nPlayVolume, 100);
  EXPECT_FLOAT_EQ(sound_.volume, 1.0f);
  QTest::keyClick(s, Qt::Key_Home);
  EXPECT_EQ(meeting_.param.nPlayVolume, 0);
  EXPECT_EQ(widget_->volumeButton()->property("state").toInt(), kButtonOff);
}

TEST_F(StatusBarWidgetTest, TheTipAppearsOnLossAndItsButtonClosesIt) {
  meeting_.net = 0;
  clock_.Advance(5);
  EXPECT_TRUE(widget_->tip()->isVisible());
  EXPECT_EQ(widget_->netState()->level(), 0);
  auto* ok = widget_->tip()->findChild<QPushButton*>();
  ASSERT_TRUE(ok);
  // Text and button share the tip's centre line.
  widget_->tip()->resize(300, 90);
  // Lets the layout settle at the new size before positions are measured.
  QApplication::processEvents();
  auto* text = widget_->tip()->findChild<QLabel*>();
  ASSERT_TRUE(text);
  const int middle = widget_->tip()->width() / 2;
  const int text_ink = text->fontMetrics().horizontalAdvance(text->text());
  // The label may be wider than its text, so its own centre proves little. This works out where
  // the text is drawn inside the label, limited to the label's width, and the centre of that is
  // compared: at a tip width of 300 it must lie between 148 and 152.
  const QRect drawn = QStyle::alignedRect(text->layoutDirection(), text->alignment(),
                                          QSize(std::min(text_ink, text->contentsRect().width()), 1),
                                          text->contentsRect());
  EXPECT_NEAR(text->mapTo(widget_->tip(), drawn.center()).x(), middle, 2);
  EXPECT_NEAR(ok->geometry().center().x(), middle, 2);
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(widget_->tip()->isVisible());
  // The network is still at 0 here, so another check must not bring back a tip the user has
  // closed.
  clock_.Advance(5);
  EXPECT_FALSE(widget_->tip()->isVisible());
}

// The network check runs every few seconds for the whole meeting: a check
// that finds everything as it was repaints nothing; a changed quality
// repaints the image.
TEST_F(StatusBarWidgetTest, AnUnchangedNetworkCheckRepaintsNothing) {
  class Paints : public QObject {
   public:
    // Installed on the application, the filter sees events for all objects. Returning false lets
    // each one go on to its receiver, so recording changes nothing.
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint) painted.push_back(o);
      return false;
    }
    std::vector<QObject*> painted;
  } paints;
  ctrl_->startUpdateNetState();
  // The shown bar's first paints settle.
  QTest::qWait(50);
  // Installed only after the wait, or the paints of the bar's first showing would be counted.
  qApp->installEventFilter(&paints);
  for (int i = 0; i < 3; ++i) {
    clock_.Advance(DVNZVViewStatusBarCtrl::kNetCheckSeconds);
    // Repaints asked for by a check are queued, so they must be delivered here to be recorded.
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(paints.painted.empty()) << paints.painted.size() << " paints, the first of a "
                                      << (paints.painted.empty() ? "" : paints.painted[0]->metaObject()->className());
  meeting_.net = 2;
  clock_.Advance(DVNZVViewStatusBarCtrl::kNetCheckSeconds);
  QCoreApplication::processEvents();
  qApp->removeEventFilter(&paints);
  EXPECT_EQ(widget_->netState()->level(), 2);
  EXPECT_NE(std::find(paints.painted.begin(), paints.painted.end(), widget_->netState()), paints.painted.end());
}

// The bars read as the quality: as many filled as the level, and with no
// network none filled, the tallest bar empty and a red mark beside them
// (five red bars were taken for full signal).
TEST(NetStateImageTest, FilledBarsFollowTheLevelAndNoNetworkFillsNone) {
  // There is no fixture here, so Qt is started before the first widget is made.
  qt_test::StartOffscreenQt("statusbar_widgets");
  for (int level = 0; level <= 5; ++level) {
    SCOPED_TRACE(level);
    NetStateImage net;
    net.resize(22, 16);
    net.setLevel(level);
    const QImage image = net.grab().toImage();
    int filled = 0;
    for (int bar = 0; bar < 5; ++bar) {
      // Samples the middle of each bar at x = 1, 5, 9, 13 and 17 in the bottom row, so level 3
      // must give three filled samples.
      const QColor bottom = image.pixelColor(bar * 4 + 1, image.height() - 1);
      if (bottom == QColor::fromRgba(NetStateImage::kFilled)) ++filled;
    }
    EXPECT_EQ(filled, level);
    // Near the top only the fifth bar is hit, and it is filled at level 5 alone.
    const QColor tallest_top = image.pixelColor(17, 1);
    EXPECT_EQ(tallest_top, QColor::fromRgba(level == 5 ? NetStateImage::kFilled : NetStateImage::kEmpty));
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Counts a pixel as red only when red leads both other channels by more than 60: (220, 60,
        // 50) counts, (200, 150, 100) does not, as 200 is below 210.
        if (c.red() > c.green() + 60 && c.red() > c.blue() + 60) ++red;
      }
    if (level == 0) {
      EXPECT_GT(red, 6) << "no network shows its red mark";
    } else {
      EXPECT_EQ(red, 0);
    }
  }
}

}  // namespace
}  // namespace zvmeeting
