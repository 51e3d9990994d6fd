// The operate adaptor against a component that records what it is sent,
// and the sharing of the process's one sink between adaptors while the
// component keeps calling it from its own thread.
#include "app/ui/whiteboard/adaptor/multi_wb_operate_adaptor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_graphics.h"
#include "app/models/params/file_list_item_obj.h"
#include "app/ui/whiteboard/adaptor/tests/recording_board.h"
#include "platform/media_times.h"
#include "platform/tests/media_times_notes.h"

namespace {

using wbui::MultiWBOperateAdaptor;
using wbtest::RecordingBoard;
using wbtest::RecordingReceiver;
namespace mw = multiwhiteboard;

class OperateAdaptorTest : public ::testing::Test {
 protected:
  MultiWBOperateAdaptor::WhiteBoardFactory Factory() {
    return [this](IMultiWhiteBoardNotify* sink) {
      ++creations_;
      givenSink_ = sink;
      return static_cast<IWMultiWhiteBoard*>(&board_);
    };
  }
  void TearDown() override {
    // Every test leaves the process with no sink and no component.
    EXPECT_FALSE(MultiWBOperateAdaptor::sharedSink());
    EXPECT_EQ(MultiWBOperateAdaptor::sharedCore(), nullptr);
  }
  RecordingBoard board_;
  int creations_ = 0;
  IMultiWhiteBoardNotify* givenSink_ = nullptr;
  std::shared_ptr<RecordingReceiver> receiver_ = std::make_shared<RecordingReceiver>();
};

TEST_F(OperateAdaptorTest, EachDrawableTypeSendsOneRecordOfItsClassAndTakesItsId) {
  struct Case {
    std::shared_ptr<wbui::WBGraphicsObj> shape;
    std::function<bool(mw::WBGraphicsObj*)> isItsClass;
  };
  const std::vector<Case> cases = {
      {std::make_shared<wbui::WBBeeLineGraphics>(), [](auto* r) { return !!dynamic_cast<mw::WBBeeLineGraphics*>(r); }},
      {std::make_shared<wbui::WBArrowGraphics>(), [](auto* r) { return !!dynamic_cast<mw::WBArrowGraphics*>(r); }},
      {std::make_shared<wbui::WBPencilGraphics>(), [](auto* r) { return !!dynamic_cast<mw::WBPencilGraphics*>(r); }},
      {std::make_shared<wbui::WBMaskPencilGraphics>(), [](auto* r) { return !!dynamic_cast<mw::WBMaskPencilGraphics*>(r); }},
      {std::make_shared<wbui::WBRectGraphics>(), [](auto* r) { return !!dynamic_cast<mw::WBRectGraphics*>(r); }},
      {std::make_shared<wbui::WBRoundRectGraphics>(), [](auto* r) { return !!dynamic_cast<mw::WBRoundRectGraphics*>(r); }},
      {std::make_shared<wbui::WBEllipseGraphics>(), [](auto* r) { return !!dynamic_cast<mw::WBEllipseGraphics*>(r); }},
      {std::make_shared<wbui::WBTextGraphics>(), [](auto* r) { return !!dynamic_cast<mw::WBTextGraphics*>(r); }},
      {std::make_shared<wbui::WBPictureGraphics>(), [](auto* r) { return !!dynamic_cast<mw::WBPictureGraphics*>(r); }},
  };
  {
    MultiWBOperateAdaptor adaptor(receiver_, Factory());
    for (const Case& c : cases) {
      const size_t before = board_.records.size();
      adaptor.addObject(5, 2, c.shape);
      ASSERT_EQ(board_.records.size(), before + 1) << c.shape->m_obj_type;
      mw::WBGraphicsObj* record = board_.records.back().get();
      EXPECT_TRUE(c.isItsClass(record)) << c.shape->m_obj_type;
      EXPECT_NE(c.shape->m_id, 0u);
      EXPECT_EQ(c.shape->m_id, record->m_id) << c.shape->m_obj_type;
      EXPECT_EQ(board_.calls().back(), "AddObject 5 2");
    }
    EXPECT_EQ(adaptor.Destroy(), 0);
  }
  EXPECT_EQ(creations_, 1);
}

TEST_F(OperateAdaptorTest, ModifySendsTheShapesIdAndAPictureNameWithoutItsFolder) {
  {
    MultiWBOperateAdaptor adaptor(receiver_, Factory());
    auto rect = std::make_shared<wbui::WBRectGraphics>();
    rect->m_id = 31337;
    adaptor.modifyObject(5, 1, rect);
    auto picture = std::make_shared<wbui::WBPictureGraphics>();
    picture->m_id = 99;
    picture->m_file_name = "/home/u/Documents/whiteboard/{x}/cat.png";
    adaptor.modifyObject(5, 1, picture);
    ASSERT_EQ(board_.records.size(), 2u);
    EXPECT_NE(dynamic_cast<mw::WBRectGraphics*>(board_.records[0].get()), nullptr);
    EXPECT_EQ(board_.records[0]->m_id, 31337u);
    auto* sent = dynamic_cast<mw::WBPictureGraphics*>(board_.records[1].get());
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->m_id, 99u);
    EXPECT_EQ(sent->m_file_name, "cat.png");
    EXPECT_EQ(picture->m_file_name, "/home/u/Documents/whiteboard/{x}/cat.png");  // the shape is not changed
    adaptor.Destroy();
  }
}

