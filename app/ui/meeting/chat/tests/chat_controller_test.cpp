// The chat's rules: receivers keyed by user id, rights, the exact lines it
// writes, sending with its failures, receiving through proxies, links, the
// gathering of system lines and the bounded history.
#include "app/ui/meeting/chat/chat_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/controls/tests/fake_clock.h"
#include "app/ui/meeting/chat/tests/chat_fixture.h"

namespace {

using chat_test::KeyText;
using chat_test::RecordingView;
using chat_test::TestRoom;
using zvchat::ChatController;
using zvchat::ChatLine;
using zvchat::ChatRun;
using zvchat::Receiver;
using SendResult = ChatController::SendResult;

// A destination of 0 addresses everybody. The proxy records src_real_user and dst_real_user stay
// at their defaults, so the sender's name has to come from the room by id.
zvmodels::ChatMsgInfoObj Msg(const std::string& text, int64_t src, int64_t dst = 0) {
  zvmodels::ChatMsgInfoObj message;
  message.msg = text;
  message.src_user_id = src;
  message.dst_user_id = dst;
  return message;
}

// The clock starts at 1000 s after 1970; the tests run with TZ=UTC.
constexpr const char* kStamp = " [00:16:40]\n";

// User 1 is the local user. Adding users to the room notifies nobody, so the receiver list starts
// without bob and carol until a call such as OnUserEnter, chatWithUser or OnChatMsg brings them
// in. The room, clock and view are declared before the controller that works with them, so they
// are built first and destroyed last; keep that order.
struct ChatTest : ::testing::Test {
  ChatTest() : chat(room, KeyText, clock) {
    room.Add(1, "me");
    room.Add(2, "bob");
    room.Add(3, "carol");
    chat.setView(&view);
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (size_t i = 0; i < chat.history().size(); ++i) lines.push_back(chat.history().at(i).plainText());
    return lines;
  }
  // The id is appended to the title because titles are not unique: two people called bob show as
  // "bob#2" and "bob#5". Everybody has id 0.
  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (const Receiver& r : chat.receivers()) titles.push_back(r.title + "#" + std::to_string(r.tag));
    return titles;
  }
  // A negative index means that no receiver is selected, so it must be caught before it is used to
  // index the list.
  std::string Selected() const {
    return chat.selectedReceiver() < 0 ? "none" : chat.receivers()[chat.selectedReceiver()].title;
  }
  TestRoom room;
  controls_test::FakeClock clock;
  RecordingView view;
  ChatController chat;
};

