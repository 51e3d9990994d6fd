// The share views' viewer and host over the room's sharing adaptors.
//
// RoomVncViewer: the desktop-share view stops its viewer from a background
// queue (a stop may join the viewer's thread), while the viewer adaptor
// keeps its state on the main thread. So Stop, from whatever thread, runs
// the adaptor's and the room's bookkeeping on the main thread, then the
// rest of the stop (what may block) on the calling thread, and returns
// once both have run; on the main thread itself all runs at once. A main thread that is gone or
// that cancels waits (it is joining the stop queue) leaves the viewer to
// the room, which stops it with the meeting; that is logged.
//
//   auto viewer = std::make_shared<RoomVncViewer>(&room, mainLoop);
//   DVNZVViewVNCCtrl::Deps deps;  deps.viewer = viewer;
//
// RoomVncHost: the local desktop's host; main thread only.
//
// Ownership: each owns its adaptor and borrows the room, which must outlive
// it. Threads: as said per call.
#pragma once

#include <chrono>
#include <memory>

#include "app/adaptors/share/vnc_host_adaptor.h"
#include "app/adaptors/share/vnc_view_mp_adaptor.h"
#include "app/ui/meeting/share/share_ports.h"
#include "platform/main_run_loop.h"

namespace zvframe {

class RoomVncViewer : public zvmeeting::VncViewerPort {
 public:
  // How long a stop waits for the main thread to take it up.
  static constexpr std::chrono::milliseconds kStopWait{5000};

  RoomVncViewer(zvadaptors::VncShareRoom* room, platform::MainRunLoop::Handle main);
  ~RoomVncViewer() override;

  bool Start(uint64_t user, const zvadaptors::VNCViewConfigObj& config,
             std::weak_ptr<zvadaptors::VNCViewDelegate> delegate) override;
  void Stop() override;
  bool SetConfig(const zvadaptors::VNCViewConfigObj& config) override;
  bool GetConfig(zvadaptors::VNCViewConfigObj* config) override;

  zvadaptors::VncViewMPAdaptor& adaptor() { return *adaptor_; }

 private:
  platform::MainRunLoop::Handle main_;
  std::unique_ptr<zvadaptors::VncViewMPAdaptor> adaptor_;
};

class RoomVncHost : public zvmeeting::VncHostPort {
 public:
  explicit RoomVncHost(zvadaptors::VncShareRoom* room) : adaptor_(room) {}
  bool Start(const zvadaptors::VncHostConfigObj& config) override { return adaptor_.startVncHost(&config) == 1; }
  void SetConfig(const zvadaptors::VncHostConfigObj& config) override { adaptor_.setConfig(&config); }
  void Stop() override { adaptor_.stopVncHost(); }

 private:
  zvadaptors::VncHostAdaptor adaptor_;
};

}  // namespace zvframe
