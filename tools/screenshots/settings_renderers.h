// The settings windows for the screenshots: the local settings' audio panel
// with devices and without, its video panel in each video mode and with
// the camera's picture in its preview, the system
// settings, and the remote settings as a chair sees another participant's
// answer; each in the three languages.
#pragma once

#include <vector>

#include "tools/screenshots/renderers.h"

namespace screenshots {

std::vector<Renderer> SettingsRenderers();

}  // namespace screenshots
