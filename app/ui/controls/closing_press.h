// A transient pop-up (a QMenu shown with popup(), or any Qt::Popup widget)
// closes when the person presses the mouse outside it; that press should
// then do what it would have done with the pop-up closed: start a stroke
// on the page under the pointer, press the button there. Qt hands the
// closing press on by itself on some platforms but not under X11, where
// the pop-up's pointer grab takes it and it is lost.
//
// PassOnClosingPress(popup) makes `popup` hand it on everywhere: a press
// outside it closes it and is then given, as a press of its own, to the
// window under the pointer (the rest of the gesture, its moves and its
// release, reach that widget as they would after any press there, also
// those the pop-up's grab had already taken). A press on the
// widget named by except() (the button that opened the pop-up) only
// closes it, so that a second click on that button closes its pop-up
// instead of opening it again.
//
//   QMenu* menu = ...;
//   zvcontrols::ClosingPress* press = zvcontrols::PassOnClosingPress(menu);
//   press->setExcept(button);   // before each menu->popup(...)
//
// Threads: GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

class QWidget;
class QWindow;

namespace zvcontrols {

class ClosingPress : public QObject {
  Q_OBJECT

 public:
  explicit ClosingPress(QWidget* popup);
  ~ClosingPress() override;

  // The widget whose presses only close the pop-up (none: every press
  // outside it is handed on).
  void setExcept(QWidget* widget) { except_ = widget; }
  QWidget* except() const { return except_; }
  // Presses handed on since it was made (tests).
  int handedOn() const { return handedOn_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The gesture the handed-on press began, until its button is released:
  // its moves and release reach the window it began in.
  bool followGesture(QObject* watched, QEvent* event);
  void stopFollowing();

  QPointer<QWidget> popup_;
  QPointer<QWidget> except_;
  int handedOn_ = 0;
  bool following_ = false;
  QPointer<QWindow> target_;
  Qt::MouseButton button_ = Qt::NoButton;
};

// Installs the hand-over on `popup` (once: a second call answers the
// first one's); owned by the pop-up.
ClosingPress* PassOnClosingPress(QWidget* popup);

}  // namespace zvcontrols
