// The room role's rules without sockets: commands go in through OnCommand,
// what it would send comes out of TakeOutgoing, by session.
#include "tools/meeting_server/room_role.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "baselib/wxml_parser.h"
#include "tools/meeting_server/front_role.h"
#include "tools/meeting_server/tests/room_login_text.h"

namespace {

class RoomRoleTest : public ::testing::Test {
 protected:
  RoomRoleTest() {
    demo.users = {{"alice", "a", "Alice", 1001}, {"bob", "b", "Bob", 1002}, {"carol", "c", "Carol", 1003}};
    demo.rooms.push_back(DemoRoom{101, "Lobby", 11, 0, "rn", "rs", "", 1001});
    demo.rooms.push_back(DemoRoom{102, "Small", 11, 2, "rn", "rs", "pw", 0});
    demo.rooms.push_back(DemoRoom{103, "Open", 11, 0, "rn", "rs", "", 0, /*free_speech=*/true, /*record=*/true});
  }
  // Sends one command text from `session`; returns what went out.
  std::vector<MeetingRole::Outgoing> Send(uint16_t session, const std::string& text) {
    TiXmlElement cmd("cmd");
    EXPECT_NE(WXmlParser_LoadCommand(&cmd, text.c_str(), static_cast<int>(text.size())), nullptr) << text;
    std::vector<std::unique_ptr<TiXmlElement>> replies;
    role.OnCommand(session, cmd, replies);
    EXPECT_TRUE(replies.empty());
    std::vector<MeetingRole::Outgoing> out;
    role.TakeOutgoing(out);
    return out;
  }
  static std::string Print(const TiXmlElement& e) {
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    e.Accept(&printer);
    return printer.Str();
  }
  // "session:command" for each message.
  static std::vector<std::string> Summary(const std::vector<MeetingRole::Outgoing>& out) {
    std::vector<std::string> lines;
    for (const auto& o : out) {
      uint16_t id = 0;
      WXmlParser_GetCommand(o.cmd.get(), id);
      lines.push_back(std::to_string(o.session) + ":" + std::to_string(id));
    }
    return lines;
  }
  // A login with a token the front would have handed out to this user.
  std::string Login(uint32_t room, uint32_t user, const char* password = "") {
    return meetingtest::RoomLoginText(room, user, tokens.Issue(user, room), password);
  }
  // The one-line answer to a refused login.
  static std::string Refusal(int result) {
    return R"(<cmd id="6601"><Result val=")" + std::to_string(result) + R"(" /></cmd>)";
  }
  void EnterAll() {
    Send(1, Login(101, 1001));
    Send(2, Login(101, 1002));
    Send(3, Login(101, 1003));
  }

