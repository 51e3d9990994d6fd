/*
 * Exercises a hub that hands named notices to observers by way of a MainRunLoop. A post, made on
 * the hub or through a Handle from another thread, only queues work; observers are called when the
 * test runs the loop with Drain or RunUntil, hence on the test's own thread. A Token stands for
 * one registration, which ends when the token is reset, destroyed or assigned over. Many of the
 * cases take away a token, the hub or the loop while notices are still queued or being delivered.
 */
#include "platform/notification_hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Token = NotificationHub::Token;

// Runs the loop's tasks until `done` holds or `limit` passes. RunOnce waits
// on the loop's own condition variable while nothing is queued.
template <typename Pred>
bool RunUntil(MainRunLoop& loop, Pred done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = Clock::now() + limit;
  // The condition is tested before the deadline, so a result reached late in the last pass still
  // counts as success.
  while (!done()) {
    if (Clock::now() > deadline) return false;
    // The short wait matters when `done` depends on something that queues no task, such as a
    // counter raised by another thread: it is looked at again at least every 20 ms while the loop
    // is idle.
    loop.RunOnce(20ms);
  }
  return true;
}

// Runs everything queued now and whatever that posts, until the queue is empty.
void Drain(MainRunLoop& loop) {
  // One RunOnce runs only what was queued when it began, so tasks posted by tasks need further
  // passes. A task that kept posting itself would keep this from ending.
  while (loop.RunOnce() > 0) {
  }
}

TEST(NotificationHubTest, EightPostersAtOnceKeepTheirOrderAndReachOnlyTheMainThread) {
  MainRunLoop loop;
  NotificationHub hub(loop.GetHandle());
  constexpr int kPosters = 8, kPerPoster = 3000;
  const auto main_id = std::this_thread::get_id();

  // Each poster alternates two names: its order must hold across names too.
  std::vector<int64_t> next(kPosters, 0);
  // Plain ints are enough while observers run on this thread alone, which is the very thing
  // off_main checks.
  int received = 0, out_of_order = 0, off_main = 0, malformed = 0;
  auto observe = [&](const Notice& notice) {
    if (std::this_thread::get_id() != main_id) ++off_main;
    const int64_t* poster = notice.Get<int64_t>("poster");
    const int64_t* seq = notice.Get<int64_t>("seq");
    const std::string* tag = notice.Get<std::string>("tag");
    // The null tests come first because the rest dereferences, and the range test guards the index
    // into `next` below. Comparing the tag with the name shows that a payload stayed with the
    // notice it was posted with.
    if (!poster || !seq || !tag || *poster < 0 || *poster >= kPosters || *tag != notice.name) {
      ++malformed;
      return;
    }
    if (*seq != next[*poster]) ++out_of_order;
    // Continuing from the number received counts a gap once: if 5 is expected and 7 arrives,
    // out_of_order rises by one and 8 is expected next.
    next[*poster] = *seq + 1;
    ++received;
  };
  Token tick = hub.AddObserver("Tick", observe);
  Token tock = hub.AddObserver("Tock", observe);

  std::latch start(kPosters);
  std::atomic<int> refused{0};
  std::vector<std::thread> posters;
  NotificationHub::Handle handle = hub.GetHandle();
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      start.arrive_and_wait();
      for (int64_t i = 0; i < kPerPoster; ++i) {
        std::string name = (i % 2) ? "Tock" : "Tick";
        // The tag copies the name here, before the next line moves the name away.
        NoticeInfo info{{"poster", int64_t{p}}, {"seq", i}, {"tag", name}};
        if (!handle.Post(std::move(name), std::move(info))) ++refused;
      }
    });
  }
  // Malformed notices count towards the 24000 as well, so bad payloads fail the checks below
  // without first using up the time limit.
  const bool all = RunUntil(loop, [&] { return received + malformed >= kPosters * kPerPoster; });
  for (auto& t : posters) t.join();
  // With the posters joined nothing new can arrive, so this pass brings out any surplus delivery,
  // which would push `received` past the total.
  Drain(loop);

  EXPECT_TRUE(all);
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(received, kPosters * kPerPoster);
  EXPECT_EQ(out_of_order, 0);
  EXPECT_EQ(off_main, 0);
  EXPECT_EQ(malformed, 0);
}

TEST(NotificationHubTest, APostOnTheLoopThreadIsDeliveredOnALaterPassNotInsideTheCall) {
  MainRunLoop loop;
  NotificationHub hub(loop.GetHandle());
  std::vector<std::string> seen;
  Token token = hub.AddObserver("AppLanguageChanged", [&](const Notice& n) { seen.push_back(n.name); });

  ASSERT_TRUE(hub.Post("AppLanguageChanged"));
  EXPECT_TRUE(seen.empty());
  Drain(loop);
  EXPECT_EQ(seen, std::vector<std::string>{"AppLanguageChanged"});
}

