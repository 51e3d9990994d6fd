// VncHostAdaptor: how the desktop-share view shares the local desktop. It
// starts and stops the sharing host through the room and passes
// configuration changes to the running host. The host reports to the
// core's own handler, not here.
//
//   VncHostAdaptor host(&room);
//   if (host.startVncHost(&config) == 1) ... host.setConfig(&changed) ...
//   host.stopVncHost();
//
// Every call checks that the room still runs the host this adaptor
// started: once the meeting ended, or another start replaced it, the
// calls answer "no host" (0 / false, logged) instead of using a released
// component.
//
// Ownership: borrows the room; the room owns the host. Threads: main
// thread only (debug builds check it).
#pragma once

#include <cstdint>

#include "app/adaptors/share/vnc_config_objs.h"
#include "app/adaptors/share/vnc_share_room.h"
#include "clientcommon/meetingcore/bus/thread_checker.h"

namespace zvadaptors {

class VncHostAdaptor {
 public:
  explicit VncHostAdaptor(VncShareRoom* room) : m_pRoom(room) {}
  VncHostAdaptor(const VncHostAdaptor&) = delete;
  VncHostAdaptor& operator=(const VncHostAdaptor&) = delete;

  // 1 when the room started a host, else 0 (a null object starts nothing).
  int64_t startVncHost(const VncHostConfigObj* config);
  // Stops the host when this adaptor's host still runs; forgets it always.
  void stopVncHost();
  // The host's result widened; 0 when no host runs or the object is null.
  int64_t setConfig(const VncHostConfigObj* config);
  // True when the object was filled from the running host.
  bool getConfig(VncHostConfigObj* config);
  // The host this adaptor started while the room still runs it, else null.
  IVncHostMP* vncHostMP();

 private:
  IVncHostMP* Live(const char* operation);

  VncShareRoom* m_pRoom;
  IVncHostMP* m_pHost = nullptr;
  meetingcore::ThreadChecker m_Thread;
};

}  // namespace zvadaptors
