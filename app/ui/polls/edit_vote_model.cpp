/*
 * Holds the poll being written as plain values and applies edits addressed by row and option
 * index. Text setters find their field through Row and save through Store, which hands back the
 * text it kept so that the caller can correct what is on screen. Adding or removing answers false
 * and leaves the poll as it was when the index or the bounds forbid it. validate and buildVoteInfo
 * are separate steps: building copies the texts as they stand, so the caller validates first.
 */
#include "app/ui/polls/edit_vote_model.h"

#include "app/ui/controls/strings/string_detection.h"
#include "app/ui/polls/vote_letters.h"

namespace zvpolls {

// units counts UTF-16 code units and points counts characters. With limit 2, an "a" followed by an
// emoji stored as a surrogate pair moves units to 1, then to 3, so left(3) keeps both whole. An
// unpaired surrogate counts as one character.
QString CutVoteText(const QString& text, qsizetype limit) {
  qsizetype units = 0;
  qsizetype points = 0;
  while (units < text.size() && points < limit) {
    const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate();
    units += pair ? 2 : 1;
    ++points;
  }
  return units >= text.size() ? text : text.left(units);
}

namespace {

bool Empty(const std::string& text) { return zvcontrols::StringDetection::zv_isEmptyString(QString::fromStdString(text)); }

QString Store(std::string* field, const QString& text) {
  QString kept = CutVoteText(text);
  *field = kept.toStdString();
  return kept;
}

}  // namespace

// The pointer leads into the vector, so it must not be kept across adding or removing a sub-topic.
SubVoteInfoModel* EditVoteModel::Row(int64_t row) {
  if (row < 0 || row >= numberOfRows()) return nullptr;
  return &voteInfo_.subVoteInfos[static_cast<size_t>(row)];
}

QString EditVoteModel::setTopic(const QString& text) { return Store(&voteInfo_.topic, text); }
QString EditVoteModel::setDesc(const QString& text) { return Store(&voteInfo_.desc, text); }

// A row outside the list stores nothing, but the answer is still cut, so the caller's field obeys
// the limit either way.
QString EditVoteModel::setSubTopic(int64_t row, const QString& text) {
  SubVoteInfoModel* sub = Row(row);
  return sub ? Store(&sub->subTopic, text) : CutVoteText(text);
}

QString EditVoteModel::setItemContent(int64_t row, int64_t option, const QString& text) {
  SubVoteInfoModel* sub = Row(row);
  if (!sub || option < 0 || option >= static_cast<int64_t>(sub->items.size())) return CutVoteText(text);
  return Store(&sub->items[static_cast<size_t>(option)].content, text);
}

bool EditVoteModel::setIsRadio(int64_t row, bool radio) {
  SubVoteInfoModel* sub = Row(row);
  if (!sub) return false;
  sub->isRadio = radio;
  return true;
}

bool EditVoteModel::removeSubTopic(int64_t row) {
  if (!Row(row) || !isCanReduce()) return false;
  voteInfo_.subVoteInfos.erase(voteInfo_.subVoteInfos.begin() + row);
  return true;
}

bool EditVoteModel::addSubTopicAfter(int64_t row) {
  if (!Row(row)) return false;
  voteInfo_.subVoteInfos.insert(voteInfo_.subVoteInfos.begin() + row + 1, SubVoteInfoModel{});
  return true;
}

// A new option starts empty, so validate reports it until it gets a text.
bool EditVoteModel::addItem(int64_t row) {
  SubVoteInfoModel* sub = Row(row);
  if (!sub || static_cast<int64_t>(sub->items.size()) >= kMaxVoteOptions) return false;
  sub->items.emplace_back();
  return true;
}

bool EditVoteModel::reduceItem(int64_t row, int64_t option) {
  SubVoteInfoModel* sub = Row(row);
  if (!sub || option < 0 || option >= static_cast<int64_t>(sub->items.size()) ||
      static_cast<int64_t>(sub->items.size()) <= kMinVoteOptions)
    return false;
  sub->items.erase(sub->items.begin() + option);
  return true;
}

// A new sub-topic with its two options gets 92 + 40 * 2 = 172.
double EditVoteModel::rowHeight(int64_t row) const {
  if (row < 0 || row >= numberOfRows()) return 0;
  return kRowBase + kRowPerOption * static_cast<double>(voteInfo_.subVoteInfos[static_cast<size_t>(row)].items.size());
}

std::optional<std::string> EditVoteModel::validate() const {
  if (Empty(voteInfo_.topic)) return std::string("TopicEmptyHint");
  if (Empty(voteInfo_.desc)) return std::string("DescEmptyHint");
  for (const SubVoteInfoModel& sub : voteInfo_.subVoteInfos) {
    if (Empty(sub.subTopic)) return std::string("SubTopicEmptyHint");
    for (const VoteItemModel& item : sub.items)
      if (Empty(item.content)) return std::string("ItemEmptyHint");
  }
  return std::nullopt;
}

zvmodels::VoteInfoObj EditVoteModel::buildVoteInfo(uint64_t creatorID, uint64_t voteID, int64_t dura, bool remember,
                                                   int64_t voterCount) const {
  zvmodels::VoteInfoObj info;
  info.creatorID = creatorID;
  info.voteID = voteID;
  info.name = voteInfo_.topic;
  info.desc = voteInfo_.desc;
  info.dura = dura;
  info.isRememberNameVote = remember ? 1 : 0;
  info.allUserCount = voterCount;
  for (const SubVoteInfoModel& sub : voteInfo_.subVoteInfos) {
    zvmodels::VoteItemObj item;
    item.content = sub.subTopic;
    // 1 stands for single choice, 2 for multiple choice. Of each option only the text is copied,
    // not isSelected.
    item.type = sub.isRadio ? 1 : 2;
    for (const VoteItemModel& option : sub.items) item.optionList.push_back(zvmodels::VoteOptionObj{option.content});
    info.itemList.push_back(std::move(item));
  }
  return info;
}

}  // namespace zvpolls
