// The QoS manager: counted start and end, the NACK switch from the init flag
// or the configuration centre, and one timer thread driving many receiving
// clients while they come and go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/avqostransfer/adjust/qos_param_config.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/manager/avqos_manager.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/tests/avqos_test_support.h"
#include "vezororod/framework/config_center.h"

using namespace avqos_transfer;

namespace {

// The manager's timer rounds as a signal. What these tests wait for is done
// by a round, and with the clients on a hand-moved clock a round does it
// only once the test moved the clock: each wait re-checks its condition
// after every round instead of polling on the wall clock.
class Rounds {
 public:
  uint64_t Count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return count_;
  }
  // True once `done` holds after some round (or at once).
  bool WaitUntil(const std::function<bool()>& done, int limit_ms = 10000) {
    std::unique_lock<std::mutex> hold(mutex_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
      const uint64_t seen = count_;
      hold.unlock();
      if (done()) return true;
      hold.lock();
      if (!ticked_.wait_until(hold, end, [&] { return count_ != seen; })) return false;
    }
  }
  // Waits for a whole round begun after this call.
  bool WaitWholeRound() {
    const uint64_t target = Count() + 2;
    return WaitUntil([&] { return Count() >= target; });
  }
  static void OnRound(void* self) {
    // The observer and its context are read apart: a round racing its
    // removal may see no context.
    if (self == nullptr) return;
    auto* rounds = static_cast<Rounds*>(self);
    {
      std::lock_guard<std::mutex> hold(rounds->mutex_);
      ++rounds->count_;
    }
    rounds->ticked_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ticked_;
  uint64_t count_ = 0;
};

class NullOuter : public IUnknown {
 public:
  HRESULT QueryInterface(const _GUID&, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
};

// A framework that offers only a configuration centre (or nothing).
class Framework : public IComponentFactory {
 public:
  explicit Framework(bool with_config) : with_config_(with_config) {}
  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (with_config_ && iid == IID_IConfigCenter) return config.NonDelegatingQueryInterface(iid, out);
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT CreateComponent(const _GUID&, const _GUID&, IUnknown*, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT EnumCategory(const _GUID&, EnumCategoryCallback, uint64_t) override { return E_NOTIMPL; }

  NullOuter outer;
  CConfigCenter config{&outer};

 private:
  bool with_config_;
};

class ManagerTest : public testing::Test {
 protected:
  void SetUp() override { CAVQosManager::SetRoundObserver(&Rounds::OnRound, &rounds_); }
  void TearDown() override {
    // The timer stops with the last release: no round reaches rounds_ or
    // reads clock_ after that.
    while (CAVQosManager::InitCount() > 0) AVQosRelease();
    CAVQosManager::SetRoundObserver(nullptr, nullptr);
    CAVQosManager::SetClientClock(nullptr);
  }
  avqostest::TempDataDir dir_;
  avqostest::ManualClock clock_;
  Rounds rounds_;
};

TEST_F(ManagerTest, InitAndReleaseAreCounted) {
  EXPECT_TRUE(AVQosInit(nullptr, nullptr, 1));
  EXPECT_TRUE(AVQosInit(nullptr, nullptr, 1));
  IAVQosClientS* s = AVQosCreateClientS(kQosMediaVideo, "1", "2");
  IAVQosClientR* r = AVQosCreateClientR(kQosMediaAudio, "1", "2");
  EXPECT_EQ(CAVQosManager::ClientCountS(), 1u);
  EXPECT_EQ(CAVQosManager::ClientCountR(), 1u);
  AVQosRelease();
  EXPECT_TRUE(CAVQosManager::Initialized());
  EXPECT_EQ(CAVQosManager::ClientCountR(), 1u);
  // The last release deletes the clients still listed (ASan sees a leak
  // otherwise) and saves the parameter file.
  AVQosRelease();
  EXPECT_FALSE(CAVQosManager::Initialized());
  EXPECT_EQ(CAVQosManager::ClientCountS(), 0u);
  EXPECT_EQ(CAVQosManager::ClientCountR(), 0u);
  EXPECT_NE(dir_.Read(CParamConfig::kFileName).find("<VRScale>0.250</VRScale>"), std::string::npos);
  (void)s;
  (void)r;
  // A release too many changes nothing; the layer starts again.
  AVQosRelease();
  EXPECT_TRUE(AVQosInit(nullptr, nullptr, 0));
  EXPECT_TRUE(CAVQosManager::Initialized());
  EXPECT_EQ(CAVQosManager::InitCount(), 1);
}

TEST_F(ManagerTest, NackSwitchFromFlagOrConfiguration) {
  struct Case {
    const char* name;
    bool with_config;
    const char* property;  // null: not set
    int8_t flag;
    bool want;
    const char* line;
  } cases[] = {
      {"property on, flag 0", true, "true", 0, true, nullptr},
      {"property off, flag 0", true, "false", 0, false, nullptr},
      {"property missing, flag 0", true, nullptr, 0, false, nullptr},
      {"flag 1 wins over the property", true, "false", 1, true, nullptr},
      {"no configuration centre", false, nullptr, 0, false, "QueryInterface ConfigCenter Component failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Framework fw(c.with_config);
    if (c.property != nullptr) fw.config.Set(kQosNackProperty, c.property);
    avqostest::LogCapture log;
    ASSERT_TRUE(AVQosInit(&fw, nullptr, c.flag));
    EXPECT_EQ(CAVQosManager::UseNack(), c.want);
    IAVQosClientS* s = AVQosCreateClientS(kQosMediaAudio, "1", "2");
    IAVQosClientR* r = AVQosCreateClientR(kQosMediaVideo, "1", "2");
    const std::string on = c.want ? "enable[1]" : "enable[0]";
    EXPECT_TRUE(log.Contains("CAVQosClientS::SetNackParam NACK " + on));
    EXPECT_TRUE(log.Contains("CAVQosClientR::SetNackParam NACK " + on));
    if (c.line != nullptr) {
      EXPECT_TRUE(log.Contains(c.line));
    }
    AVQosDestroyClientS(s);
    AVQosDestroyClientR(r);
    AVQosRelease();
  }
}

// A second user that leaves NACK to the configuration (a second media
// transport in the process) keeps it on; only a later flag decides alone.
TEST_F(ManagerTest, LaterInitWithFlagZeroStillReadsTheConfiguration) {
  Framework fw(true);
  fw.config.Set(kQosNackProperty, "true");
  ASSERT_TRUE(AVQosInit(&fw, nullptr, 0));
  ASSERT_TRUE(CAVQosManager::UseNack());
  ASSERT_TRUE(AVQosInit(&fw, nullptr, 0));
  EXPECT_TRUE(CAVQosManager::UseNack()) << "the second start switched NACK off";
  fw.config.Set(kQosNackProperty, "false");
  ASSERT_TRUE(AVQosInit(&fw, nullptr, 1));
  EXPECT_TRUE(CAVQosManager::UseNack()) << "flag 1 wins";
  AVQosRelease();
  AVQosRelease();
  AVQosRelease();
  EXPECT_FALSE(CAVQosManager::Initialized());
}

TEST_F(ManagerTest, DestroyingAClientOutsideTheListStillDeletesIt) {
  ASSERT_TRUE(AVQosInit(nullptr, nullptr, 0));
  AVQosDestroyClientR(new CAVQosClientR(kQosMediaAudio, "1", "2"));
  AVQosDestroyClientS(new CAVQosClientS(kQosMediaAudio, "1", "2"));
  AVQosDestroyClientR(nullptr);
  AVQosDestroyClientS(nullptr);
  EXPECT_EQ(CAVQosManager::ClientCountR(), 0u);
}

// A started layer without streams (an idle meeting) holds no timer: no
// round runs until a client of either kind exists, rounds run while one
// does, and they stop again once the last is gone.
TEST_F(ManagerTest, RoundsRunOnlyWhileAClientExists) {
  ASSERT_TRUE(AVQosInit(nullptr, nullptr, 0));
  EXPECT_FALSE(CAVQosManager::TimerRunning());
  // A timer of 10 ms would have run about twenty rounds here; load can only
  // make that fewer.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(rounds_.Count(), 0u) << "rounds ran without a client";
  struct Case {
    const char* name;
    bool sending;
  } cases[] = {{"a receiving client", false}, {"a sending client", true}, {"a receiving client again", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IAVQosClientS* s = c.sending ? AVQosCreateClientS(kQosMediaVideo, "1", "2") : nullptr;
    IAVQosClientR* r = c.sending ? nullptr : AVQosCreateClientR(kQosMediaAudio, "1", "2");
    EXPECT_TRUE(CAVQosManager::TimerRunning());
    ASSERT_TRUE(rounds_.WaitWholeRound()) << "no round with a client";
    if (s != nullptr) AVQosDestroyClientS(s);
    if (r != nullptr) AVQosDestroyClientR(r);
    // Once the last client's destruction returned, no round begins.
    EXPECT_FALSE(CAVQosManager::TimerRunning());
    const uint64_t after = rounds_.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rounds_.Count(), after) << "rounds went on without a client";
  }
  // A client made before the start is served once the layer starts.
  AVQosRelease();
  IAVQosClientR* early = AVQosCreateClientR(kQosMediaAudio, "1", "2");
  EXPECT_FALSE(CAVQosManager::TimerRunning());
  ASSERT_TRUE(AVQosInit(nullptr, nullptr, 0));
  EXPECT_TRUE(CAVQosManager::TimerRunning());
  ASSERT_TRUE(rounds_.WaitWholeRound());
  AVQosDestroyClientR(early);
  EXPECT_FALSE(CAVQosManager::TimerRunning());
}

// Records which thread sends each client's messages.
struct ThreadRecorder : IAVQosMsgCallback {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> rtt_requests{0};
  void OnQosData(const uint8_t* data, uint32_t len, const char*, const char*) override {
    std::lock_guard<std::mutex> hold(mutex);
    threads.insert(std::this_thread::get_id());
    if (len == 8 && data[0] == 0x33 && data[3] == kQosRttRequest) ++rtt_requests;
  }
  void OnDataUnit(int, const uint8_t*, uint32_t, const char*, const char*) override {}
};

TEST_F(ManagerTest, OneTimerThreadDrivesAHundredReceivingClients) {
  CAVQosManager::SetClientClock(&clock_);
  ASSERT_TRUE(AVQosInit(nullptr, nullptr, 1));
  constexpr int kClients = 100;
  std::vector<std::unique_ptr<ThreadRecorder>> recorders;
  std::vector<IAVQosClientR*> clients;
  for (int i = 0; i < kClients; ++i) {
    recorders.push_back(std::make_unique<ThreadRecorder>());
    IAVQosClientR* c = AVQosCreateClientR(i % 2 ? kQosMediaAudio : kQosMediaVideo, "1", "2");
    c->SetCallback(recorders.back().get(), nullptr);
    clients.push_back(c);
  }
  // Whether clients first, first + step, ... asked.
  auto asked = [&](int first, int step) {
    for (int i = first; i < kClients; i += step) {
      if (recorders[i]->rtt_requests.load() == 0) return false;
    }
    return true;
  };
  // Each client asks for a round trip one report interval after its
  // creation, from the timer thread, and not before.
  ASSERT_TRUE(rounds_.WaitWholeRound());
  for (auto& r : recorders) ASSERT_EQ(r->rtt_requests.load(), 0);
  clock_.Advance(CAVQosClientR::ReportIntervalMs());
  ASSERT_TRUE(rounds_.WaitUntil([&] { return asked(0, 1); }));
  std::set<std::thread::id> all;
  for (auto& r : recorders) {
    std::lock_guard<std::mutex> hold(r->mutex);
    all.insert(r->threads.begin(), r->threads.end());
  }
  EXPECT_EQ(all.size(), 1u);
  EXPECT_EQ(all.count(std::this_thread::get_id()), 0u);
  // Clients leave while the timer runs; the others keep being served.
  for (int i = 0; i < kClients; i += 2) AVQosDestroyClientR(clients[i]);
  EXPECT_EQ(CAVQosManager::ClientCountR(), static_cast<size_t>(kClients / 2));
  for (auto& r : recorders) r->rtt_requests.store(0);
  clock_.Advance(CAVQosClientR::ReportIntervalMs());
  ASSERT_TRUE(rounds_.WaitUntil([&] { return asked(1, 2); }));
  AVQosRelease();  // deletes the other half
}

TEST_F(ManagerTest, VideoSenderTailLeavesWhenTheStreamPauses) {
  CAVQosManager::SetClientClock(&clock_);
  ASSERT_TRUE(AVQosInit(nullptr, nullptr, 0));
  avqostest::MsgRecorder sent;
  IAVQosClientS* s = AVQosCreateClientS(kQosMediaVideo, "1", "2");
  s->SetCallback(&sent, nullptr);
  const auto sample = avqostest::RandomBytes(3, 500);
  s->WriteVideoSample(sample.data(), 500, 1);
  // The 500 bytes fit one payload, but the packer keeps its last byte back
  // for the next sample; the manager's timer sends it once the stream has
  // been idle long enough, and not while it may still go on.
  const size_t written = sent.Units().size();
  ASSERT_GT(written, 0u);
  clock_.Advance(kPackerIdleFlushMs - 1);
  ASSERT_TRUE(rounds_.WaitWholeRound());
  EXPECT_EQ(sent.Units().size(), written);
  clock_.Advance(1);
  EXPECT_TRUE(rounds_.WaitUntil([&] { return sent.Units().size() > written; }));
  AVQosDestroyClientS(s);
}

}  // namespace
