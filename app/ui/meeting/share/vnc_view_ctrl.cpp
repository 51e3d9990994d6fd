/*
 * Runs the viewer's starts and stops as a small state machine on the main thread: viewer_running_,
 * stops_in_flight_ and start_pending_ decide whether a start happens now or when StopDone comes
 * back from the stop queue. A size report enters through onVNCCallBack, which stores the remote
 * size and the viewer's configuration; ResizeVNCView then works out image size and insets and
 * sends the new rectangle to the viewer. The host side shares only the user id and the look with
 * this.
 */
#include "app/ui/meeting/share/vnc_view_ctrl.h"

#include <utility>

#include "app/ui/meeting/share/meeting_ui_log.h"

namespace zvmeeting {

using zvadaptors::VncHostConfigObj;
using zvadaptors::VNCViewConfigObj;

// The static is initialised once even if several threads call at the same time, and as a plain
// pointer it is never destroyed, so a late stop still finds its queue.
SerialWorker* VncStopQueue() {
  static SerialWorker* queue = new SerialWorker("vnc-stop");  // used until the process ends
  return queue;
}

// The object must be owned by a shared_ptr, because starts and stops hand out weak_from_this().
// The private constructor rules out make_shared here.
std::shared_ptr<DVNZVViewVNCCtrl> DVNZVViewVNCCtrl::Create(Deps deps) {
  std::shared_ptr<DVNZVViewVNCCtrl> view(new DVNZVViewVNCCtrl(std::move(deps)));
  view->initData();
  return view;
}

DVNZVViewVNCCtrl::DVNZVViewVNCCtrl(Deps deps) : deps_(std::move(deps)) {
  if (deps_.stop_queue == nullptr) deps_.stop_queue = VncStopQueue();
}

// Posts directly rather than through BeginStop, as no view is left to count the completion. The
// captured shared_ptr keeps the viewer alive until Stop has run.
DVNZVViewVNCCtrl::~DVNZVViewVNCCtrl() {
  // A viewer still running is stopped where every stop runs; nothing comes
  // back to this object.
  if (viewer_running_ && deps_.viewer) deps_.stop_queue->Post([viewer = deps_.viewer] { viewer->Stop(); });
}

void DVNZVViewVNCCtrl::initData() {
  itemType = static_cast<int32_t>(DataItemKind::kDesktopShare);
  int_Scale = kScaleAuto;
  int_VncHostUserID = 0;
  obj_VncCfg.reset();
  look_.selectedTag = int_Scale;
}

void DVNZVViewVNCCtrl::Changed() {
  if (on_look_changed) on_look_changed();
}

// The id is stored before the start, so a start that has to wait uses the latest one. An id of 0
// means nobody is viewed.
void DVNZVViewVNCCtrl::OnUserVNCState(uint64_t user, uint8_t state) {
  if (state == 2) {
    int_VncHostUserID = user;
    startVncView();
  } else if (state == 0 && user == int_VncHostUserID && user != 0) {
    stopVncView();
  }
}

// The local user's id goes into the same field as a viewed participant's.
void DVNZVViewVNCCtrl::UserVNCState(uint64_t user, uint8_t state) {
  if (state == 2) {
    int_VncHostUserID = user;
    startVncHost();
  } else {
    stopVncHost();
  }
}

void DVNZVViewVNCCtrl::startVncView() {
  look_.scaleEnabled = false;
  Changed();
  // A viewer of another participant still runs: it stops first, and this
  // start follows its stop.
  if (viewer_running_) BeginStop();
  // Only the wish to start is kept, not the user: requests for 8 and then 9 during one stop give a
  // single start, for 9.
  if (stops_in_flight_ > 0) {
    start_pending_ = true;
    return;
  }
  DoStart();
}

// Callers make sure no stop is in flight.
void DVNZVViewVNCCtrl::DoStart() {
  if (!deps_.viewer || int_VncHostUserID == 0) return;
  VNCViewConfigObj config;
  config.rcView = {0, 0, visible_.width, visible_.height};
  config.bSendClipboard = false;
  config.bSendKeyboardEvent = false;
  config.bSendPointerEvent = false;
  config.bEnableMouseAutoScroll = false;
  config.nZoomPercent = 0;
  config.hWndParent = deps_.draw_target;
  // A viewer that refuses to start counts as not running, so no stop is queued for it later. The
  // weak pointer keeps the viewer from owning the tab.
  viewer_running_ = deps_.viewer->Start(int_VncHostUserID, config, weak_from_this());
  if (!viewer_running_) {
    MeetingUILog("DVNZVViewVNCCtrl: the viewer of user %llu did not start",
                 static_cast<unsigned long long>(int_VncHostUserID));
  }
}

// Clearing start_pending_ also calls off a start that waits for an earlier stop. The zoom in
// int_Scale is kept for the next viewer.
void DVNZVViewVNCCtrl::stopVncView() {
  look_.scaleEnabled = false;
  // What belonged to this viewer goes now, on the main thread, so nothing
  // done after the stop completes can wipe a viewer started meanwhile.
  start_pending_ = false;
  int_VncHostUserID = 0;
  size_RealAppShare = {};
  obj_VncCfg.reset();
  Changed();
  if (viewer_running_) BeginStop();
}

// Unlike stopVncView this keeps the user, whom DoStart needs, and the remote size. Clearing
// scaleEnabled makes onVNCCallBack accept that same size again.
void DVNZVViewVNCCtrl::restartVncView() {
  // While the local participant shares, the item's user is the local one:
  // a restart would start a viewer of the own desktop.
  if (vncHostCfgObj) return;
  if (viewer_running_) BeginStop();
  look_.scaleEnabled = false;
  Changed();
  if (int_VncHostUserID == 0) return;
  if (stops_in_flight_ > 0) {
    start_pending_ = true;
  } else {
    DoStart();
  }
}

// The flag falls at once, so size reports still queued from this viewer are ignored. The task
// holds copies and a weak pointer, never this, since the view may be gone before it runs.
void DVNZVViewVNCCtrl::BeginStop() {
  viewer_running_ = false;
  ++stops_in_flight_;
  std::weak_ptr<DVNZVViewVNCCtrl> weak = weak_from_this();
  deps_.stop_queue->Post([viewer = deps_.viewer, post = deps_.post_main, weak] {
    if (viewer) viewer->Stop();
    if (post) {
      post([weak] {
        if (std::shared_ptr<DVNZVViewVNCCtrl> self = weak.lock()) self->StopDone();
      });
    }
  });
}

// Runs on the main thread; a pending start goes ahead only when no stop is left.
void DVNZVViewVNCCtrl::StopDone() {
  if (stops_in_flight_ > 0) --stops_in_flight_;
  if (stops_in_flight_ == 0 && start_pending_) {
    start_pending_ = false;
    DoStart();
  }
}

void DVNZVViewVNCCtrl::onVNCCallBack(zvadaptors::ZVSize size) {
  MeetingUILog("onVNCCallBack real size:{%g, %g}", size.width, size.height);
  // A report of a viewer that has been stopped since.
  if (!viewer_running_) return;
  const VncSize real{size.width, size.height};
  if (real.width == 0 && real.height == 0) return;
  if (!IsUsableRemoteSize(real)) {
    MeetingUILog("DVNZVViewVNCCtrl: remote size %g x %g refused", size.width, size.height);
    return;
  }
  // An equal size is skipped only while the menu is enabled; after a new start it must pass, or
  // the menu would stay disabled.
  if (real == size_RealAppShare && look_.scaleEnabled) return;
  // Set before ResizeVNCView, which does nothing while it is false.
  look_.scaleEnabled = true;
  size_RealAppShare = real;
  VNCViewConfigObj config;
  // The viewer's current configuration is the base for later SetConfig calls. If it cannot be
  // read, the image is still laid out but the viewer is not told.
  if (deps_.viewer && deps_.viewer->GetConfig(&config)) {
    obj_VncCfg = config;
  } else {
    obj_VncCfg.reset();
  }
  ResizeVNCView(false);
}

void DVNZVViewVNCCtrl::onVNCNeedReset(bool need) {
  if (need) {
    MeetingUILog("DVNZVViewVNCCtrl: the viewer of user %llu lost its connection; restarted after the reconnection",
                 static_cast<unsigned long long>(int_VncHostUserID));
  }
  if (on_need_reset) on_need_reset(need);
}

// For a 400x300 remote at 50 in an 800x600 area the image is 200x150, the insets are 300 and 225,
// and the viewer gets the rectangle {0, 0, 200, 150}. The insets come from imageSize, so it is set
// first.
void DVNZVViewVNCCtrl::ResizeVNCView(bool fromMenu) {
  if (!look_.scaleEnabled) return;
  const int64_t zoom = fromMenu ? look_.selectedTag : int_Scale;
  look_.imageSize = VncImageSize(zoom, size_RealAppShare, visible_);
  autoSetViewOrigin();
  if (obj_VncCfg) {
    obj_VncCfg->rcView = {0, 0, look_.imageSize.width, look_.imageSize.height};
    if (deps_.viewer) deps_.viewer->SetConfig(*obj_VncCfg);
  }
  Changed();
}

void DVNZVViewVNCCtrl::autoSetViewOrigin() { look_.insets = VncCentre(look_.imageSize, visible_); }

void DVNZVViewVNCCtrl::whenMenuChange(int64_t tag) {
  bool known = false;
  for (const VncScaleEntry& entry : kVncScaleMenu) known = known || entry.tag == tag;
  if (!known) {
    MeetingUILog("DVNZVViewVNCCtrl: zoom %lld is not on the menu, ignored", static_cast<long long>(tag));
    return;
  }
  look_.selectedTag = tag;
  // int_Scale still holds the old zoom here, so a changed tag is laid out from selectedTag.
  // Without a known size the choice is only recorded, and the first report applies it.
  if (size_RealAppShare.width > 0 && size_RealAppShare.height > 0) ResizeVNCView(tag != int_Scale);
  int_Scale = tag;
  Changed();
}

// Uses the sizes last given to setVisibleSize and setBottomSize, so those calls come first.
void DVNZVViewVNCCtrl::viewDidResize() {
  look_.hostTextFrame = HostTextFrame(bottom_.width, bottom_.height);
  look_.hostImageFrame = HostImageFrame(bottom_.width, bottom_.height);
  if (look_.scaleEnabled) ResizeVNCView(false);
  Changed();
}

VncHostConfigObj DVNZVViewVNCCtrl::HostConfig() {
  VncHostConfigObj config;
  config.nShareMode = 0;
  config.rcShare = {};
  config.dwSharedProcessID = 0;
  config.hSharedWnd = nullptr;
  config.bAcceptKeyboardEvent = true;
  config.bAcceptPointerEvent = true;
  config.bAcceptClipboard = true;
  config.bSendClipboard = false;
  config.bDisableLocalInputs = false;
  config.bRemoveWallpaper = false;
  config.bRemovePattern = false;
  config.bDisableEffects = false;
  config.bUseCaptureBlt = true;
  config.bUseCopyRect = true;
  config.bPollConsoleWindows = true;
  config.bSupportsLocalCursor = true;
  config.bSupportsDesktopResize = true;
  config.bUseMirrorDriver = false;
  config.nQualityBias = 0;
  return config;
}

void DVNZVViewVNCCtrl::startVncHost() {
  look_.scaleEnabled = false;
  // A filled vncHostCfgObj marks the tab as hosting, which makes restartVncView leave it alone;
  // stopVncHost clears it.
  vncHostCfgObj = HostConfig();
  if (deps_.host) {
    deps_.host->Start(*vncHostCfgObj);
    deps_.host->SetConfig(*vncHostCfgObj);
  }
  look_.hostPictureShown = true;
  look_.scrollBackground = kHostBackground;
  Changed();
}

void DVNZVViewVNCCtrl::stopVncHost() {
  look_.hostPictureShown = false;
  look_.scrollBackground = kViewerBackground;
  if (deps_.host) deps_.host->Stop();
  vncHostCfgObj.reset();
  Changed();
}

void DVNZVViewVNCCtrl::onItemClosed() {
  // While hosting, the id is the local user's: the call then clears it and the host runs on.
  if (int_VncHostUserID != 0) stopVncView();
}

}  // namespace zvmeeting
