/*
 * Drives FileNotifyDispatcher with file-list events and checks who hears of them. A change goes to
 * the meeting data's copy and to the registered views, in the order they were added; a fake of
 * each writes its calls as short text lines, which the tests compare with the expected ones. A
 * login result takes another path: it travels over the bus, so the loop is pumped before the
 * action's results are compared.
 */
#include "clientcommon/meetingcore/filelist/file_notify_dispatcher.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "clientcommon/meetingcore/bus/common_msg_handler.h"
#include "clientcommon/meetingcore/tests/support/bus_loop.h"

namespace {

// Only Data1 is set and the rest stays zero, so Text can print an id as one number: Id(7) is
// logged as "7".
_GUID Id(uint32_t n) {
  _GUID g{};
  g.Data1 = n;
  return g;
}

std::string Text(const _GUID& g) { return std::to_string(g.Data1); }
// A null name is logged as "(null)" instead of being read. Each wide character is narrowed on its
// own, which keeps plain ASCII names such as new.pdf intact.
std::string Text(const wchar_t* w) { return w ? std::string(w, w + std::wcslen(w)) : "(null)"; }

// The meeting data's copy, as a log of what was asked of it.
class Store : public IRoomFileStore {
 public:
  void AddRoomFile(const WFILELISTITEM* item) override { log.push_back("add " + Text(item->guidItem)); }
  void DelRoomFile(const _GUID* id) override { log.push_back("del " + Text(*id)); }
  void RenameRoomFile(const _GUID& id, const wchar_t* name) override {
    log.push_back("rename " + Text(id) + " " + Text(name));
  }
  void MoveFile(const _GUID& id, const _GUID& parent) override {
    log.push_back("move " + Text(id) + " " + Text(parent));
  }
  std::vector<std::string> log;
};

class View : public IConfFileListNotify {
 public:
  // Views of one test share a log that they don't own, so the order of calls across views shows in
  // it; the name tells who was called.
  explicit View(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  void OnAddFile(const WFILELISTITEM* item) override { Note("file+ " + Text(item->guidItem)); }
  void OnDelFile(const _GUID* id) override { Note("file- " + Text(*id)); }
  void OnAddDir(const WFILELISTITEM* item) override { Note("dir+ " + Text(item->guidItem)); }
  void OnDelDir(const _GUID* id) override { Note("dir- " + Text(*id)); }
  void OnRenameRep(const _GUID& id, const wchar_t* name, uint16_t r) override {
    Note("rename " + Text(id) + " " + Text(name) + " " + std::to_string(r));
  }
  void OnMoveFileRep(const _GUID& id, const _GUID& parent, uint16_t r) override {
    Note("move " + Text(id) + " " + Text(parent) + " " + std::to_string(r));
  }
  // Runs inside each callback, after its line is logged, so a test can change the registrations in
  // the middle of a fan-out. Left empty, the view only logs.
  std::function<void()> during;

 private:
  void Note(const std::string& what) {
    log_->push_back(name_ + ": " + what);
    if (during) during();
  }
  std::string name_;
  std::vector<std::string>* log_;
};

// Each change: what the meeting data's copy is asked, and what a view
// hears (views a and b, a registered twice).
TEST(FileNotifyDispatcherTest, ChangesUpdateTheCopyThenFanOut) {
  WFILELISTITEM item{};
  item.guidItem = Id(7);
  item.guidParent = Id(1);
  std::wcscpy(item.szDisplayName, L"agenda.pdf");
  struct Case {
    const char* name;
    std::function<int(FileNotifyDispatcher&)> event;
    // An empty list means the copy must stay untouched: a refused rename or move, with a nonzero
    // result, is still told to the views but changes no stored file.
    std::vector<std::string> store;
    std::string heard;
  } cases[] = {
      {"add file", [&](FileNotifyDispatcher& d) { return d.OnAddFile(&item); }, {"add 7"}, "file+ 7"},
      {"delete file",
       [](FileNotifyDispatcher& d) {
         auto id = Id(7);
         return d.OnDelFile(&id);
       },
       {"del 7"},
       "file- 7"},
      {"add folder", [&](FileNotifyDispatcher& d) { return d.OnAddDir(&item); }, {"add 7"}, "dir+ 7"},
      {"delete folder",
       [](FileNotifyDispatcher& d) {
         auto id = Id(7);
         return d.OnDelDir(&id);
       },
       {"del 7"},
       "dir- 7"},
      {"rename done",
       [](FileNotifyDispatcher& d) { return d.OnRenameRep(Id(7), L"new.pdf", 0); },
       {"rename 7 new.pdf"},
       "rename 7 new.pdf 0"},
      {"rename refused",
       [](FileNotifyDispatcher& d) { return d.OnRenameRep(Id(7), L"new.pdf", 3); },
       {},
       "rename 7 new.pdf 3"},
      {"move done",
       [](FileNotifyDispatcher& d) { return d.OnMoveFileRep(Id(7), Id(2), 0); },
       {"move 7 2"},
       "move 7 2 0"},
      {"move refused", [](FileNotifyDispatcher& d) { return d.OnMoveFileRep(Id(7), Id(2), 1); }, {}, "move 7 2 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    meetingtest::BusLoop env;
    Store store;
    std::vector<std::string> heard;
    View a("a", &heard), b("b", &heard);
    FileNotifyDispatcher dispatcher(&store, &env.bus);
    dispatcher.AddNotify(&a);
    dispatcher.AddNotify(&b);
    dispatcher.AddNotify(&a);
    // Refused changes return 0 too: their result code goes to the views, not to the caller.
    EXPECT_EQ(c.event(dispatcher), 0);
    EXPECT_EQ(store.log, c.store);
    // a was added before and after b, so it hears the event twice, in the places of its two
    // registrations.
    EXPECT_EQ(heard, (std::vector<std::string>{"a: " + c.heard, "b: " + c.heard, "a: " + c.heard}));
  }
}

TEST(FileNotifyDispatcherTest, RemovalTakesEveryOccurrenceAndWorksFromInsideACall) {
  meetingtest::BusLoop env;
  Store store;
  std::vector<std::string> heard;
  View a("a", &heard), b("b", &heard), c("c", &heard);
  FileNotifyDispatcher dispatcher(&store, &env.bus);
  for (View* v : {&a, &b, &a, &c}) dispatcher.AddNotify(v);
  // b takes itself and c out while it is being called: c must not be
  // called afterwards, and the fan-out must not trip over the change.
  b.during = [&] {
    // b is the second of four entries here. The a behind it must still be called once more, though
    // two entries vanish during the loop.
    dispatcher.RmvNotify(&b);
    dispatcher.RmvNotify(&c);
  };
  _GUID id = Id(3);
  dispatcher.OnDelFile(&id);
  EXPECT_EQ(heard, (std::vector<std::string>{"a: file- 3", "b: file- 3", "a: file- 3"}));
  heard.clear();
  // One removal drops both entries of a. With b and c already gone no view is left, yet the copy
  // still gets its second delete.
  dispatcher.RmvNotify(&a);
  dispatcher.OnDelFile(&id);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(store.log, (std::vector<std::string>{"del 3", "del 3"}));
}

// The login result goes over the bus to the current state's action, not to
// the views.
TEST(FileNotifyDispatcherTest, LoginResultReachesTheActionThroughTheBus) {
  struct Action : IConfEventCallback {
    void OnFileServerLoginResult(int result) override { results.push_back(result); }
    std::vector<int> results;
  } action;
  meetingtest::BusLoop env;
  CommonMsgHandler handler(&action, &env.bus);
  Store store;
  std::vector<std::string> heard;
  View a("a", &heard);
  FileNotifyDispatcher dispatcher(&store, &env.bus);
  dispatcher.AddNotify(&a);
  // Only the last argument reaches the action. 0x80004005 doesn't fit a positive int, so it
  // arrives as the negative number with the same bits.
  EXPECT_EQ(dispatcher.OnLoginResult(5, 1, -1, 0x80004005u), 0);
  EXPECT_EQ(dispatcher.OnLoginResult(5, 1, -1, 0), 0);
  ASSERT_TRUE(env.PumpUntil([&] { return action.results.size() == 2; }));
  EXPECT_EQ(action.results, (std::vector<int>{static_cast<int>(0x80004005u), 0}));
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(store.log.empty());
}

}  // namespace
