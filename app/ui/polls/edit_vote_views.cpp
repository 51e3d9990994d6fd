/*
 * Shows the poll editor and turns what the user does in it into changes of the model. Callbacks
 * climb from an option row through its list and its sub-topic cell to DVNZVEditVoteContentVC,
 * gaining the option's position and the cell on the way, and the controller applies them to
 * model_. Structural changes come back down through reloadData, which refits the cells to the
 * model, while typed text is corrected in place by KeepCut. The start button validates and opens
 * the voter list in a window; confirming there builds the poll, closes the window and passes the
 * poll on.
 */
#include "app/ui/polls/edit_vote_views.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ui/controls/alert.h"
#include "app/ui/controls/control_fonts.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/polls/vote_letters.h"

namespace zvpolls {

namespace {

// Named as the table's own lookup so the check of the tables sees every key.
QString editVoteString(const char* key) {
  return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromLatin1(key));
}

const QString kFrameStyle = QStringLiteral("border:1px solid #D8DDE5;border-radius:4px;background:#FFFFFF");

// The radius of 10 is half the fixed size of 20, which makes the button a circle; changing one
// means changing the other.
QPushButton* RoundButton(const QString& sign, QWidget* parent) {
  auto* button = new QPushButton(sign, parent);
  button->setFixedSize(20, 20);
  button->setFont(zvcontrols::SystemFontOfSize(14));
  button->setStyleSheet(QStringLiteral(
      "QPushButton{border:1px solid #2291E5;border-radius:10px;color:#2291E5;background:#FFFFFF;padding:0}"
      "QPushButton:disabled{border-color:#C9CDD4;color:#C9CDD4}"
      "QPushButton:focus{border-width:2px}"));
  return button;
}

// The field has no border of its own because the widget around it draws one. That leaves room for
// the 8 pixel inset between the border and the text.
QLineEdit* FramedField(QWidget* frame) {
  auto* field = new QLineEdit(frame);
  field->setFrame(false);
  field->setFont(zvcontrols::SystemFontOfSize(12));
  field->setStyleSheet(QStringLiteral("border:none;background:transparent"));
  return field;
}

// Writes `kept` back into `field` when the cut changed what was typed.
void KeepCut(QLineEdit* field, const QString& kept) {
  // Leaving an unchanged field alone keeps its cursor and undo history, which setText would reset.
  if (field->text() == kept) return;
  // setText puts the cursor at the end, so its place is noted first and limited to the shorter
  // text: a cursor at 105 in a text cut to 100 goes to 100. setText does not emit textEdited, so
  // writing back does not start another round.
  const int cursor = std::min<int>(field->cursorPosition(), static_cast<int>(kept.size()));
  field->setText(kept);
  field->setCursorPosition(cursor);
}

}  // namespace

// ---- EditVoteItemView

EditVoteItemView::EditVoteItemView(QWidget* parent)
    : QWidget(parent),
      numberLabel_(new QLabel(this)),
      itemTextView_(new QWidget(this)),
      itemTextField_(FramedField(itemTextView_)),
      deleteButton_(RoundButton(QStringLiteral("−"), this)) {
  numberLabel_->setFont(zvcontrols::SystemFontOfSize(12));
  itemTextView_->setObjectName(QStringLiteral("itemTextView"));
  // The selector by object name keeps the border on the frame itself; without it the style would
  // also reach the child widgets.
  itemTextView_->setStyleSheet(QStringLiteral("#itemTextView{") + kFrameStyle + "}");
  deleteButton_->hide();
  connect(deleteButton_, &QPushButton::clicked, this, [this] {
    if (onDelete) onDelete(this);
  });
  // textEdited fires for the user's typing and not for setText, so filling the row from the model
  // through setContent is not reported back as an edit.
  connect(itemTextField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (onTextChanged) onTextChanged(this, text);
  });
  languageChanged();
}

void EditVoteItemView::languageChanged() { itemTextField_->setPlaceholderText(editVoteString("VoteItemPlaceholder")); }
void EditVoteItemView::setIndex(int64_t index) { numberLabel_->setText(QString::fromStdString(VoteOptionLetter(index))); }

// Called on each reload, also for rows whose text is unchanged; comparing first keeps the cursor
// where the user left it.
void EditVoteItemView::setContent(const std::string& text) {
  const QString q = QString::fromStdString(text);
  if (itemTextField_->text() != q) itemTextField_->setText(q);
}

