// The participant rows' named images ("tarno-img-userlist-userico-chair",
// "img-userlist-audio-request", ...), drawn in code so they stay sharp at
// any scale. Each role, state and button has a shape and a colour of its
// own, so a row tells them apart at a glance.
//
// Threads: any (QImage only).
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

#include <string_view>

namespace zvpeople {

// `name` at `pixel_size` device pixels; a null image for an unknown name.
QImage PeopleImage(std::string_view name, QSize pixel_size);
// The colour that dominates `name` (the tests' pixel probes look for it).
QColor PeopleImageColour(std::string_view name);

}  // namespace zvpeople
