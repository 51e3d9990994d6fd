// Two participants' file managers against the loopback service's file
// server, in one process: log-in, the room's list and its changes on the
// main thread, an upload saved in the list and its download by the other
// participant, conversion reports and the list operations.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/filemanager/file_manager.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_component.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_log.h"
#include "platform/main_run_loop.h"
#include "tools/meeting_server/files/file_server.h"
#include "tools/meeting_server/files/tests/file_framework_fixture.h"
#include "tools/meeting_server/files/tests/file_test_support.h"
#include "vezororod/framework/logger_entry.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

using filetest::TempDir;

// The text form serves as the key of the owners' maps and as what a failed comparison prints. The
// buffer starts zeroed, so the returned string ends properly even when nothing is written into it.
std::string GuidText(const _GUID& guid) {
  char text[64] = {};
  WBASELIB::StringFromGUID2(guid, text, sizeof text);
  return text;
}

// The owner of one file manager: what the list looks like from the main
// thread.
class ListOwner : public IFileListNotify {
 public:
  // The loop is borrowed and must outlive this object: adds and deletions ask it whether they run
  // on its thread.
  explicit ListOwner(platform::MainRunLoop* loop) : loop_(loop) {}
  int OnAddFile(const WFILELISTITEM* item) override { return Note(item, false); }
  int OnAddDir(const WFILELISTITEM* item) override { return Note(item, true); }
  // Works by key, so an id that is not held changes nothing. The matching mark in `folders` stays
  // behind, which makes `entries` the map to ask whether something is still listed.
  int OnDelFile(const _GUID* id) override {
    off_main += loop_->IsLoopThread() ? 0 : 1;
    entries.erase(GuidText(*id));
    return 0;
  }
  int OnDelDir(const _GUID* id) override { return OnDelFile(id); }
  // The new name is taken over only on result 0 and for an entry already held, so an answer about
  // an unknown id does not create a blank one. The result is noted in either case, which lets a
  // test wait for a refusal too.
  int OnRenameRep(const _GUID& id, const wchar_t* name, uint16_t result) override {
    if (result == 0 && entries.count(GuidText(id))) std::wcscpy(entries[GuidText(id)].szDisplayName, name);
    last_result = result;
    return 0;
  }
  // Shares `last_result` with renames, so a test that waits on it has to reset it to -1 before the
  // next request.
  int OnMoveFileRep(const _GUID& id, const _GUID& parent, uint16_t result) override {
    if (result == 0 && entries.count(GuidText(id))) entries[GuidText(id)].guidParent = parent;
    last_result = result;
    return 0;
  }
  int OnLoginResult(uint32_t user, uint8_t, int8_t, uint32_t result) override {
    login_result = static_cast<int>(result);
    return 0;
  }

  // Changed by the callbacks as the service's news arrives, not when a test makes a request.
  // Indexing with a missing key inserts a zeroed entry, so presence is tested with count().
  std::map<std::string, WFILELISTITEM> entries;
  std::map<std::string, bool> folders;
  // -1 means no answer yet; the tests pump the loop until it is 0 or more. 0 is a successful
  // log-in.
  int login_result = -1;
  int last_result = -1;
  // Counts additions and deletions told on another thread than the loop's. Rename, move and log-in
  // answers are not counted.
  int off_main = 0;

 private:
  // Stores a copy of the item, so the entry can be read after the callback has returned. A GUID
  // told twice overwrites its first entry, which is why the map's size counts distinct entries and
  // can be waited on.
  int Note(const WFILELISTITEM* item, bool folder) {
    off_main += loop_->IsLoopThread() ? 0 : 1;
    entries[GuidText(item->guidItem)] = *item;
    folders[GuidText(item->guidItem)] = folder;
    return 0;
  }
  platform::MainRunLoop* loop_;
};

