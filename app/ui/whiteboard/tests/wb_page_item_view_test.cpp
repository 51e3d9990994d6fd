// The page view driven by real mouse events on Qt's offscreen platform:
// what each tool reports, the eraser and select rules, zoom, the indicator,
// and the page as it is painted.
#include "app/ui/whiteboard/wb_page_item_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTest>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>

#include <filesystem>
#include <thread>

#include "app/ui/whiteboard/adaptor/wb_record_conversion.h"
#include "app/ui/whiteboard/tests/wb_test_env.h"
#include "platform/main_run_loop.h"
#include "platform/notification_hub.h"

namespace {

using namespace wbui;

struct Report {
  std::string kind;  // "add", "modify", "delete"
  uint32_t wb = 0;
  int32_t page = 0;
  std::shared_ptr<WBGraphicsObj> shape;
  uint32_t id = 0;
};

class PageViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wbtest_ui::StartOffscreenQt();
    view_ = std::make_unique<WBPageItemView>(WBSize{400, 300}, 21);
    view_->setMarkTool(&tool_);
    view_->setInt_Page(3);
    view_->addObjectBlock = [this](uint32_t wb, int32_t page, const std::shared_ptr<WBGraphicsObj>& s) {
      reports_.push_back({"add", wb, page, s, 0});
    };
    view_->modifyObjectBlock = [this](uint32_t wb, int32_t page, const std::shared_ptr<WBGraphicsObj>& s) {
      reports_.push_back({"modify", wb, page, s, 0});
    };
    view_->delObjectBlock = [this](uint32_t wb, int32_t page, uint32_t id) {
      reports_.push_back({"delete", wb, page, nullptr, id});
    };
  }

  void Send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, view_->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(view_.get(), &event);
  }
  // Press at the first point, drag through the others, release at the last.
  void Gesture(const std::vector<QPointF>& points) {
    Send(QEvent::MouseButtonPress, points.front(), Qt::LeftButton);
    for (size_t i = 1; i < points.size(); ++i) Send(QEvent::MouseMove, points[i], Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, points.back(), Qt::NoButton);
  }

  template <class T>
  static std::shared_ptr<T> Shape(uint32_t id, std::vector<WBPoint> points) {
    auto shape = std::make_shared<T>();
    shape->m_id = id;
    shape->m_point = std::move(points);
    return shape;
  }

  DVNZVMarkToolWhiteBoardCtrl tool_;
  std::unique_ptr<WBPageItemView> view_;
  std::vector<Report> reports_;
};

