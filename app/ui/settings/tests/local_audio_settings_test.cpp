#include "app/ui/settings/local_audio_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "app/ui/settings/tests/settings_fixture.h"

namespace zvsettings {
namespace {

using settings_test::SettingsFixture;

class LocalAudio : public SettingsFixture {
 protected:
  LocalAudio() {
    store_.audio.nCapDevIndex = 0;
    store_.audio.nPlayDevIndex = 0;
    store_.audio.nEncoderID = kCodec24k;
    store_.audio.nCapVolume = 80;
    store_.audio.nPlayVolume = 80;
    store_.audio.nAEC = 1;
  }
  size_t Find(const std::string& line, size_t from = 0) const {
    auto it = std::find(journal_.begin() + static_cast<long>(from), journal_.end(), line);
    return it == journal_.end() ? std::string::npos : static_cast<size_t>(it - journal_.begin());
  }
  LocalAudioSettings audio_{store_, media_, host_, clock_};
};

TEST_F(LocalAudio, TheDefaultDeviceIndexIsResolvedByNameAndApplyStoresTheIndex) {
  store_.audio.nCapDevIndex = kDefaultAudioDevice;
  store_.audio.nPlayDevIndex = kDefaultAudioDevice;
  media_.defaultCap = "Mic B";
  media_.defaultPlay = "Nowhere";
  audio_.open();
  EXPECT_EQ(audio_.microphones().selected, 1);
  EXPECT_EQ(audio_.audioParam().nCapDevIndex, 1);
  // A default that no entry is named after stays 255, shown unselected.
  EXPECT_FALSE(audio_.speakers().selected);
  EXPECT_EQ(audio_.audioParam().nPlayDevIndex, kDefaultAudioDevice);
  audio_.apply();
  EXPECT_EQ(store_.audio.nCapDevIndex, 1);
  EXPECT_EQ(store_.audio.nPlayDevIndex, kDefaultAudioDevice);
}

TEST_F(LocalAudio, DuplicateNamesResolveToTheFirstEntry) {
  media_.caps = {"Same", "Same", std::string(300, 'x')};
  store_.audio.nCapDevIndex = kDefaultAudioDevice;
  media_.defaultCap = "Same";
  audio_.open();
  ASSERT_EQ(audio_.microphones().entries.size(), 3u);
  EXPECT_EQ(audio_.microphones().selected, 0);
}

TEST_F(LocalAudio, EditsStayInACopyUntilApplyAndOpeningDropsThem) {
  audio_.open();
  audio_.onCapAudioDeviceChange(1);
  audio_.onAudioCodeChange(kCodec32k);
  audio_.setSwitch(AudioSwitch::kAEC, false);
  audio_.setSwitch(AudioSwitch::kVAD, true);
  EXPECT_EQ(store_.audio.nCapDevIndex, 0);
  EXPECT_TRUE(media_.appliedAudio.empty());
  audio_.open();
  EXPECT_EQ(audio_.microphones().selected, 0);
  EXPECT_EQ(audio_.codecs().selected, kCodec24k);
  EXPECT_TRUE(audio_.switchOn(AudioSwitch::kAEC));
  EXPECT_FALSE(audio_.switchOn(AudioSwitch::kVAD));
}

TEST_F(LocalAudio, ApplyStoresOpensTheChosenDevicesThenAppliesMutesAtZeroAndStarts) {
  audio_.open();
  audio_.onCapAudioDeviceChange(1);
  store_.audio.nCapVolume = 0;  // the store is read at opening, not now
  ASSERT_TRUE(audio_.apply());
  EXPECT_FALSE(audio_.deviceChangePending());
  ASSERT_EQ(media_.appliedAudio.size(), 1u);
  EXPECT_EQ(media_.appliedAudio[0].nCapDevIndex, 1);
  EXPECT_EQ(store_.audio.nCapDevIndex, 1);
  const size_t stored = Find("store audio cap=1 play=0");
  const size_t speaker = Find("start play 0");
  const size_t microphone = Find("start capture 1");
  const size_t applied = Find("apply audio cap=1 play=0");
  const size_t bar = Find("status bar");
  const size_t capture = Find("start capturer");
  ASSERT_NE(capture, std::string::npos);
  ASSERT_NE(microphone, std::string::npos);
  EXPECT_LT(stored, speaker);
  EXPECT_LT(speaker, microphone) << "playback, then capture";
  EXPECT_LT(microphone, applied) << "the core finds the chosen device running";
  EXPECT_LT(applied, bar);
  EXPECT_LT(bar, capture);
  EXPECT_EQ(Find("stop capture"), std::string::npos) << "Apply never closes a stream itself";
  EXPECT_NE(Find("cap mute 0"), std::string::npos);
  EXPECT_NE(Find("play mute 0"), std::string::npos);

  store_.audio.nCapVolume = 0;
  audio_.open();
  journal_.clear();
  audio_.apply();
  EXPECT_NE(Find("cap mute 1"), std::string::npos);
}

TEST_F(LocalAudio, AnAudioOnlyRoomStopsAfterTheStatusBar) {
  host_.product = kProductAudioOnly;
  audio_.open();
  EXPECT_FALSE(audio_.apply());
  EXPECT_NE(Find("status bar"), std::string::npos);
  EXPECT_EQ(Find("start capturer"), std::string::npos);
  EXPECT_EQ(Find("start player"), std::string::npos);
}

TEST_F(LocalAudio, ResetShowsTheDefaultsWithoutStoringThem) {
  store_.defaultAudio.nCapDevIndex = 0;
  store_.defaultAudio.nPlayDevIndex = 0;
  store_.defaultAudio.nEncoderID = kCodec24k;
  store_.defaultAudio.nVAD = 1;
  store_.audio.nCapDevIndex = 1;
  store_.audio.nEncoderID = kCodec32k;
  audio_.open();
  audio_.onAudioResetBtn();
  EXPECT_EQ(audio_.microphones().selected, 0);
  EXPECT_EQ(audio_.codecs().selected, kCodec24k);
  EXPECT_TRUE(audio_.switchOn(AudioSwitch::kVAD));
  EXPECT_EQ(store_.audio.nCapDevIndex, 1);
}

TEST_F(LocalAudio, AnUnknownCodecLeavesTheFirstEntryShownAndIsKept) {
  store_.audio.nEncoderID = 9;
  audio_.open();
  EXPECT_EQ(audio_.codecs().selected, kCodec24k);
  EXPECT_EQ(audio_.audioParam().nEncoderID, 9);
}

TEST_F(LocalAudio, NoDevicesLeaveTheMenusEmptyAndApplySendsTheStoredIndex) {
  media_.caps.clear();
  media_.plays.clear();
  store_.audio.nCapDevIndex = 3;
  audio_.open();
  EXPECT_TRUE(audio_.microphones().entries.empty());
  EXPECT_FALSE(audio_.microphones().selected);
  audio_.apply();
  EXPECT_EQ(media_.appliedAudio.back().nCapDevIndex, 3);
  // Nothing is opened ahead on a device the lists do not have.
  EXPECT_EQ(Find("start capture 3"), std::string::npos);
  EXPECT_EQ(Find("start play 0"), std::string::npos);
}

TEST_F(LocalAudio, ADefaultInputChangeRestartsCaptureThenStoresAfterTheEngineWait) {
  store_.audio.nCapDevIndex = 0;
  media_.defaultCap = "Mic B";
  audio_.open();
  audio_.onAudioCodeChange(kCodec32k);  // an unapplied edit travels with it
  journal_.clear();
  audio_.resetAudioInputDevice();
  // At once: the system levels applied on the default devices, not stored.
  ASSERT_EQ(media_.appliedAudio.size(), 1u);
  EXPECT_EQ(media_.appliedAudio[0].nCapDevIndex, kDefaultAudioDevice);
  EXPECT_EQ(media_.appliedAudio[0].nCapVolume, 25);
  EXPECT_EQ(media_.appliedAudio[0].nPlayVolume, 50);
  // Capture closed before the engine re-lists its devices, opened once on
  // the new default after it, and only then the core told (it finds the
  // stream on the default and leaves it running).
  const size_t stop = Find("stop capture");
  const size_t relisted = Find("devices changed");
  const size_t start = Find("start capture 255");
  ASSERT_NE(start, std::string::npos);
  EXPECT_LT(stop, relisted);
  EXPECT_LT(relisted, start);
  EXPECT_LT(start, Find("apply audio cap=255 play=255"));
  EXPECT_EQ(store_.audioWrites, 0);
  clock_.Advance(kDeviceRestartWait - 0.01);
  EXPECT_EQ(store_.audioWrites, 0);
  clock_.Advance(0.02);
  ASSERT_EQ(store_.audioWrites, 1);
  EXPECT_EQ(store_.audio.nCapDevIndex, 1);  // the entry named like the new default
  EXPECT_EQ(store_.audio.nEncoderID, kCodec32k);
  EXPECT_LT(Find("status bar re-reads levels"), Find("store audio cap=1 play=0"));
}

TEST_F(LocalAudio, TwoQuickChangesRunOneAfterTheOtherInArrivalOrder) {
  media_.defaultCap = "Mic A";
  media_.defaultPlay = "Speaker B";
  audio_.open();
  journal_.clear();
  audio_.resetAudioInputDevice();
  audio_.resetAudioOutputDevice();
  // The second waits for the first to finish.
  EXPECT_EQ(Find("start play 255"), std::string::npos);
  clock_.Advance(kDeviceRestartWait);
  const size_t firstStore = Find("store audio cap=0 play=0");
  const size_t play = Find("start play 255");
  ASSERT_NE(firstStore, std::string::npos);
  ASSERT_NE(play, std::string::npos);
  EXPECT_LT(Find("start capture 255"), firstStore);
  EXPECT_LT(firstStore, play);
  clock_.Advance(kDeviceRestartWait);
  EXPECT_FALSE(audio_.deviceChangePending());
  EXPECT_EQ(store_.audio.nPlayDevIndex, 1);
  EXPECT_EQ(store_.audio.nCapDevIndex, 0);
}

TEST_F(LocalAudio, AChangeWhileTheWindowWasNeverOpenedStillApplies) {
  store_.audio.nCapDevIndex = 1;
  media_.defaultCap = "Not listed";
  audio_.resetAudioInputDevice();
  clock_.Advance(kDeviceRestartWait);
  EXPECT_EQ(store_.audio.nCapDevIndex, kDefaultAudioDevice);
}

TEST_F(LocalAudio, ClosingTheWindowDuringTheWaitCancelsTheTimer) {
  auto audio = std::make_unique<LocalAudioSettings>(store_, media_, host_, clock_);
  audio->resetAudioInputDevice();
  audio.reset();
  clock_.Advance(1);
  EXPECT_EQ(store_.audioWrites, 0);
}

// The device work of a default-device change on a thread of its own: the
// main thread gets its ends through a queue it waits on.
class DeviceThread : public LocalAudio {
 protected:
  // Holds the engine's re-listing until released.
  // Holds the engine's re-listing and the opening of a microphone until
  // released; notes the threads the core's calls come on.
  class GatedMedia : public settings_test::FakeMedia {
   public:
    GatedMedia(settings_test::Journal& j, std::shared_future<void> gate) : FakeMedia(j), gate_(std::move(gate)) {}
    void AudioDeviceChanged() override {
      gate_.wait();
      FakeMedia::AudioDeviceChanged();
    }
    void StartCapture(int32_t i) override {
      gate_.wait();
      FakeMedia::StartCapture(i);
    }
    void ApplyAudioParam(const zvmodels::AudioParamObj& p) override {
      coreThreads.push_back(std::this_thread::get_id());
      FakeMedia::ApplyAudioParam(p);
    }
    void StartAudioCapture() override {
      coreThreads.push_back(std::this_thread::get_id());
      FakeMedia::StartAudioCapture();
    }
    std::vector<std::thread::id> coreThreads;

