// The wall's widgets on Qt's offscreen platform without the video engine:
// what a tile paints in each state, which mouse actions it reports, the
// layout window's buttons and choices, and the centre layouts' panes.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QTest>

#include "app/ui/controls/tests/hostile_texts.h"
#include "app/ui/meeting/videowall/centre_layout_widgets.h"
#include "app/ui/meeting/videowall/layout_set_window.h"
#include "app/ui/meeting/videowall/tests/wall_fixture.h"
#include "app/ui/meeting/videowall/video_area_widget.h"
#include "app/ui/meeting/videowall/video_item_widget.h"
#include "platform/media_times.h"
#include "platform/tests/media_times_notes.h"
#include "platform/ui/tests/offscreen_qt.h"
#include "platform/video/camera.h"
#include "platform/ui/tests/qt_wait.h"

namespace videowall_test {
namespace {

struct Reports : ZVViewVideoItemDelegate {
  std::vector<std::string> seen;
  void onMenuPopup(ZVViewVideoItemWidget*, QPoint) override { seen.push_back("menu"); }
  void onVideoItemBeginDrag(ZVViewVideoItemWidget*, QPoint) override { seen.push_back("begin"); }
  void onVideoItemDragIng(QPoint) override { seen.push_back("drag"); }
  void onVideoItemEndDrag(ZVViewVideoItemWidget*, QPoint) override { seen.push_back("end"); }
  void onDoubleClicked(ZVViewVideoItemWidget*) override { seen.push_back("double"); }
};

void Send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods = {}) {
  const bool down = type != QEvent::MouseButtonRelease;
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, down ? button : Qt::NoButton, mods);
  QCoreApplication::sendEvent(w, &e);
}

void DoubleClick(QWidget* w, QPoint at) {
  for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                         QEvent::MouseButtonRelease})
    Send(w, t, at, Qt::LeftButton);
}

class WidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_test::StartOffscreenQt("videowall");
    m.directory.Add(1, "me");
    m.directory.Add(2, "bob");
  }
  QImage Grab(QWidget* w) {
    w->repaint();
    return w->grab().toImage();
  }
  Meeting m;
};

// The video area is a panel of the meeting window: made before it is
// placed, its own updates never show it as a window of its own; placed, it
// follows whether the wall is shown; standing alone and shown by its owner
// (a test window), it stays shown.
TEST_F(WidgetsTest, TheVideoAreaNeverShowsItselfAsAWindowOfItsOwn) {
  RecordingHost host;
  auto visibleWindows = [] {
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) shown += w->isVisible();
    return shown;
  };
  const int before = visibleWindows();
  zvmodels::RoomWndStateObj shown;
  shown.layoutMode = 3;
  shown.splitArea.userData = 4;
  DVNZVViewVideoAreaWidget area(m.Context(), &host);
  area.ctrl().setWndState(shown);
  area.syncTiles();
  area.resize(400, 300);
  area.viewDidResize();
  m.RunPosted();
  QCoreApplication::processEvents();
  ASSERT_TRUE(area.ctrl().areaVisible());
  EXPECT_FALSE(area.isVisible()) << "the unplaced area showed itself";
  EXPECT_EQ(visibleWindows(), before);

  QWidget window;
  window.resize(800, 600);
  area.setParent(&window);
  window.show();
  area.syncTiles();
  EXPECT_TRUE(area.isVisible()) << "placed in a window, the wall is shown";
  EXPECT_FALSE(area.isWindow());

  area.setParent(nullptr);
  area.show();
  area.syncTiles();
  EXPECT_TRUE(area.isVisible()) << "an area its owner shows alone is hidden again";
  area.hide();
}

