// The login form's rules: the checks in their order and at their limits,
// the histories, the typing cuts, the server sheet and the launch link.
#include <gtest/gtest.h>

#include <QString>

#include "app/ui/login/login_rules.h"

namespace {

using zvlogin::checkLoginParam;
using zvlogin::LoginForm;

// Counts units, not bytes or characters: the UTF-8 is decoded first, then repeated. An ASCII
// letter repeated 64 times has size 64, while an emoji outside the basic plane takes two QChars
// per repeat.
QString Repeat(const char* unit, int count) { return QString::fromUtf8(unit).repeated(count); }

// One row of the form table. The braces inside a row fill LoginForm by position: login kind (1 for
// a room, 0 for an account), room number, nickname, user name, password. Reordering LoginForm's
// members would silently change what the rows test.
struct FormCase {
  const char* what;
  LoginForm form;
  // False refuses even a correctly filled form.
  bool hasServers;
  bool ok;
  // Empty both for an accepted form and for the silent refusal, so it means nothing without `ok`.
  const char* key;
};

// The rows fix the order of the checks as well as the limits. Room length is measured on the raw
// text: " 123456789 " has 11 characters and is refused, though trimming would leave 9. Emptiness
// is judged after trimming, so three spaces ask for a room number instead of complaining about a
// space.
TEST(LoginRulesTest, FormChecksRefuseAtTheirLimitsInTheirOrder) {
  // The shortest password accepted, so a user name row fails or passes on the name alone.
  const QString psd4 = QStringLiteral("abcd");
  const FormCase cases[] = {
      {"room: 10 digits", {1, "1234567890", "nick", "", ""}, true, true, ""},
      {"room: 11 digits", {1, "12345678901", "nick", "", ""}, true, false, "loginWnd_errorMsg_RoomIDLimit"},
      {"room: empty", {1, "", "nick", "", ""}, true, false, "loginWnd_errorMsg_InputRoomID"},
      {"room: trimmed", {1, " 101 ", "nick", "", ""}, true, true, ""},
      {"room: inner space", {1, "10 1", "nick", "", ""}, true, false, "loginWnd_errorMsg_RoomIDHasSpace"},
      {"room: letter", {1, "10a", "nick", "", ""}, true, false, "loginWnd_errorMsg_RoomIDLimit"},
      {"room: spaces only", {1, "   ", "nick", "", ""}, true, false, "loginWnd_errorMsg_InputRoomID"},
      {"room: 11 with spaces is too long before trimming", {1, " 123456789 ", "n", "", ""}, true, false,
       "loginWnd_errorMsg_RoomIDLimit"},
      {"nick: empty", {1, "101", "", "", ""}, true, false, "loginWnd_errorMsg_InputNickName"},
      {"nick: 64", {1, "101", Repeat("n", 64), "", ""}, true, true, ""},
      {"nick: 65", {1, "101", Repeat("n", 65), "", ""}, true, false, "loginWnd_errorMsg_NickNameLimit"},
      {"user: empty", {0, "", "", "", psd4}, true, false, "loginWnd_errorMsg_InputUserName"},
      {"user: inner space", {0, "", "", "al ice", psd4}, true, false, "loginWnd_errorMsg_UserNameHasSpace"},
      {"user: outer spaces trimmed", {0, "", "", "  alice ", psd4}, true, true, ""},
      {"user: spaces only", {0, "", "", "   ", psd4}, true, false, "loginWnd_errorMsg_InputUserName"},
      {"user: 32", {0, "", "", Repeat("u", 32), psd4}, true, true, ""},
      {"user: 33", {0, "", "", Repeat("u", 33), psd4}, true, false, "loginWnd_errorMsg_UserNameLimit"},
      {"psd: empty", {0, "", "", "alice", ""}, true, false, "loginWnd_errorMsg_InputUserPsd"},
      {"psd: 3", {0, "", "", "alice", "abc"}, true, false, "loginWnd_errorMsg_UserPsdLimit"},
      {"psd: 4", {0, "", "", "alice", psd4}, true, true, ""},
      {"psd: 32", {0, "", "", "alice", Repeat("p", 32)}, true, true, ""},
      {"psd: 33", {0, "", "", "alice", Repeat("p", 33)}, true, false, "loginWnd_errorMsg_UserPsdLimit"},
      {"no server: silent refusal", {0, "", "", "alice", psd4}, false, false, ""},
      {"10,000-character paste", {0, "", "", Repeat("x", 10000), psd4}, true, false, "loginWnd_errorMsg_UserNameLimit"},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh for each row, because the check writes histories into it and one row's names must not
    // reach the next.
    zvmodels::LoginParamObj param;
    const zvlogin::FormCheck check = checkLoginParam(c.form, c.hasServers, &param);
    EXPECT_EQ(check.ok, c.ok);
    EXPECT_EQ(check.messageKey.toStdString(), c.key);
  }
}

// One `param` goes through all three calls, so the later expectations also show that a refused
// call leaves earlier entries alone.
TEST(LoginRulesTest, HistoriesKeepTheNameCheckedSoFarEvenWhenALaterCheckRefuses) {
  zvmodels::LoginParamObj param;
  // The password is refused, the trimmed name is kept.
  checkLoginParam(LoginForm{0, "", "", " alice ", "ab"}, true, &param);
  EXPECT_EQ(param.lsUserName, std::vector<std::string>{"alice"});
  // A refused name is not kept; the untrimmed nickname is.
  checkLoginParam(LoginForm{0, "", "", "a b", "abcd"}, true, &param);
  // With no servers the form is refused, yet the nickname has already been taken into its history.
  checkLoginParam(LoginForm{1, "101", " Nick ", "", ""}, false, &param);
  EXPECT_EQ(param.lsUserName, std::vector<std::string>{"alice"});
  EXPECT_EQ(param.lsNickName, std::vector<std::string>{" Nick "});
}

// The history is stored oldest first and the combo shows it reversed, so the two ends are easy to
// confuse when changing either side.
TEST(LoginRulesTest, TheEleventhNameDropsTheOldestAndTheComboListsFiveNewestFirst) {
  std::vector<std::string> history;
  for (int i = 1; i <= 11; ++i) zvlogin::addToHistory(&history, "user" + std::to_string(i));
  // Had the repeat moved user5 to the end, back() below would be user5 instead of user11.
  zvlogin::addToHistory(&history, "user5");  // present: no change of order
  // Fatal on purpose: front() and back() on an empty vector are undefined.
  ASSERT_EQ(history.size(), 10u);
  EXPECT_EQ(history.front(), "user2");
  EXPECT_EQ(history.back(), "user11");
  EXPECT_EQ(zvlogin::comboItemsNewestFirst(history),
            (QStringList{"user11", "user10", "user9", "user8", "user7"}));
  EXPECT_EQ(zvlogin::comboIndexOf(history, "user11"), 0);
  // The index counts back from the newest over all ten names, not just the five listed: user2 is
  // stored first, so it gets 10 - 1 - 0 = 9, beyond the combo's last row.
  EXPECT_EQ(zvlogin::comboIndexOf(history, "user2"), 9);
  EXPECT_EQ(zvlogin::comboIndexOf(history, "user1"), -1);
}

TEST(LoginRulesTest, TypingCutsAddressAndPortAndStripsEveryEmoji) {
  EXPECT_EQ(zvlogin::cutAddressText(Repeat("a", 128)).size(), 128);
  EXPECT_EQ(zvlogin::cutAddressText(Repeat("a", 200)), Repeat("a", 128));
  EXPECT_EQ(zvlogin::cutAddressText(Repeat("a", 10000)).size(), 128);
  EXPECT_EQ(zvlogin::cutPortText("12345"), "12345");
  // Distinct digits show which end is cut: the first five stay.
  EXPECT_EQ(zvlogin::cutPortText("123456"), "12345");
  const struct {
    // Some literals are split after a hex escape because a following letter such as B is itself a
    // hex digit and would be read into the escape.
    const char* in;
    const char* out;
  } emoji[] = {
      {"Alice", "Alice"},
      {"Al\xF0\x9F\x98\x80" "ice", "Alice"},                                  // U+1F600
      {"\xF0\x9F\x98\x80\xF0\x9F\x8E\x89" "Bob\xF0\x9F\x91\x8D", "Bob"},       // several, a paste
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},             // Chinese stays
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},  // Hebrew stays
      {"1\xE2\x83\xA3x", "x"},                                              // keycap one
  };
  for (const auto& c : emoji) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(zvlogin::stripEmoji(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
  }
  // A long paste of emoji is stripped in one walk.
  EXPECT_EQ(zvlogin::stripEmoji(Repeat("\xF0\x9F\x98\x80", 10000) + "ok"), "ok");
}

