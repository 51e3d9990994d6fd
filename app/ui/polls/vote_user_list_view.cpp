/*
 * Builds the voter selection pane and turns its clicks into calls on the model. The list is filled
 * once, in the constructor: the source's participants go into the model, and reloadRows draws a
 * row for each entry. Later clicks on rows or on the select-all box change the model first, and
 * the ticks and the OK button follow. Confirming passes the local user's record, the duration text
 * and the named voting tick to the model, whose outcome decides between a hint, a disabled OK
 * button and the call to the delegate.
 */
#include "app/ui/polls/vote_user_list_view.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui/controls/alert.h"
#include "app/ui/controls/peer_text.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/text_fields.h"

namespace zvpolls {

namespace {
// Named as the table's own lookup so the check of the tables sees every key.
QString voterListString(const char* key) {
  return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromLatin1(key));
}
constexpr int kRowHeight = 30;
}  // namespace

DVNVoteUserListCell::DVNVoteUserListCell(QWidget* parent)
    : QWidget(parent), selectorButton_(new QCheckBox(this)), nameLabel_(new QLabel(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 0, 12, 0);
  layout->addWidget(selectorButton_);
  layout->addWidget(nameLabel_, 1);
  // Names come from other participants; as plain text, a name holding HTML is shown as typed
  // instead of being formatted.
  nameLabel_->setTextFormat(Qt::PlainText);
  // Needed for the striping: without it the Window colour that reloadRows puts in the palette
  // would not be painted.
  setAutoFillBackground(true);
  // QCheckBox emits clicked for a user's click but not for setChecked, so setIsSelected can redraw
  // a row without calling the delegate back.
  connect(selectorButton_, &QCheckBox::clicked, this, [this](bool on) {
    if (delegate_) delegate_(this, on);
  });
}

void DVNVoteUserListCell::setIsSelected(bool selected) { selectorButton_->setChecked(selected); }
bool DVNVoteUserListCell::isSelected() const { return selectorButton_->isChecked(); }
void DVNVoteUserListCell::setName(const std::string& name) { nameLabel_->setText(zvcontrols::PeerText(name)); }

