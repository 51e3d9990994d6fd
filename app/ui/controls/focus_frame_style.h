// The program's style: the platform's own (Fusion here) with the focus ring
// of focus_ring.h drawn over the push button that has the keyboard focus.
// The platform's mark for a focused button is its default-button outline,
// so the default button and flat buttons looked the same with and without
// the focus. As with the platform, the ring shows once the keyboard moved
// the focus (Tab), not after a click.
//
// Views that scroll (text inputs and views, lists, tables) draw no focus of
// their own in this style, and their viewport covers whatever their frame
// would draw: while one of them has the focus, a child laid over it (the
// mouse passes through it) draws the same ring, whatever moved the focus
// there. So does a widget with the property "zvFocusRing" set to true.
//
// A menu bar's title that the keyboard is on (after Alt) is drawn as the
// title of an open menu is; the platform's style drew it as any other.
//
// InstallFocusFrameStyle() makes it the application's style and starts the
// views' ring (once; later calls keep them). Main thread only, after the
// QApplication exists.
#pragma once

#include <QProxyStyle>

namespace zvcontrols {

class FocusFrameStyle : public QProxyStyle {
 public:
  FocusFrameStyle();
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
};

void InstallFocusFrameStyle();

// The widget the views' ring goes over when `focused` has the focus, or
// null: a scrolling view, or its viewport, or a widget that asks for one.
QWidget* FocusRingTarget(QWidget* focused);

}  // namespace zvcontrols