TEST(LoginRulesTest, ServerSheetAcceptsPortsOneTo65535Only) {
  const struct {
    const char* address;
    const char* port;
    const char* key;
  } cases[] = {
      {"", "1089", "loginWnd_errorMsg_InputSrvAddres"},
      {"meet.example.com", "1089", ""},
      {"meet_example.com", "1089", "loginWnd_errorMsg_SrvAddresNotFormat"},
      {"10.0.0.1:80", "1089", "loginWnd_errorMsg_SrvAddresNotFormat"},
      {"a-b.c", "", "loginWnd_errorMsg_InputSrvPort"},
      {"a-b.c", "1", ""},
      {"a-b.c", "65535", ""},
      {"a-b.c", "0", "loginWnd_errorMsg_SrvPortNotFormat"},
      {"a-b.c", "65536", "loginWnd_errorMsg_SrvPortNotFormat"},
      {"a-b.c", "99999", "loginWnd_errorMsg_SrvPortNotFormat"},
      {"a-b.c", "-1", "loginWnd_errorMsg_SrvPortNotFormat"},
      {"a-b.c", "80a", "loginWnd_errorMsg_SrvPortNotFormat"},
  };
  for (const auto& c : cases) {
    // The std::string comes first because two char pointers cannot be added.
    SCOPED_TRACE(std::string(c.address) + " " + c.port);
    EXPECT_EQ(zvlogin::checkServerSettings(QString::fromUtf8(c.address), QString::fromUtf8(c.port)).toStdString(),
              c.key);
  }
}

