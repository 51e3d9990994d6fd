// The poll items of the meeting window's data area, as the poll manager
// sees them: each is one tab (item type 3, its poll id as user data, the tab
// title as name). An editor item is a poll being written; an answering item
// is a running poll, backed by its ReceiveVoteModel. The widget classes
// implement these; tests may implement them without widgets.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <string>

class QWidget;

namespace zvpolls {

class ReceiveVoteModel;

inline constexpr int32_t kPollItemType = 3;
inline constexpr int32_t kPollTabDataType = 5;

class VoteDataItem {
 public:
  virtual ~VoteDataItem() = default;

  int32_t itemType() const { return itemType_; }
  void setItemType(int32_t type) { itemType_ = type; }
  uint64_t int_UserData() const { return userData_; }
  virtual void setInt_UserData(uint64_t id) { userData_ = id; }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

  virtual bool isEditor() const = 0;
  // The item's view for the data area; null when it has none (tests).
  virtual QWidget* view() { return nullptr; }
  // The item's tab was removed: stop whatever runs on its behalf.
  virtual void onItemClosed() {}

 private:
  int32_t itemType_ = kPollItemType;
  uint64_t userData_ = 0;
  std::string name_;
};

class VoteEditorItem : public VoteDataItem {
 public:
  bool isEditor() const final { return true; }
  // Enables or disables the start button (the presenter right changed).
  virtual void changeUserDataState(bool canStart) = 0;
  // Closes the voter selection if it is open.
  virtual void closeUserListWindow() = 0;
};

class VoteAnswerItem : public VoteDataItem {
 public:
  bool isEditor() const final { return false; }
  virtual ReceiveVoteModel& model() = 0;
};

}  // namespace zvpolls
