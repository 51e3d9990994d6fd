// Alerts: a message box with the caller's texts and buttons, opened with
// QMessageBox::open (never exec(): the main thread's loop keeps running),
// reporting which button ended it through a completion.
//
//   zvcontrols::AlertSpec spec;
//   spec.informative = text;
//   spec.buttons = {ok_text};
//   zvcontrols::ShowAlert(window, spec, [this](int response) { ... });
//
// With a parent the alert is a sheet of the parent's window (window-modal,
// placed and ended by the rules of sheet.h); without one it is a free
// window that blocks nothing. The box deletes itself after completing.
//
// Buttons answer by position: the first button added returns
// kAlertFirstButtonReturn (1000), the second 1001, the third 1002, and so on.
// The first is the default button (Return); the last answers Escape. With no
// button texts the alert shows one button of Qt's own "OK", answering 1000.
// An alert ended without a button (its window closed first, or hidden by
// hand) answers kAlertDismissed. The completion is called exactly once,
// unless the alert is destroyed while open (with its window), then never.
//
// Threads: the GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QFont;
class QMessageBox;
class QPixmap;
class QWidget;

namespace zvcontrols {

constexpr int kAlertFirstButtonReturn = 1000;
constexpr int kAlertSecondButtonReturn = 1001;
constexpr int kAlertThirdButtonReturn = 1002;
constexpr int kAlertDismissed = 0;

struct AlertSpec {
  enum class Style { kInformational, kWarning, kCritical };
  QString title;        // the window title (a sheet's is rarely seen)
  QString message;      // the bold first text; may be empty
  QString informative;  // the explanation under it
  Style style = Style::kWarning;
  QStringList buttons;  // in the order their answers count
  // For a free alert (no parent): the window it is about, which the window
  // manager then keeps it above (a transient of that window, not modal to
  // it). Null: a window of its own, stacked as the window manager likes.
  QWidget* over = nullptr;
};

using AlertCompletion = std::function<void(int response)>;

// Shows the alert and returns its box (owned by Qt; deleted after it
// completes), for callers and tests that look at it while it is open.
QMessageBox* ShowAlert(QWidget* parent, const AlertSpec& spec, AlertCompletion done);

// Breaks `text` into the lines it would wrap into at `width` pixels, but
// with the lines as even as that number of lines allows, so no word is left
// alone on the last line. Text that fits, that already has line breaks or
// that embeds another's text between directional isolates is returned as
// it is.
QString BalancedLines(const QString& text, const QFont& font, int width);

// Gives a box's text and informative text balanced lines (the width a
// message box wraps its text at), for boxes not made by ShowAlert.
void BalanceAlertText(QMessageBox* box);

// A warning sign drawn at `dpr` device pixels per pixel, `side` pixels
// square: sharp at any scale, where the style's picture is a small bitmap
// enlarged.
QPixmap DrawnWarningIcon(int side, qreal dpr);

// Gives a warning box the drawn sign, at the box's scale.
void UseDrawnWarningIcon(QMessageBox* box);

}  // namespace zvcontrols