TEST(NotificationHubTest, OnlyObserversOfTheNoticesNameAreCalledInTheOrderTheyRegistered) {
  MainRunLoop loop;
  NotificationHub hub(loop.GetHandle());
  std::vector<std::string> calls;
  Token a = hub.AddObserver("ZVAudioInputDeviceChangeNotification", [&](const Notice&) { calls.push_back("a"); });
  Token b = hub.AddObserver("ZVAudioOutputVolumeChangeNofication", [&](const Notice&) { calls.push_back("b"); });
  Token c = hub.AddObserver("ZVAudioInputDeviceChangeNotification", [&](const Notice&) { calls.push_back("c"); });

  hub.Post("ZVAudioInputDeviceChangeNotification");
  hub.Post("NobodyListens");
  Drain(loop);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));

  // Refused: nothing to deliver to or nothing to call.
  EXPECT_FALSE(hub.Post(""));
  EXPECT_FALSE(hub.AddObserver("", [](const Notice&) {}).active());
  EXPECT_FALSE(hub.AddObserver("X", nullptr).active());
}

TEST(NotificationHubTest, AnObserverThatEndsItsOwnTokenDuringItsCallIsNotCalledAgain) {
  MainRunLoop loop;
  NotificationHub hub(loop.GetHandle());
  int self_calls = 0, other_calls = 0;
  // Optional so that the observer can destroy the token from inside its own call, while the hub is
  // still running that function.
  std::optional<Token> self;
  // A capture that is checked after Reset: the function must stay alive for
  // the rest of its own call.
  auto witness = std::make_shared<int>(7);
  self = hub.AddObserver("N", [&, witness](const Notice&) {
    ++self_calls;
    self.reset();
    EXPECT_EQ(*witness, 7);
  });
  Token other = hub.AddObserver("N", [&](const Notice&) { ++other_calls; });
  std::weak_ptr<int> witness_gone = witness;
  // Drops the test's own reference. From here the observer's capture keeps the int alive, so the
  // weak pointer expires once that function is destroyed.
  witness.reset();

  hub.Post("N");
  hub.Post("N");
  Drain(loop);
  EXPECT_EQ(self_calls, 1);
  EXPECT_EQ(other_calls, 2);
  EXPECT_TRUE(witness_gone.expired()) << "the ended observer's function was kept";
}

TEST(NotificationHubTest, ATokenEndedByAnotherObserverMidDeliveryIsSkippedForTheRestOfIt) {
  MainRunLoop loop;
  NotificationHub hub(loop.GetHandle());
  std::vector<std::string> calls;
  // Declared ahead of `first`, whose observer captures it by reference, but registered after it,
  // so that its turn in the delivery is still to come when it is reset.
  Token later;
  Token first = hub.AddObserver("N", [&](const Notice&) {
    calls.push_back("first");
    later.Reset();
  });
  later = hub.AddObserver("N", [&](const Notice&) { calls.push_back("later"); });
  Token last = hub.AddObserver("N", [&](const Notice&) { calls.push_back("last"); });

  hub.Post("N");
  Drain(loop);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "last"}));
  EXPECT_FALSE(later.active());
}

TEST(NotificationHubTest, AnObserverAddedDuringADeliverySeesOnlyLaterNotices) {
  MainRunLoop loop;
  NotificationHub hub(loop.GetHandle());
  std::vector<int64_t> added_saw;
  Token added;
  Token adder = hub.AddObserver("N", [&](const Notice&) {
    // Without this test the second notice would register again and replace the observer that is
    // meant to receive it.
    if (!added.active())
      added = hub.AddObserver("N", [&](const Notice& n) { added_saw.push_back(*n.Get<int64_t>("i")); });
  });
  hub.Post("N", {{"i", int64_t{1}}});
  hub.Post("N", {{"i", int64_t{2}}});
  Drain(loop);
  EXPECT_EQ(added_saw, std::vector<int64_t>{2});
}

TEST(NotificationHubTest, AnObserverThatDestroysTheHubEndsTheDelivery) {
  MainRunLoop loop;
  auto hub = std::make_unique<NotificationHub>(loop.GetHandle());
  int after = 0;
  // The hub is destroyed while its own delivery is still on the call stack; `second`, next in line
  // for the same notice, must not be called.
  Token first = hub->AddObserver("N", [&](const Notice&) { hub.reset(); });
  Token second = hub->AddObserver("N", [&](const Notice&) { ++after; });
  NotificationHub::Handle handle = hub->GetHandle();
  handle.Post("N");
  handle.Post("N");  // queued behind; dropped once the hub is gone
  Drain(loop);
  EXPECT_EQ(hub, nullptr);
  EXPECT_EQ(after, 0);
  EXPECT_FALSE(first.active());
  EXPECT_FALSE(handle.IsAlive());
  // Tokens outliving their hub end quietly.
  first.Reset();
  second = Token();
}

