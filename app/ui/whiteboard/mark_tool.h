// The one drawing state of the process that every whiteboard page view
// reads when the user draws: the current tool code, line width, line style,
// fill mode, stroke, fill and text colours and the text font. The tool
// palette window (`marktool/`) changes it; the page views install two
// callbacks to hear of the changes.
//
// Tool codes: 0 none, 1 straight line, 2 arrow, 3 pencil, 4 highlighter,
// 5 rectangle, 6 rounded rectangle, 7 ellipse, 8 text, 9 hand, 10 picture,
// 14 eraser, 15 select and move, 16 and 17 rotate.
//
// Threads: main thread only; shareInstance() may be called first from any
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/ui/whiteboard/wb_graphics_obj.h"

namespace wbui {

enum WBToolCode : int64_t {
  kToolNone = 0,
  kToolHand = 9,
  kToolPicture = 10,
  kToolEraser = 14,
  kToolSelect = 15,
  kToolRotateLeft = 16,
  kToolRotateRight = 17,
};

class DVNZVMarkToolWhiteBoardCtrl {
 public:
  // The process's one instance, made on first call.
  static DVNZVMarkToolWhiteBoardCtrl* shareInstance();
  // A separate instance (tests and views that want their own state).
  DVNZVMarkToolWhiteBoardCtrl() = default;

  int64_t objectType = 3;  // pencil
  int64_t lineWidth = 2;
  int64_t lineStyle = kLineSolid;
  int64_t fillMode = kFillOutline;
  WBColor strokeColor{0, 1, 0, 1};
  WBColor fillColor{0, 1, 0, 1};
  WBFont font{"Times", 24};
  WBColor textColor{0, 0, 0, 1};

  // Installed by the page view that looked the tool up last: a picture to
  // insert (file path, GUID text), and the reset of the page's interaction
  // state when another tool is chosen.
  std::function<void(const std::string&, const std::string&)> addPictureObjectBlock;
  std::function<void()> resetWBGraphicsBlock;
  // The view that installed the two blocks above (compared, never used).
  const void* blocksOwner = nullptr;

  // The tool window: whether the user wants it (the Mark button toggles
  // it), whether it is on screen, and how it is shown and closed (set by
  // the window; without them only the flag changes).
  bool bShowMarkTool = true;
  bool windowVisible = false;
  std::function<void()> showWindowBlock;
  std::function<void()> closeWindowBlock;
  const void* windowOwner = nullptr;  // the window that installed the two above (compared, never used)
  // What the Mark button asks for (installed by the board list).
  std::function<void()> markToolWindowBlock;
  void showWindow() {
    windowVisible = true;
    if (showWindowBlock) showWindowBlock();
  }
  void closeWindow() {
    windowVisible = false;
    if (closeWindowBlock) closeWindowBlock();
  }
};

}  // namespace wbui
