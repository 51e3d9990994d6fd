// The page container on Qt's offscreen platform: layout at each zoom, the
// fits, scroll percentages both ways, and the PNG export read back.
#include "app/ui/whiteboard/views/wb_page_container_view.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QPointer>
#include <QScrollBar>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/whiteboard/board/wb_page_geometry.h"
#include "app/ui/whiteboard/tests/wb_test_env.h"

namespace {

using namespace wbui;

class PageContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wbtest_ui::StartOffscreenQt();
    parent_ = std::make_unique<QWidget>();
    parent_->resize(1000, 700);
    view_ = new WBPageContainerView(parent_.get(), {800, 600}, 7);
    view_->setFrameShape(QFrame::NoFrame);  // the visible area is the whole view
    view_->setTopLeftDelay(std::chrono::milliseconds(0));
    view_->resize(1000, 700);
    parent_->show();
  }
  void Spin() { wbtest_ui::SpinUntil([] { return false; }, std::chrono::milliseconds(30)); }
  std::unique_ptr<QWidget> parent_;
  WBPageContainerView* view_ = nullptr;
};

TEST_F(PageContainerTest, ThePageIsCentredAtTheTopAndScrollsOnlyWhenLarger) {
  EXPECT_EQ(view_->view_Page()->geometry(), QRect(100, 0, 800, 600));
  EXPECT_FALSE(view_->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(view_->verticalScrollBar()->isVisible());
  view_->setScale(2.0);
  Spin();
  EXPECT_EQ(view_->view_ScrollViewDocument()->size(), QSize(1600, 1200));
  EXPECT_EQ(view_->view_Page()->geometry(), QRect(0, 0, 1600, 1200));
  EXPECT_TRUE(view_->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(view_->verticalScrollBar()->isVisible());
}

TEST_F(PageContainerTest, FitsAndBadFactors) {
  view_->resize(1000, 760);  // tall enough for the page at the full width
  Spin();
  view_->setScale(kFitWidthFactor);
  EXPECT_DOUBLE_EQ(view_->float_Scale(), 1.25);
  view_->setScale(2.0);  // both bars: the fit is still worked out on the whole view
  view_->resize(1000, 600);
  Spin();
  view_->setScale(kFitPageCode);
  EXPECT_DOUBLE_EQ(view_->float_Scale(), 1.0);
  for (double bad : {0.0, -4.0, std::nan(""), 1.0 / 0.0}) {
    view_->setScale(bad);
    EXPECT_DOUBLE_EQ(view_->float_Scale(), 1.0) << bad;
  }
  WBPageContainerView empty(parent_.get(), {0, 0}, 8);
  empty.setScale(kFitPageFactor);  // a page of no size: nothing to fit
  EXPECT_DOUBLE_EQ(empty.float_Scale(), 1.0);
}

// Fit Width makes the page as wide as the view allows without a horizontal
// scroll bar. A page that fits the view's height at the full width takes
// the full width; one still taller than the view once narrowed by the
// vertical bar takes the width beside the bar; in the band between (too
// tall at the full width, not once narrowed) the page fits the height, so
// that neither bar shows. Each from a zoom with no bars and from one with
// both.
TEST_F(PageContainerTest, FitWidthNeverLeavesAHorizontalBar) {
  const int bar = view_->verticalScrollBar()->sizeHint().width();
  ASSERT_GT(bar, 2);
  const double atFull = 600.0 * 1000 / 800;            // the page's height at the full width
  const double narrowed = 600.0 * (1000 - bar) / 800;  // and one bar narrower
  enum Kind { kFullWidth, kBesideTheBar, kToTheHeight };
  struct Case {
    int height;
    Kind kind;
  };
  const Case cases[] = {
      {900, kFullWidth},
      {static_cast<int>(atFull), kFullWidth},  // exactly as tall
      {static_cast<int>(atFull) - 1, kToTheHeight},
      {static_cast<int>(std::lround((atFull + narrowed) / 2)), kToTheHeight},
      {static_cast<int>(std::floor(narrowed)) - 1, kBesideTheBar},
      {400, kBesideTheBar},
  };
  for (const Case& c : cases) {
    for (const double from : {1.0, 2.0}) {
      SCOPED_TRACE(testing::Message() << "1000x" << c.height << " from " << from << ", bar " << bar);
      view_->setScale(from);
      view_->resize(1000, c.height);
      wbtest_ui::SettleLayout();
      view_->setScale(kFitWidthFactor);
      const bool wantBar = c.kind == kBesideTheBar;
      wbtest_ui::SettleLayout();
      const QWidget* vp = view_->viewport();
      const QRect page = view_->view_Page()->geometry();
      EXPECT_FALSE(view_->horizontalScrollBar()->isVisible());
      EXPECT_EQ(view_->verticalScrollBar()->isVisible(), wantBar);
      EXPECT_EQ(view_->view_ScrollViewDocument()->width(), vp->width());
      switch (c.kind) {
        case kFullWidth:
          EXPECT_EQ(page.width(), 1000);
          break;
        case kBesideTheBar:
          EXPECT_EQ(page.width(), 1000 - bar);
          EXPECT_EQ(vp->width(), 1000 - bar);
          break;
        case kToTheHeight:
          EXPECT_EQ(page.height(), c.height);
          EXPECT_GT(page.width(), 1000 - bar);
          EXPECT_LT(page.width(), 1000);
          break;
      }
    }
  }
}

// A fit is worked out when it is asked for; a later change of the view's
// size lays the page out again at that factor, fit or not (the meeting's
// zoom decides, and a person picks the fit again from the zoom menu).
TEST_F(PageContainerTest, AFitIsWorkedOutWhenAskedAndAResizeKeepsItsFactor) {
  for (const double zoom : {kFitPageFactor, kFitWidthFactor, 1.0}) {
    SCOPED_TRACE(zoom);
    view_->setScale(0.25);
    view_->resize(640, 400);
    wbtest_ui::SettleLayout();
    view_->setScale(zoom);
    wbtest_ui::SettleLayout();
    const QSize small = view_->view_Page()->geometry().size();
    view_->resize(1600, 1000);
    wbtest_ui::SettleLayout();
    EXPECT_EQ(view_->view_Page()->geometry().size(), small);
    view_->setScale(zoom);
    wbtest_ui::SettleLayout();
    if (zoom != 1.0) {
      EXPECT_GT(view_->view_Page()->geometry().width(), small.width()) << "asked again, it fits anew";
    }
  }
}

TEST_F(PageContainerTest, TheSameZoomTwiceDoesNotScrollBackToTheTop) {
  view_->setScale(2.0);
  Spin();
  view_->verticalScrollBar()->setValue(300);
  view_->setScale(2.0);
  Spin();
  EXPECT_EQ(view_->verticalScrollBar()->value(), 300);
  view_->setScale(1.5);  // a change does
  Spin();
  EXPECT_EQ(view_->verticalScrollBar()->value(), 0);
}

TEST_F(PageContainerTest, TheUsersScrollingIsReportedAndTheMeetingsIsNot) {
  std::vector<std::pair<double, double>> reports;
  view_->setScrollBlock = [&](uint32_t wb, double x, double y) {
    EXPECT_EQ(wb, 7u);
    reports.push_back({x, y});
  };
  view_->setScale(2.0);
  Spin();
  reports.clear();
  const int maxY = view_->verticalScrollBar()->maximum();
  view_->verticalScrollBar()->setValue(300);  // as the user's wheel does
  ASSERT_FALSE(reports.empty());
  const double docH = view_->view_ScrollViewDocument()->height();
  EXPECT_DOUBLE_EQ(reports.back().second, 300 * 100 / docH);
  reports.clear();
  view_->SetScrollPosition(7, 0, 0);  // 0 %: the top
  EXPECT_EQ(view_->verticalScrollBar()->value(), 0);
  view_->SetScrollPosition(7, 200, 99);  // past the end: cut to it
  EXPECT_EQ(view_->horizontalScrollBar()->value(), view_->horizontalScrollBar()->maximum());
  EXPECT_EQ(view_->verticalScrollBar()->value(), maxY);
  view_->SetScrollPosition(7, std::nan(""), -5);
  EXPECT_EQ(view_->horizontalScrollBar()->value(), 0);
  EXPECT_TRUE(reports.empty());
}

TEST_F(PageContainerTest, TheExportIsAPngOfThePageAt100Percent) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zorvex_wbexportXXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string folder = pattern;
  auto box = std::make_shared<WBRectGraphics>();
  box->m_id = 1;
  box->m_point = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
  box->m_fill_mode = 2;
  box->m_brush_color = {1, 0, 0, 1};
  view_->reDraw({box});
  view_->setScale(2.0);
  Spin();
  const QString path = QString::fromStdString(folder + "/page.png");
  bool offered = false;
  view_->savePanelBlock = [&](std::function<void(const QString&)> done) {
    offered = true;
    done(path);
  };
  view_->saveWhiteBoard();
  ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return offered; }));
  QImageReader reader(path);
  EXPECT_EQ(QString(reader.format()), "png");
  const QImage image = reader.read();
  ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
  EXPECT_EQ(image.size(), QSize(800, 600));
  EXPECT_TRUE(wbtest_ui::Near(image.pixel(150, 150), 255, 0, 0));
  EXPECT_TRUE(wbtest_ui::Near(image.pixel(20, 20), 255, 255, 255));
  if (std::system("command -v pngcheck >/dev/null 2>&1") == 0) {
    const std::string check = "pngcheck -q '" + path.toStdString() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0);
  }
  // A write that fails leaves no file and one line in the log.
  const QString log = QString::fromStdString(folder + "/SaveWB.log");
  EXPECT_FALSE(WBPageContainerView::writePng(image, QString::fromStdString(folder + "/missing/x.png"), log));
  EXPECT_FALSE(WBPageContainerView::writePng(QImage(), path, log));
  QFile logFile(log);
  ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(logFile.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith("save local photo failed! "));
  EXPECT_EQ(lines[1], "save local photo failed! data == nil");
  std::filesystem::remove_all(folder);
}

