#include "app/ui/controls/sheet.h"

#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <utility>

#include "app/ui/controls/strings/zv_common_string.h"

namespace zvcontrols {

namespace {

bool HasVisibleDefaultButton(const QDialog& dialog) {
  const QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
  return std::any_of(buttons.begin(), buttons.end(),
                     [](const QPushButton* b) { return b->isDefault() && b->isVisible(); });
}

bool IsAcceptKey(const QKeyEvent& key) {
  const Qt::KeyboardModifiers mods = key.modifiers();
  return (key.key() == Qt::Key_Return && mods == Qt::NoModifier) ||
         (key.key() == Qt::Key_Enter && (mods == Qt::NoModifier || mods == Qt::KeypadModifier));
}

// One opening of a sheet: a child of the dialog, so it dies with it (and
// the completion with it, uncalled). Ends itself after completing.
class SheetSession : public QObject {
 public:
  // `window`: the window the sheet belongs to; null for a free dialog.
  SheetSession(QDialog* dialog, QWidget* window, SheetCompletion done, SheetOptions options)
      : QObject(dialog),
        dialog_(dialog),
        has_window_(window != nullptr),
        window_(window),
        done_(std::move(done)),
        options_(options) {
    dialog_->installEventFilter(this);
    if (window_) window_->installEventFilter(this);
    connect(dialog_, &QDialog::finished, this, [this](int result) { Complete(result); });
  }
  // Qt drops the filters of a destroyed filter object by itself; a window
  // being destroyed is not touched from here.
  ~SheetSession() override = default;

  void Place() {
    if (!window_) return;
    const QScreen* screen = window_->screen();
    dialog_->move(SheetPosition(window_->geometry(), dialog_->frameGeometry().size(), options_.top_inset,
                                screen ? screen->availableGeometry() : QRect()));
  }

  // Ends an opening whose completion is still due, as a rejection.
  void Finish() { Complete(QDialog::Rejected); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!pending_) return false;
    if (watched == dialog_) {
      if (event->type() == QEvent::KeyPress) {
        // Reached the dialog itself: no child took it (a multi-line text
        // takes its own Return).
        if (IsAcceptKey(*static_cast<QKeyEvent*>(event)) && !HasVisibleDefaultButton(*dialog_)) {
          dialog_->accept();
          return true;
        }
      } else if (event->type() == QEvent::Resize) {
        if (!dialog_->windowHandle() || !dialog_->windowHandle()->isExposed()) Place();
      }
    }
    // The sheet hidden without finishing, or its window closing (not being
    // minimised: that hide is spontaneous). Looked at once the event is
    // over, never inside it: this hide may come from the window's
    // destructor, and then the session is gone, with its completion, before
    // the look.
    if (event->type() == QEvent::Hide && !event->spontaneous()) {
      QMetaObject::invokeMethod(this, [this] { RejectIfOrphaned(); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  void RejectIfOrphaned() {
    if (!pending_) return;
    const bool window_closed = has_window_ && (!window_ || !window_->isVisible());
    if (dialog_->isVisible() && !window_closed) return;  // shown again since
    dialog_->reject();  // reports through finished(), which completes
    if (pending_) Complete(QDialog::Rejected);  // a hidden dialog may not report
  }

  void Complete(int result) {
    if (!pending_) return;
    pending_ = false;
    SheetCompletion done = std::move(done_);
    done_ = nullptr;
    dialog_->removeEventFilter(this);
    if (window_) window_->removeEventFilter(this);
    deleteLater();
    if (done) done(result);
  }

  QDialog* const dialog_;  // our parent
  const bool has_window_;
  QPointer<QWidget> window_;
  SheetCompletion done_;
  bool pending_ = true;  // until the completion is called
  const SheetOptions options_;
};

}  // namespace

QPoint SheetPosition(const QRect& parent_area, const QSize& frame_size, int top_inset, const QRect& screen) {
  int x = parent_area.x() + (parent_area.width() - frame_size.width()) / 2;
  int y = parent_area.y() + top_inset;
  if (!screen.isEmpty()) {
    // Right and bottom first, so a sheet larger than the screen keeps its
    // title on it.
    x = std::max(std::min(x, screen.x() + screen.width() - frame_size.width()), screen.x());
    y = std::max(std::min(y, screen.y() + screen.height() - frame_size.height()), screen.y());
  }
  return {x, y};
}

void TitleUntitledDialog(QWidget* dialog) {
  if (dialog == nullptr) return;
  // The property keeps the title given here, so that a later opening takes
  // the product title of the language then; any other title is the
  // dialog's own, also one it was given after an opening, and is never
  // replaced.
  static const char kGiven[] = "zvProductTitleGiven";
  const QString title = dialog->windowTitle();
  if (!title.isEmpty() && title != dialog->property(kGiven).toString()) return;
  const QString product = ZVCommonString::getCommonStringByKey(QStringLiteral("MainTitle"));
  dialog->setWindowTitle(product);
  dialog->setProperty(kGiven, product);
}

namespace {

bool Open(QDialog* dialog, QWidget* window, SheetCompletion done, SheetOptions options) {
  if (!dialog || dialog->isVisible()) return false;
  TitleUntitledDialog(dialog);
  // A dialog hidden by hand whose completion is still to come (it is looked
  // at on the next pass) completes now, so openings never overlap.
  for (QObject* child : dialog->children()) {
    if (auto* earlier = dynamic_cast<SheetSession*>(child)) earlier->Finish();
  }
  auto* session = new SheetSession(dialog, window, std::move(done), options);
  if (window) {
    if (!dialog->testAttribute(Qt::WA_Resized)) dialog->adjustSize();
    session->Place();
  }
  if (window) {
    dialog->open();  // window-modal: blocks its window only
  } else {
    // Blocks nothing, also not a window it is kept above (its transient
    // parent, which a window-modal dialog would block).
    dialog->setWindowModality(Qt::NonModal);
    dialog->setResult(0);
    dialog->show();
  }
  return true;
}

}  // namespace

bool OpenSheet(QDialog* dialog, SheetCompletion done, SheetOptions options) {
  if (!dialog || !dialog->parentWidget()) return false;
  return Open(dialog, dialog->parentWidget()->window(), std::move(done), options);
}

bool OpenFreeDialog(QDialog* dialog, SheetCompletion done) {
  if (!dialog || dialog->parentWidget()) return false;
  return Open(dialog, nullptr, std::move(done), {});
}

}  // namespace zvcontrols
