// The view of one running poll (a tab of the meeting window's data area):
// topic, description, voting method, count-down and, for the creator, the
// voter count; the table of sub-topics to tick; the vote and abstain
// buttons; and for the creator the stop/export button and the small window
// that tells where the results were saved. All rules live in the
// ReceiveVoteModel it shares with its item; this class lays out, paints and
// forwards clicks.
//
//   auto model = std::make_shared<ReceiveVoteModel>(&commands, &clock, QtTextMeasure());
//   auto* view = new DVNZVReceiveVoteVC(model);
//
// Main thread only.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/controls/view_controller.h"
#include "app/ui/polls/receive_vote_model.h"
#include "app/ui/polls/vote_cell_views.h"

class QDialog;
class QLabel;
class QPushButton;
class QScrollArea;
class QFrame;

namespace zvpolls {

class DVNZVReceiveVoteVC : public zvcontrols::ZVViewController {
 public:
  explicit DVNZVReceiveVoteVC(std::shared_ptr<ReceiveVoteModel> model, QWidget* parent = nullptr);
  ~DVNZVReceiveVoteVC() override;

  void languageChanged() override;
  ReceiveVoteModel& model() { return *model_; }

  // Seams: where the Documents folder is and how a folder is opened.
  void setDocumentsFolder(std::function<std::string()> folder) { documents_ = std::move(folder); }
  void setOpenFolder(std::function<void(const std::string&)> open) { openFolder_ = std::move(open); }
  // Where alerts are shown as sheets (the meeting window); this view's
  // window when not set.
  void setAlertParent(QWidget* parent) { alertParent_ = parent; }

  void onVoteButtonClicked();
  void onDiscardButtonClicked();
  void onResultButtonClicked();
  void onOkButtonClicked();
  void onCancelButtonClicked();

  // For tests and screenshots.
  QPushButton* voteButton() const { return voteButton_; }
  QPushButton* discardButton() const { return discardButton_; }
  QPushButton* resultButton() const { return resultButton_; }
  QLabel* timeContentLabel() const { return timeContentLabel_; }
  // The header's heading and value pairs, top to bottom.
  std::vector<std::pair<QLabel*, QLabel*>> headerRows() const {
    return {{topicLabel_, topicContentLabel_},
            {descLabel_, descContentLabel_},
            {voteMethodLabel_, methodContentLabel_},
            {voteTimeLabel_, timeContentLabel_},
            {voteNumberLabel_, numberContentLabel_}};
  }
  QLabel* numberContentLabel() const { return numberContentLabel_; }
  QDialog* saveCompleteWindow() const { return saveCompleteWindow_; }
  QLabel* saveResultHintLabel() const { return saveResultHintLabel_; }
  const std::vector<DVNVoteCellView*>& cells() const { return cells_; }
  QWidget* tableContent() const { return tableContent_; }
  QScrollArea* tableView() const { return tableView_; }
  int lineTop() const { return lineTop_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void applyTexts();
  void reloadTable();
  void updateTime();
  void layoutHeader();
  void showAlert(const QString& text);
  void selectedCellView(DVNVoteCellView* cell, int64_t option);
  QString countText() const;

  std::shared_ptr<ReceiveVoteModel> model_;
  std::function<std::string()> documents_;
  std::function<void(const std::string&)> openFolder_;
  QPointer<QWidget> alertParent_;

  QLabel *topicLabel_, *topicContentLabel_, *descLabel_, *descContentLabel_, *voteMethodLabel_, *methodContentLabel_,
      *voteTimeLabel_, *timeContentLabel_, *voteNumberLabel_, *numberContentLabel_;
  QPushButton *voteButton_, *discardButton_, *resultButton_;
  QFrame* hLine_;
  QScrollArea* tableView_;
  QWidget* tableContent_;
  std::vector<DVNVoteCellView*> cells_;
  QDialog* saveCompleteWindow_;
  QLabel* saveResultHintLabel_;
  QPushButton *okButton_, *cancelButton_;
  int lineTop_ = 0;
  bool sized_ = false;
  int scrollBarRoom_ = -1;  // kept once read, so the rows' width never moves
};

}  // namespace zvpolls
