// The rules of the whiteboard tabs, apart from their widgets: the zoom and
// background menus and what each entry means for the page and the meeting,
// page stepping, how many boards may be open, the names of blank boards,
// and what the local user's rights allow.
//
// Threads: none kept; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/ui/whiteboard/wb_graphics_obj.h"

namespace wbui {

// ---- zoom menu: tags 0..8 ----
struct WBZoomEntry {
  const char* key;   // text key of the entry
  double factor;     // given to the page container (7 and 8: the fits)
  int32_t code;      // sent to the meeting (percent; -1, -2 the fits)
};
inline constexpr std::array<WBZoomEntry, 9> kWBZoomMenu = {{
    {"whiteBoardView_ScaleMenu_400", 4.0, 400},
    {"whiteBoardView_ScaleMenu_200", 2.0, 200},
    {"whiteBoardView_ScaleMenu_150", 1.5, 150},
    {"whiteBoardView_ScaleMenu_100", 1.0, 100},
    {"whiteBoardView_ScaleMenu_75", 0.75, 75},
    {"whiteBoardView_ScaleMenu_50", 0.5, 50},
    {"whiteBoardView_ScaleMenu_25", 0.25, 25},
    {"whiteBoardView_ScaleMenu_AutoWidth", 7.0, -1},
    {"whiteBoardView_ScaleMenu_AutoSize", 8.0, -2},
}};
// The entry of a factor the meeting sent (its zoom code / 100); nothing for
// a zoom the menu does not list.
std::optional<int> zoomTagForFactor(double factor);

// ---- background menu: tags 1..6 stand for palette indexes 0..5 ----
inline constexpr int kWBBackgroundCount = 6;
WBColor backgroundColor(int index);  // white outside 0..5
// The palette index of a colour (by its red, green and blue); nothing when
// the palette does not have it.
std::optional<int> backgroundIndexForColor(const WBColor& color);

// ---- pages ----
// The page the previous/next buttons go to; nothing at either end.
std::optional<int32_t> previousPage(int32_t current);
std::optional<int32_t> nextPage(int32_t current, int32_t count);
struct WBPageButtons {
  bool previous = false;
  bool next = false;
};
WBPageButtons pageButtonsFor(int32_t current, int32_t count, bool allowed);

// ---- boards ----
inline constexpr int kWBMaxBoards = 5;
// Whether one more board may open: five at most, six when the sixth is a
// local document whose item already stands in the list.
bool mayOpenBoard(size_t openItems, bool isLocalDocConvert = false);
// "<title><n>".
std::string blankBoardName(const std::string& title, int64_t index);

// ---- rights ----
inline constexpr uint8_t kDataStatePresenter = 2;
inline constexpr uint8_t kMarkStateAllowed = 2;
inline constexpr uint8_t kRightChair = 3;
inline constexpr uint32_t kAccessModeFull = 0xFFFF;
struct WBAccess {
  uint32_t mode = 0;       // sent to the component
  bool marking = false;    // the user may draw
  bool toolbar = false;    // pages and background may be changed
};
WBAccess accessFor(uint8_t bDataState, uint8_t bWBMarkState, uint8_t bUserRight);
// Whether the mark-tool window belongs on screen.
bool markToolShouldShow(bool marking, size_t items, int32_t selectedItemType, bool dataAreaHidden);

}  // namespace wbui
