/*
 * Keeps the poll items of a meeting in one list and turns local requests and core notifications
 * into changes of it. A new item is configured, stored in voteItems_ and only then announced
 * through a callback, so the callback's raw pointer refers to an item the list already owns.
 * Leaving goes the other way round: the callback or the replacing item comes first, then
 * removeItem. Notifications find their item by poll id plus the sender or creator, and the
 * counting itself is left to the item's model.
 */
#include "app/ui/polls/multiple_vote_manage.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>

#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/strings/zv_log_adaptor.h"
#include "app/ui/polls/receive_vote_model.h"

namespace zvpolls {

namespace {
// The number of the last poll name given in this process.
std::atomic<uint64_t> g_lastVoteNumber{0};
}  // namespace

MultipleVoteManage::MultipleVoteManage(VoteItemFactory* factory, VoteWindowHost* host)
    : factory_(factory), host_(host) {}

MultipleVoteManage::~MultipleVoteManage() {
  // Items are told they are closing while the whole list still exists; the vector destroys them
  // afterwards.
  for (auto& item : voteItems_) item->onItemClosed();
}

void MultipleVoteManage::defineVoteUICallbacks(CreateVote create, StartVote start, CloseVote close) {
  createVote_ = std::move(create);
  startVote_ = std::move(start);
  closeVote_ = std::move(close);
}

std::string MultipleVoteManage::voteName() {
  // Incremented before use, so the first name ends in 1. Closing a poll does not give its number
  // back.
  const uint64_t n = ++g_lastVoteNumber;
  return (zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("ElectronicVoting")) + " " +
          QString::number(n))
      .toStdString();
}

std::optional<QString> MultipleVoteManage::createNewVote(uint64_t voteId) {
  // Answering items count too: two editors and three running polls already reach the limit.
  if (voteItems_.size() >= kMaxLocalPolls)
    return zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("BroadcastmaxVotingNumber"));
  std::unique_ptr<VoteEditorItem> editor = factory_->makeEditor();
  if (!editor) return std::nullopt;
  editor->setInt_UserData(voteId);
  editor->setItemType(kPollItemType);
  editor->setName(voteName());
  // Taken before the move; it stays valid because the vector holds pointers, so growing it does
  // not move the item itself.
  VoteEditorItem* raw = editor.get();
  voteItems_.push_back(std::move(editor));
  if (createVote_) createVote_(raw, voteId, raw->name());
  return std::nullopt;
}

VoteDataItem* MultipleVoteManage::findItemCtrl(uint64_t voteId) const {
  for (const auto& item : voteItems_)
    if (item->int_UserData() == voteId) return item.get();
  return nullptr;
}

VoteEditorItem* MultipleVoteManage::findEditor(uint64_t voteId) const {
  for (const auto& item : voteItems_)
    if (item->isEditor() && item->int_UserData() == voteId) return static_cast<VoteEditorItem*>(item.get());
  return nullptr;
}

// With a creator, an exact match wins and the first item with the same id is only the fallback, so
// callers that need the exact creator must check it again, as OnStartVote does. Without a creator,
// the first item with the id is returned at once.
VoteAnswerItem* MultipleVoteManage::findAnswer(uint64_t voteId, std::optional<uint64_t> creator) const {
  VoteAnswerItem* first = nullptr;
  for (const auto& item : voteItems_) {
    if (item->isEditor() || item->int_UserData() != voteId) continue;
    auto* answer = static_cast<VoteAnswerItem*>(item.get());
    if (!creator || answer->model().voteInfo().creatorID == *creator) return answer;
    if (!first) first = answer;
  }
  return creator ? first : nullptr;
}

VoteAnswerItem* MultipleVoteManage::startVote(VoteDataItem* previous, bool isLocalVote,
                                              const zvmodels::VoteInfoObj& info, bool isCanVote,
                                              const std::vector<uint64_t>* voters) {
  std::unique_ptr<VoteAnswerItem> answer = factory_->makeAnswer();
  if (!answer) return nullptr;
  answer->model().setVoteInfo(info);
  answer->setInt_UserData(info.voteID);
  answer->setItemType(kPollItemType);
  answer->model().setIsCanVote(isCanVote);
  if (voters) answer->model().setVoterIDs(*voters);
  // A locally started poll keeps its editor's name and uses up no new number, so previous must
  // still be alive here.
  answer->setName(isLocalVote && previous ? previous->name() : voteName());
  VoteAnswerItem* raw = answer.get();
  voteItems_.push_back(std::move(answer));
  // load() starts the count-down and copies the can-vote flag into the button state, so the poll
  // data and that flag must be set before it.
  raw->model().load(host_ ? host_->getLocalUserID() : 0);
  if (startVote_) startVote_(previous, raw, info.voteID, isLocalVote, raw->name());
  showDataAreaLayout();
  return raw;
}

