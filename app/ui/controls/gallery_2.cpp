#include "app/ui/controls/gallery_2.h"

#include <QGridLayout>
#include <QIcon>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

#include "app/ui/controls/image_buttons.h"
#include "app/ui/controls/named_image.h"
#include "app/ui/controls/recording_tool_item.h"
#include "app/ui/controls/text_fields.h"
#include "app/ui/controls/title_bars.h"
#include "app/ui/controls/tool_bar.h"

namespace {

// Sample images of the kind the windows give the controls: a rounded tile
// in one colour with a simple mark.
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

QLabel* Caption(const QString& text) {
  auto* label = new QLabel(text);
  label->setStyleSheet(QStringLiteral("color: #3a4554;"));
  return label;
}

}  // namespace

QWidget* MakeControlsGallery2(QWidget* parent) {
  using namespace zvcontrols;
  auto* gallery = new QWidget(parent);
  gallery->setObjectName(QStringLiteral("controlsGallery2"));
  // The title view shows its window's title.
  gallery->setWindowTitle(QStringLiteral("Meeting room"));
  auto* column = new QVBoxLayout(gallery);

  // Tool bar: normal, hot, pressed and disabled items, badges 0/5/42/100.
  column->addWidget(Caption(QStringLiteral("Tool bar")));
  auto* bar = new ZVWidgetToolBar;
  bar->setBackgroundColor(kBar);
  bar->setFixedSize(800, 58);
  const char* titles[] = {"Audio", "Video", "Share", "Chat", "A much longer title"};
  const int64_t badges[] = {0, 5, 42, 100, 0};
  const int32_t states[] = {1, 2, 3, 1, 0};
  for (int i = 0; i < 5; ++i) {
    if (i == 3) bar->addToolBarItemOfFliexSpace(110, 58);
    ZVWidgetToolBarItem* item = bar->addToolBarItem(70, 58);
    item->setItemImages(Sample(kNormal), Sample(kHot), Sample(kPress), Sample(kDisable));
    item->setText(QString::fromLatin1(titles[i]));
    item->setInt_Notice(badges[i]);
    item->setEnable(states[i] != 0);
    if (states[i] != 0) item->setState(states[i]);
  }
  column->addWidget(bar);

  // Recording item, recording and paused.
  column->addWidget(Caption(QStringLiteral("Recording item")));
  auto* recording_row = new QWidget;
  recording_row->setFixedHeight(58);
  for (int i = 0; i < 2; ++i) {
    auto* item = new ZVRecordingToolItem(QSize(70, 58), recording_row);
    item->move(i * 80, 0);
    item->setBackgroundColor(kBar);
    item->setItemImagePause(Sample(kPress, 1), Sample(kPress, 0), Sample(QColor(0xe8, 0x3f, 0x3f), 2),
                            Sample(kHot, 1), Sample(kHot, 0), Sample(kHot, 2));
    item->setTextPause(QStringLiteral("Pause"), QStringLiteral("Stop"), QStringLiteral("Resume"));
    item->timePerform()->setText(QStringLiteral("00:12:34"));
    if (i == 1) item->pauseRecord(1);
  }
  column->addWidget(recording_row);

  // Buttons in their states.
  column->addWidget(Caption(QStringLiteral("Buttons")));
  auto* buttons = new QWidget;
  auto* grid = new QGridLayout(buttons);
  for (int s = 0; s < 4; ++s) {
    auto* image_button = new ZVImageButton;
    image_button->setFixedSize(32, 32);
    image_button->setImage(Sample(kNormal), Sample(kHot), Sample(kPress), Sample(kDisable));
    image_button->setState(s == 2 ? 0 : s);  // a press returns to normal at once
    grid->addWidget(image_button, 0, s);

    auto* four = new ZV4StateButton;
    four->setFixedSize(100, 28);
    four->setImages(Sample(kNormal), Sample(kHot), Sample(kPress), Sample(kDisable));
    four->setTitle(s == 3 ? QStringLiteral("A title far too long for the button") : QStringLiteral("Room info"));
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
    text->setText(QStringLiteral("Text button"));
    text->setTitleColor(kNormal, kPress);
    text->setFixedSize(110, 30);
    if (s == 2) text->setDown(true);
    grid->addWidget(text, 3, s);
  }
  column->addWidget(buttons);

  // Title bars.
  column->addWidget(Caption(QStringLiteral("Title bars")));
  auto* colour_band = new ZVColorTitlebar;
  colour_band->setFixedSize(400, 22);
  colour_band->setBackgroundColor(QColor(16, 126, 211));
  column->addWidget(colour_band);
  auto* title_host = new QWidget;
  title_host->setFixedSize(400, 22);
  new ZVWindowTitle(QSize(400, 22), title_host);
  column->addWidget(title_host);

  // Text fields.
  column->addWidget(Caption(QStringLiteral("Text fields")));
  auto* fields = new QWidget;
  auto* field_grid = new QGridLayout(fields);
  auto* rounded = new ZVTextEdit;
  rounded->setPlaceholderText(QStringLiteral("Name"));
  rounded->setFixedSize(200, 40);
  field_grid->addWidget(rounded, 0, 0);
  auto* password = new ZVPsdTextEdit;
  password->setPlaceholderString(QStringLiteral("Password"));
  password->setStringValue(QStringLiteral("secret"));
  password->setFixedSize(200, 32);
  field_grid->addWidget(password, 0, 1);
  auto* number = new BRNumberField;
  number->setMax(50);
  number->setText(QStringLiteral("42"));
  number->setFixedSize(80, 28);
  field_grid->addWidget(number, 0, 2);
  auto* view = new ZVTextView;
  view->setPlainText(QStringLiteral("Message"));
  view->setFixedSize(300, 60);
  field_grid->addWidget(view, 1, 0, 1, 2);
  column->addWidget(fields);

  column->addStretch(1);
  return gallery;
}
