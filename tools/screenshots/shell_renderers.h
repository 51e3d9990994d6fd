// The application shell's windows for the screenshots: the login window
// with the menu bar, each menu of the bar as it opens in a meeting, the
// About window and the camera and microphone warnings, each in the three
// languages.
#pragma once

#include <memory>
#include <vector>

class QWidget;

#include "tools/screenshots/renderers.h"

namespace screenshots {

std::vector<Renderer> ShellRenderers();

// Puts the application's menu bar at the top of `window`, as the program
// does, in the current language: its Meeting and Layout menus on inside a
// meeting, off outside one. The result keeps the menus; it must live as
// long as the window is drawn.
std::shared_ptr<void> WithMenuBar(QWidget* window, bool in_meeting);

}  // namespace screenshots
