/*
 * Draws four kinds of button and turns mouse, key and enabled changes into what they show.
 * ZVImageButton does its own input handling: its setters and event handlers ask rules_ for a step,
 * and Apply carries that step out. The other three lean on QAbstractButton for pressing and
 * clicking and only choose an image or colour when painted. ZVImageStateButton keeps its images in
 * list_ and has to hold the list's enabled state and the widget's in step. Setters request a
 * repaint with update(), and painting reads the current state afresh.
 */
#include "app/ui/controls/image_buttons.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <vector>

#include "app/ui/controls/control_fonts.h"
#include "app/ui/controls/focus_ring.h"

bool IsNullImage(const QIcon& image) { return image.isNull(); }

namespace {

// The caller has already picked the picture for the state, so the mode stays Normal and Qt adds no
// greying of its own.
void PaintImage(QPainter& painter, const QIcon& image, const QRect& bounds) {
  if (image.isNull()) return;
  image.paint(&painter, bounds, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
}

// Cut positions of `title` that never split a character a reader sees as
// one: a surrogate pair, an emoji sequence, a letter with its marks.
std::vector<int> GraphemeEnds(const QString& title) {
  // Each entry is the end of one visible character in UTF-16 units: a letter followed by an emoji
  // stored as a surrogate pair gives {1, 3}. An empty title gives an empty list, as
  // toNextBoundary() returns -1 at the end.
  std::vector<int> ends;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
  while (finder.toNextBoundary() > 0) ends.push_back(static_cast<int>(finder.position()));
  return ends;
}

}  // namespace

namespace zvcontrols {

// ---- ZVImageButton -----------------------------------------------------

ZVImageButton::ZVImageButton(QWidget* parent) : QWidget(parent) {
  // A plain QWidget takes no focus by default; without this the key handler below would not be
  // reached by Tab or click.
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover, true);
}

void ZVImageButton::setImage(const QIcon& normal, const QIcon& hot, const QIcon& press, const QIcon& disable) {
  // The order here has to match the indexes shownImage() uses. A null argument leaves the earlier
  // image in place, so one state can be replaced alone.
  const QIcon* given[4] = {&normal, &hot, &press, &disable};
  for (int i = 0; i < 4; ++i) {
    if (!given[i]->isNull()) images_[i] = *given[i];
  }
  update();
}

// The action runs synchronously, and update() still touches this button afterwards, so an action
// that disposes of the button should use deleteLater().
void ZVImageButton::Apply(const zvcontrols::ImageButtonRules::Step& step) {
  if (step.fire) sendClickedAction();
  if (step.changed) update();
}

void ZVImageButton::setState(int32_t state) { Apply(rules_.SetState(state)); }

// The widget's own enabled flag is left alone, so mouse events still arrive and rules_ decides to
// refuse them. b_enable_ is written only here: setState() does not alter what bEnable() reports.
void ZVImageButton::setBEnable(bool enable) {
  b_enable_ = enable;
  Apply(rules_.SetEnabled(enable));
}

void ZVImageButton::setText(const QString& text) {
  text_ = text;
  update();
}

void ZVImageButton::setTextColor(const QColor& colour) {
  text_colour_ = colour;
  update();
}

// A direct call runs the action whatever state the button is in; the state check lies with the
// callers that go through rules_.
void ZVImageButton::sendClickedAction() {
  if (action_) action_(this);
}

const QIcon& ZVImageButton::shownImage() const {
  return images_[static_cast<int>(zvcontrols::ImageButtonRules::ImageFor(rules_.state()))];
}

void ZVImageButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintImage(painter, shownImage(), rect());
  if (zvcontrols::ShowsFocusRing(*this)) zvcontrols::DrawFocusRing(painter, rect());
}

void ZVImageButton::enterEvent(QEnterEvent* event) {
  Apply(rules_.MouseEntered());
  QWidget::enterEvent(event);
}

void ZVImageButton::leaveEvent(QEvent* event) {
  Apply(rules_.MouseExited());
  QWidget::leaveEvent(event);
}

