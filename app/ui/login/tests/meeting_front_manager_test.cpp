// The entrance manager: the login type from the entrance's platform type,
// the configuration centers it tries, the 3-s time-out on the clock seam,
// late replies, and the address lookup on a real worker thread whose result
// is published on the main thread only for the query that started it.
#include "app/ui/login/meeting_front_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/ui/controls/tests/fake_clock.h"
#include "platform/main_run_loop.h"

namespace {

using zvlogin::MeetingFrontManager;
using zvlogin::ServerResult;

// Gives each fixture a directory of its own, so stored defaults never carry over from one test to
// the next.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvex_loginXXXXXX").string();
    // mkdtemp writes the unique suffix over the six X's in place, so it needs the string's own
    // writable buffer; path_ is set only when the directory was made.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload reports a failed removal instead of throwing, which a destructor
    // must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct FakeEntrance : zvlogin::EntranceConfigRequest {
  int starts = 0;
  int cancels = 0;
  int dones = 0;
  // The counter is raised before the comparison, so even the first start gives 1 > 0 and reports
  // success.
  bool startRequestEntranceConfig() override { return ++starts > 0; }
  void cancelRequestEntranceConfig() override { ++cancels; }
  void requestEntranceConfigDone() override { ++dones; }
};

// A lookup the test holds: it records the addresses asked for and answers
// from `answers` by address, blocking while `hold` is set.
class HeldLookup : public zvlogin::ServerAddressLookup {
 public:
  // Runs on the manager's worker thread. The address is recorded before the wait, so a test can
  // see that the call has begun while it is still held. The answer is looked up after the wait, so
  // one set during the hold still counts.
  std::vector<ServerResult> obtainServerAddressWithServerUrl(const std::string& url, const std::string&,
                                                             const std::string&, const std::string&,
                                                             const std::string&) override {
    std::unique_lock<std::mutex> lock(mu_);
    asked_.push_back(url);
    // WaitAsked and held lookups sleep on the same condition variable, so every waiter is woken
    // and checks its own predicate again.
    cv_.notify_all();
    cv_.wait(lock, [&] { return !hold_; });
    auto it = answers_.find(url);
    // An address without a prepared answer yields an empty list, which is how the tests play a
    // center that does not answer.
    return it == answers_.end() ? std::vector<ServerResult>{} : it->second;
  }
  void Answer(const std::string& url, std::vector<ServerResult> results) {
    std::lock_guard<std::mutex> lock(mu_);
    answers_[url] = std::move(results);
  }
  void Hold(bool hold) {
    std::lock_guard<std::mutex> lock(mu_);
    hold_ = hold;
    cv_.notify_all();
  }
  // The count covers all calls since the fixture was built, not those since the last wait. Gives
  // up with false after ten real seconds, so a lookup that never starts fails the test instead of
  // hanging it.
  bool WaitAsked(size_t count) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return asked_.size() >= count; });
  }
  // Returns a copy made under the lock, because a worker may append while the test reads.
  std::vector<std::string> Asked() {
    std::lock_guard<std::mutex> lock(mu_);
    return asked_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool hold_ = false;
  std::map<std::string, std::vector<ServerResult>> answers_;
  std::vector<std::string> asked_;
};

// The call count tells a callback that never came from one that came with status 0 and false.
struct Outcome {
  int calls = 0;
  int status = 0;
  bool success = false;
};