// Holds one server and two logged-out managers per test; each test logs in with its own owners.
// Index 0 is alice and index 1 is bob throughout.
class FileManagerE2ETest : public filetest::FileFrameworkTest<filetest::Components::kTransferAndManager> {
 protected:
  // The server is started before the managers exist, and `room_folder_` is read here, so a later
  // change to it has no effect on the running service.
  void SetUp() override {
    meetingserver::FileServerOptions options;
    options.port = sessiontest::FreeLoopbackPort(SOCK_STREAM);
    options.store = store_.path();
    options.room_folder = room_folder_;
    ASSERT_TRUE(server_.Start(options, "127.0.0.1", 0, sessions_));
    for (int i = 0; i < 2; ++i) {
      IFileManager* manager = nullptr;
      ASSERT_EQ(factory_->CreateComponent(CLSID_FileManager2, IID_IFileManager, nullptr,
                                          reinterpret_cast<void**>(&manager)),
                S_OK);
      // The loop is set through the concrete class and before Initialize and Login, so that the
      // list's callbacks can be run by RunUntil on the test's thread.
      static_cast<filemanager::CFileManager*>(manager)->SetMainLoop(loop_.GetHandle());
      ASSERT_EQ(manager->Initialize(sessions_, work_.path().c_str(), work_.path().c_str()), S_OK);
      managers_[i] = manager;
    }
  }
  // Also runs when SetUp stopped half way, hence the null test. The managers log out and are
  // released while the server still runs; it is stopped last.
  void TearDown() override {
    for (IFileManager*& manager : managers_) {
      if (manager != nullptr) {
        manager->Logout();
        manager->Release();
      }
      manager = nullptr;
    }
    server_.Stop();
  }

  // Pumps the loop on the calling thread, since a plain sleep would leave callbacks queued there
  // undelivered. The condition is tested first, so one that already holds returns without a turn,
  // and false means the limit passed.
  bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop_.RunOnce(std::chrono::milliseconds(20));
    }
    return true;
  }

  void LoginBoth(ListOwner* a, ListOwner* b) {
    ListOwner* owners[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
      const std::wstring name = i == 0 ? L"alice" : L"bob";
      ASSERT_EQ(managers_[i]->Login(35, server_.Link().c_str(), "room-node", 1, 101, 0, "user-node", name.c_str(),
                                    "pw", nullptr, owners[i]),
                S_OK);
      // The first participant's answer is awaited before the second logs in, so the order of
      // arrival in the room is fixed: alice, then bob.
      ASSERT_TRUE(RunUntil([&] { return owners[i]->login_result >= 0; }));
      ASSERT_EQ(owners[i]->login_result, 0);
    }
  }

  // A third file manager logged in to the room, its list told to `owner`.
  IFileManager* LateLogin(ListOwner* owner) {
    IFileManager* late = nullptr;
    if (factory_->CreateComponent(CLSID_FileManager2, IID_IFileManager, nullptr, reinterpret_cast<void**>(&late)) !=
            S_OK ||
        late == nullptr)
      return nullptr;
    static_cast<filemanager::CFileManager*>(late)->SetMainLoop(loop_.GetHandle());
    if (late->Initialize(sessions_, work_.path().c_str(), work_.path().c_str()) != S_OK ||
        late->Login(35, server_.Link().c_str(), "room-node", 1, 101, 0, "n", L"carol", nullptr, nullptr, owner) != S_OK) {
      late->Release();
      return nullptr;
    }
    // Returned before the log-in is answered: the caller pumps the loop until the list has
    // arrived. It must also call Logout and Release itself, as TearDown handles just the two in
    // `managers_`.
    return late;
  }

  bool room_folder_ = false;  // the service's rooms begin with their document folder
  platform::MainRunLoop loop_;
  // Declared before `server_`, so the folders are removed after the server object is gone.
  // `store_` is the server's, `work_` is shared by the managers, and `src_` and `dst_` hold
  // originals and downloads.
  TempDir store_, work_, src_, dst_;
  meetingserver::FileServer server_;
  IFileManager* managers_[2] = {nullptr, nullptr};
};


