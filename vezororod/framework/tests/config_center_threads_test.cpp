// The configuration center used from several threads at once: readers and
// writers of every collection, and replacing the inquiry while lookups run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vezororod/framework/config_center.h"
#include "vezororod/framework/tests/config_center_fixtures.h"

namespace {

using cctest::MakeCenter;
using cctest::MapInquiry;

// Four writer threads and four reader threads share one center in the first test, eight in all;
// the last test starts four readers only.
constexpr int kThreads = 4;
constexpr int kRounds = 2000;

TEST(ConfigCenterThreads, ReadersAndWritersOfEveryCollection) {
  auto center = MakeCenter();
  MapInquiry inquiry;
  inquiry.Answer("os", "linux");
  center->SetPropInquiryInterface(&inquiry);
  center->Set("stable", "42");
  const Condition linux_only[] = {{"os", "linux"}};
  center->LocalSet("stable", linux_only, 1, "7");

  // Readers only count what went wrong, and the main thread checks the sum once after the joins,
  // when no thread can add to it any more.
  std::atomic<int> bad_reads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Writers: keys of their own, set and removed again.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // The thread number in the name keeps writers apart, so the last round on a key decides
        // its end state whatever the scheduling. With i % 16 each writer uses 16 names: round 17
        // of writer 2 works on "w2.1" again.
        const std::string key = "w" + std::to_string(t) + "." + std::to_string(i % 16);
        center->Set(key.c_str(), std::to_string(i).c_str());
        center->LocalSet(key.c_str(), linux_only, 1, "v");
        // The key now has two variants, one bound to os=linux and one without conditions.
        // LocalRemove below has to drop both, or the final comparison of LocalSize with Size
        // fails.
        center->LocalSet(key.c_str(), nullptr, 0, "u");
        if (i % 3 == 0) {
          center->Remove(key.c_str());
          center->LocalRemove(key.c_str());
        }
        // Each round adds 3 and takes 1 away, a net gain of 2. A lost update from any thread would
        // show in the final sum.
        center->LocalUserInt64IncByCount("shared", 3);
        center->LocalUserInt64DecByCount("shared", 1);
      }
    });
    // Readers: the stable keys must read back unchanged throughout.
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        int64_t net = 0;
        int64_t local = 0;
        if (!center->GetInt64("stable", &net) || net != 42) bad_reads.fetch_add(1);
        if (!center->LocalGetInt64("stable", &local) || local != 7) bad_reads.fetch_add(1);
        // The bound is the stable key plus 16 names for each writer, 1 + 16 * 4 = 65. The exact
        // size changes all the time here, so only the upper limit can be checked.
        if (center->Size() > 1 + 16 * kThreads || center->LocalSize() > 1 + 16 * kThreads) bad_reads.fetch_add(1);
        char buffer[32];
        uint32_t length = sizeof buffer;
        // The result is ignored because a writer may have removed the key just now. The call is
        // there to overlap with writes to the same key, and length is set again before the next
        // call because it is passed by address.
        center->Get("w0.1", buffer, &length);
        length = sizeof buffer;
        center->LocalGet("w1.2", buffer, &length);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(bad_reads.load(), 0);
  // Adding 0 reads the counter without changing it: 2 * 4 threads * 2000 rounds = 16000.
  EXPECT_EQ(center->LocalUserInt64IncByCount("shared", 0), int64_t{2} * kThreads * kRounds);
  // Keys whose last round removed them are gone, the others stay.
  uint32_t kept = 0;
  for (int slot = 0; slot < 16; ++slot) {
    // Walks back from round 1999 to the last round that used this slot. Slot 15 was last used in
    // round 1999, which 3 does not divide, so its key stays; slot 14 was last used in round 1998
    // and its key is gone. Slots 2, 5, 8, 11 and 14 end removed, which leaves 11 per writer.
    int last = kRounds - 1;
    while (last % 16 != slot) --last;
    if (last % 3 != 0) ++kept;
  }
  // That makes 1 + 11 * 4 = 45 keys.
  EXPECT_EQ(center->Size(), 1u + kept * kThreads);
  EXPECT_EQ(center->LocalSize(), center->Size());
}

