// The board list against a component that records what it is sent, with
// the component's reports delivered from its own thread as they are in a
// meeting: limits and names, tabs made and reused, rights, closing, and
// documents on their way.
#include "app/ui/whiteboard/views/muti_wb_ctrl.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <thread>

#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/whiteboard/adaptor/tests/recording_board.h"
#include "app/ui/whiteboard/tests/wb_test_env.h"

namespace {

using namespace wbui;
using wbtest::RecordingBoard;

// Expected texts are looked up by key, so the tests hold whatever the wording or language of the
// string table.
QString Text(const char* key) { return zvcontrols::ZVCommonString::getCommonStringByKey(key); }

// Logs each request into the fixture's list and hands out upload ids that a test picks beforehand
// through next_. The log is borrowed, so it has to outlive the converter, which the board list
// owns.
class FakeConverter : public WBDocumentConverter {
 public:
  explicit FakeConverter(std::vector<std::string>* log) : log_(log) {}
  int64_t convert(const std::string& path) override {
    log_->push_back("convert " + path);
    // A next_ of 0 stays 0 and answers that the upload did not start. Any other value is handed
    // out and then advanced, so 11 is followed by 12 unless the test sets it again.
    return next_ == 0 ? 0 : next_++;
  }
  int64_t cancel(uint32_t id) override { return log_->push_back("cancel " + std::to_string(id)), 0; }
  int64_t destroy() override { return 0; }
  int64_t next_ = 11;

 private:
  std::vector<std::string>* log_;
};

// Joins a real board list to recording ends: board_ keeps what goes down to the component, tabs_
// what reaches the data area's blocks, converted_ what the converter is asked. The blocks read or
// write fixture members directly, so a test changes the rights by assigning user_ and starts a
// fresh record with tabs_.clear().
class BoardsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wbtest_ui::StartOffscreenQt();
    auto converter = std::make_unique<FakeConverter>(&converted_);
    // The raw pointer is taken before the move, since the board list owns the converter
    // afterwards. It stays usable until that list lets the converter go.
    converter_ = converter.get();
    boards_ = MutiWBCtrl::create([this](IMultiWhiteBoardNotify* sink) {
      sink_ = sink;
      return static_cast<IWMultiWhiteBoard*>(&board_);
    }, std::move(converter));
    boards_->setMarkToolCtrl(&tool_);
    boards_->localUserBlock = [this] { return user_; };
    boards_->addWBBlock = [this](DVNZVViewWhiteBoardItemCtrl*, uint32_t id, const std::string& name, int32_t) {
      tabs_.push_back("add " + std::to_string(id) + " " + name);
    };
    boards_->closeWBBlock = [this](uint32_t id) { tabs_.push_back("close " + std::to_string(id)); };
    boards_->activeWBBlock = [this](uint32_t id) { tabs_.push_back("active " + std::to_string(id)); };
    boards_->retagTabBlock = [this](uint64_t from, uint64_t to) {
      tabs_.push_back("retag " + std::to_string(from) + " " + std::to_string(to));
    };
  }
  // The list is destroyed and released first, then the event loop turns for 10 ms, so that work
  // still queued runs here and finds its controller gone instead of leaking into the next test.
  void TearDown() override {
    boards_->destroy();
    boards_.reset();
    wbtest_ui::SpinUntil([] { return false; }, std::chrono::milliseconds(10));
  }
  // A board initialised by the component, reported from its thread.
  void Init(uint32_t id, const std::string& guid = "", const std::string& fileName = "") {
    auto data = std::make_shared<WBData>();
    data->m_document->m_page_size = {800, 600};
    data->m_document->m_page_count = 3;
    data->m_document->m_file_guid = guid;
    data->m_document->m_file_name = fileName;
    data->m_status->m_name = "Board" + std::to_string(id);
    // The thread is joined before data leaves scope, which makes the capture by reference sound.
    // The join proves only that the report was made; the tab appears once the GUI loop runs, hence
    // the wait below.
    std::thread core([&] { boards_->OnInitWB(id, data); });
    core.join();
    ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return boards_->itemOf(id) != nullptr; }));
  }
  // Runs a batch of reports on one other thread and waits for it, so their order is fixed. Their
  // effects on the tabs still need a turn of the GUI loop before they can be checked.
  template <class F>
  void FromCore(F call) {
    std::thread core(call);
    core.join();
  }
  // Matches a whole recorded line anywhere in the log. It says nothing of order or repetition, so
  // a test that cares about the latest call has to look at calls().back().
  bool Sent(const std::string& line) {
    const auto calls = board_.calls();
    return std::find(calls.begin(), calls.end(), line) != calls.end();
  }

  RecordingBoard board_;
  IMultiWhiteBoardNotify* sink_ = nullptr;
  DVNZVMarkToolWhiteBoardCtrl tool_;
  // In field order: user id 1, bDataState 2, bWBMarkState 0, bUserRight 3.
  std::optional<WBLocalUser> user_ = WBLocalUser{1, 2, 0, 3};
  std::vector<std::string> tabs_;
  std::vector<std::string> converted_;
  FakeConverter* converter_ = nullptr;
  // Declared last and so destroyed first, while the board, the tool and the logs that it points to
  // still exist.
  std::shared_ptr<MutiWBCtrl> boards_;
};

