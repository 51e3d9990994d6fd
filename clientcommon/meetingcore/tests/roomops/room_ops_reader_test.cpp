// Reader tables of the room's running commands: each received command with
// its fields present, missing, malformed and oversize, through the command
// reader's own dispatch.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "clientcommon/meetingcore/protocol/conf_msg_parser.h"
#include "clientcommon/xmlmsgcodec/tests/recording_sessions.h"

namespace {

using meetingtest::PlainFrame;

// Prints a GUID in the braced lower-case form that GUID_TEXT uses. That form has 38 characters
// plus the terminator, so 64 bytes are enough.
std::string GuidText(const _GUID& g) {
  char text[64];
  WBASELIB::StringFromGUID2(g, text, sizeof text);
  return text;
}

// Flattens a poll into one line so that a whole record can be compared as a string. Fields the
// reader left at their defaults are printed too, which lets the cases check defaults as well as
// values that were sent.
std::string VoteText(const CVoteInfo& v) {
  std::ostringstream out;
  out << "id=" << v.m_dwVoteID << " creator=" << v.m_dwCreatorID << " name=" << v.m_strName << " desc=" << v.m_strDesc
      << " dura=" << v.m_nDura << " remem=" << int(v.m_bRemember) << " all=" << v.m_dwAllUserCount
      << " voted=" << v.m_dwVotedUserCount << " giveup=" << v.m_dwGiveupUserCount;
  // Each question prints as its type, its content and then option=count pairs, as in "{1:Q A=2
  // B=0}". List order is kept, so a reordered question or option fails the comparison.
  for (const auto& item : v.m_lsItem) {
    out << " {" << item.nType << ":" << item.strContent;
    for (const auto& o : item.lsOption) out << " " << o.strText << "=" << o.dwSelectUserCount;
    out << "}";
  }
  return out.str();
}

// Prints each screen in brackets, in vector order. An expected string therefore also fixes the
// order in which the reader stored the screens.
std::string WndText(const std::vector<MeetingWndState>& states) {
  std::ostringstream out;
  for (const MeetingWndState& s : states) {
    out << "[screen=" << int(s.bScreenID) << " mode=" << s.nLayoutMode << " full=";
    // Each id is followed by a comma, so "full=" means no full area and "full=2," means area 2
    // alone.
    for (uint8_t id : s.vFullIDs) out << int(id) << ",";
    out << " fstyle=" << s.nFullStyle << " fud=" << s.nFullUserData << " fdata=" << s.fullData.nType << "/"
        << s.fullData.nDataID << "/" << s.fullData.nUserData;
    // The data area is printed first and the video area second, whatever their ids are. The id
    // printed is the stored one, so swapped areas would show up in the text.
    for (const MeetingWndState::AreaData* a : {&s.dataArea, &s.videoArea}) {
      out << " area" << int(a->bAreaID) << "(s" << int(a->bScreenID) << " st" << a->nStyle << " ud" << a->nUserData
          << ")";
      // Blocks print as position, type, data id and user data, which is not the order of the XML
      // children. An Item with Pos 0, Data 9, Type 3 and UserData 4 appears as <0,3,9,4>.
      for (const auto& b : a->lsBlock) out << "<" << int(b.bPos) << "," << b.nType << "," << b.nDataID << "," << b.nUserData << ">";
    }
    out << "]";
  }
  return out.str();
}

// Writes every call as one line of text, records included.
class RoomOpsReaderRecorder : public IConfEventCallback {
 public:
  // Appends one finished line. Both the REC bodies and the handwritten callbacks end here, so
  // calls holds them in the order they were made.
  void Add(const std::ostringstream& out) { calls.push_back(out.str()); }
// Expands to a complete function body, which is why it directly follows "override" and takes no
// semicolon. The argument is a chain of << operands for the local stream named out.
#define REC(...)                \
  {                             \
    std::ostringstream out;     \
    out << __VA_ARGS__;         \
    Add(out);                   \
  }
  // The int() casts in these callbacks matter: a uint8_t or int8_t streamed directly is written as
  // a character, so a mode of 3 would become a control byte instead of "3". The first word of each
  // line is the label that the expected strings use. A callback not overridden here adds nothing
  // to calls.
  void OnSetRoomMode(uint8_t v) override REC("Mode " << int(v))
  void OnSetRoomLock(uint8_t v) override REC("Lock " << int(v))
  void OnSetRoomRecord(uint8_t v) override REC("Record " << int(v))
  void OnRoomEnableChatCheck(int8_t v) override REC("ChatCheck " << int(v))
  void OnRoomEnableChat(int8_t v) override REC("Chat " << int(v))
  void OnRoomEnableP2PChat(int8_t v) override REC("P2P " << int(v))
  void OnRoomEnablePubChat(int8_t v) override REC("Pub " << int(v))
  void OnRoomEnableSendFile(int8_t v) override REC("SendFile " << int(v))
  void OnRoomEnableSaveWB(int8_t v) override REC("SaveWB " << int(v))
  void OnRoomReservePresenterVideo(int8_t v) override REC("KeepVideo " << int(v))
  void OnRoomEnableVoiceMotivation(int8_t v) override REC("Voice " << int(v))
  void OnH323ModeNotify(int m, int c) override REC("H323 " << m << " " << c)
  void OnReqChairRightRet(uint8_t r, int res) override REC("ChairRet " << int(r) << " " << res)
  void OnSilentNotify() override REC("Silent")
  void OnMeetingCharNotify(std::string c, int roll, uint32_t color, int size) override
      REC("Caption " << c << " roll=" << roll << " color=" << color << " size=" << size)
  void OnMeetingCharClose() override REC("CaptionClose")
  void OnRoomLockedWaiting() override REC("LockedWaiting")
  void OnSysMsg(int type, const char* text) override REC("SysMsg " << type << " " << text)
  void OnAVMixParamRep(const AudioMixParam& a, const VideoMixParam& v) override
      REC("Mix a=" << a.nEncoderID << "," << a.nFecType << " v=" << v.nWidth << "x" << v.nHeight << "," << v.nFrameRate
                   << "," << v.nEncoderID << "," << v.nEncoderMode << "," << v.nBitrate << "," << v.nVBRQuality << ","
                   << v.nKeyFrameInterval)
  void OnOSDParamNoitfy(const VideoOSDParam& o) override
      REC("OSD " << o.DateTime.nPos << "," << o.DateTime.nSize << "," << o.DateTime.dwColor << " " << o.UserName.nPos
                 << "," << o.UserName.nSize << "," << o.UserName.dwColor)
  void OnChatMsg(const ChatMsgInfo& m) override {
    // Written by hand instead of with REC because the font part is optional.
    std::ostringstream out;
    // The source prints as user id, user type, live user id and live user name, separated by
    // slashes. The destination has the same first three parts and no name.
    out << "ChatMsg sn=" << m.dwSerialNumber << " check=" << m.bNeedCheck << " color=" << m.nColor << " text=" << m.strText
        << " src=" << m.dwSrcUserID << "/" << m.nSrcUserType << "/" << m.dwSrcLiveUserId << "/" << m.strSrcLiveUserName
        << " dst=" << m.dwDstUserID << "/" << m.nDstUserType << "/" << m.dwDstLiveUserId;
    // A message without a Font element has a null font, and then the line has no " font=" part at
    // all. A Font element with missing attributes still prints, with zeros and an empty face name.
    if (m.font) {
      const LOGFONTA& f = *m.font;
      out << " font=" << f.lfFaceName << "," << f.lfWidth << "," << f.lfHeight << "," << f.lfWeight << ","
          << int(f.lfUnderline) << "," << int(f.lfStrikeOut) << "," << int(f.lfCharSet) << "," << int(f.lfItalic) << ","
          << f.lfEscapement << "," << f.lfOrientation;
    }
    // Reached with and without a font, so each chat message leaves exactly one line.
    Add(out);
  }
  // Shares the label "ChatCheck" with OnRoomEnableChatCheck. The two stay distinct because this
  // one continues with "sn=" while the room setting prints a bare number.
  void OnChatCheckeResult(uint32_t sn, uint32_t user, int8_t r) override
      REC("ChatCheck sn=" << sn << " user=" << user << " r=" << int(r))
  void OnKnockUserNotify(uint32_t u, const char* d, const char* n, int8_t online) override
      REC("Knock " << u << " display=" << d << " nick=" << n << " online=" << int(online))
  void OnAllowKnockUserNotify(uint32_t u, int8_t allow) override REC("AllowKnock " << u << " " << int(allow))
  void OnSendFileNotify(uint32_t src, _GUID& id, std::string& name, uint32_t size, uint32_t check, uint16_t app,
                        std::string& link) override
      REC("FileOffer " << src << " " << GuidText(id) << " " << name << " size=" << size << " check=" << check
                       << " app=" << app << " link=" << link)
  void OnTransDataFileStatus(uint32_t s, uint32_t d, _GUID& id, uint8_t st) override
      REC("FileStatus " << s << "->" << d << " " << GuidText(id) << " " << int(st))
  void OnStartQuickRollCall(uint32_t s, const _GUID& id, uint32_t dura) override
      REC("RollStart " << s << " " << GuidText(id) << " " << dura)
  void OnStopQuickRollCall(uint32_t s, const _GUID& id) override REC("RollStop " << s << " " << GuidText(id))
  void OnAckQuickRollCall(uint32_t s, uint32_t d, const _GUID& id) override
      REC("RollAck " << s << "->" << d << " " << GuidText(id))
  void OnSendWaterMark(uint32_t s) override REC("WaterMarkAsk " << s)
  void OnRetWaterMark(uint32_t s) override REC("WaterMarkRet " << s)
  void OnStartVote(uint32_t s, const CVoteInfo& v) override REC("VoteStart " << s << " " << VoteText(v))
  void OnStopVote(uint32_t s, uint32_t id) override REC("VoteStop " << s << " " << id)
  void OnCloseVote(uint32_t s, uint32_t id) override REC("VoteClose " << s << " " << id)
  void OnBrdVoteResult(uint32_t s, const CVoteInfo& v) override REC("VoteBrd " << s << " " << VoteText(v))
  void OnVoteResult(uint32_t s, uint32_t id, int8_t g, const std::list<VoteItemResult>& answers) override {
    // Each answer prints as the question index, a colon and the chosen options, each followed by a
    // comma. Question 1 with options 0 and 2 gives " 1:0,2,".
    std::ostringstream out;
    out << "VoteResult " << s << " " << id << " giveup=" << int(g);
    for (const auto& a : answers) {
      out << " " << a.nItem << ":";
      for (int sel : a.lsSel) out << sel << ",";
    }
    Add(out);
  }
  // "valid" is the full-mode flag passed beside the screens. "v3" prints 1 when the layout came
  // from V3 elements and 0 when it came from the older form.
  void OnWndState(const std::vector<MeetingWndState>& states, int8_t valid, bool form) override
      REC("Wnd valid=" << int(valid) << " v3=" << form << " " << WndText(states))
  void OnGetWndStateReq(uint32_t s, uint32_t d) override REC("GetWnd " << s << "->" << d)
  void OnSetWndStateRep(const std::vector<MeetingWndState>& states) override REC("SetWnd " << WndText(states))
  void OnVideoPollPreNotify(uint32_t s, uint32_t u, uint8_t m, uint32_t r) override
      REC("PollPre " << s << " user=" << u << " media=" << int(m) << " remain=" << r)
  void OnVideoPollingStateNotify(const VideoPollingState& st) override
      REC("PollState id=" << int(st.bID) << " op=" << int(st.bOperation) << " cur=" << st.dwCurUserID
                          << " next=" << st.dwNextUserID << " int=" << st.dwInterval << " screen=" << int(st.bScreen)
                          << " wnd=" << int(st.bWndPos))
  void OnGetVideoPollingReq(uint32_t s, uint32_t d) override REC("GetPolling " << s << "->" << d)
  void OnSetVideoPollingRep(const std::list<VideoPollingParam>& lists) override {
    // The label is written before the loop, so a call with an empty list still records
    // "SetPolling" and can be told apart from no call.
    std::ostringstream out;
    out << "SetPolling";
    for (const auto& l : lists) {
      // The letters stand for type (t), screen (s), window (w), interval (i) and status (st); the
      // leading number is the list id.
      out << " [" << int(l.bID) << " t" << l.nType << " s" << int(l.bScreen) << " w" << int(l.bWnd) << " i"
          << l.nInterval << " st" << int(l.bStatus) << " name=" << l.strName << " users=";
      // As with the full-area ids, each user is followed by a comma, and an empty list prints
      // nothing after "users=".
      for (uint32_t u : l.lsUser) out << u << ",";
      out << "]";
    }
    // One line covers all lists, since they arrive in a single callback.
    Add(out);
  }
#undef REC
  // Compared as a whole by the test cases, so a missing, extra or reordered call fails just as a
  // wrong value does.
  std::vector<std::string> calls;
};

// One row of a reader table. An empty expected list means the command must be dropped without any
// recorded callback.
struct RoomOpsReaderCase {
  // Used only in the failure message, beside the command number.
  const char* name;
  std::string body;                   // children of the "cmd" element
  std::vector<std::string> expected;  // the calls in order
};

// Wraps each body in a cmd element with the given number and sends it through ProcessMsg, so the
// parser's choice of reader is tested along with the reader itself. The body is inserted
// unescaped, so the cases write entities such as &lt; themselves.
void RoomOpsReaderRunCases(uint16_t command, const std::vector<RoomOpsReaderCase>& cases) {
  for (const RoomOpsReaderCase& c : cases) {
    // A new parser and recorder for each case, so no state or recorded call carries over and the
    // rows can be reordered freely.
    ConfMsgParser parser;
    RoomOpsReaderRecorder recorder;
    const auto frame = PlainFrame("<cmd id=\"" + std::to_string(command) + "\">" + c.body + "</cmd>");
    // The result must be 0 even for rows that expect no calls: a command dropped for a missing
    // field is not reported as an error.
    EXPECT_EQ(parser.ProcessMsg(3, frame.data(), static_cast<uint32_t>(frame.size()), &recorder), 0);
    EXPECT_EQ(recorder.calls, c.expected) << command << ": " << c.name;
  }
}

// Transparent data from 1001 to 1002 with the given inner message.
std::string RoomOpsReaderTrans(int id, const std::string& fields) {
  // The outer SrcUserID and DstUserID are fixed, which is why expected lines for 6700 commands
  // start from user 1001. Cases that test the envelope itself write these fields out by hand.
  return R"(<SrcUserID val="1001"/><DstUserID val="1002"/><msg id=")" + std::to_string(id) + "\">" + fields + "</msg>";
}

