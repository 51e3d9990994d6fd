#include "Client/public_zodivi/ZODivi/WRecord/screen_recorder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WRecord/record_log.h"
#include "Client/public_zodivi/ZODivi/WRecord/tests/media_probe.h"
#include "logging/log_writer.h"
#include "platform/screen/tests/xvfb_server.h"
#include "vezororod/framework/log_center.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace {

using record_test::TempDir;
using wrecordfile::CaptureRect;
using wrecordfile::CScreenRecorder;
using wrecordfile::IScreenCapture;
using wrecordfile::PictureCallback;

constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);

std::wstring ScreenRecorderWide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The record module's lines, as its sink sees them.
std::mutex g_lines_mutex;
std::vector<std::string> g_lines;

void KeepLine(const char* text) {
  std::lock_guard<std::mutex> hold(g_lines_mutex);
  g_lines.emplace_back(text);
}

std::vector<std::string> TakeLines() {
  std::lock_guard<std::mutex> hold(g_lines_mutex);
  std::vector<std::string> lines;
  lines.swap(g_lines);
  return lines;
}

std::vector<std::string> LinesWith(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

ScreenRecordParam2 ScreenRecorderParam(bool audio, bool video, int width = 160, int height = 120, int fps = 10) {
  ScreenRecordParam2 p;
  p.bVideo = video ? 1 : 0;
  p.nWidth = width;
  p.nHeight = height;
  p.nVideoFrameRate = fps;
  p.nVideoBitRate = 300000;
  p.bAudio = audio ? 1 : 0;
  p.nAudioSampleRate = 44100;
  p.nAudioChannels = 2;
  p.nAudioBitsPerSample = 16;
  p.nAudioBitRate = 64000;
  return p;
}

// A capture the test drives: pictures arrive when the test sends them.
struct FakeCapture : IScreenCapture {
  explicit FakeCapture(PictureCallback cb) : callback(std::move(cb)) {}
  PictureCallback callback;
};

class ScreenRecorderTest : public ::testing::Test {
 protected:
  ScreenRecorderTest() : recorder_(new CScreenRecorder(nullptr, nullptr)) {
    wrecordfile::SetRecordLogSink(&KeepLine);
    TakeLines();
    recorder_->NonDelegatingAddRef();
    recorder_->SetTickSource([this] { return now_.load(); });
    recorder_->SetCaptureStarter([this](const CaptureRect& rect, int, PictureCallback cb) {
      rect_ = rect;
      auto capture = std::make_unique<FakeCapture>(std::move(cb));
      capture_ = capture.get();
      ++captures_started_;
      return capture;
    });
  }
  ~ScreenRecorderTest() override {
    recorder_->NonDelegatingRelease();
    wrecordfile::SetRecordLogSink(nullptr);
  }

  void SendPicture(int n, uint32_t size = 160 * 120 * 4) {
    std::vector<uint8_t> bgra(size, static_cast<uint8_t>(n * 40));
    capture_->callback(bgra.data(), size);
  }

  TempDir dir_;
  std::atomic<uint32_t> now_{100000};
  CScreenRecorder* recorder_;
  FakeCapture* capture_ = nullptr;
  CaptureRect rect_;
  int captures_started_ = 0;
};

TEST_F(ScreenRecorderTest, ArgumentsAreChecked) {
  ScreenRecordParam2 p = ScreenRecorderParam(true, false);
  const std::wstring file = ScreenRecorderWide(dir_.File("a.mp4"));
  EXPECT_EQ(recorder_->StartRecord2(nullptr, file.c_str()), kPointer);
  EXPECT_EQ(recorder_->StartRecord2(&p, nullptr), kPointer);
  p.dwSize = 71;
  EXPECT_EQ(recorder_->StartRecord2(&p, file.c_str()), kInvalidArg);
  // Sample formats the file cannot take, and rectangles that cannot be.
  ScreenRecordParam2 bits = ScreenRecorderParam(true, false);
  bits.nAudioBitsPerSample = 8;
  EXPECT_EQ(recorder_->StartRecord2(&bits, file.c_str()), kFail);
  ScreenRecordParam2 empty = ScreenRecorderParam(false, true, 0, 120);
  EXPECT_EQ(recorder_->StartRecord2(&empty, file.c_str()), kFail);
  EXPECT_EQ(captures_started_, 0);
}

// Audio only: no capture; the seconds follow the audio written, and audio
// written while paused or after the stop is dropped.
TEST_F(ScreenRecorderTest, AudioOnlySecondsFollowTheAudio) {
  const std::string path = dir_.File("audio.mp4");
  ScreenRecordParam2 p = ScreenRecorderParam(true, false);
  ASSERT_EQ(recorder_->StartRecord2(&p, ScreenRecorderWide(path).c_str()), 0);
  EXPECT_EQ(captures_started_, 0);
  std::vector<uint8_t> chunk(17640);  // 100 ms
  for (int i = 0; i < 100; ++i) EXPECT_EQ(recorder_->WriteAudioData(chunk.data(), uint32_t(chunk.size())), 0);
  EXPECT_EQ(recorder_->GetRecordSeconds(), 10u);  // 1,764,000 bytes
  recorder_->PauseRecord(1);
  for (int i = 0; i < 30; ++i) recorder_->WriteAudioData(chunk.data(), uint32_t(chunk.size()));
  EXPECT_EQ(recorder_->GetRecordSeconds(), 10u);
  recorder_->PauseRecord(0);
  for (int i = 0; i < 10; ++i) recorder_->WriteAudioData(chunk.data(), uint32_t(chunk.size()));
  EXPECT_EQ(recorder_->GetRecordSeconds(), 11u);
  recorder_->StopRecord();
  recorder_->WriteAudioData(chunk.data(), uint32_t(chunk.size()));
  const auto streams = record_test::ProbeStreams(path);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_NEAR(streams[0].duration, 11.0, 0.05);
}

// Without audio the seconds come from the clock minus the pauses, and do
// not run on during a pause (nor jump back at the resume); pictures sent
// while paused are not written.
TEST_F(ScreenRecorderTest, PauseAccountingOnTheClock) {
  const std::string path = dir_.File("video.mp4");
  ScreenRecordParam2 p = ScreenRecorderParam(false, true);
  p.nLeft = 8;
  p.nTop = 4;
  ASSERT_EQ(recorder_->StartRecord2(&p, ScreenRecorderWide(path).c_str()), 0);
  EXPECT_EQ(rect_.left, 8);
  EXPECT_EQ(rect_.height, 120);
  int sent = 0;
  for (; now_ < 105000; now_ += 100) SendPicture(sent++);
  EXPECT_EQ(recorder_->GetRecordSeconds(), 5u);
  recorder_->PauseRecord(1);
  EXPECT_EQ(recorder_->PauseRecord(1), 0);  // twice is once
  std::vector<uint32_t> during;
  for (; now_ < 108000; now_ += 100) {
    SendPicture(99);
    during.push_back(recorder_->GetRecordSeconds());
  }
  for (uint32_t s : during) EXPECT_EQ(s, 5u);
  recorder_->PauseRecord(0);
  EXPECT_EQ(recorder_->GetRecordSeconds(), 5u);
  for (; now_ < 110000; now_ += 100) SendPicture(sent++);
  EXPECT_EQ(recorder_->GetRecordSeconds(), 7u);
  // A picture of another size is not written.
  SendPicture(0, 100);
  recorder_->StopRecord();
  const auto streams = record_test::ProbeStreams(path);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].frames, sent);
  // Pictures 100 ms apart on the clock, the pause left out: 7 s of video.
  const auto times = record_test::PacketTimes(path);
  ASSERT_EQ(times.size(), 1u);
  EXPECT_NEAR(times[0].back(), 6.9, 0.02);
}