// The cases share one controller and one room and run in table order, so what one leaves behind is
// seen by the next: user 16, added by one case, is still in the room for the two that follow it.
// Each case may add one line at most.
TEST_F(ChatTest, SystemLineTexts) {
  struct Case {
    const char* what;
    std::function<void(ChatController&, TestRoom&)> act;
    std::string line;  // "" when no line is written
  };
  const std::string head = " {chatView_systemMsg_Part0}";
  const Case cases[] = {
      {"bob comes online", [](ChatController& c, TestRoom& r) { c.OnUserOnline(r.Obj(2)); },
       head + "{chatView_systemMsg_Part1_User} \u2068bob\u2069 {chatView_systemMsg_Part2_Login}"},
      {"carol enters", [](ChatController& c, TestRoom& r) { c.OnUserEnter(r.Obj(3)); },
       head + "{chatView_systemMsg_Part1_User} \u2068carol\u2069 {chatView_systemMsg_Part2_Login}"},
      {"an offline record entering writes nothing",
       [](ChatController& c, TestRoom&) {
         zvmodels::RoomUserInfoObj off;
         off.dwUserID = 9;
         off.bUserState = 1;
         c.OnUserEnter(off);
       },
       ""},
      {"bob leaves", [](ChatController& c, TestRoom&) { c.OnUserLeave(2); },
       head + "{chatView_systemMsg_Part1_User} \u2068bob\u2069 {chatView_systemMsg_Part2_Logout}"},
      {"an unknown id leaving writes nothing", [](ChatController& c, TestRoom&) { c.OnUserLeave(77); }, ""},
      // A terminal the participant list never shows is not announced either.
      {"a never-listed terminal entering writes nothing",
       [](ChatController& c, TestRoom& r) {
         // The room keeps this user after the case ends, and the next case fetches the same record
         // with r.Obj(16).
         r.Add(16, "share box", zvmodels::kTerminalNeverListed);
         c.OnUserEnter(r.Obj(16));
       },
       ""},
      {"a never-listed terminal coming online writes nothing",
       [](ChatController& c, TestRoom& r) { c.OnUserOnline(r.Obj(16)); }, ""},
      {"a never-listed terminal leaving writes nothing", [](ChatController& c, TestRoom&) { c.OnUserLeave(16); },
       ""},
      {"my floor", [](ChatController& c, TestRoom&) { c.OnUserAudioState(1, 2); },
       head + "{chatView_systemMsg_Part1_Yourself}{chatView_systemMsg_Part2_EnableSpeak}"},
      {"someone else's floor writes nothing", [](ChatController& c, TestRoom&) { c.OnUserAudioState(2, 2); }, ""},
      {"my data right taken", [](ChatController& c, TestRoom&) { c.OnUserDataState(1, 0); },
       head + "{chatView_systemMsg_Part1_Yourself}{chatView_systemMsg_Part2_DisableMain}"},
      {"my chat right off", [](ChatController& c, TestRoom&) { c.OnUserEnableChat(1, false); },
       head + "{chatView_systemMsg_Part1_Yourself}{chatView_systemMsg_Part2_DisableUserChat}"},
      {"room chat on", [](ChatController& c, TestRoom&) { c.OnRoomEnableChat(true); },
       head + "{chatView_systemMsg_Part1_EnableChat}"},
      {"private chat off", [](ChatController& c, TestRoom&) { c.OnRoomEnableP2PChat(false); },
       head + "{chatView_systemMsg_Part1_DisableP2PChat}"},
      {"public chat on", [](ChatController& c, TestRoom&) { c.OnRoomEnablePubChat(true); },
       head + "{chatView_systemMsg_Part1_EnablePubChat}"},
      {"a room message", [](ChatController& c, TestRoom&) { c.OnSysMsg("Recording started"); },
       head + "Recording started"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = chat.history().size();
    c.act(chat, room);
    // A full second puts the next case outside the gathering time of this one. Without it, later
    // system lines would wait in the queue and the size check right after the call would depend on
    // the case before.
    clock.Advance(1.0);  // apart, and any deferred update done
    if (c.line.empty()) {
      EXPECT_EQ(chat.history().size(), before);
    } else {
      // This has to stop the test on failure, since at(before) below exists only if the line was
      // written.
      ASSERT_EQ(chat.history().size(), before + 1);
      const ChatLine& line = chat.history().at(before);
      EXPECT_EQ(line.kind, ChatLine::Kind::kSystem);
      const std::string text = line.plainText();
      // The stamp " [hh:mm:ss]\n" is 12 characters: a space, two brackets, eight for the time and
      // the line break. It is cut off because the clock moves on a second with each case, so no
      // fixed stamp would match.
      EXPECT_EQ(text.substr(0, text.size() - 12), c.line);
    }
  }
}

// Five system lines within 100 ms: the first reaches the history at once,
// the other four together 0.3 s later; a chat line meanwhile takes the
// waiting ones in first, so the order never changes.
TEST_F(ChatTest, SystemLinesWithin500MsAreGathered) {
  // The lines arrive at 0, 20, 40, 60 and 80 ms, and the loop ends at 100 ms with the last four
  // still waiting.
  for (int i = 0; i < 5; ++i) {
    chat.OnSysMsg("s" + std::to_string(i));
    if (i == 0) {
      EXPECT_EQ(chat.history().size(), 1u);
    }
    clock.Advance(0.02);
  }
  EXPECT_EQ(chat.history().size(), 1u);
  // One timer serves all four waiting lines; a timer for each would show as 4 here.
  EXPECT_EQ(clock.PendingCount(), 1u);
  clock.Advance(0.3);
  EXPECT_EQ(chat.history().size(), 5u);
  // One flush for the line shown at once and one for the four gathered lines, so the count grows
  // per batch and not per line.
  EXPECT_EQ(chat.systemFlushCount(), 2u);

  // The quiet second makes "a" a first line again, shown at once, while "b" falls into its
  // gathering time and waits. Dan's message then pushes "b" out ahead of itself, and "c" waits
  // until the clock moves.
  clock.Advance(1.0);
  chat.OnSysMsg("a");
  chat.OnSysMsg("b");
  room.Add(4, "dan");
  chat.OnChatMsg(Msg("hi", 4));
  chat.OnSysMsg("c");
  clock.Advance(1.0);
  std::vector<std::string> tail;
  // The first five lines belong to the part above. Thirty characters are just enough for a system
  // line here: the leading space and the key in braces take 27, and "a [" takes the other 3.
  for (size_t i = 5; i < chat.history().size(); ++i) tail.push_back(chat.history().at(i).plainText().substr(0, 30));
  ASSERT_EQ(tail.size(), 4u);
  EXPECT_NE(tail[0].find("a ["), std::string::npos);
  EXPECT_NE(tail[1].find("b ["), std::string::npos);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix.
  // The characters around the name are Unicode direction isolates, which keep a right-to-left name
  // from reordering the rest of the line.
  EXPECT_EQ(tail[2].rfind("\u2068dan\u2069", 0), 0u);
  EXPECT_NE(tail[3].find("c ["), std::string::npos);
  EXPECT_EQ(clock.PendingCount(), 0u);
}

// The system's clock set ten minutes back between two system lines a second
// apart: the second is no burst to gather (it shows at once), while its
// stamp tells the time the clock now says.
TEST_F(ChatTest, ASystemClockSetBackGathersNothingButStampsTheTimeItSays) {
  chat.OnSysMsg("a");
  clock.Advance(1.0);
  // The wall clock goes from 1001 s to 401 s, which is 00:06:41. Measured on it, "b" would come
  // 599 s before "a" and count as within the gathering time, so the gap has to be taken from a
  // clock that does not step back.
  clock.StepWallClock(-600);
  chat.OnSysMsg("b");
  ASSERT_EQ(chat.history().size(), 2u) << "held back as if it came within the gathering time";
  EXPECT_EQ(clock.PendingCount(), 0u);
  const std::string text = chat.history().at(1).plainText();
  EXPECT_EQ(text.substr(text.size() - 12), " [00:06:41]\n");
}

// A crowd's "joined" lines: gathered as usual, then handed to the history
// at most kSystemLinesPerTurn at a time, one part per turn of the loop, in
// their order; a meeting's end hands over all that still wait at once.
TEST_F(ChatTest, AFloodOfSystemLinesReachesTheHistoryInPartsAndInOrder) {
  const size_t per_turn = ChatController::kSystemLinesPerTurn;
  // Two and a half parts, so the last part is not full. The loop below sends one line more than
  // this, because the first goes straight to the history and takes no place in a part.
  const size_t flood = 2 * per_turn + per_turn / 2;
  for (size_t i = 0; i <= flood; ++i) {
    chat.OnSysMsg("s" + std::to_string(i));
    clock.Advance(0.001);
  }
  EXPECT_EQ(chat.history().size(), 1u) << "the first at once, the rest gathered";
  // This runs the gathering timer and also the follow-up turns, each of which hands over one part
  // and leaves the rest to the next.
  clock.Advance(0.5);
  ASSERT_EQ(chat.history().size(), flood + 1);
  EXPECT_EQ(chat.systemFlushCount(), 1u + 3u) << "two full parts and a half";
  for (size_t i = 0; i <= flood; ++i) {
    // The " [" of the stamp closes the number, so that "s1" is not found in "s10".
    EXPECT_NE(chat.history().at(i).plainText().find("s" + std::to_string(i) + " ["), std::string::npos) << i;
  }

  clock.Advance(1.0);
  chat.OnSysMsg("first");
  // No time passes in this loop, so all of these wait behind "first". They make three full parts,
  // which shows that destroy() does not keep to the limit per turn: no later turn would come to
  // deliver the rest.
  for (size_t i = 0; i < 3 * per_turn; ++i) chat.OnSysMsg("late");
  const size_t before = chat.history().size();
  chat.destroy();
  EXPECT_EQ(chat.history().size(), before + 3 * per_turn);
  EXPECT_EQ(clock.PendingCount(), 0u);
}

TEST_F(ChatTest, RightsTable) {
  struct Case {
    bool local, chat_on, p2p, pub;
    bool input, popup;
  };
  // The rows fit two rules. Input needs the local user's right, room chat, and at least one of
  // private and public chat. The receiver menu needs only the local user's right and private chat,
  // so in the fifth row, with room chat off, the menu stays enabled while the input does not.
  const Case cases[] = {
      {true, true, true, true, true, true},    {true, true, false, true, true, false},
      {true, true, true, false, true, true},   {true, true, false, false, false, false},
      {true, false, true, true, false, true},  {false, true, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.local << c.chat_on << c.p2p << c.pub);
    // The room's record is changed before the controller is notified, because the controller reads
    // these three flags from the room when it works out the rights. The call below passes only the
    // local user's own right, yet applies all four.
    room.info.bEnableChat = c.chat_on;
    room.info.bEnableP2PChat = c.p2p;
    room.info.bEnablePubChat = c.pub;
    chat.OnUserEnableChat(1, c.local);
    EXPECT_EQ(view.input_enabled, c.input);
    EXPECT_EQ(view.popup_enabled, c.popup);
    EXPECT_EQ(chat.inputEnabled(), c.input);
  }
}

// Entries stand in order of arrival behind everybody, not sorted: bob#5 comes before carol#3, and
// a bob who returns later lands behind caroline. User 6 and the record with kNoParticipantID enter
// too, but get no entry.
TEST_F(ChatTest, ReceiversAreKeyedByUserId) {
  room.Add(5, "bob");  // a second bob
  room.Add(6, "phone", 4);
  room.Add(static_cast<uint32_t>(zvchat::kNoParticipantID), "nobody");
  for (uint64_t id : {2, 5, 6, 3}) chat.OnUserEnter(room.Obj(id));
  chat.OnUserOnline(room.Obj(2));                     // known: no second entry
  chat.OnUserEnter(room.Obj(zvchat::kNoParticipantID));
  EXPECT_EQ(Titles(), (std::vector<std::string>{"{chatView_menu_Item_AllUser}#0", "bob#2", "bob#5", "carol#3"}));

  // Removing the selected bob selects everybody; the other bob stays.
  chat.chatWithUser(room.Obj(5));
  // Index 2 is the second bob: 0 is everybody and 1 is bob#2. A lookup by name would have stopped
  // at 1.
  EXPECT_EQ(chat.selectedReceiver(), 2);
  chat.OnUserLeave(5);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"{chatView_menu_Item_AllUser}#0", "bob#2", "carol#3"}));
  EXPECT_EQ(chat.selectedReceiver(), 0);

  // A renamed participant keeps the entry; group rooms remove and re-add.
  RoomUserInfo renamed;
  zvmodels::RoomUserInfoObj carol = room.Obj(3);
  // Only this copy is renamed while the room still says "carol", so the new title must come from
  // the record passed in.
  carol.strNickName = "caroline";
  chat.OnUserUpdateInfo(carol);
  chat.OnUserGroupStateMsg(2, 2);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"{chatView_menu_Item_AllUser}#0", "caroline#3"}));
  chat.OnUserGroupStateMsg(2, 0);
  EXPECT_EQ(Titles().back(), "bob#2");
}

