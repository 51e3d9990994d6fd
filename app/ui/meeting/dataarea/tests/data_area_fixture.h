// A data area with recording stand-ins for the meeting window, the users,
// the whiteboard controller and the poll manager, a clock the test
// advances and a main queue the test drains.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "app/ui/controls/tests/fake_clock.h"
#include "app/ui/meeting/dataarea/data_area_ctrl.h"
#include "app/ui/meeting/share/tests/recording_sound.h"
#include "app/ui/meeting/share/tests/test_main_queue.h"

namespace dataarea_test {

using namespace zvmeeting;
using Calls = std::vector<std::string>;

// The log in calls is shared: the fixture hands its address to RecordingWB, so whiteboard calls
// land in the same vector and a test can check the order between the two. Arguments follow the
// name after a colon, parted by slashes.
class RecordingFrame : public DataAreaMainFrame {
 public:
  zvmodels::RoomWndStateObj MainframeWndState() override { return state; }
  // Keeps the new state as well as recording it, so the next MainframeWndState() answers with it.
  // layoutSetWndState only records and leaves state as it was.
  void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj& s) override {
    calls.push_back("wndStateChanged:" + std::to_string(s.layoutMode));
    state.copy(s);
  }
  void onWndStateChanged(const zvmodels::RoomWndStateObj&) override { calls.push_back("onWndStateChanged"); }
  void layoutSetWndState(const zvmodels::RoomWndStateObj& s) override {
    calls.push_back("layoutSet:" + std::to_string(s.layoutMode));
  }
  void sheetMsg(const std::string& text) override { calls.push_back("sheet:" + text); }
  void showDataAreaAlert(const std::string& text, bool sheet) override {
    calls.push_back(std::string(sheet ? "alertSheet:" : "alert:") + text);
  }
  void stopVncHost(uint64_t user, bool isVirtual) override {
    calls.push_back("stopVncHost:" + std::to_string(user) + (isVirtual ? "/virtual" : ""));
  }
  void CloseVote(uint64_t local, uint64_t vote) override {
    calls.push_back("CloseVote:" + std::to_string(local) + "/" + std::to_string(vote));
  }
  void closeMarkToolWindow() override { calls.push_back("closeMarkTool"); }
  zvmodels::RoomWndStateObj state;
  Calls calls;
};

// Lookups return a copy of the record, so a change made in the table reaches the data area only
// when it looks the user up again.
class TableUsers : public DataAreaUsers {
 public:
  std::optional<zvmodels::RoomUserInfoObj> getLocalUser() override { return getUser(local); }
  std::optional<zvmodels::RoomUserInfoObj> getUser(uint64_t id) override {
    auto it = users.find(id);
    if (it == users.end()) return std::nullopt;
    return it->second;
  }
  uint64_t getLocalUserID() override { return local; }
  // Returns the existing record, fields intact, when the id is already there. The reference stays
  // valid while other users are added, because std::map does not move its nodes; tests keep it to
  // change a share state later.
  zvmodels::RoomUserInfoObj& Add(uint64_t id) {
    auto& u = users[id];
    u.dwUserID = id;
    return u;
  }
  uint64_t local = 1;
  std::map<uint64_t, zvmodels::RoomUserInfoObj> users;
};

// A whiteboard item as the whiteboard controller makes it.
class BoardItem : public ZVViewMeetingDataItemCtrl {
 public:
  // itemType and int_UserData are the two parts that Selected() prints, so board 7 reads as "0:7".
  explicit BoardItem(uint32_t id, bool converting = false, uint32_t file = 0) : converting_(converting) {
    itemType = 0;
    int_UserData = id;
    fileID = file;
  }
  bool fileConverting() const override { return converting_; }
  void onItemClosed() override { closed = true; }
  bool converting_;
  bool closed = false;
};