// With audio, picture stamps follow the audio written, not the clock.
TEST_F(ScreenRecorderTest, PictureStampsFollowTheAudio) {
  const std::string path = dir_.File("av.mp4");
  ScreenRecordParam2 p = ScreenRecorderParam(true, true);
  ASSERT_EQ(recorder_->StartRecord2(&p, ScreenRecorderWide(path).c_str()), 0);
  std::vector<uint8_t> second(176400);
  for (int i = 0; i < 3; ++i) {
    SendPicture(i);
    now_ += 50;  // the clock hardly moves
    recorder_->WriteAudioData(second.data(), uint32_t(second.size()));
  }
  recorder_->StopRecord();
  const auto times = record_test::PacketTimes(path);
  ASSERT_EQ(times.size(), 2u);
  ASSERT_EQ(times[1].size(), 3u);
  EXPECT_NEAR(times[1][0], 0.0, 0.01);
  EXPECT_NEAR(times[1][1], 1.0, 0.01);
  EXPECT_NEAR(times[1][2], 2.0, 0.01);
}

// A second start with video while a capture runs fails and leaves the
// recorder stopped; the first file is finished and playable.
TEST_F(ScreenRecorderTest, SecondStartWhileRecordingFails) {
  const std::string first = dir_.File("first.mp4");
  ScreenRecordParam2 p = ScreenRecorderParam(false, true);
  ASSERT_EQ(recorder_->StartRecord2(&p, ScreenRecorderWide(first).c_str()), 0);
  SendPicture(1);
  EXPECT_EQ(recorder_->StartRecord2(&p, ScreenRecorderWide(dir_.File("second.mp4")).c_str()), kFail);
  EXPECT_EQ(record_test::ProbeStreams(first).at(0).frames, 1);
  // Stopped: a new start works again.
  ASSERT_EQ(recorder_->StartRecord2(&p, ScreenRecorderWide(dir_.File("third.mp4")).c_str()), 0);
  recorder_->StopRecord();
}