   private:
    std::shared_future<void> gate_;
  };
  DeviceThread() {
    gated_.caps = media_.caps;
    gated_.plays = media_.plays;
  }
  std::function<void(std::function<void()>)> Post() {
    return [this](std::function<void()> work) {
      std::lock_guard<std::mutex> hold(mu_);
      posted_.push_back(std::move(work));
      cv_.notify_all();
    };
  }
  // Runs the next end posted to the main thread; false after 5 s without.
  bool RunPosted() {
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> hold(mu_);
      if (!cv_.wait_for(hold, std::chrono::seconds(5), [this] { return !posted_.empty(); })) return false;
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    work();
    return true;
  }
  bool NothingPosted() {
    std::lock_guard<std::mutex> hold(mu_);
    return posted_.empty();
  }

  std::promise<void> release_;
  GatedMedia gated_{journal_, release_.get_future().share()};
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> posted_;
};

TEST_F(DeviceThread, TheChangeLeavesTheMainThreadAtOnceKeepsItsEditsAndRunsInOrder) {
  gated_.defaultCap = "Mic B";
  gated_.defaultPlay = "Speaker B";
  LocalAudioSettings audio(store_, gated_, host_, clock_);
  audio.open();
  audio.runDeviceWorkAway(Post());
  journal_.clear();
  // Returns while the engine still re-lists its devices.
  audio.resetAudioInputDevice();
  EXPECT_TRUE(audio.deviceChangePending());
  // The main thread edits meanwhile; a second change waits its turn.
  audio.onAudioCodeChange(kCodec32k);
  audio.resetAudioOutputDevice();
  EXPECT_TRUE(NothingPosted());
  release_.set_value();
  ASSERT_TRUE(RunPosted());
  clock_.Advance(kDeviceRestartWait);
  ASSERT_EQ(store_.audioWrites, 1);
  EXPECT_EQ(store_.audio.nCapDevIndex, 1) << "the entry named like the new default";
  EXPECT_EQ(store_.audio.nEncoderID, kCodec32k) << "the edit made during the work is kept";
  // The second change, after the first was stored.
  ASSERT_TRUE(RunPosted());
  clock_.Advance(kDeviceRestartWait);
  ASSERT_EQ(store_.audioWrites, 2);
  EXPECT_EQ(store_.audio.nPlayDevIndex, 1);
  EXPECT_EQ(store_.audio.nCapDevIndex, 1);
  EXPECT_FALSE(audio.deviceChangePending());
  const size_t capture = Find("start capture 255");
  const size_t play = Find("start play 255");
  ASSERT_NE(capture, std::string::npos);
  ASSERT_NE(play, std::string::npos);
  EXPECT_LT(capture, play);
  ASSERT_EQ(gated_.appliedAudio.size(), 2u);
  EXPECT_EQ(gated_.appliedAudio[0].nCapVolume, 25) << "the system levels, read on the device thread";
}

TEST_F(DeviceThread, ApplyLeavesTheMainThreadAtOnceAndTheCoreIsCalledThereInOrder) {
  gated_.defaultCap = "Mic A";
  LocalAudioSettings audio(store_, gated_, host_, clock_);
  audio.open();
  audio.runDeviceWorkAway(Post());
  journal_.clear();
  audio.onCapAudioDeviceChange(1);
  // Returns while the microphone still opens; stored already.
  EXPECT_TRUE(audio.apply());
  EXPECT_TRUE(audio.deviceChangePending());
  EXPECT_EQ(store_.audio.nCapDevIndex, 1);
  // A default-device change meanwhile waits its turn.
  audio.resetAudioInputDevice();
  EXPECT_TRUE(NothingPosted());
  // (The journal is the device thread's until its end is posted.)
  EXPECT_TRUE(gated_.appliedAudio.empty()) << "the core waits for the device";
  release_.set_value();
  ASSERT_TRUE(RunPosted());
  ASSERT_EQ(gated_.appliedAudio.size(), 1u);
  EXPECT_EQ(gated_.appliedAudio[0].nCapDevIndex, 1);
  // Then the default-device change, after Apply's end. Its device work
  // starts within that end and writes the journal until its own end is
  // posted: the journal is read only after that.
  ASSERT_TRUE(RunPosted());
  EXPECT_LT(Find("start capture 1"), Find("apply audio cap=1 play=0"));
  EXPECT_LT(Find("apply audio cap=1 play=0"), Find("status bar"));
  EXPECT_LT(Find("status bar"), Find("start capturer"));
  clock_.Advance(kDeviceRestartWait);
  EXPECT_FALSE(audio.deviceChangePending());
  EXPECT_LT(Find("start capturer"), Find("start capture 255"));
  EXPECT_EQ(store_.audio.nCapDevIndex, 0) << "the entry named like the new default";
  ASSERT_EQ(gated_.appliedAudio.size(), 2u);
  EXPECT_EQ(gated_.appliedAudio[1].nCapDevIndex, kDefaultAudioDevice);
  ASSERT_EQ(gated_.coreThreads.size(), 3u);
  for (const std::thread::id& id : gated_.coreThreads)
    EXPECT_EQ(id, std::this_thread::get_id()) << "the core is called on the main thread only";
}

TEST_F(DeviceThread, AnEndArrivingAfterThePanelIsGoneDoesNothing) {
  auto audio = std::make_unique<LocalAudioSettings>(store_, gated_, host_, clock_);
  audio->runDeviceWorkAway(Post());
  audio->resetAudioInputDevice();
  release_.set_value();
  audio.reset();  // waits for the device work
  ASSERT_TRUE(RunPosted());
  clock_.Advance(1);
  EXPECT_EQ(store_.audioWrites, 0);
}

}  // namespace
}  // namespace zvsettings
