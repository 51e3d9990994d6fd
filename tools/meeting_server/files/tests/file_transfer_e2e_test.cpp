// Uploads and downloads through the loopback service's file server over
// real sessions on loopback, with the file transfer component created by
// class id: bytes equal at the end, resumption after a cut data session,
// busy answers, blocks out of order, short and hostile servers, pause and
// resume, check-exist and gzip packing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Client/public_zodivi/ZODivi/filemp/filemp_component.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_log.h"
#include "Client/public_zodivi/include/zodivi/ifilemp.h"
#include "baselib/wguid.h"
#include "tools/meeting_server/files/file_server.h"
#include "tools/meeting_server/files/tests/file_framework_fixture.h"
#include "tools/meeting_server/files/tests/file_test_support.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

namespace {

using filetest::EventRecorder;
using filetest::TempDir;

// Widens char by char without decoding UTF-8, so it suits ASCII text only. The temporary folders
// and file names passed to it here are ASCII.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// One component and one server per test. A test calls StartServer before Upload or Download, since
// both take the address from server_.Link(). The GUID that Upload fills in is the key that
// Download asks for.
class FileTransferE2ETest : public filetest::FileFrameworkTest<filetest::Components::kTransfer> {
 protected:
  void SetUp() override {
    ASSERT_EQ(factory_->CreateComponent(CLSID_FileMP2, IID_IFileMP2, nullptr, reinterpret_cast<void**>(&files_)),
              S_OK);
    ASSERT_EQ(files_->Initialize(sessions_), S_OK);
  }
  // Runs even when an assertion in SetUp failed, hence the null check. The component is released
  // while the server still runs, and the temporary folders go later, with the fixture's members.
  void TearDown() override {
    if (files_ != nullptr) files_->Release();
    files_ = nullptr;
    server_.Stop();
  }

  // Picks a free port on each call but keeps the same store folder, so a test may stop the server
  // and start it again with other switches. The switches are handed over at the start, so a change
  // of them needs such a restart.
  void StartServer(const meetingserver::FileTransferSwitches& switches = {}) {
    meetingserver::FileServerOptions options;
    options.port = sessiontest::FreeLoopbackPort(SOCK_STREAM);
    options.store = store_.path();
    options.switches = switches;
    ASSERT_TRUE(server_.Start(options, "127.0.0.1", 0, sessions_));
  }

  // Uploads `path` under a new GUID; the transfer's end (true: finished).
  bool Upload(const std::string& path, _GUID* guid, uint8_t pack = FILE_ENCRYPT_NONE, uint32_t* id_out = nullptr,
              EventRecorder* events = nullptr) {
    WBASELIB::CoCreateGuid(guid);
    EventRecorder local;
    // The notify structure carries the recorder's address, so the recorder has to outlive the
    // transfer's events. A caller that wants to look at the events, or to keep the transfer after
    // the return, passes its own.
    EventRecorder* rec = events != nullptr ? events : &local;
    const uint32_t id = files_->StartSendFile(guid, 7, 1234, 36, server_.Link().c_str(), pack, Wide(path).c_str(),
                                              nullptr, work_.path().c_str(), rec->notify());
    if (id_out != nullptr) *id_out = id;
    if (id == 0) return false;
    const bool ok = rec->WaitEnd();
    // The local recorder dies on return, so its transfer is stopped first; an id handed out
    // through id_out then names a stopped transfer. With the caller's recorder, stopping is left
    // to the caller.
    if (events == nullptr) files_->StopFile(id);
    return ok;
  }

  // Downloads the file of `guid` into `folder`.
  bool Download(_GUID guid, const std::string& folder, EventRecorder* rec, uint32_t* id_out = nullptr,
                int8_t check_exist = 0, const wchar_t* name = nullptr) {
    const uint32_t id = files_->StartRecvFile(&guid, 8, 1234, 36, server_.Link().c_str(), Wide(folder).c_str(), name,
                                              check_exist, work_.path().c_str(), rec->notify());
    if (id_out != nullptr) *id_out = id;
    // An id of 0 means no transfer started, and waiting for its end would only use up WaitEnd's 90
    // seconds. The transfer is not stopped here, so that tests can still ask for its progress or
    // error code; they call StopFile themselves.
    return id != 0 && rec->WaitEnd();
  }

