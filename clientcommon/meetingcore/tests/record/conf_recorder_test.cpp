/*
 * Tests CConfRecorder with fakes for its host, audio device, screen recorder, mixing group and
 * media transport. Blocks delivered by FakeAudioDevice pass through the recorder and end as pieces
 * in FakeScreenRecorder, while announced streams end as entries in the logs of FakeTransport and
 * FakeAudioGroup. Host makes a new screen recorder and group on request and keeps a reference to
 * each, so a test can inspect them and their counts after the recorder has let go. The fixture
 * fixes the clock, which makes file names predictable. Other tests check the parameter and file
 * name functions alone, failed starts, locking and races between threads.
 */
#include "clientcommon/meetingcore/record/conf_recorder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace confrecord;
namespace fs = std::filesystem;

// A reference-counted stand-in for a component of the audio or video
// engine; the test keeps its own reference to look at it afterwards.
template <class I>
class Counted : public I {
 public:
  HRESULT QueryInterface(const _GUID&, void** out) override {
    if (out) *out = nullptr;
    return static_cast<HRESULT>(0x80004002u);
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    // The count is taken once, from the decrement itself. Reading refs_ again could see another
    // thread's release, and after the delete it would touch freed memory.
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  uint32_t refs() const { return refs_.load(); }

 private:
  // Starts at 1, the reference that belongs to whoever created the object.
  std::atomic<uint32_t> refs_{1};
};

class FakeScreenRecorder : public Counted<IScreenRecorder> {
 public:
  HRESULT StartRecord(const ScreenRecordParam*, const wchar_t*) override {
    ADD_FAILURE() << "the recording starts with the newer form";
    return static_cast<HRESULT>(0x80004005u);
  }
  HRESULT StartRecord2(const ScreenRecordParam2* p, const wchar_t* name) override {
    // Copied, so tests can look at the parameters after the call has returned.
    param = *p;
    // Narrows each wide character to one char, which is enough for the ASCII paths used here.
    file = std::string(name, name + std::wcslen(name));
    // Checked before the file is made, so a refused start leaves no file behind.
    if (refuse) return static_cast<HRESULT>(0x80004005u);
    // A real file matters twice: a start that leaves none counts as kStartRecorderFailed, and an
    // existing one makes the next start in the same second choose another name.
    if (make_file) std::ofstream(file).put('x');
    return 0;
  }
  HRESULT PauseRecord(int8_t pause) override {
    pauses.push_back(pause != 0);
    return 0;
  }
  HRESULT StopRecord() override {
    ++stops;
    return 0;
  }
  HRESULT WriteAudioData(const uint8_t* data, uint32_t length) override {
    std::lock_guard<std::mutex> hold(lock);
    // One entry per call, so tests see how the audio was cut up and not only its bytes. The lock
    // is needed because deliveries may come from an audio thread.
    pieces.emplace_back(data, data + length);
    return 0;
  }
  // A fixed value other than zero, so a 0 from the recorder can only mean that it did not ask
  // here.
  uint32_t GetRecordSeconds() override { return 7; }

  bool refuse = false;
  bool make_file = true;
  ScreenRecordParam2 param;
  std::string file;
  std::vector<bool> pauses;
  int stops = 0;
  std::mutex lock;
  std::vector<std::vector<uint8_t>> pieces;
};

class FakeAudioGroup : public Counted<IAudioGroup> {
 public:
  HRESULT Create(const tWAVEFORMATEX* f) override {
    format = *f;
    return 0;
  }
  uint32_t AddSource(int type, const tWAVEFORMATEX* f) override {
    std::lock_guard<std::mutex> hold(lock);
    // Ids count up from 1 in the order of the calls, and " pcm" marks a source added with a
    // format. The third source, added without one, reads "add 3 type 1".
    log.push_back("add " + std::to_string(next_id) + " type " + std::to_string(type) + (f ? " pcm" : ""));
    return next_id++;
  }
  HRESULT RemoveSource(uint32_t id) override {
    std::lock_guard<std::mutex> hold(lock);
    log.push_back("remove " + std::to_string(id));
    return 0;
  }
  HRESULT WriteSource(uint32_t id, const uint8_t*, uint32_t length) override {
    std::lock_guard<std::mutex> hold(lock);
    log.push_back("write " + std::to_string(id) + " " + std::to_string(length));
    return 0;
  }
  uint32_t ReadData(uint8_t* buffer, uint32_t length) override {
    if (!mixes) return 0;
    // A recognisable filler: if the group's output were written to the file, the byte comparison
    // with the device's block would fail.
    std::memset(buffer, 0x5A, length);
    return length;
  }
  // Not used by the recording.
  HRESULT Mix16(int16_t*, const int16_t*, uint32_t) override { return 0; }
  HRESULT Mix16_2(const int16_t*, const int16_t*, int16_t*, uint32_t) override { return 0; }
  HRESULT Destroy() override { return 0; }
  bool SourceIsExist(uint32_t) override { return false; }
  HRESULT SetSyncTime(uint32_t, IPlaySyncTime*) override { return 0; }
  HRESULT SetSourceVolume(uint32_t, int32_t) override { return 0; }
  int32_t GetSourceVolume(uint32_t) override { return 0; }
  HRESULT EnableSourceCalEnergy(uint32_t, signed char) override { return 0; }
  int32_t GetSourceEnergy(uint32_t) override { return 0; }
  int32_t GetEnergy() override { return 0; }
  HRESULT EnableCalEnergy(signed char) override { return 0; }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> hold(lock);
    return log;
  }

