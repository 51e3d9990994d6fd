#include "app/ui/controls/gallery_2.h"

#include <QGridLayout>
#include <QIcon>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

#include "app/ui/controls/image_buttons.h"
#include "app/ui/controls/named_image.h"
#include "app/ui/controls/recording_tool_item.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/text_fields.h"
#include "app/ui/controls/title_bars.h"
#include "app/ui/controls/tool_bar.h"

namespace {

// One height for every caption line, Chinese or Latin.
constexpr int kCaptionHeight = 18;

// A sample image's mark: none.
constexpr int kNoMark = -1;

// Sample images of the kind the windows give the controls: a rounded tile
// in one colour with a simple mark (a dot, a pause sign, a square) or none.
class SampleEngine : public QIconEngine {
 public:
  SampleEngine(QColor fill, int mark) : fill_(fill), mark_(mark) {}
  void paint(QPainter* p, const QRect& rect, QIcon::Mode, QIcon::State) override {
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    p->setBrush(fill_);
    p->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 4, 4);
    p->setBrush(QColor(255, 255, 255, 220));
    const QRectF c(rect.center().x() - rect.width() / 6.0, rect.top() + rect.height() / 5.0, rect.width() / 3.0,
                   rect.height() / 3.0);
    if (mark_ == 0) p->drawEllipse(c);
    if (mark_ == 1) {
      p->drawRect(QRectF(c.left(), c.top(), c.width() / 3, c.height()));
      p->drawRect(QRectF(c.right() - c.width() / 3, c.top(), c.width() / 3, c.height()));
    }
    if (mark_ == 2) p->drawRect(c);
    p->restore();
  }
  // Qt's own pixmap leaves what the tile does not cover uninitialised,
  // which made the corners and the translucent mark differ from one paint
  // to the next.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }
  QIconEngine* clone() const override { return new SampleEngine(fill_, mark_); }

 private:
  QColor fill_;
  int mark_;
};

QIcon Sample(QColor fill, int mark = 0) { return QIcon(new SampleEngine(fill, mark)); }

const QColor kBar(0x3a, 0x45, 0x54);
const QColor kNormal(0x3a, 0x45, 0x54);
const QColor kHot(0x4c, 0x5a, 0x6d);
const QColor kPress(0x23, 0x91, 0xe5);
const QColor kDisable(0x8a, 0x90, 0x99);

// Captions of one height in every language (Chinese lines are taller), so
// the rows stand at the same places whichever table is current.
QLabel* Caption(const QString& text) {
  auto* label = new QLabel(text);
  label->setStyleSheet(QStringLiteral("color: #3a4554;"));
  label->setFixedHeight(kCaptionHeight);
  return label;
}

}  // namespace