  IFileMP2* files_ = nullptr;
  meetingserver::FileServer server_;
  TempDir store_, work_, src_, dst_;
};


TEST_F(FileTransferE2ETest, SingleFileAndEmptyFileComeBackByteForByte) {
  StartServer();
  for (size_t size : {size_t{3 * 1024 * 1024 + 17}, size_t{0}, size_t{49152}}) {
    SCOPED_TRACE(size);
    const std::string source = src_ / ("Report-" + std::to_string(size) + ".bin");
    filetest::WriteRandom(source, size, static_cast<uint32_t>(size));
    _GUID guid{};
    ASSERT_TRUE(Upload(source, &guid));
    EventRecorder rec;
    uint32_t id = 0;
    ASSERT_TRUE(Download(guid, dst_.path(), &rec, &id));
    // A single file keeps its name as sent.
    const std::string copy = dst_ / std::filesystem::path(source).filename().string();
    // SameBytes wants both to be regular files, which matters for size 0: a missing copy would
    // otherwise read as empty and pass.
    EXPECT_TRUE(filetest::SameBytes(source, copy));
    EXPECT_EQ(filetest::Sha256(source), filetest::Sha256(copy));
    uint32_t total = 0, done = 0;
    // Asked before StopFile, while the id still names the transfer. The empty file has to report 0
    // of 0.
    ASSERT_EQ(files_->GetProgress(id, &total, &done), S_OK);
    EXPECT_EQ(total, size);
    EXPECT_EQ(done, size);
    files_->StopFile(id);
  }
}

TEST_F(FileTransferE2ETest, FolderWithMixedCaseNamesSparseAndEmptyFilesArrivesWhole) {
  StartServer();
  const std::string folder = src_ / "Docs";
  filetest::WriteRandom(folder + "/Read Me.TXT", 1000, 1);
  filetest::WriteRandom(folder + "/Sub/Deep/Photo.JPG", 200000, 2);
  filetest::WriteRandom(folder + "/Sub/empty.dat", 0, 3);
  // WriteSparse creates no folders; "Sub" exists because WriteRandom made it for the files before.
  filetest::WriteSparse(folder + "/Sub/Sparse.img", 3 * 1024 * 1024);
  for (int i = 0; i < 40; ++i) filetest::WriteRandom(folder + "/Many/File" + std::to_string(i) + ".Bin", 100 + i, 10 + i);
  // A link inside the folder is not followed.
  std::filesystem::create_symlink("/etc/hostname", folder + "/link");
  _GUID guid{};
  ASSERT_TRUE(Upload(folder, &guid));
  EventRecorder rec;
  uint32_t id = 0;
  ASSERT_TRUE(Download(guid, dst_.path(), &rec, &id));
  // 44 is Read Me.TXT, Photo.JPG, empty.dat and Sparse.img plus the 40 files in "Many"; the link
  // is not counted.
  EXPECT_EQ(files_->GetSubFileCount(id), 44u);
  // Names travel in lower case; the bytes are the local files', read under
  // their real names.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // is_regular_file follows links, so the link has to be ruled out by its own check.
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    std::string relative = std::filesystem::relative(entry.path(), folder).string();
    // The cast to unsigned char is needed because tolower is undefined for negative values.
    // "Sub/Deep/Photo.JPG" is looked up as "sub/deep/photo.jpg", directly under dst_ without the
    // folder's own name "Docs".
    for (char& c : relative) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    SCOPED_TRACE(relative);
    EXPECT_TRUE(filetest::SameBytes(entry.path().string(), dst_ / relative));
  }
  EXPECT_FALSE(std::filesystem::exists(dst_ / "link"));
  WSUBFILEITEM info{};
  // Indexes run from 0 to 43, so 44 is the first one past the end; the expected value is
  // E_INVALIDARG.
  EXPECT_EQ(files_->GetSubFileInfo(id, 44, &info), static_cast<HRESULT>(0x80070057u));
  files_->StopFile(id);
}

