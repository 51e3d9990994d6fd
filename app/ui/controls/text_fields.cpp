/*
 * Builds the text-entry widgets on Qt's line and text edits and leaves their decisions to the rule
 * functions. The bordered fields stroke a rounded outline in their paint events. The text view
 * sorts each key before the base class sees it and reports Return to its delegate. The number
 * field puts edits through a validator that compares the proposed text with the last one, which
 * the field stores anew whenever its text changes.
 */
#include "app/ui/controls/text_fields.h"

#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextLayout>
#include <QValidator>

#include "app/ui/controls/control_rect_qt.h"

namespace {

Q_LOGGING_CATEGORY(kTextFieldLog, "zorvex.controls.textfield")

const QColor kDefaultBorder(0x23, 0x91, 0xe5);

// The rounded outline: the clip keeps the inner half of the 2-pixel pen.
void PaintRoundedBorder(QWidget* widget, const QColor& colour) {
  QPainter painter(widget);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath path;
  path.addRoundedRect(QRectF(widget->rect()), 5, 5);
  painter.setClipPath(path);
  painter.strokePath(path, QPen(colour, 2));
}

}  // namespace

namespace zvcontrols {

// ---- Plain and rounded fields -----------------------------------------

ZVWidgetTextField::ZVWidgetTextField(QWidget* parent) : QLineEdit(parent) { setTextMargins(0, 0, 0, 0); }

ZVTextEdit::ZVTextEdit(QWidget* parent) : ZVTextField(parent), border_(kDefaultBorder) {
  // Qt's own frame is turned off so that it does not show beside the rounded border.
  setFrame(false);
}

void ZVTextEdit::setBorderColor(const QColor& colour) {
  border_ = colour;
  update();
}

void ZVTextEdit::setBezeled(bool bezeled) {
  bezeled_ = bezeled;
  update();
}

void ZVTextEdit::resizeEvent(QResizeEvent* event) {
  // The top margin depends on the height, so it is worked out again at each resize. With a line
  // height of 16, a field 30 high gets 10 above the text and one 29 high gets none.
  const zvcontrols::TextMargins margins = zvcontrols::RoundedFieldMargins(height(), fontMetrics().height());
  setTextMargins(margins.left, margins.top, 0, 0);
  ZVTextField::resizeEvent(event);
}

void ZVTextEdit::paintEvent(QPaintEvent* event) {
  // The base draws first, or its background would cover the border.
  ZVTextField::paintEvent(event);
  if (bezeled_) PaintRoundedBorder(this, border_);
}

// ---- Password field ----------------------------------------------------

ZVPsdTextEdit::ZVPsdTextEdit(QWidget* parent) : QWidget(parent), inner_(new QLineEdit(this)), border_(kDefaultBorder) {
  inner_->setEchoMode(QLineEdit::Password);
  inner_->setFrame(false);
  setFocusProxy(inner_);
  setFocusPolicy(Qt::StrongFocus);
}

void ZVPsdTextEdit::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Inner field: 5 from the left and from the bottom, 22 high.
  const zvcontrols::ControlRect frame{5, 5, static_cast<double>(width() - 7), 22};
  // In a field 200 wide and 32 high the inner one is 193 wide, from x 5 to 198, and its top lies
  // at 32 - 5 - 22 = 5.
  inner_->setGeometry(zvcontrols::ToTopLeftPixels(frame, height()));
}

void ZVPsdTextEdit::setBorderColor(const QColor& colour) {
  border_ = colour;
  update();
}

void ZVPsdTextEdit::setPlaceholderString(const QString& text) { inner_->setPlaceholderText(text); }
void ZVPsdTextEdit::setStringValue(const QString& text) { inner_->setText(text); }
QString ZVPsdTextEdit::stringValue() const { return inner_->text(); }

void ZVPsdTextEdit::paintEvent(QPaintEvent*) { PaintRoundedBorder(this, border_); }

// ---- Text view ---------------------------------------------------------

ZVTextView::ZVTextView(QWidget* parent) : QTextEdit(parent) {
  setAcceptRichText(false);
  // A message has no use for tab characters; Tab is the keyboard's way on
  // to the next control, as in a one-line field.
  setTabChangesFocus(true);
}

// Text being composed is kept in the layout of the cursor's block and not in the document, so it
// has to be looked up there. A block without a layout counts as not composing.
bool ZVTextView::isComposing() const {
  const QTextLayout* layout = textCursor().block().layout();
  return layout && !layout->preeditAreaText().isEmpty();
}

void ZVTextView::keyPressEvent(QKeyEvent* event) {
  // Ctrl+Tab leaves a multi-line text, as people know it from the desktop's
  // editors (Tab already does here).
  if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
      event->modifiers().testFlag(Qt::ControlModifier) && !isComposing()) {
    event->accept();
    // Shift+Tab may arrive as Backtab or as Tab with the Shift modifier; both mean backwards.
    const bool back = event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
    focusNextPrevChild(!back);
    return;
  }
  const bool return_or_enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  switch (zvcontrols::DecideTextViewKey(return_or_enter, shift, isComposing())) {
    case zvcontrols::TextViewKey::kPassOn:
      // Plain Tab comes this way too, and the base class moves the focus because tabChangesFocus
      // is set.
      QTextEdit::keyPressEvent(event);
      return;
    case zvcontrols::TextViewKey::kEnter:
      event->accept();
      // The key was accepted already, so without a delegate Return does nothing and inserts no
      // line break.
      if (auto* delegate = delegate_.get()) delegate->onEnterKeyPress();
      return;
    case zvcontrols::TextViewKey::kShiftEnter:
      event->accept();
      if (auto* delegate = delegate_.get()) delegate->onShiftAndEnterKeyPress();
      return;
  }
}

// ---- Number field ------------------------------------------------------

class BRNumberField::Validator : public QValidator {
 public:
  explicit Validator(BRNumberField* field) : QValidator(field), field_(field) {}
  // Never answers Intermediate: a typed edit is either taken or undone by QLineEdit. `input` is
  // left as it came.
  State validate(QString& input, int&) const override {
    // The byte arrays need names because the string views point into them during the check.
    const QByteArray proposed = input.toUtf8();
    const QByteArray original = field_->accepted_.toUtf8();
    const bool ok = field_->formatter_.isPartialStringValid(std::string_view(proposed.constData(), proposed.size()),
                                                            std::string_view(original.constData(), original.size()));
    return ok ? Acceptable : Invalid;
  }

 private:
  BRNumberField* field_;
};

BRNumberField::BRNumberField(QWidget* parent) : ZVTextField(parent), validator_(new Validator(this)) {
  QLineEdit::setValidator(validator_);
  // Only Latin digits are wanted: input methods of other scripts are not
  // offered while the field is edited.
  setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhPreferLatin | Qt::ImhNoPredictiveText);
  // textChanged comes after an edit has been taken, so during validation accepted_ still holds the
  // earlier text. If the program sets 5000 over a maximum of 100, accepted_ becomes "5000", and
  // deleting a zero then passes as a deletion.
  QObject::connect(this, &QLineEdit::textChanged, [this](const QString& text) { accepted_ = text; });
}

BRNumberField::~BRNumberField() = default;

// The argument is not used, so the current validator stays and the caller keeps the one it passed.
void BRNumberField::setFormatter(QValidator*) {
  qCWarning(kTextFieldLog, "Can't change formatter");
}

}  // namespace zvcontrols