class FrontManagerTest : public ::testing::Test {
 protected:
  FrontManagerTest() : defaults_(dir_.path() + "/defaults.json") {
    lookup_ = std::make_shared<HeldLookup>();
    MeetingFrontManager::Services services;
    services.defaults = &defaults_;
    services.clock = &clock_;
    services.main = loop_.GetHandle();
    services.lookup = lookup_;
    // The delegate is ignored: the tests play the reply themselves through OnEntranceConfigRep.
    // The manager owns the entrance and entrance_ only borrows it, pointing at the one made last.
    services.makeEntrance = [this](zvadaptors::EntranceConfigDelegate*) {
      auto entrance = std::make_unique<FakeEntrance>();
      entrance_ = entrance.get();
      return entrance;
    };
    // Counted on the fake clock, so it passes only when a test advances that clock, however long
    // the real worker takes.
    services.lookupTimeoutSeconds = 10;
    front_ = std::make_unique<MeetingFrontManager>(std::move(services));
  }
  ~FrontManagerTest() override {
    // A test that stops at a failed ASSERT may leave a worker blocked in the lookup. Releasing it
    // before the manager goes lets that thread finish.
    lookup_->Hold(false);
    front_.reset();
  }
  // The callback writes through the bare pointer, so the Outcome must still exist whenever the
  // manager calls it. The third argument is not recorded.
  MeetingFrontManager::QueryCallback Record(Outcome* outcome) {
    return [outcome](int status, bool success, int) {
      ++outcome->calls;
      outcome->status = status;
      outcome->success = success;
    };
  }
  // Runs the loop until `done`, bounded.
  bool RunUntil(const std::function<bool()>& done) {
    // Measured on the real steady clock, since the fake one stands still while the worker thread
    // runs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop_.RunOnce(std::chrono::milliseconds(100));
    }
    return true;
  }

  // Declaration order matters: defaults_ is built from dir_'s path, and because members are
  // destroyed in reverse, the directory is removed after everything that uses it.
  TempDir dir_;
  platform::MainRunLoop loop_;
  controls_test::FakeClock clock_;
  platform::UserDefaults defaults_;
  std::shared_ptr<HeldLookup> lookup_;
  FakeEntrance* entrance_ = nullptr;
  std::unique_ptr<MeetingFrontManager> front_;
};

TEST_F(FrontManagerTest, PublicPlatformTypeIsPublicAnyOtherTextPrivate) {
  const struct {
    const char* platform;
    // The match is exact and case-sensitive: "Public" and the empty text both give type 1.
    int64_t type;
  } cases[] = {{"public", 0}, {"private", 1}, {"", 1}, {"Public", 1}, {"zorvex-demo", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    Outcome outcome;
    front_->queryConfigServerAddressesInfo(false, false, Record(&outcome));
    front_->OnEntranceConfigRep(c.platform, "https://cc.example");
    EXPECT_EQ(front_->loginType(), c.type);
    EXPECT_EQ(front_->isPublicLoginType(), c.type == 0);
    EXPECT_TRUE(front_->isSuccessEntranceConfigRep());
    EXPECT_EQ(outcome.calls, 0) << "no lookup asked: the query stays open";
  }
}

TEST_F(FrontManagerTest, AReplyWithoutCentersFailsWithStatusTwoAndTheCustomFlagPicksTheType) {
  for (bool custom : {false, true}) {
    // ";;;" holds only empty parts, so it has to count as no center at all, just like the empty
    // text.
    for (const char* centers : {"", ";;;"}) {
      SCOPED_TRACE(std::string(centers) + (custom ? " custom" : ""));
      Outcome outcome;
      front_->queryConfigServerAddressesInfo(true, custom, Record(&outcome));
      front_->OnEntranceConfigRep("public", centers);
      EXPECT_EQ(outcome.calls, 1);
      EXPECT_EQ(outcome.status, MeetingFrontManager::kStatusEntranceFailed);
      EXPECT_FALSE(outcome.success);
      EXPECT_FALSE(front_->isSuccessEntranceConfigRep());
      // The reply says "public" in each run, yet the custom flag gives type 1: on failure the flag
      // decides, not the reply.
      EXPECT_EQ(front_->loginType(), custom ? 1 : 0);
      EXPECT_FALSE(front_->hasPendingQuery());
    }
  }
}

TEST_F(FrontManagerTest, EverySecondCenterIsTriedUntilOneAnswers) {
  const struct {
    const char* centers;
    std::vector<std::string> asked;
  } cases[] = {
      {"http://a;http://b;http://c", {"http://a/zvapi/servers/addresses", "http://c/zvapi/servers/addresses"}},
      {"http://a;http://b", {"http://a/zvapi/servers/addresses"}},
  };
  // The lookup's record grows over both cases, so each compares only the part added since the
  // last. The first case adds two addresses, so the second starts at index 2.
  size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.centers);
    Outcome outcome;
    front_->queryConfigServerAddressesInfo(true, true, Record(&outcome));
    front_->OnEntranceConfigRep("private", c.centers);
    // The lookups run on a worker and their result comes back through the loop, so the loop has to
    // turn before the callback can be seen.
    ASSERT_TRUE(RunUntil([&] { return outcome.calls == 1; }));
    EXPECT_EQ(outcome.status, MeetingFrontManager::kStatusLookup);
    EXPECT_FALSE(outcome.success) << "nobody answered";
    const std::vector<std::string> asked = lookup_->Asked();
    EXPECT_EQ(std::vector<std::string>(asked.begin() + static_cast<long>(before), asked.end()), c.asked);
    before = asked.size();
  }
}