// A macro and not a constant, so that it can be joined to the neighbouring string literals at
// compile time. Using the same text in input and expectation checks that a GUID survives being
// parsed and printed.
#define GUID_TEXT "{01234567-89ab-cdef-0123-456789abcdef}"

// Covers the commands that carry settings, notices, captions and mixing or overlay parameters.
// They differ in what a missing field does: it may skip one callback, fall back to a default or
// drop the whole command, so each table includes such rows.
TEST(RoomOpsReaderTest, RoomSettings) {
  // Each setting present makes its own call, except that the two H.323 fields share one, with -1
  // for the missing half. The row with every setting lists its fields in exactly the reverse of
  // the callback order, which shows that the reader's order counts and not the sender's.
  // EnableRecord 257 arrives as 1, the low byte of 257. A value that is not a number still counts
  // as present and reads as 0.
  RoomOpsReaderRunCases(6610, {
      {"only the lock", R"(<Lock val="1"/>)", {"Lock 1"}},
      {"only the H.323 count", R"(<H323VideoNum val="4"/>)", {"H323 -1 4"}},
      {"every setting, in the callback order",
       R"(<H323VideoMode val="2"/><EnableChatMsgCheck val="2"/><EnableVoiceMotivation val="1"/><EnableKeepVideo val="1"/>)"
       R"(<EnableSaveWB val="0"/><EnableSendFile val="1"/><EnablePubChat val="0"/><EnableP2PChat val="1"/>)"
       R"(<EnableChat val="0"/><EnableRecord val="257"/><Lock val="0"/><Mode val="3"/>)",
       {"Mode 3", "Lock 0", "Record 1", "Chat 0", "P2P 1", "Pub 0", "SendFile 1", "SaveWB 0", "KeepVideo 1", "Voice 1",
        "ChatCheck 2", "H323 2 -1"}},
      {"a value of -1 is still a value", R"(<EnableChat val="-1"/>)", {"Chat -1"}},
      {"not a number reads as 0", R"(<Mode val="x"/>)", {"Mode 0"}},
      {"a field without val is absent", R"(<Mode/><Lock/>)", {}},
      {"nothing", "", {}},
  });
  // The answer is delivered even when it is empty. The missing right shows as 255, which is -1 in
  // a uint8_t, and the missing result as -1.
  RoomOpsReaderRunCases(6611, {
      {"granted", R"(<ChairRight val="1"/><Result val="0"/>)", {"ChairRet 1 0"}},
      {"missing both", "", {"ChairRet 255 -1"}},
  });
  // This command and the next two carry no fields; the number alone makes the call.
  RoomOpsReaderRunCases(6614, {{"silent", "", {"Silent"}}});
  RoomOpsReaderRunCases(6617, {{"locked", "", {"LockedWaiting"}}});
  RoomOpsReaderRunCases(6650, {{"close", "", {"CaptionClose"}}});
  // The command is accepted with result 0, but no callback is made for it.
  RoomOpsReaderRunCases(6619, {{"room data is not delivered", R"(<DataItem><ItemID val="0"/><RoomData/></DataItem>)", {}}});
  // Only children of Data are read, so a Content beside it does not count. Content must be present
  // but may be empty, and then the caption is still delivered. The default colour 4294967295 is -1
  // held in a uint32_t.
  RoomOpsReaderRunCases(6615, {
      {"full", R"(<Duration val="9"/><Data><Content val="Hi 你好"/><RollTime val="3"/><FontColor val="255"/><FontSize val="4"/></Data>)",
       {"Caption Hi 你好 roll=3 color=255 size=4"}},
      {"defaults", R"(<Data><Content val=""/></Data>)", {"Caption  roll=-1 color=4294967295 size=2"}},
      {"no content", R"(<Data><RollTime val="3"/></Data>)", {}},
      {"no data", R"(<Content val="x"/>)", {}},
  });
  // The text is required, while the type has a default, so a notice without Msg is dropped even
  // when its type is known.
  RoomOpsReaderRunCases(6618, {
      {"full", R"(<Type val="3"/><Msg val="Server restarts"/>)", {"SysMsg 3 Server restarts"}},
      {"type defaults to 1", R"(<Msg val="m"/>)", {"SysMsg 1 m"}},
      {"no text", R"(<Type val="3"/>)", {}},
  });
  // Each parameter has its own default, and the call is made even for an empty command. Overriding
  // only the width gives 640x240, because the height stays at its default of 240.
  RoomOpsReaderRunCases(6620, {
      {"defaults", "", {"Mix a=8,0 v=320x240,10,3,1,64000,80,10"}},
      {"partial overrides",
       R"(<Audio><EncoderID val="9"/></Audio><Video><Width val="640"/><Bitrate val="256000"/><KeyFrameInterval val="25"/></Video>)",
       {"Mix a=9,0 v=640x240,10,3,1,256000,80,25"}},
  });
  // Both overlays are required, so one alone makes no call. Inside an overlay a missing position
  // or size is 0 and a missing colour is -1: UserName without a colour prints -1 although DateTime
  // has 77.
  RoomOpsReaderRunCases(6622, {
      {"full", R"(<DateTime><Pos val="1"/><Size val="2"/><Color val="3"/></DateTime><UserName><Pos val="4"/><Size val="5"/><Color val="6"/></UserName>)",
       {"OSD 1,2,3 4,5,6"}},
      {"a missing colour is never the other overlay's",
       R"(<DateTime><Color val="77"/></DateTime><UserName><Pos val="4"/></UserName>)", {"OSD 0,0,77 4,0,-1"}},
      {"one overlay missing", R"(<DateTime><Pos val="1"/></DateTime>)", {}},
  });
}