// Has itemType 3, so Selected() prints vote 9 as "3:9". The editing answer is fixed when the item
// is made.
class VoteItem : public ZVViewMeetingDataItemCtrl {
 public:
  VoteItem(uint64_t id, bool editing) : editing_(editing) {
    itemType = 3;
    int_UserData = id;
  }
  bool isEditingVote() const override { return editing_; }
  void closeUserListWindow() override { userListClosed = true; }
  bool editing_;
  bool userListClosed = false;
};

// The data area owns this object, while calls_ is borrowed from the frame, which therefore has to
// outlive the area.
class RecordingWB : public WhiteBoardController {
 public:
  explicit RecordingWB(Calls* calls) : calls_(calls) {}
  // Kept so that a test can play the controller and report boards itself. AddBoard calls through
  // them, so they must be set by the time the area has been created.
  void setCallbacks(Callbacks c) override { callbacks = std::move(c); }
  void destroy() override { calls_->push_back("wb.destroy"); }
  void languageChanged() override {}
  void activeWB(uint32_t id) override { calls_->push_back("wb.activeWB:" + std::to_string(id)); }
  void cancelFileConvert(uint32_t f) override { calls_->push_back("wb.cancelFileConvert:" + std::to_string(f)); }
  // This and the next three commands make nothing and record nothing; they return whatever the
  // test has put in error.
  WBCommandError newWB() override { return error; }
  WBCommandError convertWithFilePath(const std::string&) override { return error; }
  WBCommandError newPictureWithFilePath(const std::string&) override { return error; }
  WBCommandError newDocumentWithFileListObj(const zvmodels::FileListItemObj&, bool) override { return error; }
  void closeWB(uint64_t id) override { calls_->push_back("wb.closeWB:" + std::to_string(id)); }
  void updateWBAccessMode() override {}
  void setWBColor(uint32_t id, int32_t c) override { calls_->push_back("wb.color:" + std::to_string(id) + "/" + std::to_string(c)); }
  void setWBScale(uint32_t id, int32_t z) override { calls_->push_back("wb.scale:" + std::to_string(id) + "/" + std::to_string(z)); }
  void setWBCurPage(uint32_t id, int32_t p) override { calls_->push_back("wb.page:" + std::to_string(id) + "/" + std::to_string(p)); }
  int64_t getWBHeight() override { return 0; }
  void OnUserWBMarkState(uint64_t, uint8_t) override {}
  Callbacks callbacks;
  WBCommandError error;

 private:
  Calls* calls_;
};

// Records go to vectors of its own and not to the frame's log, so their order against frame or
// whiteboard calls is not visible. For data states only the state is kept, not the user.
class RecordingVotes : public VoteManager {
 public:
  void setCallbacks(Callbacks c) override { callbacks = std::move(c); }
  void removeVoteItem(const Item& item) override { removed.push_back(item); }
  void OnUserDataState(uint64_t, uint8_t state) override { states.push_back(state); }
  Callbacks callbacks;
  std::vector<Item> removed;
  std::vector<uint8_t> states;
};

// A viewer that stops at once, on the stop queue.
class QuickViewer : public VncViewerPort {
 public:
  bool Start(uint64_t user, const zvadaptors::VNCViewConfigObj&,
             std::weak_ptr<zvadaptors::VNCViewDelegate> to) override {
    starts.fetch_add(1);
    last_user = user;
    // Held weakly, so the viewer does not keep the item alive; a test locks it to send reports as
    // the viewer would.
    delegate = std::move(to);
    return true;
  }
  void Stop() override { stops.fetch_add(1); }
  bool SetConfig(const zvadaptors::VNCViewConfigObj&) override { return true; }
  bool GetConfig(zvadaptors::VNCViewConfigObj*) override { return true; }
  // Atomic because Stop() can run on the worker's thread while the test thread polls the counters.
  std::atomic<int> starts{0}, stops{0};
  std::atomic<uint64_t> last_user{0};
  // Whom the last started viewer reports to (main thread).
  std::weak_ptr<zvadaptors::VNCViewDelegate> delegate;
};