TEST_F(FrontManagerTest, TheFirstCenterWithAddressesWinsAndTheHomepageIsStored) {
  // A public reply leads to the /conf/v2 path, where the private replies in the other tests lead
  // to /zvapi. Only the third center is answered: the first returns nothing, the second is
  // skipped, and the third wins.
  lookup_->Answer("https://c/conf/v2/servers/addresses",
                  {ServerResult{"ANALYSIS_HOMEPAGE", {{"https://home"}}}, ServerResult{"OTHER", {}}});
  Outcome outcome;
  front_->queryConfigServerAddressesInfo(true, false, Record(&outcome));
  front_->OnEntranceConfigRep("public", "https://a;https://b;https://c");
  ASSERT_TRUE(RunUntil([&] { return outcome.calls == 1; }));
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(front_->configUrl(), "https://c");
  EXPECT_EQ(front_->serverAddressByUrlKey("ANALYSIS_HOMEPAGE"), "https://home");
  EXPECT_EQ(front_->serverAddressByUrlKey("OTHER"), std::nullopt) << "an entry without addresses";
  EXPECT_EQ(front_->serverAddressByUrlKey("MISSING"), std::nullopt);
  EXPECT_EQ(defaults_.StringForKey("ANALYSIS_HOMEPAGE"), "https://home");
}

TEST_F(FrontManagerTest, NoReplyWithinThreeSecondsCancelsAndFailsAndALateReplyChangesNothing) {
  Outcome outcome;
  front_->queryConfigServerAddressesInfo(true, false, Record(&outcome));
  clock_.Advance(2.9);
  EXPECT_EQ(outcome.calls, 0);
  // Brings the total to 3.1 s, past the limit that 2.9 s had not reached. The callback comes from
  // within Advance, without a turn of the loop.
  clock_.Advance(0.2);
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.status, MeetingFrontManager::kStatusEntranceFailed);
  EXPECT_EQ(entrance_->cancels, 1);
  EXPECT_EQ(front_->loginType(), 0);
  // The late reply: no callback, and the login type stays.
  front_->OnEntranceConfigRep("private", "https://cc");
  // Lets anything the late reply might have posted to the main thread run before the checks.
  loop_.RunOnce(std::chrono::milliseconds(50));
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(front_->loginType(), 0);
  EXPECT_TRUE(lookup_->Asked().empty());
}