// Chat needs a source, a destination and a text that is not empty. The other fields are optional,
// and the rows check that each falls back to its own default and not to a neighbour's value.
TEST(RoomOpsReaderTest, Chat) {
  // The two required ids that most rows share. Destination 0 is a real value here: a present 0 is
  // delivered, while a missing DstUserID drops the message.
  const std::string head = R"(<SrcUserID val="1001"/><DstUserID val="0"/>)";
  // Without a usable live name the live user id is ignored and the source's own id takes its
  // place. The 512-byte name therefore turns live id 4 back into 1001, while 511 bytes keep it.
  // The face name has room for 31 bytes plus the terminator: 29 letters and a 3-byte character
  // would need 32, so the character is dropped whole and 29 letters remain.
  RoomOpsReaderRunCases(6612, {
      {"plain: the source is its own live user", head + R"(<SerialNumber val="5"/><NeedCheck val="1"/><Color val="255"/><Text val="hi"/>)",
       {"ChatMsg sn=5 check=1 color=255 text=hi src=1001/0/1001/ dst=0/0/0"}},
      {"missing serial, check and colour keep their own defaults", head + R"(<Text val="hi"/>)",
       {"ChatMsg sn=4294967295 check=0 color=0 text=hi src=1001/0/1001/ dst=0/0/0"}},
      {"missing check and colour after a serial do not take its value", head + R"(<SerialNumber val="9"/><Text val="hi"/>)",
       {"ChatMsg sn=9 check=0 color=0 text=hi src=1001/0/1001/ dst=0/0/0"}},
      {"check 0 and -5 are not held", head + R"(<NeedCheck val="-5"/><Text val="a"/>)",
       {"ChatMsg sn=4294967295 check=0 color=0 text=a src=1001/0/1001/ dst=0/0/0"}},
      {"font and proxy users",
       head + R"(<Text val="ünï 会议 &lt;b&gt;"/><Font Name="Song 宋体" Width="7" Height="-12" Weight="700" Underline="1" StrikeOut="0" CharSet="134" Italic="1"/>)"
              R"(<SrcUserType val="2"/><SrcLiveUserId val="9001"/><SrcLiveUserName val="Live Ann"/><DstUserType val="3"/><DstLiveUserId val="9002"/>)",
       {"ChatMsg sn=4294967295 check=0 color=0 text=ünï 会议 <b> src=1001/2/9001/Live Ann dst=0/3/9002 "
        "font=Song 宋体,7,-12,700,1,0,134,1,0,0"}},
      {"font with malformed and missing attributes", head + R"(<Text val="a"/><Font Width="x" Weight="400"/>)",
       {"ChatMsg sn=4294967295 check=0 color=0 text=a src=1001/0/1001/ dst=0/0/0 font=,0,0,400,0,0,0,0,0,0"}},
      {"oversize face name cut at a character boundary",
       head + R"(<Text val="a"/><Font Name=")" + std::string(29, 'F') + R"(体体"/>)",
       {"ChatMsg sn=4294967295 check=0 color=0 text=a src=1001/0/1001/ dst=0/0/0 font=" + std::string(29, 'F') +
        ",0,0,0,0,0,0,0,0,0"}},
      {"live name of 511 bytes taken",
       head + R"(<Text val="a"/><SrcLiveUserName val=")" + std::string(511, 'n') + R"("/><SrcLiveUserId val="4"/>)",
       {"ChatMsg sn=4294967295 check=0 color=0 text=a src=1001/0/4/" + std::string(511, 'n') + " dst=0/0/0"}},
      {"live name of 512 bytes treated as absent",
       head + R"(<Text val="a"/><SrcLiveUserName val=")" + std::string(512, 'n') + R"("/><SrcLiveUserId val="4"/>)",
       {"ChatMsg sn=4294967295 check=0 color=0 text=a src=1001/0/1001/ dst=0/0/0"}},
      {"no source", R"(<DstUserID val="0"/><Text val="a"/>)", {}},
      {"no destination", R"(<SrcUserID val="1"/><Text val="a"/>)", {}},
      {"empty text", head + R"(<Text val=""/>)", {}},
  });
  // A check result is delivered even when empty. All three fields are then -1, which the two
  // unsigned ids print as 4294967295.
  RoomOpsReaderRunCases(6629, {
      {"full", R"(<SerialNumber val="5"/><CheckUserID val="1003"/><CheckResult val="1"/>)", {"ChatCheck sn=5 user=1003 r=1"}},
      {"missing", "", {"ChatCheck sn=4294967295 user=4294967295 r=-1"}},
  });
}