// In each step the room's flag is set first and the notification sent second, since the controller
// also looks at the room. The selection follows the person and not the index: when the everybody
// entry goes, bob moves from 1 to 0 and stays selected. When it comes back, it takes the front and
// the selection.
TEST_F(ChatTest, ChatToAllSwitchedOffAndPrivateChatOff) {
  chat.OnUserEnter(room.Obj(2));
  chat.chatWithUser(room.Obj(2));
  room.info.bEnablePubChat = 0;
  chat.OnRoomEnablePubChat(false);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"bob#2"}));
  EXPECT_EQ(Selected(), "bob");
  room.info.bEnablePubChat = 1;
  chat.OnRoomEnablePubChat(true);
  EXPECT_EQ(Titles().front(), "{chatView_menu_Item_AllUser}#0");
  EXPECT_EQ(chat.selectedReceiver(), 0);

  chat.chatWithUser(room.Obj(2));
  room.info.bEnableP2PChat = 0;
  chat.OnRoomEnableP2PChat(false);
  EXPECT_EQ(chat.selectedReceiver(), 0) << "private chat off: the receiver becomes everybody";
  EXPECT_FALSE(view.popup_enabled);
  // A menu still open would offer receivers that may no longer be chosen, so the view is told to
  // close it.
  EXPECT_GT(view.menu_closed, 0);
}

