// What the video area asks of the meeting window that owns it. The meeting
// window implements it; tests give a recording stand-in.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "app/models/wndstate/room_wnd_state_obj.h"

namespace zvvideowall {

class VideoAreaHost {
 public:
  virtual ~VideoAreaHost() = default;
  // The meeting window's current window state (read and, for the split
  // area's block list, written in place without sending).
  virtual zvmodels::RoomWndStateObj& MainframeWndState() = 0;
  // Apply and distribute a new state.
  virtual void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj& state) = 0;
  // Distribute the current state.
  virtual void onWndStateChanged(const zvmodels::RoomWndStateObj& state) = 0;
  // YES when the state's layout mode differs from the current one.
  virtual bool wndStateModelChanged(const zvmodels::RoomWndStateObj& state) = 0;
  virtual bool isMainframeFullScreen() = 0;
  virtual void exitFullScreen() = 0;
  virtual int32_t productType() = 0;
  // In-meeting commands (state 0 stop, 2 start).
  virtual void UserAudioState(uint64_t userID, uint64_t audioID, uint8_t state) = 0;
  virtual void UserVideoState(uint64_t userID, uint64_t mediaID, uint8_t state) = 0;
  // The layout window follows a state chosen here.
  virtual void layoutSetWndState(const zvmodels::RoomWndStateObj& state) = 0;
  // Opens the local settings window.
  virtual void showLocalSystemSet() = 0;
  // Hides the mark-tool window while one video is shown full screen.
  virtual void hideMarkToolWindow() = 0;
};

}  // namespace zvvideowall
