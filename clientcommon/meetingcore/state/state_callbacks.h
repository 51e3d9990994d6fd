// The notify sinks of the conference states: what the user interface
// implements to hear from each stage.
//
// Every operation has an empty default so that a sink overrides what it
// shows. The core calls them synchronously on the main thread. Sinks are
// borrowed by the states and actions: a sink's owner installs null before
// destroying it.
#pragma once

#include <list>

struct RoomInfo;

class NoneConfStateCallBack {
 public:
  virtual ~NoneConfStateCallBack() = default;
  virtual void enterIntoLoginView() {}
  virtual void OnNoneEvent1() {}
};

// Result of an action: 0 success, else the server's or the session's code.
class IActionNotify {
 public:
  virtual ~IActionNotify() = default;
  virtual void OnActionResult(int result) {}
};

class ILoginActionNotify : public IActionNotify {
 public:
  virtual void OnSessionClosed() {}
  virtual void OnSessionCreateFailed() {}
};

class LoginConfStateCallback : public ILoginActionNotify {
 public:
  virtual void OnLoginCanceled() {}
  virtual void OnLoginEvent4() {}
  virtual void OnNotNeedUpdate() {}
  virtual void OnNeedUpdate() {}
};

class ISelectRoomNotify : public IActionNotify {
 public:
  virtual void OnSessionClosed() {}
  virtual void LoadRoomList(const std::list<RoomInfo>& rooms, bool topNode) {}
  virtual void ResetRoomList() {}
};

class SelectRoomConfStateCallback : public ISelectRoomNotify {
 public:
  virtual void OnSelectRoomStarted() {}
  virtual void OnRoomSelected() {}
  virtual void OnSelectRoomCanceled() {}
};

class IStartupRoomNotify : public IActionNotify {
 public:
  virtual void OnUserCancel() {}
  virtual void OnSessionClosed() {}
  virtual void OnSessionCreateFailed() {}
  // The start-up's progress (2 session requested ... 10 main-room switch).
  virtual void OnState(int step) {}
  virtual void InputRoomPassword() {}
};

class StartuptRoomConfStateCallback : public IStartupRoomNotify {
 public:
  virtual void OnStartupStarted() {}
  virtual void OnStartupWithRoomPassword() {}
  virtual void OnStartupWithoutUpdateCheck() {}
  virtual void OnStartupCanceled() {}
  virtual void OnStartupSucceeded() {}
  virtual void OnStartupExited() {}
  virtual void OnNeedUpdate() {}
};

class SwitchGroupConfStateCallback : public IStartupRoomNotify {
 public:
  virtual void OnSwitchStarted() {}
  virtual void OnSwitchCanceled() {}
  virtual void OnSwitchSucceeded() {}
  virtual void OnNeedUpdate() {}
};

class SwitchMainConfStateCallback : public IStartupRoomNotify {
 public:
  virtual void OnSwitchStarted() {}
  virtual void OnSwitchCanceled() {}
  virtual void OnSwitchSucceeded() {}
  virtual void OnNeedUpdate() {}
};

// The main room's notify (IConfMainNotify, MainRoomConfStateCallback) has a
// header of its own; it builds on the records of the room's commands.
#include "clientcommon/meetingcore/state/conf_main_interfaces.h"  // IWYU pragma: export