// Blocks inside the lookup until released, and notes when it finished.
class BlockingInquiry final : public IGetClientProperty {
 public:
  // The wait gives up the lock while it sleeps, so WaitEntered and Release can take it. After ten
  // seconds it goes on without a release, so that a failing test ends instead of hanging.
  BOOL GetPropertyValue(const char* /*name*/, char* buffer, uint32_t* /*length*/) override {
    std::unique_lock<std::mutex> hold(lock_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait_for(hold, std::chrono::seconds(10), [this] { return released_; });
    std::strcpy(buffer, "1");
    // Set as the last step, after the buffer is filled, so a true value means that the lookup no
    // longer needs this object's buffer work.
    finished.store(true);
    return TRUE;
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate also covers a lookup that entered before this call: entered_ is then already
    // true and no notification is needed.
    return changed_.wait_for(hold, std::chrono::seconds(10), [this] { return entered_; });
  }
  void Release() {
    std::lock_guard<std::mutex> hold(lock_);
    released_ = true;
    changed_.notify_all();
  }
  std::atomic<bool> finished{false};

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

// The steps are forced into order: the lookup enters the old inquiry, the replacement starts, and
// only then is the lookup released.
TEST(ConfigCenterThreads, ReplacingTheInquiryWaitsForLookupsStillUsingIt) {
  auto center = MakeCenter();
  BlockingInquiry old_inquiry;
  MapInquiry new_inquiry;
  center->SetPropInquiryInterface(&old_inquiry);
  const Condition a[] = {{"A", "1"}};
  center->LocalSet("k", a, 1, "a");

  std::string found;
  std::thread lookup([&] { found = cctest::LocalValue(center.get(), "k"); });
  ASSERT_TRUE(old_inquiry.WaitEntered());

  std::atomic<bool> replaced{false};
  // A plain bool is enough, because the replacer writes it and the main thread reads it only after
  // joining that thread.
  bool old_was_finished = false;
  std::thread replacer([&] {
    center->SetPropInquiryInterface(&new_inquiry);
    // From here on the caller may free the old inquiry.
    old_was_finished = old_inquiry.finished.load();
    replaced.store(true);
  });
  // The replacement must not come back while the old inquiry is still running.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  while (!replaced.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  // A replacement that does not wait would come back within the 50 milliseconds above and end that
  // loop early.
  EXPECT_FALSE(replaced.load());
  old_inquiry.Release();
  replacer.join();
  lookup.join();

  EXPECT_TRUE(old_was_finished);
  // The lookup still gets its answer from the old inquiry: A is "1", which fits the condition of
  // the variant "a".
  EXPECT_EQ(found, "a");
  IGetClientProperty* current = nullptr;
  center->GetPropInquiryInterface(&current);
  EXPECT_EQ(current, &new_inquiry);
}

TEST(ConfigCenterThreads, FreeingReplacedInquiriesWhileLookupsRun) {
  auto center = MakeCenter();
  const Condition a[] = {{"A", "1"}};
  center->LocalSet("k", a, 1, "a");
  // This variant has no conditions, so a lookup that got no usable answer for A could fall back to
  // "any" and be counted as wrong. The inquiries all answer alike, so the replacements themselves
  // must never change the result.
  center->LocalSet("k", nullptr, 0, "any");
  auto make = [] {
    auto inquiry = std::make_unique<MapInquiry>();
    inquiry->Answer("A", "1");
    return inquiry;
  };
  std::unique_ptr<MapInquiry> current = make();
  center->SetPropInquiryInterface(current.get());

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < kThreads; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        if (cctest::LocalValue(center.get(), "k") != "a") wrong.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 500; ++i) {
    std::unique_ptr<MapInquiry> next = make();
    // The new inquiry has to be installed before the old one is freed in the next statement. That
    // is sound only if this call returns after the last lookup has left the old inquiry.
    center->SetPropInquiryInterface(next.get());
    current = std::move(next);  // frees the previous inquiry at once
  }
  // The readers loop until they see this flag, so it has to be set before they are joined.
  stop.store(true);
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
