// The meeting window with the real data area inside it (offscreen): the
// window's commands and the room's notices reach the real board list, poll
// manager and share tabs, and each item shows as a tab with its widget
// placed in the area. The whiteboard component is a recording one whose
// reports come from a thread of their own, as the real one's do.
#include "app/ui/meeting/assembly/data_area_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/ui/meeting/assembly/documents_panel.h"
#include "app/ui/meeting/dataarea/data_area_widgets.h"
#include "app/ui/meeting/frame/tests/recording_parts.h"
#include "app/ui/meeting/share/share_widgets.h"
#include "app/ui/meeting/share/tests/recording_sound.h"
#include "app/ui/polls/vote_item_widgets.h"
#include "app/ui/whiteboard/adaptor/tests/recording_board.h"
#include "app/ui/whiteboard/documents/documents_view_ctrl.h"
#include "app/ui/whiteboard/views/muti_wb_ctrl.h"
#include "platform/ui/qt_timers.h"

namespace zvframe {
namespace {

using frame_test::Rig;

// The data area's users: the meeting window's own table.
class TableUsers : public zvmeeting::DataAreaUsers {
 public:
  explicit TableUsers(frame_test::MeetingTable** table) : table_(table) {}
  std::optional<zvmodels::RoomUserInfoObj> getLocalUser() override { return getUser(getLocalUserID()); }
  std::optional<zvmodels::RoomUserInfoObj> getUser(uint64_t id) override {
    zvmodels::RoomUserInfoObj user;
    if (!*table_ || !(*table_)->getUser(id, &user)) return std::nullopt;
    return user;
  }
  uint64_t getLocalUserID() override { return *table_ ? (*table_)->local : 0; }

 private:
  frame_test::MeetingTable** table_;
};

// A viewer that starts and stops at once.
class QuickViewer : public zvmeeting::VncViewerPort {
 public:
  bool Start(uint64_t user, const zvadaptors::VNCViewConfigObj&, std::weak_ptr<zvadaptors::VNCViewDelegate>) override {
    viewed = user;
    return true;
  }
  void Stop() override { stops.fetch_add(1); }
  bool SetConfig(const zvadaptors::VNCViewConfigObj&) override { return true; }
  bool GetConfig(zvadaptors::VNCViewConfigObj*) override { return true; }
  std::atomic<uint64_t> viewed{0};
  std::atomic<int> stops{0};
};

// A media-share tile that records what the tab asks of it, in the sound's
// list (so the order of sound and picture shows), with a widget of its own.
class RecordingTile : public zvmeeting::MediaVideoTilePort {
 public:
  explicit RecordingTile(std::vector<std::string>* calls) : calls_(calls), view(new QWidget) {}
  ~RecordingTile() override { delete view.data(); }
  void setUserVideo(uint64_t user, uint8_t id) override {
    calls_->push_back("tile:" + std::to_string(user) + "/" + std::to_string(id));
  }
  void startVideo() override { calls_->push_back("tile:start"); }
  void stopVideo() override { calls_->push_back("tile:stop"); }
  std::vector<std::string>* calls_;
  QPointer<QWidget> view;
};

// A participant list that holds the documents panel.
class ListWithDocuments : public DVNZVViewMeetingUserCtrl {
 public:
  explicit ListWithDocuments(std::unique_ptr<DocumentsPanel> docs) : docs_(std::move(docs)) {}
  DVNZVDocumentsViewCtrl* documentsVC() override { return docs_.get(); }
  DocumentsPanel* docs() const { return docs_.get(); }