  bool mixes = true;
  tWAVEFORMATEX format;
  uint32_t next_id = 1;
  std::mutex lock;
  std::vector<std::string> log;
};

// The device operations the recording does not use.
class StubAudioDevice : public Counted<IAudioDevice> {
 public:
  uint32_t GetStmID() override { return 1; }
  int GetCapDevicesCount() override { return 0; }
  int GetPlayDevicesCount() override { return 0; }
  HRESULT GetCapDeviceInfo(int, wchar_t*, int) override { return 0; }
  HRESULT GetPlayDeviceInfo(int, wchar_t*, int) override { return 0; }
  HRESULT StartCapture(int) override { return 0; }
  HRESULT StopCapture() override { return 0; }
  HRESULT StartPlay(int) override { return 0; }
  HRESULT StopPlay() override { return 0; }
  HRESULT StopAudioDevice() override { return 0; }
  HRESULT SetAudioEngine(int) override { return 0; }
  HRESULT SetCapInputType(int) override { return 0; }
  HRESULT SetCapVolume(int) override { return 0; }
  HRESULT SetPlayVolume(int) override { return 0; }
  HRESULT SetCapMute(bool) override { return 0; }
  HRESULT SetPlayMute(bool) override { return 0; }
  HRESULT SetParam(int, const void*, int) override { return 0; }
  HRESULT GetCapEnergy(int*, int*, int*) override { return 0; }
  HRESULT GetSourceEnergy(uint32_t, int*, int*, int*) override { return 0; }
  uint32_t AddSource(int, int) override { return 0; }
  HRESULT RemoveSource(uint32_t) override { return 0; }
};

// Delivers on the caller's thread under its own lock, so that a removal
// waits for a delivery in progress, as a real device does.
class FakeAudioDevice : public StubAudioDevice {
 public:
  HRESULT GetPlayDataFormat(tWAVEFORMATEX* f) override {
    f->wFormatTag = 1;
    f->nChannels = 2;
    f->nSamplesPerSec = 48000;
    f->wBitsPerSample = 16;
    // One frame is 2 channels of 2 bytes, so 4 bytes, and 48000 frames a second make the 192000
    // bytes below.
    f->nBlockAlign = 4;
    f->nAvgBytesPerSec = 192000;
    return 0;
  }
  HRESULT AddMixDataSink(IAudioDataSink* s, uint64_t value) override {
    std::lock_guard<std::mutex> hold(lock);
    sink = s;
    // Kept so that DeliverMix can hand the sink the same value it registered with.
    sink_value = value;
    ++adds;
    return 0;
  }
  HRESULT RemoveMixDataSink(IAudioDataSink* s) override {
    std::lock_guard<std::mutex> hold(lock);
    // Only the registered sink is cleared, but each call is counted, so adds and removes match
    // only when the recorder pairs them.
    if (sink == s) sink = nullptr;
    ++removes;
    return 0;
  }
  void Deliver(const std::vector<uint8_t>& data, uint64_t value) {
    // Held throughout OnAudioData. The mutex is not recursive, so the recorder must not add or
    // remove its sink from within a delivery.
    std::lock_guard<std::mutex> hold(lock);
    if (sink) sink->OnAudioData(data.data(), static_cast<uint32_t>(data.size()), value);
  }
  // The device's mix, marked with the sink's own user value.
  void DeliverMix(const std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> hold(lock);
    if (sink) sink->OnAudioData(data.data(), static_cast<uint32_t>(data.size()), sink_value);
  }
  std::mutex lock;
  IAudioDataSink* sink = nullptr;
  uint64_t sink_value = 0;
  int adds = 0;
  int removes = 0;
};

