// The bytes every room command writer puts on the wire, field order and
// nesting included, and the commands that send nothing.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <functional>
#include <string>

#include "clientcommon/meetingcore/protocol/conf_msg_writer.h"
#include "clientcommon/xmlmsgcodec/tests/recording_sessions.h"

namespace {

using meetingtest::RecordingSessions;

// GUID_TEXT below spells this same value in the form the writers produce, so the two must change
// together.
constexpr _GUID kGuid = {0x01234567, 0x89ab, 0xcdef, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
// A macro rather than a constant, because string literals can only be joined with other literals
// at compile time, and the expected bytes place it between two raw strings.
#define GUID_TEXT "{01234567-89ab-cdef-0123-456789abcdef}"

// Fixture that joins a writer to a recording session and reads the frames back as text. A test
// calls a writer method and then Sent(), which both decodes the recorded frames and empties the
// list for the next call.
class RoomOpsWriterTest : public ::testing::Test {
 protected:
  // The session number set here is the one Sent() expects on the recorded frames. The reader is a
  // separate codec set up only for receiving, so frames are decoded independently of the writer's
  // own state. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(writer.Init(&sessions));
    writer.SetSessionID(4);
    ASSERT_TRUE(reader.InitReceiveOnly());
  }
  // Every frame sent since the last call, as text, joined by newlines.
  std::string Sent() {
    std::string all;
    for (const auto& sent : sessions.sent) {
      EXPECT_EQ(sent.session, 4);
      const char* text = nullptr;
      uint32_t length = 0;
      // The marker text equals no expected command, so a frame that cannot be unpacked fails the
      // comparison in the calling test instead of passing as empty output.
      if (!reader.UnpackFrame(sent.frame.data(), static_cast<uint32_t>(sent.frame.size()), &text, &length)) {
        return "<unreadable>";
      }
      // The newline makes a surplus frame visible: a writer that sent two frames for one call
      // could not match an expected text that holds a single command.
      if (!all.empty()) all += "\n";
      all.append(text, length);
    }
    // Without this the next call would return the earlier frames again in front of its own.
    sessions.sent.clear();
    return all;
  }
  // Declared before the writer because the writer is given its address in SetUp. Members are
  // destroyed in reverse order, so the session recorder outlives the writer.
  RecordingSessions sessions;
  CConfMsgProcessor writer;
  XmlMsgCodec reader;
};

// Builds the chat line shared by the chat tests. The numbers differ from field to field, so two
// fields swapped by a writer show up in the bytes, and the text mixes markup characters with
// multi-byte ones to cover escaping and UTF-8 together. The serial number 77 appears only in the
// check command; the plain chat command leaves it out.
ChatMsgInfo Chat(bool withFont) {
  ChatMsgInfo m;
  m.dwSerialNumber = 77;
  m.dwSrcUserID = 1001;
  m.dwDstUserID = 0;
  m.nColor = 255;
  m.strText = "héllo <&> 会议";
  // When the font is left unset, the expected command has no Font element at all, rather than one
  // with empty attributes.
  if (withFont) {
    LOGFONTA f;
    // The eight font members that reach the wire as attributes get their values here, the name
    // through the bounded helper. The negative height shows that the sign is kept in the output.
    SetChatFontFaceName(f, "Noto Sans");
    f.lfWidth = 7;
    f.lfHeight = -12;
    f.lfWeight = 700;
    f.lfUnderline = 1;
    f.lfStrikeOut = 0;
    f.lfCharSet = 134;
    f.lfItalic = 1;
    m.font = f;
  }
  m.nSrcUserType = 2;
  m.dwSrcLiveUserId = 9001;
  m.strSrcLiveUserName = "Live Ann";
  m.nDstUserType = 3;
  m.dwDstLiveUserId = 9002;
  return m;
}

// Builds the poll used by both the start and the broadcast command. The identifier is set by hand
// because a new record draws a fresh one, which could not appear in fixed expected bytes; 0x10002
// is the 65538 seen there.
CVoteInfo Vote() {
  CVoteInfo v;
  v.m_dwVoteID = 0x10002;
  v.m_dwCreatorID = 1001;
  v.m_strName = "Lunch";
  v.m_strDesc = "Where?";
  v.m_nDura = 60;
  // Set to 1 on purpose: the start command passes it on as Remem 1, while the broadcast of the
  // same record shows 0, so that zero comes from the writer and not from the data.
  v.m_bRemember = 1;
  // These three totals go out only with the broadcast, as UserCount 5, Voted 3 and Giveup 1. The
  // start command omits them.
  v.m_dwAllUserCount = 5;
  v.m_dwVotedUserCount = 3;
  v.m_dwGiveupUserCount = 1;
  // The number beside an option is its vote count. The broadcast writes it as Count after the
  // option text, and the start command writes the text alone, so the same record covers both
  // forms.
  v.m_lsItem = {{1, "Place", {{"Café", 2}, {"Park", 1}}}, {2, "Time", {{"Noon", 3}}}};
  return v;
}

// Builds one screen's state with the same screen number on the state and on its two areas. The
// writer's output depends on the areas' numbers: areas on screen 0 are written into the V3
// element, and those on screen 1 are left out.
MeetingWndState Screen(uint8_t screen, int mode, std::list<MeetingWndState::DataBlock> videos) {
  MeetingWndState s;
  s.bScreenID = screen;
  s.nLayoutMode = mode;
  s.dataArea.bScreenID = screen;
  s.videoArea.bScreenID = screen;
  s.videoArea.lsBlock = std::move(videos);
  return s;
}

// Compares whole commands with literal text, so a change in element order, nesting, escaping or
// number format fails here even when a parser would read both forms alike. A deliberate protocol
// change therefore means editing the expected text as well.
TEST_F(RoomOpsWriterTest, GoldenBytes) {
  struct Case {
    const char* name;
    // Wrapping the call in a std::function lets methods with different arguments share one table.
    // The lambdas run later, in the loop at the end, so anything they capture by reference must
    // still exist there.
    std::function<int(CConfMsgProcessor&)> write;
    const char* bytes;
  };
  // Captured by reference by the roll call and poll cases. The whole list goes into one
  // DstUserList inside a single frame, not into one frame per user.
  std::list<uint32_t> users = {1002, 1003};
  // Numbers are only unique together with their element: 6741 as a cmd is a call invitation but as
  // a msg inside cmd 6700 closes a poll, and 6743 is likewise a hang-up or a poll answer. Commands
  // that take a sender but no receiver, such as stopping a poll, go out with DstUserID 0. A null
  // chair password becomes an empty value, and the caption colour 0xFF00FF is written in decimal
  // as 16711935.
  const Case cases[] = {
      // Room settings: one field each.
      {"lock", [](auto& w) { return w.WriteRoomLock(1); }, R"(<cmd id="6510"><Lock val="1" /></cmd>)"},
      {"mode", [](auto& w) { return w.WriteRoomMode(2); }, R"(<cmd id="6510"><Mode val="2" /></cmd>)"},
      {"record", [](auto& w) { return w.WriteRoomRecord(1); }, R"(<cmd id="6510"><EnableRecord val="1" /></cmd>)"},
      {"msg check", [](auto& w) { return w.WriteEnableMsgCheck(0); },
       R"(<cmd id="6510"><EnableChatMsgCheck val="0" /></cmd>)"},
      {"chat", [](auto& w) { return w.WriteRoomEnableChat(1); }, R"(<cmd id="6510"><EnableChat val="1" /></cmd>)"},
      {"p2p", [](auto& w) { return w.WriteRoomEnableP2PChat(0); }, R"(<cmd id="6510"><EnableP2PChat val="0" /></cmd>)"},
      {"pub", [](auto& w) { return w.WriteRoomEnablePubChat(1); }, R"(<cmd id="6510"><EnablePubChat val="1" /></cmd>)"},
      {"file", [](auto& w) { return w.WriteRoomEnableSendFile(0); },
       R"(<cmd id="6510"><EnableSendFile val="0" /></cmd>)"},
      {"save wb", [](auto& w) { return w.WriteRoomEnableSaveWB(1); }, R"(<cmd id="6510"><EnableSaveWB val="1" /></cmd>)"},
      {"keep video", [](auto& w) { return w.WriteRoomReservePresenterVideo(1); },
       R"(<cmd id="6510"><EnableKeepVideo val="1" /></cmd>)"},
      {"voice", [](auto& w) { return w.WriteRoomEnableVoiceMotivation(255); },
       R"(<cmd id="6510"><EnableVoiceMotivation val="255" /></cmd>)"},
      {"h323", [](auto& w) { return w.WriteH323VideoMode(2, 4); },
       R"(<cmd id="6510"><H323VideoMode val="2" /><H323VideoNum val="4" /></cmd>)"},
      {"chair", [](auto& w) { return w.WriteReqChairRight(1, "s&cret"); },
       R"(<cmd id="6511"><ChairRight val="1" /><ChairPwd val="s&amp;cret" /></cmd>)"},
      {"chair null password", [](auto& w) { return w.WriteReqChairRight(0, nullptr); },
       R"(<cmd id="6511"><ChairRight val="0" /><ChairPwd val="" /></cmd>)"},
      {"oper right", [](auto& w) { return w.WriteRequestOperRight(-1, 3); },
       R"(<cmd id="6530"><Operation val="-1" /><RightType val="3" /></cmd>)"},
      {"silent", [](auto& w) { return w.WriteCmdSilent(); }, R"(<cmd id="6514" />)"},
      {"caption", [](auto& w) { return w.WriteCmdMeetingChar(30, "Welcome", 5, 0xFF00FF, 3); },
       R"(<cmd id="6515"><Duration val="30" /><Data><Content val="Welcome" /><RollTime val="5" />)"
       R"(<FontColor val="16711935" /><FontSize val="3" /></Data></cmd>)"},
      {"caption close", [](auto& w) { return w.WriteCmdCloseMeetingChar(); }, R"(<cmd id="6550" />)"},
      {"mix req", [](auto& w) { return w.WriteAVMixParamReq(); }, R"(<cmd id="6520" />)"},
      {"mix set", [](auto& w) { return w.WriteSetAVMixParam(1, AudioMixParam{9, 2}, VideoMixParam{640, 480, 15, 4, 2, 512000, 70, 30}); },
       R"(<cmd id="6521"><EnableDefault val="1" /><Audio><FecType val="2" /><EncoderID val="9" /></Audio>)"
       R"(<Video><Width val="640" /><Height val="480" /><FrameRate val="15" /><EncoderID val="4" />)"
       R"(<EncoderMode val="2" /><Bitrate val="512000" /><VBRQuality val="70" /><KeyFrameInterval val="30" /></Video></cmd>)"},
      {"osd", [](auto& w) { return w.WriteSetOSDParam(VideoOSDParam{{1, 2, 3}, {4, 5, -1}}); },
       R"(<cmd id="6522"><DateTime><Pos val="1" /><Size val="2" /><Color val="3" /></DateTime>)"
       R"(<UserName><Pos val="4" /><Size val="5" /><Color val="-1" /></UserName></cmd>)"},
      // Chat.
      {"chat no font", [](auto& w) { return w.WriteChatMsg(Chat(false)); },
       R"(<cmd id="6512"><SrcUserID val="1001" /><DstUserID val="0" /><Color val="255" />)"
       R"(<Text val="héllo &lt;&amp;&gt; 会议" /><SrcUserType val="2" /><SrcLiveUserId val="9001" />)"
       R"(<SrcLiveUserName val="Live Ann" /><DstUserType val="3" /><DstLiveUserId val="9002" /></cmd>)"},
      {"chat font", [](auto& w) { return w.WriteChatMsg(Chat(true)); },
       R"(<cmd id="6512"><SrcUserID val="1001" /><DstUserID val="0" /><Color val="255" />)"
       R"(<Text val="héllo &lt;&amp;&gt; 会议" />)"
       R"(<Font Name="Noto Sans" Width="7" Height="-12" Weight="700" Underline="1" StrikeOut="0" CharSet="134" Italic="1" />)"
       R"(<SrcUserType val="2" /><SrcLiveUserId val="9001" />)"
       R"(<SrcLiveUserName val="Live Ann" /><DstUserType val="3" /><DstLiveUserId val="9002" /></cmd>)"},
      {"chat check", [](auto& w) { return w.WriteChatMsgCheck(Chat(false), -1); },
       R"(<cmd id="6529"><SerialNumber val="77" /><CheckResult val="-1" /><SrcUserID val="1001" /><DstUserID val="0" />)"
       R"(<Color val="255" /><Text val="héllo &lt;&amp;&gt; 会议" /><SrcUserType val="2" /><SrcLiveUserId val="9001" />)"
       R"(<SrcLiveUserName val="Live Ann" /><DstUserType val="3" /><DstLiveUserId val="9002" /></cmd>)"},
      // Knocking and files.
      {"allow knock", [](auto& w) { return w.WriteAllowKnockNotify(1005, 1); },
       R"(<cmd id="6504"><UserID val="1005" /><Allow val="1" /></cmd>)"},
      {"send file", [&](auto& w) {
         // The receivers appear in list order as repeated UserID elements. The check code
         // 0xFFFFFFFF comes out as -1 because it is written as a signed 32-bit number, so a reader
         // has to convert it back to unsigned before comparing.
         std::list<uint32_t> three = {7, 8, 9};
         return w.WriteSendFileInfo(three, kGuid, "a b.pdf", 4096, 0xFFFFFFFF, 60000, "TCP:127.0.0.1:1;");
       },
       R"(<cmd id="6516"><DstUser><UserID val="7" /><UserID val="8" /><UserID val="9" /></DstUser>)"
       R"(<FileInfo><Guid val=")" GUID_TEXT R"(" /><Name val="a b.pdf" /><Size val="4096" /><CheckCode val="-1" />)"
       R"(<SrvAppID val="60000" /><SrvAddrLink val="TCP:127.0.0.1:1;" /></FileInfo></cmd>)"},
      {"recv state", [](auto& w) { return w.WriteTransDataReceiveInfo(1, 2, kGuid, 3); },
       R"(<cmd id="6700"><SrcUserID val="1" /><DstUserID val="2" /><msg id="6706"><Guid val=")" GUID_TEXT
       R"(" /><RecvState val="3" /></msg></cmd>)"},
      // Roll call and watermark.
      {"roll call start", [&](auto& w) { return w.WriteStartQuickRollCall(1001, users, kGuid, 20); },
       R"(<cmd id="6700"><SrcUserID val="1001" /><DstUserList><UserID val="1002" /><UserID val="1003" /></DstUserList>)"
       R"(<msg id="6721"><GUID val=")" GUID_TEXT R"(" /><Duration val="20" /></msg></cmd>)"},
      {"roll call stop", [&](auto& w) { return w.WriteStopQuickRollCall(1001, users, kGuid); },
       R"(<cmd id="6700"><SrcUserID val="1001" /><DstUserList><UserID val="1002" /><UserID val="1003" /></DstUserList>)"
       R"(<msg id="6722"><GUID val=")" GUID_TEXT R"(" /></msg></cmd>)"},
      {"roll call ack", [](auto& w) { return w.WriteAckQuickRollCall(1002, 1001, kGuid); },
       R"(<cmd id="6700"><SrcUserID val="1002" /><DstUserID val="1001" /><msg id="6723"><GUID val=")" GUID_TEXT
       R"(" /></msg></cmd>)"},
      {"watermark ask", [](auto& w) { return w.WriteClientWaterMark(1001); },
       R"(<cmd id="6700"><SrcUserID val="1001" /><DstUserID val="0" /><msg id="6748" /></cmd>)"},
      {"watermark answer", [](auto& w) { return w.WriteClientWaterMarkRet(1002, 1001); },
       R"(<cmd id="6700"><SrcUserID val="1002" /><DstUserID val="1001" /><msg id="6749"><UserID val="1002" /></msg></cmd>)"},
      {"watermark stat", [](auto& w) { return w.WriteWaterMarkStat(true, 45); },
       R"(<cmd id="6519"><DataItem><ItemID val="0" /><RoomData><msg id="6750"><WaterMarkState val="1" />)"
       R"(<Timer val="45" /></msg></RoomData></DataItem></cmd>)"},
      // Polls.
      {"vote start", [&](auto& w) { return w.WriteStartVote(1001, users, Vote()); },
       R"(<cmd id="6700"><SrcUserID val="1001" /><DstUserList><UserID val="1002" /><UserID val="1003" /></DstUserList>)"
       R"(<msg id="6739"><ID val="65538" /><Creator val="1001" /><Name val="Lunch" /><Desc val="Where?" />)"
       R"(<Dura val="60" /><Remem val="1" /><Item><Type val="1" /><Cont val="Place" /><Opt><Text val="Café" /></Opt>)"
       R"(<Opt><Text val="Park" /></Opt></Item><Item><Type val="2" /><Cont val="Time" /><Opt><Text val="Noon" /></Opt>)"
       R"(</Item></msg></cmd>)"},
      {"vote stop", [](auto& w) { return w.WriteStopVote(1001, 65538); },
       R"(<cmd id="6700"><SrcUserID val="1001" /><DstUserID val="0" /><msg id="6740"><ID val="65538" /></msg></cmd>)"},
      {"vote close", [](auto& w) { return w.WriteCloseVote(1001, 65538); },
       R"(<cmd id="6700"><SrcUserID val="1001" /><DstUserID val="0" /><msg id="6741"><ID val="65538" /></msg></cmd>)"},
      {"vote broadcast: never remembers names", [&](auto& w) { return w.WriteBrdVoteResult(1001, users, Vote()); },
       R"(<cmd id="6700"><SrcUserID val="1001" /><DstUserList><UserID val="1002" /><UserID val="1003" /></DstUserList>)"
       R"(<msg id="6742"><ID val="65538" /><Creator val="1001" /><Name val="Lunch" /><Desc val="Where?" />)"
       R"(<Dura val="60" /><Remem val="0" /><UserCount val="5" /><Voted val="3" /><Giveup val="1" />)"
       R"(<Item><Type val="1" /><Cont val="Place" /><Opt><Text val="Café" /><Count val="2" /></Opt>)"
       R"(<Opt><Text val="Park" /><Count val="1" /></Opt></Item><Item><Type val="2" /><Cont val="Time" />)"
       R"(<Opt><Text val="Noon" /><Count val="3" /></Opt></Item></msg></cmd>)"},
      {"vote answer", [](auto& w) { return w.WriteVoteResult(1002, 1001, 65538, 0, {{0, {1}}, {1, {0, 2}}}); },
       R"(<cmd id="6700"><SrcUserID val="1002" /><DstUserID val="1001" /><msg id="6743"><ID val="65538" />)"
       R"(<Giveup val="0" /><Ret><Item val="0" /><Sel val="1" /></Ret><Ret><Item val="1" /><Sel val="0" />)"
       R"(<Sel val="2" /></Ret></msg></cmd>)"},
      {"vote given up: no answers", [](auto& w) { return w.WriteVoteResult(1002, 1001, 65538, 1, {{0, {1}}}); },
       R"(<cmd id="6700"><SrcUserID val="1002" /><DstUserID val="1001" /><msg id="6743"><ID val="65538" />)"
       R"(<Giveup val="1" /></msg></cmd>)"},
      // Calls.
      {"call invitation", [](auto& w) {
         CallUserInfo a;
         a.dwUserID = 5001;
         a.strNumber = "+4930123";
         a.strNickName = "Desk";
         // Copying the first entry leaves the same user ID 5001 in the second, so the 0 expected
         // for its CalleeUserID can only come from the hide flag. The number and the nickname
         // still go out.
         CallUserInfo b = a;
         b.bHideUserID = 1;
         b.strNumber = "h323:10.0.0.9";
         b.strNickName = "Room B";
         return w.WriteCallInvitation({a, b}, 2);
       },
       R"(<cmd id="6741"><CallType val="2" /><ReqCallInfo><CalleeUserID val="5001" /><CalleeNum val="+4930123" />)"
       R"(<CalleeNickName val="Desk" /></ReqCallInfo><ReqCallInfo><CalleeUserID val="0" />)"
       R"(<CalleeNum val="h323:10.0.0.9" /><CalleeNickName val="Room B" /></ReqCallInfo></cmd>)"},
      {"hang up: numbers only", [](auto& w) {
         // The user ID and the nickname are filled in so that the expected bytes prove they are
         // dropped: a hang-up identifies the callee by number alone.
         CallUserInfo a;
         a.dwUserID = 5001;
         a.strNumber = "+4930123";
         a.strNickName = "Desk";
         return w.WriteHangup({a}, 1);
       },
       R"(<cmd id="6743"><CallType val="1" /><ReqCallList><CalleeNum val="+4930123" /></ReqCallList></cmd>)"},
      {"call list", [](auto& w) { return w.WriteCallList(1001, 88, 1); },
       R"(<cmd id="6746"><CallType val="1" /><CallerUserID val="1001" /><RoomID val="88" /></cmd>)"},
      // Video polling.
      {"poll pre-notice", [](auto& w) { return w.WriteVideoPollPreNotify(1001, 1004, 2, 5); },
       R"(<cmd id="6700"><SrcUserID val="1001" /><DstUserID val="0" /><msg id="6738"><UserID val="1004" />)"
       R"(<MediaID val="2" /><RemainTime val="5" /></msg></cmd>)"},
      {"polling lists", [](auto& w) {
         // The interval is multiplied by 1000 on the way out, so 5 becomes 5000.
         VideoPollingParam p{3, 1, 0, 2, 1, 5, "Wall", {1002, 1003}};
         // 3000000 * 1000 is 3000000000, more than a signed 32-bit number holds, so the interval
         // stops at 2147483647 instead of wrapping to a negative value. The empty user list still
         // produces an empty UserList element, and one VideoPollingEnd follows after the last
         // record.
         VideoPollingParam huge{4, 0, 1, 0, 0, 3000000, "Long", {}};
         return w.TellVideoPolling(1002, 1001, {p, huge});
       },
       R"(<cmd id="6700"><SrcUserID val="1002" /><DstUserID val="1001" /><msg id="6756"><VideoPolling val="3">)"
       R"(<Type val="1" /><Operation val="1" /><Name val="Wall" /><Screen val="0" /><Window val="2" />)"
       R"(<Interval val="5000" /><Status val="1" /><UserList><UserID val="1002" /><UserID val="1003" /></UserList>)"
       R"(</VideoPolling><VideoPolling val="4"><Type val="0" /><Operation val="1" /><Name val="Long" />)"
       R"(<Screen val="1" /><Window val="0" /><Interval val="2147483647" /><Status val="0" /><UserList />)"
       R"(</VideoPolling><VideoPollingEnd /></msg></cmd>)"},
  };
  // The cases share one writer and run in table order. Sent() empties the recorder after a case,
  // so its text is compared without frames from the case before, and the case name tells which row
  // failed.
  for (const Case& c : cases) {
    EXPECT_EQ(c.write(writer), 0) << c.name;
    EXPECT_EQ(Sent(), c.bytes) << c.name;
  }
}

