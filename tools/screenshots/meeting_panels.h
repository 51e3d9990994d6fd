// The meeting window's real panels over a small fixed meeting, for the
// meeting window's pictures: the participant list, the chat, the video wall,
// the data area, the status bar and the two centre layouts, each joined to
// the interface the window owns it through by forwarding only, as the
// program joins them. The meeting: alice (this client) with bob, carol,
// a participant with a Chinese name on a mobile and dave; cameras on for
// most of them, each tile showing the synthetic camera's test picture; a
// few chat lines; a whiteboard tab with a drawing.
//
//   FixturePanels made = MakeFixturePanels(setup);
//   parts.panels = std::move(made.panels);
//   parts.data = std::move(made.data);
//   made.meeting->Bind(frame);
//   ... the window made and loaded ...
//   made.meeting->Fill();           // the others enter, talk, draw
//
// Ownership: the panels and the data share the meeting; whoever keeps
// `meeting` keeps it until the panels are gone. Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/ui/meeting/frame/frame_panels.h"
#include "app/ui/meeting/frame/frame_services.h"
#include "app/ui/meeting/statusbar/status_bar_ctrl.h"
#include "tools/screenshots/morning_timers.h"

namespace zvframe {
class DVNZVWndMainFrameCtrl;
}

namespace screenshots {

struct MeetingSetup {
  // The local participant's right (1 listener, 2 attender, 3 chair) and
  // data state (2: holds the data right).
  uint8_t right = 2;
  uint8_t data = 0;
  // The client configuration's first layout and whether it allows video:
  // together they give the product type.
  int32_t mode = 1;
  bool video = true;
};

class FixtureMeeting {
 public:
  virtual ~FixtureMeeting() = default;
  // The window the panels reach back into (its state, its product type);
  // right after it is made.
  virtual void Bind(zvframe::DVNZVWndMainFrameCtrl* frame) = 0;
  // Tells the bound window what the room would: the other participants
  // enter with their cameras, chat lines arrive, a whiteboard is opened.
  // Once, after the window was loaded, in the picture's language.
  virtual void Fill() = 0;
  // Whether the window shows the meeting settled (the whiteboard's tab
  // selected where the layout shows the data area).
  virtual bool Ready() = 0;
  // The room gives participant `id` the right `right` (1 listener, 2
  // attender, 3 chair): their record changes before the window is told, as
  // the core does it.
  virtual void GiveRight(uint32_t id, uint8_t right) = 0;
};

struct FixturePanels {
  zvframe::MainFramePanels panels;
  std::unique_ptr<zvframe::MeetingData> data;
  std::shared_ptr<FixtureMeeting> meeting;
};

FixturePanels MakeFixturePanels(const MeetingSetup& setup);

// The meeting's audio device as the status bar reaches it, taking the
// levels and mutes it is given and doing nothing with them. A meeting has
// one: without it the bar reads no system levels and its sliders stand at 0.
std::unique_ptr<zvmeeting::StatusBarAudioDevice> MakeQuietAudioDevice();

// The hot line the client's OEM settings name, which the status bar shows.
inline constexpr char kFixtureHotLine[] = "400-000-0000";

// The window's commands to the room, going nowhere: a picture sends nothing.
std::unique_ptr<zvframe::MeetingRoomCommands> MakeNoCommands();

}  // namespace screenshots