TEST_F(WidgetsTest, TilePaintsEachState) {
  ZVViewVideoItem item(m.Context());
  ZVViewVideoItemWidget w(&item);
  w.resize(320, 180);
  const QPoint centre(160, 90);
  // Empty: the background and the camera logo in the middle.
  QImage img = Grab(&w);
  const QRgb logo = img.pixel(centre.x() - 10, centre.y());
  EXPECT_TRUE(qt_test::Near(logo, 0x6b, 0x74, 0x80, 6));
  EXPECT_FALSE(qt_test::Near(img.pixel(5, 90), 0x6b, 0x74, 0x80, 6));
  // Playing: the picture fills the tile (same aspect ratio).
  ASSERT_TRUE(item.setUserVideo(2, 0));
  ASSERT_TRUE(item.startVideo());
  m.media.Draw(item.renderKey(), 10, 200, 30, 32, 18);
  m.RunPosted();
  img = Grab(&w);
  EXPECT_TRUE(qt_test::Near(img.pixel(centre.x(), centre.y()), 10, 200, 30, 2));
  EXPECT_TRUE(qt_test::Near(img.pixel(2, 170), 10, 200, 30, 2));
  // Paused: the veil with the white pause disc, no picture.
  item.pauseVideo();
  img = Grab(&w);
  EXPECT_TRUE(qt_test::Near(img.pixel(centre.x() - 15, centre.y()), 255, 255, 255, 60));
  EXPECT_FALSE(qt_test::Near(img.pixel(2, 170), 10, 200, 30, 20));
  // Removed: the empty tile again.
  item.removeVideo();
  img = Grab(&w);
  EXPECT_TRUE(qt_test::Near(img.pixel(centre.x() - 10, centre.y()), 0x6b, 0x74, 0x80, 6));
}

// With the media-time notes on, a tile notes the number the camera stamped
// into each picture it paints, with its user; with them off it notes
// nothing.
TEST_F(WidgetsTest, TileNotesThePictureItPaintsOnlyWhenTheNotesAreOn) {
  ZVViewVideoItem item(m.Context());
  ZVViewVideoItemWidget w(&item);
  w.resize(320, 180);
  ASSERT_TRUE(item.setUserVideo(2, 0));
  ASSERT_TRUE(item.startVideo());
  // The camera's picture as the render hands it over: bytes alpha, red,
  // green, blue.
  const auto draw = [&](uint64_t number) {
    std::vector<uint8_t> bgra(static_cast<size_t>(640) * 360 * 4);
    platform::video::DrawSyntheticPicture(bgra.data(), 640, 360, 640 * 4, number);
    std::vector<uint8_t> argb(bgra.size());
    for (size_t i = 0; i < bgra.size(); i += 4) {
      argb[i] = bgra[i + 3];
      argb[i + 1] = bgra[i + 2];
      argb[i + 2] = bgra[i + 1];
      argb[i + 3] = bgra[i];
    }
    m.media.renders[static_cast<uint32_t>(item.renderKey())].sink->target()->Draw(argb.data(), argb.size(), 640, 360);
    m.media.Event(item.renderKey());
    m.RunPosted();
    Grab(&w);
  };
  zorvex_test::MediaTimesNotes notes;
  notes.Off();
  draw(41);
  EXPECT_FALSE(notes.Exists()) << "the tile noted a paint with the notes off";
  notes.On();
  const int64_t before = platform::SteadyNowNs();
  draw(0x5a5a);
  draw(43);
  const int64_t after = platform::SteadyNowNs();
  const auto read = notes.Read("painted");
  ASSERT_GE(read.size(), 2u);
  EXPECT_EQ(read.front().number, 0x5a5a);
  EXPECT_EQ(read.back().number, 43);
  for (const auto& n : read) {
    EXPECT_EQ(n.who, 2u);
    EXPECT_GE(n.ns, before);
    EXPECT_LE(n.ns, after);
  }
}

TEST_F(WidgetsTest, TileTellsItsLabelsAsItsAccessibleName) {
  ZVViewVideoItem item(m.Context());
  ZVViewVideoItemWidget w(&item);
  w.resize(320, 180);
  EXPECT_EQ(w.accessibleName(), QString());
  ASSERT_TRUE(item.setUserVideo(2, 0));
  item.setUserName("Bob", 1);
  ASSERT_TRUE(item.startVideo());
  item.setHiddenUserName(false);
  m.media.renders[static_cast<uint32_t>(item.renderKey())].stats = {25, 480500, 320, 240};
  m.media.Draw(item.renderKey(), 10, 200, 30);
  m.RunPosted();
  // Playing, statistics hidden: the name only.
  EXPECT_EQ(w.accessibleName(), QStringLiteral("Bob"));
  // Shown: a second line, and it follows the render's figures as the
  // statistics timer reads them.
  item.setHiddenVideoInfo(false);
  EXPECT_EQ(w.accessibleName(), QStringLiteral("Bob\n480K 25F 320 * 240"));
  m.media.renders[static_cast<uint32_t>(item.renderKey())].stats = {12, 1999, 640, 360};
  m.clock.Advance(2.0);
  EXPECT_EQ(w.accessibleName(), QStringLiteral("Bob\n1K 12F 640 * 360"));
  // Stopped: the statistics go, the name stays; removed: nothing.
  item.stopVideo();
  EXPECT_EQ(w.accessibleName(), QStringLiteral("Bob"));
  item.removeVideo();
  EXPECT_EQ(w.accessibleName(), QString());
}