TEST_F(RoomOpsWriterTest, WindowLayouts) {
  // The four numbers of a block are position, type, data ID and user data. The first block thus
  // appears as Pos 1, Type 6, Data 1002, and its user data 0 becomes the MediaID of the older
  // Video element.
  MeetingWndState main = Screen(0, 3, {{1, 6, 1002, 0}, {0, 6, 1003, 1}});
  // An entry in this list brings the FullArea element into the V3 part. The states of the second
  // call have none, and there the element is absent and the older Full field is 0.
  main.vFullIDs = {2};
  main.nFullStyle = 1;
  // This selects the active data block by position. The block at position 0 has type 9, so the
  // older DataActive field carries 9, while the V3 data area keeps the position 0 in UserData.
  main.dataArea.nUserData = 0;
  main.dataArea.lsBlock = {{0, 9, 55, 0}};
  // Used twice in the output: as FullDataType, FullDataID and FullUserData in the V3 part, and as
  // FullVideoID 1002 with FullVideoMediaID 0 among the older fields.
  main.fullData = {0, 6, 1002, 0};
  // One screen: the older fields repeat it, mode from the full-area list.
  EXPECT_EQ(writer.WriteWndState(main, 1), 0);
  EXPECT_EQ(Sent(),
            R"(<cmd id="6513"><Mode val="3" /><Full val="1" /><DataActive val="9" /><VideoRelayID val="4" />)"
            R"(<FullVideoID val="1002" /><FullVideoMediaID val="0" /><ValidFullMode val="1" />)"
            R"(<Video><UserID val="1002" /><MediaID val="0" /><Pos val="1" /></Video>)"
            R"(<Video><UserID val="1003" /><MediaID val="1" /><Pos val="0" /></Video>)"
            R"(<V3><ScreenID val="0" /><LayoutMode val="3" /><FullArea><Style val="1" /><UserData val="0" />)"
            R"(<ID val="2" /></FullArea><FullDataType val="6" /><FullDataID val="1002" /><FullUserData val="0" />)"
            R"(<ValidFullMode val="1" /><DataArea><ID val="1" /><ScreenID val="0" /><Style val="1" />)"
            R"(<UserData val="0" /><Item><Pos val="0" /><Data val="55" /><Type val="9" /><UserData val="0" /></Item>)"
            R"(</DataArea><DataArea><ID val="2" /><ScreenID val="0" /><Style val="2" /><UserData val="4" />)"
            R"(<Item><Pos val="1" /><Data val="1002" /><Type val="6" /><UserData val="0" /></Item>)"
            R"(<Item><Pos val="0" /><Data val="1003" /><Type val="6" /><UserData val="1" /></Item></DataArea></V3></cmd>)");

  // Two screens, the main one in mode 2: the older fields hold its videos
  // renumbered from 0 in position order, then the second screen's; the
  // second screen's areas are not on screen 0 and are left out of its V3.
  const MeetingWndState first = Screen(0, 2, {{5, 6, 1002, 0}, {2, 6, 1003, 0}});
  const MeetingWndState second = Screen(1, 1, {{0, 6, 1004, 1}});
  // In the older fields 1003 moves from position 2 to 0, 1002 from 5 to 1, and 1004 follows as 2,
  // with Mode 1 and VideoRelayID 0. The V3 part keeps positions 5 and 2 in their given order and
  // mode 2. The argument 0 reaches only the ValidFullMode of the V3 elements; the older field of
  // that name is 1 here just as in the first call.
  EXPECT_EQ(writer.WriteWndState(std::vector<MeetingWndState>{first, second}, 0), 0);
  EXPECT_EQ(Sent(),
            R"(<cmd id="6513"><Mode val="1" /><Full val="0" /><DataActive val="1" /><VideoRelayID val="0" />)"
            R"(<FullVideoID val="0" /><FullVideoMediaID val="0" /><ValidFullMode val="1" />)"
            R"(<Video><UserID val="1003" /><MediaID val="0" /><Pos val="0" /></Video>)"
            R"(<Video><UserID val="1002" /><MediaID val="0" /><Pos val="1" /></Video>)"
            R"(<Video><UserID val="1004" /><MediaID val="1" /><Pos val="2" /></Video>)"
            R"(<V3><ScreenID val="0" /><LayoutMode val="2" /><FullDataType val="6" /><FullDataID val="0" />)"
            R"(<FullUserData val="0" /><ValidFullMode val="0" /><DataArea><ID val="1" /><ScreenID val="0" />)"
            R"(<Style val="1" /><UserData val="0" /></DataArea><DataArea><ID val="2" /><ScreenID val="0" />)"
            R"(<Style val="2" /><UserData val="4" /><Item><Pos val="5" /><Data val="1002" /><Type val="6" />)"
            R"(<UserData val="0" /></Item><Item><Pos val="2" /><Data val="1003" /><Type val="6" /><UserData val="0" />)"
            R"(</Item></DataArea></V3><V3><ScreenID val="1" /><LayoutMode val="1" /><FullDataType val="6" />)"
            R"(<FullDataID val="0" /><FullUserData val="0" /><ValidFullMode val="0" /></V3></cmd>)");

  // To one participant: only the per-screen form, always valid full mode 1.
  EXPECT_EQ(writer.TellWndState(1001, 1002, {second}), 0);
  EXPECT_EQ(Sent(),
            R"(<cmd id="6700"><SrcUserID val="1001" /><DstUserID val="1002" /><msg id="6753"><V3>)"
            R"(<ScreenID val="1" /><LayoutMode val="1" /><FullDataType val="6" /><FullDataID val="0" />)"
            R"(<FullUserData val="0" /><ValidFullMode val="1" /></V3></msg></cmd>)");
}