TEST_F(FileManagerE2ETest, UploadSavedInTheListReachesTheOtherParticipantWhoDownloadsIt) {
  ListOwner alice(&loop_), bob(&loop_);
  LoginBoth(&alice, &bob);
  // Two dots and mixed case on purpose: the split must fall at the last dot, giving
  // "Minutes.Final" and "DOCX" with the case kept.
  const std::string source = src_ / "Minutes.Final.DOCX";
  filetest::WriteRandom(source, 700000, 40);
  WFILELISTITEM entry;
  // Apart from the GUID the entry stays zero. The name, extension and size that bob is later seen
  // to hold must therefore come from the path and the file, not from the caller.
  std::memset(&entry, 0, sizeof entry);
  WBASELIB::CoCreateGuid(&entry.guidItem);
  filetest::EventRecorder up;
  // Widens byte by byte, which is right only for ASCII paths such as these.
  const std::wstring path(source.begin(), source.end());
  const uint32_t id = managers_[0]->StartSendFile2(&entry, path.c_str(), nullptr, up.notify());
  ASSERT_NE(id, 0u);
  const std::string key = GuidText(entry.guidItem);
  // The end of the transfer and the entry's arrival at bob are separate events told to different
  // objects, so both are awaited.
  ASSERT_TRUE(RunUntil([&] { return up.Count(FILEMP_EVENT_FINISHED) > 0 && bob.entries.count(key) > 0; }));
  EXPECT_EQ(up.Count(FILEMP_EVENT_SRVINFO), 1u);
  EXPECT_EQ(up.Count(FILEMP_EVENT_FAILED), 0u);
  const WFILELISTITEM seen = bob.entries[key];
  EXPECT_STREQ(seen.szFileName, L"Minutes.Final");
  EXPECT_STREQ(seen.szFileExName, L"DOCX");
  EXPECT_EQ(seen.dwFileSize, 700000u);
  EXPECT_EQ(alice.off_main + bob.off_main, 0);

  filetest::EventRecorder down;
  const std::wstring folder(dst_.path().begin(), dst_.path().end());
  // Bob passes the check code, server id and link from his own list entry, which shows that the
  // pushed entry alone is enough to fetch the file.
  const uint32_t rid = managers_[1]->StartRecvFile(&entry.guidItem, seen.dwCheckCode, seen.wServerAppID,
                                                   seen.szServerAddrLink, folder.c_str(), L"copy.docx", 0,
                                                   down.notify());
  ASSERT_NE(rid, 0u);
  // Waits for failure as well, so a failed download ends the wait at once instead of using up the
  // whole minute.
  ASSERT_TRUE(RunUntil([&] { return down.Count(FILEMP_EVENT_FINISHED) + down.Count(FILEMP_EVENT_FAILED) > 0; }));
  EXPECT_EQ(down.Count(FILEMP_EVENT_FINISHED), 1u);
  EXPECT_TRUE(filetest::SameBytes(source, dst_ / "copy.docx"));
  EXPECT_EQ(managers_[1]->GetErrorCode(rid), 0u);
  // A finished transfer keeps its id until it is stopped, which is why the error code could still
  // be read. The first stop gives the id up and the second finds nothing.
  EXPECT_EQ(managers_[1]->StopFile(rid), S_OK);
  EXPECT_EQ(managers_[1]->StopFile(rid), static_cast<HRESULT>(0x80004005u));
}

TEST_F(FileManagerE2ETest, FolderRenameMoveAndDeleteReachEveryoneInTheRoom) {
  ListOwner alice(&loop_), bob(&loop_);
  LoginBoth(&alice, &bob);
  // An all-zero parent GUID places a folder at the top of the list.
  _GUID dir{}, sub{}, root{};
  WBASELIB::CoCreateGuid(&dir);
  WBASELIB::CoCreateGuid(&sub);
  ASSERT_EQ(managers_[0]->AddDir(&dir, root, L"Slides"), S_OK);
  ASSERT_EQ(managers_[0]->AddDir(&sub, root, L"Old"), S_OK);
  ASSERT_TRUE(RunUntil([&] { return bob.entries.size() == 2; }));
  EXPECT_TRUE(bob.folders[GuidText(dir)]);
  EXPECT_EQ(bob.entries[GuidText(dir)].wFileType, 0);
  ASSERT_EQ(managers_[0]->Rename(&dir, L"Slides 2"), S_OK);
  ASSERT_TRUE(RunUntil([&] { return std::wstring(bob.entries[GuidText(dir)].szDisplayName) == L"Slides 2"; }));
  // From here bob makes the changes and alice's list is watched, so that news is shown to travel
  // in both directions.
  ASSERT_EQ(managers_[1]->MoveFile(&sub, &dir), S_OK);
  ASSERT_TRUE(RunUntil([&] { return alice.entries[GuidText(sub)].guidParent == dir; }));
  ASSERT_EQ(managers_[1]->DeleteDir(&sub), S_OK);
  // The requester's list is checked too: bob's own entry goes away only through the callback, like
  // everyone else's.
  ASSERT_TRUE(RunUntil([&] { return alice.entries.count(GuidText(sub)) == 0 && bob.entries.count(GuidText(sub)) == 0; }));
  // A third participant logging in later gets the list as it is now.
  ListOwner carol(&loop_);
  IFileManager* late = nullptr;
  ASSERT_EQ(factory_->CreateComponent(CLSID_FileManager2, IID_IFileManager, nullptr, reinterpret_cast<void**>(&late)),
            S_OK);
  static_cast<filemanager::CFileManager*>(late)->SetMainLoop(loop_.GetHandle());
  ASSERT_EQ(late->Initialize(sessions_, work_.path().c_str(), work_.path().c_str()), S_OK);
  ASSERT_EQ(late->Login(35, server_.Link().c_str(), "room-node", 1, 101, 0, "n", L"carol", nullptr, nullptr, &carol),
            S_OK);
  // One entry is left: two folders were made and "Old" was deleted. A deleted folder still sent to
  // newcomers would make it two.
  EXPECT_TRUE(RunUntil([&] { return carol.entries.size() == 1; }));
  late->Logout();
  late->Release();
}

