// The poll editor (DVNZVEditVoteContentVC): topic, description and one row
// per sub-topic (EditVoteCellView: number, question, single or multiple
// choice, remove and add buttons, the options lettered A to T in an
// EditVoteItemListView of EditVoteItemView rows, and "add option"), then
// Start, which checks the texts, asks for the voters in a window-modal
// window and starts the poll. The texts and structure live in an
// EditVoteModel; the cells report edits and the editor applies them, cuts
// the texts and reloads.
//
// When the voters are confirmed the editor hands the new poll to its
// local-start handler (the manager puts the answering view in the editor's
// tab) and then sends the start command. The handler may end this editor's
// item; the editor is then deleted later by Qt, never inside the call.
//
// Main thread only. The commands and the users source must outlive it.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/controls/view_controller.h"
#include "app/ui/polls/edit_vote_model.h"
#include "app/ui/polls/multiple_vote_manage.h"
#include "app/ui/polls/vote_commands.h"
#include "app/ui/polls/vote_user_list_view.h"

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QGridLayout;
class QScrollArea;
class QMessageBox;

namespace zvpolls {

class EditVoteItemView : public QWidget {
 public:
  // The option field ends this far before the row's right edge; the
  // question's head line and the topic fields end there too.
  static constexpr int kRightInset = 38;
  explicit EditVoteItemView(QWidget* parent = nullptr);
  void setIndex(int64_t index);
  void setContent(const std::string& text);
  void setDeleteVisible(bool visible);
  QLineEdit* itemTextField() const { return itemTextField_; }
  QPushButton* deleteButton() const { return deleteButton_; }
  QLabel* numberLabel() const { return numberLabel_; }
  void languageChanged();
  std::function<void(EditVoteItemView*)> onDelete;
  std::function<void(EditVoteItemView*, const QString&)> onTextChanged;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* numberLabel_;
  QWidget* itemTextView_;
  QLineEdit* itemTextField_;
  QPushButton* deleteButton_;
};

class EditVoteItemListView : public QWidget {
 public:
  static constexpr int kRowHeight = 40;
  explicit EditVoteItemListView(QWidget* parent = nullptr);
  void setItems(const std::vector<VoteItemModel>& items);
  const std::vector<EditVoteItemView*>& itemList() const { return itemList_; }
  std::function<void(int64_t option)> onDeleteItem;
  std::function<void(int64_t option, const QString&)> onItemText;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void addItemView();
  void updateItemListConstraints();
  std::vector<EditVoteItemView*> itemList_;
};

class EditVoteCellView : public QWidget {
 public:
  explicit EditVoteCellView(QWidget* parent = nullptr);
  void setIsCanReduce(bool can) { isCanReduce_ = can; }
  void setIndex(int64_t index);
  int64_t index() const { return index_; }
  void setVoteInfo(const SubVoteInfoModel& sub);
  void languageChanged();

  QLineEdit* titleTextField() const { return titleTextField_; }
  QRadioButton* radioButton() const { return radioButton_; }
  QRadioButton* mutilSelectionButton() const { return mutilSelectionButton_; }
  QPushButton* reduceCellButton() const { return reduceCellButton_; }
  QPushButton* addCellButton() const { return addCellButton_; }
  QPushButton* addItemButton() const { return addItemButton_; }
  EditVoteItemListView* itemListView() const { return itemListView_; }

  // Reports to the editor, by this cell's row.
  std::function<void(EditVoteCellView*)> onReduceCell, onAddCell, onAddItem;
  std::function<void(EditVoteCellView*, int64_t option)> onReduceItem;
  std::function<void(EditVoteCellView*, bool radio)> onRadio;
  std::function<void(EditVoteCellView*, const QString&)> onSubTopic;
  std::function<void(EditVoteCellView*, int64_t option, const QString&)> onItemText;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool isCanReduce_ = false;
  int64_t index_ = 0;
  QLabel* numberLabel_;
  QWidget* titleView_;
  QLineEdit* titleTextField_;
  QRadioButton* radioButton_;
  QRadioButton* mutilSelectionButton_;
  QPushButton* reduceCellButton_;
  QPushButton* addCellButton_;
  EditVoteItemListView* itemListView_;
  QPushButton* addItemButton_;
  QLabel* addItemLabel_;
};

class DVNZVEditVoteContentVC : public zvcontrols::ZVViewController, public ZVVoteUserListDelegate {
 public:
  using LocalStart = std::function<void(const LocalStartVoteInfo&)>;
  DVNZVEditVoteContentVC(VoteCommands* commands, VoteUsersSource* users, QWidget* parent = nullptr);
  ~DVNZVEditVoteContentVC() override;

  void setVoteID(uint64_t id) { voteID_ = id; }
  void setLocalStart(LocalStart start) { localStart_ = std::move(start); }
  // Where hints are shown as sheets (the meeting window); this view's
  // window when not set.
  void setAlertParent(QWidget* parent) { alertParent_ = parent; }
  void languageChanged() override;

  void onStartVoteButtonClicked();
  void onConfirmStartVote(const std::vector<uint64_t>& voters, int64_t dura, bool isRemember,
                          bool isLocalUserCanVote) override;
  void onCancelStartVote() override;
  void changeUserDataState(bool on);
  void closeUserListWindow();

  EditVoteModel& model() { return model_; }
  QLineEdit* themeTextField() const { return themeTextField_; }
  QLineEdit* descriptionTextField() const { return descriptionTextField_; }
  QPushButton* startVoteButton() const { return startVoteButton_; }
  const std::vector<EditVoteCellView*>& cells() const { return cells_; }
  QDialog* selectUserWnd() const { return selectUserWnd_; }
  DVNZVVoteUserListVC* userListVC() const { return userListVC_; }
  QMessageBox* hintWindow() const { return hintWindow_; }
  void reloadData();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showHintWindow(const QString& text);
  void wireCell(EditVoteCellView* cell);
  int64_t RowOf(EditVoteCellView* cell) const;

  VoteCommands* commands_;
  VoteUsersSource* users_;
  uint64_t voteID_ = 0;
  LocalStart localStart_;
  QPointer<QWidget> alertParent_;
  EditVoteModel model_;
  QLabel *themeLabel_, *descriptionLabel_;
  QLineEdit *themeTextField_, *descriptionTextField_;
  QScrollArea* tableView_;
  QWidget* tableContent_;
  QGridLayout* form_ = nullptr;
  std::vector<EditVoteCellView*> cells_;
  QPushButton* startVoteButton_;
  QDialog* selectUserWnd_;
  DVNZVVoteUserListVC* userListVC_ = nullptr;
  QPointer<QMessageBox> hintWindow_;
};

}  // namespace zvpolls
