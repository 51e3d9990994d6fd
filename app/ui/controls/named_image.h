// The controls' named images, drawn in code so they stay sharp at any
// scale: each is painted afresh at the pixel size asked for instead of
// being scaled from a bitmap.
//
//   "img-loading"     the loading indicator's ring of dots
//   "img-cmb-normal"  a combo box's arrow button while its list is closed
//   "img-cmb-press"   the same while the list is open
//
// Main thread or any thread (QImage only, no widgets).
#pragma once

#include <QImage>
#include <QSize>

#include <string_view>

namespace zvcontrols {

// The image `name` at `pixel_size` device pixels, or a null image for a
// name this set does not have or an empty size.
QImage NamedImage(std::string_view name, QSize pixel_size);

}  // namespace zvcontrols