DVNZVVoteUserListVC::DVNZVVoteUserListVC(VoteUsersSource* users, QWidget* parent)
    : ZVViewController(parent), users_(users) {
  selectUserLabel_ = new QLabel(this);
  allUserLabel_ = new QLabel(this);
  remeberUserNameLabel_ = new QLabel(this);
  duraTimeLabel_ = new QLabel(this);
  minuteLabel_ = new QLabel(this);
  selectAllButton_ = new QCheckBox(this);
  rememberUserNameButton_ = new QCheckBox(this);
  reduceTimeButton_ = new QPushButton(QStringLiteral("−"), this);
  addTimeButton_ = new QPushButton(QStringLiteral("+"), this);
  cancelButton_ = new QPushButton(this);
  okButton_ = new QPushButton(this);
  okButton_->setDefault(true);
  timeTextField_ = new zvcontrols::BRNumberField(this);
  // This limit is wider than the model's 1 to 99, so a typed 150 is left for confirm to refuse
  // with the time limit hint.
  timeTextField_->setMax(999);
  timeTextField_->setText(QStringLiteral("15"));
  timeTextField_->setFixedWidth(48);
  timeTextField_->setAlignment(Qt::AlignCenter);
  for (QPushButton* b : {reduceTimeButton_, addTimeButton_}) b->setFixedSize(26, 26);
  allUserTableView_ = new QScrollArea(this);
  allUserTableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  allUserTableView_->setWidgetResizable(true);
  allUserTableView_->setStyleSheet(QStringLiteral("QScrollArea{border:1px solid #E6E7E8}"));
  // Created without a parent because setWidget below hands it to the scroll area, which then owns
  // it.
  tableContent_ = new QWidget;
  auto* rowsLayout = new QVBoxLayout(tableContent_);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  rowsLayout->setSpacing(0);
  // The stretch stays the last layout item and keeps a short list at the top; reloadRows inserts
  // rows ahead of it.
  rowsLayout->addStretch();
  allUserTableView_->setWidget(tableContent_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(selectUserLabel_);
  auto* selectAllView = new QWidget(this);
  selectAllView->setObjectName(QStringLiteral("selectAllView"));
  selectAllView->setStyleSheet(QStringLiteral("#selectAllView{border:1px solid #E6E7E8}"));
  auto* allRow = new QHBoxLayout(selectAllView);
  allRow->setContentsMargins(12, 4, 12, 4);
  allRow->addWidget(selectAllButton_);
  allRow->addWidget(allUserLabel_, 1);
  layout->addWidget(selectAllView);
  layout->addWidget(allUserTableView_, 1);
  auto* options = new QHBoxLayout;
  options->addWidget(rememberUserNameButton_);
  options->addWidget(remeberUserNameLabel_);
  options->addStretch();
  options->addWidget(duraTimeLabel_);
  options->addWidget(reduceTimeButton_);
  options->addWidget(timeTextField_);
  options->addWidget(addTimeButton_);
  options->addWidget(minuteLabel_);
  layout->addLayout(options);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancelButton_);
  buttons->addWidget(okButton_);
  layout->addLayout(buttons);

  connect(selectAllButton_, &QCheckBox::clicked, this, [this] { onSelectAllUserButtonClicked(); });
  connect(reduceTimeButton_, &QPushButton::clicked, this, [this] { onReduceTimeButtonClicked(); });
  connect(addTimeButton_, &QPushButton::clicked, this, [this] { onAddTimeButtonClicked(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { onCancelButtonClicked(); });
  connect(okButton_, &QPushButton::clicked, this, [this] { onConfirmButtonClicked(); });

  // Sets the texts, so it must come after the labels and buttons exist. Called from a constructor,
  // it runs this class's version even if a subclass overrides it.
  languageChanged();
  std::vector<zvmodels::RoomUserInfoObj> list;
  // With no source the list stays empty and the pane opens without rows.
  if (users_) users_->getUserList(&list);
  model_.fill(list);
  selectAllButton_->setChecked(model_.isSelectAllUsers());
  reloadRows();
}

// The hint belongs to the surrounding window, not to this view, so it is closed here instead of
// being left open after the view is gone.
DVNZVVoteUserListVC::~DVNZVVoteUserListVC() { closeHintWindow(); }

void DVNZVVoteUserListVC::languageChanged() {
  selectUserLabel_->setText(voterListString("PleaseSelectUsers"));
  allUserLabel_->setText(voterListString("AllUsers"));
  remeberUserNameLabel_->setText(voterListString("RegisteredVote"));
  duraTimeLabel_->setText(voterListString("SetDuraTime"));
  minuteLabel_->setText(voterListString("Seconds"));
  cancelButton_->setText(voterListString("mainframeWnd_btn_Cancel"));
  okButton_->setText(voterListString("mainframeWnd_btn_Ok"));
}

// Makes rows_ match the model entry for entry, reusing existing cells. The equal order matters:
// voteUserListCell takes a cell's position in rows_ as its row in the model.
void DVNZVVoteUserListVC::reloadRows() {
  auto* layout = static_cast<QVBoxLayout*>(tableContent_->layout());
  const auto& list = model_.userList();
  while (rows_.size() > list.size()) {
    // Deleting the widget also takes it out of the layout; the pointer is dropped right after, so
    // rows_ keeps no dangling entry.
    delete rows_.back();
    rows_.pop_back();
  }
  while (rows_.size() < list.size()) {
    auto* row = new DVNVoteUserListCell(tableContent_);
    row->setFixedHeight(kRowHeight);
    row->setDelegate([this](DVNVoteUserListCell* c, bool on) { voteUserListCell(c, on); });
    // rows_.size() is the index just past the last row, which is where the stretch sits. With two
    // rows present, the new one goes in at 2 and pushes the stretch to 3.
    layout->insertWidget(static_cast<int>(rows_.size()), row);
    rows_.push_back(row);
  }
  for (size_t i = 0; i < list.size(); ++i) {
    rows_[i]->setName(list[i].name);
    rows_[i]->setIsSelected(list[i].isSelected);
    QPalette palette = rows_[i]->palette();
    // Rows alternate by index: 0 is white, 1 is light grey, 2 is white again.
    palette.setColor(QPalette::Window, i % 2 ? QColor(0xF8, 0xF8, 0xF8) : QColor(0xFF, 0xFF, 0xFF));
    rows_[i]->setPalette(palette);
  }
}

void DVNZVVoteUserListVC::voteUserListCell(DVNVoteUserListCell* cell, bool on) {
  auto it = std::find(rows_.begin(), rows_.end(), cell);
  // With three rows all chosen, unticking the second gives index 1 and calls setSelected(1,
  // false). The select-all box then clears, while OK stays enabled because two voters remain.
  if (it != rows_.end()) model_.setSelected(it - rows_.begin(), on);
  selectAllButton_->setChecked(model_.isSelectAllUsers());
  okButton_->setEnabled(model_.isSelectUser());
}

void DVNZVVoteUserListVC::onSelectAllUserButtonClicked() {
  // Qt has already toggled the box when clicked arrives, so isChecked is the new state and not the
  // one before the click.
  model_.selectAll(selectAllButton_->isChecked());
  okButton_->setEnabled(selectAllButton_->isChecked());
  reloadRows();
}

void DVNZVVoteUserListVC::onReduceTimeButtonClicked() {
  // The model parses the raw text and returns the new number, so the field may hold anything, even
  // nothing, when the button is pressed.
  timeTextField_->setText(QString::number(VoteUserListModel::reduceTime(timeTextField_->text().toStdString())));
}

void DVNZVVoteUserListVC::onAddTimeButtonClicked() {
  timeTextField_->setText(QString::number(VoteUserListModel::addTime(timeTextField_->text().toStdString())));
}

void DVNZVVoteUserListVC::onCancelButtonClicked() {
  if (delegate_) delegate_->onCancelStartVote();
}

void DVNZVVoteUserListVC::onConfirmButtonClicked() {
  zvmodels::RoomUserInfoObj local;
  // A null record tells the model the local user is unknown; the default-filled one is not passed
  // off as a real participant.
  const bool known = users_ && users_->getLocalUser(&local);
  VoteUserListModel::Confirm c =
      model_.confirm(known ? &local : nullptr, timeTextField_->text().toStdString(), rememberUserNameButton_->isChecked());
  switch (c.outcome) {
    case VoteUserListModel::kNotPresenter:
      showHintWindow(voterListString("OnlySpeakerCanVote"));
      return;
    case VoteUserListModel::kBadDuration:
      showHintWindow(voterListString("TimeLimitHint"));
      return;
    case VoteUserListModel::kNobodyChosen:
      // No hint here: the button goes grey until a row click or the select-all box enables it
      // again.
      okButton_->setEnabled(false);
      return;
    case VoteUserListModel::kConfirmed:
      break;
  }
  // Reached only for kConfirmed. The pane does not close itself; that is left to the delegate.
  if (delegate_) delegate_->onConfirmStartVote(c.voters, c.dura, c.isRemember, c.isLocalUserCanVote);
}

void DVNZVVoteUserListVC::showHintWindow(const QString& text) {
  // One hint at a time: pressing OK again while a hint is up does not stack a second one.
  if (hintWindow_ && hintWindow_->isVisible()) return;
  zvcontrols::AlertSpec spec;
  spec.informative = text;
  spec.buttons = {voterListString("mainframeWnd_btn_Ok")};
  hintWindow_ = zvcontrols::ShowAlert(window(), spec, nullptr);
}

void DVNZVVoteUserListVC::closeHintWindow() {
  // hintWindow_ is a QPointer and turns null when the box is destroyed, so a hint that has already
  // been deleted is not touched here.
  if (hintWindow_ && hintWindow_->isVisible()) hintWindow_->done(0);
  hintWindow_ = nullptr;
}

}  // namespace zvpolls
