// The poll items with their widgets, as the data area shows them: an
// editor item owns its DVNZVEditVoteContentVC, an answering item owns its
// ReceiveVoteModel (shared with its DVNZVReceiveVoteVC). The factory makes
// them for the manager; UserMgrVoteUsers answers who is in the room from
// the user manager adaptor.
//
//   MeetingVoteCommands commands(room.get());
//   platform::QtTimers clock;
//   UserMgrVoteUsers users(data.userMgr().get());
//   WidgetVoteItemFactory factory(&commands, &clock, &users);
//   MultipleVoteManage polls(&factory, &host);
//   factory.setLocalStart([&](const LocalStartVoteInfo& s) { polls.localStartVote(s); });
//
// An item's view goes with the item: hidden at once and deleted by Qt's
// loop (never inside the call that ended the item). Main thread only;
// everything given to the factory must outlive the items.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>

#include "app/ui/polls/edit_vote_views.h"
#include "app/ui/polls/multiple_vote_manage.h"
#include "app/ui/polls/receive_vote_model.h"
#include "app/ui/polls/receive_vote_view.h"
#include "app/ui/polls/vote_items.h"
#include "app/ui/polls/vote_user_list_view.h"
#include "platform/one_shot_timers.h"

namespace zvadaptors {
class UserMgrAdaptor;
}

namespace zvpolls {

class UserMgrVoteUsers : public VoteUsersSource {
 public:
  explicit UserMgrVoteUsers(zvadaptors::UserMgrAdaptor* users) : users_(users) {}
  void getUserList(std::vector<zvmodels::RoomUserInfoObj>* users) override;
  bool getLocalUser(zvmodels::RoomUserInfoObj* user) override;
  uint64_t getLocalUserID() override;

 private:
  zvadaptors::UserMgrAdaptor* users_;
};

class EditVoteItem : public VoteEditorItem {
 public:
  EditVoteItem(VoteCommands* commands, VoteUsersSource* users, DVNZVEditVoteContentVC::LocalStart start);
  ~EditVoteItem() override;
  void setInt_UserData(uint64_t id) override;
  QWidget* view() override { return view_; }
  void changeUserDataState(bool canStart) override;
  void closeUserListWindow() override;
  DVNZVEditVoteContentVC* editor() const { return view_; }

 private:
  QPointer<DVNZVEditVoteContentVC> view_;
};

class ReceiveVoteItem : public VoteAnswerItem {
 public:
  ReceiveVoteItem(VoteCommands* commands, platform::OneShotTimers* clock);
  ~ReceiveVoteItem() override;
  ReceiveVoteModel& model() override { return *model_; }
  // Made on first use, after the manager loaded the model.
  QWidget* view() override;
  DVNZVReceiveVoteVC* receiveView();
  void onItemClosed() override;

 private:
  std::shared_ptr<ReceiveVoteModel> model_;
  QPointer<DVNZVReceiveVoteVC> view_;
};

class WidgetVoteItemFactory : public VoteItemFactory {
 public:
  WidgetVoteItemFactory(VoteCommands* commands, platform::OneShotTimers* clock, VoteUsersSource* users)
      : commands_(commands), clock_(clock), users_(users) {}
  void setLocalStart(DVNZVEditVoteContentVC::LocalStart start) { localStart_ = std::move(start); }
  std::unique_ptr<VoteEditorItem> makeEditor() override;
  std::unique_ptr<VoteAnswerItem> makeAnswer() override;

 private:
  VoteCommands* commands_;
  platform::OneShotTimers* clock_;
  VoteUsersSource* users_;
  DVNZVEditVoteContentVC::LocalStart localStart_;
};

}  // namespace zvpolls
