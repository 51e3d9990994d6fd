// A gallery of the loading indicator, plain view, pop-up menu, tab strip,
// switch, table, outline and combo box in each of their states, for the
// screenshot tool and for a person to look over. Its texts come from the
// string table's current language; the data it shows (names, a file's
// name) mixes Latin and Chinese so clipping shows in either script.
//
// Main thread only; the widget belongs to `parent`.
#pragma once

class QWidget;

namespace zvcontrols {

QWidget* MakeControlsGallery1(QWidget* parent);

}  // namespace zvcontrols
