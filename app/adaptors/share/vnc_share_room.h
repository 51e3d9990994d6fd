// VncShareRoom: what the sharing adaptors need of the room, which creates
// and owns the desktop-sharing host and viewer (one of each at a time).
// ContainerShareRoom is the room of the meeting data container; tests and
// the headless driver give their own.
//
// The adaptors borrow the components the room returns and ask the room on
// every call whether the component they hold is still the one it runs, so
// a pointer kept past the end of the meeting (or past a restart by another
// adaptor) is never used.
//
// Ownership: the room owns the components. Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"
#include "baselib/wbase_notify.h"

class CConfDataContainer;

namespace zvadaptors {

class VncShareRoom {
 public:
  virtual ~VncShareRoom() = default;
  // Stops a host still running, creates one and starts sharing; null when
  // no host could be made.
  virtual IVncHostMP* StartVncHost(const VNCHostConfig& config) = 0;
  virtual void StopVncHost() = 0;
  // Stops a viewer still running, creates one that reports to `notify`
  // (copied) and starts viewing `user`; null when no viewer could be made.
  virtual IVncViewMP* StartVncViewEx(uint32_t user, const VNCViewConfig_S& config, const WBASE_NOTIFY& notify) = 0;
  // Stops the viewer; may join the viewer's thread.
  virtual void StopVncView() = 0;
  // The first half of a stop: the room forgets its viewer here and returns
  // the rest (what may join the viewer's thread), which the caller runs
  // once, on any thread; empty when nothing is left. A room that cannot
  // split its stop runs all of it here.
  virtual std::function<void()> DetachVncView() {
    StopVncView();
    return {};
  }
  // The components running now; null when none.
  virtual IVncHostMP* CurrentVncHost() = 0;
  virtual IVncViewMP* CurrentVncView() = 0;
};

// The room of the meeting data container (borrowed). Its stop never joins
// the viewer's thread here: the container hands the stopping and release
// of the viewer to its release worker.
class ContainerShareRoom : public VncShareRoom {
 public:
  explicit ContainerShareRoom(CConfDataContainer* data) : m_pData(data) {}
  IVncHostMP* StartVncHost(const VNCHostConfig& config) override;
  void StopVncHost() override;
  IVncViewMP* StartVncViewEx(uint32_t user, const VNCViewConfig_S& config, const WBASE_NOTIFY& notify) override;
  void StopVncView() override;
  IVncHostMP* CurrentVncHost() override;
  IVncViewMP* CurrentVncView() override;

 private:
  CConfDataContainer* m_pData;
};

}  // namespace zvadaptors
