// MainFramePanelFactory: the meeting window's real panels. It makes the
// participant list, the chat and the video area over the application's
// adaptors and joins each to the interface the meeting window owns it
// through (frame_panels.h) by the joins of panel_joins.h, which only
// forward; the panels' own rules stay in their libraries. Slots it leaves empty are filled with
// placeholders by the meeting window.
//
//   MainFramePanelFactory factory(env);
//   MainFrameParts parts;
//   parts.panels = factory.makePanels();
//   auto* frame = DVNZVWndMainFrameCtrl::createInstance(std::move(parts));
//   factory.bindFrame(frame);   // the panels' calls back into the window
//
// The panels reach each other (the list opens a private chat or a video,
// the video area reads and writes the window's state) through the window
// they are bound to; until bindFrame, or after the window is gone, those
// calls do nothing.
//
// Ownership: the panels share the services the factory made (user source,
// chat room, the wall's directory, media and timers) and keep them alive;
// the factory itself may go once the panels are made. Borrows the timers
// and the data container of the environment. Threads: main thread only.
#pragma once

#include <functional>
#include <memory>

#include "app/ui/meeting/frame/frame_panels.h"
#include "app/ui/meeting/videowall/adaptor_wall_services.h"
#include "platform/main_run_loop.h"
#include "platform/one_shot_timers.h"

namespace zvadaptors {
class ConfDataContainerAdaptor;
}
namespace platform {
class UserDefaults;
}
namespace zvchat {
class DVNZVViewChatCtrl;
}

namespace zvframe {

class DVNZVWndMainFrameCtrl;

struct MainFramePanelEnv {
  // The meeting's data (users, room, configuration); borrowed.
  zvadaptors::ConfDataContainerAdaptor* data = nullptr;
  // The panels' clock; borrowed, outlives the panels.
  platform::OneShotTimers* timers = nullptr;
  platform::MainRunLoop::Handle mainLoop;
  // How the video wall makes renders and reaches the media transport.
  zvvideowall::AdaptorWallMedia::RenderFactory renders;
  zvvideowall::AdaptorWallMedia::TransportLookup transport;
  // Device permissions; empty counts as granted.
  std::function<bool()> audioAuthorizationCheck;
  std::function<bool()> videoAuthorizationCheck;
  // The settings windows' stored choices; null: the application's own.
  platform::UserDefaults* defaults = nullptr;
  // Whether this client logged in as a public user (the layout window's
  // splits); empty: no.
  std::function<bool()> isPublicLogin;
};

class MainFramePanelFactory {
 public:
  explicit MainFramePanelFactory(MainFramePanelEnv env);
  ~MainFramePanelFactory();
  MainFramePanelFactory(const MainFramePanelFactory&) = delete;
  MainFramePanelFactory& operator=(const MainFramePanelFactory&) = delete;

  // The participant list, the chat, the video area, the data area, the two
  // centre layouts that arrange them, the status bar, the layout window and
  // the settings windows. Call once per meeting window.
  MainFramePanels makePanels();
  // The window that owns the panels made last; null unbinds them.
  void bindFrame(DVNZVWndMainFrameCtrl* frame);
  // The chat of the panels made last (null before makePanels, or once the
  // chat is gone).
  zvchat::DVNZVViewChatCtrl* chat() const;

  struct Shared;

 private:
  MainFramePanelEnv env_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace zvframe
