/*
 * Ties the lifetime of poll items to their widgets and models. The factory passes its stored
 * pointers to each new item; an editor item builds its view at once, an answering item builds only
 * the model and leaves the view until someone asks for it. Views are held through QPointer, which
 * turns null if Qt destroys the widget first, hence the checks before use.
 */
#include "app/ui/polls/vote_item_widgets.h"

#include "app/adaptors/users/user_mgr_adaptor.h"

namespace zvpolls {

namespace {
// Deletion waits for the event loop because the item may be ending inside one of the view's own
// signal handlers.
void Retire(QWidget* view) {
  if (!view) return;
  view->hide();
  view->deleteLater();
}
}  // namespace

void UserMgrVoteUsers::getUserList(std::vector<zvmodels::RoomUserInfoObj>* users) {
  if (users_ && users) users_->getUserList(users);
}

bool UserMgrVoteUsers::getLocalUser(zvmodels::RoomUserInfoObj* user) {
  return users_ && user && users_->getLocalUser(user);
}

uint64_t UserMgrVoteUsers::getLocalUserID() { return users_ ? users_->getLocalUserID() : 0; }

EditVoteItem::EditVoteItem(VoteCommands* commands, VoteUsersSource* users, DVNZVEditVoteContentVC::LocalStart start)
    : view_(new DVNZVEditVoteContentVC(commands, users)) {
  view_->setLocalStart(std::move(start));
}

EditVoteItem::~EditVoteItem() {
  if (view_) view_->closeUserListWindow();
  Retire(view_);
}

// The id is kept twice, in the item for the manager and in the view, so both must be updated
// together.
void EditVoteItem::setInt_UserData(uint64_t id) {
  VoteEditorItem::setInt_UserData(id);
  if (view_) view_->setVoteID(id);
}

void EditVoteItem::changeUserDataState(bool canStart) {
  if (view_) view_->changeUserDataState(canStart);
}

void EditVoteItem::closeUserListWindow() {
  if (view_) view_->closeUserListWindow();
}

ReceiveVoteItem::ReceiveVoteItem(VoteCommands* commands, platform::OneShotTimers* clock)
    : model_(std::make_shared<ReceiveVoteModel>(commands, clock, QtTextMeasure())) {}

// The model is told to stop before the view goes. The view was built with the same shared pointer,
// so the model need not die with the item.
ReceiveVoteItem::~ReceiveVoteItem() {
  model_->onItemClosed();
  Retire(view_);
}

// Repeated calls return the same view; a new one is built on the same model only if none exists or
// Qt has destroyed it.
DVNZVReceiveVoteVC* ReceiveVoteItem::receiveView() {
  if (!view_) view_ = new DVNZVReceiveVoteVC(model_);
  return view_;
}

QWidget* ReceiveVoteItem::view() { return receiveView(); }

void ReceiveVoteItem::onItemClosed() { model_->onItemClosed(); }

std::unique_ptr<VoteEditorItem> WidgetVoteItemFactory::makeEditor() {
  return std::make_unique<EditVoteItem>(commands_, users_, localStart_);
}

std::unique_ptr<VoteAnswerItem> WidgetVoteItemFactory::makeAnswer() {
  return std::make_unique<ReceiveVoteItem>(commands_, clock_);
}

}  // namespace zvpolls