TEST_F(BoardsTest, BlankBoardsAreNumberedOverTheMeetingAndLimitedToFive) {
  const std::string title = Text("meetingDataArea_TabBarItem_WhiteBoard").toStdString();
  // No board has been initialised yet, so three requests pass the limit and take the numbers 1 to
  // 3.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(boards_->newWB());
  EXPECT_TRUE(Sent("Open " + title + "1 0x0 0"));
  EXPECT_TRUE(Sent("Open " + title + "3 0x0 0"));
  for (uint32_t id = 1; id <= 5; ++id) Init(id);
  EXPECT_TRUE(Sent("SetActive 1 1"));  // the board the user asked for is activated
  // With five tabs open the request is refused before anything is sent. It uses up no number
  // either: the next accepted board, at the end of the test, is still number 4.
  const auto error = boards_->newWB();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorInfo, Text("Tips_whiteBoardCount"));
  EXPECT_EQ(error->domain, "com.velmo.www");
  EXPECT_FALSE(Sent("Open " + title + "4 0x0 0"));
  EXPECT_TRUE(boards_->newPictureWithFilePath("/nowhere.png"));
  zvmodels::FileListItemObj doc;
  doc.guidFile = "0000000a,0001,0002,03,04,05,06,07,08,09,0a";
  doc.guidParent = "36fc4d85,5ee6,4b86,8e,44,31,a8,96,fd,4c,de";
  doc.wFileType = 2;
  EXPECT_TRUE(boards_->newDocumentWithFileListObj(doc, false));
  // The same document passes once the flag says it comes from a local conversion, although five
  // tabs are open. No board is initialised for it here, so the count stays at five.
  EXPECT_FALSE(boards_->newDocumentWithFileListObj(doc, true));  // the sixth, for a local document
  EXPECT_TRUE(Sent("OpenItem 2"));
  boards_->closeWB(2);
  // The count has to fall from five to four before a new request can pass, so the test waits for
  // the tab to leave the list.
  ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return boards_->items().size() == 4; }));
  EXPECT_FALSE(boards_->newWB());
  EXPECT_TRUE(Sent("Open " + title + "4 0x0 0"));  // numbers are never reused
}

TEST_F(BoardsTest, RepeatedInitialisationAndUnknownIdsChangeNothing) {
  Init(7);
  Init(7);
  EXPECT_EQ(boards_->items().size(), 1u);
  EXPECT_EQ(std::count(tabs_.begin(), tabs_.end(), "add 7 Board7"), 1);
  FromCore([&] {
    boards_->OnSetCurPage(99, 2);
    boards_->OnAddWBObject(99, 1, std::make_shared<WBRectGraphics>());
    boards_->OnCloseWB(99);
  });
  // There is no condition to wait for when nothing should happen, so the loop turns for a fixed
  // time, long enough for the queued reports to be applied.
  wbtest_ui::SpinUntil([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_EQ(boards_->items().size(), 1u);
}

TEST_F(BoardsTest, TheMeetingsEventsReachTheirTab) {
  Init(7);
  auto shape = std::make_shared<WBRectGraphics>();
  shape->m_id = 5;
  FromCore([&] {
    boards_->OnAddWBObject(7, 1, shape);
    boards_->OnSetWBBkColor(7, colorFromColorRef(0x00000000), colorFromColorRef(0x000000FF));
    boards_->OnSetCurPage(7, 2);
  });
  auto* item = boards_->itemOf(7);
  // The page change was reported last and reports are applied in order, so once it shows, the
  // shape and the colour are in place too. The shape is then found under page 1 although page 2 is
  // current.
  ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return item->nCurPage == 2; }));
  EXPECT_EQ(item->pages().shapes(1).size(), 1u);
  // The palette colour wins over the colour value sent with it.
  EXPECT_EQ(item->containerView()->view_Page()->pageColor(), colorFromColorRef(0x00000000));
}