class FakeTransport : public IRecordMediaTransport {
 public:
  int SetDataSink(uint32_t user, uint64_t value, uint8_t type, uint8_t id, IMediaDataSink* sink) override {
    // An entry reads user/value/type/id, then "sink" or "none": "1001/50/1/0 sink" is user 1001,
    // value 50, type 1, id 0. It is logged before during_call runs.
    log.push_back(std::to_string(user) + "/" + std::to_string(value) + "/" + std::to_string(type) + "/" +
                  std::to_string(id) + (sink ? " sink" : " none"));
    if (during_call) during_call();
    return 0;
  }
  std::vector<std::string> log;
  std::function<void()> during_call;  // runs inside every SetDataSink
};

constexpr uint32_t kConfRecorderLocal = 1001;

class Host : public IConfRecorderHost {
 public:
  // Gives up the test's own references; an object is deleted here once the recorder has released
  // its share.
  ~Host() override {
    for (auto* r : recorders) r->Release();
    for (auto* g : groups) g->Release();
  }
  bool ReadRecordParam(RecordParam& p) override {
    p = param;
    return true;
  }
  IAudioDevice* GetAudioDevice() override { return with_audio ? &device : nullptr; }
  IRecordMediaTransport* GetMediaTransport() override { return &transport; }
  uint32_t GetLocalUserID() override { return kConfRecorderLocal; }
  HRESULT CreateScreenRecorder(IScreenRecorder** out) override {
    if (!can_record) return static_cast<HRESULT>(0x80004005u);
    auto* r = new FakeScreenRecorder;
    r->refuse = refuse;
    r->make_file = make_file;
    // The new object's first reference goes to the caller and this second one stays in the list. A
    // count of 1 after a stop therefore means that the recorder has released its own.
    r->AddRef();
    recorders.push_back(r);
    *out = r;
    return 0;
  }
  HRESULT CreateAudioGroup(IAudioGroup** out) override {
    auto* g = new FakeAudioGroup;
    g->mixes = group_mixes;
    g->AddRef();
    groups.push_back(g);
    *out = g;
    return 0;
  }
  void GetScreenSize(int* w, int* h) override {
    *w = 1920;
    *h = 1080;
  }

  RecordParam param;
  bool with_audio = true;
  bool can_record = true;
  bool refuse = false;
  bool make_file = true;
  bool group_mixes = true;
  FakeAudioDevice device;  // on the stack: never released to zero
  FakeTransport transport;
  std::vector<FakeScreenRecorder*> recorders;
  std::vector<FakeAudioGroup*> groups;
};

std::tm At(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  // tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2.
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return t;
}

