/*
 * Derives each menu item's state from the two participant records and the switches, and keeps
 * nothing between calls. Item() gathers the facts about target and local participant first, then
 * combines them differently for each tag; All() runs it over the whole menu. The enabled, checked
 * and hidden flags are worked out independently: a hidden item may still be enabled, and a
 * disabled one may still carry its check mark, so a caller has to look at each of them.
 */
#include "app/ui/meeting/people/participant_menu_rules.h"

namespace zvpeople {

// There is no default case, so a compiler with switch warnings on can point at a tag added without
// a title. The return after the switch serves values cast from outside the enum.
const char* MenuTitleKey(MenuTag tag) {
  switch (tag) {
    case MenuTag::kRecvVideo:
      return "meetingUserView_menu_RecvVideo";
    case MenuTag::kBroadVideo:
      return "meetingUserView_menu_BroadVideo";
    case MenuTag::kBroadAudioAndVideo:
      return "meetingUserView_menu_BroadAudioAndVideo";
    case MenuTag::kRemoteSettings:
      return "remoteSystemSetWnd_Title";
    case MenuTag::kAwardSpeak:
      return "meetingUserView_menu_AwardSpeak";
    case MenuTag::kAwardMain:
      return "meetingUserView_menu_AwardMain";
    case MenuTag::kSendChatMsg:
      return "meetingUserView_menu_SendChatMsg";
    case MenuTag::kShowUserInfo:
      return "meetingUserView_menu_ShowUserInfo";
    case MenuTag::kKickUser:
      return "meetingUserView_menu_KickUser";
  }
  return "";
}

// A record without a channel manager yields zero channels and both flags false. The flags mean "at
// least one channel": of three channels with one in kStateDone, broadcast is true.
TargetVideo MenuRules::VideoOf(const RoomUserInfoObj& user) {
  TargetVideo video;
  if (!user.vclMgr) return video;
  video.channels = user.vclMgr->GetChannelCount();
  for (const auto& [id, channel] : user.vclMgr->GetChannelMap()) {
    if (channel.bRecvVideo) video.received = true;
    if (channel.bState == CVideoChannelManager::kStateDone) video.broadcast = true;
  }
  return video;
}

bool MenuRules::IsManager(const RoomUserInfoObj& local) {
  return local.bUserRight == kRightChair || local.bDataState == kDataHolder;
}

// These tags are the ones for which Item() writes `checked`; keep the two in step when adding an
// item.
bool MenuRules::ShowsState(MenuTag tag) {
  switch (tag) {
    case MenuTag::kRecvVideo:
    case MenuTag::kBroadVideo:
    case MenuTag::kBroadAudioAndVideo:
    case MenuTag::kAwardSpeak:
    case MenuTag::kAwardMain:
      return true;
    case MenuTag::kRemoteSettings:
    case MenuTag::kSendChatMsg:
    case MenuTag::kShowUserInfo:
    case MenuTag::kKickUser:
      return false;
  }
  return false;
}

MenuItemState MenuRules::Item(MenuTag tag, const MenuContext& ctx, MenuOpenedFrom from) {
  const RoomUserInfoObj& t = ctx.target;
  const RoomUserInfoObj& l = ctx.local;
  const MenuSettings& s = ctx.settings;
  const bool self = IsSelf(ctx);
  const bool manager = IsManager(l);
  const bool t_listener = t.bUserRight == kRightListener;
  const bool t_group = t.bGroupState == kGroupRoom;
  const bool t_phone = t.TerminalType == kTerminalPhone;
  const bool t_audio = t.audioChannel.bHasAudio != 0;
  const TargetVideo video = VideoOf(t);
  const bool has_video = video.channels > 0;
  // Managing T at all: L manages, T may be managed and is a real room user.
  const bool may_manage = manager && !t_listener && !t_group && !t_phone;

  MenuItemState item;
  switch (tag) {
    case MenuTag::kRecvVideo: {
      // Once somebody holds the data right, only the chair and the holder may watch others. An
      // attender without it passes while anybody_has_data is false and fails when it is true.
      const bool l_may_watch = l.bUserRight == kRightChair || l.bDataState == kDataHolder ||
                               (!ctx.anybody_has_data && l.bUserRight != kRightListener);
      // Being the target oneself lifts the listener and may-watch tests only; the switches, a
      // video channel and the phone and group tests still apply.
      item.enabled = s.config_audio && s.config_video && has_video && !t_phone && !t_group &&
                     (self || (!t_listener && l_may_watch));
      item.channel_submenu = item.enabled && video.channels >= 2;
      // One mark cannot speak for several channels, so the sub-menu suppresses it. A disabled item
      // has no sub-menu: two channels, one of them received, with config_video off still gives
      // checked.
      item.checked = !item.channel_submenu && video.received;
      break;
    }
    case MenuTag::kBroadVideo:
      item.enabled = s.config_video && may_manage && has_video;
      item.channel_submenu = item.enabled && video.channels >= 2;
      item.checked = !item.channel_submenu && video.broadcast;
      item.hidden = from == MenuOpenedFrom::kMoreButton;
      break;
    case MenuTag::kBroadAudioAndVideo:
      // Video channels are not required here, only audio. The check mark needs both halves: a
      // target who speaks without sending video is unchecked.
      item.enabled = s.config_audio && s.config_video && may_manage && t_audio;
      item.checked = t.audioChannel.bState == kAudioSpeaking && video.broadcast;
      break;
    case MenuTag::kRemoteSettings:
      item.enabled = may_manage;
      // may_manage does not exclude oneself, so on the chair's own row the item is enabled and
      // only this flag keeps it out of the menu.
      item.hidden = self;
      break;
    case MenuTag::kAwardSpeak:
      // A telephone participant can still be given the floor.
      item.enabled = s.config_audio && manager && !t_listener && !t_group && t_audio;
      item.checked = t.audioChannel.bState == kAudioSpeaking;
      item.hidden = from == MenuOpenedFrom::kMoreButton;
      break;
    case MenuTag::kAwardMain:
      item.enabled = may_manage;
      item.checked = t.bDataState == kDataHolder;
      break;
    case MenuTag::kSendChatMsg:
      // Both room switches and the local participant's own chat permission must hold. A listener
      // is accepted as target.
      item.enabled = s.config_chat && s.room_chat && s.room_p2p_chat && !self && l.bEnableChat != 0 && !t_group &&
                     !t_phone;
      break;
    case MenuTag::kShowUserInfo:
      item.enabled = self || l.bUserRight == kRightChair || l.bDataState == kDataHolder;
      break;
    case MenuTag::kKickUser:
      // Narrower than IsManager(): holding the data right is not enough to remove somebody.
      item.enabled = l.bUserRight == kRightChair;
      item.hidden = self;
      break;
  }
  return item;
}

std::array<MenuItemState, kMenuItemCount> MenuRules::All(const MenuContext& ctx, MenuOpenedFrom from) {
  std::array<MenuItemState, kMenuItemCount> items;
  // The tag value doubles as the array index, so tags must stay gapless from 0 and kMenuItemCount
  // must grow with them.
  for (int32_t tag = 0; tag < kMenuItemCount; ++tag) items[tag] = Item(static_cast<MenuTag>(tag), ctx, from);
  return items;
}

}  // namespace zvpeople
