// The fonts the controls measure and draw titles with. Sizes are given in
// logical pixels (the unit of every control's geometry), so a 12-pixel
// title fits the same room at any screen resolution; fractional sizes such
// as 11.6 are kept.
#pragma once

#include <QFont>

namespace zvcontrols {

// The application's font family at `pixels` logical pixels.
QFont SystemFontOfSize(double pixels);

}  // namespace zvcontrols