// Covers the lobby commands and the file offers, including the receive state that arrives inside
// the 6700 envelope.
TEST(RoomOpsReaderTest, KnockingAndFiles) {
  // The display name and the online flag are required; the nickname and user id are not. Names are
  // limited to 255 bytes: 254 letters plus a 3-byte character make 257, so the cut falls back to
  // 254, while 300 one-byte letters are cut to exactly 255.
  RoomOpsReaderRunCases(6604, {
      {"with nick", R"(<UserID val="1005"/><DisplayName val="Eve E"/><NickName val="eve"/><Online val="1"/>)",
       {"Knock 1005 display=Eve E nick=eve online=1"}},
      {"without nick or user", R"(<DisplayName val="Eve"/><Online val="0"/>)",
       {"Knock 4294967295 display=Eve nick= online=0"}},
      {"long names cut at character boundaries",
       R"(<UserID val="1"/><DisplayName val=")" + std::string(254, 'd') + R"(名"/><NickName val=")" + std::string(300, 'n') +
           R"("/><Online val="1"/>)",
       {"Knock 1 display=" + std::string(254, 'd') + " nick=" + std::string(255, 'n') + " online=1"}},
      {"no display name", R"(<UserID val="1"/><Online val="1"/>)", {}},
      {"no online", R"(<UserID val="1"/><DisplayName val="E"/>)", {}},
  });
  // Any non-zero Allow value such as 5 is passed on as 1, and a missing one as 0. The call is made
  // even without a user id.
  RoomOpsReaderRunCases(6504, {
      {"allow 5 is 1", R"(<UserID val="1005"/><Allow val="5"/>)", {"AllowKnock 1005 1"}},
      {"missing", "", {"AllowKnock 4294967295 0"}},
  });
  // Only the Name inside FileInfo is required; a Name beside it is not read. The defaults differ
  // by field: size and app id become 0, while the source and the check code become 4294967295. A
  // malformed Guid gives the all-zero GUID and does not drop the offer.
  RoomOpsReaderRunCases(6616, {
      {"full", R"(<SrcUserID val="1001"/><FileInfo><Guid val=")" GUID_TEXT R"("/><Name val="r.pdf"/><Size val="4096"/>)"
               R"(<CheckCode val="77"/><SrvAppID val="60000"/><SrvAddrLink val="TCP:h:1;"/></FileInfo>)",
       {"FileOffer 1001 " GUID_TEXT " r.pdf size=4096 check=77 app=60000 link=TCP:h:1;"}},
      {"missing size and app id keep their own defaults",
       R"(<SrcUserID val="1001"/><FileInfo><Name val="r"/><CheckCode val="77"/></FileInfo>)",
       {"FileOffer 1001 {00000000-0000-0000-0000-000000000000} r size=0 check=77 app=0 link="}},
      {"malformed guid reads as zero", R"(<FileInfo><Guid val="{zz}"/><Name val="r"/></FileInfo>)",
       {"FileOffer 4294967295 {00000000-0000-0000-0000-000000000000} r size=0 check=4294967295 app=0 link="}},
      {"no name", R"(<SrcUserID val="1"/><FileInfo><Size val="1"/></FileInfo>)", {}},
      {"no file info", R"(<SrcUserID val="1"/><Name val="r"/>)", {}},
  });
  // The receive state has no required fields of its own. A missing state is passed on as 255 and a
  // missing Guid as zeros.
  RoomOpsReaderRunCases(6700, {
      {"receive state", RoomOpsReaderTrans(6706, R"(<Guid val=")" GUID_TEXT R"("/><RecvState val="2"/>)"),
       {"FileStatus 1001->1002 " GUID_TEXT " 2"}},
      {"receive state missing", RoomOpsReaderTrans(6706, ""), {"FileStatus 1001->1002 {00000000-0000-0000-0000-000000000000} 255"}},
  });
}

