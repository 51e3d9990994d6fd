// The system volume against a real PulseAudio server with a null sink,
// observed and changed from outside with pactl as a person's mixer would.
#include "app/adaptors/volume/system_sound.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "app/adaptors/tests/media/test_loop.h"
#include "app/models/models_log.h"
#include "platform/audio/tests/sound_server.h"

namespace zvadaptors {
namespace {

using zvadaptors_test::RunUntil;

// These tests drive the static SystemSound functions against a private sound server, a server that
// does not exist, and a fake mixer. Changes go in through SystemSound or through pactl, and are
// checked from the other side, by log lines, or by notices delivered while the run loop is turned.
// The server, mixer, hub and log sink are process-wide settings, so each test puts them back when
// it ends. The log lines are kept in globals behind a lock, because the sink is a plain function
// that can carry no state.
std::mutex g_lines_lock;
std::vector<std::string> g_lines;
void KeepLine(const char* line) {
  std::lock_guard<std::mutex> hold(g_lines_lock);
  g_lines.emplace_back(line);
}
// Searches everything kept since the list was last cleared, so a match shows that the line was
// logged at some point, not that the latest call logged it.
bool Logged(const std::string& part) {
  std::lock_guard<std::mutex> hold(g_lines_lock);
  for (const std::string& l : g_lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// pactl's answer (its first line) against the test's server.
std::string Pactl(const std::string& args) {
  // Stays empty if the command cannot be started or prints nothing. Closing the pipe waits for
  // pactl to exit, so the command has finished by the time a test looks for its effect.
  std::string out;
  FILE* p = popen(("pactl " + args + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  char buf[512];
  if (std::fgets(buf, sizeof(buf), p) != nullptr) out = buf;
  pclose(p);
  return out;
}
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SystemSoundPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    // A machine where the server cannot start skips these tests and does not fail them.
    if (!server_.Start()) GTEST_SKIP() << server_.error();
    previous_ = zvmodels::SetModelsLogSink(&KeepLine);
    {
      std::lock_guard<std::mutex> hold(g_lines_lock);
      g_lines.clear();
    }
    SystemSound::useServer(server_.server());
    SystemSound::useNotificationHub(hub_.GetHandle());
  }
  void TearDown() override {
    SystemSound::useServer(std::string());  // listeners removed, connection dropped
    SystemSound::useNotificationHub({});
    zvmodels::SetModelsLogSink(previous_);
  }

  // The loop comes first because the hub is built from its handle; members are constructed in the
  // order they are declared and destroyed in reverse.
  platform::MainRunLoop loop_;
  platform::NotificationHub hub_{loop_.GetHandle()};
  zorvex_test::PulseNullServer server_;
  zvmodels::ModelsLogSink previous_ = nullptr;
};

TEST_F(SystemSoundPulse, SetsClampedVolumesAndMutesAtTheBottom) {
  ASSERT_NE(SystemSound::defaultOutputDevice(), 0u);
  // Out of range is corrected and not refused: 1.5 is logged, cut to 1.0 and applied, which pactl
  // then sees as 100%.
  SystemSound::setSystemVolume(1.5f);
  EXPECT_TRUE(Logged("Tentative volume ( 1.50) was out of range; reset to  1.00"));
  EXPECT_TRUE(Has(Pactl("get-sink-volume zvnull"), "100%")) << Pactl("get-sink-volume zvnull");
  EXPECT_TRUE(Has(Pactl("get-sink-mute zvnull"), "no"));
  EXPECT_FLOAT_EQ(SystemSound::systemVolume(), 1.0f) << "the read is the volume, nothing added";

  SystemSound::setSystemVolume(0.5f);
  // So close to zero the call mutes the device and does not set a volume. The 50% set just before
  // is what pactl must still report.
  SystemSound::setSystemVolume(0.004f);
  EXPECT_TRUE(Has(Pactl("get-sink-mute zvnull"), "yes"));
  EXPECT_TRUE(Has(Pactl("get-sink-volume zvnull"), "50%")) << "muting leaves the volume";
  // The mute queries have three answers: 1 for muted, 0 for not muted, and -1 when it cannot be
  // told.
  EXPECT_EQ(SystemSound::isDefautVolumeMute(), 1);
  SystemSound::increaseSystemVolumeBy(0.1f);
  // The step starts from the volume kept under the mute, 0.5 + 0.1 = 0.6; counting from the muted
  // level would have given 0.1.
  EXPECT_NEAR(SystemSound::systemVolume(), 0.6f, 0.001f);
  EXPECT_EQ(SystemSound::isDefautVolumeMute(), 0) << "a set volume unmutes";

  // Beyond 100% in the system's own mixer reads as full.
  ASSERT_FALSE(Pactl("set-sink-volume zvnull 150%") == "x");
  EXPECT_FLOAT_EQ(SystemSound::systemVolume(), 1.0f);
  SystemSound::setSystemVolume(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(Logged("not a number"));

  SystemSound::applyMuteForMicphone(true);
  EXPECT_EQ(SystemSound::isDefautMicphoneMute(), 1);
  SystemSound::applyMuteForMicphone(false);
  EXPECT_EQ(SystemSound::isDefautMicphoneMute(), 0);
}

TEST_F(SystemSoundPulse, ChangesMadeOutsideReachTheListenersOnTheMainThread) {
  std::vector<std::string> seen;
  int off_main = 0;
  // One handler serves all four notices, so the list keeps their order and total, and any notice
  // that arrives off the loop's thread is counted.
  auto keep = [&](const platform::Notice& n) {
    seen.push_back(n.name);
    if (!loop_.IsLoopThread()) ++off_main;
  };
  auto t1 = hub_.AddObserver(SystemSound::kOutputVolumeChange, keep);
  auto t2 = hub_.AddObserver(SystemSound::kOutputDeviceChange, keep);
  auto t3 = hub_.AddObserver(SystemSound::kInputVolumeChange, keep);
  auto t4 = hub_.AddObserver(SystemSound::kInputDeviceChange, keep);
  auto count = [&](const char* name) { return std::count(seen.begin(), seen.end(), std::string(name)); };

  SystemSound::addAudioDeviceListener();
  SystemSound::addAudioOutputVolumeListener();
  SystemSound::addAudioInputVolumeListener();
  // Remembered so that the test can later tell that the watch moved to another device and then
  // came back to this one.
  const uint32_t first = SystemSound::watchedOutputDevice();
  ASSERT_NE(first, 0u);
  ASSERT_NE(SystemSound::watchedInputDevice(), 0u);

  Pactl("set-sink-volume zvnull 30%");
  // Each change is waited for before the next is made, so that two quick changes cannot be
  // reported as one and upset the exact counts.
  ASSERT_TRUE(RunUntil(loop_, [&] { return count(SystemSound::kOutputVolumeChange) == 1; }));
  Pactl("set-sink-mute zvnull 1");  // not a volume change
  // Follows the mute so that there is something to wait for: had the mute been reported as a
  // volume change, the count would pass 2.
  Pactl("set-sink-volume zvnull 40%");
  ASSERT_TRUE(RunUntil(loop_, [&] { return count(SystemSound::kOutputVolumeChange) == 2; }));

  // Another default output device: one notice, and the volume listener
  // moves to it.
  const std::string module = Pactl("load-module module-null-sink sink_name=zvother");
  Pactl("set-default-sink zvother");
  // The notice alone is not enough. The watch must also have settled on a new device that is not
  // 0, or the volume changes below could come before anything listens for them.
  ASSERT_TRUE(RunUntil(loop_, [&] {
    return count(SystemSound::kOutputDeviceChange) == 1 && SystemSound::watchedOutputDevice() != first &&
           SystemSound::watchedOutputDevice() != 0;
  }));
  const size_t before = seen.size();
  Pactl("set-sink-volume zvnull 20%");  // the old device is no longer watched
  Pactl("set-sink-volume zvother 25%");
  ASSERT_TRUE(RunUntil(loop_, [&] { return count(SystemSound::kOutputVolumeChange) == 3; }));
  // Turns the loop a little longer, so that a late notice from the old device would still be
  // counted before the total is compared.
  zvadaptors_test::RunFor(loop_, std::chrono::milliseconds(100));
  EXPECT_EQ(seen.size(), before + 1) << "only the watched device's change";
  EXPECT_EQ(off_main, 0);

  // The default device removed while watched: the default moves back, and
  // the listener with it.
  const auto output_changes = count(SystemSound::kOutputDeviceChange);
  // Loading the module printed its index followed by a line break; only the index is passed back
  // to unload it.
  Pactl("unload-module " + module.substr(0, module.find_first_of("\r\n")));
  ASSERT_TRUE(RunUntil(loop_, [&] {
    // Greater than, not one more, because losing the default device may be reported more than once
    // on the way back to the first.
    return count(SystemSound::kOutputDeviceChange) > output_changes && SystemSound::watchedOutputDevice() == first;
  }));
  Pactl("set-sink-volume zvnull 45%");
  ASSERT_TRUE(RunUntil(loop_, [&] { return count(SystemSound::kOutputVolumeChange) == 4; }));

  SystemSound::removeAudioDeviceListener();
  SystemSound::removeAudioOutputVolumeListener();
  SystemSound::removeAudioInputVolumeListener();
  // A watched device of 0 means none is being followed.
  EXPECT_EQ(SystemSound::watchedOutputDevice(), 0u);
  Pactl("set-sink-volume zvnull 35%");
  zvadaptors_test::RunFor(loop_, std::chrono::milliseconds(100));
  EXPECT_EQ(count(SystemSound::kOutputVolumeChange), 4) << "nothing once removed";
}

TEST(SystemSound, NoSoundServerGivesNothingAndLogsIt) {
  zvmodels::ModelsLogSink previous = zvmodels::SetModelsLogSink(&KeepLine);
  SystemSound::useServer("unix:/nonexistent/zorvex/native");
  EXPECT_EQ(SystemSound::defaultOutputDevice(), 0u);
  // Without a device the read gives 0.0, the same as a real volume of zero, so a caller who must
  // tell them apart has to check the device id.
  EXPECT_EQ(SystemSound::systemVolume(), 0.0f);
  EXPECT_EQ(SystemSound::isDefautMicphoneMute(), -1);
  EXPECT_TRUE(Logged("Micphone Device unknown"));
  SystemSound::setSystemVolume(0.5f);
  EXPECT_TRUE(Logged("Volume Device unknown"));
  // Adding a listener with no device to follow leaves nothing watched, and the remove call further
  // down must still be harmless.
  SystemSound::addAudioOutputVolumeListener();
  EXPECT_EQ(SystemSound::watchedOutputDevice(), 0u);
  SystemSound::addAudioDeviceListener();  // cannot follow: logged, nothing stuck
  SystemSound::removeAudioDeviceListener();
  SystemSound::useServer(std::string());
  zvmodels::SetModelsLogSink(previous);
}

// A device without a mute: a set at the bottom changes nothing.
class NoMuteMixer : public waudio::IMixer {
 public:
  uint32_t DefaultDevice(waudio::MixerSide) override { return 7; }
  uint32_t FindDevice(waudio::MixerSide, const std::string&) override { return 7; }
  // A pid of -1 reports that no process holds the device exclusively.
  bool HogProcess(waudio::MixerSide, uint32_t, int* pid) override {
    *pid = -1;
    return true;
  }
  bool Channels(waudio::MixerSide, uint32_t, uint16_t* c) override {
    *c = 2;
    return true;
  }
  bool HasVolume(waudio::MixerSide, uint32_t, int) override { return true; }
  bool VolumeSettable(waudio::MixerSide, uint32_t, int) override { return true; }
  bool GetVolume(waudio::MixerSide, uint32_t, int, float* v) override {
    *v = volume;
    return true;
  }
  bool SetVolume(waudio::MixerSide, uint32_t, int, float v) override {
    volume = v;
    return true;
  }
  // The volume calls succeed while all the mute calls answer false, so the mute is the one thing
  // this device lacks.
  bool HasMute(waudio::MixerSide, uint32_t, int) override { return false; }
  bool MuteSettable(waudio::MixerSide, uint32_t, int) override { return false; }
  bool GetMute(waudio::MixerSide, uint32_t, int, bool*) override { return false; }
  bool SetMute(waudio::MixerSide, uint32_t, int, bool) override { return false; }
  float volume = 0.5f;
};

TEST(SystemSound, WithoutAMuteTheBottomChangesNothing) {
  zvmodels::ModelsLogSink previous = zvmodels::SetModelsLogSink(&KeepLine);
  auto mixer = std::make_unique<NoMuteMixer>();
  // Ownership moves to SystemSound on the next line; this plain pointer is used only while the
  // mixer is installed, before useServer is called at the end.
  NoMuteMixer* m = mixer.get();
  SystemSound::useMixer(std::move(mixer));
  // At 0.004 the code wants to mute, finds no mute, and leaves the volume at 0.5 without writing a
  // value near zero.
  SystemSound::setSystemVolume(0.004f);
  EXPECT_TRUE(Logged("The Volume device 0x7 does not have a volume to set"));
  EXPECT_FLOAT_EQ(m->volume, 0.5f);
  EXPECT_EQ(SystemSound::isDefautVolumeMute(), -1);
  // An ordinary volume still goes through, so a missing mute blocks only the bottom of the range.
  SystemSound::setSystemVolume(0.8f);
  EXPECT_FLOAT_EQ(m->volume, 0.8f);
  SystemSound::useServer(std::string());
  zvmodels::SetModelsLogSink(previous);
}

}  // namespace
}  // namespace zvadaptors
