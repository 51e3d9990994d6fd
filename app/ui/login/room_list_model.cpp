#include "app/ui/login/room_list_model.h"

#include <algorithm>

#include "app/ui/controls/peer_text.h"

namespace zvlogin {

void RoomListModel::LoadRoomList(const std::vector<zvmodels::RoomInfoObj>& rooms) {
  if (rooms.empty()) return;
  beginResetModel();
  rooms_.insert(rooms_.end(), rooms.begin(), rooms.end());
  std::stable_sort(rooms_.begin(), rooms_.end(), [](const zvmodels::RoomInfoObj& a, const zvmodels::RoomInfoObj& b) {
    return a.dwCurUserCount > b.dwCurUserCount;
  });
  endResetModel();
}

void RoomListModel::Clear() {
  // An empty list stays as it is: a reset would have the table lay itself
  // out again, on the way to showing the window, for nothing.
  if (rooms_.empty()) return;
  beginResetModel();
  rooms_.clear();
  endResetModel();
}

bool RoomListModel::TakeAutomaticEntry() {
  if (rooms_.size() != 1 || !rooms_.front().bIsTopNode || !isFirstEnterRoomList_) return false;
  isFirstEnterRoomList_ = false;
  return true;
}

QString RoomListModel::UserCountInfo(const zvmodels::RoomInfoObj& room) {
  return QStringLiteral("%1/%2").arg(room.dwCurUserCount).arg(room.dwMaxUserCount);
}

int RoomListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rooms_.size());
}

int RoomListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant RoomListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= rooms_.size()) return {};
  const zvmodels::RoomInfoObj& room = rooms_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      // A room's name is the server's text: shown as typed, its directional
      // controls taken out so it cannot turn itself (or the row) around.
      return index.column() == kColumnRoomName ? zvcontrols::PeerText(room.strRoomName) : UserCountInfo(room);
    case Qt::ToolTipRole:
      // The whole name, since the column cuts a long one; escaped, as Qt
      // reads a tooltip that looks like HTML as HTML.
      return index.column() == kColumnRoomName ? QVariant(zvcontrols::PeerToolTip(room.strRoomName)) : QVariant();
    case Qt::ForegroundRole:
      return index.column() == kColumnRoomName ? RoomNameTextColor() : RoomCountTextColor();
    case Qt::TextAlignmentRole:
      return index.column() == kColumnRoomName ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                               : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant RoomListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == kColumnRoomName ? QStringLiteral("RoomName") : QStringLiteral("UserCountInfo");
}

}  // namespace zvlogin