// Checks the outer fields that all 6700 messages share, mostly with inner message 6748, which
// needs no fields of its own, so a missing call can only come from the envelope.
TEST(RoomOpsReaderTest, TransparentDataEnvelope) {
  // A source, a single destination and a msg with a known id are all required. The id 72284 is
  // 65536 + 6748, so cutting it to 16 bits before the check would turn it into a watermark
  // request. The watermark answer reports the envelope's source 1001 and not the inner UserID 5.
  RoomOpsReaderRunCases(6700, {
      {"no source", R"(<DstUserID val="2"/><msg id="6748"/>)", {}},
      {"source -1 is missing", R"(<SrcUserID val="-1"/><DstUserID val="2"/><msg id="6748"/>)", {}},
      {"no destination", R"(<SrcUserID val="1"/><msg id="6748"/>)", {}},
      {"a destination list is not a destination",
       R"(<SrcUserID val="1"/><DstUserList><UserID val="2"/></DstUserList><msg id="6748"/>)", {}},
      {"no msg", R"(<SrcUserID val="1"/><DstUserID val="2"/>)", {}},
      {"msg without id", R"(<SrcUserID val="1"/><DstUserID val="2"/><msg/>)", {}},
      {"id out of range", R"(<SrcUserID val="1"/><DstUserID val="2"/><msg id="72284"/>)", {}},
      {"unknown id", RoomOpsReaderTrans(6999, ""), {}},
      {"watermark ask", RoomOpsReaderTrans(6748, ""), {"WaterMarkAsk 1001"}},
      {"watermark answer", RoomOpsReaderTrans(6749, R"(<UserID val="5"/>)"), {"WaterMarkRet 1001"}},
  });
}