QWidget* MakeControlsGallery2(QWidget* parent) {
  using namespace zvcontrols;
  auto* gallery = new QWidget(parent);
  gallery->setObjectName(QStringLiteral("controlsGallery2"));
  // The title view shows its window's title.
  gallery->setWindowTitle(ZVCommonString::getCommonStringByKey(QStringLiteral("MainTitle")));
  auto* column = new QVBoxLayout(gallery);

  // Tool bar: normal, hot, pressed and disabled items, badges 0/5/42/100.
  column->addWidget(Caption(ZVCommonString::getCommonStringByKey(QStringLiteral("controlsGallery_Caption_ToolBar"))));
  auto* bar = new ZVWidgetToolBar;
  bar->setBackgroundColor(kBar);
  bar->setFixedSize(800, 58);
  // The last title is longer than its item.
  const QString titles[] = {ZVCommonString::getCommonStringByKey(QStringLiteral("mainframeWnd_toolbarItem_WndLayout")),
                            ZVCommonString::getCommonStringByKey(QStringLiteral("mainframeWnd_lab_VideoTitle")),
                            ZVCommonString::getCommonStringByKey(QStringLiteral("mainmenu_MenuItem_Share")),
                            ZVCommonString::getCommonStringByKey(QStringLiteral("mainframeWnd_toolbarItem_Chat")),
                            ZVCommonString::getCommonStringByKey(QStringLiteral("mainframeWnd_toolbarItem_ApplySpeak"))};
  const int64_t badges[] = {0, 5, 42, 100, 0};
  const int32_t states[] = {1, 2, 3, 1, 0};
  for (int i = 0; i < 5; ++i) {
    if (i == 3) bar->addToolBarItemOfFliexSpace(110, 58);
    ZVWidgetToolBarItem* item = bar->addToolBarItem(70, 58);
    item->setItemImages(Sample(kNormal), Sample(kHot), Sample(kPress), Sample(kDisable));
    item->setText(titles[i]);
    item->setInt_Notice(badges[i]);
    item->setEnable(states[i] != 0);
    if (states[i] != 0) item->setState(states[i]);
  }
  column->addWidget(bar);

  // Recording item, recording and paused.
  column->addWidget(Caption(ZVCommonString::getCommonStringByKey(QStringLiteral("controlsGallery_Caption_Recording"))));
  auto* recording_row = new QWidget;
  recording_row->setFixedHeight(58);
  for (int i = 0; i < 2; ++i) {
    auto* item = new ZVRecordingToolItem(QSize(70, 58), recording_row);
    item->move(i * 80, 0);
    item->setBackgroundColor(kBar);
    item->setItemImagePause(Sample(kPress, 1), Sample(kPress, 0), Sample(QColor(0xe8, 0x3f, 0x3f), 2),
                            Sample(kHot, 1), Sample(kHot, 0), Sample(kHot, 2));
    item->setTextPause(ZVCommonString::getCommonStringByKey(QStringLiteral("record_Pause")), ZVCommonString::getCommonStringByKey(QStringLiteral("record_Stop")),
                       ZVCommonString::getCommonStringByKey(QStringLiteral("record_Restore")));
    item->timePerform()->setText(QStringLiteral("00:12:34"));
    if (i == 1) item->pauseRecord(1);
  }
  column->addWidget(recording_row);

  // Buttons in their states.
  column->addWidget(Caption(ZVCommonString::getCommonStringByKey(QStringLiteral("controlsGallery_Caption_Buttons"))));
  auto* buttons = new QWidget;
  auto* grid = new QGridLayout(buttons);
  for (int s = 0; s < 4; ++s) {
    auto* image_button = new ZVImageButton;
    image_button->setFixedSize(32, 32);
    image_button->setImage(Sample(kNormal), Sample(kHot), Sample(kPress), Sample(kDisable));
    image_button->setState(s == 2 ? 0 : s);  // a press returns to normal at once
    grid->addWidget(image_button, 0, s);

    // Wide enough for the regular title in every language (the button
    // keeps 45 points beside its title); the long one is shortened. Plain
    // tiles, so no mark runs through the title.
    auto* four = new ZV4StateButton;
    four->setFixedSize(130, 28);
    four->setImages(Sample(kNormal, kNoMark), Sample(kHot, kNoMark), Sample(kPress, kNoMark),
                    Sample(kDisable, kNoMark));
    four->setTitle(s == 3 ? ZVCommonString::getCommonStringByKey(QStringLiteral("controlsGallery_Button_LongTitle"))
                           : ZVCommonString::getCommonStringByKey(QStringLiteral("controlsGallery_Button_RoomInfo")));
    four->setEnabled(s != 3);
    if (s == 2) four->setDown(true);
    grid->addWidget(four, 1, s);

    auto* indexed = new ZVImageStateButton;
    indexed->setFixedSize(32, 32);
    indexed->setStateButtonType(2);
    indexed->addStateImage(Sample(kDisable));
    indexed->addStateImage(Sample(kNormal));
    indexed->addStateImage(Sample(kPress));
    indexed->setButtonState(s == 0 ? 0 : (s == 3 ? 2 : 1));
    grid->addWidget(indexed, 2, s);

    auto* text = new ZVTextButton;
    text->setText(ZVCommonString::getCommonStringByKey(QStringLiteral("controlsGallery_Button_Text")));
    text->setTitleColor(kNormal, kPress);
    text->setFixedSize(110, 30);
    if (s == 2) text->setDown(true);
    grid->addWidget(text, 3, s);
  }
  column->addWidget(buttons);

  // Title bars.
  column->addWidget(Caption(ZVCommonString::getCommonStringByKey(QStringLiteral("controlsGallery_Caption_TitleBars"))));
  auto* colour_band = new ZVColorTitlebar;
  colour_band->setFixedSize(400, 22);
  colour_band->setBackgroundColor(QColor(16, 126, 211));
  column->addWidget(colour_band);
  auto* title_host = new QWidget;
  title_host->setFixedSize(400, 22);
  new ZVWindowTitle(QSize(400, 22), title_host);
  column->addWidget(title_host);

  // Text fields.
  column->addWidget(Caption(ZVCommonString::getCommonStringByKey(QStringLiteral("controlsGallery_Caption_TextFields"))));
  auto* fields = new QWidget;
  auto* field_grid = new QGridLayout(fields);
  auto* rounded = new ZVTextEdit;
  rounded->setPlaceholderText(ZVCommonString::getCommonStringByKey(QStringLiteral("loginWnd_edit_NickName")));
  rounded->setFixedSize(200, 40);
  field_grid->addWidget(rounded, 0, 0);
  auto* password = new ZVPsdTextEdit;
  password->setPlaceholderString(ZVCommonString::getCommonStringByKey(QStringLiteral("loginWnd_edit_Psd")));
  password->setStringValue(QStringLiteral("secret"));
  password->setFixedSize(200, 32);
  field_grid->addWidget(password, 0, 1);
  auto* number = new BRNumberField;
  number->setMax(50);
  number->setText(QStringLiteral("42"));
  number->setFixedSize(80, 28);
  field_grid->addWidget(number, 0, 2);
  auto* view = new ZVTextView;
  view->setPlainText(ZVCommonString::getCommonStringByKey(QStringLiteral("controlsGallery_TextView_Message")));
  view->setFixedSize(300, 60);
  field_grid->addWidget(view, 1, 0, 1, 2);
  column->addWidget(fields);

  column->addStretch(1);
  return gallery;
}