void EditVoteItemView::setDeleteVisible(bool visible) { deleteButton_->setVisible(visible); }

// The text frame starts at 81 + 12 + 8 = 101 and ends kRightInset before the right edge. The
// button (20 high) and the frame (30 high) are centred vertically: in a row 40 high they start at
// 10 and 5. The minimum of 1 avoids a negative width in a very narrow row.
void EditVoteItemView::resizeEvent(QResizeEvent*) {
  deleteButton_->move(50, (height() - 20) / 2);
  numberLabel_->setGeometry(81, 0, 14, height());
  const int left = 81 + 12 + 8;
  itemTextView_->setGeometry(left, (height() - 30) / 2, std::max(1, width() - left - kRightInset), 30);
  itemTextField_->setGeometry(8, 0, std::max(1, itemTextView_->width() - 16), 30);
}

// ---- EditVoteItemListView

EditVoteItemListView::EditVoteItemListView(QWidget* parent) : QWidget(parent) {
  // Two rows match the two options a new SubVoteInfoModel starts with; setItems adjusts the number
  // later.
  addItemView();
  addItemView();
  updateItemListConstraints();
}

// Appends a row without placing it, so callers run updateItemListConstraints afterwards.
void EditVoteItemListView::addItemView() {
  auto* row = new EditVoteItemView(this);
  row->setIndex(static_cast<int64_t>(itemList_.size()));
  // The row's position is looked up when the callback runs, not captured when the row is made, so
  // it is its current place in itemList_.
  row->onDelete = [this](EditVoteItemView* r) {
    auto it = std::find(itemList_.begin(), itemList_.end(), r);
    if (it != itemList_.end() && onDeleteItem) onDeleteItem(it - itemList_.begin());
  };
  row->onTextChanged = [this](EditVoteItemView* r, const QString& text) {
    auto it = std::find(itemList_.begin(), itemList_.end(), r);
    if (it != itemList_.end() && onItemText) onItemText(it - itemList_.begin(), text);
  };
  // A child added to a parent that is already visible stays hidden until it is shown.
  row->show();
  itemList_.push_back(row);
}

void EditVoteItemListView::updateItemListConstraints() {
  for (size_t i = 0; i < itemList_.size(); ++i)
    itemList_[i]->setGeometry(0, kRowHeight * static_cast<int>(i), width(), kRowHeight);
  setMinimumHeight(kRowHeight * static_cast<int>(itemList_.size()));
}

void EditVoteItemListView::resizeEvent(QResizeEvent*) { updateItemListConstraints(); }

// Rows are reused by position. Deleting the first of three options destroys the last view, and the
// two left over take the texts of the second and third options. The letter and the delete button
// are set again for each row as well.
void EditVoteItemListView::setItems(const std::vector<VoteItemModel>& items) {
  while (itemList_.size() > items.size()) {
    delete itemList_.back();
    itemList_.pop_back();
  }
  while (itemList_.size() < items.size()) addItemView();
  for (size_t i = 0; i < items.size(); ++i) {
    itemList_[i]->setContent(items[i].content);
    itemList_[i]->setIndex(static_cast<int64_t>(i));
    // With two options left, the model would refuse to remove one, so the buttons appear from
    // three on.
    itemList_[i]->setDeleteVisible(itemList_.size() >= 3);
  }
  resize(width(), kRowHeight * static_cast<int>(itemList_.size()));
  // Called directly because resize sends no resize event when the size stays the same, and new
  // rows still need their place.
  updateItemListConstraints();
}

// ---- EditVoteCellView