// A tile's name strip shows the participant's name as written (no override
// turns it or the channel number round) and keeps within the tile: the
// top row's right end looks as it does under a short name.
TEST_F(WidgetsTest, ATilesNameIsItsOwnTextAndKeepsWithinTheTile) {
  ZVViewVideoItem item(m.Context());
  ZVViewVideoItemWidget w(&item);
  w.resize(320, 180);
  ASSERT_TRUE(item.setUserVideo(2, 0));
  item.setHiddenUserName(false);
  item.setUserName("Bob", 1);
  const QPoint right_end(w.width() - 3, 8);
  const QRgb plain_end = w.grab().toImage().pixel(right_end);
  for (const auto& h : zvtests::HostileTexts()) {
    SCOPED_TRACE(h.label);
    item.setUserName(h.utf8, 2);
    EXPECT_EQ(w.accessibleName(), h.plain + QStringLiteral(" [1]"));
    EXPECT_EQ(w.grab().toImage().pixel(right_end), plain_end);
  }
}

// A tile's name line, its statistics line and its centre icon (loading
// ring, pause disc) never lie over one another, nor past the tile, at the
// sizes the layouts give tiles: from a large grid tile down to the strip's
// and a picture in picture's small ones. The icon is painted where the tile
// says it is.
TEST_F(WidgetsTest, ATilesLabelsAndIconNeverOverlapAtAnyTileSize) {
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{320, 180}, {186, 133}, {132, 87}, {132, 74}, {120, 68}, {80, 56}, {64, 36}, {48, 30}};
  for (const bool paused : {false, true}) {
    for (const Size& size : sizes) {
      SCOPED_TRACE(::testing::Message() << (paused ? "paused " : "loading ") << size.w << "x" << size.h);
      ZVViewVideoItem item(m.Context());
      ZVViewVideoItemWidget w(&item);
      w.resize(size.w, size.h);
      ASSERT_TRUE(item.setUserVideo(2, 0));
      item.setUserName("Bob", 1);
      ASSERT_TRUE(item.startVideo());
      item.setHiddenUserName(false);
      item.setHiddenVideoInfo(false);
      if (paused) {
        m.media.renders[static_cast<uint32_t>(item.renderKey())].stats = {15, 412000, 1280, 720};
        m.media.Draw(item.renderKey(), 10, 200, 30);
        m.RunPosted();
        item.pauseVideo();
      }
      const QRect tile = w.rect();
      const QRect name = w.nameLabelRect();
      const QRect info = w.infoLabelRect();
      const QRect icon = w.centreIconRect();
      ASSERT_FALSE(name.isEmpty());
      EXPECT_TRUE(tile.contains(name.topLeft()));
      if (size.h >= 60) {
        EXPECT_FALSE(info.isEmpty()) << "a tile of this height has room for the statistics";
        EXPECT_FALSE(icon.isEmpty()) << "a tile of this height has room for its icon";
      }
      if (!info.isEmpty()) {
        EXPECT_FALSE(info.intersects(name));
        EXPECT_LE(info.bottom(), tile.bottom()) << "the statistics run past the tile's foot";
        EXPECT_FALSE(info.intersects(icon));
      }
      // The mouse over the tile brings up its function bar: the labels
      // keep clear of its buttons.
      QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
      QCoreApplication::sendEvent(&w, &enter);
      ASSERT_TRUE(w.functionAreaShown());
      EXPECT_FALSE(w.infoLabelRect().intersects(w.openVideoButtonRect()));
      EXPECT_FALSE(w.infoLabelRect().intersects(w.moreButtonRect()));
      QEvent leave(QEvent::Leave);
      QCoreApplication::sendEvent(&w, &leave);
      EXPECT_EQ(w.infoLabelRect(), info);
      if (!icon.isEmpty()) {
        EXPECT_TRUE(tile.contains(icon));
        EXPECT_FALSE(icon.intersects(name));
        // The icon is drawn where the tile says: the pause disc's white, or
        // the ring's dots around an empty middle that keeps the background.
        const QImage img = Grab(&w);
        const QPoint c = icon.center();
        if (paused) {
          EXPECT_TRUE(qt_test::Near(img.pixel(c.x(), c.y() - icon.height() * 35 / 100), 255, 255, 255, 60));
        } else {
          // Some of the icon's square differs from its row's background
          // (the tile's right edge, where nothing else is painted).
          int drawn = 0;
          for (int y = icon.top(); y <= icon.bottom(); ++y) {
            const QRgb bg = img.pixel(tile.right(), y);
            for (int x = icon.left(); x <= icon.right(); ++x)
              drawn += !qt_test::Near(img.pixel(x, y), qRed(bg), qGreen(bg), qBlue(bg), 12);
          }
          EXPECT_GT(drawn, icon.width()) << "nothing drawn where the icon's rect is";
        }
      }
    }
  }
}

