// The windows before the meeting for the screenshots: the login window in
// both modes and with an alert, the room list empty, with 3 and with 10,000
// rooms, the start-up window in its progress states and with the password
// sheet, and the update prompt; each in the three languages.
#pragma once

#include <vector>

#include "tools/screenshots/renderers.h"

namespace screenshots {

std::vector<Renderer> LoginRenderers();

// The login window (account mode) under the application's menu bar, its
// Meeting and Layout menus on or off.
Shot LoginWindowWithMenuBar(bool in_meeting);

}  // namespace screenshots