TEST_F(PageViewTest, EachDrawingToolReportsItsShapeWithTheMarkToolsSettings) {
  tool_.strokeColor = {1, 0, 0, 1};
  tool_.lineWidth = 300;  // kept to 8 bits
  tool_.lineStyle = 2;
  tool_.fillMode = 1;
  tool_.fillColor = {0, 0, 1, 1};
  struct Case {
    int64_t tool;
    std::vector<QPointF> gesture;
    std::vector<WBPoint> reported;
  };
  const Case cases[] = {
      {3, {{10, 10}, {20, 30}, {40, 30}}, {{10, 10}, {20, 30}, {40, 30}}},
      {3, {{10, 10}}, {{10, 10}}},
      {4, {{10, 10}, {20, 30}}, {{10, 10}, {20, 30}}},
      {1, {{10, 10}, {20, 30}, {40, 30}}, {{10, 10}, {40, 30}}},
      {2, {{50, 50}}, {{50, 50}, {50, 50}}},
      {5, {{40, 60}, {0, 0}, {10, 20}},
       {{10, 20}, {25, 20}, {40, 20}, {40, 40}, {40, 60}, {25, 60}, {10, 60}, {10, 40}}},
      {7, {{10, 20}, {90, 20}}, {}},  // no area: reported without points
  };
  for (const Case& c : cases) {
    tool_.objectType = c.tool;
    reports_.clear();
    Gesture(c.gesture);
    ASSERT_EQ(reports_.size(), 1u) << "tool " << c.tool;
    const Report& r = reports_[0];
    EXPECT_EQ(r.kind, "add");
    EXPECT_EQ(r.wb, 21u);
    EXPECT_EQ(r.page, 3);
    auto* shape = dynamic_cast<WBLineGraphics*>(r.shape.get());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->m_obj_type, c.tool);
    EXPECT_EQ(shape->m_id, 0u);
    std::vector<WBPoint> want = c.reported;
    ASSERT_EQ(shape->m_point.size(), want.size()) << "tool " << c.tool;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(shape->m_point[i], want[i]) << "tool " << c.tool << " " << i;
    EXPECT_EQ(shape->m_point_color, (WBColor{1, 0, 0, 1}));
    EXPECT_EQ(shape->m_point_width, 300 % 256);
    EXPECT_EQ(shape->m_line_style, 2);
    if (auto* plane = dynamic_cast<WBPlaneGraphics*>(shape)) {
      EXPECT_EQ(plane->m_fill_mode, 1);
      EXPECT_EQ(plane->m_brush_color, (WBColor{0, 0, 1, 1}));
    }
    EXPECT_EQ(view_->pageObjs().back(), r.shape);  // stays with id 0
  }
  // No tool, hand and rotate do nothing on the page.
  reports_.clear();
  const size_t before = view_->pageObjs().size();
  for (int64_t code : {0, 9, 16, 17, 42}) {
    tool_.objectType = code;
    Gesture({{10, 10}, {50, 50}});
  }
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(view_->pageObjs().size(), before);
}

TEST_F(PageViewTest, TheEraserHitsShapesInTheMeetingOnceAndLocalOnesNever) {
  auto vertical = Shape<WBBeeLineGraphics>(1, {{100, 20}, {100, 200}});
  vertical->m_obj_type = kWBBeeLine;
  auto box = Shape<WBRectGraphics>(2, {{200, 100}, {300, 100}, {300, 200}, {200, 200}});
  auto local = Shape<WBRectGraphics>(0, {{200, 100}, {300, 200}});
  auto far = Shape<WBPencilGraphics>(3, {{10, 280}, {60, 280}});
  far->m_obj_type = kWBPencil;
  view_->setPageData({vertical, box, local, far});
  tool_.objectType = kToolEraser;
  // Within 15 units of the vertical line, then across the box at three points.
  Gesture({{114, 150}, {210, 150}, {250, 150}, {290, 150}});
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[0].kind, "delete");
  EXPECT_EQ(reports_[0].id, 1u);
  EXPECT_EQ(reports_[1].id, 2u);
  ASSERT_EQ(view_->pageObjs().size(), 2u);
  EXPECT_EQ(view_->pageObjs()[0], local);
  EXPECT_EQ(view_->pageObjs()[1], far);
  // Beyond the tolerance past a segment's end nothing is hit.
  reports_.clear();
  Gesture({{76, 280}, {60, 296}});
  EXPECT_TRUE(reports_.empty());
}