void MultipleVoteManage::showDataAreaLayout() {
  if (!host_) return;
  zvmodels::RoomWndStateObj state;
  state.copy(host_->MainframeWndState());
  if (state.layoutMode == kStandardLayout || state.layoutMode == kTrainLayout) return;
  auto& blocks = state.tabArea.dataBlockList;
  const int32_t selected = state.tabArea.userData;
  // The selected index comes from the layout state and may be negative or past the end; the block
  // pointer may also be null.
  if (selected >= 0 && static_cast<size_t>(selected) < blocks.size() && blocks[static_cast<size_t>(selected)])
    blocks[static_cast<size_t>(selected)]->dataType = kPollTabDataType;
  state.layoutMode = kStandardLayout;
  state.splitArea.userData = 0;
  host_->meetingRoomWndStateChanged(state);
  host_->setWndState(state);
}

void MultipleVoteManage::localStartVote(const LocalStartVoteInfo& start) {
  VoteEditorItem* editor = findEditor(start.voteInfo.voteID);
  startVote(editor, true, start.voteInfo, start.LocalUserCanVote, &start.voters);
  // Removed last, because startVote reads the editor's name and passes it to the callback. If the
  // callback already removed it, removeItem finds no match and returns false.
  if (editor) removeItem(editor);
}

void MultipleVoteManage::OnStartVote(uint64_t /*src*/, const zvmodels::VoteInfoObj& info) {
  if (host_ && host_->getLocalUserID() == info.creatorID) return;  // our own poll, already open
  VoteAnswerItem* open = findAnswer(info.voteID, info.creatorID);
  // findAnswer may have fallen back to another creator's poll with this id. Only a true match is
  // restarted in place; otherwise a second item is opened beside it.
  if (open && open->model().voteInfo().creatorID == info.creatorID) {
    open->model().remoteUpdateVoteInfo(info);
    return;
  }
  startVote(open ? static_cast<VoteDataItem*>(open) : findItemCtrl(info.voteID), false, info, true);
}

void MultipleVoteManage::OnStopVote(uint64_t src, uint64_t voteId) {
  if (VoteAnswerItem* answer = findAnswer(voteId, src)) answer->model().stopVote(true);
}

void MultipleVoteManage::OnCloseVote(uint64_t src, uint64_t voteId) {
  VoteDataItem* item = findAnswer(voteId, src);
  if (!item) item = findItemCtrl(voteId);
  // Called before removal so the data area can still use the item, and also with null when no item
  // has the id.
  if (closeVote_) closeVote_(item, voteId);
  if (item) removeItem(item);
}

void MultipleVoteManage::OnBrdVoteResult(uint64_t /*src*/, const zvmodels::VoteInfoObj& /*info*/) {
  // No client sends result broadcasts; nothing is shown for one.
}

void MultipleVoteManage::OnVoteResult(uint64_t voter, uint64_t voteId, bool giveUp,
                                      const std::vector<zvmodels::VoteResultItemObj>& result) {
  const std::optional<uint64_t> me = host_ ? std::optional<uint64_t>(host_->getLocalUserID()) : std::nullopt;
  VoteAnswerItem* answer = findAnswer(voteId, me);
  if (!answer) {
    zvcontrols::ZVLogAdaptor::LogWithFormat("vote of user %" PRIu64 " for unknown poll %" PRIu64 " ignored", voter,
                                            voteId);
    return;
  }
  // The creator's own vote is counted by its view when it is cast.
  if (voter == answer->model().voteInfo().creatorID) return;
  answer->model().updateVoteResult(voter, voteId, giveUp, result);
}

void MultipleVoteManage::OnUserDataState(uint64_t /*user*/, uint8_t dataState) {
  // The isEditor() test is what makes the static_cast valid.
  for (auto& item : voteItems_)
    if (item->isEditor()) static_cast<VoteEditorItem*>(item.get())->changeUserDataState(dataState == 2);
}

bool MultipleVoteManage::removeItem(VoteDataItem* item) {
  auto it = std::find_if(voteItems_.begin(), voteItems_.end(), [item](const auto& p) { return p.get() == item; });
  if (it == voteItems_.end()) return false;
  // Taken out of the list before onItemClosed() runs, so a lookup made during that call no longer
  // finds it. It is destroyed on return.
  std::unique_ptr<VoteDataItem> gone = std::move(*it);
  voteItems_.erase(it);
  gone->onItemClosed();
  return true;
}

}  // namespace zvpolls