 private:
  std::unique_ptr<DocumentsPanel> docs_;
};

std::string Guid(int n) {
  char text[64];
  snprintf(text, sizeof text, "%08x,0000,0000,00,00,00,00,00,00,00,00", n);
  return text;
}
zvmodels::FileListItemObj Entry(int guid, int parent, uint16_t type, const std::string& name,
                                const std::string& ext = "") {
  zvmodels::FileListItemObj item;
  item.guidFile = Guid(guid);
  item.guidParent = Guid(parent);
  item.wFileType = type;
  item.strFileDisplayName = name;
  item.strFileExName = ext;
  return item;
}

template <typename Done>
bool Spin(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class FrameWithDataArea : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_ = std::make_unique<Rig>([this](MainFrameParts& parts) {
      DataAreaPanelEnv env;
      env.users = &users_;
      env.timers = &timers_;
      env.frame = [this] { return rig_ ? rig_->frame.get() : nullptr; };
      env.boards = [this](IMultiWhiteBoardNotify* sink) {
        sink_ = sink;
        return static_cast<IWMultiWhiteBoard*>(&board_);
      };
      env.voteUsers = &voteUsers_;
      env.viewer = viewer_;
      env.sound = sound_;
      env.mediaTile = [this] {
        auto tile = std::make_shared<RecordingTile>(&sound_->calls);
        tile_ = tile;
        return MediaShareTile{tile, tile->view};
      };
      env.postMain = [](std::function<void()> work) {
        QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
      };
      auto panel = std::make_unique<DataAreaPanel>(std::move(env));
      panel_ = panel.get();
      parts.panels.viewCtrl_MeetingDataArea = std::move(panel);
      DocumentsPanelEnv docs;
      docs.fileList = [this] { return files_; };
      docs.users = &users_;
      docs.frame = [this] { return rig_ ? rig_->frame.get() : nullptr; };
      auto list = std::make_unique<ListWithDocuments>(std::make_unique<DocumentsPanel>(std::move(docs)));
      docs_ = list->docs();
      parts.panels.viewCtrl_MeetingUser = std::move(list);
    });
    docs_->reload()();
    table_ = rig_->table;
    rig_->table->User(1).bDataState = 2;  // the local participant presents
    rig_->table->User(2).strNickName = "bob";
  }
  void TearDown() override {
    rig_->frame->destroy();
    rig_.reset();
    Spin([] { return false; }, std::chrono::milliseconds(50));
  }
  zvmeeting::DVNZVViewMeetingDataAreaCtrl& area() { return *panel_->area(); }
  // The tabs as "dataType:userData", left to right.
  std::vector<std::string> Tabs() {
    std::vector<std::string> out;
    BlockList blocks;
    panel_->getTabAreaDataBlockListAndSelectItemPos(&blocks);
    for (const auto& b : blocks) out.push_back(std::to_string(b->dataType) + ":" + std::to_string(b->dataID));
    return out;
  }
  // The widget placed for the area's tab of `kind`, or null.
  QWidget* ViewOf(zvmeeting::DataItemKind kind) {
    for (const auto& [id, item] : area().dic_MeetingDataCtrls()) {
      if (item->kind() != kind) continue;
      for (QWidget* child : panel_->widget()->bottomArea()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisibleTo(panel_->widget())) return child;
    }
    return nullptr;
  }

  platform::ui::QtTimers timers_;
  frame_test::MeetingTable* table_ = nullptr;
  TableUsers users_{&table_};
  zvpolls::UserMgrVoteUsers voteUsers_{nullptr};
  wbtest::RecordingBoard board_;
  IMultiWhiteBoardNotify* sink_ = nullptr;
  std::shared_ptr<QuickViewer> viewer_ = std::make_shared<QuickViewer>();
  std::shared_ptr<share_test::RecordingSound> sound_ = std::make_shared<share_test::RecordingSound>();
  std::weak_ptr<RecordingTile> tile_;
  std::unique_ptr<Rig> rig_;
  DataAreaPanel* panel_ = nullptr;
  DocumentsPanel* docs_ = nullptr;
  std::vector<zvmodels::FileListItemObj> files_ = {Entry(1, 0, 4, ""), Entry(10, 1, 2, "a.pdf", "pdf")};
};

TEST_F(FrameWithDataArea, AWhiteboardTheWindowCreatesShowsATabWithItsBoard) {
  // A window low enough that the palette, put where the window's layout
  // says, would reach down over the board's controls.
  QWidget* window = panel_->widget()->window();
  window->setGeometry(10, 20, 760, 520);
  window->show();
  rig_->frame->createWB();
  const auto calls = board_.calls();
  ASSERT_TRUE(std::any_of(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("Open ", 0) == 0; }))
      << ::testing::PrintToString(calls);
  EXPECT_TRUE(Tabs().empty()) << "no tab before the component reports the board";