TEST_F(PageViewTest, SelectReportsTheSelectedShapeAndMovesOnlyWhatIsSelected) {
  auto low = Shape<WBRectGraphics>(1, {{10, 10}, {100, 10}, {100, 100}, {10, 100}});
  auto high = Shape<WBEllipseGraphics>(2, {{50, 50}, {150, 50}, {150, 150}, {50, 150}});
  auto other = Shape<WBRectGraphics>(3, {{300, 200}, {350, 200}, {350, 250}, {300, 250}});
  view_->setPageData({low, high, other});
  tool_.objectType = kToolSelect;
  // Dragging over an unselected shape moves nothing; release selects the
  // earliest shape under the release point (the lowest of an overlap).
  Gesture({{60, 60}, {70, 70}, {80, 80}});
  EXPECT_TRUE(reports_.empty());
  EXPECT_TRUE(low->selected);
  EXPECT_FALSE(high->selected);
  EXPECT_EQ(low->m_point[0], (WBPoint{10, 10}));
  // A second drag moves it by the pointer's steps and reports it.
  Gesture({{50, 50}, {55, 52}, {60, 60}});
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].kind, "modify");
  EXPECT_EQ(reports_[0].shape, low);
  EXPECT_EQ(low->m_point[0], (WBPoint{20, 20}));
  EXPECT_EQ(high->m_point[0], (WBPoint{50, 50}));
  EXPECT_TRUE(low->selected);
  // A click on another shape reports the selected one, then selects that.
  reports_.clear();
  Gesture({{320, 220}});
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].shape, low);
  EXPECT_FALSE(low->selected);
  EXPECT_TRUE(other->selected);
  // A click on the empty page reports it and clears the selection.
  reports_.clear();
  Gesture({{390, 10}});
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].shape, other);
  for (const auto& s : view_->pageObjs()) EXPECT_FALSE(s->selected);
}

TEST_F(PageViewTest, ZoomScalesTheMouseAndThePageButNeverToZero) {
  view_->setPageScale(2.0);
  EXPECT_EQ(view_->size(), QSize(800, 600));
  tool_.objectType = kWBPencil;
  Gesture({{200, 100}, {240, 120}});
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(static_cast<WBPointGraphics*>(reports_[0].shape.get())->m_point.back(), (WBPoint{120, 60}));
  // No factor that would break the coordinates is taken: zero, negative,
  // not a number, infinite. The page keeps its last good scale and size.
  for (double bad : {0.0, -0.0, -1.5, -2.0, std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    view_->setPageScale(bad);
    EXPECT_EQ(view_->scale(), 2.0);
    EXPECT_EQ(view_->lastScale(), 2.0);
    EXPECT_EQ(view_->size(), QSize(800, 600));
  }
  view_->setPageScale(1.0);
  view_->setIndicator({100, 50});
  EXPECT_EQ(view_->imgIndicator()->geometry(), QRect(94, 44, 12, 12));
  EXPECT_FALSE(view_->imgIndicator()->isHidden());
  view_->shouldHideIndicator(true);
  EXPECT_TRUE(view_->imgIndicator()->isHidden());
  view_->setIndicator({10, 10});  // a new position shows it again
  EXPECT_FALSE(view_->imgIndicator()->isHidden());
}

TEST_F(PageViewTest, ThePagePaintsItsColourAndShapesAndTakesThemFromAnyThread) {
  auto box = Shape<WBRectGraphics>(1, {{100, 100}, {200, 100}, {200, 200}, {100, 200}});
  box->m_fill_mode = 2;
  box->m_brush_color = {0, 0, 1, 1};
  std::thread other([&] {
    view_->setBKColor(colorFromColorRef(0x00000000));
    view_->setPageData({box});
  });
  other.join();
  ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return view_->pageObjs().size() == 1; }));
  view_->setPageScale(0.5);
  const QImage shot = view_->grab().toImage();
  ASSERT_EQ(shot.size(), QSize(200, 150));
  EXPECT_TRUE(wbtest_ui::Near(shot.pixel(20, 20), 0, 0, 0));       // black page
  EXPECT_TRUE(wbtest_ui::Near(shot.pixel(75, 75), 0, 0, 255));     // the box at half size
  EXPECT_TRUE(wbtest_ui::Near(shot.pixel(110, 110), 0, 0, 0));
}

