/*
 * Turns menu choices and row-button clicks into commands for the room or calls to the hooks. Each
 * action reads the participant's record again by id, checks what the action requires, and sends
 * the wanted state; the record itself is not changed here. Menu choices act on the stored menu id,
 * so prepareMenu or setMenuUserID has to run before them. Row buttons bring their own id, and the
 * video button stores it when a channel menu must follow. MeetingRoomCommands passes the commands
 * on to the meeting-room adaptor.
 */
#include "app/ui/meeting/people/participant_commands.h"

#include "app/adaptors/meeting/meeting_room_state_adaptor.h"

namespace zvpeople {

// The adaptor is fetched anew for each command and not kept, so one that appears or goes away
// between two commands is noticed. An empty function or a null adaptor gives false, as in the four
// methods below.
bool MeetingRoomCommands::UserAudioState(uint64_t user, uint8_t id, uint8_t state) {
  auto* room = adaptor_ ? adaptor_() : nullptr;
  return room && room->UserAudioState(user, id, state);
}
bool MeetingRoomCommands::UserVideoState(uint64_t user, uint8_t id, uint8_t state) {
  auto* room = adaptor_ ? adaptor_() : nullptr;
  return room && room->UserVideoState(user, id, state);
}
bool MeetingRoomCommands::UserDataState(uint64_t user, uint8_t state) {
  auto* room = adaptor_ ? adaptor_() : nullptr;
  return room && room->UserDataState(user, state);
}
bool MeetingRoomCommands::UserUpdateInfo(const RoomUserInfoObj& user) {
  auto* room = adaptor_ ? adaptor_() : nullptr;
  return room && room->UserUpdateInfo(&user);
}
bool MeetingRoomCommands::KickUser(uint64_t src, uint64_t kicked) {
  auto* room = adaptor_ ? adaptor_() : nullptr;
  return room && room->KickUser(src, kicked);
}

ParticipantCommands::ParticipantCommands(const ParticipantSource& source, RoomCommands& room, ParticipantHooks hooks)
    : source_(source), room_(room), hooks_(std::move(hooks)) {}

// Refuses the two ids that stand for nobody before asking the source. After destroy() the menu id
// is 0, so a choice from a menu still open ends here. On false the record must not be used.
bool ParticipantCommands::Read(uint64_t id, RoomUserInfoObj* user) const {
  return id != 0 && id != kNoParticipantID && source_.getUser(id, user);
}

std::optional<std::array<MenuItemState, kMenuItemCount>> ParticipantCommands::prepareMenu(
    uint64_t id, MenuOpenedFrom from, const MenuSettings& settings) {
  MenuContext ctx;
  if (!Read(id, &ctx.target)) return std::nullopt;
  // Stored only after the read succeeded: a failed call leaves the id of the earlier menu in
  // place.
  menu_user_id_ = id;
  ctx.settings = settings;
  source_.getLocalUser(&ctx.local);
  ctx.anybody_has_data = source_.hasDataUser();
  return MenuRules::All(ctx, from);
}

// Sends nothing for a participant without audio, so callers need not check that themselves.
void ParticipantCommands::onBroadUserAudio(const RoomUserInfoObj& user, bool on) {
  if (!user.audioChannel.bHasAudio) return;
  room_.UserAudioState(user.dwUserID, user.audioChannel.bID, on ? kAudioSpeaking : kAudioClosed);
}

void ParticipantCommands::onBroadUserVideo(const RoomUserInfoObj& user, uint8_t media_id, bool on) {
  room_.UserVideoState(user.dwUserID, media_id, on ? CVideoChannelManager::kStateDone : 0);
}

// Reception does not go through the room's commands: it only asks the video area, by hook, to add
// or remove the picture.
void ParticipantCommands::onRecvUserVideo(const RoomUserInfoObj& user, uint8_t media_id, bool on) {
  const auto& call = on ? hooks_.addUserVideo : hooks_.removeUserVideo;
  if (call) call(user.dwUserID, media_id);
}

// The check mark is the one shown before the choice, so the command asks for the opposite:
// kAwardSpeak with had_check false sends kAudioSpeaking, with true kAudioClosed. Device
// permissions are asked only when the target is the local user.
void ParticipantCommands::onMenuChange(MenuTag tag, bool had_check) {
  RoomUserInfoObj t;
  if (!Read(menu_user_id_, &t)) return;
  const uint64_t local_id = source_.localUserID();
  const bool self = t.dwUserID == local_id;
  if (self) {
    if (tag == MenuTag::kAwardSpeak && !Allowed(hooks_.audioAuthorizationCheck)) return;
    if (tag == MenuTag::kBroadAudioAndVideo && hooks_.audioAuthorizationCheck) {
      hooks_.audioAuthorizationCheck();  // shows its own warning; does not stop the command
    }
    // Runs before anything is sent, so a refusal here also holds back the audio half of
    // kBroadAudioAndVideo.
    if ((tag == MenuTag::kRecvVideo || tag == MenuTag::kBroadVideo || tag == MenuTag::kBroadAudioAndVideo) &&
        !Allowed(hooks_.videoAuthorizationCheck)) {
      return;
    }
  }
  const bool on = !had_check;
  const TargetVideo video = MenuRules::VideoOf(t);
  // Stays null without channels, which makes the items that need a channel do nothing.
  const VideoChannel* first = nullptr;
  if (t.vclMgr && !t.vclMgr->GetChannelMap().empty()) first = &t.vclMgr->GetChannelMap().begin()->second;
  switch (tag) {
    case MenuTag::kRecvVideo:
      if (video.channels == 1 && first) onRecvUserVideo(t, first->bID, on);
      break;
    case MenuTag::kBroadVideo:
      if (first) onBroadUserVideo(t, first->bID, on);
      break;
    case MenuTag::kBroadAudioAndVideo:
      onBroadUserAudio(t, on);
      if (t.vclMgr) {
        const uint8_t wanted = on ? CVideoChannelManager::kStateDone : 0;
        // Changes one channel per choice: the first in map order whose state differs from the
        // wanted one. With channels 1 done, 2 off and 3 off, switching on sends a command for
        // channel 2 only.
        for (const auto& [id, channel] : t.vclMgr->GetChannelMap()) {
          if (channel.bState != wanted) {
            onBroadUserVideo(t, channel.bID, on);
            break;
          }
        }
      }
      break;
    case MenuTag::kRemoteSettings:
      if (hooks_.showRemoteSettings) hooks_.showRemoteSettings(t.dwUserID);
      break;
    case MenuTag::kAwardSpeak:
      onBroadUserAudio(t, on);
      break;
    case MenuTag::kAwardMain:
      // Toggles by the state just read, not by the check mark: a holder loses the data right,
      // while anyone else, including one applying for it, receives it.
      room_.UserDataState(t.dwUserID, t.bDataState == kDataHolder ? kDataNone : kDataHolder);
      break;
    case MenuTag::kSendChatMsg:
      if (hooks_.chatWithUser) hooks_.chatWithUser(t);
      break;
    case MenuTag::kShowUserInfo:
      if (hooks_.showUserInfo) hooks_.showUserInfo(t);
      break;
    case MenuTag::kKickUser:
      room_.KickUser(local_id, t.dwUserID);
      break;
  }
}

std::vector<ChannelMenuItem> ParticipantCommands::ChannelMenu(const RoomUserInfoObj& user, bool receive_menu) {
  std::vector<ChannelMenuItem> items;
  if (!user.vclMgr) return items;
  for (const auto& [id, channel] : user.vclMgr->GetChannelMap()) {
    // In the broadcast menu every state other than 0 counts as checked, not just kStateDone, so
    // choosing such an item switches the channel off.
    items.push_back({channel.bID, channel.strName, receive_menu ? channel.bRecvVideo != 0 : channel.bState != 0});
  }
  return items;
}

void ParticipantCommands::onRecvMultiVideoMenuChange(uint8_t channel, bool had_check) {
  RoomUserInfoObj t;
  if (Read(menu_user_id_, &t)) onRecvUserVideo(t, channel, !had_check);
}

void ParticipantCommands::onBroadMultiVideoMenuChange(uint8_t channel, bool had_check) {
  RoomUserInfoObj t;
  if (Read(menu_user_id_, &t)) onBroadUserVideo(t, channel, !had_check);
}

// Acts only for a manager, and not on a listener. Whoever is not speaking gets the floor, so a
// click on a participant who is applying grants it, and a click on a speaker takes it away.
void ParticipantCommands::onUserAudioBtnAction(uint64_t id) {
  RoomUserInfoObj t;
  RoomUserInfoObj l;
  if (!Read(id, &t) || !source_.getLocalUser(&l)) return;
  if (!MenuRules::IsManager(l) || t.bUserRight == kRightListener) return;
  if (t.dwUserID == l.dwUserID && !Allowed(hooks_.audioAuthorizationCheck)) return;
  onBroadUserAudio(t, t.audioChannel.bState != kAudioSpeaking);
}

void ParticipantCommands::onUserVideoBtnAction(uint64_t id) {
  RoomUserInfoObj t;
  RoomUserInfoObj l;
  if (!Read(id, &t) || !source_.getLocalUser(&l)) return;
  if (!MenuRules::IsManager(l) || t.bUserRight == kRightListener) return;
  if (t.dwUserID == l.dwUserID && !Allowed(hooks_.videoAuthorizationCheck)) return;
  if (!t.vclMgr || t.vclMgr->GetChannelCount() == 0) return;
  if (t.vclMgr->GetChannelCount() == 1) {
    VideoChannel channel;
    // Takes the first map entry when GetChannel(0) finds nothing, so the click still reaches the
    // single channel.
    if (!t.vclMgr->GetChannel(0, channel)) channel = t.vclMgr->GetChannelMap().begin()->second;
    onBroadUserVideo(t, channel.bID, channel.bState != CVideoChannelManager::kStateDone);
    return;
  }
  // Must be set before the menu pops: its choice comes back through onBroadMultiVideoMenuChange,
  // which knows the participant only by this id.
  menu_user_id_ = t.dwUserID;
  if (hooks_.popChannelMenu) hooks_.popChannelMenu(t, /*receive_menu=*/false);
}

void ParticipantCommands::onUserRequestBtnAction(uint64_t id) {
  RoomUserInfoObj t;
  RoomUserInfoObj l;
  if (!Read(id, &t) || !source_.getLocalUser(&l)) return;
  if (!MenuRules::IsManager(l)) return;
  // The data request goes first. If a participant applies for both data and speech, one click
  // grants data, and the floor needs another click.
  if (t.bDataState == kDataApplying) {
    room_.UserDataState(t.dwUserID, kDataHolder);
  } else if (t.audioChannel.bState == kAudioApplying) {
    room_.UserAudioState(t.dwUserID, t.audioChannel.bID, kAudioSpeaking);
  }
}

}  // namespace zvpeople
