// The room's files through the adaptor against the real file component:
// the loopback meeting service's file roles, this process's conference
// core logged in to them. A file goes up with StartSendFile2 and comes
// back with StartRecvFile, byte for byte; each transfer's events (progress
// and the end) reach its own receiver on the main thread. A document goes
// to the service's conversion through the conversion adaptor over the
// real conversion component: its reports reach the delegate as values on
// the main thread, and the converted document is listed with its pages.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Client/public_zodivi/ZODivi/filemanager/file_manager.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_component.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"
#include "Client/public_zodivi/include/zodivi/ifilemp.h"
#include "app/adaptors/convert/remote_file_convert_adaptor.h"
#include "app/adaptors/files/file_manager_adaptor.h"
#include "app/models/guid_text.h"
#include "app/models/text_conversions.h"
#include "platform/main_run_loop.h"
#include "tools/core_client/core_client.h"
#include "tools/meeting_server/files/tests/file_test_support.h"
#include "tools/testing/process_harness.h"
#include "vezororod/frameworkobject/framework_object.h"

// The whiteboard module, which offers the conversion component.
extern "C" HRESULT ZVDll_MultiWhiteBoard(ComponentDll* dll);

namespace {

using zvadaptors::FileManagerAdaptor;
using zvadaptors::FileNotifyValues;

// Collects what one transfer reports. The action captures `this`, so the object must outlive the
// transfer's deliveries; both tests of arrival read it on the main thread between turns of the
// loop.
struct Events {
  std::vector<FileNotifyValues> seen;
  bool on_main = true;
  // True for either ending, so a wait on it stops at once when a transfer fails instead of running
  // into the step limit.
  bool Ended() const {
    for (const FileNotifyValues& v : seen)
      if (v[1] == FILEMP_EVENT_FINISHED || v[1] == FILEMP_EVENT_FAILED) return true;
    return false;
  }
  // A failure anywhere outweighs a finish, whatever their order, and no events at all counts as
  // not finished.
  bool Finished() const {
    for (const FileNotifyValues& v : seen)
      if (v[1] == FILEMP_EVENT_FAILED) return false;
    for (const FileNotifyValues& v : seen)
      if (v[1] == FILEMP_EVENT_FINISHED) return true;
    return false;
  }
  zvadaptors::FileNotifyAction Action() {
    return [this](const FileNotifyValues& v) {
      seen.push_back(v);
      // Once false it stays false, so one event on a wrong thread is enough to fail the check at
      // the end.
      on_main = on_main && platform::MainRunLoop::IsMainThread();
    };
  }
};

// A file that cannot be opened reads as empty text, which then fails the size check. Binary mode
// keeps the bytes as they are.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FilesE2ETest : public ::testing::Test {
 protected:
  // The component entries belong to the process, so they are added once for the suite and taken
  // out in reverse order by TearDownTestSuite.
  static void SetUpTestSuite() {
    FWAddComponentEntry(ZVDll_WMultiAVMP);
    FWAddComponentEntry(ZVDll_FileManager2);
    FWAddComponentEntry(ZVDll_FileMP2);
    FWAddComponentEntry(ZVDll_MultiWhiteBoard);
  }
  static void TearDownTestSuite() {
    FWRemoveComponentEntry(ZVDll_MultiWhiteBoard);
    FWRemoveComponentEntry(ZVDll_FileMP2);
    FWRemoveComponentEntry(ZVDll_FileManager2);
    FWRemoveComponentEntry(ZVDll_WMultiAVMP);
  }
  void SetUp() override {
    // Writing to a connection that the service has closed would otherwise end the whole test
    // process by signal.
    signal(SIGPIPE, SIG_IGN);
    const char* data = std::getenv("ZORVEX_DATA_DIR");
    // An unset and an empty variable both fall back to the current directory.
    folder_ = std::string(data != nullptr && *data != '\0' ? data : ".") + "/adaptors_files";
    // Creates the missing parents too, so `folder_` itself exists after this.
    std::filesystem::create_directories(folder_ + "/down");
  }
  void TearDown() override {
    std::error_code ignored;
    // The form with an error code does not throw, so a folder that cannot be removed does not turn
    // a passed test into a failed one.
    std::filesystem::remove_all(folder_, ignored);
  }
  // Writes the client's configuration and returns its path. The stream is closed as the function
  // returns, so the file is complete before CoreClient::Start reads it.
  std::string Product() {
    const std::string path = folder_ + "/config.xml";
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><Version>1.0.0.0</Version><ProductID>ZC</ProductID>"
           "<ProductName>zorvex</ProductName><TerminalType>31</TerminalType><FrontSrvAppID>20</FrontSrvAppID>"
           "<RoomAppID>11</RoomAppID><EntranceSrvAppID>22</EntranceSrvAppID><EnableAudio>1</EnableAudio>"
           "<EnableVideo>0</EnableVideo><EnableWB>0</EnableWB></root>";
    return path;
  }
  std::string folder_;
};

