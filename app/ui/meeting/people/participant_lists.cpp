/*
 * Maintains three lists of participant ids: everybody, those speaking and those asking. The
 * speaking and asking lists change entry by entry as notices arrive, while the list of everybody
 * is rebuilt from the source's user order, at once or through a delayed timer when requests come
 * close together. The observer hears of a changed list first and of its count afterwards. A timer
 * id of 0 means that no timer is running.
 */
#include "app/ui/meeting/people/participant_lists.h"

#include <algorithm>
#include <unordered_set>

namespace zvpeople {
namespace {

bool Contains(const std::vector<uint64_t>& list, uint64_t id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

bool Erase(std::vector<uint64_t>& list, uint64_t id) {
  auto it = std::find(list.begin(), list.end(), id);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace

ParticipantLists::ParticipantLists(const ParticipantSource& source, platform::OneShotTimers& timers)
    : source_(source), timers_(timers) {}

ParticipantLists::~ParticipantLists() {
  // The timer's callback captures this object, so it must not fire after destruction.
  if (timer_ != 0) timers_.CancelTimer(timer_);
}

const std::vector<uint64_t>& ParticipantLists::list(ParticipantTab tab) const {
  switch (tab) {
    case ParticipantTab::kActive:
      return active_;
    case ParticipantTab::kRequest:
      return request_;
    case ParticipantTab::kAll:
      break;
  }
  // Also reached by kAll, which leaves the switch through its break.
  return all_;
}

void ParticipantLists::Changed(ParticipantTab tab) {
  if (observer_) observer_->listChanged(tab);
}

void ParticipantLists::hideMenu(uint64_t id) {
  if (observer_) observer_->hideMenu(id);
}

std::vector<uint64_t> ParticipantLists::OrderForAll(const std::vector<RoomUserInfoObj>& users, uint64_t local_id) {
  std::vector<zvadaptors::UserListEntry> entries;
  entries.reserve(users.size());
  // Only these four fields decide the order, so both overloads share one set of rules.
  for (const RoomUserInfoObj& u : users) entries.push_back({u.dwUserID, u.TerminalType, u.bUserState, u.bDataState});
  return OrderForAll(entries, local_id);
}

std::vector<uint64_t> ParticipantLists::OrderForAll(const std::vector<zvadaptors::UserListEntry>& users,
                                                    uint64_t local_id) {
  std::vector<uint64_t> order;
  order.reserve(users.size());
  // Looked up in a set: a search of the list so far made a rebuild of a
  // crowd of thousands quadratic.
  std::unordered_set<uint64_t> listed;
  listed.reserve(users.size());
  for (const zvadaptors::UserListEntry& user : users) {
    // Skipped before the id is marked as listed, so an offline entry does not block a later online
    // entry with the same id.
    if (user.TerminalType == kTerminalNeverListed || user.bUserState == kUserStateOffline) continue;
    // The same id twice in the user list would show one participant twice
    // (and a click on the second row act on the first): keep the first.
    if (!listed.insert(user.dwUserID).second) continue;
    if (user.dwUserID == local_id) {
      // The local user goes to the top wherever the source has them, and moves those already
      // placed down by one.
      order.insert(order.begin(), user.dwUserID);
    } else if (user.bDataState == kDataHolder && order.size() >= 2) {
      // Places the data holder second among those listed so far: users 5, 6 and 7 with 5 local and
      // 7 the holder give 5, 7, 6. The size check keeps begin() + 1 inside the list; with one
      // entry, appending gives the same place.
      order.insert(order.begin() + 1, user.dwUserID);
    } else {
      order.push_back(user.dwUserID);
    }
  }
  return order;
}

// Rebuilds without telling the observer; callers follow it with Changed and updateAllUserCount.
void ParticipantLists::resetCurrentUserList() {
  source_.getUserOrder(&order_scratch_);
  all_ = OrderForAll(order_scratch_, source_.localUserID());
  ++rebuilds_;
}

void ParticipantLists::updateAllUserCount() {
  int64_t count = static_cast<int64_t>(all_.size());
  // The id for nobody may have a row but is not a participant: four entries including it count as
  // 3. Ids are unique in the list, so subtracting one is enough.
  if (Contains(all_, kNoParticipantID)) --count;
  participants_count_ = static_cast<int32_t>(count);
  if (observer_) observer_->countChanged(ParticipantTab::kAll, count);
}

void ParticipantLists::loadTableView() {
  // The timer has fired, so its id must not be cancelled later.
  timer_ = 0;
  resetCurrentUserList();
  Changed(ParticipantTab::kAll);
  updateAllUserCount();
  pending_ = false;
}

void ParticipantLists::addColumnInAllUser() {
  const double now_ms = timers_.SteadyNow() * 1000.0;
  if (now_ms - last_request_ms_ < kThrottleMs) {
    // One timer serves the whole burst: the first request inside the throttle time starts it, and
    // later ones find pending_ set. The rebuild reads the source when it runs, so it covers them
    // all.
    if (!pending_) {
      timer_ = timers_.StartTimer(kDelayedRebuildSeconds, [this] { loadTableView(); });
    }
    pending_ = true;
  } else {
    resetCurrentUserList();
    Changed(ParticipantTab::kAll);
    updateAllUserCount();
  }
  // Updated by throttled requests too, so the gap is measured from the last request, not from the
  // last rebuild.
  last_request_ms_ = now_ms;
}

void ParticipantLists::addColumnInActiveUser(const RoomUserInfoObj& user) {
  // Ignores anyone not speaking or already listed, so callers may call it repeatedly without
  // making duplicates or extra notices.
  if (user.audioChannel.bState != kAudioSpeaking || Contains(active_, user.dwUserID)) return;
  active_.push_back(user.dwUserID);
  Changed(ParticipantTab::kActive);
  if (observer_) observer_->countChanged(ParticipantTab::kActive, static_cast<int64_t>(active_.size()));
}

void ParticipantLists::addColumnInRequestUser(const RoomUserInfoObj& user) {
  if (!IsAskingForFloorOrData(user) || Contains(request_, user.dwUserID)) return;
  request_.push_back(user.dwUserID);
  Changed(ParticipantTab::kRequest);
  if (observer_) observer_->countChanged(ParticipantTab::kRequest, static_cast<int64_t>(request_.size()));
}

void ParticipantLists::removeColumnInAllUser(const RoomUserInfoObj& user) {
  if (!Erase(all_, user.dwUserID)) return;
  Changed(ParticipantTab::kAll);
  updateAllUserCount();
}

void ParticipantLists::removeColumnInActiveUser(const RoomUserInfoObj& user) {
  if (!Erase(active_, user.dwUserID)) return;
  Changed(ParticipantTab::kActive);
  if (observer_) observer_->countChanged(ParticipantTab::kActive, static_cast<int64_t>(active_.size()));
}

void ParticipantLists::removeColumnInRequestUser(const RoomUserInfoObj& user) {
  if (!Contains(request_, user.dwUserID)) return;
  // A participant still asking keeps the row and only has it redrawn. This method and
  // updateColumnInRequestUser call each other on opposite answers to the same test, so the calls
  // cannot loop.
  if (IsAskingForFloorOrData(user)) {
    updateColumnInRequestUser(user);
    return;
  }
  Erase(request_, user.dwUserID);
  Changed(ParticipantTab::kRequest);
  if (observer_) observer_->countChanged(ParticipantTab::kRequest, static_cast<int64_t>(request_.size()));
}

void ParticipantLists::updateColumnInAllUser(const RoomUserInfoObj& user) {
  if (Contains(all_, user.dwUserID) && observer_) observer_->rowChanged(ParticipantTab::kAll, user.dwUserID);
  // Someone who starts to speak enters the speaking list here, and leaves the asking list unless a
  // request is still open.
  if (user.audioChannel.bState == kAudioSpeaking) {
    addColumnInActiveUser(user);
    removeColumnInRequestUser(user);
  }
}

void ParticipantLists::updateColumnInActiveUser(const RoomUserInfoObj& user) {
  if (user.audioChannel.bState == kAudioSpeaking) {
    // Checked before the add below, so a row added there is announced by listChanged alone.
    if (Contains(active_, user.dwUserID) && observer_) observer_->rowChanged(ParticipantTab::kActive, user.dwUserID);
    addColumnInActiveUser(user);
  } else {
    removeColumnInActiveUser(user);
  }
}

void ParticipantLists::updateColumnInRequestUser(const RoomUserInfoObj& user) {
  if (IsAskingForFloorOrData(user)) {
    if (Contains(request_, user.dwUserID) && observer_) {
      observer_->rowChanged(ParticipantTab::kRequest, user.dwUserID);
    }
    addColumnInRequestUser(user);
  } else {
    removeColumnInRequestUser(user);
  }
}

void ParticipantLists::addUserInfo(const RoomUserInfoObj& user) {
  // The record is not put into the list of everybody directly; the participant appears there once
  // the source's user order holds them at a rebuild.
  addColumnInAllUser();
  addColumnInActiveUser(user);
  addColumnInRequestUser(user);
}

void ParticipantLists::removeUserInfo(const RoomUserInfoObj& user) {
  removeColumnInAllUser(user);
  removeColumnInActiveUser(user);
  removeColumnInRequestUser(user);
}

void ParticipantLists::OnUserEnter(const RoomUserInfoObj& user) { addUserInfo(user); }

void ParticipantLists::OnUserLeave(uint64_t id) {
  // Comes first, before the lists change under a menu that belongs to this participant.
  hideMenu(id);
  RoomUserInfoObj user;
  if (source_.getUser(id, &user)) {
    removeUserInfo(user);
    return;
  }
  // The user list no longer holds the participant: still take the id out
  // of every list, as one with no pending request, so no row is left that
  // reads a record which is gone.
  user = RoomUserInfoObj{};
  user.dwUserID = id;
  removeUserInfo(user);
}

void ParticipantLists::UpdateUserInfo(const RoomUserInfoObj& user) {
  hideMenu(user.dwUserID);
  updateColumnInAllUser(user);
  updateColumnInActiveUser(user);
  updateColumnInRequestUser(user);
  // Needed besides the row update because a changed user state or data right can alter who is
  // listed and in what order.
  addColumnInAllUser();
}

void ParticipantLists::updateUserState(const RoomUserInfoObj& user) {
  hideMenu(user.dwUserID);
  updateColumnInAllUser(user);
  const uint8_t audio = user.audioChannel.bState;
  // Closed audio does not end a data request: with bDataState applying, the asking row stays and
  // is redrawn.
  if (audio == kAudioClosed) {
    removeColumnInActiveUser(user);
    removeColumnInRequestUser(user);
  }
  if (audio == kAudioApplying || user.bDataState == kDataApplying) {
    updateColumnInRequestUser(user);
    addColumnInRequestUser(user);
  }
  if (audio == kAudioSpeaking) {
    updateColumnInActiveUser(user);
    removeColumnInRequestUser(user);
  }
  addColumnInAllUser();
}

void ParticipantLists::OnUserUpdateByUserID(uint64_t id) {
  RoomUserInfoObj user;
  if (source_.getUser(id, &user)) UpdateUserInfo(user);
}

void ParticipantLists::destroy() {
  // Without the cancel, a pending rebuild would fill the list again from the source after the
  // meeting ended. The observer is not told of the clearing, so the owner has to refresh its views
  // and counts itself.
  if (timer_ != 0) timers_.CancelTimer(timer_);
  timer_ = 0;
  pending_ = false;
  all_.clear();
  active_.clear();
  request_.clear();
  participants_count_ = 0;
}

}  // namespace zvpeople