class ConfRecorderTest : public ::testing::Test {
 protected:
  ConfRecorderTest() {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/zorvex_recordXXXXXX";
    dir = mkdtemp(pattern);
    host.param.nRecordType = kRecordTypeMP4;
    host.param.nRecordQuality = 2;
    host.param.nRecordRect = kRecordRectScreen;
    // The folder is not created here. The fake only opens a file, so the recorder must have made
    // the folder before it starts the screen recorder.
    host.param.strRecordPath = dir + "/Zorvex Record";
    recorder.SetClock([] { return At(2026, 3, 5, 7, 8, 9); });
    recorder.Init(&host);
  }
  ~ConfRecorderTest() override {
    // Released while the host is still alive and before the folder is deleted.
    recorder.Release();
    // With an error code remove_all reports failure without throwing, which matters inside a
    // destructor.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  // The most recent screen recorder. Valid only after a start has created one, since back() on an
  // empty vector is undefined.
  FakeScreenRecorder& Rec() { return *host.recorders.back(); }
  FakeAudioGroup& Group() { return *host.groups.back(); }

  std::string dir;
  Host host;
  // Declared after `host`, so it is destroyed first and its host pointer stays valid to the end.
  CConfRecorder recorder;
};

// Every field, in order (padding bytes are not compared).
std::vector<int64_t> Fields(const ScreenRecordParam2& p) {
  // The window handle is reduced to set or not set, because its value has no meaning in a
  // comparison.
  return {p.dwSize,        p.bVideo, p.nProfile,         p.bClipUponWnd,   p.hWnd != nullptr,
          p.nLeft,         p.nTop,   p.nWidth,           p.nHeight,        p.nVideoFrameRate,
          p.nVideoBitRate, p.bAudio, p.nAudioSampleRate, p.nAudioChannels, p.nAudioBitsPerSample,
          p.nAudioBitRate, p.bMP4};
}

TEST(ScreenRecordParamTest, Table) {
  tWAVEFORMATEX audio;
  audio.nSamplesPerSec = 48000;
  audio.nChannels = 2;
  audio.wBitsPerSample = 16;
  struct Case {
    const char* name;
    int type, quality, rect, left, top, width, height;
    bool with_audio;
    ScreenRecordParam2 expected;
  };
  // Builds the expected result. Fields it does not set keep the type's defaults, so a row without
  // audio also expects the default audio fields.
  auto P = [](uint8_t video, int l, int t, int w, int h, int fps, int rate, bool a, uint8_t mp4) {
    ScreenRecordParam2 p;
    p.bVideo = video;
    p.nLeft = l;
    p.nTop = t;
    p.nWidth = w;
    p.nHeight = h;
    p.nVideoFrameRate = fps;
    p.nVideoBitRate = rate;
    if (a) {
      p.bAudio = 1;
      p.nAudioSampleRate = 48000;
      p.nAudioChannels = 2;
      p.nAudioBitsPerSample = 16;
      p.nAudioBitRate = 32000;
    }
    p.bMP4 = mp4;
    return p;
  };
  // Area kind 1 ignores the given rectangle and takes the whole screen, 3 takes the rectangle as
  // given, and 0 leaves it at zero. Qualities 0 and 7 fall back to the row of quality 1, 2 frames
  // a second at 256000. That rate is the same for 640x480, 1280x720 and a zero area, so a small
  // area does not lower it. The last row has 4 * 10^18 pixels, and its rate must stop at INT32_MAX
  // instead of wrapping.
  const Case cases[] = {
      {"mp4, quality 2, whole 1920x1080 screen", 2, 2, 1, 5, 5, 5, 5, true,
       P(1, 0, 0, 1920, 1080, 6, 1000000, true, 1)},
      {"wma is audio only", 4, 2, 1, 0, 0, 0, 0, true, P(0, 0, 0, 0, 0, 0, 0, true, 0)},
      {"quality 7 takes the first row", 3, 7, 3, 10, 20, 640, 480, true, P(1, 10, 20, 640, 480, 2, 256000, true, 0)},
      {"quality 0 takes the first row", 2, 0, 3, 0, 0, 1280, 720, false, P(1, 0, 0, 1280, 720, 2, 256000, false, 1)},
      {"a 4K area scales the rate", 2, 3, 3, 0, 0, 3840, 2160, true, P(1, 0, 0, 3840, 2160, 15, 12000000, true, 1)},
      {"no area kind: zero area", 2, 1, 0, 1, 2, 3, 4, false, P(1, 0, 0, 0, 0, 2, 256000, false, 1)},
      {"hostile area stays in range", 2, 3, 3, 0, 0, 2000000000, 2000000000, false,
       P(1, 0, 0, 2000000000, 2000000000, 15, INT32_MAX, false, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordParam param;
    param.nRecordType = c.type;
    param.nRecordQuality = c.quality;
    param.nRecordRect = c.rect;
    param.nRecordLeft = c.left;
    param.nRecordTop = c.top;
    param.nRecordWidth = c.width;
    param.nRecordHeight = c.height;
    // Set alike for each case and expected back unchanged, even for the audio-only type.
    param.nRecordProfile = 3;
    param.bClipUponWnd = 1;
    ScreenRecordParam2 got = MakeScreenRecordParam(param, 1920, 1080, c.with_audio ? &audio : nullptr);
    ScreenRecordParam2 want = c.expected;
    want.nProfile = 3;
    want.bClipUponWnd = 1;
    // `want` takes its dwSize from the type's own default, so comparing the two structures would
    // not notice if that default changed. The literal does.
    EXPECT_EQ(got.dwSize, 72u);
    EXPECT_EQ(Fields(got), Fields(want));
  }
}

TEST(RecordFileNameTest, DateWithoutLeadingZerosAndExtensionByType) {
  const std::tm when = At(2026, 3, 5, 7, 8, 9);
  // The name adds back the offsets of tm: the stored 126 and 2 become 2026 and 3.
  EXPECT_EQ(MakeRecordFileName("/r", when, 2), "/r/2026-3-5-7-8-9.mp4");
  EXPECT_EQ(MakeRecordFileName("/r", when, 3), "/r/2026-3-5-7-8-9.wmv");
  EXPECT_EQ(MakeRecordFileName("/r", when, 4), "/r/2026-3-5-7-8-9.wma");
  // A type outside the three known ones gets no extension.
  EXPECT_EQ(MakeRecordFileName("/r", when, 1), "/r/2026-3-5-7-8-9");
  EXPECT_EQ(MakeRecordFileName("/r", At(2026, 12, 31, 23, 59, 0), 2), "/r/2026-12-31-23-59-0.mp4");
}

TEST_F(ConfRecorderTest, StartRecordsIntoTheRecordFolderAndStopReleasesEverything) {
  ASSERT_EQ(recorder.StartRecord(), kStartOk);
  const std::string path = dir + "/Zorvex Record/2026-3-5-7-8-9.mp4";
  EXPECT_EQ(recorder.GetRecordFilePath(), path);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(Rec().file, path);
  // Quality 2 on the host's 1920x1080 screen gives 6 frames a second at 1000000, as in the
  // parameter table.
  EXPECT_EQ(Rec().param.nVideoFrameRate, 6);
  EXPECT_EQ(Rec().param.nVideoBitRate, 1000000);
  // Audio settings follow the device's playback format, and the group is created with the same
  // rate.
  EXPECT_EQ(Rec().param.nAudioSampleRate, 48000);
  EXPECT_EQ(Group().format.nSamplesPerSec, 48000u);
  EXPECT_EQ(recorder.GetRecordState(), kRecording);
  EXPECT_EQ(recorder.GetRecordSeconds(), 7u);
  EXPECT_EQ(host.device.adds, 1);

  recorder.PauseRecord();
  EXPECT_EQ(recorder.GetRecordState(), kRecordPaused);
  recorder.PauseRecord();  // already paused: nothing more
  recorder.RestoreRecord();
  EXPECT_EQ(recorder.GetRecordState(), kRecording);
  // Two entries for three calls: the second pause did not reach the screen recorder.
  EXPECT_EQ(Rec().pauses, (std::vector<bool>{true, false}));

  recorder.StopRecord();
  EXPECT_EQ(recorder.GetRecordState(), kRecordIdle);
  // The fake would answer 7, so the 0 shows that a stopped recorder is no longer asked.
  EXPECT_EQ(recorder.GetRecordSeconds(), 0u);
  EXPECT_EQ(Rec().stops, 1);
  EXPECT_EQ(host.device.removes, 1);
  EXPECT_EQ(host.device.sink, nullptr);
  EXPECT_EQ(Rec().refs(), 1u);  // only the test's reference is left
  EXPECT_EQ(Group().refs(), 1u);
  EXPECT_EQ(recorder.GetRecordFilePath(), path);  // kept after the stop
}

TEST_F(ConfRecorderTest, RestartInTheSameSecondGetsANewName) {
  ASSERT_EQ(recorder.StartRecord(), kStartOk);
  const std::string first = recorder.GetRecordFilePath();
  // The clock stands still and the first file exists, so its name is taken. Suffixes then count up
  // from _1 until a free name is found.
  ASSERT_EQ(recorder.StartRecord(), kStartOk);  // stops the first
  const std::string second = recorder.GetRecordFilePath();
  ASSERT_EQ(recorder.StartRecord(), kStartOk);
  const std::string third = recorder.GetRecordFilePath();
  EXPECT_EQ(first, dir + "/Zorvex Record/2026-3-5-7-8-9.mp4");
  EXPECT_EQ(second, dir + "/Zorvex Record/2026-3-5-7-8-9_1.mp4");
  EXPECT_EQ(third, dir + "/Zorvex Record/2026-3-5-7-8-9_2.mp4");
  ASSERT_EQ(host.recorders.size(), 3u);
  EXPECT_EQ(host.recorders[0]->stops, 1);  // each start stopped the one before
  EXPECT_EQ(host.recorders[1]->stops, 1);
  EXPECT_EQ(host.recorders[2]->stops, 0);
  // Of the three sinks added, only the running recording's may still be registered.
  EXPECT_EQ(host.device.adds - host.device.removes, 1);
}

TEST_F(ConfRecorderTest, FailuresLeaveTheRecorderIdleAndReleased) {
  struct Case {
    const char* name;
    std::function<void(Host&, const std::string&)> setup;
    int result;
  } cases[] = {
      {"no screen recorder", [](Host& h, const std::string&) { h.can_record = false; }, kStartFailed},
      {"folder under a regular file",
       [](Host& h, const std::string& dir) {
         // A regular file stands where a parent folder is needed, so "plain/records" cannot be
         // created.
         std::ofstream(dir + "/plain").put('x');
         h.param.strRecordPath = dir + "/plain/records";
       },
       kStartFailed},
      {"audio only without an audio device",
       [](Host& h, const std::string&) {
         // Without video and without a device to take audio from, there is nothing to record and
         // the start must fail.
         h.with_audio = false;
         h.param.nRecordType = kRecordTypeWMA;
       },
       kStartFailed},
      {"the screen recorder refuses", [](Host& h, const std::string&) { h.refuse = true; }, kStartRecorderFailed},
      {"the screen recorder makes no file", [](Host& h, const std::string&) { h.make_file = false; },
       kStartRecorderFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Hides the fixture's host. A fresh one for each case keeps the settings and reference counts
    // of one failure out of the next.
    Host host;
    host.param.nRecordType = kRecordTypeMP4;
    host.param.strRecordPath = dir + "/records";
    c.setup(host, dir);
    CConfRecorder rec;
    rec.Init(&host);
    EXPECT_EQ(rec.StartRecord(), c.result);
    EXPECT_EQ(rec.GetRecordState(), kRecordIdle);
    // A failed start leaves no path, unlike a normal stop, after which the last path is kept.
    EXPECT_EQ(rec.GetRecordFilePath(), "");
    EXPECT_EQ(host.device.sink, nullptr);
    // Holds for objects created before the failure too: a refused screen recorder must still be
    // released.
    for (auto* r : host.recorders) EXPECT_EQ(r->refs(), 1u);
    for (auto* g : host.groups) EXPECT_EQ(g->refs(), 1u);
    rec.Release();
  }
}

// Large device blocks reach the file whole, in pieces the recorder's
// buffer takes, each a whole number of sample frames.
// The file takes the device's mix as it is, in whole pieces: the device's
// mix already holds the microphone and what is played, through its limiter;
// the recorder's group, whatever it would mix, is not mixed in again (that
// counted the local voice twice and pinned loud passages at full scale).
TEST_F(ConfRecorderTest, TheDevicesMixIsRecordedAsItIsInWholePieces) {
  for (bool mixes : {true, false}) {
    SCOPED_TRACE(mixes ? "group mixes" : "group has nothing yet");
    host.group_mixes = mixes;
    ASSERT_EQ(recorder.StartRecord(), kStartOk);
    // 5000 bytes are 1250 whole frames of 4 bytes. The values i * 7 repeat only after 256 bytes,
    // so shifted or damaged data does not match.
    std::vector<uint8_t> block(5000);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    host.device.DeliverMix(block);
    // A short second block shows that nothing is held back or padded between deliveries: 5000 +
    // 100 bytes must give exactly 5100.
    host.device.DeliverMix(std::vector<uint8_t>(100, 1));
    std::vector<uint8_t> joined;
    for (const auto& piece : Rec().pieces) {
      EXPECT_LE(piece.size(), kAudioBufferSize);
      // A piece that ended inside a 4-byte frame would put the samples after it on the wrong
      // channel.
      EXPECT_EQ(piece.size() % 4, 0u);
      joined.insert(joined.end(), piece.begin(), piece.end());
    }
    ASSERT_EQ(joined.size(), 5100u);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), joined.begin()));
    EXPECT_EQ(std::vector<uint8_t>(joined.begin() + 5000, joined.end()), std::vector<uint8_t>(100, 1));
    recorder.StopRecord();
  }
}

TEST_F(ConfRecorderTest, SelectedSourceDrivesTheFile) {
  ASSERT_EQ(recorder.StartRecord(), kStartOk);
  const std::vector<uint8_t> block(400, 3);
  // The user value tells the recorder which of the two playback streams a block belongs to. The
  // mix is selected at first, so played data is dropped.
  host.device.Deliver(block, kPlayedDataUserValue);  // not selected: ignored
  EXPECT_TRUE(Rec().pieces.empty());
  host.device.DeliverMix(block);
  EXPECT_EQ(Rec().pieces.size(), 1u);
  recorder.SelectPlayDataSource(true);
  host.device.DeliverMix(block);  // now ignored
  host.device.Deliver(block, kPlayedDataUserValue);
  EXPECT_EQ(Rec().pieces.size(), 2u);
  // played source 1, mixed source 2 (added first at start)
  const auto log = Group().Log();
  // One write for each source, though two blocks of each kind were delivered: a block that is not
  // selected does not reach the group either.
  EXPECT_EQ(std::count(log.begin(), log.end(), "write 2 400"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "write 1 400"), 1);
  // The choice outlives the recording.
  ASSERT_EQ(recorder.StartRecord(), kStartOk);
  // The restart made a new screen recorder with no pieces, so the single piece below is this
  // played block, accepted without selecting it again.
  host.device.Deliver(block, kPlayedDataUserValue);
  EXPECT_EQ(Rec().pieces.size(), 1u);
}

// The local user's audio streams become channel sources of the group; the
// media transport is asked for every received stream while recording.
TEST_F(ConfRecorderTest, StreamsAndLocalAudio) {
  // Streams announced before a recording are only listed. StartRecord later goes through the list
  // and asks the transport for each of them.
  recorder.OnRecvMedia(kConfRecorderLocal, kMediaTypeAudio, 0, true, 50);
  recorder.OnRecvMedia(kConfRecorderLocal, kMediaTypeAudio, 0, true, 50);  // already listed: no change
  recorder.OnRecvMedia(2002, kMediaTypeAudio, 0, true, 60);
  recorder.OnRecvMedia(2002, 2, 1, true, 61);
  EXPECT_TRUE(host.transport.log.empty());  // nothing asked before a recording
  ASSERT_EQ(recorder.StartRecord(), kStartOk);
  // The start first clears the sinks with an all-zero call, then sets one for each listed stream,
  // video and other users' audio included.
  EXPECT_EQ(host.transport.log,
            (std::vector<std::string>{"0/0/0/0 none", "1001/50/1/0 sink", "2002/60/1/0 sink", "2002/61/2/1 sink"}));
  // Of the listed streams only the local user's audio becomes a source, number 3, after the two
  // playback sources.
  EXPECT_EQ(Group().Log(), (std::vector<std::string>{"add 1 type 2 pcm", "add 2 type 2 pcm", "add 3 type 1"}));

  const uint8_t unit[32] = {};
  // The only one of these four calls that reaches the group, as "write 3 32". The others fail on
  // the user, the media type or a channel without a source.
  recorder.OnMediaData(kMediaTypeAudio, 0, unit, sizeof unit, kConfRecorderLocal, 0);
  recorder.OnMediaData(kMediaTypeAudio, 0, unit, sizeof unit, 2002, 0);    // not ours
  recorder.OnMediaData(2, 0, unit, sizeof unit, kConfRecorderLocal, 0);                // video
  recorder.OnMediaData(kMediaTypeAudio, 1, unit, sizeof unit, kConfRecorderLocal, 0);  // no source on channel 1
  host.transport.log.clear();
  // During a recording a new stream takes effect at once: the transport is asked for it and
  // channel 1 gets source 4.
  recorder.OnRecvMedia(kConfRecorderLocal, kMediaTypeAudio, 1, true, 51);
  recorder.OnMediaData(kMediaTypeAudio, 1, unit, sizeof unit, kConfRecorderLocal, 0);
  recorder.OnRecvMedia(kConfRecorderLocal, kMediaTypeAudio, 0, false, 50);
  recorder.OnRecvMedia(kConfRecorderLocal, kMediaTypeAudio, 0, false, 50);  // not listed any more
  // Source 3 is gone with its stream, so this unit is dropped and no write follows "remove 3".
  recorder.OnMediaData(kMediaTypeAudio, 0, unit, sizeof unit, kConfRecorderLocal, 0);
  EXPECT_EQ(host.transport.log, (std::vector<std::string>{"1001/51/1/1 sink", "1001/50/1/0 none"}));
  EXPECT_EQ(Group().Log(), (std::vector<std::string>{"add 1 type 2 pcm", "add 2 type 2 pcm", "add 3 type 1",
                                                     "write 3 32", "add 4 type 1", "write 4 32", "remove 3"}));
  recorder.StopRecord();
  EXPECT_EQ(host.transport.log.back(), "0/0/0/0 none");
}

// The transport delivers media into the recorder under its own sink lock,
// and the recorder takes its stream list's lock under its own lock: so the
// transport is called with the list's lock released. Here the transport's
// media thread hears of a stream while the recorder sets the sinks.
TEST_F(ConfRecorderTest, TheTransportIsCalledWithoutTheStreamListLock) {
  recorder.OnRecvMedia(kConfRecorderLocal, kMediaTypeAudio, 0, true, 50);
  recorder.OnRecvMedia(2002, 2, 1, true, 61);
  std::vector<std::thread> media_threads;
  int kept_waiting = 0;
  host.transport.during_call = [&] {
    // Probes the first two calls only: the all-zero one and the first for a listed stream, which
    // is made while the recorder goes through its list.
    if (media_threads.size() >= 2) return;
    // Shared with the thread, because after a timeout this callback returns while the thread still
    // has to fulfil the promise.
    auto answered = std::make_shared<std::promise<void>>();
    std::future<void> done = answered->get_future();
    media_threads.emplace_back([&, answered] {
      // Removing an unlisted stream changes nothing, so the transport log compared below stays the
      // same.
      recorder.OnRecvMedia(3003, 2, 2, false, 70);  // not listed: the list's lock only
      answered->set_value();
    });
    // The wait has a limit so that a held lock is counted as a failure. Waiting without one would
    // hang the test, since the recorder could not go on to release it.
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) ++kept_waiting;
  };
  ASSERT_EQ(recorder.StartRecord(), kStartOk);
  // StopRecord calls SetDataSink again, so the probe is removed before the threads are joined.
  host.transport.during_call = nullptr;
  for (std::thread& t : media_threads) t.join();
  EXPECT_EQ(media_threads.size(), 2u);
  EXPECT_EQ(kept_waiting, 0) << "the stream list's lock was held across a call into the transport";
  EXPECT_EQ(host.transport.log,
            (std::vector<std::string>{"0/0/0/0 none", "1001/50/1/0 sink", "2002/61/2/1 sink"}));
  recorder.StopRecord();
}

