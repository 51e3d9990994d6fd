// What the windows that drive the conference core before the meeting
// implement to hear from it: the application (none state), the login
// window, the room-list window and the start-up window. The window that
// switches between the main room and a group room implements
// StartupRoomStateDelegate as well.
//
// Every operation is called on the main thread, after the core's report and
// in its order; a window that has gone away is skipped (see
// weak_delegate.h), and the questions (InputRoomPassword, the update
// answers) then count as answered "no". Integer values arrive widened to
// 64 bits; texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/adaptors/state/weak_delegate.h"
#include "app/models/room/room_info_obj.h"

namespace zvadaptors {

class NoneStateDelegate : public LiveDelegate {
 public:
  virtual void enterIntoLoginView() = 0;
};

class LoginStateDelegate : public LiveDelegate {
 public:
  virtual void OnSessionClosed() = 0;
  virtual void OnSessionCreateFailed() = 0;
  virtual bool OnNotNeedUpdate() = 0;
  virtual bool OnNeedUpdate(bool forced, const std::string& version, const std::vector<std::string>& downloadUrls) = 0;
  virtual void OnActionResult(int64_t result) = 0;
};

class SelectRoomStateDelegate : public LiveDelegate {
 public:
  virtual void OnSessionClosed() = 0;
  // One object per room in the core's order; empty for an empty list.
  virtual void LoadRoomList(const std::vector<zvmodels::RoomInfoObj>& rooms) = 0;
  virtual void ResetRoomList() = 0;
  virtual void OnActionResult(int64_t result) = 0;
};

class StartupRoomStateDelegate : public LiveDelegate {
 public:
  virtual void OnUserCancel() = 0;
  virtual void OnSessionClosed() = 0;
  virtual void OnSessionCreateFailed() = 0;
  // The start-up's progress step, as the core numbers it (2 the login
  // session is being made ... 8 devices ready, 9 and 10 room switches).
  virtual void OnState(int64_t step) = 0;
  virtual bool InputRoomPassword() = 0;
  virtual bool OnNeedUpdate(bool forced, const std::string& version, const std::vector<std::string>& downloadUrls) = 0;
  virtual void OnActionResult(int64_t result) = 0;
};

}  // namespace zvadaptors