EditVoteCellView::EditVoteCellView(QWidget* parent)
    : QWidget(parent),
      numberLabel_(new QLabel(QStringLiteral("1"), this)),
      titleView_(new QWidget(this)),
      titleTextField_(FramedField(titleView_)),
      radioButton_(new QRadioButton(this)),
      mutilSelectionButton_(new QRadioButton(this)),
      reduceCellButton_(RoundButton(QStringLiteral("−"), this)),
      addCellButton_(RoundButton(QStringLiteral("+"), this)),
      itemListView_(new EditVoteItemListView(this)),
      addItemButton_(RoundButton(QStringLiteral("+"), this)),
      addItemLabel_(new QLabel(this)) {
  numberLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  numberLabel_->setFont(zvcontrols::SystemFontOfSize(12));
  titleView_->setObjectName(QStringLiteral("titleView"));
  titleView_->setStyleSheet(QStringLiteral("#titleView{") + kFrameStyle + "}");
  for (QWidget* w : std::initializer_list<QWidget*>{radioButton_, mutilSelectionButton_, addItemLabel_})
    w->setFont(zvcontrols::SystemFontOfSize(12));
  addItemLabel_->setStyleSheet(QStringLiteral("color:#2291E5"));
  // The two buttons are switched by hand. In an auto-exclusive group Qt ignores setChecked(false)
  // on the checked button, so the pair could not be set freely in setVoteInfo.
  radioButton_->setAutoExclusive(false);
  mutilSelectionButton_->setAutoExclusive(false);
  radioButton_->setChecked(true);
  // Without the group, clicking the checked button would uncheck it, so it is checked again here
  // and one of the two stays chosen. setChecked does not emit clicked, so this does not call
  // itself.
  connect(radioButton_, &QRadioButton::clicked, this, [this] {
    radioButton_->setChecked(true);
    mutilSelectionButton_->setChecked(false);
    if (onRadio) onRadio(this, true);
  });
  connect(mutilSelectionButton_, &QRadioButton::clicked, this, [this] {
    radioButton_->setChecked(false);
    mutilSelectionButton_->setChecked(true);
    if (onRadio) onRadio(this, false);
  });
  connect(reduceCellButton_, &QPushButton::clicked, this, [this] {
    if (onReduceCell) onReduceCell(this);
  });
  connect(addCellButton_, &QPushButton::clicked, this, [this] {
    if (onAddCell) onAddCell(this);
  });
  connect(addItemButton_, &QPushButton::clicked, this, [this] {
    if (onAddItem) onAddItem(this);
  });
  connect(titleTextField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (onSubTopic) onSubTopic(this, text);
  });
  // The list knows only the option's position; the cell adds itself so that the controller can
  // find the sub-topic too.
  itemListView_->onDeleteItem = [this](int64_t option) {
    if (onReduceItem) onReduceItem(this, option);
  };
  itemListView_->onItemText = [this](int64_t option, const QString& text) {
    if (onItemText) onItemText(this, option, text);
  };
  languageChanged();
}

void EditVoteCellView::languageChanged() {
  titleTextField_->setPlaceholderText(editVoteString("VoteSubTopicPlaceholder"));
  radioButton_->setText(editVoteString("RadioSelection"));
  mutilSelectionButton_->setText(editVoteString("MultipleSelection"));
  addItemLabel_->setText(editVoteString("AddItem"));
  for (EditVoteItemView* row : itemListView_->itemList()) row->languageChanged();
}

// index counts from 0 and the label from 1: index 0 shows "1.".
void EditVoteCellView::setIndex(int64_t index) {
  index_ = index;
  numberLabel_->setText(QStringLiteral("%1.").arg(index + 1));
}

// Fills the cell from the model. setIsCanReduce has to come first, as isCanReduce_ is read here
// for the remove button.
void EditVoteCellView::setVoteInfo(const SubVoteInfoModel& sub) {
  const QString topic = QString::fromStdString(sub.subTopic);
  if (titleTextField_->text() != topic) titleTextField_->setText(topic);
  radioButton_->setChecked(sub.isRadio);
  mutilSelectionButton_->setChecked(!sub.isRadio);
  itemListView_->setItems(sub.items);
  addItemButton_->setEnabled(static_cast<int64_t>(sub.items.size()) < kMaxVoteOptions);
  reduceCellButton_->setEnabled(isCanReduce_);
  // The number of options may have changed while the cell's size did not, so the layout is run by
  // hand. The handler does not use its event, which is why a null one will do.
  resizeEvent(nullptr);
}