TEST_F(BoardsTest, AccessModeAndToolFollowTheLocalUsersRights) {
  Init(7);
  struct Case {
    WBLocalUser user;
    uint32_t mode;
    bool marking;
  };
  // Each row gives the user, the mode sent and whether marking is allowed. The second and third
  // rows differ in bUserRight alone, 3 giving mode 1 and 2 giving mode 5. The third and fourth
  // differ in bWBMarkState alone: going from 2 to 0 turns mode 5 into 4 and takes marking away.
  const Case cases[] = {{{1, 2, 0, 1}, 0xFFFF, true}, {{1, 0, 2, 3}, 1, true}, {{1, 0, 2, 2}, 5, true},
                        {{1, 0, 0, 2}, 4, false}};
  for (const Case& c : cases) {
    user_ = c.user;
    boards_->updateWBAccessMode();
    // The last call is compared, not any call, so a mode left over from an earlier row cannot
    // satisfy the check. 0xFFFF is recorded in decimal, as 65535.
    EXPECT_EQ(board_.calls().back(), "SetAccessMode " + std::to_string(c.mode));
    EXPECT_EQ(boards_->itemOf(7)->Btn_Mark()->isEnabled(), c.marking);
    EXPECT_EQ(tool_.windowVisible, c.marking);
    if (!c.marking) {
      // Losing the right also puts the tool down, so that no drawing tool stays selected behind a
      // hidden window.
      EXPECT_EQ(tool_.objectType, 0);
    }
  }
  // The Mark button toggles the window and remembers the tool.
  user_ = WBLocalUser{1, 2, 0, 3};
  // The last row left the window hidden. Giving the rights back shows it again, which is why the
  // first toggle below hides it and the second brings it back with tool 5.
  boards_->updateWBAccessMode();
  tool_.objectType = 5;
  boards_->markToolWindow();
  EXPECT_FALSE(tool_.windowVisible);
  EXPECT_EQ(boards_->oldObjectType(), 5);
  boards_->markToolWindow();
  EXPECT_TRUE(tool_.windowVisible);
  EXPECT_EQ(tool_.objectType, 5);
}

TEST_F(BoardsTest, ClosingAllCallsTheCloseBlockOncePerTab) {
  Init(1);
  Init(2);
  tabs_.clear();
  FromCore([&] { boards_->OnCloseAllWB(); });
  ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return boards_->items().empty(); }));
  // Comparing the whole list catches a second close of the same tab as well as a missing one; the
  // clear above removed the entries made when the tabs were added.
  EXPECT_EQ(tabs_, (std::vector<std::string>{"close 1", "close 2"}));
}

// The fault this guards: a failed picture copy kept the path, and the next
// board opened got the old picture.
TEST_F(BoardsTest, APictureIsUsedOnceWhateverTheCopyDoes) {
  // A path that cannot be read is no error at this point: it is kept until a board is initialised
  // for it, and the copy is tried then.
  EXPECT_FALSE(boards_->newPictureWithFilePath("/nowhere/cat.png"));
  EXPECT_TRUE(boards_->pictureFilePath());
  Init(3, "0000000a,0001,0002,03,04,05,06,07,08,09,0a", "cat.png");
  EXPECT_FALSE(boards_->pictureFilePath());
  // A board without a file name follows. Had the path survived the failed copy, the old picture
  // would land on page 1 of this one.
  Init(4);
  EXPECT_TRUE(boards_->itemOf(4)->pages().shapes(1).empty());
}

