// What the program's windows open, for the screenshots: a box the program
// opened (a sheet of its window, or a free alert) taken out as a window of
// its own, and a menu's entries in a window, so the tool can show and grab
// them like the others.
#pragma once

#include <initializer_list>
#include <memory>

#include <QObject>
#include <QString>

class QDialog;
class QMenu;

#include "tools/screenshots/renderers.h"

namespace screenshots {

// While it lives, a dialog the program shows is drawn off the screen: its
// window is never mapped. A dialog is opened by the program's own code and
// then taken out of its owner for the picture (DetachedDialog); a window
// mapped and taken down again at once was at times never shown by the
// window manager when mapped again.
class DialogsOffScreen : public QObject {
 public:
  DialogsOffScreen();
  ~DialogsOffScreen() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Drops the bookkeeping of `dialog`'s opening as a sheet or alert (its
// completion, uncalled): the dialog may then be hidden, taken out of its
// window or drawn into it without being ended and deleted.
void ForgetOpening(QDialog* dialog);

// `dialog`, as the program opened it, as a window of its own owned by the
// shot. The opening's bookkeeping (which ends a hidden sheet and deletes a
// finished alert) is dropped uncalled: the picture answers nothing. `keep`
// holds the windows and controllers behind it; they outlive its last
// paint. Null `dialog`: an empty shot, which fails the picture.
Shot DetachedDialog(QDialog* dialog, std::shared_ptr<void> keep);

// A folder `name` in the shot's home holding `files` (a few bytes each),
// every one dated the same fixed morning: a file panel opened on it lists
// the same rows in every run. Its path.
QString SampleFolder(const char* name, std::initializer_list<const char*> files);

// Holds a shot's window and whatever it keeps, let go as the tool lets a
// shot go (what it keeps first, then the window): for a picture of
// something a window opened, drawn without that window.
std::shared_ptr<void> HoldShot(Shot shot);

// The entries of a menu the program opened (hidden again here), in a
// frameless menu window of the shot's own: a pop-up would take the
// pointer and the keyboard. Null `shown`: an empty shot.
Shot MenuWindow(QMenu* shown, std::shared_ptr<void> keep);

}  // namespace screenshots