// The older start form records exactly what the newer one does with the
// video flag set: the same capture, the same start lines, the same file.
TEST_F(ScreenRecorderTest, OlderStartFormMakesTheSameRecording) {
  struct Run {
    CaptureRect rect;
    std::vector<std::string> start_lines;
    std::vector<record_test::StreamInfo> streams;
    std::vector<std::vector<double>> times;
  };
  ScreenRecordParam2 p2 = ScreenRecorderParam(true, true);
  p2.nLeft = 24;
  p2.nTop = 8;
  p2.nVideoBitRate = 250000;
  p2.nAudioBitRate = 96000;
  p2.hWnd = reinterpret_cast<void*>(0x5150);
  ScreenRecordParam p1;
  p1.nProfile = p2.nProfile;
  p1.bClipUponWnd = p2.bClipUponWnd;
  p1.hWnd = p2.hWnd;
  p1.nLeft = p2.nLeft;
  p1.nTop = p2.nTop;
  p1.nWidth = p2.nWidth;
  p1.nHeight = p2.nHeight;
  p1.nVideoFrameRate = p2.nVideoFrameRate;
  p1.nVideoBitRate = p2.nVideoBitRate;
  p1.bAudio = p2.bAudio;
  p1.nAudioSampleRate = p2.nAudioSampleRate;
  p1.nAudioChannels = p2.nAudioChannels;
  p1.nAudioBitsPerSample = p2.nAudioBitsPerSample;
  p1.nAudioBitRate = p2.nAudioBitRate;

  auto record = [&](const std::function<HRESULT(const wchar_t*)>& start, const std::string& name) {
    Run run;
    const std::string path = dir_.File(name);
    TakeLines();
    EXPECT_EQ(start(ScreenRecorderWide(path).c_str()), 0);
    run.rect = rect_;
    run.start_lines = LinesWith(TakeLines(), "screen recorder,");
    std::vector<uint8_t> tenth(17640);
    for (int i = 0; i < 5; ++i) {
      SendPicture(i);
      recorder_->WriteAudioData(tenth.data(), uint32_t(tenth.size()));
      now_ += 100;
    }
    recorder_->StopRecord();
    run.streams = record_test::ProbeStreams(path);
    run.times = record_test::PacketTimes(path);
    return run;
  };
  const Run newer = record([&](const wchar_t* f) { return recorder_->StartRecord2(&p2, f); }, "newer.mp4");
  const Run older = record([&](const wchar_t* f) { return recorder_->StartRecord(&p1, f); }, "older.mp4");
  ASSERT_EQ(newer.start_lines.size(), 2u) << "starting and succeeded";
  EXPECT_EQ(older.start_lines, newer.start_lines);
  EXPECT_NE(newer.start_lines[0].find("left = 24,right = 8,width = 160,height = 120,hasaudio = 1,hasvideo = 1"),
            std::string::npos)
      << newer.start_lines[0];
  EXPECT_EQ(older.rect.left, 24);
  EXPECT_EQ(older.rect.top, 8);
  EXPECT_EQ(older.rect.width, 160);
  EXPECT_EQ(older.rect.height, 120);
  ASSERT_EQ(newer.streams.size(), 2u);
  ASSERT_EQ(older.streams.size(), newer.streams.size());
  for (size_t i = 0; i < newer.streams.size(); ++i) {
    EXPECT_EQ(older.streams[i].frames, newer.streams[i].frames) << "stream " << i;
    EXPECT_DOUBLE_EQ(older.streams[i].duration, newer.streams[i].duration) << "stream " << i;
  }
  EXPECT_EQ(older.times, newer.times);

  EXPECT_EQ(recorder_->StartRecord(nullptr, L"x.mp4"), kPointer);
  EXPECT_EQ(recorder_->StartRecord(&p1, nullptr), kPointer);
}