// An empty list counts as success: the methods return 0, so a caller need not test for emptiness
// first. The single check at the end covers the four calls together, because nothing clears the
// recorder in between.
TEST_F(RoomOpsWriterTest, NothingToSendSendsNothing) {
  // Naming the vector type selects the list form, since the method also accepts a single state and
  // bare braces could mean either.
  EXPECT_EQ(writer.WriteWndState(std::vector<MeetingWndState>{}, 1), 0);
  EXPECT_EQ(writer.TellWndState(1, 2, {}), 0);
  EXPECT_EQ(writer.WriteCallInvitation({}, 1), 0);
  EXPECT_EQ(writer.WriteHangup({}, 1), 0);
  EXPECT_TRUE(sessions.sent.empty());
}

TEST_F(RoomOpsWriterTest, FixedSizeTextsAreCutAtCharacterBoundaries) {
  // A live user's name in a 512-byte buffer: 511 bytes at most, and a
  // three-byte character that would straddle the limit is left out whole.
  ChatMsgInfo m = Chat(false);
  // 509 + 3 = 512 is one byte over the limit of 511. Cutting by bytes alone would leave two bytes
  // of the last character, so the expected result falls back to 509.
  m.strSrcLiveUserName = std::string(509, 'a') + "会";  // 512 bytes
  EXPECT_EQ(writer.WriteChatMsg(m), 0);
  TiXmlDocument doc;
  // Parsing the command instead of comparing its full text keeps this test tied to one attribute,
  // so changes to other chat fields do not disturb it.
  doc.Parse(Sent().c_str());
  const TiXmlElement* name = doc.RootElement()->FirstChildElement("SrcLiveUserName");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name->Attribute("val")), std::string(509, 'a'));
}