  // The component reports the board from its own thread.
  auto data = std::make_shared<wbui::WBData>();
  data->m_document->m_page_size = {800, 600};
  data->m_document->m_page_count = 2;
  data->m_status->m_name = "Board 1";
  std::thread core([&] { panel_->boards()->OnInitWB(77, data); });
  core.join();
  ASSERT_TRUE(Spin([&] { return Tabs() == std::vector<std::string>{"1:77"}; })) << ::testing::PrintToString(Tabs());
  ASSERT_NE(panel_->boards()->itemOf(77), nullptr);
  // The board's widget lives in the data area.
  EXPECT_TRUE(panel_->widget()->isAncestorOf(panel_->boards()->itemOf(77)));
  // The window's tab area follows the data area's tabs.
  rig_->frame->onWndStateChanged(rig_->frame->MainframeWndState());
  ASSERT_EQ(rig_->frame->MainframeWndState().tabArea.dataBlockList.size(), 1u);
  EXPECT_EQ(rig_->frame->MainframeWndState().tabArea.dataBlockList[0]->dataID, 77u);

  // The local participant presents: the mark tool's palette shows over the
  // board, right of the chat pane, its top the board's height above the
  // status bar.
  QWidget* palette = panel_->markToolWindow();
  ASSERT_NE(palette, nullptr);
  ASSERT_TRUE(Spin([&] { return palette->isVisible(); })) << "the mark tool did not show for the presenter";
  {
    DVNZVWndMainFrameCtrl* f = rig_->frame.get();
    const QRect frame = window->geometry();
    QWidget* chat = f->panels().viewCtrl_Chat ? f->panels().viewCtrl_Chat->view() : nullptr;
    QWidget* bar = f->panels().viewCtrl_StatusBar ? f->panels().viewCtrl_StatusBar->view() : nullptr;
    const int board = panel_->boards()->getWBHeight();
    EXPECT_GT(board, 0);
    const QPoint placed(frame.x() + (chat ? chat->width() : 0),
                        frame.y() + frame.height() - (bar ? bar->height() : 0) - board);
    // The board's controls sit in a bar under its page: the palette goes
    // up as far as it must to leave them uncovered, and stays on the
    // screen.
    QWidget* controls = panel_->boards()->itemOf(77)->view_Bar();
    ASSERT_TRUE(Spin([&] { return controls->isVisible(); })) << "the board's controls did not show";
    const QRect controlsRect(controls->mapToGlobal(QPoint(0, 0)), controls->size());
    const QRect shown = palette->frameGeometry();
    const QRect screen = palette->screen()->availableGeometry();
    SCOPED_TRACE(::testing::Message() << "palette " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                      << shown.height() << "; controls " << controlsRect.x() << "," << controlsRect.y()
                                      << " " << controlsRect.width() << "x" << controlsRect.height() << "; placed "
                                      << placed.x() << "," << placed.y() << "; screen " << screen.width() << "x"
                                      << screen.height());
    EXPECT_FALSE(shown.intersects(controlsRect));
    EXPECT_TRUE(screen.contains(shown));
    // It belongs to the board: at the data area's left edge and inside it,
    // never over the panels beside it.
    const QRect area(panel_->widget()->mapToGlobal(QPoint(0, 0)), panel_->widget()->size());
    EXPECT_EQ(shown.x(), area.x());
    EXPECT_TRUE(area.contains(shown)) << "area " << area.x() << "," << area.y() << " " << area.width() << "x"
                                      << area.height();
    EXPECT_LT(shown.y(), placed.y()) << "not lifted: where the window's layout puts it, it covers the controls";
  }
  // The window moves and changes size: the palette follows and stays over
  // the board, in more columns where the area is too short for one.
  const struct {
    QRect window;
  } moves[] = {{QRect(60, 40, 760, 520)}, {QRect(60, 40, 900, 700)}, {QRect(30, 10, 700, 460)}};
  for (const auto& m : moves) {
    SCOPED_TRACE(::testing::Message() << "window " << m.window.x() << "," << m.window.y() << " "
                                      << m.window.width() << "x" << m.window.height());
    window->setGeometry(m.window);
    QWidget* bar = panel_->boards()->itemOf(77)->view_Bar();
    auto clear = [&] {
      const QRect a(panel_->widget()->mapToGlobal(QPoint(0, 0)), panel_->widget()->size());
      const QRect p = palette->frameGeometry();
      return a.contains(p) && !p.intersects(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size()));
    };
    Spin(clear, std::chrono::seconds(5));  // the layouts settle first
    const QRect area(panel_->widget()->mapToGlobal(QPoint(0, 0)), panel_->widget()->size());
    const QRect shown = palette->frameGeometry();
    EXPECT_TRUE(palette->isVisible());
    EXPECT_TRUE(area.contains(shown)) << "palette " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                      << shown.height() << "; area " << area.x() << "," << area.y() << " "
                                      << area.width() << "x" << area.height();
    QWidget* controls = panel_->boards()->itemOf(77)->view_Bar();
    EXPECT_FALSE(shown.intersects(QRect(controls->mapToGlobal(QPoint(0, 0)), controls->size())));
  }

  // The component closes it: the tab goes, and with the last board the
  // palette.
  std::thread closer([&] { panel_->boards()->OnCloseWB(77); });
  closer.join();
  ASSERT_TRUE(Spin([&] { return Tabs().empty(); })) << ::testing::PrintToString(Tabs());
  EXPECT_TRUE(Spin([&] { return !palette->isVisible(); })) << "the mark tool stayed after the last board";
}

