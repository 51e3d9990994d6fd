// The named images the controls draw themselves from ("img-titlebar-close-
// hot", "img-toolbaritem-notice", ...). They are painted in code as vector
// shapes, so they stay sharp at any scale factor; an owner may as well hand
// a control any QIcon of its own (a file, a theme icon).
//
// A name the application does not know gives a null QIcon, and a control
// then draws nothing in that state. Main thread only (QIcon is not shared
// across threads).
#pragma once

#include <QIcon>

#include <string_view>

namespace zvui {

QIcon ZVNamedImage(std::string_view name);

}  // namespace zvui