// In a narrow tile (the 8 x 8 grid's, a strip's) the statistics line keeps
// the leading fields that fit whole, the size first to go, then the frame
// rate; it is never cut inside a field ("64...") nor runs past the tile.
TEST_F(WidgetsTest, ANarrowTilesStatisticsKeepWholeFields) {
  struct Case {
    int width;
    std::vector<QString> allowed;  // longest first
  };
  const QString full = QStringLiteral("412K 15F 1280 * 720");
  const Case cases[] = {
      {320, {full}},
      {99, {QStringLiteral("412K 15F")}},
      {64, {QStringLiteral("412K 15F"), QStringLiteral("412K")}},
      {48, {QStringLiteral("412K")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ZVViewVideoItem item(m.Context());
    ZVViewVideoItemWidget w(&item);
    w.resize(c.width, 74);
    ASSERT_TRUE(item.setUserVideo(2, 0));
    item.setUserName("Bob", 1);
    ASSERT_TRUE(item.startVideo());
    item.setHiddenUserName(false);
    item.setHiddenVideoInfo(false);
    m.media.renders[static_cast<uint32_t>(item.renderKey())].stats = {15, 412000, 1280, 720};
    m.media.Draw(item.renderKey(), 10, 200, 30);
    m.RunPosted();
    EXPECT_EQ(w.accessibleName(), QStringLiteral("Bob\n") + full) << "the whole text for a screen reader";
    const QString shown = w.infoLabelText();
    EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), shown), c.allowed.end()) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QChar(0x2026))) << "elided: " << shown.toStdString();
    EXPECT_LE(w.infoLabelRect().right(), w.rect().right()) << "the line runs past the tile";
  }
}

// The function bar spans the tile; over the black bands beside a picture
// of another shape it still shows as a bar under its buttons, not as
// black, so the buttons never sit on black beside it.
TEST_F(WidgetsTest, TheFunctionBarShowsOverTheBandsBesideThePicture) {
  ZVViewVideoItem item(m.Context());
  ZVViewVideoItemWidget w(&item);
  w.resize(800, 150);  // a one-column wall's tile: the 16:9 picture in its middle
  ASSERT_TRUE(item.setUserVideo(2, 0));
  ASSERT_TRUE(item.startVideo());
  m.media.Draw(item.renderKey(), 10, 200, 30, 32, 18);
  m.RunPosted();
  QEnterEvent enter(QPointF(10, 140), QPointF(10, 140), QPointF(w.mapToGlobal(QPoint(10, 140))));
  QCoreApplication::sendEvent(&w, &enter);
  ASSERT_TRUE(w.functionAreaShown());
  const QImage img = Grab(&w);
  EXPECT_TRUE(qt_test::Near(img.pixel(20, 40), 0, 0, 0, 2)) << "a black band beside the picture";
  const QRect open = w.openVideoButtonRect();
  const QRect more = w.moreButtonRect();
  for (const QPoint at : {QPoint(open.left() + 4, open.center().y()), QPoint(more.right() - 4, more.center().y())}) {
    SCOPED_TRACE(::testing::Message() << at.x());
    const QRgb px = img.pixel(at);
    EXPECT_GT(qRed(px) + qGreen(px) + qBlue(px), 3 * 30) << "the bar is black over the band";
  }
  // Under the picture the bar is the same bar: darker than the picture.
  const QRgb over = img.pixel(400, open.center().y());
  EXPECT_LT(qGreen(over), 200);
}

