// A person's files to and from the room's document list: what is refused
// before anything is sent, the file exchange under the documents tree on
// Qt's offscreen platform, and a file put into the room's document folder
// and fetched again through the loopback meeting service's file server and
// this process's conference core, byte for byte.
#include "app/ui/whiteboard/documents/document_transfers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/filemanager/file_manager.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_component.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"
#include "app/adaptors/files/file_manager_adaptor.h"
#include "app/models/params/file_vote_conversions.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/whiteboard/board/wb_file_tree.h"
#include "app/ui/whiteboard/documents/documents_files_view.h"
#include "app/ui/whiteboard/documents/documents_view_ctrl.h"
#include "app/ui/whiteboard/tests/wb_test_env.h"
#include "platform/main_run_loop.h"
#include "tools/core_client/core_client.h"
#include "tools/testing/process_harness.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace {

using wbui::DocumentTransfers;
using Kind = wbui::DocumentTransferStatus::Kind;
using zvmodels::FileListItemObj;

constexpr char kFolder[] = "36fc4d85,5ee6,4b86,8e,44,31,a8,96,fd,4c,de";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of the test's own under the run's data folder.
class Scratch {
 public:
  explicit Scratch(const char* name) {
    const char* data = std::getenv("ZORVEX_DATA_DIR");
    path_ = std::string(data != nullptr && *data != '\0' ? data : ".") + "/" + name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& content) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  std::string path_;
};

FileListItemObj Listed(const std::string& name, uint16_t type = wbui::kFileTypeFile) {
  FileListItemObj item;
  item.guidFile = "0000000b,0000,0000,00,00,00,00,00,00,00,00";
  item.guidParent = kFolder;
  item.strFileDisplayName = name;
  item.wFileType = type;
  item.wFileServerAppID = 36;
  item.strFileServerAddrLink = "TCP:127.0.0.1:1;";
  return item;
}

// Refused before anything is sent, each with its reason; a room without a
// file component refuses what would otherwise go.
TEST(DocumentTransfersTest, WhatCannotBeCarriedIsRefusedWithItsReason) {
  Scratch scratch("doc_transfers_refused");
  const std::string good = scratch.Write("notes.txt", "some notes");
  const std::string empty = scratch.Write("empty.bin", "");
  // Just over what the transfer's 32-bit sizes carry (sparse: no disk).
  const std::string huge = scratch.path() + "/huge.bin";
  {
    std::ofstream touch(huge);
  }
  ASSERT_EQ(truncate(huge.c_str(), 0x100000000LL), 0);
  platform::MainRunLoop loop;
  loop.MakeMain();
  zvadaptors::FileManagerAdaptor none([] { return static_cast<IFileManager*>(nullptr); }, loop.GetHandle());

  struct Case {
    const char* what;
    std::string path;
    std::string folder;
    const char* reason;
  } uploads[] = {
      {"a missing file", scratch.path() + "/missing.pdf", kFolder, DocumentTransfers::kReasonUnreadable},
      {"a folder", scratch.path(), kFolder, DocumentTransfers::kReasonUnreadable},
      {"an empty file", empty, kFolder, DocumentTransfers::kReasonUnreadable},
      {"an empty path", "", kFolder, DocumentTransfers::kReasonUnreadable},
      {"4 GiB", huge, kFolder, DocumentTransfers::kReasonTooLarge},
      {"no folder (the null GUID)", good, wbui::kNullGuidText, DocumentTransfers::kReasonNoFolder},
      {"no folder (none)", good, "", DocumentTransfers::kReasonNoFolder},
      {"a folder GUID that does not read", good, "36fc4d85,zz", DocumentTransfers::kReasonNoFolder},
      {"no file component", good, kFolder, DocumentTransfers::kReasonRefused},
  };
  for (const Case& c : uploads) {
    SCOPED_TRACE(c.what);
    DocumentTransfers transfers(&none);
    int changes = 0;
    transfers.changed = [&] { ++changes; };
    EXPECT_FALSE(transfers.upload(c.path, c.folder));
    EXPECT_EQ(transfers.status().kind, Kind::kUploadFailed);
    EXPECT_STREQ(transfers.status().reason.c_str(), c.reason);
    EXPECT_EQ(changes, 1);
  }

  // A download folder under a regular file cannot be made.
  const std::string blocked = good + "/sub";
  struct Download {
    const char* what;
    FileListItemObj item;
    std::string folder;
    const char* reason;
  } downloads[] = {
      {"a folder entry", Listed("Slides", wbui::kFileTypeFolder), scratch.path(), DocumentTransfers::kReasonRefused},
      {"the room's folder", Listed("Documents", wbui::kFileTypeRoot), scratch.path(),
       DocumentTransfers::kReasonRefused},
      {"an unusable local folder", Listed("a.pdf"), blocked, DocumentTransfers::kReasonLocalFolder},
      {"no local folder", Listed("a.pdf"), "", DocumentTransfers::kReasonLocalFolder},
      {"no file component", Listed("a.pdf"), scratch.path() + "/down", DocumentTransfers::kReasonRefused},
  };
  downloads[0].item.strFileServerAddrLink.clear();
  for (const Download& c : downloads) {
    SCOPED_TRACE(c.what);
    DocumentTransfers transfers(&none);
    EXPECT_FALSE(transfers.download(c.item, c.folder));
    EXPECT_EQ(transfers.status().kind, Kind::kDownloadFailed);
    EXPECT_STREQ(transfers.status().reason.c_str(), c.reason);
  }
  EXPECT_FALSE(std::filesystem::exists(blocked));
}

class FilesViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wbtest_ui::StartOffscreenQt();
    list_ = {Listed("Documents", wbui::kFileTypeRoot), Listed("Slides", wbui::kFileTypeFolder),
             Listed("a.pdf"), Listed("b.bin")};
    const char* guids[] = {kFolder, "00000010,0000,0000,00,00,00,00,00,00,00,00",
                           "00000011,0000,0000,00,00,00,00,00,00,00,00",
                           "00000012,0000,0000,00,00,00,00,00,00,00,00"};
    for (size_t i = 0; i < list_.size(); ++i) list_[i].guidFile = guids[i];
    list_[0].guidParent = wbui::kNullGuidText;
    list_[2].guidParent = list_[1].guidFile;  // a.pdf in Slides
    tree_ = new wbui::DVNZVDocumentsViewCtrl;
    tree_->fileListBlock = [this] { return list_; };
    tree_->localUserBlock = [this] { return rights_; };
    tree_->reloadFileList();
    view_ = std::make_unique<wbui::DocumentsFilesView>(tree_, nullptr);
    view_->downloadFolderBlock = [this] { return scratch_.path() + "/Downloads"; };
    view_->resize(300, 500);
    view_->show();
  }
  void TearDown() override {
    if (QFileDialog* dialog = view_->uploadDialog()) dialog->close();
    view_.reset();
  }
  std::string Status() const { return view_->statusLabel()->text().toStdString(); }

  Scratch scratch_{"doc_files_view"};
  std::vector<FileListItemObj> list_;
  wbui::DVNZVDocumentsViewCtrl::Rights rights_{0, 2};  // an attendee
  wbui::DVNZVDocumentsViewCtrl* tree_ = nullptr;
  std::unique_ptr<wbui::DocumentsFilesView> view_;
};

// Download is offered for a chosen file only; an upload goes to the chosen
// folder, the chosen file's folder, else the room's document folder.
TEST_F(FilesViewTest, DownloadNeedsAChosenFileAndAnUploadGoesToTheChosenFolder) {
  EXPECT_FALSE(view_->downloadButton()->isEnabled());
  EXPECT_EQ(view_->uploadFolder(), kFolder);
  tree_->setCurrentItem(tree_->rowOf(list_[1].guidFile));  // Slides
  EXPECT_FALSE(view_->downloadButton()->isEnabled());
  EXPECT_EQ(view_->uploadFolder(), list_[1].guidFile);
  tree_->setCurrentItem(tree_->rowOf(list_[2].guidFile));  // a.pdf in Slides
  EXPECT_TRUE(view_->downloadButton()->isEnabled());
  EXPECT_EQ(view_->uploadFolder(), list_[1].guidFile);
  tree_->setCurrentItem(tree_->rowOf(list_[3].guidFile));  // b.bin in the room's folder
  EXPECT_EQ(view_->uploadFolder(), kFolder);

  // Download clicked with a file chosen: without a file component it is
  // refused and says so, and the download folder was made for it.
  QTest::mouseClick(view_->downloadButton(), Qt::LeftButton);
  EXPECT_NE(Status().find("b.bin"), std::string::npos) << Status();
  EXPECT_EQ(view_->transfers().status().kind, Kind::kDownloadFailed);
  EXPECT_TRUE(std::filesystem::is_directory(scratch_.path() + "/Downloads"));
}

