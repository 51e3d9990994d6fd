// The rows of a running poll's table. A vote cell (DVNVoteCellView) shows
// the numbered question and one option row (VoteItemView: a tick button and
// "A.text") per option; a result cell (DVNVoteResultCellView) adds, under a
// heading, one bar per option (VoteResultItemView: letter, bar, "n(p%)").
// The rows take their heights from ReceiveVoteCellHeight, computed once per
// poll and width, so nothing is measured while painting or scrolling.
//
//   auto* cell = new DVNVoteCellView(parent);
//   cell->setIndex(row + 1);
//   cell->setItemHeights(heights.itemHeights);
//   cell->setVoteItem(poll.itemList[row]);
//   cell->setDelegate([](DVNVoteCellView* c, int64_t option) { ... });
//
// A cell re-bound to another sub-topic keeps the rows it can reuse and
// adds or drops the rest. Main thread only.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/models/params/vote_objs.h"
#include "app/ui/polls/vote_cell_height.h"

class QLabel;

namespace zvpolls {

// Measures with the fonts the cells draw with (bold 14 and 12 pixels).
TextMeasure QtTextMeasure();
QFont VoteQuestionFont();
QFont VoteOptionFont();

// One option row, painted in one pass (a poll may hold a thousand of
// them): the tick, drawn as a round button, and "<letter>.<text>" wrapped
// beside it. A click on the tick, or Space with the row focused, reports
// the row to its delegate. Its own meta-object names the row for whatever
// reads the widget tree (automation, accessibility) to find the options.
class VoteItemView : public QWidget {
  Q_OBJECT

 public:
  explicit VoteItemView(QWidget* parent = nullptr);
  void setItemContent(const std::string& text) { itemContent_ = text; }
  void setIndex(int64_t index);  // shows "<letter>.<text>"
  int64_t index() const { return index_; }
  void setIsSelected(bool selected);
  bool isSelected() const { return selected_; }
  // YES disables the tick button.
  void setIsNotSelected(bool disabled);
  bool tickEnabled() const { return tickEnabled_; }
  // A question that takes several answers shows square check boxes, one
  // that takes a single answer round radio markers.
  void setMultipleChoice(bool multiple);
  bool multipleChoice() const { return multiple_; }
  void setDelegate(std::function<void(VoteItemView*)> onSelected) { delegate_ = std::move(onSelected); }
  QString labelText() const { return label_; }
  // Where the tick button is drawn, in this row's coordinates.
  static QRect tickRect() { return QRect(30, 4, 20, 20); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void onSelectButtonClicked();

  std::function<void(VoteItemView*)> delegate_;
  std::string itemContent_;
  QString label_;
  int64_t index_ = 0;
  bool selected_ = false;
  bool tickEnabled_ = true;
  bool multiple_ = false;
};

// One option's result bar, painted in one pass from its three values.
class VoteResultItemView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 30;
  explicit VoteResultItemView(QWidget* parent = nullptr);
  void setIndex(int64_t index);
  void setSelectUserCount(int64_t count) { selectUserCount_ = count; }
  void setPercent(double percent);  // after the count: the text uses it
  QString scaleText() const { return scaleText_; }
  QString numberText() const;
  // The filled part's colour for option `index` (four colours, repeating).
  static QColor FillColor(int64_t index);
  // The empty bar's frame inside a row of this width.
  static QRectF BarRect(double width, double height);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int64_t selectUserCount_ = 0;
  double percent_ = 0;
  int64_t index_ = 0;
  QString scaleText_ = QStringLiteral("0(0%)");
};

class DVNVoteCellView : public QWidget {
 public:
  using Delegate = std::function<void(DVNVoteCellView* cell, int64_t option)>;
  explicit DVNVoteCellView(QWidget* parent = nullptr);

  virtual bool isResultCell() const { return false; }
  void setIndex(int64_t index) { index_ = index; }
  void setItemHeights(std::vector<float> heights) { itemHeights_ = std::move(heights); }
  virtual void setVoteItem(const zvmodels::VoteItemObj& item);
  void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }
  virtual void setIsNotSelected(bool disabled);
  const std::vector<VoteItemView*>& itemList() const { return itemList_; }
  QString titleText() const;

 protected:
  void addItemView(int64_t option);
  void updateItemViewConstraint();
  void onSelectedVoteItemView(VoteItemView* row);
  void resizeEvent(QResizeEvent* event) override;
  virtual void placeExtras(double optionsBottom) { (void)optionsBottom; }

  zvmodels::VoteItemObj voteItem_;
  int64_t index_ = 1;
  std::vector<float> itemHeights_;
  std::vector<VoteItemView*> itemList_;
  QLabel* titleLabel_;
  QWidget* itemListView_;
  Delegate delegate_;
};

class DVNVoteResultCellView : public DVNVoteCellView {
 public:
  explicit DVNVoteResultCellView(QWidget* parent = nullptr);
  bool isResultCell() const override { return true; }
  void setVoteItem(const zvmodels::VoteItemObj& item) override;
  // Acts only on YES: once disabled, the rows stay disabled.
  void setIsNotSelected(bool disabled) override;
  const std::vector<VoteResultItemView*>& resultList() const { return resultList_; }
  QString resultText() const;

 protected:
  void placeExtras(double optionsBottom) override;

 private:
  void addResultView(int64_t option);

  QLabel* resultLabel_;
  QWidget* resultListView_;
  std::vector<VoteResultItemView*> resultList_;
};

}  // namespace zvpolls
