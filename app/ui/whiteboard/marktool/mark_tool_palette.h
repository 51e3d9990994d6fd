// The mark-tool palette's rules, apart from its window: which button shows
// as the selected tool and with which image, what each button and each
// pop-over answer does to the drawing state (the process's one
// DVNZVMarkToolWhiteBoardCtrl), the colour pop-over's memory of the colour
// being edited, where the palette sits over the whiteboard, and how a
// picture from disk is put into the whiteboard folder for insertion.
//
// Threads: GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/ui/whiteboard/mark_tool.h"
#include "app/ui/whiteboard/wb_data_objects.h"

namespace wbui {

enum MarkToolTag : int64_t {
  kTagClose = 1000,
  kTagSelect = 1001,
  kTagHand = 1002,
  kTagEraser = 1003,
  kTagPen = 1004,
  kTagLine = 1005,
  kTagShape = 1006,
  kTagText = 1007,
  kTagPicture = 1008,
  kTagLineStyle = 1009,
  kTagColors = 1010,
  kTagFont = 1011,
  kTagRotateLeft = 1012,
  kTagRotateRight = 1013,
};

// Which pop-over a click asks the window to show (none for most buttons).
enum class MarkToolPopover { kNone, kPen, kLine, kShape, kLineStyle, kColors };

class MarkToolPalette {
 public:
  explicit MarkToolPalette(DVNZVMarkToolWhiteBoardCtrl* tool) : tool_(tool) {}

  // A click on the button with `tag`; answers the pop-over to show.
  MarkToolPopover click(int64_t tag);
  // The kind pop-overs' answers (3/4, 1/2, 5/6/7).
  void penAnswer(int64_t kind);
  void lineAnswer(int64_t kind);
  void shapeAnswer(int64_t kind);
  // The line-style pop-over's answers.
  void lineWidthAnswer(int64_t width);
  void lineStyleAnswer(int64_t style);
  void fillModeAnswer(int64_t mode);

  void setPenType(int64_t kind);
  void setLineType(int64_t kind);
  void setRectType(int64_t kind);
  int64_t penType() const { return penType_; }
  int64_t lineType() const { return lineType_; }
  int64_t rectType() const { return rectType_; }
  int64_t currentTag() const { return currentTag_; }

  // The image a button shows now (selected or not), and its tool-tip key;
  // empty for none.
  std::string imageOf(int64_t tag) const;
  std::string imageViewTag(int64_t tag) const;  // the normal image
  std::string toolTipKeyOf(int64_t tag) const;

  DVNZVMarkToolWhiteBoardCtrl* tool() const { return tool_; }
  // Asked of the window to close the pop-over an answer came from.
  std::function<void(MarkToolPopover)> closePopoverBlock;

 private:
  int64_t kindCode(int64_t tag) const;
  void select(int64_t tag);
  void reset();

  DVNZVMarkToolWhiteBoardCtrl* tool_;
  int64_t currentTag_ = kTagPen;
  int64_t penType_ = 3;
  int64_t lineType_ = 1;
  int64_t rectType_ = 5;
};

// The colour pop-over: which colour (stroke or fill) the colour panel edits.
class ColorPopModel {
 public:
  enum class Target { kNone, kStroke, kFill };
  void selectStrokeColor() { current_ = Target::kStroke; }
  void selectFillColor() { current_ = Target::kFill; }
  // A colour from the panel: ignored while the font panel is up (then it is
  // the text colour); else the colour being edited changes.
  void changeColor(const WBColor& color, bool fontPanelVisible, DVNZVMarkToolWhiteBoardCtrl* tool);
  Target current() const { return current_; }

 private:
  Target current_ = Target::kNone;
};

// The eleven-field GUID text of a UUID string ("8-4-4-4-12"); nothing with
// fewer than five parts or parts of the wrong length.
std::optional<std::string> formatMacosUUidString(const std::string& uuid);

// Copies the picture at `path` into "<whiteboardFolder>/{<uuid>}/<name>"
// and answers the copy's path and its GUID text; nothing (with a log line)
// when the copy fails or the UUID gives no GUID text.
struct ImportedPicture {
  std::string path;
  std::string guidText;
};
std::optional<ImportedPicture> importPicture(const std::string& path, const std::string& whiteboardFolder,
                                             const std::string& lowerUuid);

// Where the palette's top-left corner goes, in top-left screen coordinates:
// right of the chat pane (at the window's left edge with full-screen data),
// its top `wbHeight` above the status bar's top (above the window's bottom
// with full-screen data).
//
// Here a board's controls (Annotate, Save, the page and zoom menus) sit in
// a bar under its page, between the page and the status bar: a palette
// taller than the page's height less that bar would cover them. Given the
// palette's size and the controls' rectangle, the palette goes up until it
// clears them; given the screen's usable area, it then stays inside it.
// An empty rectangle (or size) leaves that step out.
//
// Given the whiteboard's data area, the palette belongs to it: its left
// edge is the area's, and it is kept inside the area (right and bottom
// edges first, so a palette larger than the area keeps its top-left corner
// in it), never over the panels beside the area.
struct WBPalettePlacement {
  WBRect mainFrame;      // the meeting window, top-left coordinates
  double chatWidth = 0;
  double statusBarHeight = 0;
  double wbHeight = 0;
  bool fullScreenData = false;
  WBSize paletteSize;    // the palette's frame
  WBRect boardControls;  // the board's control bar, screen coordinates
  WBRect screen;         // the screen's usable area
  WBRect dataArea;       // the whiteboard's data area, screen coordinates
};
WBPoint paletteOrigin(const WBPalettePlacement& p);

}  // namespace wbui