// Everybody is sent as user id 0 together with a filled proxy record carrying the menu title,
// while a plain room user is sent by id with an empty one.
TEST_F(ChatTest, SendingToEverybodyAndPrivately) {
  EXPECT_EQ(chat.onSendMsg(""), SendResult::kNothing);
  EXPECT_EQ(chat.onSendMsg("hello all"), SendResult::kSent);
  ASSERT_EQ(room.sent.size(), 1u);
  const zvmodels::ChatMsgInfoObj& all = room.sent[0];
  EXPECT_EQ(all.src_user_id, 1);
  EXPECT_EQ(all.src_real_user, (zvmodels::ChatProxyUserObj{0, 1, "me"}));
  EXPECT_EQ(all.dst_user_id, 0);
  EXPECT_EQ(all.dst_real_user, (zvmodels::ChatProxyUserObj{7, 0, "{chatView_menu_Item_AllUser}"}));
  EXPECT_EQ(all.msg, "hello all");
  // Exactly one: the empty send before it did not clear the input.
  EXPECT_EQ(view.cleared, 1);
  const ChatLine& line = chat.history().at(0);
  // The local user's own name is not a link, but the receiver is, with id 0 for everybody. The
  // stamp shares the last run with the message text.
  EXPECT_EQ(line.runs, (std::vector<ChatRun>{{" {chatView_chatMsg_Part0} {chatView_chatMsg_Part1} "},
                                             {"{chatView_menu_Item_AllUser}", true, 0},
                                             {" {chatView_chatMsg_Part2} "},
                                             {std::string("hello all") + kStamp}}));

  chat.OnUserEnter(room.Obj(2));
  chat.chatWithUser(room.Obj(2));
  EXPECT_EQ(chat.onSendMsg(" \n "), SendResult::kSent) << "blanks are a message too";
  EXPECT_EQ(room.sent[1].dst_user_id, 2);
  EXPECT_EQ(room.sent[1].dst_real_user, zvmodels::ChatProxyUserObj{}) << "a room user needs no proxy record";

  chat.selectReceiver(-1);
  // Without a receiver nothing reaches the room, as the unchanged count below shows.
  EXPECT_EQ(chat.onSendMsg("nobody selected"), SendResult::kNothing);
  EXPECT_EQ(room.sent.size(), 2u);
}

