// The driver's --show window for the room's whiteboard: the current page of
// the whiteboard last activated (or, before any, last opened) drawn by the
// real page view, kept up to date from what the whiteboard core tells its
// user interface.
//
// The core calls its notify sink on its dispatcher thread with records that
// are valid only during the call. Tee() gives a sink that first passes each
// call on to the driver's own sink, then converts the records into the
// user interface's objects on that thread and posts them to the main run
// loop, where the window's model is changed and the page view handed fresh
// copies of the page's shapes. A post that arrives after the window is gone
// finds no model and does nothing.
//
//   WhiteboardWindow window(loop.GetHandle(), "zorvex: whiteboard");
//   IMultiWhiteBoardNotify* notify = window.Tee(&drivers_notify);
//   board->Create(..., notify);   // the window outlives the board
//
// Threads: create, use and destroy on the GUI thread (the main run loop's).
// The sink from Tee() is called by the core on any thread; it must not be
// called once the window is destroyed (destroy the board first).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "platform/main_run_loop.h"

class QWidget;

namespace wbui {
class WBPageItemView;
}

class WhiteboardWindow {
 public:
  WhiteboardWindow(platform::MainRunLoop::Handle main, const std::string& title);
  ~WhiteboardWindow();
  WhiteboardWindow(const WhiteboardWindow&) = delete;
  WhiteboardWindow& operator=(const WhiteboardWindow&) = delete;

  // A sink that tells `inner` (may be null) every call and the window what
  // it shows. Valid while the window lives; one per window (a later call
  // replaces the inner sink of the same tee).
  IMultiWhiteBoardNotify* Tee(IMultiWhiteBoardNotify* inner);

  QWidget* widget() const;
  // The page view now shown (replaced when the shown page's size changes).
  wbui::WBPageItemView* page_view() const;
  // Whiteboard id and page now shown (0 and 0 before any whiteboard).
  uint32_t shown_whiteboard() const;
  int32_t shown_page() const;
  // Changes applied on the main thread so far.
  uint64_t changes() const;

 private:
  struct Model;
  class Sink;
  std::shared_ptr<Model> model_;
  std::unique_ptr<Sink> sink_;
};