TEST(NotificationHubTest, NoticesQueuedOrPostedAfterTheHubIsGoneAreDropped) {
  MainRunLoop loop;
  auto hub = std::make_unique<NotificationHub>(loop.GetHandle());
  int calls = 0;
  Token token = hub->AddObserver("N", [&](const Notice&) { ++calls; });
  NotificationHub::Handle handle = hub->GetHandle();

  // A payload large enough to live on the heap: dropping it must free it.
  ASSERT_TRUE(handle.Post("N", {{"text", std::string(4096, 'x')}}));
  hub.reset();
  EXPECT_FALSE(token.active());
  // Starts at -1 so that a refused post (0) can be told from a thread that never stored its
  // answer.
  std::atomic<int> accepted{-1};
  std::thread late([&] { accepted = handle.Post("N") ? 1 : 0; });
  late.join();
  EXPECT_EQ(accepted.load(), 0);
  EXPECT_FALSE(handle.Post("N"));
  Drain(loop);
  EXPECT_EQ(calls, 0);

  // A hub whose loop is gone refuses posts too.
  auto loop2 = std::make_unique<MainRunLoop>();
  NotificationHub orphan(loop2->GetHandle());
  loop2.reset();
  EXPECT_FALSE(orphan.Post("N"));
}

TEST(NotificationHubTest, PostersRacingTheHubsTeardownNeverReachAGoneObserver) {
  MainRunLoop loop;
  auto hub = std::make_unique<NotificationHub>(loop.GetHandle());
  bool hub_gone = false;
  int delivered = 0, after_teardown = 0;
  Token token = hub->AddObserver("N", [&](const Notice&) {
    ++delivered;
    if (hub_gone) ++after_teardown;
  });
  NotificationHub::Handle handle = hub->GetHandle();
  constexpr int kPosters = 4;
  std::atomic<bool> stop{false};
  std::atomic<int> accepted{0}, refused{0};
  // The extra place is for this thread, so the posters and the loop set off together.
  std::latch start(kPosters + 1);
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&] {
      start.arrive_and_wait();
      // A poster leaves when told to stop, or once the refusals of all posters together pass 100,
      // which bounds the spinning after the hub is gone.
      while (!stop.load()) {
        if (handle.Post("N", {{"payload", std::string(64, 'p')}}))
          ++accepted;
        else if (++refused > 100)
          break;
      }
    });
  }
  start.arrive_and_wait();
  EXPECT_TRUE(RunUntil(loop, [&] { return delivered >= 200; }));
  hub.reset();  // while the posters keep posting
  // Set before the loop runs again, on the thread that runs the observers, so a plain bool will do
  // and a delivery from here on is counted as late.
  hub_gone = true;
  EXPECT_TRUE(RunUntil(loop, [&] { return refused.load() > 0; }));
  stop = true;
  for (auto& t : posters) t.join();
  Drain(loop);
  EXPECT_EQ(after_teardown, 0);
  EXPECT_GT(refused.load(), 0);
}

TEST(NotificationHubTest, TheDefaultHubIsReachableUntilItIsDestroyed) {
  MainRunLoop loop;
  std::vector<std::string> seen;
  {
    NotificationHub hub(loop.GetHandle());
    ASSERT_TRUE(hub.MakeDefault());
    EXPECT_TRUE(hub.MakeDefault());  // again: already ours
    NotificationHub other(loop.GetHandle());
    EXPECT_FALSE(other.MakeDefault());

    Token token = NotificationHub::Default().AddObserver("userRightChange", [&](const Notice& n) {
      seen.push_back(n.name);
    });
    std::thread worker([] { NotificationHub::Default().Post("userRightChange"); });
    // Joining first makes sure the notice is queued; Drain stops at the first empty pass and could
    // otherwise return before the post.
    worker.join();
    Drain(loop);
  }
  EXPECT_EQ(seen, std::vector<std::string>{"userRightChange"});
  EXPECT_FALSE(NotificationHub::Default().IsAlive());
  EXPECT_FALSE(NotificationHub::Default().Post("userRightChange"));
  // The role is free again.
  NotificationHub next(loop.GetHandle());
  EXPECT_TRUE(next.MakeDefault());
}

TEST(NotificationHubTest, MovedTokensCarryTheRegistration) {
  MainRunLoop loop;
  NotificationHub hub(loop.GetHandle());
  int a_calls = 0, b_calls = 0;
  Token a = hub.AddObserver("N", [&](const Notice&) { ++a_calls; });
  Token b = hub.AddObserver("N", [&](const Notice&) { ++b_calls; });
  Token moved = std::move(a);
  EXPECT_TRUE(moved.active());
  moved = std::move(b);  // ends a's registration, takes over b's
  hub.Post("N");
  Drain(loop);
  // The registration of `a` ended when `moved` was assigned over, before the post, while that of
  // `b` lives on in `moved` and is called once.
  EXPECT_EQ(a_calls, 0);
  EXPECT_EQ(b_calls, 1);
}

}  // namespace
}  // namespace platform
