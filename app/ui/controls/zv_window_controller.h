// The base of every window controller: it fixes the order in which a
// window is prepared and shown, and where sheets open. Subclasses fill in
// the hooks; languageChanged also runs whenever the application's language
// changes (whoever hears "AppLanguageChanged" calls it).
//
//   class LoginCtrl : public zvcontrols::ZVWindowController {
//     void languageChanged() override { title_->setText(...); }
//   };
//   ctrl.showZVWindow();  // hooks run only when the window was not shown
//
// The controller owns its window (deleted with it unless something else
// deleted it first). Main thread only.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

namespace zvcontrols {

class ZVWindowController {
 public:
  // Takes ownership of `window` (may be null and set later).
  explicit ZVWindowController(QWidget* window = nullptr);
  virtual ~ZVWindowController();
  ZVWindowController(const ZVWindowController&) = delete;
  ZVWindowController& operator=(const ZVWindowController&) = delete;

  QWidget* window() const { return window_; }

  // A visible window only comes to the front. Otherwise: onBeforShowWindow,
  // languageChanged, centre on its screen, show, onAfterShowWindow.
  void showZVWindow();

  // Does ahead, while the window is hidden, what its first show would cost:
  // texts, style polish and layout of every child, the native window, and
  // a first frame drawn into its backing store (whose memory is touched
  // then, not while the person waits). A later showZVWindow finds all of it
  // in place: its first paint draws the window as it is then into memory
  // already there. Nothing when the window is shown or gone; repeating it
  // is cheap.
  void prepareWindow();

  // Hooks, empty here.
  virtual void onBeforShowWindow() {}
  virtual void languageChanged() {}
  virtual void onAfterShowWindow() {}

  // Where a sheet opens, in bottom-left coordinates of the window's
  // content: the proposed rectangle with its y at the content's height,
  // so the sheet hangs from the top edge of the content area.
  QRectF window_willPositionSheet(const QRectF& proposed) const;

 protected:
  // Takes ownership of `window`, deleting a previous one.
  void setWindow(QWidget* window);

 private:
  QPointer<QWidget> window_;
};

}  // namespace zvcontrols