TEST_F(ConfRecorderTest, WithoutARecordingCallsChangeNothing) {
  recorder.PauseRecord();
  recorder.RestoreRecord();
  recorder.SelectPlayDataSource(true);
  recorder.OnChatMsg(1, 2, 3, "hello");
  recorder.OnWndStateChanged();
  const uint8_t unit[4] = {};
  recorder.OnMediaData(kMediaTypeAudio, 0, unit, sizeof unit, kConfRecorderLocal, 0);
  EXPECT_EQ(recorder.GetRecordState(), kRecordIdle);
  EXPECT_EQ(recorder.GetRecordSeconds(), 0u);
  EXPECT_TRUE(host.recorders.empty());
  CConfRecorder uninitialised;
  // Init supplies the host that a start depends on; without it StartRecord fails at once.
  EXPECT_EQ(uninitialised.StartRecord(), kStartFailed);
}

// Audio and media threads deliver while the main thread starts and stops
// recordings: no delivery may reach a released recording (ASan/TSan).
TEST_F(ConfRecorderTest, DeliveriesRaceStartAndStop) {
  std::atomic<bool> done{false};
  // Listed beforehand so that each recording has a source for channel 0 and the media thread's
  // units go into the group rather than being ignored.
  recorder.OnRecvMedia(kConfRecorderLocal, kMediaTypeAudio, 0, true, 50);
  std::thread audio([&] {
    const std::vector<uint8_t> block(3000, 9);
    while (!done.load()) host.device.DeliverMix(block);
  });
  std::thread media([&] {
    const uint8_t unit[64] = {};
    while (!done.load()) recorder.OnMediaData(kMediaTypeAudio, 0, unit, sizeof unit, kConfRecorderLocal, 0);
  });
  // Each round creates and releases a screen recorder and a group while both threads keep
  // delivering, so deliveries can fall before, during and after a recording.
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(recorder.StartRecord(), kStartOk);
    recorder.PauseRecord();
    recorder.RestoreRecord();
    recorder.StopRecord();
  }
  // The threads loop until this is set, so it has to come before the joins.
  done.store(true);
  audio.join();
  media.join();
  // Each start's sink must have been removed again, however the deliveries interleaved.
  EXPECT_EQ(host.device.adds, host.device.removes);
}

}  // namespace
