// The application shell's windows for the screenshots: the login stand-in
// with the menu bar, the Layout menu of a meeting and the About window,
// each in the three languages.
#pragma once

#include <vector>

#include "tools/screenshots/renderers.h"

namespace screenshots {

std::vector<Renderer> ShellRenderers();

}  // namespace screenshots
