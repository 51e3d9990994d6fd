/*
 * Keeps the list of possible voters with their ticks and checks the start settings typed beside
 * it. The list is filled first, then ticked by row or as a whole; confirm reads those ticks and
 * the duration text and changes nothing in the model. The duration buttons and confirm share one
 * number parser, so they read the same text alike.
 */
#include "app/ui/polls/vote_user_list_model.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace zvpolls {

// Reads leading blanks, one optional sign and then digits, stopping at the first other character:
// "12ab" gives 12, and "abc" or empty text gives 0.
int64_t IntegerValueOf(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    const int digit = text[i] - '0';
    // Tests before multiplying, so the value sticks at the maximum instead of overflowing. With
    // 922337203685477580 so far, a 7 still fits exactly and an 8 saturates. Negating the maximum
    // is also in range.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return negative ? -value : value;
}

// Replaces the whole list and ticks everyone, so earlier choices are lost on a refill.
void VoteUserListModel::fill(const std::vector<zvmodels::RoomUserInfoObj>& users) {
  userList_.clear();
  userList_.reserve(users.size());
  for (const auto& user : users) {
    VoteUserModel model = VoteUserModel::initWithUserInfo(user);
    model.isSelected = true;
    userList_.push_back(std::move(model));
  }
}

bool VoteUserListModel::setSelected(int64_t row, bool on) {
  if (row < 0 || row >= static_cast<int64_t>(userList_.size())) return false;
  userList_[static_cast<size_t>(row)].isSelected = on;
  return true;
}

void VoteUserListModel::selectAll(bool on) {
  for (auto& user : userList_) user.isSelected = on;
}

// True for an empty list as well, while isSelectUser is false there; confirm therefore counts the
// chosen voters itself.
bool VoteUserListModel::isSelectAllUsers() const {
  return std::all_of(userList_.begin(), userList_.end(), [](const VoteUserModel& u) { return u.isSelected; });
}

bool VoteUserListModel::isSelectUser() const {
  return std::any_of(userList_.begin(), userList_.end(), [](const VoteUserModel& u) { return u.isSelected; });
}

int64_t VoteUserListModel::reduceTime(const std::string& field) {
  const int64_t value = IntegerValueOf(field);
  // The buttons always leave a duration in range, whatever was typed.
  return value <= kMinDuration ? kMinDuration : std::min(value - 1, kMaxDuration);
}

int64_t VoteUserListModel::addTime(const std::string& field) {
  const int64_t value = IntegerValueOf(field);
  // Comparing before adding keeps a saturated value from overflowing at the + 1.
  return value >= kMaxDuration ? kMaxDuration : std::max(value + 1, kMinDuration);
}

// Checks run in a fixed order, presenter, duration, voters, and the first failure decides the
// outcome. A null local user counts as not presenter, which also makes the later use of local
// valid. Only kConfirmed means all fields are filled; a bad duration is still returned in dura.
VoteUserListModel::Confirm VoteUserListModel::confirm(const zvmodels::RoomUserInfoObj* local,
                                                      const std::string& durationField, bool remember) const {
  Confirm c;
  if (!local || local->bDataState != kPresenterDataState) {
    c.outcome = kNotPresenter;
    return c;
  }
  c.dura = IntegerValueOf(durationField);
  if (c.dura < kMinDuration || c.dura > kMaxDuration) {
    c.outcome = kBadDuration;
    return c;
  }
  for (const auto& user : userList_) {
    if (!user.isSelected) continue;
    c.voters.push_back(user.userID);
    // The local user may vote only if present in the list and ticked.
    if (user.userID == local->dwUserID) c.isLocalUserCanVote = true;
  }
  if (c.voters.empty()) {
    c.outcome = kNobodyChosen;
    return c;
  }
  c.isRemember = remember;
  c.outcome = kConfirmed;
  return c;
}

}  // namespace zvpolls
