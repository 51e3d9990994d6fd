// The three lists of the participant panel, as user ids: everybody in the
// room (*all*), the participants speaking (*active*) and those asking for
// the floor or the data right (*request*). It holds no records: rows read
// them from the ParticipantSource when drawn.
//
// *all* is always rebuilt whole from the user list (local participant
// first, then the holder of the data right, then the list's order; terminal
// type 16 and offline participants skipped). Rebuilds are throttled: a
// request within 500 ms of the previous one is folded into one rebuild
// 0.3 s later, with at most one pending, so a crowd entering at once costs
// a handful of rebuilds. *active* and *request* change one entry at a time
// in the order participants were added.
//
//   ParticipantLists lists(source, timers);
//   lists.setObserver(&model);
//   lists.OnUserEnter(user);            // from the meeting window
//
// Ownership: borrows the source and the timers (both outlive it); the
// observer is not owned and may be cleared. Threads: main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "app/ui/meeting/people/participant_source.h"
#include "platform/one_shot_timers.h"

namespace zvpeople {

enum class ParticipantTab { kAll = 0, kActive = 1, kRequest = 2 };

class ParticipantListsObserver {
 public:
  virtual ~ParticipantListsObserver() = default;
  // The list was replaced or changed by an entry (reload the table).
  virtual void listChanged(ParticipantTab tab) = 0;
  // One participant's record changed while it stays in `tab` (redraw its row).
  virtual void rowChanged(ParticipantTab tab, uint64_t id) = 0;
  // A segment's count changed.
  virtual void countChanged(ParticipantTab tab, int64_t count) = 0;
  // Close the participant menus if they belong to `id` (or to the local
  // participant), before that participant changes or goes.
  virtual void hideMenu(uint64_t id) = 0;
};

class ParticipantLists {
 public:
  // Requests closer than this are gathered into one delayed rebuild.
  static constexpr double kThrottleMs = 500;
  static constexpr double kDelayedRebuildSeconds = 0.3;

  ParticipantLists(const ParticipantSource& source, platform::OneShotTimers& timers);
  ~ParticipantLists();
  ParticipantLists(const ParticipantLists&) = delete;
  ParticipantLists& operator=(const ParticipantLists&) = delete;

  void setObserver(ParticipantListsObserver* observer) { observer_ = observer; }

  // Notifications of the meeting window.
  void OnUserEnter(const RoomUserInfoObj& user);
  void OnUserLeave(uint64_t id);
  void UpdateUserInfo(const RoomUserInfoObj& user);
  void updateUserState(const RoomUserInfoObj& user);
  void OnUserUpdateByUserID(uint64_t id);
  // End of a meeting: the lists are emptied without reloads, a pending
  // rebuild is dropped.
  void destroy();

  const std::vector<uint64_t>& list(ParticipantTab tab) const;
  const std::vector<uint64_t>& tableData_AllUser() const { return all_; }
  const std::vector<uint64_t>& tableData_ActiveUser() const { return active_; }
  const std::vector<uint64_t>& tableData_ReqUser() const { return request_; }
  int32_t participantsCount() const { return participants_count_; }
  bool canReloadData() const { return !pending_; }
  // How many times *all* has been rebuilt (for tests and figures).
  uint64_t rebuildCount() const { return rebuilds_; }

  // The *all* order for a user list, as a pure function.
  static std::vector<uint64_t> OrderForAll(const std::vector<RoomUserInfoObj>& users, uint64_t local_id);
  static std::vector<uint64_t> OrderForAll(const std::vector<zvadaptors::UserListEntry>& users, uint64_t local_id);

 private:
  void addUserInfo(const RoomUserInfoObj& user);
  void removeUserInfo(const RoomUserInfoObj& user);
  void addColumnInAllUser();
  void addColumnInActiveUser(const RoomUserInfoObj& user);
  void addColumnInRequestUser(const RoomUserInfoObj& user);
  void removeColumnInAllUser(const RoomUserInfoObj& user);
  void removeColumnInActiveUser(const RoomUserInfoObj& user);
  void removeColumnInRequestUser(const RoomUserInfoObj& user);
  void updateColumnInAllUser(const RoomUserInfoObj& user);
  void updateColumnInActiveUser(const RoomUserInfoObj& user);
  void updateColumnInRequestUser(const RoomUserInfoObj& user);
  void loadTableView();
  void resetCurrentUserList();
  void updateAllUserCount();
  void hideMenu(uint64_t id);
  void Changed(ParticipantTab tab);

  const ParticipantSource& source_;
  platform::OneShotTimers& timers_;
  ParticipantListsObserver* observer_ = nullptr;
  std::vector<uint64_t> all_;
  std::vector<uint64_t> active_;
  std::vector<uint64_t> request_;
  int32_t participants_count_ = 0;
  double last_request_ms_ = 0;
  bool pending_ = false;
  platform::OneShotTimers::TimerId timer_ = 0;
  uint64_t rebuilds_ = 0;
  // The entries a rebuild reads, kept so their room is made once.
  std::vector<zvadaptors::UserListEntry> order_scratch_;
};

}  // namespace zvpeople
