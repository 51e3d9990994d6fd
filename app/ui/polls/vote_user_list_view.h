// The voter selection of a poll about to start: every online participant
// of the main room as a ticked row, "all participants", named voting, the
// duration in minutes with minus and plus buttons, and OK/Cancel. The rules
// are VoteUserListModel's; this view shows them and reports the choice to
// its delegate (the poll editor). Hints ("OnlySpeakerCanVote",
// "TimeLimitHint") are shown as a sheet on this view's window.
//
// Main thread only. The users source and the delegate must outlive it.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "app/models/room/room_user_info_obj.h"
#include "app/ui/controls/view_controller.h"
#include "app/ui/polls/vote_user_list_model.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace zvcontrols {
class BRNumberField;
}

namespace zvpolls {

// Who is in the room, as the user manager adaptor answers.
class VoteUsersSource {
 public:
  virtual ~VoteUsersSource() = default;
  virtual void getUserList(std::vector<zvmodels::RoomUserInfoObj>* users) = 0;
  virtual bool getLocalUser(zvmodels::RoomUserInfoObj* user) = 0;
  virtual uint64_t getLocalUserID() = 0;
};

class ZVVoteUserListDelegate {
 public:
  virtual ~ZVVoteUserListDelegate() = default;
  virtual void onConfirmStartVote(const std::vector<uint64_t>& voters, int64_t dura, bool isRemember,
                                  bool isLocalUserCanVote) = 0;
  virtual void onCancelStartVote() = 0;
};

// One row: a check box and the participant's name.
class DVNVoteUserListCell : public QWidget {
 public:
  explicit DVNVoteUserListCell(QWidget* parent = nullptr);
  void setIsSelected(bool selected);
  bool isSelected() const;
  void setName(const std::string& name);
  void setDelegate(std::function<void(DVNVoteUserListCell*, bool)> onClicked) { delegate_ = std::move(onClicked); }
  QCheckBox* selectorButton() const { return selectorButton_; }

 private:
  std::function<void(DVNVoteUserListCell*, bool)> delegate_;
  QCheckBox* selectorButton_;
  QLabel* nameLabel_;
};

class DVNZVVoteUserListVC : public zvcontrols::ZVViewController {
 public:
  DVNZVVoteUserListVC(VoteUsersSource* users, QWidget* parent = nullptr);
  ~DVNZVVoteUserListVC() override;
  void setDelegate(ZVVoteUserListDelegate* delegate) { delegate_ = delegate; }
  void languageChanged() override;

  void onSelectAllUserButtonClicked();
  void onReduceTimeButtonClicked();
  void onAddTimeButtonClicked();
  void onCancelButtonClicked();
  void onConfirmButtonClicked();
  void closeHintWindow();

  const VoteUserListModel& model() const { return model_; }
  const std::vector<DVNVoteUserListCell*>& rows() const { return rows_; }
  QCheckBox* selectAllButton() const { return selectAllButton_; }
  QCheckBox* rememberUserNameButton() const { return rememberUserNameButton_; }
  QPushButton* okButton() const { return okButton_; }
  zvcontrols::BRNumberField* timeTextField() const { return timeTextField_; }
  QMessageBox* hintWindow() const { return hintWindow_; }

 private:
  void showHintWindow(const QString& text);
  void reloadRows();
  void voteUserListCell(DVNVoteUserListCell* cell, bool on);

  VoteUsersSource* users_;
  ZVVoteUserListDelegate* delegate_ = nullptr;
  VoteUserListModel model_;
  std::vector<DVNVoteUserListCell*> rows_;
  QLabel *selectUserLabel_, *allUserLabel_, *remeberUserNameLabel_, *duraTimeLabel_, *minuteLabel_;
  QCheckBox *selectAllButton_, *rememberUserNameButton_;
  QPushButton *reduceTimeButton_, *addTimeButton_, *cancelButton_, *okButton_;
  zvcontrols::BRNumberField* timeTextField_;
  QScrollArea* allUserTableView_;
  QWidget* tableContent_;
  QPointer<QMessageBox> hintWindow_;
};

}  // namespace zvpolls