// Places the head line from the right edge inwards, so the title field gets what is left. With
// right at 500, a multiple choice button 80 wide starts at 362, a single choice button 60 wide at
// 294, and the title runs from 50 to 284. The list's height comes from its number of rows, and the
// add button and its label follow below it.
void EditVoteCellView::resizeEvent(QResizeEvent*) {
  const int w = width();
  numberLabel_->setGeometry(0, 16, 40, 30);
  // The head line ends where the option fields end, so the row has one
  // right edge.
  const int right = w - EditVoteItemView::kRightInset;
  addCellButton_->move(right - 20, 21);
  reduceCellButton_->move(right - 46, 21);
  const int radioWidth = std::max(radioButton_->sizeHint().width(), 60);
  const int multiWidth = std::max(mutilSelectionButton_->sizeHint().width(), 60);
  mutilSelectionButton_->setGeometry(right - 58 - multiWidth, 16, multiWidth, 30);
  radioButton_->setGeometry(right - 66 - multiWidth - radioWidth, 16, radioWidth, 30);
  // Keeps the title field at least 51 wide when the cell is too narrow for the whole head line; it
  // then runs under the buttons.
  const int titleRight = std::max(101, radioButton_->x() - 10);
  titleView_->setGeometry(50, 16, titleRight - 50, 30);
  titleTextField_->setGeometry(8, 0, std::max(1, titleView_->width() - 16), 30);
  const int listHeight = EditVoteItemListView::kRowHeight * static_cast<int>(itemListView_->itemList().size());
  itemListView_->setGeometry(0, 56, w, listHeight);
  addItemButton_->move(50, 56 + listHeight + 8);
  addItemLabel_->setGeometry(76, 56 + listHeight + 6, std::max(1, w - 76), 24);
}

// ---- DVNZVEditVoteContentVC