TEST_F(ChatTest, AFailedOrOverlongSendIsNotShownAsSent) {
  room.accept = false;
  EXPECT_EQ(chat.onSendMsg("lost"), SendResult::kNotSent);
  ASSERT_EQ(chat.history().size(), 1u);
  EXPECT_EQ(chat.history().at(0).kind, ChatLine::Kind::kNotSent);
  EXPECT_NE(chat.history().at(0).plainText().find("lost [00:16:40] {chatView_chatMsg_SendFailed}\n"),
            std::string::npos);
  EXPECT_EQ(view.cleared, 0) << "the input keeps what did not go";

  room.accept = true;
  const std::string megabyte(1 << 20, 'x');
  EXPECT_EQ(chat.onSendMsg(megabyte), SendResult::kTooLong);
  EXPECT_EQ(chat.onSendMsg(std::string(zvchat::kMaxMessageBytes + 1, 'x')), SendResult::kTooLong);
  // The one entry is "lost", which the test room records even though it refuses it. Both overlong
  // messages were turned away before reaching the room, and the limit itself, tried next, still
  // passes.
  EXPECT_EQ(room.sent.size(), 1u);
  EXPECT_EQ(chat.onSendMsg(std::string(zvchat::kMaxMessageBytes, 'x')), SendResult::kSent);
}

