// Sheets: dialogs that belong to one window and block only that window
// (Qt::WindowModal, opened with open(), never exec(), so the main thread's
// loop keeps running), placed over their window by one rule and reporting
// their end through a completion.
//
//   auto* sheet = new PasswordSheet(window);   // a QDialog child of the window
//   zvcontrols::OpenSheet(sheet, [this](int result) {
//     if (result == QDialog::Accepted) ...
//   });
//
// Placement: the sheet's frame is centred horizontally on its parent
// window's client area (QWidget::geometry(), the part under the title bar)
// and its top edge is `top_inset` below that area's top, so it hangs under
// the title bar (or under a tool bar `top_inset` high); then it is moved the
// least needed to stay on the parent's screen. A sheet is placed when it
// opens and again if it changes size before it is first on screen (message
// boxes size themselves as they show).
//
// Title: a sheet or dialog without a title of its own carries the
// product's ("Zorvex Meeting", as the program's windows), never the
// program's file name that the system would show for an empty one.
//
// Keys: Escape rejects (QDialog's own rule). Return and Enter click the
// default button when the sheet has a visible one (QDialog's rule) and
// otherwise accept the sheet.
//
// Completion: called exactly once per opening, on the main thread, with the
// dialog's result, after the dialog has hidden; the sheet may be opened
// again from inside it. A sheet hidden without being finished (hide(), or
// its window closing first) completes with QDialog::Rejected. A sheet
// destroyed while open (with its window, say) never completes: whatever the
// completion would touch is being destroyed.
//
// Threads: the GUI thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QDialog;
class QWidget;

namespace zvcontrols {

using SheetCompletion = std::function<void(int result)>;

struct SheetOptions {
  // Distance of the sheet's top below the top of the parent's client area.
  int top_inset = 0;
};

// The rule above as a function: where the frame of a sheet `frame_size`
// large goes over a parent whose client area is `parent_area`, kept within
// `screen` (an empty rectangle: no screen limit). Global coordinates.
QPoint SheetPosition(const QRect& parent_area, const QSize& frame_size, int top_inset, const QRect& screen);

// Opens `dialog` as a sheet of its parent widget's window and calls `done`
// when it ends. The dialog stays owned by its parent (the caller decides
// whether to delete or reuse it). False, and nothing opened or called, for
// a null dialog, one without a parent widget, or one already visible.
bool OpenSheet(QDialog* dialog, SheetCompletion done, SheetOptions options = {});

// The same for a dialog without a parent: it opens where Qt puts free
// dialogs (centred on the screen), blocks nothing, and keeps the rules of
// keys and completion. False for a null dialog, one with a parent (use
// OpenSheet) or one already visible.
bool OpenFreeDialog(QDialog* dialog, SheetCompletion done);

// Gives `dialog` the product's title when it has none of its own, or when
// the one it has is an earlier language's product title (called on each
// opening, so it follows a change of language). The sheets above get it
// by opening; a dialog opened otherwise calls this before showing.
void TitleUntitledDialog(QWidget* dialog);

}  // namespace zvcontrols