// The service refuses the renames the client's own rule refuses: a path,
// a control character, or more characters than a file record holds would
// be stored and pushed to everybody as the file's name. A name the list
// holds still goes through, the longest included.
TEST_F(FileManagerE2ETest, RenamesToNamesTheClientRefusesAreRefusedAndNobodySeesThem) {
  ListOwner alice(&loop_), bob(&loop_);
  LoginBoth(&alice, &bob);
  _GUID dir{}, root{};
  WBASELIB::CoCreateGuid(&dir);
  ASSERT_EQ(managers_[0]->AddDir(&dir, root, L"Slides"), S_OK);
  ASSERT_TRUE(RunUntil([&] { return bob.entries.size() == 1; }));
  // Two paths, a name far too long, a control character and the empty name.
  const std::wstring refused[] = {L"../../x", L"a/b", std::wstring(4000, L'W'), L"tab\there", L""};
  for (const std::wstring& name : refused) {
    // The length stands in for the name in a failure message: 7, 3, 4000, 8 and 0 tell the five
    // cases apart.
    SCOPED_TRACE(name.size());
    // Without this reset the nonzero result of the previous name would satisfy the wait below
    // before the new answer came.
    alice.last_result = -1;
    // S_OK says only that the request was made; the refusal comes later through OnRenameRep.
    ASSERT_EQ(managers_[0]->Rename(&dir, name.c_str()), S_OK);
    ASSERT_TRUE(RunUntil([&] { return alice.last_result >= 0; }));
    EXPECT_NE(alice.last_result, 0) << "the service took a name the client refuses";
  }
  // One character less than the field holds, leaving room for the terminating zero.
  const std::wstring longest(WFILE_NAME_CHARS - 1, L'n');
  ASSERT_EQ(managers_[0]->Rename(&dir, longest.c_str()), S_OK);
  ASSERT_TRUE(RunUntil([&] { return std::wstring(bob.entries[GuidText(dir)].szDisplayName) == longest; }));
  EXPECT_EQ(std::wstring(alice.entries[GuidText(dir)].szDisplayName), longest);
}