TEST_F(OperateAdaptorTest, TypesWithoutARecordSendNothingAndKeepTheirId) {
  {
    MultiWBOperateAdaptor adaptor(receiver_, Factory());
    for (int64_t type : {0, 9, 11, 12, 13, 14, 255}) {
      auto shape = std::make_shared<wbui::WBGraphicsObj>();
      shape->m_obj_type = type;
      shape->m_id = 7;
      adaptor.addObject(1, 1, shape);
      adaptor.modifyObject(1, 1, shape);
      EXPECT_EQ(shape->m_id, 7u) << type;
    }
    adaptor.addObject(1, 1, nullptr);
    EXPECT_TRUE(board_.records.empty());
    adaptor.Destroy();
  }
}

TEST_F(OperateAdaptorTest, ValuesAreTurnedIntoTheComponentsRecords) {
  {
    MultiWBOperateAdaptor adaptor(receiver_, Factory());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    adaptor.setRotateAngle(4, 0);
    adaptor.setRotateAngle(4, 1);
    adaptor.setRotateAngle(4, -1);
    adaptor.setRotateAngle(4, 270);
    adaptor.setScroll(4, {10.9, -3.7});
    adaptor.setScroll(4, {nan, 1e12});
    adaptor.setIndicator(4, {-1e12, 0.99});
    EXPECT_EQ(adaptor.openWithFilePath("Whiteboard1", {0, 0}, 0), 77u);
    EXPECT_EQ(adaptor.openWithFilePath("/p/cat.png", {2000.7, nan}, 123), 77u);
    zvmodels::FileListItemObj item;
    item.wFileType = 2;
    item.guidFile = "0000000a,0001,0002,03,04,05,06,07,08,09,0a";
    item.guidParent = "36fc4d85,5ee6,4b86,8e,44,31,a8,96,fd,4c,de";
    EXPECT_EQ(adaptor.openWithFileListItem(item), 78u);
    item.guidParent = "garbage";  // an entry that does not read is not sent
    EXPECT_EQ(adaptor.openWithFileListItem(item), 0u);
    adaptor.setCurPage(4, 3);
    adaptor.setCurZoom(4, -2);
    adaptor.SetBkColorIndex(4, 5);
    adaptor.setActive(4, true);
    adaptor.uploadDocument(4, false);
    adaptor.delObject(4, 1, 42);
    EXPECT_EQ(adaptor.setAccessMode(0xFFFF), 0);
    EXPECT_EQ(adaptor.setParentGuid("36fc4d85,5ee6,4b86,8e,44,31,a8,96,fd,4c,de"), 0);
    EXPECT_EQ(adaptor.setParentGuid("not a guid"), -1);
    EXPECT_EQ(adaptor.getCount(), 3);
    adaptor.close(4);
    adaptor.closeAll();
    adaptor.Destroy();
  }
  const std::vector<std::string> expected = {
      "SetRotateAngle 4 0",      "SetRotateAngle 4 1",        "SetRotateAngle 4 1",
      "SetRotateAngle 4 1",      "SetScroll 4 10 -3",         "SetScroll 4 0 2147483647",
      "SetIndicator 4 -2147483648 0",
      "Open Whiteboard1 0x0 0",  "Open /p/cat.png 2000x0 123", "OpenItem 2",
      "SetCurPage 4 3",          "SetCurZoom 4 -2",           "SetBkColorIndex 4 5",
      "SetActive 4 1",           "UploadDocument 4 0",        "DelObject 4 1 42",
      "SetAccessMode 65535",     "SetParentGuid 922504581",   "GetCount",
      "Close 4",                 "Clear",                     "Destroy"};
  EXPECT_EQ(board_.calls(), expected);
}