// XML has no NUL and a C text ends at one: a NUL in a chat line goes out as
// U+FFFD, never as the end of the line.
TEST_F(RoomOpsWriterTest, ANulInsideAChatLineIsSentAsAReplacementCharacter) {
  // The explicit lengths are needed because a string built from a plain literal would end at its
  // first NUL; "before", the NUL and "after" make 12 bytes. The expected literal is split before
  // "after" because the hexadecimal escape would otherwise take in the letters a and f. The last
  // row shows that ordinary multi-byte text passes unchanged.
  const struct {
    std::string text;
    std::string sent;
  } cases[] = {
      {std::string("before\0after", 12), "before\xEF\xBF\xBD" "after"},
      {std::string("\0\0x", 3), "\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"plain \xE4\xBC\x9A", "plain \xE4\xBC\x9A"},
  };
  for (const auto& c : cases) {
    ChatMsgInfo m = Chat(false);
    m.strText = c.text;
    sessions.sent.clear();
    ASSERT_EQ(writer.WriteChatMsg(m), 0);
    TiXmlDocument doc;
    doc.Parse(Sent().c_str());
    const TiXmlElement* text = doc.RootElement()->FirstChildElement("Text");
    ASSERT_NE(text, nullptr);
    // The std::string form of Attribute returns the stored string itself, so the comparison covers
    // its full length and would notice a NUL or anything after it.
    EXPECT_EQ(*text->Attribute(std::string("val")), c.sent);
  }
}

TEST_F(RoomOpsWriterTest, RefusedSendIsReported) {
  // The cast turns the value into a negative HRESULT, which counts as failure. The test asks only
  // for a nonzero result, not for a particular code, and tries both a one-field command and a chat
  // line with a font.
  sessions.send_result = static_cast<HRESULT>(0x80004005u);
  EXPECT_NE(writer.WriteRoomLock(1), 0);
  EXPECT_NE(writer.WriteChatMsg(Chat(true)), 0);
}

}  // namespace
