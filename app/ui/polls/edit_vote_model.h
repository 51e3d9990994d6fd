// The poll being written in the editor, and its rules: texts of at most 100
// characters (cut between characters, never inside one), at least one
// sub-topic, 2 to 20 options per sub-topic, the order in which empty fields
// are reported, the row heights, and the poll record built from it when the
// voters are confirmed.
//
//   EditVoteModel edit;
//   edit.setTopic(text);
//   if (auto hint = edit.validate()) showHint(*hint);   // a text key
//   VoteInfoObj poll = edit.buildVoteInfo(me, reservedId, 15, false, 3);
//
// Threads: main thread (plain values).
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/models/params/vote_objs.h"

namespace zvpolls {

inline constexpr qsizetype kVoteTextLimit = 100;

// `text` cut to its first `limit` characters (Unicode code points), so a
// surrogate pair is never split.
QString CutVoteText(const QString& text, qsizetype limit = kVoteTextLimit);

struct VoteItemModel {
  bool isSelected = false;
  std::string content;
};

struct SubVoteInfoModel {
  bool isRadio = true;
  std::string subTopic;
  std::vector<VoteItemModel> items = std::vector<VoteItemModel>(2);
};

struct VoteInfoModel {
  std::string topic;
  std::string desc;
  std::vector<SubVoteInfoModel> subVoteInfos = std::vector<SubVoteInfoModel>(1);
};

class EditVoteModel {
 public:
  static constexpr double kRowBase = 92;
  static constexpr double kRowPerOption = 40;

  VoteInfoModel& voteInfo() { return voteInfo_; }
  const VoteInfoModel& voteInfo() const { return voteInfo_; }

  // Each setter cuts the text to 100 characters and answers what it kept.
  QString setTopic(const QString& text);
  QString setDesc(const QString& text);
  QString setSubTopic(int64_t row, const QString& text);
  QString setItemContent(int64_t row, int64_t option, const QString& text);
  bool setIsRadio(int64_t row, bool radio);

  // Structural changes; false (nothing changed) outside the lists or the
  // bounds: the last sub-topic stays, options stay between 2 and 20.
  bool removeSubTopic(int64_t row);
  bool addSubTopicAfter(int64_t row);
  bool addItem(int64_t row);
  bool reduceItem(int64_t row, int64_t option);

  int64_t numberOfRows() const { return static_cast<int64_t>(voteInfo_.subVoteInfos.size()); }
  // 92 + 40 per option; 0 outside the list.
  double rowHeight(int64_t row) const;
  bool isCanReduce() const { return voteInfo_.subVoteInfos.size() > 1; }

  // The key of the first empty text, in the order topic, description, then
  // per sub-topic its question and its options; nothing when all are set.
  std::optional<std::string> validate() const;

  zvmodels::VoteInfoObj buildVoteInfo(uint64_t creatorID, uint64_t voteID, int64_t dura, bool remember,
                                      int64_t voterCount) const;

 private:
  SubVoteInfoModel* Row(int64_t row);
  VoteInfoModel voteInfo_;
};

}  // namespace zvpolls
