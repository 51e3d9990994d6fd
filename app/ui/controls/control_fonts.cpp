#include "app/ui/controls/control_fonts.h"

#include <QGuiApplication>
#include <QScreen>

namespace zvcontrols {

QFont SystemFontOfSize(double pixels) {
  QFont font = QGuiApplication::font();
  // Qt takes whole pixel sizes only; points keep the fraction, converted
  // with the screen's logical resolution (96 when there is no screen yet).
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen && screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96.0;
  font.setPointSizeF(pixels * 72.0 / dpi);
  return font;
}

}  // namespace zvcontrols
