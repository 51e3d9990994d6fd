/*
 * Draws and assembles the controls that the settings windows share. The build functions create
 * widgets, lay them out and connect clicks to the caller's callbacks, with the window as context
 * object, so the connections end with it. State flows the other way through the Show functions,
 * which copy a model's pop-up, a placeholder or the current tab into widgets that already exist.
 * The tab buttons paint their images from vector shapes and place their own icon and caption,
 * while SettingsDialog uses a flag to tell a close by code from a close by the user.
 */
#include "app/ui/settings/settings_widgets.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QSlider>
#include <QStackedWidget>
#include <QIconEngine>
#include <QComboBox>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>
#include <cstring>

#include "app/ui/controls/strings/zv_common_string.h"

namespace zvsettings {

namespace {

// A microphone or a camera in one colour, drawn into a 24-unit square.
class TabIconEngine : public QIconEngine {
 public:
  TabIconEngine(bool video, QColor colour) : video_(video), colour_(colour) {}
  void paint(QPainter* p, const QRect& rect, QIcon::Mode, QIcon::State) override {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(rect.width(), rect.height());
    // Centres the square in the rectangle: in 30 by 20 the side is 20 and the drawing starts 5
    // units in from the left. The scale must follow this translation, or the offset would be
    // scaled too.
    p->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
    p->scale(side / 24.0, side / 24.0);
    QPen pen(colour_, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    if (video_) {
      p->drawRoundedRect(QRectF(3, 7, 13, 10), 2, 2);
      QPainterPath lens;
      lens.moveTo(16, 10.5);
      lens.lineTo(21, 8);
      lens.lineTo(21, 16);
      lens.lineTo(16, 13.5);
      p->drawPath(lens);
    } else {
      p->drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
      // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
      // Starting at 180 and sweeping 180 gives the lower half, whose lowest point (12, 17) is
      // where the stand begins.
      p->drawArc(QRectF(6, 7, 12, 10), 180 * 16, 180 * 16);
      p->drawLine(QPointF(12, 17), QPointF(12, 21));
      p->drawLine(QPointF(9, 21), QPointF(15, 21));
    }
    p->restore();
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pm(size);
    // A new pixmap has undefined contents, so it is cleared before the strokes are drawn over it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }
  QIconEngine* clone() const override { return new TabIconEngine(video_, colour_); }

 private:
  bool video_;
  QColor colour_;
};

}  // namespace

// Matches parts of the name, which must not be null: a name without "video" gives the microphone,
// and one without "_sel" the normal colour. The returned QIcon owns the engine.
QIcon SettingsTabIcon(const char* name) {
  const bool video = std::strstr(name, "video") != nullptr;
  const bool sel = std::strstr(name, "_sel") != nullptr;
  return QIcon(new TabIconEngine(video, QColor::fromRgb(sel ? ZVSystemSetButton::kSelectedColour
                                                             : ZVSystemSetButton::kNormalColour)));
}

ZVSystemSetButton::ZVSystemSetButton(const QString& title, const QIcon& norImage, const QIcon& selImage,
                                     QWidget* parent)
    : QPushButton(parent), icon_(new QLabel(this)), text_(new QLabel(title, this)), nor_(norImage), sel_(selImage) {
  setFlat(true);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumHeight(44);
  QFont font = text_->font();
  font.setPixelSize(13);
  text_->setFont(font);
  // Inside a push button a label would draw in the button's text colour and
  // ignore the look's caption colour.
  text_->setForegroundRole(QPalette::WindowText);
  // The labels lie on top of the button; letting the mouse through keeps clicks on the icon or
  // caption clicks of the button.
  text_->setAttribute(Qt::WA_TransparentForMouseEvents);
  icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Sets the caption's colour and position. It also fills in the normal icon, which is why the
  // icon is cleared after this call and not before.
  setType(0);
  // Until the owner picks a look, no icon.
  icon_->clear();
}

// Unknown values return before the look is touched, so type() can report a value that the button
// does not show.
void ZVSystemSetButton::setType(uint64_t type) {
  type_ = type;
  if (type != 0 && type != 1) return;
  const QIcon& icon = type == 1 ? sel_ : nor_;
  icon_->setPixmap(icon.pixmap(QSize(20, 20), devicePixelRatioF()));
  QPalette pal = text_->palette();
  pal.setColor(QPalette::WindowText, QColor::fromRgb(type == 1 ? kSelectedColour : kNormalColour));
  text_->setPalette(pal);
  place();
}

void ZVSystemSetButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  place();
}

// Runs on a resize and after a change of look, since the labels are in no layout.
void ZVSystemSetButton::place() {
  text_->adjustSize();
  // The caption is centred 12 points right of the button's centre, the icon
  // before it.
  const int cx = width() / 2 + 12;
  // In a button 150 wide and 44 high, cx is 87. A caption 40 wide then starts at 67 and the icon
  // covers 41 to 61 at y 12, a gap of 6 before the text.
  text_->move(cx - text_->width() / 2, (height() - text_->height()) / 2);
  icon_->setGeometry(text_->x() - 26, (height() - 20) / 2, 20, 20);
}

SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent) {}

// The flag works because close() delivers closeEvent() before it returns; a close that was posted
// for later would find it already lowered.
void SettingsDialog::closeByCode() {
  by_code_ = true;
  close();
  by_code_ = false;
}

void SettingsDialog::closeEvent(QCloseEvent* event) {
  if (!by_code_ && onCloseButton) onCloseButton();
  // Not QDialog's: it would reject(), which is the window's Cancel.
  event->accept();
}

// Qt sends Escape here. With a handler set, the dialog is not hidden by this method, so the
// handler has to close it.
void SettingsDialog::reject() {
  if (onEscape) {
    onEscape();
  } else {
    QDialog::reject();
  }
}

void ShowPopup(QComboBox* box, const Popup& popup) {
  // Clearing and filling would otherwise emit index changes that look like choices of the user.
  const QSignalBlocker block(box);
  box->clear();
  for (const PopupEntry& e : popup.entries) box->addItem(QString::fromStdString(e.title), e.tag);
  // The index is set in both cases because adding to an empty combo box makes its first item
  // current. A selected tag that is not in the list gives -1 from findData(), and so no current
  // item.
  box->setCurrentIndex(popup.selected ? box->findData(*popup.selected) : -1);
}

void ShowNoDeviceText(QComboBox* box, const char* key) {
  // The placeholder is emptied once there are items, so a list without a selection does not claim
  // that no device exists.
  box->setPlaceholderText(box->count() == 0 ? Text(key) : QString());
}

int32_t TagAt(const QComboBox* box, int index) {
  if (index < 0 || index >= box->count()) return -1;
  return box->itemData(index).toInt();
}

QString Text(const char* key) { return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromUtf8(key)); }