TEST_F(FrameWithDataArea, AnotherParticipantsShareShowsADesktopShareTabAndItsEndRemovesIt) {
  rig_->frame->OnUserVNCState(2, 2);
  ASSERT_EQ(Tabs().size(), 1u) << ::testing::PrintToString(Tabs());
  EXPECT_EQ(Tabs()[0].substr(0, 2), "2:");
  EXPECT_EQ(viewer_->viewed.load(), 2u);
  QWidget* shown = ViewOf(zvmeeting::DataItemKind::kDesktopShare);
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(dynamic_cast<zvmeeting::VncViewWidget*>(shown), nullptr);

  rig_->frame->OnUserVNCState(2, 0);
  ASSERT_TRUE(Spin([&] { return Tabs().empty(); })) << ::testing::PrintToString(Tabs());
  ASSERT_TRUE(Spin([&] { return viewer_->stops.load() == 1; }));
}

TEST_F(FrameWithDataArea, AMediaShareTabPlaysItsSoundAndVideoUntilTheShareEndsAndItsViewGoesWithIt) {
  rig_->frame->OnUserMediaShare(2, 240, 240, 2);
  ASSERT_EQ(Tabs(), std::vector<std::string>{"4:0"});
  auto tile = tile_.lock();
  ASSERT_TRUE(tile);
  // The tile lies in the tab's view, and the tab waits to be chosen.
  ASSERT_TRUE(tile->view);
  EXPECT_NE(dynamic_cast<zvmeeting::MediaShareWidget*>(tile->view->parentWidget()), nullptr);
  EXPECT_EQ(ViewOf(zvmeeting::DataItemKind::kMediaShare), nullptr);
  EXPECT_EQ(sound_->calls,
            (std::vector<std::string>{"addSource:1", "start:2/1/240->1", "tile:2/240", "tile:start"}));
  QPointer<QWidget> view = tile->view->parentWidget();
  tile.reset();

  sound_->calls.clear();
  rig_->frame->OnUserMediaShare(2, 0, 0, 0);
  EXPECT_TRUE(Tabs().empty()) << ::testing::PrintToString(Tabs());
  EXPECT_EQ(sound_->calls, (std::vector<std::string>{"tile:stop", "stop:2/1/240", "removeSource:1"}));
  EXPECT_TRUE(sound_->live_sources.empty());
  // The view (which reads its tab) went with the tab, its tile with it.
  EXPECT_TRUE(view.isNull());
  EXPECT_TRUE(tile_.expired());
}