// Every 15 s on the recorder's clock one line tells the rate pictures came
// at and one the bit rate of the audio offered, each with the recording's
// time then; none sooner.
TEST_F(ScreenRecorderTest, StatisticsLinesEveryFifteenSeconds) {
  ScreenRecordParam2 p = ScreenRecorderParam(false, true);
  ASSERT_EQ(recorder_->StartRecord2(&p, ScreenRecorderWide(dir_.File("stats.mp4")).c_str()), 0);
  auto pictures_until = [&](uint32_t end) {
    for (; now_ < end; now_ += 100) SendPicture(1);
  };
  pictures_until(114950);
  EXPECT_TRUE(LinesWith(TakeLines(), "FrameRate").empty()) << "not before 15 s";
  pictures_until(115050);  // the picture at 115000 closes the first window
  // 151 pictures (100000 to 115000) in 15000 ms; the clock has run 15 s.
  EXPECT_EQ(LinesWith(TakeLines(), "FrameRate"),
            std::vector<std::string>{"ScreenCapDataCallBack FrameRate: 10 fps,TimeStamp = 150000000.\n"});
  // Pictures dropped for their size still arrived: they count. 299 of them
  // (115100 to 130000) in the next 15000 ms.
  for (; now_ < 130050; now_ += 50) SendPicture(1, 64);
  EXPECT_EQ(LinesWith(TakeLines(), "FrameRate"),
            std::vector<std::string>{"ScreenCapDataCallBack FrameRate: 19 fps,TimeStamp = 300000000.\n"});
  recorder_->StopRecord();

  // Audio: 44.1 kHz stereo in 100 ms pieces; the audio time is that of the
  // audio written.
  ScreenRecordParam2 a = ScreenRecorderParam(true, false);
  ASSERT_EQ(recorder_->StartRecord2(&a, ScreenRecorderWide(dir_.File("stats-audio.mp4")).c_str()), 0);
  TakeLines();
  std::vector<uint8_t> tenth(17640);
  const uint32_t start = now_;
  for (; now_ < start + 14950; now_ += 100) recorder_->WriteAudioData(tenth.data(), uint32_t(tenth.size()));
  EXPECT_TRUE(LinesWith(TakeLines(), "WriteAudioData").empty()) << "not before 15 s";
  recorder_->WriteAudioData(tenth.data(), uint32_t(tenth.size()));
  // 151 × 17640 bytes in 15000 ms: 1420 kbit/s; 15.1 s of audio written.
  EXPECT_EQ(LinesWith(TakeLines(), "WriteAudioData"),
            std::vector<std::string>{"WriteAudioData br[1420 kbps] ts[151000000].\n"});
  recorder_->StopRecord();
}

