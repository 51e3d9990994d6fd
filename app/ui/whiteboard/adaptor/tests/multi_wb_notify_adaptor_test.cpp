// The sink as the component drives it: every callback from the component's
// own thread, each turned into exactly the message and values the board
// list expects (or into nothing, for records that make no shape).
#include "app/ui/whiteboard/adaptor/multi_wb_notify_adaptor.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_data.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_graphics.h"
#include "app/ui/whiteboard/adaptor/tests/recording_board.h"

namespace {

using wbui::CMultiWBNotifyAdaptor;
using wbtest::RecordingReceiver;
namespace mw = multiwhiteboard;

// Each field and byte has its own value, so a swapped or dropped part would show in the text. The
// text form is lower-case hex, zero-padded to 8, 4 and 4 digits and then 2 for each of the eight
// last bytes: 0x0000000A becomes 0000000a and 0x0001 becomes 0001.
constexpr _GUID kFile = {0x0000000A, 0x0001, 0x0002, {0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A}};
constexpr char kFileText[] = "0000000a,0001,0002,03,04,05,06,07,08,09,0a";

// Joins before returning, so whatever the call captured by reference is still alive while it runs,
// and the caller can read the receiver straight afterwards without waiting.
void OnCoreThread(const std::function<void()>& call) {
  std::thread core(call);
  core.join();
}

// One row of the table below. The name only labels a failure; the leading number groups variants
// of the same callback.
struct SlotCase {
  const char* name;
  std::function<void(CMultiWBNotifyAdaptor&)> call;
  std::string expected;  // empty: no message
};

TEST(MultiWBNotifyAdaptor, EverySlotBecomesItsMessageOnTheCallingThread) {
  // The records are static because the table's lambdas capture nothing and can still name objects
  // of static storage.
  static mw::WBRectGraphics rect;
  rect.m_id = 4242;
  static mw::WBGraphicsObj eraser;  // a code the board has no shape for
  eraser.m_obj_type = static_cast<mw::WBObjectType>(14);
  static mw::WBGraphicsObj hostile;
  hostile.m_obj_type = static_cast<mw::WBObjectType>(255);
  static mw::WBPictureGraphics page;
  page.m_file_name = "p1.png";
  // Row 21 expects kFileText twice, the second time read from the delivered picture's m_file_guid,
  // so letting 0x11 through would fail it.
  page.m_file_guid = {0x11, 0, 0, {}};  // the record's own GUID, not the one reported
  page.m_file_stream_pos = 7;
  page.m_file_stream_length = 99;
  static mw::WBData data;
  // This is the 3 that row 6 expects at the end of "OnInitWB 9 3".
  data.m_document.m_page_count = 3;
  const std::string f = kFileText;

  // Some expected values differ from the input on purpose. Logout code 7 arrives as a bool and
  // prints 1. A null name becomes an empty string, which leaves two spaces in "OnAddWB 9  2". The
  // last colour argument keeps red in its low byte, so 0x000000FF prints 255,0,0 and 0x00FF0000
  // prints 0,0,255. Background indexes 6 and -1 both fall back to white, while index 1 gives
  // 230,250,235.
  const std::vector<SlotCase> cases = {
      {"0", [](auto& s) { s.OnConnectFail(); }, "OnConnectFail"},
      {"1", [](auto& s) { s.OnLoginRep(5); }, "OnLoginRep 5"},
      {"2", [](auto& s) { s.OnLogout(7); }, "OnLogout 1"},
      {"3", [](auto& s) { s.OnGetDocRep(); }, "OnGetDocRep"},
      {"4", [](auto& s) { s.OnCloseAllWB(); }, "OnCloseAllWB"},
      {"5", [](auto& s) { s.OnAddWB(9, "Board", 1); }, "OnAddWB 9 Board 1"},
      {"5 null name", [](auto& s) { s.OnAddWB(9, nullptr, 2); }, "OnAddWB 9  2"},
      {"6", [](auto& s) { s.OnInitWB(9, &data); }, "OnInitWB 9 3"},
      {"6 null data", [](auto& s) { s.OnInitWB(9, nullptr); }, ""},
      {"7", [](auto& s) { s.OnWBReady(9); }, "OnWBReady 9"},
      {"8", [](auto& s) { s.OnActiveWB(9); }, "OnActiveWB 9"},
      {"9", [](auto& s) { s.OnCloseWB(9); }, "OnCloseWB 9"},
      {"10", [](auto& s) { s.OnSetTotalPage(9, 12); }, "OnSetTotalPage 9 12"},
      {"11", [](auto& s) { s.OnSetScrollPosition(9, tagPOINT{-5, 12}); }, "OnSetScrollPosition 9 (-5.0,12.0)"},
      {"12", [](auto& s) { s.OnSetWBBkColor(9, 1, 0x000000FF); }, "OnSetWBBkColor 9 230,250,235 255,0,0"},
      {"12 index outside the palette", [](auto& s) { s.OnSetWBBkColor(9, 6, 0x00FF0000); },
       "OnSetWBBkColor 9 255,255,255 0,0,255"},
      {"12 negative index", [](auto& s) { s.OnSetWBBkColor(9, -1, 0); }, "OnSetWBBkColor 9 255,255,255 0,0,0"},
      {"13", [](auto& s) { s.OnSetCurZoom(9, -2); }, "OnSetCurZoom 9 -2"},
      {"14", [](auto& s) { s.OnSetRotateAngle(9, 270); }, "OnSetRotateAngle 9 270"},
      {"15", [](auto& s) { s.OnSetCurPage(9, 4); }, "OnSetCurPage 9 4"},
      {"16", [](auto& s) { s.OnMessage(9, 2, "hello"); }, "OnMessage 9 2 hello"},
      {"17", [](auto& s) { s.OnAction(9, "go"); }, "OnAction 9 go"},
      {"18", [](auto& s) { s.OnSetIndicator(9, tagPOINT{3, -4}); }, "OnSetIndicator 9 (3.0,-4.0)"},
      {"19", [](auto& s) { s.OnWillRecvFile(9, kFile); }, "OnWillRecvFile 9 " + f},
      {"20", [](auto& s) { s.OnRecvFileProgress(9, kFile, -1); }, "OnRecvFileProgress 9 " + f + " -1"},
      {"21", [](auto& s) { s.OnRecvSubFileComplete(9, kFile, 0, &page); },
       "OnRecvSubFileComplete 9 " + f + " 0 " + f},
      {"21 no picture", [](auto& s) { s.OnRecvSubFileComplete(9, kFile, 0, nullptr); }, ""},
      {"22", [](auto& s) { s.OnRecvFileComplete(9, kFile); }, "OnRecvFileComplete 9 " + f},
      {"23", [](auto& s) { s.OnStopRecvFile(9, kFile); }, "OnStopRecvFile 9 " + f},
      {"24", [](auto& s) { s.OnCanSendFile(9, kFile); }, "OnCanSendFile 9 " + f},
      {"25", [](auto& s) { s.OnSendFileProgress(9, kFile, 50); }, "OnSendFileProgress 9 " + f + " 50"},
      {"26", [](auto& s) { s.OnSendFileComplete(9, kFile); }, "OnSendFileComplete 9 " + f},
      {"27", [](auto& s) { s.OnWBFileConvertProgress(9, 30); }, "OnWBFileConvertProgress 9 30"},
      {"28", [](auto& s) { s.OnWBFileConvertComplete(9); }, "OnWBFileConvertComplete 9"},
      {"29", [](auto& s) { s.OnAddWBObject(9, 2, &rect); }, "OnAddWBObject 9 2 type 5 id 4242"},
      {"29 type 14", [](auto& s) { s.OnAddWBObject(9, 2, &eraser); }, ""},
      {"29 type 255", [](auto& s) { s.OnAddWBObject(9, 2, &hostile); }, ""},
      {"29 null", [](auto& s) { s.OnAddWBObject(9, 2, nullptr); }, ""},
      {"30", [](auto& s) { s.OnModifyWBObject(9, 1, &rect); }, "OnModifyWBObject 9 1 type 5 id 4242"},
      {"30 type 14", [](auto& s) { s.OnModifyWBObject(9, 1, &eraser); }, ""},
      {"31", [](auto& s) { s.OnRemoveWBObject(9, 1, 4242); }, "OnRemoveWBObject 9 1 4242"},
  };

  // A new sink and receiver for each row keep the line count down to what that row caused. The
  // loop must hold the receiver itself, as the sink does not keep it alive.
  for (const SlotCase& c : cases) {
    auto receiver = std::make_shared<RecordingReceiver>();
    CMultiWBNotifyAdaptor sink;
    sink.setReceiver(receiver);
    OnCoreThread([&] { c.call(sink); });
    const auto lines = receiver->lines();
    if (c.expected.empty()) {
      EXPECT_TRUE(lines.empty()) << c.name << ": " << (lines.empty() ? "" : lines[0]);
    } else {
      // ASSERT leaves the test here, so lines[0] is not read from an empty list; rows after the
      // failing one are then not run.
      ASSERT_EQ(lines.size(), 1u) << c.name;
      EXPECT_EQ(lines[0], c.expected) << c.name;
    }
  }
}

// The delivered picture mixes two sources: name, stream position 7 and length 99 come from the
// record, the GUID from the callback's argument. Id 555 is not passed on but becomes 0, and the
// folder in "sub/p1.png" stays.
TEST(MultiWBNotifyAdaptor, DownloadedPageKeepsTheRecordsStreamButTakesTheReportedFileAndANewIdentity) {
  mw::WBPictureGraphics page;
  page.m_id = 555;
  page.m_file_name = "sub/p1.png";
  page.m_file_stream_pos = 7;
  page.m_file_stream_length = 99;
  auto receiver = std::make_shared<RecordingReceiver>();
  CMultiWBNotifyAdaptor sink;
  sink.setReceiver(receiver);
  sink.OnRecvSubFileComplete(3, kFile, 4, &page);
  // Stops the test before the checks below would dereference a null picture.
  ASSERT_TRUE(receiver->lastPicture);
  EXPECT_EQ(receiver->lastPicture->m_file_guid, kFileText);
  EXPECT_EQ(receiver->lastPicture->m_file_name, "sub/p1.png");
  EXPECT_EQ(receiver->lastPicture->m_file_stream_pos, 7u);
  EXPECT_EQ(receiver->lastPicture->m_file_stream_length, 99u);
  EXPECT_EQ(receiver->lastPicture->m_id, 0u);
  EXPECT_EQ(receiver->lastPicture->m_obj_type, wbui::kWBPicture);
}

// The sink stores the receiver's answer to the latest OnAddWB, and lastAddWBAnswer reads it back.
// The three calls cover a receiver that says yes, one that says no, and one that no longer exists.
TEST(MultiWBNotifyAdaptor, AddWBAnswersTheReceiverAndFalseOnceItIsGone) {
  CMultiWBNotifyAdaptor sink;
  auto receiver = std::make_shared<RecordingReceiver>();
  sink.setReceiver(receiver);
  sink.OnAddWB(1, "a", 1);
  EXPECT_TRUE(sink.lastAddWBAnswer());
  receiver->addAnswer = false;
  sink.OnAddWB(1, "a", 1);
  EXPECT_FALSE(sink.lastAddWBAnswer());
  // Set back to true so that the false expected below cannot come from this receiver still being
  // asked.
  receiver->addAnswer = true;
  // Drops the last owning reference. The sink does not extend the receiver's life, so from here on
  // it has nobody to deliver to.
  receiver.reset();
  sink.OnAddWB(1, "a", 1);  // nobody to ask: false, no crash
  EXPECT_FALSE(sink.lastAddWBAnswer());
  // With no receiver left there is nothing to compare; this call and the next need only return
  // normally, here with a null record as well.
  sink.OnAddWBObject(1, 1, nullptr);
  sink.OnSetWBBkColor(1, 0, 0);
}

}  // namespace