// The word before a message is parted from it by one space, unless it
// ends in a full-width colon, which carries its own room: the Chinese
// lines showed a wide gap there ("说： 早上好").
TEST(ChatLineText, OneGapBetweenSaidAndTheMessage) {
  // The expected lines differ in one place: "said:" is followed by a space before "hi", the two
  // words ending in the full-width colon are not. The space before the word stays in all three.
  struct Case {
    const char* said;
    const char* line;
  } cases[] = {
      {"said:", "\u2068bob\u2069 to everyone said: hi [00:16:40]\n"},
      {"\xE8\xAF\xB4\xEF\xBC\x9A", "\u2068bob\u2069 to everyone \xE8\xAF\xB4\xEF\xBC\x9Ahi [00:16:40]\n"},
      {"\xE8\xAA\xAA\xEF\xBC\x9A", "\u2068bob\u2069 to everyone \xE8\xAA\xAA\xEF\xBC\x9Ahi [00:16:40]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    TestRoom room;
    room.Add(1, "me");
    room.Add(2, "bob");
    controls_test::FakeClock clock;
    const std::string said = c.said;
    // A lookup of its own is needed because the fixture's texts end in a brace and so could not
    // end in a colon. No view is set, and receiving a message works without one.
    ChatController chat(
        room,
        [said](std::string_view key) -> std::string {
          if (key == "chatView_chatMsg_Part1") return "to";
          if (key == "chatView_chatMsg_Part2") return said;
          if (key == "chatView_menu_Item_AllUser") return "everyone";
          return "";
        },
        clock);
    chat.OnChatMsg(Msg("hi", 2, 0));
    ASSERT_EQ(chat.history().size(), 1u);
    EXPECT_EQ(chat.history().at(0).plainText(), c.line);
  }
}

// The messages build on each other: each sender becomes a receiver without having entered, so bob,
// carol and the gateway user end up at indexes 1, 2 and 3, and the reply below selects index 3.
TEST_F(ChatTest, ReceivingPlainProxyPrivateAndOversized) {
  // Bob to everybody.
  chat.OnChatMsg(Msg("hi all", 2, 0));
  EXPECT_EQ(chat.history().at(0).runs,
            (std::vector<ChatRun>{{"\u2068bob\u2069", true, 2},
                                  {" {chatView_chatMsg_Part1} "},
                                  {"{chatView_menu_Item_AllUser}", true, 0},
                                  {" {chatView_chatMsg_Part2} "},
                                  {std::string("hi all") + kStamp}}));
  // Carol privately to me.
  chat.OnChatMsg(Msg("psst", 3, 1));
  // In a private line the word for the local user and the word before the message share one plain
  // run. A public line has the receiver there as a link of its own.
  EXPECT_EQ(chat.history().at(1).runs[2].text, " {chatView_chatMsg_Part0} {chatView_chatMsg_Part2} ");
  EXPECT_FALSE(chat.history().at(1).runs[2].link);
  // A gateway user speaking through account 40 (not a room user).
  zvmodels::ChatMsgInfoObj proxied;
  proxied.msg = "from the phone";
  proxied.src_user_id = 40;
  proxied.src_real_user = {7, 9001, "Dora <b>zvChat://2</b>"};
  chat.OnChatMsg(proxied);
  // The name comes from the proxy record but the link carries 40, the account that can be
  // answered. Markup or a link inside the name stays plain text, because links are held as run
  // fields and not parsed out of the text.
  EXPECT_EQ(chat.history().at(2).runs[0], (ChatRun{"\u2068Dora <b>zvChat://2</b>\u2069", true, 40}));
  EXPECT_EQ(Titles(), (std::vector<std::string>{"{chatView_menu_Item_AllUser}#0", "bob#2", "carol#3",
                                                "Dora <b>zvChat://2</b>#40"}));
  EXPECT_EQ(chat.getRealUserID(40), 9001);
  // An id with no known proxy record gives 0.
  EXPECT_EQ(chat.getRealUserID(41), 0);
  // A reply to the gateway user carries the proxy record of the real user.
  chat.selectReceiver(3);
  chat.onSendMsg("hello Dora");
  EXPECT_EQ(room.sent.back().dst_real_user, (zvmodels::ChatProxyUserObj{7, 9001, "Dora <b>zvChat://2</b>"}));

  // A hostile 1 MB message is cut at a character boundary.
  std::string huge(zvchat::kMaxMessageBytes - 1, 'a');
  while (huge.size() < (1u << 20)) huge += "\xE4\xB8\xAD";
  // One byte is left below the limit when the first three-byte character begins, so it is dropped
  // whole and the text ends one byte short of kMaxMessageBytes.
  chat.OnChatMsg(Msg(huge, 2));
  const std::string shown = chat.history().at(chat.history().size() - 1).runs.back().text;
  EXPECT_EQ(shown.size(), zvchat::kMaxMessageBytes - 1 + std::string(kStamp).size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing both long strings.
  EXPECT_TRUE(shown == std::string(zvchat::kMaxMessageBytes - 1, 'a') + kStamp);
}

TEST_F(ChatTest, LinksCarryIdsAndOpenPrivateChats) {
  EXPECT_EQ(ChatController::LinkFor(2), "zvChat://2");
  chat.OnChatMsg(Msg("hi", 2));
  // Bob is a receiver only because his message just arrived; the link finds him by id.
  EXPECT_TRUE(chat.onLinkClicked("zvChat://2"));
  EXPECT_EQ(Selected(), "bob");
  EXPECT_EQ(view.focused, 1);

  // Private chat off: the click is taken but opens nothing.
  chat.selectReceiver(0);
  // No notification follows, so the click itself must look up the right in the room.
  room.info.bEnableP2PChat = 0;
  EXPECT_TRUE(chat.onLinkClicked("zvChat://2"));
  EXPECT_EQ(chat.selectedReceiver(), 0);

  // The everybody link selects everybody; no focus move in full screen.
  chat.selectReceiver(1);
  room.full_screen = true;
  EXPECT_TRUE(chat.onLinkClicked("zvChat://0"));
  EXPECT_EQ(chat.selectedReceiver(), 0);
  // Still the one focus move from the first click: neither the refused click nor the one in full
  // screen added another.
  EXPECT_EQ(view.focused, 1);

  // Gone, malformed and foreign links.
  EXPECT_TRUE(chat.onLinkClicked("zvChat://777"));
  // The result says whether the link is one of the chat's own, not whether it opened anything. A
  // chat link with an unusable id is therefore still taken, and only a foreign link is left to the
  // caller.
  EXPECT_TRUE(chat.onLinkClicked("zvChat://bob"));
  EXPECT_TRUE(chat.onLinkClicked("zvChat://2x"));
  EXPECT_FALSE(chat.onLinkClicked("https://example.org/"));
  EXPECT_EQ(chat.selectedReceiver(), 0);
}

TEST_F(ChatTest, DestroyKeepsTheHistoryAndResetsReceivers) {
  chat.OnUserEnter(room.Obj(2));
  chat.OnChatMsg(Msg("bye", 2));
  chat.OnSysMsg("x");
  chat.OnSysMsg("y");  // waiting for its update
  chat.destroy();
  // Bob's joined line, his message, and "x" and "y", which were both still waiting behind the
  // joined line.
  EXPECT_EQ(chat.history().size(), 4u);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"{chatView_menu_Item_AllUser}#0"}));
  EXPECT_FALSE(chat.localUserMayChat());
  EXPECT_EQ(clock.PendingCount(), 0u);
}