TEST_F(FilesE2ETest, UploadAndDownloadWithEventsOnTheMainThread) {
  toolstest::ChildProcess server;
  // The front port is kept because the client logs in to it. The room and file ports are given to
  // the service alone; the test does not need them again.
  const uint16_t front = toolstest::FreeTcpPort();
  ASSERT_TRUE(server.Start(ZORVEX_MEETING_SERVER_EXE,
                           {"--front", std::to_string(front), "--room", std::to_string(toolstest::FreeTcpPort()),
                            "--files", std::to_string(toolstest::FreeTcpPort()), "--demo", ZORVEX_MEETING_DEMO}))
      << server.output();
  std::string content(300 * 1024, '\0');
  // Neighbouring bytes differ, so a dropped or shifted byte shows in the comparison: positions 0,
  // 1, 2 and 3 give 0, 16, 32 and 49.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) >> 3);
  const std::string local = folder_ + "/报告.bin";
  // The temporary stream is closed at the end of this statement, so the whole file is on disk
  // before the upload opens it.
  std::ofstream(local, std::ios::binary) << content;
  {
    // The inner block ends the adaptor, the client and the loop, in that order, before the service
    // is asked to stop.
    platform::MainRunLoop loop;
    loop.MakeMain();
    MsgMgr bus(loop.GetHandle());
    // Whenever the client waits it turns this loop, so the posts of the component's threads run on
    // the test's thread. A plain blocking wait would leave them queued.
    CoreClient alice(&bus, [&](std::chrono::milliseconds wait) { loop.RunOnce(wait); });
    alice.SetStepLimit(std::chrono::seconds(30));
    ASSERT_TRUE(alice.Start(Product(), folder_));
    alice.SetLogin("TCP:127.0.0.1:" + std::to_string(front) + ";", "alice", "alice-pw");
    ASSERT_EQ(alice.Login(), 0) << server.output();
    ASSERT_EQ(alice.ListRooms(), 0);
    const int entered = alice.Enter(101);
    ASSERT_TRUE(entered == 0 || entered == 4098) << entered;

    FileManagerAdaptor files(FileManagerAdaptor::ContainerFiles(&alice.Data()), loop.GetHandle());
    // Entering the room does not mean that the file login is complete. The upload waits until the
    // adaptor reports that files can be saved.
    ASSERT_TRUE(alice.PumpUntil([&] { return files.EnableSaveFileInServer(); })) << "no file login";

    _GUID guid{};
    // A fresh GUID, by which the entry is found again in the room's list.
    WBASELIB::CoCreateGuid(&guid);
    zvadaptors::WFILELISTITEMObj item;
    item.guidFile = zvmodels::guidString(guid);
    item.guidParent = zvmodels::guidString(_GUID{});
    item.fileDisplayName = "报告.bin";
    auto owner = std::make_shared<int>(0);
    Events up;
    const uint32_t sent = files.StartSendFile2(&item, local, "", owner, up.Action());
    ASSERT_NE(sent, 0u);
    // Waits for either ending; the next line then tells success from failure.
    ASSERT_TRUE(alice.PumpUntil([&] { return up.Ended(); }));
    EXPECT_TRUE(up.Finished());
    EXPECT_TRUE(up.on_main);
    EXPECT_EQ(up.seen[0][0], 200u);
    // The id shares its value with the event's detail, so only the low 16 bits of both are
    // compared.
    EXPECT_EQ(up.seen[0][2] & 0xFFFF, sent & 0xFFFF);  // the transfer's id under the event's detail
    uint64_t total = 0, done = 0;
    files.GetProgress(sent, &total, &done);
    files.StopFile(sent);

    // The entry as the room lists it tells where to fetch it from.
    WFILELISTITEM listed{};
    // The list is updated separately from the upload's events, so the entry may not be there yet.
    // It is copied into `listed` because the download needs it after the search is over.
    ASSERT_TRUE(alice.PumpUntil([&] {
      for (const WFILELISTITEM& e : alice.Data().RoomFiles()) {
        if (std::memcmp(&e.guidItem, &guid, sizeof guid) == 0) {
          listed = e;
          return true;
        }
      }
      return false;
    }));
    Events down;
    // The check code, the server's id and its address come from the listed entry, as they would
    // for another member of the room, and not from anything the upload returned.
    const uint32_t fetched =
        files.StartRecvFile(item.guidFile, listed.dwCheckCode, listed.wServerAppID, listed.szServerAddrLink,
                            folder_ + "/down", nullptr, 0, owner, down.Action());
    ASSERT_NE(fetched, 0u);
    // A failure code returned in place of an id is not 0 but has the top bit set, so both checks
    // are needed.
    ASSERT_LT(fetched, 0x80000000u);
    ASSERT_TRUE(alice.PumpUntil([&] { return down.Ended(); }));
    EXPECT_TRUE(down.Finished());
    EXPECT_TRUE(down.on_main);
    // The upload's receiver heard nothing of the download.
    for (const FileNotifyValues& v : up.seen) EXPECT_EQ(v[2] & 0xFFFF, sent & 0xFFFF);
    files.StopFile(fetched);
    std::string received;
    // The search goes through subfolders, so the test does not depend on where below "down" the
    // file is put. SetUp makes the folder and TearDown removes it, and this test downloads one
    // file.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ + "/down"))
      if (entry.is_regular_file()) received = ReadAll(entry.path());
    EXPECT_EQ(received.size(), content.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print 300 KB of binary data; the
    // size check before it gives the readable hint.
    EXPECT_TRUE(received == content);
    // The client leaves while the adaptor and the loop still exist, so what the leaving sets off
    // can still be delivered.
    alice.Leave();
    alice.Stop();
  }
  EXPECT_EQ(server.Stop(), 0) << server.output();
}

// What the whiteboard view hears of a conversion, with the thread it
// heard it on.
class ConvertDelegate : public zvadaptors::RemoteFileConvertDelegate {
 public:
  void OnFileUploadState(uint32_t id, uint32_t total, uint32_t sent, int32_t state) override {
    // The state is signed but is stored unsigned with the rest: -1 would be kept as 4294967295 and
    // fail the later comparison with 1.
    uploads.push_back({id, total, sent, static_cast<uint32_t>(state)});
    Note();
  }
  void OnFileConvertState(uint32_t id, const zvmodels::FileConvertInfoObj& info) override {
    converts.push_back({id, info});
    Note();
  }
  void OnFileSaveState(uint32_t id, const std::string& guid, uint32_t result) override {
    saves.push_back({id, guid, result});
    Note();
  }
  // Called by each of the three reports; a single report off the main thread makes the flag false
  // for good.
  void Note() { on_main = on_main && platform::MainRunLoop::IsMainThread(); }
  // Looks through all reports, since others may come before or after the successful one.
  bool Converted() const {
    for (const auto& c : converts)
      if (c.second.state == CONVERT_STATE_SUCCESS) return true;
    return false;
  }

  struct Save {
    uint32_t id;
    std::string guid;
    uint32_t result;
  };
  // Each entry is id, total, sent, state, and the test reads them by these positions.
  std::vector<std::array<uint32_t, 4>> uploads;
  std::vector<std::pair<uint32_t, zvmodels::FileConvertInfoObj>> converts;
  std::vector<Save> saves;
  bool on_main = true;
};

TEST_F(FilesE2ETest, ADocumentIsConvertedByTheServiceThroughTheAdaptor) {
  toolstest::ChildProcess server;
  const uint16_t front = toolstest::FreeTcpPort();
  ASSERT_TRUE(server.Start(ZORVEX_MEETING_SERVER_EXE,
                           {"--front", std::to_string(front), "--room", std::to_string(toolstest::FreeTcpPort()),
                            "--files", std::to_string(toolstest::FreeTcpPort()), "--demo", ZORVEX_MEETING_DEMO}))
      << server.output();
  const std::string deck = folder_ + "/季度 deck.pdf";
  // The page count of 3 comes back twice below: in the conversion's report and in the listed
  // entry.
  filetest::WriteSmallPdf(deck, 3);
  {
    platform::MainRunLoop loop;
    loop.MakeMain();
    MsgMgr bus(loop.GetHandle());
    CoreClient alice(&bus, [&](std::chrono::milliseconds wait) { loop.RunOnce(wait); });
    alice.SetStepLimit(std::chrono::seconds(30));
    ASSERT_TRUE(alice.Start(Product(), folder_));
    alice.SetLogin("TCP:127.0.0.1:" + std::to_string(front) + ";", "alice", "alice-pw");
    ASSERT_EQ(alice.Login(), 0) << server.output();
    ASSERT_EQ(alice.ListRooms(), 0);
    const int entered = alice.Enter(101);
    ASSERT_TRUE(entered == 0 || entered == 4098) << entered;
    FileManagerAdaptor files(FileManagerAdaptor::ContainerFiles(&alice.Data()), loop.GetHandle());
    ASSERT_TRUE(alice.PumpUntil([&] { return files.EnableSaveFileInServer(); })) << "no file login";

    // The adaptor is given a pointer to this room, so the room is declared outside the adaptor's
    // block and outlives it.
    zvadaptors::ContainerConvertRoom room(&alice.Data());
    auto delegate = std::make_shared<ConvertDelegate>();
    {
      zvadaptors::RemoteFileConvertAdaptor convert(&room, loop.GetHandle(), delegate);
      // A parent that does not read as a GUID is refused before anything
      // reaches the component.
      const std::string bad_parent = "not a guid";
      // Zero means that no conversion was started; a started one has a positive id.
      EXPECT_EQ(convert.convertWithParentGuid(&bad_parent, &deck), 0);
      // With no parent given, the default folder is used, which the listed entry confirms further
      // down.
      const int64_t id = convert.convertWithParentGuid(nullptr, &deck);
      ASSERT_GT(id, 0) << "no conversion component";
      // The next wait spans the upload, the conversion in the service and the save, so it gets
      // twice the step limit used so far.
      alice.SetStepLimit(std::chrono::seconds(60));
      // Success of the conversion and the report of the save are separate calls, and the checks
      // below need both.
      ASSERT_TRUE(alice.PumpUntil([&] { return delegate->Converted() && !delegate->saves.empty(); }))
          << server.output();
      EXPECT_TRUE(delegate->on_main);
      // A document this small may go up before any progress is told; what
      // is told belongs to this conversion and never runs past the file.
      for (const auto& upload : delegate->uploads) {
        EXPECT_EQ(upload[0], static_cast<uint32_t>(id));
        EXPECT_LE(upload[2], upload[1]);
        EXPECT_EQ(upload[3], 1u) << "an upload failure was told";
      }
      zvmodels::FileConvertInfoObj done;
      for (const auto& c : delegate->converts) {
        EXPECT_EQ(c.first, static_cast<uint32_t>(id));
        // If success is reported more than once, the last report is the one checked.
        if (c.second.state == CONVERT_STATE_SUCCESS) done = c.second;
      }
      // Three pages of 200 x 100 pixels, as the service renders the deck.
      EXPECT_EQ(done.subFileCount, 3u);
      EXPECT_EQ(done.width, 200u);
      EXPECT_EQ(done.height, 100u);
      // An ASSERT, because the lines after it read the first entry.
      ASSERT_EQ(delegate->saves.size(), 1u);
      EXPECT_EQ(delegate->saves[0].id, static_cast<uint32_t>(id));
      EXPECT_EQ(delegate->saves[0].result, 0u);

      // The saved document is in the room's list under the default folder,
      // with its pages.
      bool listed = false;
      // The save report and the room's list arrive independently, so the list is polled. The
      // expectations inside run only for the matching entry.
      ASSERT_TRUE(alice.PumpUntil([&] {
        for (const WFILELISTITEM& e : alice.Data().RoomFiles()) {
          // The delegate was given the GUID as text, so the list's binary value is turned into
          // text for the comparison.
          if (zvmodels::guidString(e.guidItem) == delegate->saves[0].guid) {
            listed = true;
            _GUID folder{};
            // The default folder is a text constant while the entry's parent is binary, so this
            // one is parsed instead.
            EXPECT_TRUE(zvmodels::guidFromString(zvadaptors::RemoteFileConvertAdaptor::kDefaultParentGuid, &folder));
            EXPECT_EQ(std::memcmp(&e.guidParent, &folder, sizeof folder), 0);
            EXPECT_EQ(e.wSubFileCount, 3);
          }
        }
        return listed;
      }));
      // Closed while the room, the client and the loop are all still there; the adaptor itself
      // ends with the block, before the client leaves.
      EXPECT_EQ(convert.destory(), 0);
    }
    alice.Leave();
    alice.Stop();
  }
  EXPECT_EQ(server.Stop(), 0) << server.output();
}

}  // namespace
