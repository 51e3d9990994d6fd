/*
 * Translates between the meeting's numbers and what the tabs show: menu tags, palette entries,
 * page steps and access modes. Each function works from its arguments and constant tables alone,
 * so calls need no particular order. A value that matches nothing gives an empty optional, except
 * that a bad palette index falls back to white.
 */
#include "app/ui/whiteboard/board/wb_board_rules.h"

#include <cmath>

namespace wbui {
namespace {

// The meeting's palette, red, green, blue in 0..255.
constexpr int kPalette[kWBBackgroundCount][3] = {
    {255, 255, 255}, {230, 250, 235}, {250, 250, 235}, {225, 243, 250}, {250, 235, 250}, {0, 0, 0}};

// Rounds instead of truncating, so a component made as 230 / 255.0 comes back as 230 even if the
// product lands just below it.
int Byte(double component) { return static_cast<int>(std::lround(component * 255)); }

}  // namespace

// Matches the menu's codes, not its factors: 0.75 becomes 75 and gives tag 4, while 7.0 becomes
// 700 and gives nothing.
std::optional<int> zoomTagForFactor(double factor) {
  if (!std::isfinite(factor)) return std::nullopt;
  const double scaled = factor * 100;
  // Keeps the cast to int32_t below within range.
  if (std::fabs(scaled) > 1e6) return std::nullopt;
  const int32_t code = static_cast<int32_t>(std::round(scaled * 1000) / 1000);  // -0.01*100 is -1, not -0.99..
  for (size_t tag = 0; tag < kWBZoomMenu.size(); ++tag)
    if (kWBZoomMenu[tag].code == code) return static_cast<int>(tag);
  return std::nullopt;
}

WBColor backgroundColor(int index) {
  if (index < 0 || index >= kWBBackgroundCount) index = 0;
  return WBColor{kPalette[index][0] / 255.0, kPalette[index][1] / 255.0, kPalette[index][2] / 255.0, 1.0};
}

std::optional<int> backgroundIndexForColor(const WBColor& color) {
  for (int i = 0; i < kWBBackgroundCount; ++i)
    if (Byte(color.red) == kPalette[i][0] && Byte(color.green) == kPalette[i][1] && Byte(color.blue) == kPalette[i][2])
      return i;
  return std::nullopt;
}

std::optional<int32_t> previousPage(int32_t current) {
  if (current < 2) return std::nullopt;
  return current - 1;
}

std::optional<int32_t> nextPage(int32_t current, int32_t count) {
  if (current >= count) return std::nullopt;
  return current + 1;
}

WBPageButtons pageButtonsFor(int32_t current, int32_t count, bool allowed) {
  if (!allowed) return {};
  // Same bounds as previousPage and nextPage, so an enabled button has a page to go to.
  return WBPageButtons{current >= 2, current < count};
}

bool mayOpenBoard(size_t openItems, bool isLocalDocConvert) {
  return openItems < static_cast<size_t>(kWBMaxBoards + (isLocalDocConvert ? 1 : 0));
}

std::string blankBoardName(const std::string& title, int64_t index) { return title + std::to_string(index); }

WBAccess accessFor(uint8_t bDataState, uint8_t bWBMarkState, uint8_t bUserRight) {
  if (bDataState == kDataStatePresenter) return WBAccess{kAccessModeFull, true, true};
  WBAccess access;
  access.marking = bWBMarkState == kMarkStateAllowed;
  // Marking adds 1 and not being the chair adds 4: a marking non-chair gets 5, a chair without
  // marking 0.
  access.mode = (access.marking ? 1u : 0u) + (bUserRight != kRightChair ? 4u : 0u);
  return access;
}

bool markToolShouldShow(bool marking, size_t items, int32_t selectedItemType, bool dataAreaHidden) {
  return marking && items > 0 && selectedItemType == 1 && !dataAreaHidden;
}

}  // namespace wbui