TEST_F(FileManagerE2ETest, ConversionReportsAreQueuedAndTheConvertedFileAdded) {
  ListOwner alice(&loop_), bob(&loop_);
  LoginBoth(&alice, &bob);
  const std::string source = src_ / "deck.pdf";
  filetest::WriteSmallPdf(source, 2);
  _GUID guid{}, root{};
  WBASELIB::CoCreateGuid(&guid);
  filetest::EventRecorder events;
  const std::wstring path(source.begin(), source.end());
  // This call and the next each differ from the accepted one in a single argument, the last number
  // here and the picture format there. Both are refused at once with id 0.
  EXPECT_EQ(managers_[0]->StartSendFile3(&guid, &root, path.c_str(), L"Deck", 1, "png", 1001, events.notify()), 0u);
  EXPECT_EQ(managers_[0]->StartSendFile3(&guid, &root, path.c_str(), L"Deck", 1, "", 100, events.notify()), 0u);
  const uint32_t id = managers_[0]->StartSendFile3(&guid, &root, path.c_str(), L"Deck", 1, "png", 100, events.notify());
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(RunUntil([&] { return events.Count(FILEMP_EVENT_CONVERTSTATE) >= 3 && bob.entries.size() == 1; }));
  FileConvertInfo info{};
  // Each call takes the oldest report off the queue: status 1 first, then success, then the
  // failure code once it is empty. The page count checked afterwards is still the second report's,
  // so the failing call must leave `info` untouched.
  ASSERT_EQ(managers_[0]->GetFileConvertInfo(id, &info), S_OK);
  EXPECT_EQ(info.dwConvertStatus, 1u);
  ASSERT_EQ(managers_[0]->GetFileConvertInfo(id, &info), S_OK);
  EXPECT_EQ(info.dwConvertStatus, CONVERT_STATE_SUCCESS);
  EXPECT_EQ(managers_[0]->GetFileConvertInfo(id, &info), static_cast<HRESULT>(0x80004005u));
  // The service converted the two pages into pictures of 200 x 100.
  EXPECT_EQ(info.dwSubFileCount, 2u);
  EXPECT_EQ(bob.entries.begin()->second.wFileWidth, 200);
  EXPECT_EQ(bob.entries.begin()->second.wFileHeight, 100);
  EXPECT_EQ(bob.entries.begin()->second.wSubFileCount, 2);
  // Listed as a file (the file manager adds it with a folder's type 0),
  // where it was asked to go.
  EXPECT_EQ(bob.entries.begin()->second.wFileType, 2);
  EXPECT_FALSE(bob.folders.begin()->second);
  EXPECT_EQ(bob.entries.begin()->second.guidParent, root);
}

// A room whose list begins with its document folder, as the documents views
// show it: the folder is the tree's root, and only what lies below it shows.
class RoomFolderE2ETest : public FileManagerE2ETest {
 protected:
  // The constructor runs before SetUp, which copies the flag into the server's options; setting it
  // in a test body would be too late.
  RoomFolderE2ETest() { room_folder_ = true; }
};