// Replaces the base painting entirely. Only the style option's copy of the text is changed, so the
// item keeps its full name.
void DeviceComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  if (currentIndex() < 0 && !placeholderText().isEmpty()) {
    option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
    option.currentText = placeholderText();
  }
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  // Leaves 4 pixels spare: an edit field 100 wide elides the text to 96. The lower bound of 0
  // covers a field narrower than that margin.
  option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, std::max(0, field.width() - 4));
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

QComboBox* WideCombo() {
  auto* box = new DeviceComboBox;
  // Sizes the box by the fixed count of 24 characters instead of its longest item, so a long
  // device name cannot widen the window.
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(24);
  return box;
}

QPushButton* ResetButton() {
  auto* button = new QPushButton;
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return button;
}

// Takes two passes, as the widest label is known only after the first: hints of 40, 65 and 52 give
// three labels of at least 65. An empty span changes nothing.
void EvenLabelColumn(std::span<QLabel* const> labels) {
  int widest = 0;
  for (QLabel* label : labels) {
    label->setMinimumWidth(0);
    widest = std::max(widest, label->sizeHint().width());
  }
  for (QLabel* label : labels) label->setMinimumWidth(widest);
}

// The panel stack is returned empty. The caller must add the audio panel first and the video panel
// second, because ShowSettingsTab() uses the tab number as the stack index.
TabbedBody BuildTabbedBody(QWidget* w, const QString& audioTitle, const QString& videoTitle,
                           std::function<void()> onAudio, std::function<void()> onVideo) {
  TabbedBody b;
  b.outer = new QVBoxLayout(w);
  auto* body = new QHBoxLayout;
  // The stretch gives spare height to the body, so rows added to the outer layout later stay at
  // the bottom.
  b.outer->addLayout(body, 1);
  auto* master = new QWidget(w);
  master->setFixedWidth(150);
  auto* masterLayout = new QVBoxLayout(master);
  masterLayout->setContentsMargins(0, 0, 0, 0);
  masterLayout->setSpacing(0);
  b.audioSetBtn = new ZVSystemSetButton(audioTitle, SettingsTabIcon("settings_tab_audio"),
                                        SettingsTabIcon("settings_tab_audio_sel"), master);
  b.videoSetBtn = new ZVSystemSetButton(videoTitle, SettingsTabIcon("settings_tab_video"),
                                        SettingsTabIcon("settings_tab_video_sel"), master);
  b.audioSetBtn->setFixedHeight(44);
  b.videoSetBtn->setFixedHeight(44);
  masterLayout->addWidget(b.audioSetBtn);
  masterLayout->addWidget(b.videoSetBtn);
  masterLayout->addStretch(1);
  body->addWidget(master);
  // A click only runs the callback; the look and the panel change when ShowSettingsTab() is
  // called.
  QObject::connect(b.audioSetBtn, &QPushButton::clicked, w, std::move(onAudio));
  QObject::connect(b.videoSetBtn, &QPushButton::clicked, w, std::move(onVideo));
  b.panels = new QStackedWidget(w);
  body->addWidget(b.panels, 1);
  return b;
}

