// The room list's model (accumulation, order, the one automatic entry), the
// start-up window's rules (state texts, widening, where "back" leads, when
// a reconnection tries again) and the update prompt's buttons and choices.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/ui/login/reconnect_rules.h"
#include "app/ui/login/reconnect_landing.h"
#include "app/ui/login/room_list_model.h"
#include "app/ui/login/startup_rules.h"
#include "app/ui/login/update_prompt.h"

namespace {

zvmodels::RoomInfoObj Room(uint64_t id, uint64_t present, uint64_t max = 50, bool top = true) {
  zvmodels::RoomInfoObj room;
  room.dwRoomID = id;
  room.strRoomName = "room " + std::to_string(id);
  room.dwCurUserCount = present;
  room.dwMaxUserCount = max;
  room.bIsTopNode = top ? 1 : 0;
  return room;
}

std::vector<uint64_t> Ids(const zvlogin::RoomListModel& model) {
  std::vector<uint64_t> ids;
  for (const auto& room : model.rooms()) ids.push_back(room.dwRoomID);
  return ids;
}

TEST(RoomListModelTest, ListsAccumulateAndSortByPeoplePresentHighestFirst) {
  zvlogin::RoomListModel model;
  model.LoadRoomList({Room(1, 3), Room(2, 9)});
  model.LoadRoomList({});
  model.LoadRoomList({Room(3, 5), Room(4, 0), Room(5, 9)});
  EXPECT_EQ(Ids(model), (std::vector<uint64_t>{2, 5, 3, 1, 4}));
  EXPECT_EQ(model.rowCount(), 5);
  EXPECT_EQ(model.data(model.index(2, 1), Qt::DisplayRole).toString(), "5/50");
  EXPECT_EQ(model.data(model.index(2, 0), Qt::DisplayRole).toString(), "room 3");
  EXPECT_FALSE(model.data(model.index(9, 0), Qt::DisplayRole).isValid()) << "a row past the end";
  model.Clear();
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(RoomListModelTest, ViewsHearOfAClearOnlyWhenThereWasSomethingToClear) {
  // Each showing of the list clears it: a reset of a list already empty
  // would have the table lay itself out again on the way to the screen.
  zvlogin::RoomListModel model;
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  model.Clear();
  EXPECT_EQ(resets.count(), 0);
  model.LoadRoomList({Room(1, 3)});
  const auto loaded = resets.count();
  model.Clear();
  EXPECT_EQ(resets.count(), loaded + 1);
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_TRUE(model.rooms().empty());
  model.Clear();
  EXPECT_EQ(resets.count(), loaded + 1);
}

TEST(RoomListModelTest, OneTopNodeRoomIsEnteredOncePerVisit) {
  const struct {
    const char* what;
    std::vector<zvmodels::RoomInfoObj> rooms;
    bool enters;
  } cases[] = {
      {"one top-node room", {Room(1, 0)}, true},
      {"one room below the top", {Room(1, 0, 50, false)}, false},
      {"two rooms", {Room(1, 0), Room(2, 0)}, false},
      {"no room", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zvlogin::RoomListModel model;
    model.LoadRoomList(c.rooms);
    EXPECT_EQ(model.TakeAutomaticEntry(), c.enters);
    EXPECT_FALSE(model.TakeAutomaticEntry()) << "never twice in one visit";
  }
  zvlogin::RoomListModel model;
  model.LoadRoomList({Room(1, 0)});
  ASSERT_TRUE(model.TakeAutomaticEntry());
  model.ResetAutomaticEntry();  // back to the login window and in again
  model.Clear();
  model.LoadRoomList({Room(1, 0)});
  EXPECT_TRUE(model.TakeAutomaticEntry());
}

TEST(StartupRulesTest, StateTextsWidenTheWindowOnlyWhenTheLabelPassesItsEdge) {
  EXPECT_EQ(zvlogin::StartupStateKey(0), "startupMeetingRoomWnd_StartupState_0");
  EXPECT_EQ(zvlogin::StartupStateKey(5), "startupMeetingRoomWnd_StartupState_5");
  const struct {
    int64_t window, x, before, after, expected;
  } cases[] = {
      {360, 20, 200, 300, 360},  // fits: 320 <= 360
      {360, 20, 200, 340, 360},  // right edge exactly at the window's width
      {360, 20, 200, 400, 560},  // grows by the label's growth
      {360, 100, 300, 280, 360},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zvlogin::WidenedWindowWidth(c.window, c.x, c.before, c.after), c.expected)
        << c.window << " " << c.x << " " << c.before << " " << c.after;
  }
}

TEST(StartupRulesTest, BackLeadsToTheLoginWindowForRoomLoginsAndLinksWithARoom) {
  const struct {
    uint8_t unregistered, fromLink;
    uint64_t room;
    zvlogin::BackTarget target;
  } cases[] = {
      {0, 0, 0, zvlogin::BackTarget::kLoginAgain},
      {0, 0, 101, zvlogin::BackTarget::kLoginAgain},
      {1, 0, 101, zvlogin::BackTarget::kShowLogin},
      {0, 1, 101, zvlogin::BackTarget::kShowLogin},
      {0, 1, 0, zvlogin::BackTarget::kLoginAgain},
      {1, 1, 0, zvlogin::BackTarget::kShowLogin},
  };
  for (const auto& c : cases) {
    zvmodels::LoginParamObj param;
    param.bLoginWithUnRegister = c.unregistered;
    param.bRunFromCmdLine = c.fromLink;
    param.dwLoginRoomID = c.room;
    EXPECT_EQ(zvlogin::BackToRoomListTarget(param), c.target)
        << int(c.unregistered) << " " << int(c.fromLink) << " " << c.room;
  }
  EXPECT_FALSE(zvlogin::ShowWrongPasswordHint(0));
  EXPECT_TRUE(zvlogin::ShowWrongPasswordHint(1));
}

TEST(StartupRulesTest, OnlyTheServersOwnFailuresLeadToTheLoginWindowWithoutANewLogin) {
  EXPECT_FALSE(zvlogin::LogInAgainAfterStartupError(true, 1)) << "connection closed";
  EXPECT_FALSE(zvlogin::LogInAgainAfterStartupError(true, 2)) << "server not reached";
  EXPECT_TRUE(zvlogin::LogInAgainAfterStartupError(true, 5)) << "no update address";
  EXPECT_TRUE(zvlogin::LogInAgainAfterStartupError(false, 1));
  EXPECT_TRUE(zvlogin::LogInAgainAfterStartupError(false, 8453)) << "wrong password";
}

using Retry = zvlogin::ReconnectRetry;
using Failure = Retry::Failure;

// A service restarted again and again: each attempt fails somewhere (its
// session refused while the service is down, closed when it is killed
// under it, a reply that never came), but the server is heard from between
// the kills. However long that goes on, the reconnection keeps trying.
TEST(ReconnectRetryTest, AServerThatKeepsComingBackIsTriedForAsLongAsItDoes) {
  Retry retry;
  double now = 1000;
  retry.Begin(now);
  const Failure pattern[] = {Failure::kSessionNotCreated, Failure::kSessionNotCreated, Failure::kSessionClosed,
                             Failure::kResult};
  for (int attempt = 0; attempt < 200; ++attempt) {  // some ten minutes of a flapping service
    SCOPED_TRACE(attempt);
    const Failure failure = pattern[attempt % 4];
    if (failure == Failure::kResult) retry.Heard(now - 1);  // it logged the person in, then went silent
    ASSERT_EQ(retry.Failed(failure, failure == Failure::kResult ? 4100 : 0, now), Retry::kTryAgain);
    now += Retry::kPauseSeconds + 1;
  }
  EXPECT_TRUE(retry.active());
  EXPECT_EQ(retry.failures(), 200);
}

// A server gone for good: refused again and again, never heard from. The
// reconnection gives up once the patience since it was last heard is
// over, exactly then and once: later failures (a late event of the core)
// find it over.
TEST(ReconnectRetryTest, AServerGoneForGoodIsGivenUpOnThePatienceAfterItWasLastHeard) {
  for (const double heardAfter : {0.0, 7.0}) {
    SCOPED_TRACE(heardAfter);
    Retry retry;
    const double begin = 500;
    retry.Begin(begin);
    if (heardAfter > 0) retry.Heard(begin + heardAfter);
    const double last = begin + heardAfter;
    double now = last;
    int tries = 0;
    while (retry.Failed(Failure::kSessionNotCreated, 0, now) == Retry::kTryAgain) {
      ++tries;
      ASSERT_LT(now - last, Retry::kPatienceSeconds);
      now += Retry::kPauseSeconds;
      ASSERT_LT(tries, 1000);
    }
    EXPECT_GE(now - last, Retry::kPatienceSeconds);
    EXPECT_LT(now - last, Retry::kPatienceSeconds + Retry::kPauseSeconds) << "gave up later than its patience";
    EXPECT_FALSE(retry.active());
    EXPECT_EQ(retry.Failed(Failure::kSessionClosed, 0, now), Retry::kGiveUp) << "a second give-up";
  }
}

TEST(ReconnectRetryTest, AnswersThatAskingAgainCannotChangeEndItAtOnce) {
  const struct {
    int64_t result;
    Retry::Next next;
  } cases[] = {
      {4100, Retry::kTryAgain},  // no reply in time
      {4098, Retry::kTryAgain},  // in the room without media
      {8451, Retry::kTryAgain},  // not logged in (a front server restarted between the steps)
      {8452, Retry::kTryAgain},  {8454, Retry::kTryAgain}, {8471, Retry::kTryAgain},
      {8450, Retry::kGiveUp},    // no such room
      {8453, Retry::kGiveUp},    // wrong password
      {8470, Retry::kGiveUp},    // room full
      {-1, Retry::kGiveUp},      {0, Retry::kGiveUp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    Retry retry;
    retry.Begin(10);
    EXPECT_EQ(retry.Failed(Failure::kResult, c.result, 11), c.next);
    EXPECT_EQ(retry.active(), c.next == Retry::kTryAgain);
  }
}

TEST(ReconnectRetryTest, NothingIsTriedWithoutALostMeetingAndAClockSetBackDoesNotStretchThePatience) {
  Retry idle;
  EXPECT_EQ(idle.Failed(Failure::kSessionClosed, 0, 1), Retry::kGiveUp) << "no reconnection runs";
  idle.Heard(5);
  EXPECT_FALSE(idle.active());

  Retry retry;
  retry.Begin(10000);
  // The wall clock jumps an hour back: the patience runs from there, not
  // an hour plus the patience.
  EXPECT_EQ(retry.Failed(Failure::kSessionNotCreated, 0, 10000 - 3600), Retry::kTryAgain);
  EXPECT_EQ(retry.Failed(Failure::kSessionNotCreated, 0, 10000 - 3600 + Retry::kPatienceSeconds), Retry::kGiveUp);
  // Ended by the room entered: a failure after it is no reconnection's.
  retry.Begin(0);
  retry.End();
  EXPECT_EQ(retry.Failed(Failure::kSessionNotCreated, 0, 1), Retry::kGiveUp);
}

const std::string kStore = std::string(zvlogin::kAppStorePrefix) + "app/id1";

// What a reconnection that landed elsewhere tells: a room or a name the
// person sees, never a number alone, nor a name that differs only in its
// directional controls; each name of someone else's isolated, and a "%2"
// in one never filled with the other.
TEST(ReconnectLandingTest, TellsTheRoomsAndTheNamesChangeWithTheNamesIsolated) {
  using zvlogin::RoomLanding;
  const RoomLanding lost{101, "Lobby", 1001, "Alice"};
  const auto text = [](const QString& key) { return key + QStringLiteral(" [%1|%2]"); };
  const QString fsi = QStringLiteral("\u2068"), pdi = QStringLiteral("\u2069");
  const QString room = QStringLiteral("startupMeetingRoomWnd_Landed_OtherRoom [");
  const QString name = QStringLiteral("startupMeetingRoomWnd_Landed_OtherName [");
  const QString lobby = fsi + "Lobby" + pdi, alice = fsi + "Alice" + pdi;
  const QString longName(4000, u'x');
  struct Case {
    const char* what;
    RoomLanding entered;
    bool told;
    QString message;
  } cases[] = {
      {"the same landing", {101, "Lobby", 1001, "Alice"}, false, ""},
      {"a renamed room of the same id", {101, "Hall", 1001, "Alice"}, false, ""},
      {"another number only", {101, "Lobby", 50002, "Alice"}, false, ""},
      {"a name that differs in controls only", {101, "Lobby", 1001, "\u202EAlice\u202C"}, false, ""},
      {"another room", {103, "Annex", 1001, "Alice"}, true, room + fsi + "Annex" + pdi + "|" + lobby + "]"},
      {"another name", {101, "Lobby", 1002, "Mallory"}, true, name + fsi + "Mallory" + pdi + "|" + alice + "]"},
      {"both, room first",
       {103, "Annex", 1002, "Mallory"},
       true,
       room + fsi + "Annex" + pdi + "|" + lobby + "]\n" + name + fsi + "Mallory" + pdi + "|" + alice + "]"},
      {"markup and a place marker stay text",
       {103, "<img src=\"file:///dev/zero\"> %2", 1001, "Alice"},
       true,
       room + fsi + "<img src=\"file:///dev/zero\"> %2" + pdi + "|" + lobby + "]"},
      {"an override is taken out", {103, "\u202Exennab", 1001, "Alice"}, true, room + fsi + "xennab" + pdi + "|" + lobby + "]"},
      {"a long name whole", {101, "Lobby", 1001, longName}, true, name + fsi + longName + pdi + "|" + alice + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const zvlogin::LandingChange change = zvlogin::CompareLanding(lost, c.entered);
    EXPECT_EQ(change.told(), c.told);
    EXPECT_EQ(zvlogin::LandingMessage(change, lost, c.entered, text), c.message);
  }
  EXPECT_TRUE(zvlogin::CompareLanding(lost, {101, "Lobby", 50002, "Alice"}).otherUser);
}

TEST(UpdatePromptTest, ButtonsAndChoicesFollowTheDownloadList) {
  using Kind = zvlogin::UpdateChoice::Kind;
  const struct {
    const char* what;
    bool forced;
    std::vector<std::string> urls;
    QStringList buttons;
    int response;
    Kind kind;
    std::vector<std::string> opened;
  } cases[] = {
      {"store only, optional: store", false, {kStore},
       {"updateMsg_DownloadFromAppStore", "updateMsg_UpdateLater"}, 1000, Kind::kOpenAndQuit,
       {"macappstores://apps.apple.com/app/id1"}},
      {"store only, optional: later", false, {kStore},
       {"updateMsg_DownloadFromAppStore", "updateMsg_UpdateLater"}, 1001, Kind::kGoOn, {}},
      {"web first, store second: web", false, {"https://a;https://b;", kStore},
       {"updateMsg_DownloadFromAppStore", "updateMsg_DownloadClientFromWeb", "updateMsg_UpdateLater"}, 1001,
       Kind::kOpenAndQuit, {"https://a", "https://b"}},
      // The store entry first: the web download is the second entry, not
      // the store page.
      {"store first, web second: web", false, {kStore, "https://web"},
       {"updateMsg_DownloadFromAppStore", "updateMsg_DownloadClientFromWeb", "updateMsg_UpdateLater"}, 1001,
       Kind::kOpenAndQuit, {"https://web"}},
      {"no store: web", true, {"https://web"}, {"updateMsg_DownloadClientFromWeb"}, 1000, Kind::kOpenAndQuit,
       {"https://web"}},
      {"no store, optional: later", false, {"https://web"},
       {"updateMsg_DownloadClientFromWeb", "updateMsg_UpdateLater"}, 1001, Kind::kGoOn, {}},
      {"mandatory, nothing offered: default button goes on", true, {}, {}, 1000, Kind::kGoOn, {}},
      {"dismissed", false, {"https://web"}, {"updateMsg_DownloadClientFromWeb", "updateMsg_UpdateLater"}, 0,
       Kind::kGoOn, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const zvlogin::UpdatePrompt prompt = zvlogin::UpdatePrompt::FromCoreResult(c.forced, c.urls);
    EXPECT_EQ(prompt.buttonKeys, c.buttons);
    const zvlogin::UpdateChoice choice = prompt.Choose(c.response, true);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.open, c.opened);
  }
  // The start-up window opens the store entry as it is.
  const zvlogin::UpdatePrompt prompt = zvlogin::UpdatePrompt::FromCoreResult(false, {kStore});
  EXPECT_EQ(prompt.Choose(1000, false).open, std::vector<std::string>{kStore});
}

TEST(UpdatePromptTest, AnalyticsPromptOffersStoreOrWebByEdition) {
  const auto standard = zvlogin::AnalyticsUpdatePrompt::From(true, true, "https://dl.example/a");
  EXPECT_EQ(standard.buttonKeys, (QStringList{"updateMsg_DownloadFromAppStore", "updateMsg_DownloadClientFromWeb",
                                              "updateMsg_UpdateLater"}));
  EXPECT_EQ(standard.Choose(1000).open, std::vector<std::string>{zvlogin::kProductStorePage});
  EXPECT_EQ(standard.Choose(1001).open, std::vector<std::string>{"https://dl.example/a"});
  EXPECT_EQ(standard.Choose(1002).kind, zvlogin::UpdateChoice::Kind::kGoOn);
  const auto other = zvlogin::AnalyticsUpdatePrompt::From(false, false, "https://x;https://y");
  EXPECT_EQ(other.buttonKeys, QStringList{"updateMsg_DownloadClientFromWeb"});
  EXPECT_EQ(other.Choose(1000).open, (std::vector<std::string>{"https://x", "https://y"}));
  EXPECT_EQ(other.Choose(1001).kind, zvlogin::UpdateChoice::Kind::kGoOn);
  EXPECT_EQ(zvlogin::AnalyticsUpdatePrompt::From(true, false, "short").buttonKeys,
            QStringList{"updateMsg_DownloadFromAppStore"});
}

}  // namespace