TEST_F(FrameWithDataArea, ASharedDesktopsSoundPlaysIntoASourceOfItsOwnUntilItsIdChanges) {
  rig_->frame->OnUserVNCAudioState(2, 253);
  EXPECT_EQ(sound_->calls, (std::vector<std::string>{"addSource:1", "start:2/1/253->1"}));
  rig_->frame->OnUserVNCAudioState(2, 0);
  EXPECT_EQ(sound_->calls,
            (std::vector<std::string>{"addSource:1", "start:2/1/253->1", "stop:2/1/253", "removeSource:1"}));
}

TEST_F(FrameWithDataArea, PollsReachTheManagerFromTheRoomAndFromTheToolBar) {
  zvmodels::VoteInfoObj info;
  info.voteID = 9;
  info.creatorID = 2;
  info.name = "Lunch";
  zvmodels::VoteItemObj question;
  question.type = 0;
  question.content = "Where?";
  question.optionList = {{"Here"}, {"There"}};
  info.itemList = {question};
  rig_->frame->OnStartVote(2, info);
  zvpolls::MultipleVoteManage* polls = panel_->polls();
  ASSERT_NE(polls, nullptr);
  ASSERT_NE(polls->findItemCtrl(9), nullptr);
  EXPECT_FALSE(polls->findItemCtrl(9)->isEditor());
  EXPECT_EQ(Tabs(), std::vector<std::string>{"5:9"});
  EXPECT_NE(ViewOf(zvmeeting::DataItemKind::kVote), nullptr);

  // The tool bar's poll button opens an editor under the room's next id.
  rig_->frame->onToolBarItemChange(ToolItem::kVote);
  ASSERT_EQ(polls->voteItems().size(), 2u);
  EXPECT_TRUE(polls->voteItems().back()->isEditor());
  EXPECT_EQ(Tabs().size(), 2u);

  // The room closes the running poll: its tab goes, the editor stays.
  rig_->frame->OnCloseVote(2, 9);
  EXPECT_EQ(polls->findItemCtrl(9), nullptr);
  ASSERT_EQ(Tabs().size(), 1u);
  EXPECT_EQ(polls->voteItems().size(), 1u);
}

TEST_F(FrameWithDataArea, AFileAddedToTheRoomShowsARowThatOpensAsABoard) {
  wbui::DVNZVDocumentsViewCtrl* tree = docs_->view();
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(tree->rowOf(Guid(10)), nullptr);
  EXPECT_EQ(tree->rowOf(Guid(11)), nullptr);

  rig_->frame->OnAddFile(Entry(11, 1, 2, "b.txt", "txt"));
  ASSERT_NE(tree->rowOf(Guid(11)), nullptr);
  EXPECT_EQ(tree->rowOf(Guid(11))->text(0), "b.txt");
  ASSERT_TRUE(docs_->findListItemWithGuid(Guid(11)));
  rig_->frame->OnRenameRep(Guid(11), "c.txt", 2);
  EXPECT_EQ(tree->rowOf(Guid(11))->text(0), "c.txt");

  // The presenter opens it: the data area asks the board component.
  tree->openDocument(tree->rowOf(Guid(11)));
  const auto calls = board_.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "OpenItem 2"), calls.end()) << ::testing::PrintToString(calls);

  rig_->frame->OnDelFile(Guid(11));
  EXPECT_EQ(tree->rowOf(Guid(11)), nullptr);
}

}  // namespace
}  // namespace zvframe