BottomButtons AddBottomButtons(QWidget* w, QVBoxLayout* outer, std::function<void()> onApply,
                               std::function<void()> onCancel, std::function<void()> onConfirm) {
  BottomButtons b;
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  b.apply = new QPushButton(w);
  b.cancel = new QPushButton(w);
  b.confirm = new QPushButton(w);
  bottom->addWidget(b.apply);
  bottom->addWidget(b.cancel);
  bottom->addWidget(b.confirm);
  outer->addLayout(bottom);
  b.apply->setDefault(true);
  b.apply->setAutoDefault(true);
  QObject::connect(b.apply, &QPushButton::clicked, w, std::move(onApply));
  QObject::connect(b.cancel, &QPushButton::clicked, w, std::move(onCancel));
  QObject::connect(b.confirm, &QPushButton::clicked, w, std::move(onConfirm));
  return b;
}

// Row i belongs to kAudioSwitches[i], so the order of that table decides which switch a box in the
// array controls.
void AddAudioSwitches(QWidget* w, QFormLayout* form, std::array<QCheckBox*, 5>* switches,
                      std::function<void(AudioSwitch, bool)> onToggle) {
  for (size_t i = 0; i < switches->size(); ++i) {
    auto* box = new QCheckBox;
    (*switches)[i] = box;
    form->addRow(QString(), box);
    const AudioSwitch which = kAudioSwitches[i];
    // toggled also fires when code changes the box, so showing stored values without reporting
    // them back needs the box's signals blocked.
    QObject::connect(box, &QCheckBox::toggled, w, [onToggle, which](bool on) { onToggle(which, on); });
  }
}

// The two buttons are no exclusive group; both looks are set here so that the old tab loses its
// mark.
void ShowSettingsTab(const TabbedBody& body, int tab) {
  body.audioSetBtn->setType(tab == 0 ? 1 : 0);
  body.videoSetBtn->setType(tab == 1 ? 1 : 0);
  body.panels->setCurrentIndex(tab);
}

// The view has no parent yet, so the caller must put it into a layout or stack that takes it over.
// The sliders' upper ends are not set here.
CustomModeView BuildCustomModeView(QLabel* frameTitle, QLabel* bitRateTitle) {
  CustomModeView c;
  c.view = new QWidget;
  auto* form = new QFormLayout(c.view);
  form->setContentsMargins(0, 0, 0, 0);
  c.frameSlider = new QSlider(Qt::Horizontal);
  c.bitRateSlider = new QSlider(Qt::Horizontal);
  c.frameSlider->setMinimum(1);
  c.bitRateSlider->setMinimum(1);
  c.frameLab = new QLabel;
  c.bitRateLab = new QLabel;
  // A minimum width for the value labels keeps the sliders from changing length as short values
  // gain or lose digits.
  c.frameLab->setMinimumWidth(70);
  c.bitRateLab->setMinimumWidth(70);
  auto* frameRow = new QHBoxLayout;
  frameRow->addWidget(c.frameSlider, 1);
  frameRow->addWidget(c.frameLab);
  auto* bitRow = new QHBoxLayout;
  bitRow->addWidget(c.bitRateSlider, 1);
  bitRow->addWidget(c.bitRateLab);
  form->addRow(frameTitle, frameRow);
  form->addRow(bitRateTitle, bitRow);
  c.encoderModeBtn = new QCheckBox;
  form->addRow(QString(), c.encoderModeBtn);
  return c;
}

}  // namespace zvsettings
