// One of the participant panel's lists as a Qt list model: a row per user
// id of the list, each row's record read afresh from the participant
// source when a view asks. The panel tells it when its list was reloaded
// (reset) or one participant's record changed (that row's data).
//
// Roles: Qt::DisplayRole the nickname (as plain peer text); Qt::ToolTipRole
// the whole nickname, escaped for a tooltip; kUserIdRole the id; kRoleIconRole
// the role icon's name; kAudioRole, kVideoRole, kRequestRole a button's
// state (-1 hidden, 0 disabled, 1.. the state image); kKnownRole whether
// the source still knows the participant (rows of unknown ones draw
// nothing).
//
// Ownership: borrows the lists and the source. Threads: main thread only.
#pragma once

#include <QAbstractListModel>

#include <map>

#include "app/ui/meeting/people/participant_lists.h"
#include "app/ui/meeting/people/participant_row_rules.h"

namespace zvpeople {

class ParticipantListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { kUserIdRole = Qt::UserRole + 1, kRoleIconRole, kAudioRole, kVideoRole, kRequestRole, kKnownRole };

  ParticipantListModel(const ParticipantLists& lists, ParticipantTab tab, const ParticipantSource& source,
                       QObject* parent = nullptr);

  ParticipantTab tab() const { return tab_; }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  uint64_t userIdAt(int row) const;
  int rowOf(uint64_t id) const;

  void reload();
  void rowChanged(uint64_t id);

 private:
  RowLook LookOf(const RoomUserInfoObj& user) const;

  const ParticipantLists& lists_;
  const ParticipantTab tab_;
  const ParticipantSource& source_;
  // The request button keeps its last state while the participant no
  // longer asks (until the row goes).
  mutable std::map<uint64_t, int32_t> request_states_;
};

}  // namespace zvpeople