// A meeting entered again after a lost connection gets a new chat: it
// starts with the old one's history, lines still gathered included, and
// the new meeting's lines follow them (a full history keeps its newest).
TEST_F(ChatTest, TheHistoryGoesOnInTheChatOfTheMeetingEnteredAgain) {
  chat.onSendMsg("one");
  chat.OnChatMsg(Msg("two", 2));
  chat.OnSysMsg("x");
  chat.OnSysMsg("y");  // waiting for its update
  chat.destroy();
  const std::vector<std::string> before = Lines();
  ASSERT_EQ(before.size(), 4u);

  RecordingView next_view;
  // The limit of 5 leaves room for the four restored lines and one more, so the second new message
  // pushes out the oldest.
  ChatController next(room, KeyText, clock, 5);
  next.setView(&next_view);
  next.restoreHistory(chat.historyLines());
  std::vector<std::string> after;
  for (size_t i = 0; i < next.history().size(); ++i) after.push_back(next.history().at(i).plainText());
  EXPECT_EQ(after, before);
  // The plain texts compared above leave out links and ids, so the runs are compared as well.
  EXPECT_EQ(next.history().at(1).runs, chat.history().at(1).runs) << "the sender's link kept its user id";

  clock.Advance(1.0);
  next.OnChatMsg(Msg("three", 3));
  next.OnChatMsg(Msg("four", 2));
  ASSERT_EQ(next.history().size(), 5u);
  EXPECT_EQ(next.history().at(0).plainText(), before[1]) << "the oldest goes first";
  EXPECT_NE(next.history().at(4).plainText().find("four"), std::string::npos);
}