TEST_F(PageViewTest, APictureIsPlacedScaledDownToThePage) {
  char pattern[] = "/tmp/zorvex_wbui_placeXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  struct Case {
    int w, h;
    WBRect placed;
  };
  for (const Case& c : {Case{800, 400, {0, 0, 400, 200}}, Case{100, 600, {0, 0, 50, 300}},
                        Case{350, 350, {0, 0, 350, 350}}}) {
    const std::string path = folder + "/p.png";
    QImage(c.w, c.h, QImage::Format_RGB32).save(QString::fromStdString(path));
    auto picture = view_->pictureGraphicsWithFilePath(path, "g");
    EXPECT_EQ(WBGraphicsObj::rectWithPointsArr1(picture->m_point), c.placed) << c.w << "x" << c.h;
    EXPECT_GT(picture->m_file_stream_length, 0u);
    EXPECT_EQ(picture->m_file_guid, "g");
  }
  auto missing = view_->pictureGraphicsWithFilePath(folder + "/none.png", "g");
  EXPECT_TRUE(missing->m_point.empty());
  EXPECT_EQ(missing->m_file_stream_length, 0u);
  std::filesystem::remove_all(folder);
  // The mark tool's picture request lands on the view that looked it up last.
  view_->markTool();
  tool_.addPictureObjectBlock("/nowhere.png", "h");
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(static_cast<WBPictureGraphics*>(reports_[0].shape.get())->m_file_guid, "h");
}

// The fault this guards: a gesture drew into "the last shape of the list",
// so a list replaced by the meeting mid-drag sent the points into another
// user's shape and reported that shape as a new one.
TEST_F(PageViewTest, AListReplacedMidDragKeepsTheStrokeInProgressAndReportsItOnce) {
  tool_.objectType = kWBPencil;
  Send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
  Send(QEvent::MouseMove, {20, 20}, Qt::LeftButton);
  auto remote = Shape<WBRectGraphics>(55, {{100, 100}, {200, 100}, {200, 200}, {100, 200}});
  view_->setPageData({remote});
  Send(QEvent::MouseMove, {30, 30}, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, {30, 30}, Qt::NoButton);
  ASSERT_EQ(reports_.size(), 1u);
  auto* stroke = dynamic_cast<WBPencilGraphics*>(reports_[0].shape.get());
  ASSERT_NE(stroke, nullptr);
  EXPECT_EQ(stroke->m_point, (std::vector<WBPoint>{{10, 10}, {20, 20}, {30, 30}}));
  EXPECT_EQ(remote->m_point.size(), 4u);  // the other user's shape is untouched
  ASSERT_EQ(view_->pageObjs().size(), 2u);
  EXPECT_EQ(view_->pageObjs()[0], remote);
  EXPECT_EQ(view_->pageObjs()[1], reports_[0].shape);
  // Events without a gesture do nothing.
  Send(QEvent::MouseMove, {50, 50}, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, {50, 50}, Qt::NoButton);
  EXPECT_EQ(reports_.size(), 1u);
  // A list that already holds the stroke is taken as it is.
  view_->setPageData({remote});
  EXPECT_EQ(view_->pageObjs().size(), 1u);
}

// The text field's frame lies just outside the shape's rectangle.
QRect TextRect(const QWidget* field) { return field->geometry().adjusted(1, 1, -1, -1); }

TEST_F(PageViewTest, TheTextToolWritesIntoAFieldAndCommitsItsOwnShapeOnce) {
  view_->show();
  tool_.objectType = kWBText;
  tool_.font = {"DejaVu Sans", 12};
  Gesture({{20, 20}});  // a click: no shape, no field
  EXPECT_TRUE(view_->pageObjs().empty());
  EXPECT_EQ(view_->textField(), nullptr);

  Gesture({{20, 20}, {120, 50}});
  auto* field = qobject_cast<QPlainTextEdit*>(view_->textField());
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(TextRect(field), QRect(20, 20, 100, 30));
  auto writing = view_->textInProgress();
  ASSERT_TRUE(writing);
  // A remote text replaces the list while the user types.
  auto remote = std::make_shared<WBTextGraphics>();
  remote->m_id = 77;
  remote->m_text = "theirs";
  view_->setPageData({remote});
  QTest::keyClicks(field, "mine");
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].shape, writing);
  EXPECT_EQ(writing->m_text, "mine");
  EXPECT_EQ(remote->m_text, "theirs");
  EXPECT_EQ(view_->textField(), nullptr);

  // An empty entry reports nothing.
  reports_.clear();
  Gesture({{20, 100}, {120, 130}});
  field = qobject_cast<QPlainTextEdit*>(view_->textField());
  ASSERT_NE(field, nullptr);
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(view_->textField(), nullptr);
}