// The same frame is read twice, once as its source 1001 and once as its destination 1002. Only the
// second reading may deliver it.
TEST(RoomOpsReaderTest, TransparentDataNamingTheLocalUserAsSourceIsDropped) {
  const auto frame = PlainFrame("<cmd id=\"6700\">" + RoomOpsReaderTrans(6739, R"(<ID val="1"/>)") + "</cmd>");
  for (uint32_t local : {1001u, 1002u}) {
    ConfMsgParser parser;
    // Must come before ProcessMsg, because the reader compares the source with this id while it
    // handles the frame. The table helper never sets it, so its frames from 1001 get through.
    parser.RoomReader().SetLocalUserID(local);
    RoomOpsReaderRecorder recorder;
    parser.ProcessMsg(3, frame.data(), static_cast<uint32_t>(frame.size()), &recorder);
    // Only the number of calls matters here; the content of the poll is checked in the Polls test.
    EXPECT_EQ(recorder.calls.size(), local == 1001u ? 0u : 1u) << local;
  }
}

// All three roll-call messages are dropped without a well-formed GUID, since nothing else ties
// them to a particular roll call.
TEST(RoomOpsReaderTest, RollCall) {
  // Element names are case-sensitive: the Guid used by file messages does not count as the GUID of
  // a roll call. A start without a duration gets 15. Only the acknowledgement passes on the
  // destination as well as the source.
  RoomOpsReaderRunCases(6700, {
      {"start", RoomOpsReaderTrans(6721, R"(<GUID val=")" GUID_TEXT R"("/><Duration val="30"/>)"), {"RollStart 1001 " GUID_TEXT " 30"}},
      {"start without duration", RoomOpsReaderTrans(6721, R"(<GUID val=")" GUID_TEXT R"("/>)"), {"RollStart 1001 " GUID_TEXT " 15"}},
      {"upper-case GUID only: Guid is a file id", RoomOpsReaderTrans(6721, R"(<Guid val=")" GUID_TEXT R"("/>)"), {}},
      {"malformed GUID", RoomOpsReaderTrans(6721, R"(<GUID val="{01234567-89ab}"/>)"), {}},
      {"stop", RoomOpsReaderTrans(6722, R"(<GUID val=")" GUID_TEXT R"("/>)"), {"RollStop 1001 " GUID_TEXT}},
      {"stop without GUID", RoomOpsReaderTrans(6722, ""), {}},
      {"ack", RoomOpsReaderTrans(6723, R"(<GUID val=")" GUID_TEXT R"("/>)"), {"RollAck 1001->1002 " GUID_TEXT}},
      {"ack without GUID", RoomOpsReaderTrans(6723, ""), {}},
  });
}

// Covers the poll messages from start to answer. Texts that are too long are skipped and not cut,
// unlike the names in the knock command.
TEST(RoomOpsReaderTest, Polls) {
  // One byte over the longest text a poll accepts; the next string has exactly the longest length.
  // Together they pin the limit at 1023 bytes.
  const std::string big(1024, 'x');
  const std::string fits(1023, 'y');
  // Poll id 65538 is 65536 + 2 and would become 2 if it were cut to 16 bits. Option counts are
  // read only from a broadcast result, so the Count 9 in a start prints as 0. A question needs a
  // type, a content and at least one usable option, which leaves one of the five in the oversize
  // row. An answer needs both Item and Sel, and a given-up ballot carries no answers. Stop and
  // close need an id, whereas an answer without one is delivered with id 0.
  RoomOpsReaderRunCases(6700, {
      {"start",
       RoomOpsReaderTrans(6739, R"(<ID val="65538"/><Creator val="1001"/><Name val="Lunch"/><Desc val="Where?"/><Dura val="60"/><Remem val="1"/>)"
                   R"(<Item><Type val="1"/><Cont val="Place"/><Opt><Text val="Café"/><Count val="9"/></Opt><Opt><Text val="Park"/></Opt></Item>)"),
       {"VoteStart 1001 id=65538 creator=1001 name=Lunch desc=Where? dura=60 remem=1 all=0 voted=0 giveup=0 "
        "{1:Place Café=0 Park=0}"}},
      {"items without type, content or any option are left out; oversize texts skipped",
       RoomOpsReaderTrans(6739, R"(<ID val="7"/><Name val=")" + big + R"("/><Desc val=")" + fits + R"("/>)"
                   R"(<Item><Cont val="no type"/><Opt><Text val="a"/></Opt></Item>)"
                   R"(<Item><Type val="1"/><Opt><Text val="no content"/></Opt></Item>)"
                   R"(<Item><Type val="1"/><Cont val="no options"/><Opt/><Opt><Text val=")" + big + R"("/></Opt></Item>)"
                   R"(<Item><Type val="2"/><Cont val=")" + big + R"("/><Opt><Text val="a"/></Opt></Item>)"
                   R"(<Item><Type val="3"/><Cont val="kept"/><Opt><Text val=")" + fits + R"("/></Opt></Item>)"),
       {"VoteStart 1001 id=7 creator=0 name= desc=" + fits + " dura=15 remem=0 all=0 voted=0 giveup=0 {3:kept " + fits +
        "=0}"}},
      {"broadcast result with counts",
       RoomOpsReaderTrans(6742, R"(<ID val="8"/><Creator val="1001"/><Name val="N"/><Dura val="30"/><Remem val="0"/><UserCount val="5"/>)"
                   R"(<Voted val="3"/><Giveup val="1"/><Item><Type val="1"/><Cont val="Q"/><Opt><Text val="A"/><Count val="2"/></Opt>)"
                   R"(<Opt><Text val="B"/></Opt></Item>)"),
       {"VoteBrd 1001 id=8 creator=1001 name=N desc= dura=30 remem=0 all=5 voted=3 giveup=1 {1:Q A=2 B=0}"}},
      {"stop", RoomOpsReaderTrans(6740, R"(<ID val="8"/>)"), {"VoteStop 1001 8"}},
      {"stop without id", RoomOpsReaderTrans(6740, ""), {}},
      {"close", RoomOpsReaderTrans(6741, R"(<ID val="8"/>)"), {"VoteClose 1001 8"}},
      {"close without id", RoomOpsReaderTrans(6741, ""), {}},
      {"answer", RoomOpsReaderTrans(6743, R"(<ID val="8"/><Giveup val="0"/><Ret><Item val="0"/><Sel val="1"/></Ret>)"
                             R"(<Ret><Sel val="1"/></Ret><Ret><Item val="2"/></Ret><Ret><Item val="1"/><Sel val="0"/><Sel val="2"/></Ret>)"),
       {"VoteResult 1001 8 giveup=0 0:1, 1:0,2,"}},
      {"given up: no answers even with Ret elements", RoomOpsReaderTrans(6743, R"(<ID val="8"/><Giveup val="1"/><Ret><Item val="0"/><Sel val="1"/></Ret>)"),
       {"VoteResult 1001 8 giveup=1"}},
      {"answer with nothing", RoomOpsReaderTrans(6743, ""), {"VoteResult 1001 0 giveup=0"}},
  });
}

