// The participant panel, its menu and the chat panel for the screenshots:
// a few participants and a crowd of 300 (long and Chinese names), the menu
// as the chair and as an attender sees it, and a chat with public, private
// and system lines; each in the three languages.
#pragma once

#include <vector>

#include "tools/screenshots/renderers.h"

namespace screenshots {

std::vector<Renderer> PeopleChatRenderers();

}  // namespace screenshots