TEST_F(WidgetsTest, TileReportsPressesAndMenusOnlyWithAUser) {
  ZVViewVideoItem item(m.Context());
  ZVViewVideoItemWidget w(&item);
  Reports r;
  w.setViewDelegate(&r);
  w.resize(320, 180);
  Send(&w, QEvent::MouseButtonPress, {50, 50}, Qt::RightButton);
  Send(&w, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"begin"})) << "no menu on an empty tile, still a press";
  r.seen.clear();
  ASSERT_TRUE(item.setUserVideo(2, 0));
  ASSERT_TRUE(item.startVideo());
  Send(&w, QEvent::MouseButtonPress, {50, 50}, Qt::RightButton);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"menu"}));
  item.isShowFunctionArea = false;
  Send(&w, QEvent::MouseButtonPress, {50, 50}, Qt::RightButton);
  EXPECT_EQ(r.seen.size(), 1u);
  item.isShowFunctionArea = true;
  r.seen.clear();

  // A loading tile's double click is a double click, not a drop.
  DoubleClick(&w, {50, 50});
  EXPECT_EQ(r.seen, (std::vector<std::string>{"begin", "end", "begin", "double"}));
  // On the function bar (shown while the mouse is over the tile) it is
  // neither a double click nor a drop; the more button opens the menu.
  QEnterEvent enter(QPointF(10, 170), QPointF(10, 170), QPointF(w.mapToGlobal(QPoint(10, 170))));
  QCoreApplication::sendEvent(&w, &enter);
  ASSERT_TRUE(w.functionAreaShown());
  r.seen.clear();
  DoubleClick(&w, w.moreButtonRect().center());
  EXPECT_EQ(r.seen, (std::vector<std::string>{"menu", "menu"}));
  r.seen.clear();
  // A stopped tile's double click is a press and a release.
  item.stopVideo();
  DoubleClick(&w, {50, 50});
  EXPECT_EQ(r.seen, (std::vector<std::string>{"begin", "end", "begin", "end"}));
}

TEST_F(WidgetsTest, TileOpenCloseButtonRemovesTheVideoForTheChair) {
  m.directory.users[1].bUserRight = 3;
  ZVViewVideoItem item(m.Context());
  ZVViewVideoItemWidget w(&item);
  Reports r;
  w.setViewDelegate(&r);
  w.resize(320, 180);
  ASSERT_TRUE(item.setUserVideo(2, 0));
  ASSERT_TRUE(item.startVideo());
  QEnterEvent enter(QPointF(10, 170), QPointF(10, 170), QPointF(w.mapToGlobal(QPoint(10, 170))));
  QCoreApplication::sendEvent(&w, &enter);
  const QPoint button = w.openVideoButtonRect().center();
  Send(&w, QEvent::MouseButtonPress, button, Qt::LeftButton);
  Send(&w, QEvent::MouseButtonRelease, button, Qt::LeftButton);
  EXPECT_EQ(item.state, kItemNoUser);
  EXPECT_TRUE(r.seen.empty()) << "the button's click is not a drag";
}