// Covers both layout forms, the list of V3 screens and the older single-screen fields, which end
// up in the same MeetingWndState records.
TEST(RoomOpsReaderTest, WindowLayouts) {
  // The valid flag comes from screen 0 even when another screen is listed first. Style decides
  // whether an area fills the data or the video slot, so ID 1 with Style 2 lands in the video
  // area. A negative area ScreenID falls back to the screen around it, -4 becoming 2 on screen 2.
  // Blocks with Data 0 and older-form videos with user 0 are dropped. In the older form DataActive
  // and VideoRelayID become the user data of the two areas. A command with neither V3 nor Mode
  // makes no call.
  RoomOpsReaderRunCases(6613, {
      {"two screens: the valid full mode of screen 0",
       R"(<Mode val="3"/><V3><ScreenID val="1"/><LayoutMode val="2"/><ValidFullMode val="0"/></V3>)"
       R"(<V3><ScreenID val="0"/><LayoutMode val="3"/><FullArea><Style val="1"/><UserData val="5"/><ID val="2"/></FullArea>)"
       R"(<FullDataType val="6"/><FullDataID val="1002"/><FullUserData val="1"/><ValidFullMode val="1"/>)"
       R"(<DataArea><ID val="1"/><ScreenID val="0"/><Style val="1"/><UserData val="2"/><Item><Pos val="0"/><Data val="9"/><Type val="3"/><UserData val="4"/></Item></DataArea>)"
       R"(<DataArea><ID val="2"/><ScreenID val="-1"/><Style val="2"/><UserData val="-3"/><Item><Pos val="1"/><Data val="1002"/><Type val="6"/></Item><Item><Pos val="2"/><Data val="0"/></Item></DataArea></V3>)",
       {"Wnd valid=1 v3=1 [screen=1 mode=2 full= fstyle=0 fud=0 fdata=6/0/0 area1(s0 st1 ud0) area2(s0 st2 ud4)]"
        "[screen=0 mode=3 full=2, fstyle=1 fud=5 fdata=6/1002/1 area1(s0 st1 ud2)<0,3,9,4> area2(s0 st2 ud0)<1,6,1002,0>]"}},
      {"full-area ids: 0 and -1 dropped, 2.7 is 2, 300 is no area",
       R"(<V3><FullArea><Style val="4"/><ID val="0"/><ID val="-1"/><ID val="2.7"/><ID val="300"/></FullArea></V3>)",
       {"Wnd valid=0 v3=1 [screen=0 mode=-1 full=2, fstyle=4 fud=0 fdata=6/0/0 area1(s0 st1 ud0) area2(s0 st2 ud4)]"}},
      {"no kept id: the full-area style is not read", R"(<V3><FullArea><Style val="4"/><ID val="0"/></FullArea></V3>)",
       {"Wnd valid=0 v3=1 [screen=0 mode=-1 full= fstyle=0 fud=0 fdata=6/0/0 area1(s0 st1 ud0) area2(s0 st2 ud4)]"}},
      {"areas with id 3 or style 0 ignored; style picks the target",
       R"(<V3><ScreenID val="2"/><DataArea><ID val="3"/><Style val="1"/><UserData val="7"/></DataArea><DataArea><ID val="1"/><Style val="0"/><UserData val="7"/></DataArea>)"
       R"(<DataArea><ID val="1"/><Style val="2"/><UserData val="8"/><ScreenID val="-4"/></DataArea></V3>)",
       {"Wnd valid=0 v3=1 [screen=2 mode=-1 full= fstyle=0 fud=0 fdata=6/0/0 area1(s0 st1 ud0) area2(s2 st2 ud8)]"}},
      {"older form",
       R"(<Mode val="3"/><Full val="1"/><DataActive val="2"/><VideoRelayID val="5"/><FullVideoID val="1002"/><FullVideoMediaID val="1"/>)"
       R"(<ValidFullMode val="1"/><Video><UserID val="1002"/><MediaID val="0"/><Pos val="1"/></Video><Video><UserID val="0"/><Pos val="2"/></Video>)"
       R"(<Video><UserID val="1003"/></Video>)",
       {"Wnd valid=1 v3=0 [screen=0 mode=3 full=2, fstyle=0 fud=0 fdata=6/1002/1 area1(s0 st1 ud2) area2(s0 st2 ud5)<1,6,1002,0><0,6,1003,0>]"}},
      {"older form from a V2 child", R"(<V2><Mode val="2"/><Full val="1"/></V2>)",
       {"Wnd valid=0 v3=0 [screen=0 mode=2 full=1, fstyle=0 fud=0 fdata=6/0/0 area1(s0 st1 ud0) area2(s0 st2 ud0)]"}},
      {"neither form", R"(<Full val="1"/><Video><UserID val="1"/></Video>)", {}},
  });
  // A layout request passes on both ends of the envelope, while a layout set on us passes only the
  // screens. One without any screen is dropped and not delivered as an empty layout.
  RoomOpsReaderRunCases(6700, {
      {"asked for our layout", RoomOpsReaderTrans(6752, ""), {"GetWnd 1001->1002"}},
      {"a layout set on us", RoomOpsReaderTrans(6754, R"(<V3><ScreenID val="0"/><LayoutMode val="1"/></V3>)"),
       {"SetWnd [screen=0 mode=1 full= fstyle=0 fud=0 fdata=6/0/0 area1(s0 st1 ud0) area2(s0 st2 ud4)]"}},
      {"an empty layout set on us", RoomOpsReaderTrans(6754, ""), {}},
  });
}