// A drag opens the field over the box it spans, in the tool's font as the
// page draws it (its size in the page's units), and the committed text
// carries that face to the other pages.
TEST_F(PageViewTest, ADragWithTheTextToolOpensTheFieldInTheToolsFontAndTheFaceTravels) {
  view_->show();
  tool_.objectType = kWBText;
  tool_.font = {"DejaVu Serif", 24};
  Gesture({{150, 200}, {330, 240}});
  auto* field = qobject_cast<QPlainTextEdit*>(view_->textField());
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(view_->window()->focusWidget(), field);
  EXPECT_EQ(field->font().family(), "DejaVu Serif");
  EXPECT_EQ(field->font().pixelSize(), 24);
  EXPECT_EQ(TextRect(field), QRect(150, 200, 180, 40));
  QTest::keyClicks(field, "Hi");
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_EQ(reports_.size(), 1u);
  auto* text = dynamic_cast<WBTextGraphics*>(reports_[0].shape.get());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->m_text, "Hi");
  ASSERT_TRUE(text->m_text_font.has_value());
  EXPECT_EQ(text->m_text_font->family, "DejaVu Serif");
}

// Text typed past the box's width wraps inside it, word by word, and the
// box grows downwards; nothing of it is scrolled out of the box, and the
// page draws the committed text inside the same box.
TEST_F(PageViewTest, TypedTextWrapsInsideItsBoxAndThePageDrawsItThere) {
  view_->show();
  view_->setBKColor({1, 1, 1, 1});
  tool_.objectType = kWBText;
  tool_.font = {"DejaVu Sans", 24};  // a size the record carries exactly
  tool_.textColor = {0, 0, 0, 1};
  Gesture({{40, 40}, {220, 60}});
  auto* field = qobject_cast<QPlainTextEdit*>(view_->textField());
  ASSERT_NE(field, nullptr);
  const QRect before = TextRect(field);
  const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog");
  QTest::keyClicks(field, words);
  const QRect box = TextRect(field);
  const QFontMetrics metrics(field->font());
  const QRect wrapped =
      metrics.boundingRect(QRect(0, 0, box.width(), 10000), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, words);
  EXPECT_EQ(box.topLeft(), before.topLeft());
  EXPECT_EQ(box.width(), before.width()) << "no word is wider than the box";
  EXPECT_GE(box.height(), wrapped.height());
  EXPECT_GT(box.height(), 2 * metrics.height()) << "the words took several lines";
  EXPECT_EQ(field->horizontalScrollBar()->maximum(), 0) << "nothing runs past the box's sides";
  EXPECT_EQ(field->verticalScrollBar()->value(), 0);
  // The text's first letter is at the box's left edge.
  QTextCursor start(field->document());
  EXPECT_LE(std::abs(field->cursorRect(start).left()), 1);
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_EQ(reports_.size(), 1u);
  const auto* written = static_cast<WBTextGraphics*>(reports_[0].shape.get());
  EXPECT_EQ(WBGraphicsObj::rectWithPointsArr1(written->m_point),
            (WBRect{40, 40, static_cast<double>(box.width()), static_cast<double>(box.height())}));

  // The meeting's copy of it (through its record, as every page gets it)
  // is drawn inside the box (its antialiased edges a pixel past it at
  // most), in the author's face.
  multiwhiteboard::WBTextGraphics record;
  fillTextRecord(*written, &record);
  record.m_id = 9;
  auto copy = std::dynamic_pointer_cast<WBTextGraphics>(graphicsObjFromRecord(&record));
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->m_text_font.has_value());
  EXPECT_EQ(*copy->m_text_font, (WBFont{"DejaVu Sans", 24}));
  view_->setPageData({copy});
  const QImage page = view_->grab().toImage();
  int inside = 0, outside = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      if (qGray(page.pixel(x, y)) > 160) continue;
      (box.adjusted(-1, -1, 1, 1).contains(x, y) ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);
}

