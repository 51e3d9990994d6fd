// One whiteboard tab: its menus and page buttons, the notifications the
// user's choices post, and the per-page shapes handed to the page.
#include "app/ui/whiteboard/views/wb_item_view_ctrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>

#include <cmath>

#include "app/ui/whiteboard/board/wb_board_rules.h"
#include "app/ui/whiteboard/board/wb_page_geometry.h"
#include "app/ui/whiteboard/tests/wb_test_env.h"

namespace {

using namespace wbui;

struct Posted {
  std::string name;
  uint32_t wb;
  std::string key;
  int32_t value;
};

class ItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wbtest_ui::StartOffscreenQt();
    DVNZVViewWhiteBoardItemCtrl::setNotificationPoster(
        [this](const std::string& n, uint32_t wb, const std::string& k, int32_t v) { posted_.push_back({n, wb, k, v}); });
    item_ = std::make_unique<DVNZVViewWhiteBoardItemCtrl>();
    item_->resize(1000, 760);
    item_->setItemWithWBID(42, {800, 600}, 5, 1, 100, "", 0, nullptr, {});
    item_->initItemCtrlView();
    item_->show();
  }
  void TearDown() override { DVNZVViewWhiteBoardItemCtrl::setNotificationPoster({}); }
  // Lets the queued hand-over of the page run.
  void Flush() {
    wbtest_ui::SpinUntil([&] { return !item_->redrawPending(); });
  }
  std::vector<int> PageEntries() {
    std::vector<int> out;
    for (int i = 0; i < item_->pageMenu()->count(); ++i) out.push_back(item_->pageMenu()->itemData(i).toInt());
    return out;
  }
  static std::shared_ptr<WBGraphicsObj> Shape(uint32_t id, int32_t z = 1) {
    auto s = std::make_shared<WBRectGraphics>();
    s->m_id = id;
    s->m_zIndex = z;
    return s;
  }
  std::vector<Posted> posted_;
  std::unique_ptr<DVNZVViewWhiteBoardItemCtrl> item_;
};

TEST_F(ItemTest, PagesAreListedLastFirstAndStepStopsAtTheEnds) {
  EXPECT_EQ(PageEntries(), (std::vector<int>{5, 4, 3, 2, 1}));
  item_->whenPageMenuChanged(3);
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].name, "userSetCurPageIndexWBNotification");
  EXPECT_EQ(posted_[0].wb, 42u);
  EXPECT_EQ(posted_[0].key, "nPage");
  EXPECT_EQ(posted_[0].value, 3);
  EXPECT_EQ(item_->containerView()->view_Page()->int_Page(), 3);
  item_->SetCurPage(1);
  posted_.clear();
  item_->onGoForward();
  EXPECT_TRUE(posted_.empty());
  item_->SetCurPage(5);
  item_->onGoBackward();
  EXPECT_TRUE(posted_.empty());
  item_->onGoForward();
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].value, 4);
  EXPECT_EQ(item_->pageMenu()->currentData().toInt(), 4);
  item_->SetCurPage(-5);  // from the meeting: taken as page 1
  EXPECT_EQ(item_->nCurPage, 1);
  posted_.clear();
  item_->onGoBackward();
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].value, 2);
}

// What a fit leaves on screen: never a horizontal bar. Fit width: the page
// as wide as the viewport, or, with no vertical bar either, as tall (a page
// that would not need the bar once narrowed by it). Fit page: no bar, the
// page inside the viewport and touching it on one side.
bool FitHolds(WBPageContainerView* view, bool width) {
  const QSize vp = view->viewport()->size();
  const QSize page = view->view_Page()->size();
  if (view->horizontalScrollBar()->isVisible()) return false;
  const bool bar = view->verticalScrollBar()->isVisible();
  if (width) return page.width() == vp.width() || (!bar && page.height() == vp.height() && page.width() < vp.width());
  return !bar && page.width() <= vp.width() && page.height() <= vp.height() &&
         (page.width() == vp.width() || page.height() == vp.height());
}

void ExpectFitted(WBPageContainerView* view, bool width) {
  wbtest_ui::SettleLayout();
  EXPECT_TRUE(FitHolds(view, width)) << (width ? "fit width" : "fit page") << ": page "
                                       << view->view_Page()->width() << "x" << view->view_Page()->height()
                                       << " in " << view->viewport()->width() << "x" << view->viewport()->height()
                                       << ", bars " << view->horizontalScrollBar()->isVisible()
                                       << view->verticalScrollBar()->isVisible();
}