// The module's own logger, "ZVRecord": registered with the log center of
// the framework that asks the module for a recorder, receiving the
// recorder's lines, and let go when the framework finds the module
// unloadable (asked directly, or by the framework's own release). A logger
// kept past its framework would write through a freed log center.
TEST(WAVRecordLogger, RegisteredWithTheModuleAndLetGoWhenItUnloads) {
  struct Writer : Zorvex::ILogWriter {
    void AppendLog(const char* text, uint32_t length, Zorvex::LogLevel) override {
      std::lock_guard<std::mutex> hold(mutex);
      lines.emplace_back(text, length);
      changed.notify_all();
    }
    bool WaitFor(const std::string& part) {
      std::unique_lock<std::mutex> hold(mutex);
      return changed.wait_for(hold, std::chrono::seconds(10), [&] {
        for (const std::string& line : lines)
          if (line.find(part) != std::string::npos) return true;
        return false;
      });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
  };
  FWAddComponentEntry(ZVDll_WAVRecord);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    IComponentFactory* factory = nullptr;
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory), S_OK);
    ILogCenter* center = nullptr;
    ASSERT_EQ(factory->QueryInterface(IID_ILogCenter, reinterpret_cast<void**>(&center)), S_OK);
    Writer writer;
    // Taken up by a logger of that name once one is registered.
    EXPECT_NE(center->AddLogWriter("ZVRecord", &writer), S_OK) << "no logger before a recorder is asked for";
    EXPECT_FALSE(wrecordfile::RecordLoggerAttached());

    IScreenRecorder* recorder = nullptr;
    ASSERT_EQ(factory->CreateComponent(CLSID_ScreenRecorder, IID_IScreenRecorder, nullptr,
                                       reinterpret_cast<void**>(&recorder)),
              S_OK);
    EXPECT_TRUE(wrecordfile::RecordLoggerAttached());
    ScreenRecordParam2 p = ScreenRecorderParam(true, false);
    p.nAudioBitsPerSample = 8;
    EXPECT_EQ(recorder->StartRecord2(&p, L"unused.mp4"), kFail);
    EXPECT_TRUE(writer.WaitFor("Failed to start screen recorder, 8-bit audio is not supported."));
    EXPECT_EQ(WDllCanUnloadNow_WAVRecord(), S_FALSE) << "a recorder is alive";
    EXPECT_TRUE(wrecordfile::RecordLoggerAttached());
    recorder->Release();

    if (round == 0) {
      EXPECT_EQ(WDllCanUnloadNow_WAVRecord(), S_OK);
      EXPECT_FALSE(wrecordfile::RecordLoggerAttached());
      EXPECT_NE(center->RemoveLogWriter("ZVRecord", &writer), S_OK) << "the logger was unregistered";
    } else {
      EXPECT_EQ(center->RemoveLogWriter("ZVRecord", &writer), S_OK) << "still registered";
    }
    center->Release();
    factory->Release();
    FWReleaseFrameWork();
    EXPECT_FALSE(wrecordfile::RecordLoggerAttached()) << "the framework's release let it go";
  }
  FWRemoveComponentEntry(ZVDll_WAVRecord);
}

// The module's entry and its component.
TEST(WAVRecordModule, EntryAndCreation) {
  ComponentDll dll{};
  EXPECT_EQ(ZVDll_WAVRecord(nullptr), static_cast<HRESULT>(0x80004003u));
  dll.size = 41;
  EXPECT_EQ(ZVDll_WAVRecord(&dll), kFail);
  dll.size = kComponentDllSize;
  ASSERT_EQ(ZVDll_WAVRecord(&dll), 0);
  uint32_t version = 0, count = 0, third = 7;
  ASSERT_EQ(dll.GetInfo(&version, &count, &third), 0);
  EXPECT_EQ(version, 0x1000001u);
  const ComponentTemplate* table = nullptr;
  ASSERT_EQ(dll.GetComponentObject(&table, &count), 0);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(table[0].name, "ScreenRecorder");
  EXPECT_TRUE(*table[0].clsid == CLSID_ScreenRecorder);
  // Without a component factory nothing is made.
  void* out = nullptr;
  EXPECT_EQ(dll.CreateComponent(CLSID_ScreenRecorder, IID_IScreenRecorder, nullptr, nullptr, &out), kFail);
  EXPECT_EQ(out, nullptr);
  // Directly made, it answers its interface.
  auto* recorder = new CScreenRecorder(nullptr, nullptr);
  recorder->NonDelegatingAddRef();
  IScreenRecorder* iface = nullptr;
  ASSERT_EQ(recorder->NonDelegatingQueryInterface(IID_IScreenRecorder, reinterpret_cast<void**>(&iface)), 0);
  EXPECT_EQ(iface->GetRecordSeconds(), 0u);
  iface->Release();
  recorder->NonDelegatingRelease();
}

