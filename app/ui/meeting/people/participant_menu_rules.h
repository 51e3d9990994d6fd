// What the local participant L may do to participant T: the state of each
// item of the participant menu (enabled, check mark, hidden, channel
// sub-menu) worked out from the two records, the client configuration and
// the room's chat settings. Plain values; the menu widget only shows them.
//
//   MenuContext ctx{target, local, config, room, /*anybody_has_data=*/false};
//   MenuItemState kick = MenuRules::Item(MenuTag::kKickUser, ctx, MenuOpenedFrom::kRightClick);
//
// Threads: any (pure functions).
#pragma once

#include <array>
#include <cstdint>

#include "app/ui/meeting/people/participant_source.h"

namespace zvpeople {

// The items of the participant menu, by tag, top to bottom (a separator
// sits between kBroadAudioAndVideo and kRemoteSettings).
enum class MenuTag : int32_t {
  kRecvVideo = 0,
  kBroadVideo = 1,
  kBroadAudioAndVideo = 2,
  kRemoteSettings = 3,
  kAwardSpeak = 4,
  kAwardMain = 5,
  kSendChatMsg = 6,
  kShowUserInfo = 7,
  kKickUser = 8,
};
inline constexpr int32_t kMenuItemCount = 9;

// The title key of each item, by tag.
const char* MenuTitleKey(MenuTag tag);

enum class MenuOpenedFrom {
  kRightClick,  // a right click on the row: every item
  kMoreButton,  // the row's more button: broadcast video and floor hidden
};

// The switches of the client configuration and of the room that the menu
// reads.
struct MenuSettings {
  bool config_audio = true;
  bool config_video = true;
  bool config_chat = true;
  bool room_chat = true;
  bool room_p2p_chat = true;
};

struct MenuContext {
  RoomUserInfoObj target;  // T
  RoomUserInfoObj local;   // L
  MenuSettings settings;
  bool anybody_has_data = false;
};

struct MenuItemState {
  bool enabled = false;
  bool checked = false;
  bool hidden = false;
  // Enabled with two or more video channels: a channel sub-menu replaces
  // the check mark.
  bool channel_submenu = false;
  bool operator==(const MenuItemState&) const = default;
};

struct TargetVideo {
  size_t channels = 0;
  bool received = false;   // some channel is received here
  bool broadcast = false;  // some channel is being sent
};

class MenuRules {
 public:
  static TargetVideo VideoOf(const RoomUserInfoObj& user);
  static bool IsManager(const RoomUserInfoObj& local);
  static bool IsSelf(const MenuContext& ctx) { return ctx.target.dwUserID == ctx.local.dwUserID; }
  static MenuItemState Item(MenuTag tag, const MenuContext& ctx, MenuOpenedFrom from);
  // Whether the item stands for a state the check mark shows (a video
  // received or sent, the floor, the data right); the others are commands
  // ("Send Message", "Remove from Meeting") and carry no check box.
  static bool ShowsState(MenuTag tag);
  static std::array<MenuItemState, kMenuItemCount> All(const MenuContext& ctx, MenuOpenedFrom from);
};

}  // namespace zvpeople