// Only the chair or the presenter may put a file into the room; for them
// the button opens the picker, and the file picked is what is uploaded.
TEST_F(FilesViewTest, UploadAsksForTheRightThenForTheFile) {
  QTest::mouseClick(view_->uploadButton(), Qt::LeftButton);
  EXPECT_EQ(view_->uploadDialog(), nullptr);
  EXPECT_FALSE(Status().empty());
  const std::string refused = Status();

  rights_ = {2, 2};  // the presenter
  QTest::mouseClick(view_->uploadButton(), Qt::LeftButton);
  QFileDialog* dialog = view_->uploadDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  const std::string file = scratch_.Write("report.pdf", "pdf bytes");
  dialog->selectFile(QString::fromStdString(file));
  QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
  // Without a file component the upload is refused, naming the file.
  EXPECT_EQ(view_->transfers().status().kind, Kind::kUploadFailed);
  EXPECT_STREQ(view_->transfers().status().reason.c_str(), DocumentTransfers::kReasonRefused);
  EXPECT_NE(Status().find("report.pdf"), std::string::npos) << Status();
  EXPECT_NE(Status(), refused);

  // The right gone while the picker was open: nothing is sent.
  rights_ = {0, 2};
  view_->uploadPath(file);
  EXPECT_EQ(Status(), refused);
}

// The buttons and a long refusal keep off the panel's edges in every
// language: no button touches the left or bottom border and the wrapped
// text stays inside the panel's width.
TEST_F(FilesViewTest, ButtonsAndTheStatusLineKeepOffThePanelsEdges) {
  for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(zvcontrols::ZVCommonString::instance().onLanguage(code));
    view_->languageChanged();
    view_->uploadPath(scratch_.path() + "/a file that is not there with a long name.xlsx");
    QApplication::processEvents();
    ASSERT_FALSE(Status().empty());
    const QRect panel = view_->rect();
    for (QWidget* button : {static_cast<QWidget*>(view_->uploadButton()), static_cast<QWidget*>(view_->downloadButton())}) {
      const QRect r = button->geometry();
      EXPECT_GE(r.left(), panel.left() + 6);
      EXPECT_LE(r.right(), panel.right() - 6);
    }
    QLabel* status = view_->statusLabel();
    const QRect text = status->contentsRect().translated(status->pos());
    EXPECT_GE(text.left(), panel.left() + 6);
    EXPECT_LE(text.right(), panel.right() - 6);
    EXPECT_LE(text.bottom(), panel.bottom() - 6);
    EXPECT_LE(view_->uploadButton()->geometry().bottom(), status->geometry().top());
  }
  zvcontrols::ZVCommonString::instance().onLanguage("en");
  view_->languageChanged();
}

// A refusal showing up, changing language or going again moves neither
// the buttons nor the list: the status line keeps its place throughout,
// and no bar shows while nothing runs.
TEST_F(FilesViewTest, AMessageComingOrGoingMovesNeitherTheButtonsNorTheList) {
  auto places = [&] {
    return std::vector<QRect>{view_->uploadButton()->geometry(), view_->downloadButton()->geometry(),
                              tree_->geometry(), view_->statusLabel()->geometry()};
  };
  EXPECT_TRUE(Status().empty());
  EXPECT_FALSE(view_->progressBar()->isVisible());
  // The language's font may change the buttons: the places are compared
  // within one language, the first time from no message to a refusal.
  for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(zvcontrols::ZVCommonString::instance().onLanguage(code));
    view_->languageChanged();
    QApplication::processEvents();
    const std::vector<QRect> before = places();
    view_->uploadPath(scratch_.path() + "/a file that is not there with a rather long name " + code + ".xlsx");
    QApplication::processEvents();
    ASSERT_FALSE(Status().empty());
    EXPECT_FALSE(view_->progressBar()->isVisible());
    const std::vector<QRect> after = places();
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << i;
  }
  zvcontrols::ZVCommonString::instance().onLanguage("en");
  view_->languageChanged();
}

// Through the real file server: alice's file goes into the room's document
// folder and the room lists it there; fetched again it arrives byte for
// byte beside a file of the same name, which it leaves alone.
class DocumentFilesE2ETest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FWAddComponentEntry(ZVDll_WMultiAVMP);
    FWAddComponentEntry(ZVDll_FileManager2);
    FWAddComponentEntry(ZVDll_FileMP2);
  }
  static void TearDownTestSuite() {
    FWRemoveComponentEntry(ZVDll_FileMP2);
    FWRemoveComponentEntry(ZVDll_FileManager2);
    FWRemoveComponentEntry(ZVDll_WMultiAVMP);
  }
  std::string Product(const Scratch& scratch) {
    const std::string path = scratch.path() + "/config.xml";
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><Version>1.0.0.0</Version><ProductID>ZC</ProductID>"
           "<ProductName>zorvex</ProductName><TerminalType>31</TerminalType><FrontSrvAppID>20</FrontSrvAppID>"
           "<RoomAppID>11</RoomAppID><EntranceSrvAppID>22</EntranceSrvAppID><EnableAudio>1</EnableAudio>"
           "<EnableVideo>0</EnableVideo><EnableWB>0</EnableWB></root>";
    return path;
  }
};

