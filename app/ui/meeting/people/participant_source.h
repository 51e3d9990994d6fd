// Where the participant panel reads the room's participants: the user list
// of the conference core, through its adaptor. The panel keeps only ids and
// reads every record afresh, so a record it shows is never stale.
//
//   UserMgrParticipantSource source(data->userMgr().get());
//   ParticipantLists lists(source, timers);
//
// Threads: main thread only, like the core's user list.
#pragma once

#include <cstdint>
#include <vector>

#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/models/room/room_user_info_obj.h"

namespace zvpeople {

using zvmodels::RoomUserInfoObj;

// The id that stands for nobody: a row, button or menu request carrying it
// does nothing, and a list entry with it is not counted.
inline constexpr uint64_t kNoParticipantID = 2147483647;

// Participant field values the panel interprets.
inline constexpr uint8_t kUserStateOffline = 1;
inline constexpr uint8_t kRightListener = 1;
inline constexpr uint8_t kRightAttender = 2;
inline constexpr uint8_t kRightChair = 3;
inline constexpr uint8_t kDataNone = 0;
inline constexpr uint8_t kDataApplying = 1;
inline constexpr uint8_t kDataHolder = 2;
inline constexpr uint8_t kGroupRoom = 2;
inline constexpr int32_t kTerminalMobile = 3;
inline constexpr int32_t kTerminalPhone = 4;
using zvmodels::kTerminalNeverListed;
inline constexpr uint8_t kAudioClosed = 0;
inline constexpr uint8_t kAudioApplying = 1;
inline constexpr uint8_t kAudioSpeaking = 2;

inline bool IsAskingForFloorOrData(const RoomUserInfoObj& user) {
  return user.audioChannel.bState == kAudioApplying || user.bDataState == kDataApplying;
}

class ParticipantSource {
 public:
  virtual ~ParticipantSource() = default;
  virtual uint64_t localUserID() const = 0;
  virtual bool getUser(uint64_t id, RoomUserInfoObj* user) const = 0;
  virtual bool getLocalUser(RoomUserInfoObj* user) const = 0;
  // The online participants outside group rooms, local participant first,
  // in the user list's order.
  virtual void getUserList(std::vector<RoomUserInfoObj>* users) const = 0;
  // The same participants in the same order, as entries only: what the
  // lists' rebuilds read.
  virtual void getUserOrder(std::vector<zvadaptors::UserListEntry>* entries) const {
    std::vector<RoomUserInfoObj> users;
    getUserList(&users);
    entries->clear();
    entries->reserve(users.size());
    for (const RoomUserInfoObj& u : users) entries->push_back({u.dwUserID, u.TerminalType, u.bUserState, u.bDataState});
  }
  virtual bool hasDataUser() const = 0;
};

class UserMgrParticipantSource : public ParticipantSource {
 public:
  explicit UserMgrParticipantSource(const zvadaptors::UserMgrAdaptor* users) : users_(users) {}
  uint64_t localUserID() const override { return users_ ? users_->getLocalUserID() : 0; }
  bool getUser(uint64_t id, RoomUserInfoObj* user) const override { return users_ && users_->getUser(id, user); }
  bool getLocalUser(RoomUserInfoObj* user) const override { return users_ && users_->getLocalUser(user); }
  void getUserList(std::vector<RoomUserInfoObj>* users) const override {
    if (users_) {
      users_->getUserList(users);
    } else {
      users->clear();
    }
  }
  void getUserOrder(std::vector<zvadaptors::UserListEntry>* entries) const override {
    if (users_) {
      users_->getUserOrder(entries);
    } else {
      entries->clear();
    }
  }
  bool hasDataUser() const override { return users_ && users_->hasDataUser(); }

 private:
  const zvadaptors::UserMgrAdaptor* users_;
};

}  // namespace zvpeople
