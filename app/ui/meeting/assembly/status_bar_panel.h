// The meeting window's status bar and layout window, joined to the
// interfaces the window owns them through (frame_panels.h): the real
// status bar (zvmeeting::DVNZVViewStatusBarCtrl and its widget) reading
// the meeting through the data adaptors and the window, and the real
// layout window (zvvideowall::LayoutSetWindow) handing its choice to the
// window. The adapters only forward; the rules stay in their libraries.
//
// Main thread only.
#pragma once

#include <memory>

#include "app/ui/meeting/assembly/frame_links.h"
#include "app/ui/meeting/frame/frame_panels.h"
#include "platform/one_shot_timers.h"

namespace zvmeeting {
class DVNZVViewStatusBarCtrl;
}

namespace zvframe {

// The status bar; it observes the system's volume notices on the default
// notification hub. `timers` outlives it.
std::unique_ptr<DVNZVViewStatusBarCtrl> MakeStatusBarPanel(FrameLinks links, platform::OneShotTimers& timers);
// The status bar's own controller behind a panel MakeStatusBarPanel made;
// null for any other panel.
zvmeeting::DVNZVViewStatusBarCtrl* StatusBarOf(DVNZVViewStatusBarCtrl* panel);

// The layout window.
std::unique_ptr<DVNZVWndLayoutSetCtrl> MakeLayoutSetWindow(FrameLinks links);

}  // namespace zvframe
