// VncViewMPAdaptor: how the desktop-share view watches another
// participant's desktop. It starts and stops the viewer through the room,
// passes configuration to it, and brings the viewer's reports to the main
// thread: the remote desktop's size to the delegate, and whether the view
// must be reset after a reconnection (isNeedResetVnc, also told to the
// delegate, whose owner restarts the view).
//
//   VncViewMPAdaptor viewer(&room, loop.GetHandle());
//   viewer.startView(user, &config, delegate);   // delegate held weakly
//   ... delegate->onVNCCallBack({800, 600}) on the main thread ...
//   viewer.stopView();
//
// The viewer reports on its own thread with a token, never the adaptor's
// address (link_table.h). Its thread only looks the token up and posts the
// values; everything else, the reset flag included, happens on the main
// thread, and a report of a stopped or replaced viewer is dropped there.
// stopView removes the token before it stops the viewer and holds no lock
// while the room joins the viewer's thread, so a report in flight can
// never wait for the stop that waits for it.
//
// Ownership: borrows the room; the room owns the viewer. The delegate is
// held weakly. The adaptor may be destroyed with the viewer still running
// (its reports then go nowhere); the owner normally calls stopView first.
// Threads: main thread only (debug builds check it), except
// VncViewNotifyCallBack, which the viewer calls on its thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/adaptors/share/vnc_config_objs.h"
#include "app/adaptors/share/vnc_share_room.h"
#include "clientcommon/meetingcore/bus/thread_checker.h"
#include "platform/main_run_loop.h"

namespace zvadaptors {

struct ZVSize {
  double width = 0;
  double height = 0;
};

class VNCViewDelegate {
 public:
  virtual ~VNCViewDelegate() = default;
  // The remote desktop's size in pixels changed. Main thread.
  virtual void onVNCCallBack(ZVSize size) = 0;
  // The viewer's session started reconnecting and the viewer threw its
  // connection away (true: the view shows nothing until it is started
  // again), or the viewer reported a size since (false). Main thread.
  virtual void onVNCNeedReset(bool /*need*/) {}
};

class VncViewMPAdaptor {
 public:
  // The viewer's notify message and its event codes.
  static constexpr uint32_t kViewNotifyMsg = 207;
  static constexpr uint32_t kEventLoggedIn = 1;
  static constexpr uint32_t kEventFailed = 2;
  static constexpr uint32_t kEventClosed = 3;
  static constexpr uint32_t kEventSizeChanged = 5;
  static constexpr uint32_t kEventReconnecting = 6;

  // Reports are posted to `main` (the main run loop).
  VncViewMPAdaptor(VncShareRoom* room, platform::MainRunLoop::Handle main);
  ~VncViewMPAdaptor();
  VncViewMPAdaptor(const VncViewMPAdaptor&) = delete;
  VncViewMPAdaptor& operator=(const VncViewMPAdaptor&) = delete;

  // Keeps the delegate (also when nothing starts), then starts viewing
  // `user` (cut to the room's 32-bit ids). 1 when a viewer runs, else 0.
  int64_t startView(uint64_t user, const VNCViewConfigObj* config, std::weak_ptr<VNCViewDelegate> delegate);
  // Stops this adaptor's viewer if the room still runs it. Always 0.
  int64_t stopView();
  // stopView split in two: here the adaptor and the room forget the viewer
  // (no report reaches the delegate afterwards); the returned rest of the
  // stop may block and may run on any thread, once. Empty when nothing is
  // left to do.
  std::function<void()> detachView();
  // The viewer's result widened; 0 when no viewer runs or no object.
  int64_t setConfig(const VNCViewConfigObj* config);
  // True when filled from the running viewer (nZoomPercent kept).
  bool getConfig(VNCViewConfigObj* config);
  // Main-thread half of a size report: exactly two numbers, width and
  // height; anything else is ignored.
  void onVncNotifyCallBack(const std::vector<uint64_t>& size);
  // Set by a reconnection report, cleared by a size report (each also
  // told to the delegate).
  bool isNeedResetVnc() const;
  IVncViewMP* vncViewMP();

  // The viewer's notify function (mode 5, message 207, the token as user
  // value). Viewer's thread. 1 when the report was taken for a live
  // adaptor, else 0.
  static int VncViewNotifyCallBack(uint32_t msg, uint64_t window_size, int64_t view_size, uint32_t code,
                                   uint64_t token);

 private:
  IVncViewMP* Live(const char* operation);
  void Unregister();
  void OnReport(uint64_t token, uint32_t code, uint64_t view_size);

  VncShareRoom* m_pRoom;
  platform::MainRunLoop::Handle m_Main;
  IVncViewMP* m_pViewer = nullptr;
  std::weak_ptr<VNCViewDelegate> m_Delegate;
  uint64_t m_Token = 0;
  bool m_bNeedResetVnc = false;
  // Posted reports hold this weakly: they find the adaptor only while it
  // lives (both ends run on the main thread).
  std::shared_ptr<VncViewMPAdaptor*> m_pSelf;
  meetingcore::ThreadChecker m_Thread;
};

}  // namespace zvadaptors