// A board's tab is made before the data area places it: a fit the meeting
// asks for must fit the area the page is shown in, not the never laid out
// widget it was made as (which made the page a sliver of its width).
TEST(ItemFitTest, AFitAskedBeforeTheTabIsPlacedFitsTheAreaItIsShownIn) {
  wbtest_ui::StartOffscreenQt();
  struct Case {
    int32_t zoom;  // the meeting's code
    bool width;    // fit width, else fit page
  };
  for (const Case c : {Case{-1, true}, Case{-2, false}}) {
    SCOPED_TRACE(c.zoom);
    QWidget host;
    host.resize(1000, 760);
    auto* item = new DVNZVViewWhiteBoardItemCtrl;  // as the board list makes it
    item->setItemWithWBID(42, {800, 600}, 1, 1, c.zoom, "", 0, nullptr, {});
    item->initItemCtrlView();
    item->setParent(&host);  // as the data area attaches it
    item->setGeometry(host.rect());
    host.show();
    WBPageContainerView* view = item->containerView();
    ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return view->float_Scale() != 1.0; }));
    EXPECT_GT(view->viewport()->width(), 900);
    ExpectFitted(view, c.width);
    EXPECT_EQ(view->view_Page()->width(), static_cast<int>(std::lround(800 * view->float_Scale())));
  }
}

// A factor asked for while a fit waits replaces the fit; a fit asked for
// on screen is worked out at once.
TEST(ItemFitTest, AFactorAskedWhileAFitWaitsWins) {
  wbtest_ui::StartOffscreenQt();
  QWidget host;
  host.resize(1000, 760);
  auto* item = new DVNZVViewWhiteBoardItemCtrl;
  item->setItemWithWBID(42, {800, 600}, 1, 1, -1, "", 0, nullptr, {});
  item->initItemCtrlView();
  item->setScale(0.5);
  item->setParent(&host);
  item->setGeometry(host.rect());
  host.show();
  wbtest_ui::SpinUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_DOUBLE_EQ(item->containerView()->float_Scale(), 0.5);
  item->setScale(kFitWidthCode);
  EXPECT_GT(item->containerView()->float_Scale(), 1.0);  // worked out at once
  ExpectFitted(item->containerView(), true);
}

TEST_F(ItemTest, ZoomChoicesPostTheirCodeAndTheMeetingsZoomSelectsOnlyListedOnes) {
  item_->whenScaleMenuChanged(8);
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].name, "userSetScaleForWBPageNotification");
  EXPECT_EQ(posted_[0].value, -2);
  item_->whenScaleMenuChanged(3);
  EXPECT_EQ(item_->scaleMenu()->currentData().toInt(), 3);
  item_->setScale(kFitPageCode);
  EXPECT_EQ(item_->scaleMenu()->currentData().toInt(), 8);
  item_->setScale(0.33);
  EXPECT_EQ(item_->scaleMenu()->currentData().toInt(), 8);  // unchanged
  EXPECT_DOUBLE_EQ(item_->containerView()->float_Scale(), 0.33);
}

TEST_F(ItemTest, TheFourthBackgroundColoursThePageAndPostsItsIndex) {
  item_->whenBackGroundColorMenuChanged(4);
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].name, "userSetBKColorForWBPageNotification");
  EXPECT_EQ(posted_[0].value, 3);
  const QImage page = item_->containerView()->view_Page()->grab().toImage();
  EXPECT_TRUE(wbtest_ui::Near(page.pixel(10, 10), 225, 243, 250, 3));
  // From the meeting: the menu follows a palette colour, not another one.
  item_->setBackGroundColor(colorFromColorRef(0x00000000));
  EXPECT_EQ(item_->backgroundMenu()->currentData().toInt(), 6);
  item_->setBackGroundColor(WBColor{1, 0, 0, 1});
  EXPECT_EQ(item_->backgroundMenu()->currentData().toInt(), 6);
}

// Each swatch has a grey rim, so the white one stands out from a white menu;
// its middle still shows the entry's own colour.
TEST_F(ItemTest, EveryBackgroundSwatchHasARimAroundItsColour) {
  QComboBox* menu = item_->backgroundMenu();
  ASSERT_EQ(menu->count(), 6);
  for (int i = 0; i < menu->count(); ++i) {
    const QImage swatch = menu->itemIcon(i).pixmap(24, 14).toImage();
    ASSERT_FALSE(swatch.isNull());
    const WBColor c = backgroundColor(i);
    EXPECT_TRUE(wbtest_ui::Near(swatch.pixel(12, 7), int(std::lround(c.red * 255)), int(std::lround(c.green * 255)),
                                int(std::lround(c.blue * 255)), 3))
        << "entry " << i;
    for (const QPoint corner : {QPoint(0, 0), QPoint(swatch.width() - 1, swatch.height() - 1)})
      EXPECT_TRUE(wbtest_ui::Near(swatch.pixel(corner), 128, 128, 128, 3)) << "entry " << i;
  }
}

TEST_F(ItemTest, ShapesGoToTheirPageAndOnlyTheCurrentPageIsDrawn) {
  for (uint32_t id : {1u, 2u, 3u}) item_->onDraw(Shape(id), 1);
  item_->onDraw(Shape(9, 0), 1);
  Flush();
  const auto& shown = item_->containerView()->view_Page()->pageObjs();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown.front()->m_id, 9u);
  item_->onDraw(Shape(20), 2);  // another page: nothing redrawn here
  EXPECT_FALSE(item_->redrawPending());
  EXPECT_EQ(item_->containerView()->view_Page()->pageObjs().size(), 4u);
  item_->onDelete(2, 1);
  Flush();
  EXPECT_EQ(item_->containerView()->view_Page()->pageObjs().size(), 3u);
  item_->SetCurPage(2);
  Flush();
  ASSERT_EQ(item_->containerView()->view_Page()->pageObjs().size(), 1u);
  EXPECT_EQ(item_->containerView()->view_Page()->pageObjs()[0]->m_id, 20u);
}

