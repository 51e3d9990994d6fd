// The program's style: the platform's own (Fusion here) with the focus ring
// of focus_ring.h drawn over the push button that has the keyboard focus.
// The platform's mark for a focused button is its default-button outline,
// so the default button and flat buttons looked the same with and without
// the focus. As with the platform, the ring shows once the keyboard moved
// the focus (Tab), not after a click.
//
// InstallFocusFrameStyle() makes it the application's style (once; later
// calls keep it). Main thread only, after the QApplication exists.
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

}  // namespace zvcontrols