TEST(ChatHistoryBound, KeepsTheNewestAndTellsWhatWasDropped) {
  struct Seen : zvchat::ChatHistoryObserver {
    // Only the calls made before a change are logged, which is enough to show their order and
    // positions.
    void linesAboutToBeDropped(size_t n) override { events.push_back("drop " + std::to_string(n)); }
    void linesDropped(size_t) override {}
    void linesAboutToBeAppended(size_t first, size_t n) override {
      events.push_back("add " + std::to_string(first) + "+" + std::to_string(n));
    }
    void linesAppended(size_t, size_t) override {}
    std::vector<std::string> events;
  } seen;
  zvchat::ChatHistory history(3);
  history.setObserver(&seen);
  for (int i = 0; i < 5; ++i) history.append(ChatLine{ChatLine::Kind::kChat, {{std::to_string(i)}}});
  std::vector<ChatLine> batch;
  for (int i = 5; i < 10; ++i) batch.push_back(ChatLine{ChatLine::Kind::kChat, {{std::to_string(i)}}});
  history.append(std::move(batch));
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history.at(0).plainText() + history.at(1).plainText() + history.at(2).plainText(), "789");
  EXPECT_EQ(history.appendedTotal(), 10u);
  EXPECT_EQ(seen.events, (std::vector<std::string>{"add 0+1", "add 1+1", "add 2+1", "drop 1", "add 2+1", "drop 1",
                                                   "add 2+1", "drop 3", "add 0+3"}));
}

// The first text is 5 bytes, two letters and one three-byte character. A limit of 4 falls inside
// that character and cuts back to "ab", while 5 keeps it whole.
TEST(ChatText, CutUtf8NeverSplitsACharacter) {
  EXPECT_EQ(ChatController::CutUtf8("ab\xE4\xB8\xAD", 4), "ab");
  EXPECT_EQ(ChatController::CutUtf8("ab\xE4\xB8\xAD", 5), "ab\xE4\xB8\xAD");
  EXPECT_EQ(ChatController::CutUtf8("abc", 2), "ab");
}

}  // namespace