TEST_F(FileTransferE2ETest, CutDataSessionsResumeWithoutResendingTheReceivedPart) {
  meetingserver::FileTransferSwitches switches;
  switches.cut_upload = 1;
  switches.cut_download = 1;
  StartServer(switches);
  const size_t size = 4 * 1024 * 1024;
  const std::string source = src_ / "big.bin";
  filetest::WriteRandom(source, size, 5);
  _GUID guid{};
  ASSERT_TRUE(Upload(source, &guid));
  // The resumed upload sent only what the server did not hold yet.
  EXPECT_EQ(server_.BytesStored(), size);
  EventRecorder rec;
  uint32_t id = 0;
  ASSERT_TRUE(Download(guid, dst_.path(), &rec, &id));
  EXPECT_TRUE(filetest::SameBytes(source, dst_ / "big.bin"));
  // Blocks already in flight when the session was cut may be served twice,
  // never the half already received.
  EXPECT_LT(server_.BytesServed(), size + size / 4);
  files_->StopFile(id);
}

TEST_F(FileTransferE2ETest, BusyAnswersAndBlocksOutOfOrderStillDeliverTheFile) {
  meetingserver::FileTransferSwitches switches;
  switches.not_ready = 3;
  switches.out_of_order = true;
  StartServer(switches);
  const std::string source = src_ / "order.bin";
  filetest::WriteRandom(source, 500000, 6);
  _GUID guid{};
  ASSERT_TRUE(Upload(source, &guid));
  EventRecorder rec;
  uint32_t id = 0;
  ASSERT_TRUE(Download(guid, dst_.path(), &rec, &id));
  EXPECT_TRUE(filetest::SameBytes(source, dst_ / "order.bin"));
  files_->StopFile(id);
}

TEST_F(FileTransferE2ETest, ServerFileShorterThanAnnouncedFailsInsteadOfHanging) {
  meetingserver::FileTransferSwitches switches;
  switches.short_file = true;
  StartServer(switches);
  const std::string source = src_ / "short.bin";
  filetest::WriteRandom(source, 120000, 7);
  _GUID guid{};
  // The upload has to succeed under the same switch, so that the failure below belongs to the
  // download alone.
  ASSERT_TRUE(Upload(source, &guid));
  EventRecorder rec;
  uint32_t id = 0;
  EXPECT_FALSE(Download(guid, dst_.path(), &rec, &id));
  // WaitEnd also returns false when its time runs out, so this count is what tells a reported
  // failure from a hang.
  EXPECT_EQ(rec.Count(FILEMP_EVENT_FAILED), 1u);
  EXPECT_EQ(files_->GetErrorCode(id), 5u);
  files_->StopFile(id);
}

TEST_F(FileTransferE2ETest, HostileServerNamesWriteNothingOutsideTheTargetFolder) {
  TempDir outside;
  const std::string escape = outside.path() + "/escaped.txt";
  const std::string target = dst_ / "target";
  std::filesystem::create_directories(target);
  // A link that already stands in the target folder and leads out of it: "linked/escaped.txt" has
  // no ".." and would still land in `outside`.
  std::filesystem::create_directory_symlink(outside.path(), target + "/linked");
  const std::string escape_rel = "../" + std::filesystem::path(outside.path()).filename().string() + "/escaped.txt";
  // The names try a parent step, an absolute path and a way through the link. The last two would
  // stay inside the folder, but a "." component and a byte that is never valid UTF-8 must be
  // refused as well.
  for (const std::string& name : {std::string("../escaped.txt"), escape_rel, escape, std::string("linked/escaped.txt"),
                                  std::string("a/./b.txt"), std::string("bad\xff.txt")}) {
    SCOPED_TRACE(name);
    meetingserver::FileTransferSwitches switches;
    switches.hostile_name = name;
    // Each name needs a server started with it; in the first round there is none to stop yet.
    server_.Stop();
    StartServer(switches);
    const std::string source = src_ / "payload.txt";
    filetest::WriteRandom(source, 1000, 8);
    _GUID guid{};
    ASSERT_TRUE(Upload(source, &guid));
    EventRecorder rec;
    uint32_t id = 0;
    // Two sub-files: the server's names are used, not a local one.
    EXPECT_FALSE(Download(guid, target, &rec, &id));
    const uint32_t error = files_->GetErrorCode(id);
    EXPECT_TRUE(error == 12 || error == 4) << error;
    files_->StopFile(id);
    EXPECT_FALSE(std::filesystem::exists(escape));
    // This is where "../escaped.txt" would land, one level above the target.
    EXPECT_FALSE(std::filesystem::exists(dst_ / "escaped.txt"));
    // Catches a file of any name, not just the expected one.
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
  }
}

