// The rules of choosing a poll's voters, duration and voting method: every
// online participant of the main room is listed and chosen at first; the
// duration is a whole number of minutes from 1 to 99; confirming needs the
// presenter right (data state 2) and a duration in range, and hands on the
// chosen ids in list order and whether the local user is one of them.
//
//   VoteUserListModel users;
//   users.fill(roomUsers);
//   users.setSelected(2, false);
//   VoteUserListModel::Confirm c = users.confirm(local, "15", false);
//   if (c.outcome == VoteUserListModel::kConfirmed) editor->onConfirmStartVote(...);
//
// Threads: main thread (plain values).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/models/room/room_user_info_obj.h"

namespace zvpolls {

struct VoteUserModel {
  bool isSelected = false;
  uint64_t userID = 0;
  std::string name;

  static VoteUserModel initWithUserInfo(const zvmodels::RoomUserInfoObj& user) {
    return VoteUserModel{false, user.dwUserID, user.strNickName};
  }
};

// The integer a text field reads as: leading blanks, a sign and the digits
// that follow (so "12 min" is 12, "" and "x" are 0); saturates instead of
// overflowing.
int64_t IntegerValueOf(const std::string& text);

class VoteUserListModel {
 public:
  static constexpr int64_t kMinDuration = 1;
  static constexpr int64_t kMaxDuration = 99;
  static constexpr uint8_t kPresenterDataState = 2;

  enum Outcome {
    kConfirmed,
    kNotPresenter,    // "OnlySpeakerCanVote"
    kBadDuration,     // "TimeLimitHint"
    kNobodyChosen,    // confirm is disabled; refused here too
  };
  struct Confirm {
    Outcome outcome = kNotPresenter;
    std::vector<uint64_t> voters;
    int64_t dura = 0;
    bool isRemember = false;
    bool isLocalUserCanVote = false;
  };

  // One row per participant, in the given order, all chosen.
  void fill(const std::vector<zvmodels::RoomUserInfoObj>& users);
  const std::vector<VoteUserModel>& userList() const { return userList_; }

  // False when `row` is outside the list.
  bool setSelected(int64_t row, bool on);
  void selectAll(bool on);
  bool isSelectAllUsers() const;
  bool isSelectUser() const;

  // The duration field after the minus and plus buttons.
  static int64_t reduceTime(const std::string& field);
  static int64_t addTime(const std::string& field);

  // `local` is the local participant's record (null when unknown).
  Confirm confirm(const zvmodels::RoomUserInfoObj* local, const std::string& durationField, bool remember) const;

 private:
  std::vector<VoteUserModel> userList_;
};

}  // namespace zvpolls
