// The commands behind the participant menu and the row buttons: speech,
// video broadcast and reception, the data right, removing a participant,
// private chat, remote settings and the information editor. Every command
// reads the participant afresh by id, so a participant who left meanwhile
// makes the command do nothing.
//
//   ParticipantCommands commands(source, room, hooks);
//   commands.prepareMenu(id, MenuOpenedFrom::kMoreButton, settings);  // menuUserID = id
//   commands.onMenuChange(MenuTag::kAwardSpeak, /*had_check=*/false);
//
// Ownership: borrows the source and the room commands; owns the hooks.
// Threads: main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/ui/meeting/people/participant_menu_rules.h"
#include "app/ui/meeting/people/participant_source.h"

namespace zvadaptors {
class MeetingRoomStateAdaptor;
}

namespace zvpeople {

// The commands of the running meeting the panel sends (the meeting-room
// adaptor in the program). Each answers whether the meeting took it.
class RoomCommands {
 public:
  virtual ~RoomCommands() = default;
  virtual bool UserAudioState(uint64_t user, uint8_t id, uint8_t state) = 0;
  virtual bool UserVideoState(uint64_t user, uint8_t id, uint8_t state) = 0;
  virtual bool UserDataState(uint64_t user, uint8_t state) = 0;
  virtual bool UserUpdateInfo(const RoomUserInfoObj& user) = 0;
  virtual bool KickUser(uint64_t src, uint64_t kicked) = 0;
};

// RoomCommands over the meeting-room adaptor; a null adaptor refuses all.
class MeetingRoomCommands : public RoomCommands {
 public:
  explicit MeetingRoomCommands(std::function<zvadaptors::MeetingRoomStateAdaptor*()> adaptor)
      : adaptor_(std::move(adaptor)) {}
  bool UserAudioState(uint64_t user, uint8_t id, uint8_t state) override;
  bool UserVideoState(uint64_t user, uint8_t id, uint8_t state) override;
  bool UserDataState(uint64_t user, uint8_t state) override;
  bool UserUpdateInfo(const RoomUserInfoObj& user) override;
  bool KickUser(uint64_t src, uint64_t kicked) override;

 private:
  std::function<zvadaptors::MeetingRoomStateAdaptor*()> adaptor_;
};

// What the panel asks of the windows around it (the main window wires
// them): the video area, the chat view, the remote settings window and the
// device permission checks. Any of them may be empty (then nothing
// happens; a missing permission check counts as granted).
struct ParticipantHooks {
  std::function<void(uint64_t user, uint8_t media_id)> addUserVideo;
  std::function<void(uint64_t user, uint8_t media_id)> removeUserVideo;
  std::function<void(const RoomUserInfoObj& user)> chatWithUser;
  std::function<void(uint64_t user)> showRemoteSettings;
  std::function<void(const RoomUserInfoObj& user)> showUserInfo;
  std::function<bool()> audioAuthorizationCheck;
  std::function<bool()> videoAuthorizationCheck;
  // A participant with two or more channels: the channel menu to pop.
  std::function<void(const RoomUserInfoObj& user, bool receive_menu)> popChannelMenu;
};

// One item of a channel menu.
struct ChannelMenuItem {
  uint8_t id = 0;
  std::string title;
  bool checked = false;
};

class ParticipantCommands {
 public:
  ParticipantCommands(const ParticipantSource& source, RoomCommands& room, ParticipantHooks hooks);

  // The participant the open menus and the channel menu belong to.
  uint64_t menuUserID() const { return menu_user_id_; }
  void setMenuUserID(uint64_t id) { menu_user_id_ = id; }

  // Prepares the menu for participant `id`: menuUserID becomes `id` and
  // the item states come back; nothing when `id` is nobody or unknown.
  std::optional<std::array<MenuItemState, kMenuItemCount>> prepareMenu(uint64_t id, MenuOpenedFrom from,
                                                                       const MenuSettings& settings);
  // A menu item chosen; `had_check` is the item's check mark when chosen.
  void onMenuChange(MenuTag tag, bool had_check);
  // A channel-menu item chosen.
  void onRecvMultiVideoMenuChange(uint8_t channel, bool had_check);
  void onBroadMultiVideoMenuChange(uint8_t channel, bool had_check);
  static std::vector<ChannelMenuItem> ChannelMenu(const RoomUserInfoObj& user, bool receive_menu);

  // Row buttons; `id` is the button's tag.
  void onUserAudioBtnAction(uint64_t id);
  void onUserVideoBtnAction(uint64_t id);
  void onUserRequestBtnAction(uint64_t id);

  void onBroadUserAudio(const RoomUserInfoObj& user, bool on);
  void onBroadUserVideo(const RoomUserInfoObj& user, uint8_t media_id, bool on);
  void onRecvUserVideo(const RoomUserInfoObj& user, uint8_t media_id, bool on);

  // End of a meeting.
  void destroy() { menu_user_id_ = 0; }

 private:
  bool Read(uint64_t id, RoomUserInfoObj* user) const;
  bool Allowed(const std::function<bool()>& check) const { return !check || check(); }

  const ParticipantSource& source_;
  RoomCommands& room_;
  ParticipantHooks hooks_;
  uint64_t menu_user_id_ = 0;
};

}  // namespace zvpeople