TEST_F(PageViewTest, AFlatTextDragGrowsItsFieldToTheTextButNeverShrinksIt) {
  view_->show();
  tool_.objectType = kWBText;
  tool_.font = {"DejaVu Sans", 12};
  Gesture({{20, 20}, {120, 20}});  // no area
  auto* field = qobject_cast<QPlainTextEdit*>(view_->textField());
  ASSERT_NE(field, nullptr);
  QTest::keyClicks(field, "grow");
  const int grown = field->height();
  EXPECT_GT(grown, 0);
  EXPECT_FALSE(view_->textInProgress()->m_point.empty());
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(field->height(), grown);
}

TEST_F(PageViewTest, TheRightsNotificationHidesTheDotUntilItMovesAndTheResetActivatesTheWindow) {
  view_->setIndicator({100, 50});
  view_->onUserRightChange(true);
  EXPECT_TRUE(view_->imgIndicator()->isHidden());
  view_->onUserRightChange(false);
  EXPECT_FALSE(view_->imgIndicator()->isHidden());
  int activated = 0;
  WBPageItemView::setMakeKeyWindowBlock([&] { ++activated; });
  view_->markTool();
  tool_.resetWBGraphicsBlock();
  EXPECT_EQ(activated, 1);
  WBPageItemView::setMakeKeyWindowBlock({});
}

TEST_F(PageViewTest, TheExportedImageIsThePageAt100PercentWhateverTheZoom) {
  auto box = Shape<WBRectGraphics>(1, {{100, 100}, {200, 100}, {200, 200}, {100, 200}});
  box->m_fill_mode = 2;
  box->m_brush_color = {0, 0, 1, 1};
  view_->setPageData({box});
  view_->setPageScale(2.0);
  QImage saved;
  view_->saveWhiteBoardBlock = [&](const QImage& image) { saved = image; };
  view_->setSavingWB(true);
  view_->grab();  // a paint
  EXPECT_FALSE(view_->savingWB());
  ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return !saved.isNull(); }));
  EXPECT_EQ(saved.size(), QSize(400, 300));
  EXPECT_TRUE(wbtest_ui::Near(saved.pixel(150, 150), 0, 0, 255));
  EXPECT_TRUE(wbtest_ui::Near(saved.pixel(20, 20), 255, 255, 255));
}

// The view hears the rights notification from the application's hub.
TEST(PageViewRights, TheRightsNotificationOnTheHubHidesAndShowsTheDot) {
  wbtest_ui::StartOffscreenQt();
  platform::MainRunLoop loop;
  platform::NotificationHub hub(loop.GetHandle());
  ASSERT_TRUE(hub.MakeDefault());
  WBPageItemView view(WBSize{200, 100}, 3);
  view.setIndicator({50, 50});
  ASSERT_FALSE(view.imgIndicator()->isHidden());
  hub.Post("userRightChangeNotification", platform::NoticeInfo{{"object", true}});
  loop.RunOnce(std::chrono::milliseconds(100));
  EXPECT_TRUE(view.imgIndicator()->isHidden());
  hub.Post("userRightChangeNotification", platform::NoticeInfo{{"object", false}});
  hub.Post("userRightChangeNotification", platform::NoticeInfo{{"other", true}});  // no value: ignored
  loop.RunOnce(std::chrono::milliseconds(100));
  EXPECT_FALSE(view.imgIndicator()->isHidden());
}

}  // namespace
