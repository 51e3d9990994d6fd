// The controls' named images, drawn in code so they stay sharp at any
// scale: each is painted afresh at the pixel size asked for instead of
// being scaled from a bitmap.
//
//   "img-loading"     the loading indicator's ring of dots
//   "img-cmb-normal"  a combo box's arrow button while its list is closed
//   "img-cmb-press"   the same while the list is open
//   "img-titlebar-close-*", "img-titlebar-min-*", "img-fullscreen-close-*"
//                     a title view's buttons, * = normal, hot, press, disable
//   "img-login-titlebar"      the band of a title view
//   "img-toolbaritem-notice"  the disc behind a tool-bar item's count
//
// Main thread or any thread (QImage only, no widgets).
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>

#include <string_view>

namespace zvcontrols {

// The image `name` at `pixel_size` device pixels, or a null image for a
// name this set does not have or an empty size.
QImage NamedImage(std::string_view name, QSize pixel_size);

// The image `name` as an icon that paints itself at the device pixels it is
// drawn into; a null icon for a name this set does not have. For controls
// that take their state images as icons (owners may give any icon).
QIcon NamedIcon(std::string_view name);

}  // namespace zvcontrols
