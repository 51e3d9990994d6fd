/*
 * Presents one participant list to Qt views without holding rows of its own. The row number leads
 * to an id in the list, the id to a fresh record from the source, and the record through RowRules
 * to what the row shows. Only the last request-button states are kept here, so the owner must call
 * reload() or rowChanged() for views to notice changes.
 */
#include "app/ui/meeting/people/participant_list_model.h"

#include <algorithm>

#include "app/ui/controls/peer_text.h"

namespace zvpeople {

ParticipantListModel::ParticipantListModel(const ParticipantLists& lists, ParticipantTab tab,
                                           const ParticipantSource& source, QObject* parent)
    : QAbstractListModel(parent), lists_(lists), tab_(tab), source_(source) {}

// The list is flat: a valid parent is a row, and rows have no children.
int ParticipantListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lists_.list(tab_).size());
}

// Gives 0 for a row outside the list, which data() treats as an unknown participant.
uint64_t ParticipantListModel::userIdAt(int row) const {
  const auto& list = lists_.list(tab_);
  return row >= 0 && static_cast<size_t>(row) < list.size() ? list[static_cast<size_t>(row)] : 0;
}

int ParticipantListModel::rowOf(uint64_t id) const {
  const auto& list = lists_.list(tab_);
  auto it = std::find(list.begin(), list.end(), id);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// On the request tab the previous button state is fed into the rule and its result stored for the
// next call; a participant without an entry starts from 1. The map is mutable because data() is
// const.
RowLook ParticipantListModel::LookOf(const RoomUserInfoObj& user) const {
  if (tab_ != ParticipantTab::kRequest) return RowRules::UserRow(user);
  auto it = request_states_.find(user.dwUserID);
  const RowLook look = RowRules::RequestRow(user, it == request_states_.end() ? 1 : it->second);
  request_states_[user.dwUserID] = look.request.state;
  return look;
}

QVariant ParticipantListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const uint64_t id = userIdAt(index.row());
  // Answered before the source is read, so a row whose participant is gone still yields its id.
  if (role == kUserIdRole) return QVariant::fromValue<qulonglong>(id);
  RoomUserInfoObj user;
  const bool known = id != 0 && source_.getUser(id, &user);
  if (role == kKnownRole) return known;
  if (!known) return {};
  switch (role) {
    case Qt::DisplayRole:
      return zvcontrols::PeerText(user.strNickName);
    case Qt::ToolTipRole:
      // The whole name, since the row may cut it; escaped, as Qt reads a
      // tooltip that looks like HTML as HTML.
      return zvcontrols::PeerToolTip(user.strNickName);
    case kRoleIconRole:
      return QString::fromStdString(LookOf(user).role_icon);
    case kAudioRole: {
      const RowButton b = LookOf(user).audio;
      return b.shown ? b.state : -1;
    }
    case kVideoRole: {
      const RowButton b = LookOf(user).video;
      return b.shown ? b.state : -1;
    }
    case kRequestRole: {
      const RowButton b = LookOf(user).request;
      return b.shown ? b.state : -1;
    }
    default:
      return {};
  }
}

void ParticipantListModel::reload() {
  beginResetModel();
  // Forget request states of participants no longer listed.
  for (auto it = request_states_.begin(); it != request_states_.end();) {
    // erase() returns the next entry, since the erased iterator cannot be advanced. A participant
    // listed again later starts from state 1.
    it = rowOf(it->first) < 0 ? request_states_.erase(it) : std::next(it);
  }
  endResetModel();
}

void ParticipantListModel::rowChanged(uint64_t id) {
  const int row = rowOf(id);
  // An id that is not in this tab's list is ignored.
  if (row < 0) return;
  emit dataChanged(index(row, 0), index(row, 0));
}

}  // namespace zvpeople