TEST_F(OperateAdaptorTest, WithoutAComponentEveryRequestIsSilentAndAnswersMinusOne) {
  MultiWBOperateAdaptor adaptor(receiver_, [](IMultiWhiteBoardNotify*) { return nullptr; });
  EXPECT_EQ(adaptor.Destroy(), -1);
  EXPECT_EQ(adaptor.setAccessMode(1), -1);
  EXPECT_EQ(adaptor.setParentGuid("36fc4d85,5ee6,4b86,8e,44,31,a8,96,fd,4c,de"), -1);
  EXPECT_EQ(adaptor.getCount(), -1);
  EXPECT_EQ(adaptor.openWithFilePath("x", {1, 1}, 0), 0xFFFFFFFFu);
  EXPECT_EQ(adaptor.openWithFileListItem(zvmodels::FileListItemObj{}), 0xFFFFFFFFu);
  auto rect = std::make_shared<wbui::WBRectGraphics>();
  adaptor.addObject(1, 1, rect);
  EXPECT_EQ(rect->m_id, 0u);
}

// The fault this guards: two adaptors share the sink; releasing one must
// not free it while the component (here: a thread hammering it) still
// calls, and the callbacks must go to the newest receiver.
// With media-time notes on, a shape handed to the component is noted as
// sent under the id its record carries to the others, and a shape the
// component tells of is noted as noticed under that same id: two programs'
// notes are matched by it to time a stroke from one screen to the other.
TEST_F(OperateAdaptorTest, AStrokeIsNotedAsSentAndAsNoticedUnderTheIdItsRecordCarries) {
  zorvex_test::MediaTimesNotes notes;
  {
    MultiWBOperateAdaptor adaptor(receiver_, Factory());
    auto stroke = std::make_shared<wbui::WBPencilGraphics>();
    stroke->m_point = {{1, 1}, {5, 5}};
    const int64_t before = platform::SteadyNowNs();
    adaptor.addObject(3, 1, stroke);
    ASSERT_EQ(board_.records.size(), 1u);
    const uint32_t carried = board_.records.back()->m_id;
    ASSERT_NE(carried, 0u);
    const auto sent = notes.Read("stroke-sent");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].number, static_cast<int64_t>(carried));
    EXPECT_GE(sent[0].ns, before);

    // The same record as the peer's component tells of it.
    ASSERT_NE(givenSink_, nullptr);
    givenSink_->OnAddWBObject(3, 1, board_.records.back().get());
    const auto noticed = notes.Read("stroke-noticed");
    ASSERT_EQ(noticed.size(), 1u);
    EXPECT_EQ(noticed[0].number, static_cast<int64_t>(carried));
    EXPECT_GE(noticed[0].ns, sent[0].ns);
    EXPECT_EQ(adaptor.Destroy(), 0);
  }
  // Off, nothing is written.
  notes.Off();
  {
    MultiWBOperateAdaptor adaptor(receiver_, Factory());
    adaptor.addObject(3, 1, std::make_shared<wbui::WBPencilGraphics>());
    EXPECT_EQ(adaptor.Destroy(), 0);
  }
  EXPECT_EQ(notes.Read().size(), 2u);
}

TEST_F(OperateAdaptorTest, ReleasingOneAdaptorKeepsTheSharedSinkForTheComponentAndTheOther) {
  auto first = std::make_unique<MultiWBOperateAdaptor>(receiver_, Factory());
  auto secondReceiver = std::make_shared<RecordingReceiver>();
  auto second = std::make_unique<MultiWBOperateAdaptor>(secondReceiver, Factory());
  EXPECT_EQ(creations_, 1);  // one component for the process
  ASSERT_NE(givenSink_, nullptr);

  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  IMultiWhiteBoardNotify* sink = givenSink_;
  std::thread core([&] {
    while (!stop.load()) {
      sink->OnSetCurPage(1, 2);
      sink->OnAddWB(1, "b", 1);
      calls.fetch_add(1);
    }
  });
  ASSERT_TRUE(secondReceiver->waitFor(100));
  first.reset();  // mid-callbacks
  const size_t seen = secondReceiver->count();
  ASSERT_TRUE(secondReceiver->waitFor(seen + 100));  // still delivered after the release
  EXPECT_EQ(receiver_->count(), 0u);                  // the older receiver was replaced

  // Released without Destroy: the component still calls; the sink stays.
  second.reset();
  const int before = calls.load();
  while (calls.load() < before + 100) std::this_thread::yield();
  EXPECT_TRUE(MultiWBOperateAdaptor::sharedSink());
  EXPECT_EQ(MultiWBOperateAdaptor::sharedSink()->receiver(), nullptr);

  // A later adaptor reuses the sink and the component, then ends both.
  auto third = std::make_unique<MultiWBOperateAdaptor>(receiver_, Factory());
  EXPECT_EQ(creations_, 1);
  ASSERT_TRUE(receiver_->waitFor(10));
  stop.store(true);
  core.join();  // the component's Destroy stops its threads before it returns
  EXPECT_EQ(third->Destroy(), 0);
  third.reset();  // now the sink goes (checked in TearDown)
}

}  // namespace
