// The meeting window's three settings windows joined to the interfaces it
// owns them through (frame_panels.h): the system settings, another
// participant's settings and the local settings (zvsettings), over the
// stored settings and devices of the meeting data, the meeting room's
// commands and the window's status bar and video area. The adapters only
// forward; the rules stay in app/ui/settings.
//
//   SettingsWindows w = MakeSettingsWindows(links, timers, defaults);
//   ShowRemoteSettingsFor(panels.wndCtrl_RemoteSystemSet.get(), bob);
//   ShowLocalSettings(panels.wndCtrl_LocalSystemSet.get());
//
// The three share what they read the meeting through and keep it alive.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "app/ui/meeting/assembly/frame_links.h"
#include "app/ui/meeting/frame/frame_panels.h"
#include "platform/one_shot_timers.h"

namespace platform {
class UserDefaults;
}

namespace zvsettings {
class DVNZVWndSystemSetCtrl;
class DVNZVRemoteSystemSetCtrl;
class DVNZVLocalSystemSetCtrl;
}  // namespace zvsettings

namespace zvframe {

struct SettingsWindows {
  std::unique_ptr<DVNZVWndSystemSetCtrl> system;
  std::unique_ptr<DVNZVRemoteSystemSetCtrl> remote;
  std::unique_ptr<DVNZVLocalSystemSetCtrl> local;
};

// Empty when `links` has no meeting data. `timers` and `defaults` outlive
// the windows.
SettingsWindows MakeSettingsWindows(FrameLinks links, platform::OneShotTimers& timers,
                                    platform::UserDefaults& defaults);

// The participant menu's entry: shows the remote settings window and asks
// `user` for his settings. Any other window: only shown.
void ShowRemoteSettingsFor(DVNZVRemoteSystemSetCtrl* window, uint64_t user);
// The video area's button: readies the local settings window, then shows it.
void ShowLocalSettings(DVNZVLocalSystemSetCtrl* window);

// The settings windows behind the adapters; null for any other window.
zvsettings::DVNZVWndSystemSetCtrl* SystemSettingsOf(DVNZVWndSystemSetCtrl* window);
zvsettings::DVNZVRemoteSystemSetCtrl* RemoteSettingsOf(DVNZVRemoteSystemSetCtrl* window);
zvsettings::DVNZVLocalSystemSetCtrl* LocalSettingsOf(DVNZVLocalSystemSetCtrl* window);

}  // namespace zvframe