// More lenient than the server sheet: a link may leave out the room, and port 0 passes here
// although the sheet refuses it.
TEST(LoginRulesTest, LaunchLinksWithABadRoomOrPortAreRefused) {
  const struct {
    const char* room;
    // Wide enough to hold the bad values as they are. In 16 bits 65536 would wrap to 0, which is
    // accepted, and its row would fail.
    int32_t port;
    const char* key;
  } cases[] = {
      {"101", 0, ""},
      {"", 1089, ""},
      {"1234567890", 65535, ""},
      {"12345678901", 0, "loginWnd_errorMsg_RoomIDLimit"},
      {"10x", 0, "loginWnd_errorMsg_RoomIDLimit"},
      {"-5", 0, "loginWnd_errorMsg_RoomIDLimit"},
      {"101", -1, "loginWnd_errorMsg_SrvPortNotFormat"},
      {"101", 65536, "loginWnd_errorMsg_SrvPortNotFormat"},
      {"101", 99999, "loginWnd_errorMsg_SrvPortNotFormat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.room) + " " + std::to_string(c.port));
    zvlogin::UrlLoginParam param;
    param.roomID = c.room;
    param.svrPort = c.port;
    EXPECT_EQ(zvlogin::checkUrlLoginParam(param).toStdString(), c.key);
  }
}

// The limit is midnight local time on 1 August 2017: the first two dates lie one second apart on
// either side of it.
TEST(LoginRulesTest, TheClockCheckRefusesDatesBeforeAugust2017) {
  EXPECT_FALSE(zvlogin::checkHttpsTime(QDateTime(QDate(2017, 7, 31), QTime(23, 59, 59), Qt::LocalTime)));
  EXPECT_TRUE(zvlogin::checkHttpsTime(QDateTime(QDate(2017, 8, 1), QTime(0, 0), Qt::LocalTime)));
  // Reads the real clock, so this fails on a machine whose date is set before the limit.
  EXPECT_TRUE(zvlogin::checkHttpsTime(QDateTime::currentDateTime()));
  // A default-constructed QDateTime is invalid and counts as refused.
  EXPECT_FALSE(zvlogin::checkHttpsTime(QDateTime()));
}

}  // namespace