// Covers the polling state sent as its own command and the polling messages carried in the 6700
// envelope.
TEST(RoomOpsReaderTest, VideoPolling) {
  // The VideoPolling element itself is required, but everything in it defaults to 0, its id
  // included. An Operation outside the element is not read. The interval is passed on unchanged
  // here.
  RoomOpsReaderRunCases(6633, {
      {"full", R"(<VideoPolling val="3"><Operation val="1"/><CurrentUserID val="1002"/><NextUserID val="1003"/><Interval val="10"/><Screen val="1"/><Window val="2"/></VideoPolling>)",
       {"PollState id=3 op=1 cur=1002 next=1003 int=10 screen=1 wnd=2"}},
      {"empty element", R"(<VideoPolling/>)", {"PollState id=0 op=0 cur=0 next=0 int=0 screen=0 wnd=0"}},
      {"no element", R"(<Operation val="1"/>)", {}},
  });
  // A pre-notice needs a user, a camera from 0 to 254 and time left. The range is checked before
  // the value is narrowed, because 70000 cut to a byte would be 112 and look valid. Intervals in
  // the lists are divided by 1000 and rounded down, so 5999 gives 5. Elements before the first
  // VideoPolling give no list, but later ones with a val do, whatever their name: Late becomes
  // list 9. An empty message still makes the call, with no lists, unlike an empty layout.
  RoomOpsReaderRunCases(6700, {
      {"pre-notice", RoomOpsReaderTrans(6738, R"(<UserID val="1004"/><MediaID val="2"/><RemainTime val="5"/>)"), {"PollPre 1001 user=1004 media=2 remain=5"}},
      {"pre-notice with no time left", RoomOpsReaderTrans(6738, R"(<UserID val="1004"/><MediaID val="2"/><RemainTime val="0"/>)"), {}},
      {"pre-notice without media", RoomOpsReaderTrans(6738, R"(<UserID val="1004"/><RemainTime val="5"/>)"), {}},
      {"pre-notice without user", RoomOpsReaderTrans(6738, R"(<MediaID val="2"/><RemainTime val="5"/>)"), {}},
      {"pre-notice for camera 254", RoomOpsReaderTrans(6738, R"(<UserID val="1004"/><MediaID val="254"/><RemainTime val="5"/>)"),
       {"PollPre 1001 user=1004 media=254 remain=5"}},
      {"pre-notice for camera 255, which is none", RoomOpsReaderTrans(6738, R"(<UserID val="1004"/><MediaID val="255"/><RemainTime val="5"/>)"), {}},
      {"pre-notice for camera 70000, not cut to 112", RoomOpsReaderTrans(6738, R"(<UserID val="1004"/><MediaID val="70000"/><RemainTime val="5"/>)"), {}},
      {"pre-notice for camera -1", RoomOpsReaderTrans(6738, R"(<UserID val="1004"/><MediaID val="-1"/><RemainTime val="5"/>)"), {}},
      {"asked for our lists", RoomOpsReaderTrans(6755, ""), {"GetPolling 1001->1002"}},
      {"lists set on us",
       RoomOpsReaderTrans(6757, R"(<Other val="1"/><VideoPolling val="3"><Type val="1"/><Operation val="1"/><Name val="Wall"/><Screen val="1"/>)"
                   R"(<Window val="2"/><Interval val="5999"/><Status val="1"/><UserList><UserID val="1002"/><UserID/><X val="1003"/></UserList></VideoPolling>)"
                   R"(<VideoPolling val="4"/><VideoPollingEnd/><Late val="9"><Interval val="5000"/></Late>)"),
       {"SetPolling [3 t1 s1 w2 i5 st1 name= users=1002,1003,] [4 t0 s0 w0 i0 st0 name= users=] "
        "[9 t0 s0 w0 i5 st0 name= users=]"}},
      {"no lists", RoomOpsReaderTrans(6757, ""), {"SetPolling"}},
  });
}

// Guards against a reader picking up numbers that are not its own. 6741 and 6743 are handled as
// inner messages of 6700, but as the outer command number they must call nothing.
TEST(RoomOpsReaderTest, CommandsOfOtherReadersAreLeftAlone) {
  // Client-to-server numbers and unknown numbers call nothing.
  for (int command : {6510, 6512, 6513, 6519, 6741, 6743, 6746, 6699}) {
    // The body holds fields that other commands do read, so a command sent to the wrong reader
    // would be likely to leave a call behind. The helper also checks that the result is 0, so an
    // unknown number is not an error.
    RoomOpsReaderRunCases(static_cast<uint16_t>(command), {{"client command", R"(<Lock val="1"/><Text val="x"/>)", {}}});
  }
}

}  // namespace