TEST_F(WidgetsTest, LayoutWindowButtonsAndChoices) {
  zvmodels::RoomWndStateObj current;
  std::vector<zvmodels::RoomWndStateObj> applied;
  int closed = 0;
  LayoutSetWindow window({[&]() -> zvmodels::RoomWndStateObj& { return current; },
                          [&](const zvmodels::RoomWndStateObj& s) {
                            zvmodels::RoomWndStateObj c;
                            c.copy(s);
                            applied.push_back(c);
                          },
                          [&] { ++closed; }},
                         {[] { return true; }, [] { return int64_t{16}; }});
  const QRect place25 = window.button(9)->geometry();
  const int fullHeight = window.window()->height();
  window.showZVWindow();
  EXPECT_EQ(window.window()->height(), fullHeight - static_cast<int>(DVNZVWndLayoutSetCtrl::kItemHeight));
  EXPECT_FALSE(window.button(9)->isVisible());
  EXPECT_FALSE(window.button(12)->isVisible());
  EXPECT_TRUE(window.button(13)->isVisible());
  EXPECT_EQ(window.button(13)->geometry().x(), place25.x());
  EXPECT_TRUE(window.button(0)->isChecked()) << "opening marks the current state's button";
  QTest::mouseClick(window.button(6), Qt::LeftButton);
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].splitArea.userData, 9);
  EXPECT_FALSE(window.window()->isVisible());
  EXPECT_EQ(closed, 1);
  // Shown again: set up once, same size; Escape closes.
  window.showZVWindow();
  EXPECT_EQ(window.window()->height(), fullHeight - static_cast<int>(DVNZVWndLayoutSetCtrl::kItemHeight));
  window.window()->activateWindow();
  QTest::keyClick(window.window(), Qt::Key_Escape);
  EXPECT_FALSE(window.window()->isVisible());
  // The icons draw the arrangements: picture in picture has its small tile.
  const QImage pinp = LayoutIcon(3, 3, {64, 48});
  EXPECT_TRUE(qt_test::Near(pinp.pixel(55, 40), 0xf5, 0xa6, 0x23, 4));
}

TEST_F(WidgetsTest, CentreLayoutsPlaceThePanels) {
  // The panels live in a holder until a layout takes them (and then dies
  // with them).
  QWidget holder;
  auto* people = new QWidget(&holder);
  auto* chat = new QWidget(&holder);
  auto* data = new QWidget(&holder);
  auto* video = new QWidget(&holder);
  auto* tiles = new QWidget(&holder);
  CentrePanels panels{people, chat, data, video, tiles, nullptr, [] { return uint64_t{30}; },
                      [] { return int32_t{0}; }};
  DVNZVViewMeetingLayoutForLRCtrl lr(panels);
  lr.resize(1000, 700);
  lr.show();
  zvmodels::RoomWndStateObj train;
  train.layoutMode = 2;
  train.splitArea.userData = 3;
  lr.setWndState(train);
  EXPECT_EQ(tiles->parentWidget(), lr.view_LeftTop());
  EXPECT_EQ(lr.view_LeftTop()->geometry(), QRect(0, 0, 240, 180));
  EXPECT_EQ(people->geometry(), QRect(0, 0, 240, 260));
  EXPECT_EQ(chat->geometry(), QRect(0, 260, 240, 260));
  EXPECT_EQ(data->parentWidget(), lr.view_Right());
  zvmodels::RoomWndStateObj split;
  split.layoutMode = 3;
  split.splitArea.userData = 4;
  lr.setWndState(split);
  EXPECT_EQ(video->parentWidget(), lr.view_Right());
  EXPECT_EQ(video->geometry(), QRect(0, 0, 760, 700));
  EXPECT_FALSE(lr.view_LeftTop()->isVisible());

  auto* people2 = new QWidget(&holder);
  auto* chat2 = new QWidget(&holder);
  auto* data2 = new QWidget(&holder);
  auto* video2 = new QWidget(&holder);
  CentrePanels panels2{people2, chat2, data2, video2, nullptr, nullptr, [] { return uint64_t{30}; },
                       [] { return int32_t{0}; }};
  DVNZVViewMeetingLayoutForLCRCtrl lcr(panels2);
  lcr.resize(1000, 600);
  lcr.show();
  zvmodels::RoomWndStateObj standard;
  lcr.setWndState(standard);
  lcr.viewDidResize(lcr.size());
  EXPECT_EQ(lcr.view_Right()->geometry(), QRect(811, 0, 189, 600));
  EXPECT_EQ(lcr.view_Center()->geometry(), QRect(240, 0, 571, 600));
  EXPECT_EQ(video2->parentWidget(), lcr.view_Right());
  EXPECT_EQ(people2->geometry().height(), 300);
  lcr.setWndState(split);  // another layout mode: nothing changes
  EXPECT_EQ(video2->parentWidget(), lcr.view_Right());
}

}  // namespace
}  // namespace videowall_test