TEST_F(FileTransferE2ETest, PausedUploadResumesAndCheckExistSkipsWhatIsThere) {
  StartServer();
  const std::string folder = src_ / "pause";
  for (int i = 0; i < 6; ++i) filetest::WriteRandom(folder + "/f" + std::to_string(i), 300000, 20 + i);
  _GUID guid{};
  WBASELIB::CoCreateGuid(&guid);
  EventRecorder up;
  // Started directly because Upload returns only at the transfer's end, too late to pause it.
  const uint32_t id = files_->StartSendFile(&guid, 7, 1, 36, server_.Link().c_str(), 0, Wide(folder).c_str(), nullptr,
                                            work_.path().c_str(), up.notify());
  ASSERT_NE(id, 0u);
  // Pausing after the first sub-file event makes sure the transfer is under way with part of its
  // work done.
  ASSERT_TRUE(up.WaitFor(FILEMP_EVENT_SUBFILE));
  ASSERT_EQ(files_->PauseFile(id), S_OK);
  const size_t after_pause = up.Count(FILEMP_EVENT_SUBFILE);
  ASSERT_EQ(files_->ContinuedFile(id), S_OK);
  ASSERT_TRUE(up.WaitEnd());
  // Exactly one event for each of the six files over both halves: resuming must not report a
  // finished sub-file again.
  EXPECT_EQ(up.Count(FILEMP_EVENT_SUBFILE), 6u);
  EXPECT_GE(after_pause, 1u);
  files_->StopFile(id);

  EventRecorder first;
  uint32_t down = 0;
  ASSERT_TRUE(Download(guid, dst_.path(), &first, &down));
  files_->StopFile(down);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(filetest::SameBytes(folder + "/f" + std::to_string(i), dst_ / ("f" + std::to_string(i))));
  // Again with check-exist: every sub-file is already there.
  EventRecorder again;
  // A fresh recorder is needed, since WaitEnd on the first one would see the earlier FINISHED and
  // return at once.
  ASSERT_TRUE(Download(guid, dst_.path(), &again, &down, 1));
  // Sub-files that are already there still have to be reported, one event each.
  EXPECT_EQ(again.Count(FILEMP_EVENT_SUBFILE), 6u);
  files_->StopFile(down);
}

TEST_F(FileTransferE2ETest, PackedUploadIsStoredAsGzipAndUnpackedOnDownload) {
  StartServer();
  const std::string folder = src_ / "packed";
  filetest::WriteRandom(folder + "/a.bin", 700000, 30);
  filetest::WriteRandom(folder + "/empty", 0, 31);
  {
    // The inner block closes the stream, so the text is fully written before the upload reads it.
    // The folder exists from the WriteRandom calls.
    std::ofstream text(folder + "/text.txt");
    for (int i = 0; i < 20000; ++i) text << "line " << i << " of a compressible text\n";
  }
  _GUID guid{};
  ASSERT_TRUE(Upload(folder, &guid, 1));
  // What the server stores are standard gzip files.
  char guid_text[64] = {};
  WBASELIB::StringFromGUID2(guid, guid_text, sizeof guid_text);
  // The server keeps an upload's files in a folder named by the GUID's text.
  for (const auto& entry : std::filesystem::directory_iterator(store_ / guid_text)) {
    // gzip -t tests a file without unpacking it to disk and exits with 0 when it is intact; the
    // quotes keep the path one word for the shell.
    const std::string command = "gzip -t '" + entry.path().string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << entry.path();
  }
  EventRecorder rec;
  uint32_t id = 0;
  ASSERT_TRUE(Download(guid, dst_.path(), &rec, &id));
  for (const char* name : {"a.bin", "empty", "text.txt"}) EXPECT_TRUE(filetest::SameBytes(folder + "/" + name, dst_ / name)) << name;
  files_->StopFile(id);
  // The packing folders are our own and gone.
  EXPECT_TRUE(std::filesystem::is_empty(work_.path()));
}

}  // namespace