class DataAreaTest : public ::testing::Test {
 protected:
  // Some tests call SetUp and TearDown again for each table row. That makes a new area, but the
  // users, the frame's log, the clock, the sound and the viewer's counters carry over from the row
  // before.
  void SetUp() override {
    users_.Add(users_.local);
    auto wb = std::make_unique<RecordingWB>(&frame_.calls);
    // The raw pointer is taken before ownership moves into deps, and is valid only as long as the
    // area keeps the controller. The same goes for votes_.
    wb_ = wb.get();
    auto votes = std::make_unique<RecordingVotes>();
    votes_ = votes.get();
    DVNZVViewMeetingDataAreaCtrl::Deps deps;
    deps.mainframe = &frame_;
    deps.users = &users_;
    deps.wbCtrl = std::move(wb);
    deps.voteManager = std::move(votes);
    deps.sound = sound_;
    deps.clock = &clock_;
    deps.post_main = main_.Poster();
    // Wrapping the key lets a test tell a looked-up text from a literal one: key "a" comes back as
    // "T(a)".
    deps.text = [](const std::string& key) { return "T(" + key + ")"; };
    // Desktop items all get the same viewer_, so starts and stops count across items, also when
    // one share replaces another.
    deps.makeVncItem = [this] {
      DVNZVViewVNCCtrl::Deps d;
      d.viewer = viewer_;
      d.post_main = main_.Poster();
      d.stop_queue = &worker_;
      return DVNZVViewVNCCtrl::Create(std::move(d));
    };
    deps.makeMediaItem = [this] { return std::make_shared<DVNZVViewMediaShareCtrl>(sound_, nullptr); };
    area_ = DVNZVViewMeetingDataAreaCtrl::Create(std::move(deps));
  }
  // The order matters. Dropping the area first lets its desktop items go, then the main queue runs
  // until the stops have caught up with the starts, since a stop may still be under way on
  // worker_. The last drain runs what was posted meanwhile.
  void TearDown() override {
    area_.reset();
    main_.RunUntil([&] { return viewer_->stops.load() >= viewer_->starts.load(); });
    main_.Drain();
  }
  // Changes only the record; tests also call OnUserDataState to tell the area about it.
  void SetDataRight(uint8_t state) { users_.users[users_.local].bDataState = state; }
  std::shared_ptr<BoardItem> AddBoard(uint32_t id, int32_t docType = 1, bool converting = false, uint32_t file = 0) {
    auto item = std::make_shared<BoardItem>(id, converting, file);
    // A board still converting is announced under its file id: AddBoard(7, 1, true, 40) passes 40
    // here, while the item's int_UserData stays 7.
    wb_->callbacks.addWBBlock(item, converting ? file : id, "board " + std::to_string(id), docType);
    return item;
  }
  // Items are keyed by tab id. The answer is "none" both when no tab is selected and when the
  // selected tab has no item.
  std::string Selected() {
    auto it = area_->dic_MeetingDataCtrls().find(area_->viewCtrl_TabBar().getSelectedItemID());
    if (it == area_->dic_MeetingDataCtrls().end()) return "none";
    return std::to_string(it->second->itemType) + ":" + std::to_string(it->second->int_UserData);
  }
  size_t Count(DataItemKind kind) {
    size_t n = 0;
    // The comparison is a bool, so it adds 1 for a match and 0 otherwise.
    for (auto& [id, item] : area_->dic_MeetingDataCtrls()) n += item->kind() == kind;
    return n;
  }

  RecordingFrame frame_;
  TableUsers users_;
  RecordingWB* wb_ = nullptr;
  RecordingVotes* votes_ = nullptr;
  std::shared_ptr<share_test::RecordingSound> sound_ = std::make_shared<share_test::RecordingSound>();
  std::shared_ptr<QuickViewer> viewer_ = std::make_shared<QuickViewer>();
  controls_test::FakeClock clock_;
  share_test::TestMainQueue main_;
  SerialWorker worker_{"vnc-stop-test"};
  // Declared last so that it is destroyed first: the area and its items hold plain pointers to the
  // frame, users, clock and worker above.
  std::shared_ptr<DVNZVViewMeetingDataAreaCtrl> area_;
};

}  // namespace dataarea_test