  DemoData demo;
  std::chrono::steady_clock::time_point now{};
  RoomTokens tokens{std::chrono::minutes(10), [this] { return now; }};
  RoomRole role{demo, 11, "TCP:127.0.0.1:1;", tokens};
};

using RoomRoleLines = std::vector<std::string>;

TEST_F(RoomRoleTest, LoginAnnouncesAndLaterArrivalsSeeStates) {
  EXPECT_EQ(Summary(Send(1, Login(101, 1001))), (RoomRoleLines{"1:6601", "1:6602"}));
  EXPECT_EQ(Summary(Send(2, Login(101, 1002))), (RoomRoleLines{"2:6601", "2:6602", "1:6602"}));
  // Bob's camera and its state, then carol arrives and sees both.
  EXPECT_EQ(Summary(Send(2, R"(<cmd id="6508"><UserID val="1002"/><Video><Operation val="1"/><ID val="0"/><Name val="Cam"/></Video></cmd>)")),
            (RoomRoleLines{"1:6608", "2:6608"}));
  auto state = Send(2, R"(<cmd id="6509"><UserID val="1002"/><Video><ID val="0"/><State val="2"/></Video><DataState val="2"/></cmd>)");
  ASSERT_EQ(state.size(), 2u);
  EXPECT_EQ(Print(*state[0].cmd),
            R"(<cmd id="6609"><SrcUserID val="1002" /><UserID val="1002" /><Video><ID val="0" /><State val="2" /></Video><DataState val="2" /></cmd>)");
  auto carol = Send(3, Login(101, 1003));
  ASSERT_GE(carol.size(), 2u);
  const std::string list = Print(*carol[1].cmd);
  EXPECT_NE(list.find(R"(<UserID val="1002" /><Name val="bob" /><DisplayName val="Bob" />)"), std::string::npos) << list;
  EXPECT_NE(list.find(R"(<DataState val="2" />)"), std::string::npos) << list;
  EXPECT_NE(list.find(R"(<Video><ID val="0" /><Name val="Cam" /><State val="2" /></Video>)"), std::string::npos) << list;
  // Closing bob's session tells the others.
  role.OnClosed(2);
  std::vector<MeetingRole::Outgoing> out;
  role.TakeOutgoing(out);
  EXPECT_EQ(Summary(out), (RoomRoleLines{"1:6605", "3:6605"}));
}

// The chair takes the data right bob holds: the notice names only her, and
// carol, entering later, finds one presenter in the user list.
TEST_F(RoomRoleTest, TakingTheDataRightEndsTheHoldersRecord) {
  Send(1, Login(101, 1001));
  Send(2, Login(101, 1002));
  Send(1, R"(<cmd id="6509"><UserID val="1002"/><DataState val="2"/></cmd>)");
  auto taken = Send(1, R"(<cmd id="6509"><UserID val="1001"/><DataState val="2"/></cmd>)");
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(Print(*taken[0].cmd),
            R"(<cmd id="6609"><SrcUserID val="1001" /><UserID val="1001" /><DataState val="2" /></cmd>)");
  auto carol = Send(3, Login(101, 1003));
  ASSERT_GE(carol.size(), 2u);
  std::vector<std::string> presenters;
  for (const TiXmlElement* user = carol[1].cmd->FirstChildElement("User"); user;
       user = user->NextSiblingElement("User")) {
    const TiXmlElement* data = user->FirstChildElement("DataState");
    const TiXmlElement* id = user->FirstChildElement("UserID");
    if (data && id && std::string(data->Attribute("val")) == "2") presenters.push_back(id->Attribute("val"));
  }
  EXPECT_EQ(presenters, (RoomRoleLines{"1001"})) << Print(*carol[1].cmd);
}

// The front's room list counts the people in each room as the room role
// lets them in and sees them go, although their front sessions are long
// closed (clients close them once in the room: the list said 0 for rooms
// with people in them).
TEST_F(RoomRoleTest, TheFrontsRoomListCountsThePeopleInEachRoom) {
  FrontRole front(demo, 20, tokens);
  auto counts = [&] {
    std::vector<std::unique_ptr<TiXmlElement>> replies;
    auto command = [&](const std::string& text) {
      TiXmlElement cmd("cmd");
      EXPECT_NE(WXmlParser_LoadCommand(&cmd, text.c_str(), static_cast<int>(text.size())), nullptr) << text;
      replies.clear();
      front.OnCommand(40, cmd, replies);
    };
    command(R"(<cmd id="30000" ver="1.3"><ClientType val="1"/><TerminalType val="1"/><UserType val="1"/>)"
            R"(<AppType val="20"/><UserLoginType val="1"/><UserName val="carol"/><ProductName val="p"/>)"
            R"(<UserPassword val="c"/></cmd>)");
    command(R"(<cmd id="30002" ver="1.3"><IsGetAllList val="1"/><IsGetRoomDesc val="0"/></cmd>)");
    std::vector<std::string> out;
    if (replies.size() != 1) return out;
    for (const TiXmlElement* room = replies[0]->FirstChildElement("RoomInfo"); room;
         room = room->NextSiblingElement("RoomInfo")) {
      const TiXmlElement* id = room->FirstChildElement("RoomID");
      const TiXmlElement* count = room->FirstChildElement("CurUserCount");
      const TiXmlElement* max = room->FirstChildElement("MaxUserCount");
      if (id && count && max)
        out.push_back(std::string(id->Attribute("val")) + ":" + count->Attribute("val") + "/" + max->Attribute("val"));
    }
    return out;
  };
  EXPECT_EQ(counts(), (RoomRoleLines{"101:0/0", "102:0/2", "103:0/0"}));
  EnterAll();
  Send(4, Login(103, 1002));
  EXPECT_EQ(counts(), (RoomRoleLines{"101:3/0", "102:0/2", "103:1/0"}));
  role.OnClosed(2);
  role.OnClosed(4);
  EXPECT_EQ(counts(), (RoomRoleLines{"101:2/0", "102:0/2", "103:0/0"}));
}

TEST_F(RoomRoleTest, LoginRefusals) {
  struct Case {
    std::string text;
    int result;
  };
  const Case cases[] = {
      {Login(999, 1001), RoomRole::kResultUnknownRoom},
      // The room with a password: none given asks for it, a wrong one is refused.
      {Login(102, 1001), RoomRole::kResultPasswordWanted},
      {Login(102, 1001, "nope"), RoomRole::kResultBadPassword},
      {R"(<cmd id="6501" ver="1.4"><RoomID val="101"/></cmd>)", RoomRole::kResultBadRequest},
  };
  for (const Case& c : cases) {
    auto out = Send(9, c.text);
    ASSERT_EQ(out.size(), 1u) << c.text;
    EXPECT_EQ(Print(*out[0].cmd), Refusal(c.result));
  }
  // A full room.
  Send(1, Login(102, 1001, "pw"));
  Send(2, Login(102, 1002, "pw"));
  auto out = Send(3, Login(102, 1003, "pw"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(Print(*out[0].cmd).find(std::to_string(RoomRole::kResultRoomFull)), std::string::npos);
  // Commands before the login are dropped.
  EXPECT_TRUE(Send(9, R"(<cmd id="6509"><UserID val="5"/><DataState val="2"/></cmd>)").empty());
}

// Only the token the front handed to this user for this room lets him in:
// a made-up one, one that looks like the old predictable form, another
// user's and another room's are refused and leave the present user alone;
// a token unused for its lifetime lapses, one in use does not.
TEST_F(RoomRoleTest, OnlyTheTokenIssuedToThisUserForThisRoomAdmits) {
  ASSERT_EQ(Summary(Send(1, Login(101, 1001))), (RoomRoleLines{"1:6601", "1:6602"}));
  const std::string bobs = tokens.Issue(1002, 101);
  const std::string elsewhere = tokens.Issue(1003, 102);
  const struct {
    const char* name;
    std::string text;
  } refused[] = {
      {"forged", meetingtest::RoomLoginText(101, 1003, "00112233445566778899aabbccddeeff")},
      {"predictable", meetingtest::RoomLoginText(101, 1001, "tok-101-1001")},
      {"empty", meetingtest::RoomLoginText(101, 1003, "")},
      {"replayed for another user", meetingtest::RoomLoginText(101, 1001, bobs)},
      {"replayed for another room", meetingtest::RoomLoginText(101, 1003, elsewhere)},
  };
  for (const auto& c : refused) {
    auto out = Send(9, c.text);
    ASSERT_EQ(out.size(), 1u) << c.name;
    EXPECT_EQ(Print(*out[0].cmd), Refusal(RoomRole::kResultBadToken)) << c.name;
  }
  // Alice is still there, alone, on her own session.
  ASSERT_EQ(role.MembersOf(101).size(), 1u);
  EXPECT_EQ(role.MembersOf(101)[0]->session, 1);

  // Bob's own token still admits him after nine minutes; used, it lives on
  // another ten. Carol's, never used, lapses at ten.
  const std::string carols = tokens.Issue(1003, 101);
  now += std::chrono::minutes(9);
  EXPECT_EQ(Summary(Send(2, meetingtest::RoomLoginText(101, 1002, bobs))), (RoomRoleLines{"2:6601", "2:6602", "1:6602"}));
  now += std::chrono::minutes(1);
  auto late = Send(3, meetingtest::RoomLoginText(101, 1003, carols));
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(Print(*late[0].cmd), Refusal(RoomRole::kResultBadToken));
  now += std::chrono::minutes(8);
  const RoomRoleLines again = Summary(Send(4, meetingtest::RoomLoginText(101, 1002, bobs)));
  EXPECT_NE(std::find(again.begin(), again.end(), "4:6601"), again.end()) << again.size();
}

// The codes the service refuses with are its own where the client gives a
// code a meaning of its own (no service list, password wanted, in the room
// without media, no reply).
TEST(RoomRoleCodes, RoomFullIsNoCodeTheClientReadsOtherwise) {
  for (int client_code : {4098, 4100, 8454, 8457}) EXPECT_NE(RoomRole::kResultRoomFull, client_code);
}

TEST_F(RoomRoleTest, RelayOneCopyPerListedUserWithItsOwnId) {
  EnterAll();
  auto out = Send(1, R"(<cmd id="6700"><SrcUserID val="77"/><DstUserList><UserID val="1003"/><UserID val="-1"/>)"
                     R"(<UserID val="4242"/><UserID val="1002"/><UserID val="1003"/></DstUserList><msg id="6701"><state val="1"/></msg></cmd>)");
  ASSERT_EQ(Summary(out), (RoomRoleLines{"3:6700", "2:6700"}));  // list order, duplicates and unknown users skipped
  EXPECT_EQ(Print(*out[0].cmd),
            R"(<cmd id="6700"><SrcUserID val="1001" /><DstUserID val="1003" /><msg id="6701"><state val="1" /></msg></cmd>)");
  EXPECT_EQ(Print(*out[1].cmd),
            R"(<cmd id="6700"><SrcUserID val="1001" /><DstUserID val="1002" /><msg id="6701"><state val="1" /></msg></cmd>)");
  // One user, the whole room, and no usable destination.
  EXPECT_EQ(Summary(Send(2, R"(<cmd id="6700"><SrcUserID val="1002"/><DstUserID val="1001"/><msg id="6708"/></cmd>)")),
            (RoomRoleLines{"1:6700"}));
  EXPECT_EQ(Summary(Send(2, R"(<cmd id="6700"><SrcUserID val="1002"/><DstUserID val="0"/><msg id="6708"/></cmd>)")),
            (RoomRoleLines{"1:6700", "3:6700"}));
  EXPECT_TRUE(Send(2, R"(<cmd id="6700"><SrcUserID val="1002"/><DstUserID val="-1"/><msg id="6708"/></cmd>)").empty());
  // More names than one message may carry: refused whole.
  std::string many = R"(<cmd id="6700"><SrcUserID val="1001"/><DstUserList>)";
  for (size_t i = 0; i <= RoomRole::kMaxDestinations; ++i) many += R"(<UserID val="1002"/>)";
  many += R"(</DstUserList><msg id="6701"/></cmd>)";
  EXPECT_TRUE(Send(1, many).empty());
}

TEST_F(RoomRoleTest, TheChairMutesAMicrophoneAndBadAudioStatesAreDropped) {
  EnterAll();  // alice (1001) chairs room 101
  // An attendee cannot mute another; the chair can, and everyone hears it
  // with who did it.
  EXPECT_TRUE(Send(2, R"(<cmd id="6509"><UserID val="1003"/><Audio><ID val="0"/><State val="0"/></Audio></cmd>)").empty());
  auto mute = Send(1, R"(<cmd id="6509"><UserID val="1003"/><Audio><ID val="0"/><State val="0"/></Audio></cmd>)");
  ASSERT_EQ(Summary(mute), (RoomRoleLines{"1:6609", "2:6609", "3:6609"}));
  EXPECT_EQ(Print(*mute[0].cmd),
            R"(<cmd id="6609"><SrcUserID val="1001" /><UserID val="1003" /><Audio><ID val="0" /><State val="0" /></Audio></cmd>)");
  for (const char* bad : {R"(<cmd id="6509"><UserID val="1003"/><Audio><State val="0"/></Audio></cmd>)",
                          R"(<cmd id="6509"><UserID val="1003"/><Audio><ID val="0"/></Audio></cmd>)",
                          R"(<cmd id="6509"><UserID val="1003"/><Audio><ID val="0"/><State val="256"/></Audio></cmd>)",
                          R"(<cmd id="6509"><UserID val="1003"/><Audio><ID val="x"/><State val="0"/></Audio></cmd>)"})
    EXPECT_TRUE(Send(1, bad).empty()) << bad;
}

TEST_F(RoomRoleTest, AFreeSpeechRoomGrantsAnApplicationToSpeakAndTellsItMayRecord) {
  struct Case {
    uint32_t room;
    const char* asked;
    const char* told;  // the state everybody is told
    const char* record;
  };
  for (const Case& c : {Case{103, "1", "2", "1"}, Case{103, "0", "0", "1"}, Case{103, "2", "2", "1"},
                        Case{101, "1", "1", "0"}, Case{101, "2", "2", "0"}}) {
    SCOPED_TRACE(std::to_string(c.room) + " asked " + c.asked);
    auto login = Send(1, Login(c.room, 1002));
    ASSERT_FALSE(login.empty());
    const std::string reply = Print(*login[0].cmd);
    EXPECT_NE(reply.find(std::string(R"(<EnableRecord val=")") + c.record + "\""), std::string::npos) << reply;
    Send(2, Login(c.room, 1003));
    auto told = Send(1, std::string(R"(<cmd id="6509"><UserID val="1002"/><Audio><ID val="0"/><State val=")") +
                            c.asked + R"("/></Audio></cmd>)");
    ASSERT_EQ(Summary(told), (RoomRoleLines{"1:6609", "2:6609"}));
    for (const auto& o : told)
      EXPECT_EQ(Print(*o.cmd), std::string(R"(<cmd id="6609"><SrcUserID val="1002" /><UserID val="1002" />)") +
                                   R"(<Audio><ID val="0" /><State val=")" + c.told + R"(" /></Audio></cmd>)");
    role.OnClosed(1);
    role.OnClosed(2);
    std::vector<MeetingRole::Outgoing> rest;
    role.TakeOutgoing(rest);
  }
}

// The room settings as the demo file writes them: the shipped Lobby is one
// of free speech whose attendees may record; a value the service does not
// know is refused with the room named, not read as "off".
TEST(DemoRoomSettings, ReadFromTheFileAndUnknownValuesRefused) {
  DemoData shipped;
  std::string error;
  ASSERT_TRUE(LoadDemoData(ZORVEX_MEETING_DEMO, &shipped, &error)) << error;
  const DemoRoom* lobby = shipped.FindRoom(101);
  ASSERT_NE(lobby, nullptr);
  EXPECT_TRUE(lobby->free_speech);
  EXPECT_TRUE(lobby->record);
  ASSERT_NE(shipped.FindRoom(102), nullptr);
  EXPECT_FALSE(shipped.FindRoom(102)->free_speech);

  struct Case {
    const char* attributes;
    bool loads, free_speech, record;
  };
  char folder[] = "/tmp/zvdemo-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/demo.xml";
  for (const Case& c : {Case{"", true, false, false}, Case{R"(speak="free" record="1")", true, true, true},
                        Case{R"(record="0")", true, false, false}, Case{R"(speak="chaired")", false, false, false},
                        Case{R"(speak="")", true, false, false}, Case{R"(record="yes")", false, false, false},
                        Case{R"(record="2")", false, false, false}}) {
    SCOPED_TRACE(c.attributes);
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, R"(<meeting><room id="7" name="R" %s/></meeting>)", c.attributes);
    std::fclose(f);
    DemoData data;
    error.clear();
    ASSERT_EQ(LoadDemoData(path, &data, &error), c.loads) << error;
    if (!c.loads) {
      EXPECT_NE(error.find("room 7"), std::string::npos) << error;
      continue;
    }
    ASSERT_NE(data.FindRoom(7), nullptr);
    EXPECT_EQ(data.FindRoom(7)->free_speech, c.free_speech);
    EXPECT_EQ(data.FindRoom(7)->record, c.record);
  }
  std::remove(path.c_str());
  rmdir(folder);
}

TEST_F(RoomRoleTest, OnlyTheChairSpeaksForOthers) {
  EnterAll();  // alice (1001) chairs room 101
  EXPECT_TRUE(Send(2, R"(<cmd id="6509"><UserID val="1003"/><DataState val="2"/></cmd>)").empty());
  EXPECT_TRUE(Send(2, R"(<cmd id="6509"><UserID val="1002"/><Right val="3"/></cmd>)").empty());
  EXPECT_TRUE(Send(2, R"(<cmd id="6506"><UserID val="1003"/></cmd>)").empty());
  EXPECT_EQ(Summary(Send(1, R"(<cmd id="6509"><UserID val="1003"/><Right val="3"/></cmd>)")),
            (RoomRoleLines{"1:6609", "2:6609", "3:6609"}));
  // A kick tells the kicked user alone (a client takes the notice as its
  // own removal), then the others see it leave.
  EXPECT_EQ(Summary(Send(1, R"(<cmd id="6506"><UserID val="1002"/></cmd>)")),
            (RoomRoleLines{"2:6606", "1:6605", "3:6605"}));
  EXPECT_TRUE(Send(2, R"(<cmd id="6509"><UserID val="1002"/><DataState val="1"/></cmd>)").empty());
  // Private talk notices carry who set them.
  auto talk = Send(3, R"(<cmd id="6509"><UserID val="1003"/><PrivateTalk><DstUserID val="1001"/><State val="1"/></PrivateTalk></cmd>)");
  ASSERT_FALSE(talk.empty());
  EXPECT_NE(Print(*talk[0].cmd).find(R"(<PrivateTalk><OptUserID val="1003" /><DstUserID val="1001" />)"), std::string::npos);
  // Closing the room: the others hear it and everybody is out.
  EXPECT_EQ(Summary(Send(1, R"(<cmd id="6507"><Reason val="2"/></cmd>)")), (RoomRoleLines{"3:6607", "3:6605"}));
  EXPECT_TRUE(role.MembersOf(101).empty());
}

// A test's odd rights reach every record of the member that names a right:
// its own login reply, the room's user list at entry and the join notice
// to those already in. A right past the chair's value gives no chair
// powers; the room's chair keeps hers.
TEST_F(RoomRoleTest, MembersEnterWithTheRightsATestGivesThem) {
  role.SetMemberRight(0, 0);
  role.SetMemberRight(1002, -7);
  role.SetMemberRight(1001, 1);  // alice chairs room 101: stays the chair
  const auto right_of = [](const TiXmlElement& cmd, const char* element, const char* user) -> std::string {
    for (const TiXmlElement* e = cmd.FirstChildElement(element); e; e = e->NextSiblingElement(element)) {
      const TiXmlElement* id = e->FirstChildElement("UserID");
      if (user && (!id || std::string(id->Attribute("val")) != user)) continue;
      const TiXmlElement* right = e->FirstChildElement("Right");
      return right ? right->Attribute("val") : "none";
    }
    return "absent";
  };
  Send(1, Login(101, 1001));
  auto bob = Send(2, Login(101, 1002));
  ASSERT_EQ(Summary(bob), (RoomRoleLines{"2:6601", "2:6602", "1:6602"}));
  EXPECT_EQ(right_of(*bob[0].cmd, "UserInfo", nullptr), "-7") << Print(*bob[0].cmd);
  EXPECT_EQ(right_of(*bob[1].cmd, "User", "1001"), "3") << Print(*bob[1].cmd);
  EXPECT_EQ(right_of(*bob[1].cmd, "User", "1002"), "-7") << Print(*bob[1].cmd);
  EXPECT_EQ(right_of(*bob[2].cmd, "User", "1002"), "-7") << Print(*bob[2].cmd);
  auto carol = Send(3, Login(101, 1003));
  ASSERT_GE(carol.size(), 2u);
  EXPECT_EQ(right_of(*carol[1].cmd, "User", "1002"), "-7") << Print(*carol[1].cmd);
  EXPECT_EQ(right_of(*carol[1].cmd, "User", "1003"), "0") << Print(*carol[1].cmd);

  // The chair gives carol 300: a value past the chair's is no chair.
  EXPECT_EQ(Summary(Send(1, R"(<cmd id="6509"><UserID val="1003"/><Right val="300"/></cmd>)")),
            (RoomRoleLines{"1:6609", "2:6609", "3:6609"}));
  EXPECT_TRUE(Send(3, R"(<cmd id="6509"><UserID val="1002"/><DataState val="2"/></cmd>)").empty());
  EXPECT_TRUE(Send(3, R"(<cmd id="6506"><UserID val="1002"/></cmd>)").empty());
  ASSERT_NE(role.FindUser(101, 1003), nullptr);
  EXPECT_EQ(role.FindUser(101, 1003)->right, 300);
}

TEST_F(RoomRoleTest, GroupRooms) {
  EnterAll();
  auto made = Send(1, R"(<cmd id="6523"><RoomInfo><Theme val="A"/><MaxUserCount val="2"/><EnableJoin val="1"/><EnableLeave val="0"/></RoomInfo></cmd>)");
  ASSERT_EQ(Summary(made), (RoomRoleLines{"1:6623", "2:6623", "3:6623"}));
  EXPECT_NE(Print(*made[0].cmd).find(R"(<RoomID val="90001" /><Theme val="A" /><Creator val="1001" />)"), std::string::npos);
  EXPECT_TRUE(Send(2, R"(<cmd id="6523"><RoomInfo><Theme val="B"/></RoomInfo></cmd>)").empty());  // not the chair
  auto sent = Send(1, R"(<cmd id="6524"><RoomID val="90001"/><User><ID val="1002"/><Right val="2"/></User><User><ID val="5"/></User></cmd>)");
  ASSERT_EQ(Summary(sent), (RoomRoleLines{"2:6624"}));
  const TiXmlElement* token = sent[0].cmd->FirstChildElement("Token");
  ASSERT_NE(token, nullptr);
  EXPECT_TRUE(tokens.Admits(token->Attribute("val"), 1002, 90001));
  EXPECT_FALSE(tokens.Admits(token->Attribute("val"), 1003, 90001));
  EXPECT_NE(Print(*sent[0].cmd).find(R"(<SrvAddr val="TCP:127.0.0.1:1;" />)"), std::string::npos);
  // Bob logs in there on a new session (his main session stays); the call
  // back reaches him there, the closing both rooms.
  EXPECT_EQ(Summary(Send(4, Login(90001, 1002))), (RoomRoleLines{"4:6601", "4:6602"}));
  EXPECT_EQ(Summary(Send(1, R"(<cmd id="6526"><UserID val="1002"/><UserID val="1003"/></cmd>)")),
            (RoomRoleLines{"4:6626", "3:6626"}));
  EXPECT_EQ(Summary(Send(1, R"(<cmd id="6525"><RoomID val="90001"/><RoomID val="101"/></cmd>)")),
            (RoomRoleLines{"1:6625", "2:6625", "3:6625", "4:6625"}));
  EXPECT_EQ(role.FindGroupRoom(90001), nullptr);
}

}  // namespace