TEST_F(ItemTest, WithoutTheToolbarRightPagesAndBackgroundsAreLockedButZoomIsNot) {
  item_->SetCurPage(3);
  item_->changeToolBarAuthority(true);
  EXPECT_TRUE(item_->previousButton()->isEnabled());
  EXPECT_TRUE(item_->nextButton()->isEnabled());
  item_->changeToolBarAuthority(false);
  EXPECT_FALSE(item_->backgroundMenu()->isEnabled());
  EXPECT_FALSE(item_->pageMenu()->isEnabled());
  EXPECT_FALSE(item_->previousButton()->isEnabled());
  EXPECT_FALSE(item_->nextButton()->isEnabled());
  EXPECT_TRUE(item_->scaleMenu()->isEnabled());
}

TEST_F(ItemTest, LocalDrawingReachesTheBlocksAndTheShapeList) {
  std::vector<std::string> seen;
  item_->addObjectBlock = [&](uint32_t wb, int32_t page, const std::shared_ptr<WBGraphicsObj>&) {
    seen.push_back("add " + std::to_string(wb) + " " + std::to_string(page));
  };
  DVNZVMarkToolWhiteBoardCtrl tool;
  tool.objectType = kWBPencil;
  auto* page = item_->containerView()->view_Page();
  page->setMarkTool(&tool);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), page->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), page->mapToGlobal(QPointF(10, 10)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(page, &press);
  QApplication::sendEvent(page, &release);
  EXPECT_EQ(seen, (std::vector<std::string>{"add 42 1"}));
  EXPECT_EQ(item_->pages().shapes(1).size(), 1u);
}

// A burst of the meeting's shapes is handed to the page view once.
TEST_F(ItemTest, ABurstOfShapesIsOneHandOverToThePage) {
  Flush();
  int handOvers = 0;
  for (uint32_t id = 1; id <= 1000; ++id) {
    item_->onDraw(Shape(id), 1);
    if (id == 1) {
      EXPECT_TRUE(item_->redrawPending());
    }
  }
  // Nothing reached the page yet; one pass of the loop hands over all.
  EXPECT_TRUE(item_->containerView()->view_Page()->pageObjs().empty());
  while (item_->redrawPending()) {
    ++handOvers;
    Flush();
  }
  EXPECT_EQ(handOvers, 1);
  EXPECT_EQ(item_->containerView()->view_Page()->pageObjs().size(), 1000u);
}

// The overlay of a document on its way covers the page area also when it
// was started before the tab was laid out.
TEST_F(ItemTest, TheLoadingOverlayCoversThePageAreaWhateverTheOrder) {
  DVNZVViewWhiteBoardItemCtrl item;
  item.setItemWithWBID(9, {800, 600}, 1, 1, 100, "", 0, nullptr, {});
  item.initItemCtrlView();
  item.startLoading();
  item.resize(700, 500);
  item.show();
  ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return item.view_BottomArea()->height() > 100; }));
  EXPECT_EQ(item.loadingView()->geometry(), item.view_BottomArea()->rect());
  EXPECT_EQ(item.containerView()->geometry(), item.view_BottomArea()->rect());
  item.stopLoading();
  EXPECT_TRUE(item.loadingView()->isHidden());
}

// The conversion tip reads as a sentence: the state, the word for the
// progress, its figure and, for a bare number, the percent sign after it
// (an upload's figure brings its own).
TEST_F(ItemTest, TheConversionTipReadsStateThenProgressThenItsFigure) {
  item_->startLoading();
  item_->showTip("docConvert", true);
  const struct {
    const char* figure;
    bool percent;
  } cases[] = {{"50", true}, {"75%", false}, {"", false}, {"100", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.figure);
    item_->setProgressText(QString::fromUtf8(c.figure));
    QApplication::processEvents();
    EXPECT_EQ(item_->percentLab()->isVisible(), c.percent);
    const int left = item_->leftTipsLab()->geometry().right();
    const QRect word = item_->rightTipsLab()->geometry();
    const QRect figure = item_->progressLab()->geometry();
    EXPECT_LT(left, word.left()) << "the state comes first";
    EXPECT_LE(word.right(), figure.left()) << "the word stands before its figure";
    // One space's width between the word and its figure, and "50%" in one
    // piece: no gaps of the row's own spacing inside the phrase.
    EXPECT_LE(figure.left() - word.right(), 6) << "a gap inside the phrase";
    if (c.percent) {
      EXPECT_LE(figure.right(), item_->percentLab()->geometry().left());
      EXPECT_LE(item_->percentLab()->geometry().left() - figure.right(), 2) << "a gap inside the figure";
    }
    // While the document converts, nothing of its tool bar can be used.
    EXPECT_FALSE(item_->view_Bar()->isEnabled());
  }
  item_->stopLoading();
  EXPECT_TRUE(item_->view_Bar()->isEnabled());
}

}  // namespace
