// The room list's data: the rooms received so far (lists accumulate until
// the window is shown again) sorted by the number of people present,
// highest first, the one-time automatic entry into a single top-node room,
// and the two columns as the table shows them.
//
//   RoomListModel rooms;
//   rooms.LoadRoomList(list);                  // appends and sorts
//   if (rooms.TakeAutomaticEntry()) enter(0);  // once per visit
//
// A Qt table model, so a list of thousands of rooms is drawn row by row as
// it scrolls. Main thread only.
#pragma once

#include <QAbstractTableModel>
#include <QColor>

#include <vector>

#include "app/models/room/room_info_obj.h"

namespace zvlogin {

class RoomListModel : public QAbstractTableModel {
 public:
  static constexpr int kColumnRoomName = 0;
  static constexpr int kColumnUserCountInfo = 1;

  explicit RoomListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // Appends a non-empty list and sorts the whole list by current user count,
  // highest first (rooms with equal counts keep their order of arrival).
  void LoadRoomList(const std::vector<zvmodels::RoomInfoObj>& rooms);
  void Clear();
  // True (and the chance used up) when the list is exactly one top-node room
  // and the automatic entry has not happened during this visit.
  bool TakeAutomaticEntry();
  // A new visit from the login window: the automatic entry may happen again.
  void ResetAutomaticEntry() { isFirstEnterRoomList_ = true; }
  bool isFirstEnterRoomList() const { return isFirstEnterRoomList_; }

  const std::vector<zvmodels::RoomInfoObj>& rooms() const { return rooms_; }
  // The texts of a row: the room's name, and "present/allowed".
  static QString UserCountInfo(const zvmodels::RoomInfoObj& room);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<zvmodels::RoomInfoObj> rooms_;
  bool isFirstEnterRoomList_ = true;
};

// Row colours: the selection fill, and the texts of unselected rows.
inline QColor RoomRowSelectionColor() { return QColor(9, 81, 208); }
inline QColor RoomNameTextColor() { return QColor(58, 69, 84); }
inline QColor RoomCountTextColor() { return QColor(107, 126, 157); }

}  // namespace zvlogin