TEST_F(BoardsTest, ALocalDocumentUploadsRetriesOnceAndReusesItsTabWhenOpened) {
  converter_->next_ = 11;
  EXPECT_FALSE(boards_->convertWithFilePath("/docs/first.pdf"));
  converter_->next_ = 12;
  EXPECT_FALSE(boards_->convertWithFilePath("/docs/second.pdf"));
  auto* first = boards_->findWbItemById(11);
  ASSERT_NE(first, nullptr);
  // Until the component opens a board for it, the tab goes by the upload's file id, and its name
  // is the path without the folder.
  EXPECT_EQ(tabs_.front(), "add 11 first.pdf");

  // 3000000000 of 4000000000 bytes is 75%. The product 3000000000 * 100 does not fit in 32 bits,
  // so these sizes also check that the percentage is worked out in wider arithmetic.
  boards_->OnFileUploadState(11, 4000000000u, 3000000000u, 1);
  EXPECT_EQ(first->progressLab()->text(), "75%");
  boards_->OnFileUploadState(11, 0, 0, 1);
  EXPECT_EQ(first->progressLab()->text(), "75%");  // a total of 0 changes nothing

  // An id apart from 11 and 12 shows that the retry's own id is taken over. The second document
  // was started later, so a retry that used the latest path would log second.pdf.
  converter_->next_ = 21;
  boards_->OnFileUploadState(11, 0, 0, 0);  // first failure: one retry, of this job's own file
  EXPECT_EQ(converted_.back(), "convert /docs/first.pdf");
  EXPECT_EQ(first->fileID, 21u);
  // The upload's id moves to 21, but the data area still knows the tab by the key it was added
  // with. Later reports therefore arrive under 21 while the tab's key stays 11.
  EXPECT_EQ(first->int_UserData, 11u);
  EXPECT_FALSE(first->loadingView()->isHidden());
  boards_->OnFileUploadState(21, 0, 0, 0);  // second failure: the indicator stops
  EXPECT_TRUE(first->loadingView()->isHidden());

  auto* second = boards_->findWbItemById(12);
  boards_->OnFileUploadState(12, 0, 0, 3);
  EXPECT_EQ(second->fileTipsString, "uploadFail");
  EXPECT_TRUE(second->loadingView()->isHidden());

  zvmodels::FileConvertInfoObj info;
  info.state = 3;
  boards_->OnFileConvertState(12, info);
  EXPECT_EQ(second->fileTipsString, "uploadFail");
  info.state = 5;
  boards_->OnFileConvertState(12, info);
  EXPECT_EQ(second->fileTipsString, "convertFail");
  // The figure is a bare number here, unlike the upload's "75%"; the tab shows the percent sign
  // for it in a label of its own.
  EXPECT_EQ(second->progressLab()->text(), "50");

  // Saved on the server before the room's list has it: opened on arrival.
  const std::string guid = "0000000a,0001,0002,03,04,05,06,07,08,09,0a";
  // The look-up finds nothing, so the save has to wait under its GUID and no open request goes out
  // until the entry arrives.
  boards_->findListItemWithGuidBlock = [](const std::string&) { return std::nullopt; };
  boards_->OnFileSaveState(12, guid, 0);
  EXPECT_FALSE(Sent("OpenItem 2"));
  zvmodels::FileListItemObj entry;
  entry.guidFile = guid;
  entry.guidParent = "36fc4d85,5ee6,4b86,8e,44,31,a8,96,fd,4c,de";
  entry.wFileType = 2;
  boards_->fileListItemArrived(entry);
  EXPECT_TRUE(Sent("OpenItem 2"));
  tabs_.clear();
  Init(30, guid);
  EXPECT_EQ(boards_->itemOf(30), second);  // the same tab, now the board's
  // The board is matched to the waiting tab by its file GUID. The whole list is compared to show
  // that the tab was re-keyed from 12 to 30 and that no second one was added.
  EXPECT_EQ(tabs_, (std::vector<std::string>{"retag 12 30"}));
}

