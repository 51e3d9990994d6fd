/*
 * Turns palette clicks and pop-over answers into writes to the shared drawing state behind tool_,
 * which is dereferenced unchecked and so must be non-null and outlive the palette. A click either
 * sets a tool code at once or names a pop-over to show. The answer from that pop-over then
 * remembers the choice, asks for the pop-over to be closed, writes the state and runs the page's
 * reset block. Button images and tool tips are worked out on demand from the current tag and the
 * remembered kinds. The free functions at the end need no palette: they copy pictures, format GUID
 * text and place the window.
 */
#include "app/ui/whiteboard/marktool/mark_tool_palette.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/ui/whiteboard/wb_ui_log.h"

namespace wbui {

MarkToolPopover MarkToolPalette::click(int64_t tag) {
  switch (tag) {
    case kTagClose:
      if (tool_->markToolWindowBlock) tool_->markToolWindowBlock();
      reset();
      return MarkToolPopover::kNone;
    case kTagSelect:
    case kTagHand:
    case kTagEraser:
    case kTagText: {
      select(tag);
      // Text is the starting value because it is the one tag of the four without an override
      // below.
      int64_t code = kWBText;
      if (tag == kTagSelect) code = kToolSelect;
      if (tag == kTagHand) code = kToolHand;
      if (tag == kTagEraser) code = kToolEraser;
      tool_->objectType = code;
      reset();
      return MarkToolPopover::kNone;
    }
    case kTagPen:
    case kTagLine:
    case kTagShape:
      // A further click on the current tool only asks for its pop-over again and leaves the state
      // alone. On a change the remembered kind applies at once, so dismissing the pop-over still
      // leaves a usable tool: with penType_ 4, clicking Pen sets objectType to 4.
      if (tag != currentTag_) {
        currentTag_ = tag;
        tool_->objectType = kindCode(tag);
      }
      return tag == kTagPen ? MarkToolPopover::kPen : tag == kTagLine ? MarkToolPopover::kLine : MarkToolPopover::kShape;
    case kTagLineStyle:
      return MarkToolPopover::kLineStyle;
    case kTagColors:
      return MarkToolPopover::kColors;
    case kTagRotateLeft:
      // Rotation leaves currentTag_ alone, so the button highlighted before stays highlighted.
      tool_->objectType = kToolRotateLeft;
      return MarkToolPopover::kNone;
    case kTagRotateRight:
      tool_->objectType = kToolRotateRight;
      return MarkToolPopover::kNone;
    default:
      return MarkToolPopover::kNone;  // picture and font are the window's panels
  }
}

// The remembered kinds are themselves tool codes. A value outside a group's set falls to its last
// member: 4 for pens, 2 for lines, 7 for shapes.
int64_t MarkToolPalette::kindCode(int64_t tag) const {
  if (tag == kTagPen) return penType_ == 3 ? 3 : 4;
  if (tag == kTagLine) return lineType_ == 1 ? 1 : 2;
  return rectType_ == 5 ? 5 : rectType_ == 6 ? 6 : 7;
}

void MarkToolPalette::select(int64_t tag) { currentTag_ = tag; }

void MarkToolPalette::reset() {
  // The block is empty until a page view installs it, and calling an empty std::function throws.
  if (tool_->resetWBGraphicsBlock) tool_->resetWBGraphicsBlock();
}

void MarkToolPalette::setPenType(int64_t kind) { penType_ = kind; }
void MarkToolPalette::setLineType(int64_t kind) { lineType_ = kind; }
void MarkToolPalette::setRectType(int64_t kind) { rectType_ = kind; }

// currentTag_ is not touched here, since the click that opened the pop-over has already set it.
// The reset comes last so that the page's block runs with the new tool code in place.
void MarkToolPalette::penAnswer(int64_t kind) {
  setPenType(kind);
  if (closePopoverBlock) closePopoverBlock(MarkToolPopover::kPen);
  tool_->objectType = kind;
  reset();
}
void MarkToolPalette::lineAnswer(int64_t kind) {
  setLineType(kind);
  if (closePopoverBlock) closePopoverBlock(MarkToolPopover::kLine);
  tool_->objectType = kind;
  reset();
}
void MarkToolPalette::shapeAnswer(int64_t kind) {
  setRectType(kind);
  if (closePopoverBlock) closePopoverBlock(MarkToolPopover::kShape);
  tool_->objectType = kind;
  reset();
}
void MarkToolPalette::lineWidthAnswer(int64_t width) {
  // A width the shapes' 8-bit field cannot hold is kept within it.
  tool_->lineWidth = width < 1 ? 1 : width > 255 ? 255 : width;
  if (closePopoverBlock) closePopoverBlock(MarkToolPopover::kLineStyle);
  reset();
}
void MarkToolPalette::lineStyleAnswer(int64_t style) {
  tool_->lineStyle = style;
  if (closePopoverBlock) closePopoverBlock(MarkToolPopover::kLineStyle);
  reset();
}
void MarkToolPalette::fillModeAnswer(int64_t mode) {
  tool_->fillMode = mode;
  // Width, style and fill answers all close the same line-style pop-over.
  if (closePopoverBlock) closePopoverBlock(MarkToolPopover::kLineStyle);
  reset();
}

std::string MarkToolPalette::imageViewTag(int64_t tag) const {
  switch (tag) {
    case kTagClose: return "wb_tool_close";
    case kTagSelect: return "wb_tool_select";
    case kTagHand: return "wb_tool_hand";
    case kTagEraser: return "wb_tool_eraser";
    case kTagPen: return penType_ == 3 ? "wb_tool_pencil" : penType_ == 4 ? "wb_tool_marker" : "";
    case kTagLine: return lineType_ == 1 ? "wb_tool_line" : lineType_ == 2 ? "wb_tool_arrow" : "";
    case kTagShape:
      return rectType_ == 5 ? "wb_tool_rectangle" : rectType_ == 6 ? "wb_tool_rounded" : rectType_ == 7 ? "wb_tool_ellipse" : "";
    case kTagText: return "wb_tool_text";
    case kTagPicture: return "wb_tool_picture";
    case kTagLineStyle: return "wb_tool_linetype";
    case kTagColors: return "wb_tool_color";
    case kTagFont: return "wb_tool_font";
    case kTagRotateLeft: return "wb_tool_rotateLeft";
    case kTagRotateRight: return "wb_tool_rotateRight";
    default: return "";
  }
}

std::string MarkToolPalette::imageOf(int64_t tag) const {
  const std::string normal = imageViewTag(tag);
  // This range test relies on the tags from Select (1001) to Text (1007) being consecutive; a new
  // tag placed between them would become selectable too. With penType_ 4 and Pen current, tag 1004
  // gives "wb_tool_marker_hot".
  const bool selectable = tag >= kTagSelect && tag <= kTagText;
  if (tag != currentTag_ || !selectable || normal.empty()) return normal;
  return normal + "_hot";
}

std::string MarkToolPalette::toolTipKeyOf(int64_t tag) const {
  switch (tag) {
    case kTagClose: return "whiteBoardMarkTool_Close";
    case kTagSelect: return "whiteBoardMarkTool_Select";
    case kTagEraser: return "whiteBoardMarkTool_Eraser";
    case kTagPen: return penType_ == 4 ? "whiteBoardMarkTool_Highlighter" : "whiteBoardMarkTool_Stylus";
    case kTagLine: return lineType_ == 2 ? "whiteBoardMarkTool_Arrow" : "whiteBoardMarkTool_Straight";
    case kTagShape:
      return rectType_ == 6 ? "whiteBoardMarkTool_RoundRect" : rectType_ == 7 ? "whiteBoardMarkTool_Ellipse" : "whiteBoardMarkTool_Rect";
    case kTagText: return "whiteBoardMarkTool_Text";
    case kTagPicture: return "whiteBoardMarkTool_Picture";
    case kTagLineStyle: return "whiteBoardMarkTool_Mode";
    case kTagColors: return "whiteBoardMarkTool_Color";
    case kTagFont: return "whiteBoardMarkTool_Font";
    default: return "";
  }
}

void ColorPopModel::changeColor(const WBColor& color, bool fontPanelVisible, DVNZVMarkToolWhiteBoardCtrl* tool) {
  if (fontPanelVisible || tool == nullptr) return;
  if (current_ == Target::kStroke) tool->strokeColor = color;
  if (current_ == Target::kFill) tool->fillColor = color;
  // With no target chosen, neither colour changes and the page is not reset.
  if (current_ != Target::kNone && tool->resetWBGraphicsBlock) tool->resetWBGraphicsBlock();
}

std::optional<std::string> formatMacosUUidString(const std::string& uuid) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Splits at every dash and keeps empty parts, so an empty string yields one empty part and a
  // trailing dash adds another.
  for (;;) {
    const size_t dash = uuid.find('-', start);
    parts.push_back(uuid.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  // The count is tested first because parts[3] and parts[4] are indexed straight after; their
  // exact lengths also keep the substr calls below in range.
  if (parts.size() < 5 || parts[3].size() != 4 || parts[4].size() != 12) return std::nullopt;
  for (const auto& p : parts)
    for (char c : p)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  std::string out = parts[0] + "," + parts[1] + "," + parts[2] + "," + parts[3].substr(0, 2) + "," + parts[3].substr(2, 2);
  // Six pairs from the last part join the five fields above:
  // "01234567-89ab-cdef-0123-456789abcdef" becomes "01234567,89ab,cdef,01,23,45,67,89,ab,cd,ef".
  for (size_t i = 0; i < 12; i += 2) out += "," + parts[4].substr(i, 2);
  return out;
}

std::optional<ImportedPicture> importPicture(const std::string& path, const std::string& whiteboardFolder,
                                             const std::string& lowerUuid) {
  namespace fs = std::filesystem;
  const std::string name = fs::path(path).filename().string();
  const fs::path folder = fs::path(whiteboardFolder) / ("{" + lowerUuid + "}");
  std::error_code error;
  fs::create_directories(folder, error);
  const fs::path target = folder / name;
  // With copy_options::none an existing target is an error, so a picture of the same name in this
  // folder is not overwritten. A folder that could not be created also surfaces here, as the copy
  // into it fails.
  if (name.empty() || !fs::copy_file(path, target, fs::copy_options::none, error)) {
    WBUILog("save local photo failed! %s", error ? error.message().c_str() : "no file name");
    return std::nullopt;
  }
  const auto guid = formatMacosUUidString(lowerUuid);
  if (!guid) return std::nullopt;
  return ImportedPicture{target.string(), *guid};
}

// Each later step may override an earlier one: clear the controls, then fit the area, then fit the
// screen. For a frame at y 100, 800 high, with a status bar of 30 and wbHeight 600, y starts at
// 100 + 800 - 30 - 600 = 270.
WBPoint paletteOrigin(const WBPalettePlacement& p) {
  // Top-left coordinates: the palette's top edge lies wbHeight above the
  // status bar's top (above the window's bottom with full-screen data).
  double y = p.mainFrame.y + p.mainFrame.height - (p.fullScreenData ? 0 : p.statusBarHeight) - p.wbHeight;
  double x = p.mainFrame.x + (p.fullScreenData ? 0 : p.chatWidth);
  const WBRect& a = p.dataArea;
  const bool area = a.width > 0 && a.height > 0;
  // The chat pane's width is not always what lies left of the board (the
  // participant list, the documents view or a video strip may): the area
  // itself says where the board begins.
  if (area) x = a.x;
  const double w = p.paletteSize.width, h = p.paletteSize.height;
  // The remaining steps need the palette's size, so without one the starting point is the answer.
  if (!(w > 0 && h > 0)) return WBPoint{x, y};
  const WBRect& c = p.boardControls;
  // The comparisons are strict, so edges that merely touch do not count as covering; the move
  // below ends in just such a touch.
  const bool covers = c.width > 0 && c.height > 0 && x < c.x + c.width && c.x < x + w && y < c.y + c.height &&
                      c.y < y + h;
  if (covers) y = c.y - h;
  if (area) {
    // The outer max decides when the palette does not fit. With an area from y 100 and controls at
    // 800, a palette 720 high is first raised to 80, then brought back to 100, where it overlaps
    // the controls by 20.
    x = std::max(std::min(x, a.x + a.width - w), a.x);
    y = std::max(std::min(y, a.y + a.height - h), a.y);
  }
  const WBRect& s = p.screen;
  if (s.width > 0 && s.height > 0) {
    // The right and bottom edges first: a palette larger than the screen
    // keeps its top-left corner (and close button) on it.
    x = std::max(std::min(x, s.x + s.width - w), s.x);
    y = std::max(std::min(y, s.y + s.height - h), s.y);
  }
  return WBPoint{x, y};
}

}  // namespace wbui