TEST_F(DocumentFilesE2ETest, AFileGoesIntoTheRoomsFolderAndComesBackWhole) {
  signal(SIGPIPE, SIG_IGN);
  Scratch scratch("doc_transfers_e2e");
  toolstest::ChildProcess server;
  const uint16_t front = toolstest::FreeTcpPort();
  ASSERT_TRUE(server.Start(ZORVEX_MEETING_SERVER_EXE,
                           {"--front", std::to_string(front), "--room", std::to_string(toolstest::FreeTcpPort()),
                            "--files", std::to_string(toolstest::FreeTcpPort()), "--file-room-folder", "--demo",
                            ZORVEX_MEETING_DEMO}))
      << server.output();
  std::string content(700 * 1024 + 3, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) >> 3);
  const std::string local = scratch.Write("minutes 会议.bin", content);
  const std::string down = scratch.path() + "/Downloads";
  std::filesystem::create_directories(down);
  // A file of the same name is already there.
  std::ofstream(down + "/minutes 会议.bin") << "mine";
  {
    platform::MainRunLoop loop;
    loop.MakeMain();
    MsgMgr bus(loop.GetHandle());
    CoreClient alice(&bus, [&](std::chrono::milliseconds wait) { loop.RunOnce(wait); });
    alice.SetStepLimit(std::chrono::seconds(30));
    ASSERT_TRUE(alice.Start(Product(scratch), scratch.path()));
    alice.SetLogin("TCP:127.0.0.1:" + std::to_string(front) + ";", "alice", "alice-pw");
    ASSERT_EQ(alice.Login(), 0) << server.output();
    ASSERT_EQ(alice.ListRooms(), 0);
    const int entered = alice.Enter(101);
    ASSERT_TRUE(entered == 0 || entered == 4098) << entered;
    zvadaptors::FileManagerAdaptor files(zvadaptors::FileManagerAdaptor::ContainerFiles(&alice.Data()),
                                         loop.GetHandle());
    auto listed = [&](const std::string& name) -> std::optional<FileListItemObj> {
      for (const WFILELISTITEM& record : alice.Data().RoomFiles()) {
        FileListItemObj obj;
        if (zvmodels::fileListItemToObj(&record, &obj) && obj.strFileDisplayName == name) return obj;
      }
      return std::nullopt;
    };
    ASSERT_TRUE(alice.PumpUntil([&] { return files.EnableSaveFileInServer() && listed("Documents"); }))
        << "no file login, or the room lists no document folder";
    EXPECT_EQ(listed("Documents")->guidFile, kFolder);
    EXPECT_EQ(listed("Documents")->wFileType, wbui::kFileTypeRoot);

    DocumentTransfers transfers(&files);
    std::vector<int> percents;
    transfers.changed = [&] { percents.push_back(transfers.status().percent); };
    ASSERT_TRUE(transfers.upload(local, kFolder));
    EXPECT_EQ(transfers.status().kind, Kind::kUploading);
    // A second request while one runs is refused and leaves it alone.
    EXPECT_FALSE(transfers.upload(local, kFolder));
    EXPECT_EQ(transfers.status().kind, Kind::kUploading);
    ASSERT_TRUE(alice.PumpUntil([&] { return !transfers.status().running(); }));
    ASSERT_EQ(transfers.status().kind, Kind::kUploaded) << transfers.status().error;
    EXPECT_EQ(transfers.status().percent, 100);
    ASSERT_TRUE(alice.PumpUntil([&] { return listed("minutes 会议.bin").has_value(); }));
    const FileListItemObj item = *listed("minutes 会议.bin");
    EXPECT_EQ(item.guidParent, kFolder);
    EXPECT_EQ(item.wFileType, wbui::kFileTypeFile);
    EXPECT_EQ(item.dwFileSize, content.size());

    ASSERT_TRUE(transfers.download(item, down));
    ASSERT_TRUE(alice.PumpUntil([&] { return !transfers.status().running(); }));
    ASSERT_EQ(transfers.status().kind, Kind::kDownloaded) << transfers.status().error;
    EXPECT_EQ(transfers.status().path, down + "/minutes 会议 (2).bin");
    EXPECT_TRUE(ReadAll(transfers.status().path) == content);
    EXPECT_EQ(ReadAll(down + "/minutes 会议.bin"), "mine");
    for (int percent : percents) EXPECT_TRUE(percent >= 0 && percent <= 100) << percent;
    alice.Leave();
    alice.Stop();
  }
  EXPECT_EQ(server.Stop(), 0) << server.output();
}

}  // namespace