TEST_F(FrontManagerTest, ALookupAnsweringAfterANewerQueryIsDroppedOnTheMainThread) {
  lookup_->Answer("https://old/zvapi/servers/addresses", {ServerResult{"ANALYSIS_HOMEPAGE", {{"https://old-home"}}}});
  lookup_->Hold(true);
  Outcome first;
  front_->queryConfigServerAddressesInfo(true, true, Record(&first));
  front_->OnEntranceConfigRep("private", "https://old");
  // Makes sure the first lookup is already inside its worker before the second query replaces it;
  // otherwise the test would not cover a result that arrives late.
  ASSERT_TRUE(lookup_->WaitAsked(1));
  // A new query while the first lookup still blocks its worker.
  Outcome second;
  front_->queryConfigServerAddressesInfo(true, true, Record(&second));
  lookup_->Hold(false);
  // The old worker's result reaches the main thread and is dropped.
  loop_.RunOnce(std::chrono::milliseconds(500));
  loop_.RunOnce(std::chrono::milliseconds(50));
  EXPECT_EQ(first.calls, 0) << "the replaced query is never called";
  EXPECT_EQ(second.calls, 0) << "nor is the newer one with the old result";
  EXPECT_TRUE(front_->serverAddresses().empty());
  EXPECT_EQ(defaults_.StringForKey("ANALYSIS_HOMEPAGE"), "");
  // The newer query goes on as usual.
  front_->OnEntranceConfigRep("private", "https://new");
  // No answer is prepared for the new address, so the second query ends by itself with success
  // false.
  ASSERT_TRUE(RunUntil([&] { return second.calls == 1; }));
  EXPECT_FALSE(second.success);
  EXPECT_EQ(first.calls, 0);
}

TEST_F(FrontManagerTest, AHangingLookupFailsItsQueryAtTheDeadlineAndItsLateResultIsIgnored) {
  // This answer would count as a success if it were taken, so the empty address list at the end
  // shows that the late result was dropped.
  lookup_->Answer("https://cc/zvapi/servers/addresses", {ServerResult{"X", {{"u"}}}});
  lookup_->Hold(true);
  Outcome outcome;
  front_->queryConfigServerAddressesInfo(true, true, Record(&outcome));
  front_->OnEntranceConfigRep("zorvex-demo", "https://cc");
  ASSERT_TRUE(lookup_->WaitAsked(1));
  // Reaches the ten-second lookup limit while the worker is still blocked. The status is that of
  // the lookup, not of the entrance, because the entrance did reply.
  clock_.Advance(10.0);
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.status, MeetingFrontManager::kStatusLookup);
  EXPECT_FALSE(outcome.success);
  lookup_->Hold(false);
  loop_.RunOnce(std::chrono::milliseconds(500));
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_TRUE(front_->serverAddresses().empty());
}

TEST_F(FrontManagerTest, ALinkLeavesTheTypeBeforeItSoTheTypeCanBeRestored) {
  front_->setLoginType(1);
  EXPECT_TRUE(defaults_.BoolForKey("beforeUrlLoginType"));
  defaults_.SetBool("openByLink", true);
  EXPECT_TRUE(front_->isOpenByLink());
  front_->setLoginType(0);
  EXPECT_TRUE(defaults_.BoolForKey("beforeUrlLoginType")) << "untouched while a link is active";
  // The link holds back only the remembered type; the current one is still written, as false for
  // type 0.
  EXPECT_FALSE(defaults_.BoolForKey("privateNetworkLogin"));
  // Takes the type from beforeUrlLoginType, still true from the first call, so type 1 returns and
  // is stored again.
  front_->recoveryUrlLoginType();
  EXPECT_EQ(front_->loginType(), 1);
  EXPECT_TRUE(defaults_.BoolForKey("privateNetworkLogin"));
  // A stored type survives into a new manager.
  MeetingFrontManager::Services services;
  // Defaults and clock are enough here, since this manager starts no query and only reads the
  // stored type.
  services.defaults = &defaults_;
  services.clock = &clock_;
  MeetingFrontManager again(std::move(services));
  EXPECT_EQ(again.loginType(), 1);
}

TEST_F(FrontManagerTest, TheLinkChoiceIsSavedOnlyWithoutALink) {
  int saves = 0;
  // Without a link the action runs at once; the second call, with openByLink set, must not run it,
  // so the count stays at 1.
  front_->saveLoginParamToConfig([&] { ++saves; });
  defaults_.SetBool("openByLink", true);
  front_->saveLoginParamToConfig([&] { ++saves; });
  EXPECT_EQ(saves, 1);
}

}  // namespace