// A real screen: Xvfb shows a pattern that moves once; the recording's
// decoded pictures each match one of the two shown patterns, both appear,
// in order.
TEST(ScreenRecorderX, RecordsTheScreen) {
  constexpr int kW = 320;
  constexpr int kH = 240;
  testing_x::XvfbServer server(kW, kH);
  if (!server.Ok()) GTEST_SKIP() << "no Xvfb";
  testing_x::PatternPainter painter(server.Name());
  ASSERT_TRUE(painter.Ok());
  painter.Paint(kW, kH, 0);
  setenv("DISPLAY", server.Name(), 1);
  TempDir dir;
  const std::string path = dir.File("screen.mp4");

  std::mutex mutex;
  std::condition_variable seen;
  int pictures = 0;
  auto* recorder = new CScreenRecorder(nullptr, nullptr);
  recorder->NonDelegatingAddRef();
  recorder->SetCaptureStarter([&](const CaptureRect& rect, int fps, PictureCallback cb) {
    return wrecordfile::StartScreenCapture(rect, fps, [&, cb](const uint8_t* pixels, uint32_t length) {
      cb(pixels, length);
      std::lock_guard<std::mutex> hold(mutex);
      ++pictures;
      seen.notify_all();
    });
  });
  auto wait_for = [&](int count) {
    std::unique_lock<std::mutex> hold(mutex);
    return seen.wait_for(hold, std::chrono::seconds(20), [&] { return pictures >= count; });
  };
  ScreenRecordParam2 p = ScreenRecorderParam(false, true, kW, kH, 30);
  ASSERT_EQ(recorder->StartRecord2(&p, ScreenRecorderWide(path).c_str()), 0);
  const bool first = wait_for(5);
  painter.Paint(kW, kH, 16);
  // Counted after the paint returned: these pictures show the moved bars.
  int after = 0;
  {
    std::lock_guard<std::mutex> hold(mutex);
    after = pictures + 1;
  }
  const bool second = wait_for(after + 5);
  recorder->StopRecord();
  recorder->NonDelegatingRelease();
  unsetenv("DISPLAY");
  ASSERT_TRUE(first && second);

  std::vector<uint8_t> expected[2];
  for (int k = 0; k < 2; ++k) {
    expected[k].resize(kW * kH * 3);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint32_t rgb = testing_x::PatternPainter::ExpectedPixel(x, y, k * 16);
        uint8_t* px = &expected[k][(y * kW + x) * 3];
        px[0] = uint8_t(rgb >> 16);
        px[1] = uint8_t(rgb >> 8);
        px[2] = uint8_t(rgb);
      }
  }
  const auto decoded = record_test::DecodePictures(path);
  ASSERT_GE(decoded.size(), 10u);
  int last_phase = 0;
  bool saw[2] = {false, false};
  for (const auto& pic : decoded) {
    ASSERT_EQ(pic.width, kW);
    const double psnr[2] = {record_test::Psnr(pic.rgb, expected[0]), record_test::Psnr(pic.rgb, expected[1])};
    const int phase = psnr[1] > psnr[0] ? 1 : 0;
    EXPECT_GE(psnr[phase], 28.0) << "picture at " << pic.seconds;
    EXPECT_GE(phase, last_phase) << "the pattern moved back at " << pic.seconds;
    last_phase = phase;
    saw[phase] = true;
  }
  EXPECT_TRUE(saw[0] && saw[1]);
}

}  // namespace