TEST_F(RoomFolderE2ETest, EveryAddedEntryIsListedBelowTheRoomFolderAndEveryFileAsAFile) {
  ListOwner alice(&loop_), bob(&loop_);
  LoginBoth(&alice, &bob);
  // Nothing has been added yet, so the single entry is the room's own folder. It is copied because
  // the map grows later.
  ASSERT_TRUE(RunUntil([&] { return bob.entries.size() == 1; }));
  const WFILELISTITEM folder = bob.entries.begin()->second;
  ASSERT_EQ(folder.wFileType, 4);
  EXPECT_EQ(folder.guidParent, _GUID{});
  const _GUID none{};
  _GUID slides{};
  WBASELIB::CoCreateGuid(&slides);
  ASSERT_EQ(managers_[0]->AddDir(&slides, none, L"Slides"), S_OK);
  filetest::WriteSmallPdf(src_ / "deck.pdf", 2);
  filetest::WriteRandom(src_ / "notes.txt", 3000, 7);
  const std::string pdf_path = src_ / "deck.pdf", notes_path = src_ / "notes.txt";
  const std::wstring pdf(pdf_path.begin(), pdf_path.end()), notes(notes_path.begin(), notes_path.end());

  // One row per added entry with the values its listing must show. The same rows are checked
  // against both bob's and carol's lists.
  struct Added {
    const char* what;
    _GUID guid;
    _GUID parent;  // as listed
    uint16_t type;
    uint16_t pages;
  };
  std::vector<Added> added;
  filetest::EventRecorder events;
  // Converted with no folder named (the headless driver) and into the room
  // folder by its GUID (the windows' conversion adaptor): both end in it.
  for (const _GUID& parent : {none, folder.guidItem}) {
    _GUID guid{};
    WBASELIB::CoCreateGuid(&guid);
    // The id is only checked for acceptance, and the recorder is shared by all four transfers:
    // what counts here is the resulting list.
    ASSERT_NE(managers_[0]->StartSendFile3(&guid, &parent, pdf.c_str(), L"Deck", 1, "png", 100, events.notify()), 0u);
    added.push_back({parent == none ? "converted, no folder" : "converted into the room folder", guid,
                     folder.guidItem, 2, 2});
  }
  // Uploads whose entries leave the type 0: at the top, and into Slides.
  for (const _GUID& parent : {none, slides}) {
    WFILELISTITEM entry;
    std::memset(&entry, 0, sizeof entry);
    WBASELIB::CoCreateGuid(&entry.guidItem);
    entry.guidParent = parent;
    ASSERT_NE(managers_[0]->StartSendFile2(&entry, notes.c_str(), nullptr, events.notify()), 0u);
    // With no parent given, the expected parent is the room folder's GUID; with Slides given it
    // stays Slides. The type sent is 0 and the type expected is 2.
    added.push_back({parent == none ? "uploaded, no folder" : "uploaded into Slides", entry.guidItem,
                     parent == none ? folder.guidItem : slides, 2, 0});
  }
  // The folder was asked for with no parent, so it too must appear below the room folder. Its 0
  // pages mean that the page count is not checked.
  added.push_back({"folder at the top", slides, folder.guidItem, 0, 0});

  auto holds = [&](ListOwner& owner) {
    for (const Added& a : added)
      if (owner.entries.count(GuidText(a.guid)) == 0) return false;
    return true;
  };
  ASSERT_TRUE(RunUntil([&] { return holds(bob); }, std::chrono::seconds(120)));
  // And a participant who logs in afterwards is given the same list.
  ListOwner carol(&loop_);
  IFileManager* late = LateLogin(&carol);
  ASSERT_NE(late, nullptr);
  // Five added entries and the room folder make six. The exact size also catches an entry listed
  // twice under different GUIDs.
  EXPECT_TRUE(RunUntil([&] { return holds(carol) && carol.entries.size() == added.size() + 1; }));
  // Bob was told of the entries as they were added and carol received them at log-in, so both ways
  // of filling a list are compared with the same rows.
  for (ListOwner* owner : {&bob, &carol}) {
    const char* who = owner == &bob ? "bob" : "carol";
    for (const Added& a : added) {
      SCOPED_TRACE(std::string(who) + ": " + a.what);
      const WFILELISTITEM& seen = owner->entries[GuidText(a.guid)];
      EXPECT_EQ(GuidText(seen.guidParent), GuidText(a.parent));
      EXPECT_EQ(seen.wFileType, a.type);
      // The callback used, OnAddDir or OnAddFile, must agree with the entry's type: 0 is a folder,
      // and the files' type 2 is not.
      EXPECT_EQ(owner->folders[GuidText(a.guid)], a.type == 0);
      if (a.pages != 0) {
        EXPECT_EQ(seen.wSubFileCount, a.pages);
      }
    }
    EXPECT_EQ(owner->entries[GuidText(folder.guidItem)].wFileType, 4) << who;
  }
  late->Logout();
  late->Release();
}

TEST_F(FileManagerE2ETest, WithoutASessionEverythingIsRefusedAndAFailedConnectReportsTwo) {
  ListOwner owner(&loop_);
  _GUID guid{};
  // The null id is reported as such even with no session, whereas deleting a null id counts as
  // success.
  EXPECT_EQ(managers_[0]->Rename(nullptr, L"x"), static_cast<HRESULT>(0x80004003u));
  EXPECT_EQ(managers_[0]->DeleteDir(nullptr), S_OK);
  EXPECT_EQ(managers_[0]->Refresh(), static_cast<HRESULT>(0x80004005u));
  EXPECT_EQ(managers_[0]->StartSendFile(&guid, L"/etc/hostname", nullptr, nullptr), 0u);
  // A port that was just free and has no listener, so the connection attempt fails.
  const uint16_t closed_port = sessiontest::FreeLoopbackPort(SOCK_STREAM);
  const std::string nowhere = "TCP:127.0.0.1:" + std::to_string(closed_port) + ";";
  // Login itself succeeds because it only begins the attempt; the failure arrives through
  // OnLoginResult as 2.
  ASSERT_EQ(managers_[0]->Login(35, nowhere.c_str(), "r", 1, 101, 0, "n", L"alice", nullptr, nullptr, &owner), S_OK);
  ASSERT_TRUE(RunUntil([&] { return owner.login_result >= 0; }));
  EXPECT_EQ(owner.login_result, 2);
  // The failed log-in leaves no session behind, so the answer is the same as before it.
  EXPECT_EQ(managers_[0]->Refresh(), static_cast<HRESULT>(0x80004005u));
}

}  // namespace
