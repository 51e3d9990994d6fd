// The participant tests' room: the core's real user list behind its
// adaptor, filled by hand, and a recorder of the commands the panel sends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/ui/meeting/people/participant_commands.h"
#include "app/ui/meeting/people/participant_source.h"
#include "clientcommon/meetingcore/users/user_manager.h"

namespace people_test {

// One participant as the tests write it, with unnamed fields left at their defaults. Designated
// initialisers must name fields in declaration order, so reordering them breaks the tests'
// definitions.
struct UserDef {
  uint32_t id = 0;
  std::string nick;
  // 2 is the ordinary attender; the tests use 3 for the chair and 1 for the listener.
  uint8_t right = 2;
  uint8_t data = 0;
  // 1 while asking to speak, 2 while speaking.
  uint8_t audio = 0;
  bool has_audio = true;
  int terminal = 1;
  uint8_t state = 0;
  uint8_t group = 0;
  int video_channels = 1;
  int seat = 0;
};

inline RoomUserInfo Record(const UserDef& user_def) {
  RoomUserInfo user;
  user.dwUserID = user_def.id;
  user.strNickName = user_def.nick;
  // Differs from the nickname, "bob" giving "bob_account", so a test can tell which of the two was
  // written.
  user.strUserName = user_def.nick + "_account";
  user.bUserRight = user_def.right;
  user.bDataState = user_def.data;
  user.audioChannel.bState = user_def.audio;
  user.audioChannel.bHasAudio = user_def.has_audio ? 1 : 0;
  // Fixed, and away from the camera ids that count from 0, so "ch7" stands out from "ch0" in the
  // recorded lines.
  user.audioChannel.bID = 7;
  user.TerminalType = user_def.terminal;
  user.bUserState = user_def.state;
  user.bGroupState = user_def.group;
  user.nSeatList = user_def.seat;
  for (int i = 0; i < user_def.video_channels; ++i) {
    VideoChannel channel;
    channel.bID = static_cast<uint8_t>(i);
    channel.bHasVideo = 1;
    channel.strName = "cam" + std::to_string(i);
    user.vclMgr.AddChannel(channel);
  }
  return user;
}

class Room {
 public:
  // adaptor_ takes the address of users_ and source_ that of adaptor_, so their declaration order
  // must stay.
  explicit Room(uint32_t local_id = 1) : adaptor_(&users_), source_(&adaptor_) { users_.SetLocalUserID(local_id); }
  void Add(const UserDef& user_def) {
    RoomUserInfo user = Record(user_def);
    users_.AddUser(user);
  }
  // Replaces the whole record: a field left out of user_def goes back to its default. Edit changes
  // only what its callback touches.
  void Modify(const UserDef& user_def) {
    RoomUserInfo user = Record(user_def);
    users_.ModifyUser(user_def.id, user);
  }
  // Works on a copy and writes it back under the same id, which must be in the list.
  void Edit(uint32_t id, const std::function<void(RoomUserInfo&)>& change) {
    RoomUserInfo user;
    users_.GetUser(id, user);
    change(user);
    users_.ModifyUser(id, user);
  }
  void Remove(uint32_t id) { users_.RemoveUser(id); }
  zvmodels::RoomUserInfoObj Obj(uint64_t id) const {
    zvmodels::RoomUserInfoObj obj;
    adaptor_.getUser(id, &obj);
    return obj;
  }
  const zvpeople::ParticipantSource& source() const { return source_; }
  CUserManager& users() { return users_; }

 private:
  CUserManager users_;
  zvadaptors::UserMgrAdaptor adaptor_;
  zvpeople::UserMgrParticipantSource source_;
};

class RecordingRoom : public zvpeople::RoomCommands {
 public:
  bool UserAudioState(uint64_t user, uint8_t id, uint8_t state) override {
    return Log("audio " + std::to_string(user) + " ch" + std::to_string(id) + " " + std::to_string(state));
  }
  bool UserVideoState(uint64_t user, uint8_t id, uint8_t state) override {
    return Log("video " + std::to_string(user) + " ch" + std::to_string(id) + " " + std::to_string(state));
  }
  bool UserDataState(uint64_t user, uint8_t state) override {
    return Log("data " + std::to_string(user) + " " + std::to_string(state));
  }
  // Keeps the full object too, since the logged line shows only id and nickname.
  bool UserUpdateInfo(const zvmodels::RoomUserInfoObj& user) override {
    updated.push_back(user);
    return Log("info " + std::to_string(user.dwUserID) + " " + user.strNickName);
  }
  bool KickUser(uint64_t src, uint64_t kicked) override {
    return Log("kick " + std::to_string(src) + " " + std::to_string(kicked));
  }
  // Records before answering, so a refused command is still seen in sent.
  bool Log(std::string line) {
    sent.push_back(std::move(line));
    return accept;
  }
  std::vector<std::string> sent;
  std::vector<zvmodels::RoomUserInfoObj> updated;
  bool accept = true;
};

}  // namespace people_test
