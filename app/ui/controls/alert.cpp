#include "app/ui/controls/alert.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTextLayout>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "app/ui/controls/sheet.h"

namespace zvcontrols {

namespace {

QMessageBox::Icon IconOf(AlertSpec::Style style) {
  switch (style) {
    case AlertSpec::Style::kInformational:
      return QMessageBox::Information;
    case AlertSpec::Style::kCritical:
      return QMessageBox::Critical;
    case AlertSpec::Style::kWarning:
      break;
  }
  return QMessageBox::Warning;
}

// About the width a message box gives its text before wrapping it.
constexpr int kAlertTextWidth = 400;

// The lines `text` wraps into at `width` (at least one).
QStringList WrappedLines(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return lines;
}

// The narrowest width at which `text` needs no more lines than at `width`.
int NarrowestForLines(const QString& text, const QFont& font, int width) {
  const qsizetype lines = WrappedLines(text, font, width).size();
  if (lines < 2) return width;
  int low = 1, high = width;
  while (low < high) {
    const int middle = (low + high) / 2;
    if (WrappedLines(text, font, middle).size() <= lines)
      high = middle;
    else
      low = middle + 1;
  }
  return high;
}

// The box takes no width from its explanation (the message box lets that
// label take what is left), so an alert with an explanation only was as
// narrow as its buttons and wrapped a short sentence with room to spare:
// the explanation asks for its widest line, up to the usual text width,
// and a longer one for the width that wraps it into even lines, so its
// last word or two are not left alone on a line.
void FitExplanation(QMessageBox* box) {
  auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  if (label == nullptr) return;
  const QString text = box->informativeText();
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n')))
    widest = std::max(widest, label->fontMetrics().horizontalAdvance(line) + 1);
  int width = std::min(widest, kAlertTextWidth);
  // A pixel or two to spare: the label's own wrapping may round otherwise.
  if (!text.contains(QLatin1Char('\n'))) width = std::min(width, NarrowestForLines(text, label->font(), width) + 2);
  label->setMinimumWidth(width);
}

// What the alert's buttons answered; shared by the click handler and the
// completion.
struct Answer {
  std::vector<QPushButton*> buttons;
  int response = kAlertDismissed;
};

}  // namespace

QMessageBox* ShowAlert(QWidget* parent, const AlertSpec& spec, AlertCompletion done) {
  auto* box = new QMessageBox(parent ? parent->window() : nullptr);
  box->setIcon(IconOf(spec.style));
  // The style's warning sign is a small bitmap, blurred when enlarged on a
  // scaled screen; the drawn one is sharp at any scale.
  if (spec.style == AlertSpec::Style::kWarning) UseDrawnWarningIcon(box);
  box->setWindowTitle(spec.title);
  // Texts are shown as they are: names and server messages in them are
  // never read as markup (links, pictures).
  box->setTextFormat(Qt::PlainText);
  box->setText(spec.message);
  box->setInformativeText(spec.informative);
  if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
    informative->setTextFormat(Qt::PlainText);
  FitExplanation(box);
  // An alert that only explains shows its explanation beside the sign, from
  // its top: the empty bold line above it would push it a line lower, under
  // the sign's middle.
  if (spec.message.isEmpty()) {
    if (auto* main = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) main->hide();
    // The sign spans the empty line's row and the explanation's; an
    // explanation shorter than the sign left the rest to the empty row, and
    // a one-line explanation stood lower than the sign's top.
    auto* icon = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
    auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (icon != nullptr && informative != nullptr) informative->setMinimumHeight(icon->sizeHint().height());
  }

  auto answer = std::make_shared<Answer>();
  if (spec.buttons.isEmpty()) {
    answer->buttons.push_back(box->addButton(QMessageBox::Ok));
  } else {
    const qsizetype count = spec.buttons.size();
    for (qsizetype i = 0; i < count; ++i) {
      // Roles only group the buttons the platform's way; answers go by the
      // order they were given in.
      const QMessageBox::ButtonRole role = i == 0                ? QMessageBox::AcceptRole
                                           : (i == count - 1) ? QMessageBox::RejectRole
                                                              : QMessageBox::ActionRole;
      answer->buttons.push_back(box->addButton(spec.buttons[i], role));
    }
  }
  box->setDefaultButton(answer->buttons.front());
  box->setEscapeButton(answer->buttons.back());

  // Only a button that was pressed (by click, Return or Escape) answers; a
  // box closed any other way is dismissed.
  QObject::connect(box, &QMessageBox::buttonClicked, box, [answer](QAbstractButton* clicked) {
    for (size_t i = 0; i < answer->buttons.size(); ++i) {
      if (answer->buttons[i] == clicked) answer->response = kAlertFirstButtonReturn + static_cast<int>(i);
    }
  });
  SheetCompletion finish = [box, answer, done = std::move(done)](int) {
    box->deleteLater();
    if (done) done(answer->response);
  };
  if (!parent && spec.over != nullptr) {
    // Set before the box is first shown: the window manager reads it when
    // it takes the window on.
    box->winId();
    if (QWindow* over = spec.over->window()->windowHandle()) box->windowHandle()->setTransientParent(over);
  }
  const bool opened = parent ? OpenSheet(box, std::move(finish)) : OpenFreeDialog(box, std::move(finish));
  if (!opened) {  // cannot happen for a new box; never leave it behind
    delete box;
    return nullptr;
  }
  return box;
}

QString BalancedLines(const QString& text, const QFont& font, int width) {
  if (width <= 0 || text.contains(QLatin1Char('\n'))) return text;
  // A text that embeds another's text (a name, a path, between isolates)
  // is left to the box's own wrapping: a break put into it would be read
  // as part of that name or path.
  for (QChar c : text) {
    if (c.unicode() >= 0x2066 && c.unicode() <= 0x2069) return text;
  }
  if (WrappedLines(text, font, width).size() < 2) return text;
  return WrappedLines(text, font, NarrowestForLines(text, font, width)).join(QLatin1Char('\n'));
}

void BalanceAlertText(QMessageBox* box) {
  if (box == nullptr) return;
  if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
    box->setText(BalancedLines(box->text(), label->font(), kAlertTextWidth));
  if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
    box->setInformativeText(BalancedLines(box->informativeText(), label->font(), kAlertTextWidth));
  FitExplanation(box);
}

QPixmap DrawnWarningIcon(int side, qreal dpr) {
  if (side <= 0) side = 32;
  if (dpr <= 0) dpr = 1;
  QPixmap pixmap(QSize(side, side) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = side;
  QPainterPath triangle;
  triangle.moveTo(s / 2, s * 0.06);
  triangle.lineTo(s * 0.96, s * 0.9);
  triangle.lineTo(s * 0.04, s * 0.9);
  triangle.closeSubpath();
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), s / 24, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(0xf7, 0xc8, 0x1e));
  p.drawPath(triangle);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x20, 0x20, 0x20));
  const qreal bar = s * 0.1;
  p.drawRoundedRect(QRectF(s / 2 - bar / 2, s * 0.32, bar, s * 0.32), bar / 2, bar / 2);
  p.drawEllipse(QPointF(s / 2, s * 0.76), bar * 0.6, bar * 0.6);
  return pixmap;
}

void UseDrawnWarningIcon(QMessageBox* box) {
  if (box == nullptr) return;
  const int side = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
  box->setIconPixmap(DrawnWarningIcon(side, box->devicePixelRatioF()));
}

}  // namespace zvcontrols