void ZVImageButton::mousePressEvent(QMouseEvent* event) {
  zvcontrols::ImageButtonRules::Step step;
  if (!rules_.MouseDown(&step)) {
    event->accept();  // a disabled button swallows the press
    return;
  }
  // The handler runs to its end before the step is applied, so a menu it opens modally is closed
  // again before the action fires.
  if (mouse_down_) mouse_down_(event);
  Apply(step);
  QWidget::mousePressEvent(event);
}

void ZVImageButton::mouseReleaseEvent(QMouseEvent* event) {
  Apply(rules_.MouseUp());
  QWidget::mouseReleaseEvent(event);
}

// A key press takes the same step as a mouse press, but skips mouse_down_, which needs a mouse
// event to work with. Auto-repeat is filtered out so that holding the key does not fire again and
// again. The event is accepted even when the button refuses it, which keeps Return from travelling
// on to a dialog's default button.
void ZVImageButton::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      !event->isAutoRepeat()) {
    zvcontrols::ImageButtonRules::Step step;
    if (rules_.MouseDown(&step)) Apply(step);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ZVImageButton::focusInEvent(QFocusEvent* event) {
  update();
  QWidget::focusInEvent(event);
}

void ZVImageButton::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}

// ---- ZV4StateButton ----------------------------------------------------

ZV4StateButton::ZV4StateButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // The title is not drawn in this font: Refit() measures and paintEvent() draws at size 12, and
  // those two must agree or the shortened title would miss its room.
  setFont(zvcontrols::SystemFontOfSize(14));
}

void ZV4StateButton::setImages(const QIcon& normal, const QIcon& hot, const QIcon& press, const QIcon& disable) {
  images_[static_cast<int>(zvcontrols::FourStateImage::kNormal)] = normal;
  images_[static_cast<int>(zvcontrols::FourStateImage::kHot)] = hot;
  images_[static_cast<int>(zvcontrols::FourStateImage::kPress)] = press;
  images_[static_cast<int>(zvcontrols::FourStateImage::kDisable)] = disable;
}

void ZV4StateButton::setTitleColor(const QColor& normal, const QColor& press) {
  if (normal.isValid()) colour_normal_ = normal;
  if (press.isValid()) colour_press_ = press;
}

void ZV4StateButton::setTitle(const QString& title) {
  real_title_ = title;
  setToolTip(title);
  Refit();
}

// Works in visible characters, not UTF-16 units. The first callback gives FitTitle the width of
// what would be drawn for k characters, with dots unless k is the whole title; the second gives
// the bare prefix. If "Meeting" is cut to 4 units, "Meet..." is shown.
void ZV4StateButton::Refit() {
  const QFontMetricsF metrics(zvcontrols::SystemFontOfSize(12));
  const std::vector<int> ends = GraphemeEnds(real_title_);
  const int units = static_cast<int>(ends.size());
  // The k-th character ends at ends[k - 1]; with ends {1, 3}, k = 2 takes the first 3 units. Zero
  // has no entry and needs its own case.
  auto prefix = [&](int k) { return k == 0 ? QString() : real_title_.left(ends[static_cast<size_t>(k - 1)]); };
  const QString dots = QStringLiteral("...");
  const zvcontrols::FittedTitle fitted = zvcontrols::FitTitle(
      units, width(), [&](int k) { return metrics.horizontalAdvance(k == units ? real_title_ : prefix(k) + dots); },
      [&](int k) { return metrics.horizontalAdvance(prefix(k)); });
  QString shown;
  if (fitted.whole) {
    shown = real_title_;
  } else if (!fitted.empty) {
    shown = prefix(fitted.prefix_units) + dots;
  }
  // text() now holds the shortened form, so each refit must start from real_title_, or dots would
  // be added to an already cut title.
  setText(shown);
  update();
}

zvcontrols::FourStateImage ZV4StateButton::currentImage() const {
  return zvcontrols::FourStateImageFor(isEnabled(), isDown(), mouse_over_);
}

