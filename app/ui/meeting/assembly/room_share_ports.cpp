#include "app/ui/meeting/assembly/room_share_ports.h"

#include <functional>
#include <utility>

#include "Client/public_zodivi/ZODivi/WVncMP/mac/view_window_mac.h"
#include "app/ui/meeting/share/meeting_ui_log.h"

namespace zvframe {

RoomVncViewer::RoomVncViewer(zvadaptors::VncShareRoom* room, platform::MainRunLoop::Handle main)
    : main_(std::move(main)), adaptor_(std::make_unique<zvadaptors::VncViewMPAdaptor>(room, main_)) {
  // Viewers draw through the platform's window into the view the share tab
  // gives them (without it they draw nothing).
  vncview::mac::RegisterViewWindow();
}

RoomVncViewer::~RoomVncViewer() = default;

bool RoomVncViewer::Start(uint64_t user, const zvadaptors::VNCViewConfigObj& config,
                          std::weak_ptr<zvadaptors::VNCViewDelegate> delegate) {
  return adaptor_->startView(user, &config, std::move(delegate)) == 1;
}

void RoomVncViewer::Stop() {
  // Only the adaptor's and the room's bookkeeping runs on the main thread;
  // what may block (joining the viewer's thread) runs here, so the main
  // thread never waits for it. On return the task has run completely or
  // never will, so it may use this object and `rest` without holding them.
  std::function<void()> rest;
  const auto result = main_.PostAndWait([this, &rest] { rest = adaptor_->detachView(); }, kStopWait);
  if (rest) rest();
  if (result != platform::MainRunLoop::WaitResult::kDone) {
    zvmeeting::MeetingUILog("RoomVncViewer::Stop: the main thread did not take the stop (%s); the room stops the "
                            "viewer with the meeting",
                            result == platform::MainRunLoop::WaitResult::kTimedOut ? "timed out" : "cancelled");
  }
}

bool RoomVncViewer::SetConfig(const zvadaptors::VNCViewConfigObj& config) { return adaptor_->setConfig(&config) != 0; }

bool RoomVncViewer::GetConfig(zvadaptors::VNCViewConfigObj* config) { return adaptor_->getConfig(config); }

}  // namespace zvframe
