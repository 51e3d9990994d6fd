// Where the program's windows open: centred in the screen's free area and
// moved by this program's place among the instances on the same display
// (set once at start), so that a second program's windows do not lie
// exactly over the first one's. Main thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace zvcontrols {

// How far this program's windows are moved from the centre; (0, 0) until
// the program sets its place.
QPoint& WindowPlacementOffset();

// The top-left corner that centres `size` in `area`, moved by the offset
// and kept inside `area` where the window fits.
QPoint PlacedTopLeft(const QRect& area, const QSize& size);

}  // namespace zvcontrols
