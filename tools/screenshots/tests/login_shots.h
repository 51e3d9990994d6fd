// The windows before the meeting (tools/screenshots/login_renderers.cpp):
// sizes and a few probes. Included by screenshots_test.cpp after its
// Expected and Probe types.
#pragma once

#include <string_view>
#include <vector>

namespace login_shots {

// Three groups, a test case each at each scale: the login window with its
// alerts, the room lists, the start-up window.
// A state text wider than the window widens it (state 4).
// The login, room-list and start-up windows carry the menu bar at their
// top: they are that much taller than their content, and their content that
// much lower. The bar follows the font of the language: Chinese titles are
// taller.
inline int MenuBarHeight(const char* name) {
  const std::string_view n(name);
  const bool barred = n.starts_with("login_account") || n.starts_with("login_room") ||
                      n.starts_with("room_list") || n.starts_with("startup_state");
  if (!barred) return 0;
  return n.find("_zh-") != std::string_view::npos ? 23 : 19;
}

inline std::vector<std::vector<Expected>> Groups() {
  std::vector<std::vector<Expected>> groups = {
      {
      {"login_account", 440, 420, 0, {}},
      {"login_account_zh-Hans", 440, 420, 0, {}},
      {"login_account_zh-Hant", 440, 420, 0, {}},
      {"login_room", 440, 420, 0, {}},
      {"login_room_zh-Hans", 440, 420, 0, {}},
      {"login_room_zh-Hant", 440, 420, 0, {}},
      // The window's own sheets, its warning sign drawn.
      {"login_alert", 338, 106, 0, {{30, 40, 0xF7C81E, 24, "warning sign"}}},
      {"login_alert_zh-Hans", 285, 108, 0, {{30, 40, 0xF7C81E, 24, "warning sign"}}},
      {"login_alert_zh-Hant", 283, 108, 0, {{30, 40, 0xF7C81E, 24, "warning sign"}}},
      {"login_update_prompt", 323, 114, 0, {}},
      {"login_update_prompt_zh-Hans", 349, 124, 0, {}},
      {"login_update_prompt_zh-Hant", 347, 124, 0, {}},
      // The shell's picture of the login window under a meeting's menu
      // bar: the real window (its account tab outlined in blue, the room
      // tab white; the form keeps to the window's top), not a stand-in.
      {"shell_login_menu_bar", 440, 439, 0,
       {{400, 8, 0xEFEFEF, 3, "menu bar right of its titles"},
        {21, 56, 0x2391E5, 12, "the account tab's blue outline"},
        {300, 60, 0xFFFFFF, 3, "the room tab"}}},
      },
      {
      {"room_list_requesting", 460, 420, 0, {}},
      {"room_list_requesting_zh-Hans", 460, 420, 0, {}},
      {"room_list_requesting_zh-Hant", 460, 420, 0, {}},
      {"room_list_empty", 460, 420, 0, {}},
      {"room_list_empty_zh-Hans", 460, 420, 0, {}},
      {"room_list_empty_zh-Hant", 460, 420, 0, {}},
      {"room_list_3", 460, 420, 0, {{300, 45, 0x0951D0, 24, "first row in the selection colour"}}},
      {"room_list_3_zh-Hans", 460, 420, 0, {{300, 45, 0x0951D0, 24, "first row in the selection colour"}}},
      {"room_list_3_zh-Hant", 460, 420, 0, {{300, 45, 0x0951D0, 24, "first row in the selection colour"}}},
      {"room_list_10000", 460, 420, 0, {{300, 45, 0x0951D0, 24, "first row in the selection colour"}}},
      {"room_list_10000_zh-Hans", 460, 420, 0, {{300, 45, 0x0951D0, 24, "first row in the selection colour"}}},
      {"room_list_10000_zh-Hant", 460, 420, 0, {{300, 45, 0x0951D0, 24, "first row in the selection colour"}}},
      },
      {
      {"startup_state_1", 360, 160, 0, {}},
      {"startup_state_1_zh-Hans", 360, 160, 0, {}},
      {"startup_state_1_zh-Hant", 360, 160, 0, {}},
      {"startup_state_2", 360, 160, 0, {}},
      {"startup_state_2_zh-Hans", 360, 160, 0, {}},
      {"startup_state_2_zh-Hant", 360, 160, 0, {}},
      {"startup_state_3", 360, 160, 0, {}},
      {"startup_state_3_zh-Hans", 360, 160, 0, {}},
      {"startup_state_3_zh-Hant", 360, 160, 0, {}},
      {"startup_state_4", 550, 160, 0, {}},
      {"startup_state_4_zh-Hans", 504, 160, 0, {}},
      {"startup_state_4_zh-Hant", 504, 160, 0, {}},
      {"startup_state_5", 360, 160, 0, {}},
      {"startup_state_5_zh-Hans", 360, 160, 0, {}},
      {"startup_state_5_zh-Hant", 360, 160, 0, {}},
      {"startup_state_6", 360, 160, 0, {}},
      {"startup_state_6_zh-Hans", 360, 160, 0, {}},
      {"startup_state_6_zh-Hant", 360, 160, 0, {}},
      {"startup_state_7", 360, 160, 0, {}},
      {"startup_state_7_zh-Hans", 360, 160, 0, {}},
      {"startup_state_7_zh-Hant", 360, 160, 0, {}},
      {"startup_state_8", 360, 160, 0, {}},
      {"startup_state_8_zh-Hans", 360, 160, 0, {}},
      {"startup_state_8_zh-Hant", 360, 160, 0, {}},
      // A lost meeting's start-up trying again, and a start-up given up
      // behind its message (the reason's text widens the window).
      {"startup_state_reconnecting", 360, 160, 0, {}},
      {"startup_state_reconnecting_zh-Hans", 360, 160, 0, {}},
      {"startup_state_reconnecting_zh-Hant", 360, 160, 0, {}},
      {"startup_state_failed", 728, 160, 0, {}},
      {"startup_state_failed_zh-Hans", 516, 160, 0, {}},
      {"startup_state_failed_zh-Hant", 516, 160, 0, {}},
      {"startup_password", 323, 132, 0, {}},
      {"startup_password_zh-Hans", 242, 148, 0, {}},
      {"startup_password_zh-Hant", 242, 148, 0, {}},
      },
  };
  for (auto& group : groups)
    for (Expected& e : group) {
      const int bar = MenuBarHeight(e.name);
      e.height += bar;
      for (Probe& p : e.probes) p.y += bar;
    }
  return groups;
}

}  // namespace login_shots