// Without a test's own panel the export asks for the file in a save panel
// whose message and file types read in the chosen language.
TEST_F(PageContainerTest, TheSavePanelSpeaksTheChosenLanguage) {
  auto& strings = zvcontrols::ZVCommonString::instance();
  struct Case {
    const char* code;
    const char* message;
    const char* allFiles;
  };
  const Case cases[] = {{"en", "Choose the path to save the document", "All files (*)"},
                        {"zh-Hans", "选择保存文档的路径", "所有文件 (*)"},
                        {"zh-Hant", "選擇儲存文件的路徑", "所有檔案 (*)"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    ASSERT_TRUE(strings.onLanguage(k.code));
    view_->saveWhiteBoard();
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(wbtest_ui::SpinUntil([&] {
      panel = parent_->findChild<QFileDialog*>();
      return panel != nullptr && panel->isVisible();
    }));
    EXPECT_EQ(panel->labelText(QFileDialog::LookIn).toStdString(), k.message);
    EXPECT_TRUE(panel->nameFilters().contains(QString::fromUtf8(k.allFiles)))
        << panel->nameFilters().join('|').toStdString();
    // Closed, the panel goes away by itself.
    QPointer<QFileDialog> closed(panel);
    panel->reject();
    ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return closed.isNull(); }));
  }
  ASSERT_TRUE(strings.onLanguage("en"));
}

}  // namespace