void ZV4StateButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintImage(painter, images_[static_cast<int>(currentImage())], rect());
  if (!text().isEmpty()) {
    painter.setFont(zvcontrols::SystemFontOfSize(12));
    // Only pressing changes the title's colour; a disabled button keeps the normal one.
    painter.setPen(isDown() ? colour_press_ : colour_normal_);
    painter.drawText(rect(), Qt::AlignCenter, text());
  }
  if (zvcontrols::ShowsFocusRing(*this)) zvcontrols::DrawFocusRing(painter, rect());
}

void ZV4StateButton::enterEvent(QEnterEvent* event) {
  mouse_over_ = true;
  QAbstractButton::enterEvent(event);
  update();
}

void ZV4StateButton::leaveEvent(QEvent* event) {
  mouse_over_ = false;
  QAbstractButton::leaveEvent(event);
  update();
}

void ZV4StateButton::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  // Fitting again from the whole title lets a wider button win back lost letters. Without a title
  // there is nothing to fit, and text given straight to setText() survives.
  if (!real_title_.isEmpty()) Refit();
}

// ---- ZVImageStateButton ------------------------------------------------

ZVImageStateButton::ZVImageStateButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
}

// Runs after the list's state has changed. The base class's setEnabled is named outright because
// this class's own version would write back into list_. While the list has no images, the widget's
// flag stays as it was.
void ZVImageStateButton::SyncEnabled() {
  // The list decides whether the cell is enabled; the widget follows so a
  // disabled state also refuses clicks.
  if (!list_.images().empty()) QAbstractButton::setEnabled(list_.cell_enabled());
  update();
}

int64_t ZVImageStateButton::setDisableImage(const QIcon& image) {
  const int64_t result = list_.SetDisableImage(image);
  update();
  return result;
}

int64_t ZVImageStateButton::addStateImage(const QIcon& image) {
  const int64_t result = list_.AddStateImage(image);
  update();
  return result;
}

int64_t ZVImageStateButton::setStateImage(int64_t index, const QIcon& image) {
  const int64_t result = list_.SetStateImage(index, image);
  update();
  return result;
}

int64_t ZVImageStateButton::setButtonState(int64_t state) {
  const int64_t previous = list_.SetButtonState(state);
  SyncEnabled();
  return previous;
}

// QWidget::setEnabled is not virtual, so this version is reached only through a
// ZVImageStateButton; a call through a QWidget pointer changes the widget but not list_.
void ZVImageStateButton::setEnabled(bool enabled) {
  list_.SetEnabled(enabled);
  QAbstractButton::setEnabled(enabled);
  update();
}

// Asks the widget, not the list, so the disabled image also shows when a parent widget is
// disabled.
const QIcon& ZVImageStateButton::shownImage() const {
  return isEnabled() ? list_.image() : list_.disable_image();
}

void ZVImageStateButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintImage(painter, shownImage(), rect());
  if (zvcontrols::ShowsFocusRing(*this)) zvcontrols::DrawFocusRing(painter, rect());
}

// ---- ZVTextButton ------------------------------------------------------

ZVTextButton::ZVTextButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
}

void ZVTextButton::setTitleColor(const QColor& normal, const QColor& press) {
  if (normal.isValid()) colour_normal_ = normal;
  if (press.isValid()) colour_press_ = press;
  update();
}

QSize ZVTextButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // The 8 extra points leave 4 on each side: a title 40 wide and 16 high asks for 48 by 24.
  return QSize(metrics.horizontalAdvance(text()) + 8, metrics.height() + 8);
}

void ZVTextButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // This is the font's line height, ascent plus descent, rather than its nominal size.
  const double font_size = QFontMetricsF(font()).height();
  const zvcontrols::ControlRect line =
      zvcontrols::TextButtonTitleRect({0, 0, static_cast<double>(width()), static_cast<double>(height())}, font_size);
  painter.setPen(isDown() ? colour_press_ : colour_normal_);
  painter.drawText(QRectF(line.x, line.y, line.width, line.height), Qt::AlignCenter, text());
  if (zvcontrols::ShowsFocusRing(*this)) zvcontrols::DrawFocusRing(painter, rect());
}

}  // namespace zvcontrols