// The fault this guards: the room's list announced the saved document
// before the save's own report came, and the document never opened.
TEST_F(BoardsTest, ASaveReportedAfterItsListEntryArrivedStillOpensTheDocument) {
  converter_->next_ = 12;
  EXPECT_FALSE(boards_->convertWithFilePath("/docs/deck.pdf"));
  auto* item = boards_->findWbItemById(12);
  ASSERT_NE(item, nullptr);
  const std::string guid = "0000000a,0001,0002,03,04,05,06,07,08,09,0a";
  zvmodels::FileListItemObj entry;
  entry.guidFile = guid;
  entry.guidParent = "36fc4d85,5ee6,4b86,8e,44,31,a8,96,fd,4c,de";
  entry.wFileType = 2;
  // Another document's entry, and ours, before the save's report; the
  // documents view does not hold ours (no folder of it shown).
  zvmodels::FileListItemObj other = entry;
  other.guidFile = "0000000b,0001,0002,03,04,05,06,07,08,09,0a";
  // No save is waiting for either entry, so both are kept and nothing opens. The other document
  // comes first to show that the save picks its entry by GUID, not by position.
  boards_->fileListItemArrived(other);
  boards_->fileListItemArrived(entry);
  EXPECT_FALSE(Sent("OpenItem 2"));
  // With the look-up empty, the kept entry is the one source left from which the document can be
  // opened.
  boards_->findListItemWithGuidBlock = [](const std::string&) { return std::nullopt; };
  boards_->OnFileSaveState(12, guid, 0);
  EXPECT_TRUE(Sent("OpenItem 2"));
  Init(30, guid);
  EXPECT_EQ(boards_->itemOf(30), item) << "the upload's tab becomes the board's";
}

TEST_F(BoardsTest, DownloadedPagesBecomeBackgroundsAndOnlyTheFirstTypeIsChecked) {
  Init(7);
  int unsupported = 0;
  boards_->dontSupportPictureTypeBlock = [&] { ++unsupported; };
  auto page = [](const char* name) {
    auto p = std::make_shared<WBPictureGraphics>();
    p->m_file_name = name;
    return p;
  };
  FromCore([&] {
    boards_->OnRecvSubFileComplete(7, "g", 0, page("p1.tif"));
    boards_->OnRecvSubFileComplete(7, "g", 1, page("p2.tif"));
    // The file index counts from 0 and pages from 1, so -5 would be page -4 and is dropped.
    boards_->OnRecvSubFileComplete(7, "g", -5, page("bad.png"));  // no such page
  });
  auto* item = boards_->itemOf(7);
  ASSERT_TRUE(wbtest_ui::SpinUntil([&] { return item->pages().shapes(2).size() == 1; }));
  // The wait above ends with page 2, but the bad page was reported after it; these 20 ms let it be
  // handled before the counts are checked.
  wbtest_ui::SpinUntil([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_EQ(unsupported, 1);
  ASSERT_EQ(item->pages().shapes(1).size(), 1u);  // index 0 is page 1
  // Order 0 puts the page picture beneath the shapes drawn on it.
  EXPECT_EQ(item->pages().shapes(1)[0]->m_zIndex, 0);
  EXPECT_EQ(item->fileTipsString, "downloadDone");
  FromCore([&] { boards_->OnCanSendFile(7, "g"); });
  // The loop is not run in between, so the upload request goes down on the reporting thread
  // itself.
  EXPECT_TRUE(Sent("UploadDocument 7 0"));
}

// Reports the component sends after the board list was destroyed (or that
// were queued before) find nothing and do nothing.
TEST_F(BoardsTest, ReportsAfterDestroyAreDropped) {
  Init(7);
  auto data = std::make_shared<WBData>();
  FromCore([&] {
    boards_->OnAddWBObject(7, 1, std::make_shared<WBRectGraphics>());  // queued
  });
  // The shape report is still queued, because the loop has not turned since, so it runs after the
  // tabs are gone. TearDown calls destroy again, which means a second call has to be harmless.
  boards_->destroy();
  FromCore([&] {
    boards_->OnInitWB(8, data);
    boards_->OnCloseAllWB();
    boards_->OnSetCurPage(7, 2);
  });
  wbtest_ui::SpinUntil([] { return false; }, std::chrono::milliseconds(30));
  EXPECT_TRUE(boards_->items().empty());
  EXPECT_EQ(boards_->itemOf(8), nullptr);
  EXPECT_EQ(boards_->operateAdaptor(), nullptr);
  // Requests after the end are refused quietly.
  boards_->setWBCurPage(7, 2);
  boards_->closeWB(7);
  // An empty result means that there is no error to show, not that a board was opened: after
  // destroy nothing is sent and no text is returned.
  EXPECT_FALSE(boards_->newWB());
  EXPECT_FALSE(boards_->newDocumentWithFileListObj(zvmodels::FileListItemObj{}, false));
  boards_->updateWBAccessMode();
}

}  // namespace
