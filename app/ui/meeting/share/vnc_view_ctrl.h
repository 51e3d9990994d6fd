// DVNZVViewVNCCtrl: the data-area tab that shows a shared desktop. As a
// viewer it shows another participant's desktop at a zoom from its menu
// (200 % down to 25 %, or fitted to the visible area), never sending input;
// as a host placeholder, while the local participant shares, it runs the
// sharing host and shows a picture instead of a remote image.
//
// Stopping the viewer may block until the viewer's thread ends, so stops
// run on a background queue, one at a time. The view clears what belongs
// to the old viewer (the user, the remote size, the configuration) on the
// main thread before the stop is queued, and a start asked for while a
// stop runs waits for that stop's completion: a viewer restarted meanwhile
// is never wiped, and a stop and a start never overlap in the viewer.
//
// What the widget shows is kept in look() (the zoom menu's state, the
// image's size and insets, the host picture), and on_look_changed is
// called after each change.
//
// Owned through std::shared_ptr (the viewer holds it weakly as its
// delegate; queued completions hold it weakly). Main thread only, except
// the viewer's Stop, which runs on the stop queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/ui/meeting/share/meeting_data_item.h"
#include "app/ui/meeting/share/serial_worker.h"
#include "app/ui/meeting/share/share_ports.h"
#include "app/ui/meeting/share/vnc_view_geometry.h"

namespace zvmeeting {

// The process's queue for viewer stops (a worker left to the end of the
// process, as a global background queue is).
SerialWorker* VncStopQueue();

struct VncViewLook {
  bool scaleEnabled = false;
  int64_t selectedTag = kScaleAuto;
  VncSize imageSize;
  VncInsets insets;
  bool hostPictureShown = false;
  uint32_t scrollBackground = 0x3A6EA5;
  VncFrame hostTextFrame;
  VncFrame hostImageFrame;
};

class DVNZVViewVNCCtrl : public ZVViewMeetingDataItemCtrl,
                         public zvadaptors::VNCViewDelegate,
                         public std::enable_shared_from_this<DVNZVViewVNCCtrl> {
 public:
  static constexpr uint32_t kHostBackground = 0xFFFFFF;
  static constexpr uint32_t kViewerBackground = 0x3A6EA5;

  struct Deps {
    std::shared_ptr<VncViewerPort> viewer;
    std::shared_ptr<VncHostPort> host;
    PostToMain post_main;
    SerialWorker* stop_queue = nullptr;  // VncStopQueue() when null
    void* draw_target = nullptr;          // the view the viewer draws into
  };
  static std::shared_ptr<DVNZVViewVNCCtrl> Create(Deps deps);
  ~DVNZVViewVNCCtrl() override;

  void initData() override;

  // A remote participant's sharing state: 2 views `user`, 0 for the viewed
  // user stops; anything else is ignored.
  void OnUserVNCState(uint64_t user, uint8_t state);
  // The local participant's state: 2 starts the host, anything else stops.
  void UserVNCState(uint64_t user, uint8_t state);

  void startVncView();
  void stopVncView();
  // The data area's restart after a reconnection: the running viewer is
  // stopped and the same participant viewed again once the stop is done.
  // A host placeholder has no viewer and is left alone.
  void restartVncView();
  void startVncHost();
  void stopVncHost();

  void onVNCCallBack(zvadaptors::ZVSize size) override;
  // The viewer's restart request (see VNCViewDelegate), passed on to
  // on_need_reset: the data area keeps the flag for all its views.
  void onVNCNeedReset(bool need) override;
  void whenMenuChange(int64_t tag);
  void ResizeVNCView(bool fromMenu);
  void autoSetViewOrigin();
  void viewDidResize() override;
  void onItemClosed() override;

  // The widget's sizes: the scroll view's visible area and the bottom
  // region that holds the host picture.
  void setVisibleSize(VncSize size) { visible_ = size; }
  void setBottomSize(VncSize size) { bottom_ = size; }
  // The view the viewer draws into, once the widget has made it.
  void setDrawTarget(void* target) { deps_.draw_target = target; }

  uint64_t getVNCHostUserID() const { return int_VncHostUserID; }
  int64_t scale() const { return int_Scale; }
  VncSize realSize() const { return size_RealAppShare; }
  const std::optional<zvadaptors::VNCViewConfigObj>& viewConfig() const { return obj_VncCfg; }
  const std::optional<zvadaptors::VncHostConfigObj>& hostConfig() const { return vncHostCfgObj; }
  bool viewerRunning() const { return viewer_running_; }
  int stopsInFlight() const { return stops_in_flight_; }
  const VncViewLook& look() const { return look_; }
  std::function<void()> on_look_changed;
  std::function<void(bool)> on_need_reset;

  static zvadaptors::VncHostConfigObj HostConfig();

 private:
  explicit DVNZVViewVNCCtrl(Deps deps);
  void BeginStop();
  void StopDone();
  void DoStart();
  void Changed();

  Deps deps_;
  std::optional<zvadaptors::VNCViewConfigObj> obj_VncCfg;
  std::optional<zvadaptors::VncHostConfigObj> vncHostCfgObj;
  VncSize size_RealAppShare;
  int64_t int_Scale = kScaleAuto;
  uint64_t int_VncHostUserID = 0;
  VncSize visible_;
  VncSize bottom_;
  VncViewLook look_;
  bool viewer_running_ = false;
  int stops_in_flight_ = 0;
  bool start_pending_ = false;
};

}  // namespace zvmeeting