DVNZVEditVoteContentVC::DVNZVEditVoteContentVC(VoteCommands* commands, VoteUsersSource* users, QWidget* parent)
    : ZVViewController(parent), commands_(commands), users_(users) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  themeLabel_ = new QLabel(this);
  descriptionLabel_ = new QLabel(this);
  auto* themeView = new QWidget(this);
  auto* descView = new QWidget(this);
  for (QWidget* frame : {themeView, descView}) {
    frame->setObjectName(QStringLiteral("frameView"));
    frame->setStyleSheet(QStringLiteral("#frameView{") + kFrameStyle + "}");
    frame->setFixedHeight(30);
  }
  themeTextField_ = FramedField(themeView);
  descriptionTextField_ = FramedField(descView);
  for (auto [frame, field] : {std::pair{themeView, themeTextField_}, {descView, descriptionTextField_}}) {
    auto* inner = new QHBoxLayout(frame);
    inner->setContentsMargins(8, 0, 8, 0);
    inner->addWidget(field);
  }
  tableView_ = new QScrollArea(this);
  tableView_->setFrameShape(QFrame::NoFrame);
  tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Made without a parent because setWidget hands it to the scroll area. The area does not resize
  // its content by default, so reloadData sets the size.
  tableContent_ = new QWidget;
  tableView_->setWidget(tableContent_);
  // The rows span the visible width: laid out again whenever it changes.
  tableView_->viewport()->installEventFilter(this);
  startVoteButton_ = new QPushButton(this);
  startVoteButton_->setStyleSheet(QStringLiteral(
      "QPushButton{background:#2291E5;color:#FFFFFF;border:none;border-radius:4px;padding:6px 24px}"
      "QPushButton:disabled{background:#9CC8EE}QPushButton:focus{border:2px solid #0F5E9C}"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  form_ = new QGridLayout;
  auto* form = form_;
  form->addWidget(themeLabel_, 0, 0);
  form->addWidget(themeView, 0, 1);
  form->addWidget(descriptionLabel_, 1, 0);
  form->addWidget(descView, 1, 1);
  layout->addLayout(form);
  layout->addWidget(tableView_, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(startVoteButton_);
  bottom->addStretch();
  layout->addLayout(bottom);

  // One window serves each start of a vote; the voter list inside it is made anew when the window
  // opens and dropped when it closes.
  selectUserWnd_ = new QDialog(this);
  selectUserWnd_->setWindowModality(Qt::WindowModal);
  selectUserWnd_->resize(420, 480);
  // The layout attaches itself to the dialog, where onStartVoteButtonClicked fetches it with
  // layout() to insert the voter list.
  new QVBoxLayout(selectUserWnd_);
  connect(selectUserWnd_, &QDialog::finished, this, [this] {
    // The window closed (by its buttons or by the user): the selection goes.
    if (userListVC_) {
      userListVC_->closeHintWindow();
      // Deleted later rather than at once, since the closing can be set off by a call from the
      // list itself, which is then still running.
      userListVC_->deleteLater();
      userListVC_ = nullptr;
    }
  });

  connect(themeTextField_, &QLineEdit::textEdited, this,
          [this](const QString& text) { KeepCut(themeTextField_, model_.setTopic(text)); });
  connect(descriptionTextField_, &QLineEdit::textEdited, this,
          [this](const QString& text) { KeepCut(descriptionTextField_, model_.setDesc(text)); });
  connect(startVoteButton_, &QPushButton::clicked, this, [this] { onStartVoteButtonClicked(); });
  // Needs the widgets and the selection window made above, whose texts it sets.
  languageChanged();
  reloadData();
}

// Done here while the members still exist: closing the window runs the finished handler, which
// uses userListVC_.
DVNZVEditVoteContentVC::~DVNZVEditVoteContentVC() { closeUserListWindow(); }

void DVNZVEditVoteContentVC::languageChanged() {
  themeLabel_->setText(editVoteString("VoteTopic"));
  descriptionLabel_->setText(editVoteString("VoteDescription"));
  themeTextField_->setPlaceholderText(editVoteString("VoteTopicPlaceholder"));
  descriptionTextField_->setPlaceholderText(editVoteString("VoteDescriptionPlaceholder"));
  startVoteButton_->setText(editVoteString("StartVoting"));
  selectUserWnd_->setWindowTitle(editVoteString("SelectUsers"));
  for (EditVoteCellView* cell : cells_) cell->languageChanged();
}

// An unknown cell gives -1, which the model refuses as a row, so its edit changes nothing.
int64_t DVNZVEditVoteContentVC::RowOf(EditVoteCellView* cell) const {
  auto it = std::find(cells_.begin(), cells_.end(), cell);
  return it == cells_.end() ? -1 : it - cells_.begin();
}

// Connects a cell to the model once, when it is made. Adding and removing reload the table if the
// model accepted the change. The choice of radio button needs no reload, because the cell has
// already switched its buttons.
void DVNZVEditVoteContentVC::wireCell(EditVoteCellView* cell) {
  cell->onReduceCell = [this](EditVoteCellView* c) {
    if (model_.removeSubTopic(RowOf(c))) reloadData();
  };
  cell->onAddCell = [this](EditVoteCellView* c) {
    if (model_.addSubTopicAfter(RowOf(c))) reloadData();
  };
  cell->onAddItem = [this](EditVoteCellView* c) {
    if (model_.addItem(RowOf(c))) reloadData();
  };
  cell->onReduceItem = [this](EditVoteCellView* c, int64_t option) {
    if (model_.reduceItem(RowOf(c), option)) reloadData();
  };
  cell->onRadio = [this](EditVoteCellView* c, bool radio) { model_.setIsRadio(RowOf(c), radio); };
  cell->onSubTopic = [this](EditVoteCellView* c, const QString& text) {
    KeepCut(c->titleTextField(), model_.setSubTopic(RowOf(c), text));
  };
  cell->onItemText = [this](EditVoteCellView* c, int64_t option, const QString& text) {
    const auto& rows = c->itemListView()->itemList();
    const QString kept = model_.setItemContent(RowOf(c), option, text);
    if (option >= 0 && static_cast<size_t>(option) < rows.size())
      KeepCut(rows[static_cast<size_t>(option)]->itemTextField(), kept);
  };
}

// Brings the cells in line with the model and lays them out. Cells are added and removed at the
// end and then refilled, so cell n shows sub-topic n whichever one was removed or inserted.
void DVNZVEditVoteContentVC::reloadData() {
  const int64_t rows = model_.numberOfRows();
  while (static_cast<int64_t>(cells_.size()) > rows) {
    delete cells_.back();
    cells_.pop_back();
  }
  while (static_cast<int64_t>(cells_.size()) < rows) {
    auto* cell = new EditVoteCellView(tableContent_);
    wireCell(cell);
    cell->show();
    cells_.push_back(cell);
  }
  const int width = std::max(1, tableView_->viewport()->width());
  // The topic and description fields end where the rows below end (their
  // option fields and buttons), whether the list shows a scroll bar or not.
  const int formRight = EditVoteItemView::kRightInset + std::max(0, tableView_->width() - width);
  form_->setContentsMargins(0, 0, formRight, 0);
  double top = 0;
  for (int64_t row = 0; row < rows; ++row) {
    EditVoteCellView* cell = cells_[static_cast<size_t>(row)];
    const double h = model_.rowHeight(row);
    cell->setGeometry(0, static_cast<int>(top), width, static_cast<int>(h));
    // Set before setVoteInfo, which applies it to the remove button.
    cell->setIsCanReduce(model_.isCanReduce());
    cell->setIndex(row);
    cell->setVoteInfo(model_.voteInfo().subVoteInfos[static_cast<size_t>(row)]);
    top += h;
  }
  // Growing the content can bring in the scroll bar, which narrows the viewport and leads through
  // eventFilter to another reload at the new width. It comes last so that such a reload finds this
  // pass finished.
  tableContent_->resize(width, static_cast<int>(top));
}

void DVNZVEditVoteContentVC::resizeEvent(QResizeEvent* event) {
  ZVViewController::resizeEvent(event);
  reloadData();
}

bool DVNZVEditVoteContentVC::eventFilter(QObject* watched, QEvent* event) {
  // A scroll bar coming or going changes the viewport's width without resizing this view, so
  // resizeEvent alone would miss it. The event is still passed on.
  if (watched == tableView_->viewport() && event->type() == QEvent::Resize) reloadData();
  return ZVViewController::eventFilter(watched, event);
}

// The alert belongs to alertParent_ when one is set, otherwise to the window holding the editor.
void DVNZVEditVoteContentVC::showHintWindow(const QString& text) {
  zvcontrols::AlertSpec spec;
  spec.informative = text;
  spec.buttons = {editVoteString("mainframeWnd_btn_Ok")};
  hintWindow_ = zvcontrols::ShowAlert(alertParent_ ? alertParent_.data() : window(), spec, nullptr);
}

// The texts are checked before voters can be chosen, so an incomplete poll gets a hint and the
// window stays closed. validate answers a text key, which is looked up here for display.
void DVNZVEditVoteContentVC::onStartVoteButtonClicked() {
  if (std::optional<std::string> empty = model_.validate()) {
    showHintWindow(zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromStdString(*empty)));
    return;
  }
  if (!userListVC_) {
    userListVC_ = new DVNZVVoteUserListVC(users_, selectUserWnd_);
    userListVC_->setDelegate(this);
    selectUserWnd_->layout()->addWidget(userListVC_);
  }
  if (!selectUserWnd_->isVisible()) selectUserWnd_->open();
}

// Turns the confirmed selection into a poll. The number of voters goes into the record as
// allUserCount, so three chosen voters give 3; without a user source the creator is 0.
void DVNZVEditVoteContentVC::onConfirmStartVote(const std::vector<uint64_t>& voters, int64_t dura, bool isRemember,
                                                bool isLocalUserCanVote) {
  const uint64_t me = users_ ? users_->getLocalUserID() : 0;
  LocalStartVoteInfo start;
  start.voteInfo = model_.buildVoteInfo(me, voteID_, dura, isRemember, static_cast<int64_t>(voters.size()));
  start.LocalUserCanVote = isLocalUserCanVote;
  start.voters = voters;
  // Closes the window and drops the voter list. This follows the copying of voters into start, so
  // nothing after it depends on the caller's list.
  onCancelStartVote();
  // The handler may end this editor's item (this view is then deleted
  // later): only locals are used after it.
  VoteCommands* commands = commands_;
  // The local handler runs before the start command goes out, and both get the same poll and
  // voters.
  if (localStart_) localStart_(start);
  if (commands) commands->StartVote(me, start.voters, start.voteInfo);
}

// For a visible window, done emits finished at once, and that handler has already cleared
// userListVC_ when the check below is reached. The check covers a list whose window is not
// visible, for instance because it is hidden along with its parent.
void DVNZVEditVoteContentVC::onCancelStartVote() {
  if (selectUserWnd_->isVisible()) selectUserWnd_->done(QDialog::Rejected);
  if (userListVC_) {
    userListVC_->closeHintWindow();
    userListVC_->deleteLater();
    userListVC_ = nullptr;
  }
}

// Affects just the start button; the texts and options can still be edited while it is off.
void DVNZVEditVoteContentVC::changeUserDataState(bool on) { startVoteButton_->setEnabled(on); }

void DVNZVEditVoteContentVC::closeUserListWindow() { onCancelStartVote(); }

}  // namespace zvpolls
