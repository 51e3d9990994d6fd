// The camera capture source over the synthetic camera: frames reach the
// sink, the encoded-stream recording lands in the data folder and plays;
// the device list's source-change decisions.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCapture/tests/test_codecs.h"
#include "Client/public_zodivi/ZODivi/avdevice_video/video_capture_devices.h"
#include "platform/paths.h"
#include "platform/video/camera.h"

namespace {

using capturetest::Codecs;

// Counts encoded frames without looking at them. The count is guarded because frames arrive on the
// stream's thread while the test waits on its own.
struct VideoCaptureSink : IVideoDataSink {
  std::mutex m;
  std::condition_variable cv;
  int frames = 0;
  int OnVideoData(uint64_t, const uint8_t*, uint32_t, int8_t) override {
    std::lock_guard<std::mutex> hold(m);
    ++frames;
    cv.notify_all();
    return 0;
  }
  bool WaitFrames(int n) {
    std::unique_lock<std::mutex> hold(m);
    return cv.wait_for(hold, std::chrono::seconds(30), [&] { return frames >= n; });
  }
};

// Gives each test a synthetic camera and a temporary data folder of its own, then puts back the
// camera settings and the environment variable, both of which are process-wide and would leak into
// later tests.
class CameraSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = platform::video::GetSyntheticCamera();
    platform::video::SyntheticCameraConfig config;
    config.enabled = true;
    platform::video::SetSyntheticCamera(config);
    // Must be a writable array, since mkdtemp replaces the X characters in place with the name it
    // chose.
    char pattern[] = "/tmp/zorvex-camsrc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    const char* old = std::getenv("ZORVEX_DATA_DIR");
    // Copied before setenv runs, because the pointer from getenv may no longer be valid once the
    // variable changes. The separate flag tells a variable that was set but empty from one that
    // was not set at all.
    old_data_ = old ? old : "";
    had_data_ = old != nullptr;
    setenv("ZORVEX_DATA_DIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    platform::video::SetSyntheticCamera(saved_);
    if (had_data_)
      setenv("ZORVEX_DATA_DIR", old_data_.c_str(), 1);
    else
      unsetenv("ZORVEX_DATA_DIR");
    std::filesystem::remove_all(folder_);
  }
  static Video_Param Param() {
    Video_Param p;
    p.CapParam.nWidth = 320;
    p.CapParam.nHeight = 240;
    p.CapParam.nFrameRate = 30;
    p.EncParam.nEncoderID = VIDEO_CODEC_H264;
    p.EncParam.nEncoderMode = 1;
    p.EncParam.nBitRate = 300000;
    p.EncParam.nKeyFrameInterval = 30;
    return p;
  }

  platform::video::SyntheticCameraConfig saved_;
  std::string folder_, old_data_;
  bool had_data_ = false;
};

TEST_F(CameraSourceTest, RecordingLandsInTheDataFolderAndPlays) {
  Codecs codecs(false);
  av_device::CVideoCaptureDevices devices;
  devices.UpdateVideoCaptureDevice();
  VideoCaptureSink sink;
  Video_Param param = Param();
  av_device::IVideoCapture* capture = nullptr;
  ASSERT_EQ(devices.CreateVideoCapture(5, &param, &sink, &capture), 0);
  ASSERT_NE(capture, nullptr);
  capture->EnableDataSink(1);
  ASSERT_EQ(capture->StartRecordCapEnc(), 0);
  // The path is fetched now because the source is deleted before the file is examined. The cast
  // holds because CreateVideoCapture builds a CVideoCapture.
  const std::string path = static_cast<av_device::CVideoCapture*>(capture)->RecordingPath();
  ASSERT_TRUE(sink.WaitFrames(20));
  // Closes the file, which writes out what stdio still buffers, so ffprobe reads the complete
  // recording.
  EXPECT_EQ(capture->StopRecordCapEnc(), 0);
  devices.DestroyVideoCapture(capture);

  // Searching backwards from position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(path.rfind(folder_ + "/log/", 0), 0u) << path;
  EXPECT_NE(path.find("-320x240.264"), std::string::npos) << path;
  ASSERT_TRUE(std::filesystem::exists(path));
  // For a good recording ffprobe prints one line such as "320,240,20": width, height and the
  // number of frames it could decode.
  const std::string command = "ffprobe -v error -f h264 -count_frames -select_streams v:0 -show_entries "
                              "stream=width,height,nb_read_frames -of csv=p=0 '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256] = {};
  const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
  // The pipe is closed before the read is asserted, so a failed read does not leave the child
  // process behind.
  EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 0);
  ASSERT_TRUE(read);
  int w = 0, h = 0, frames = 0;
  ASSERT_EQ(std::sscanf(line, "%d,%d,%d", &w, &h, &frames), 3) << line;
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  // Fewer than the 20 frames waited for, because the sink was enabled before recording began and
  // may have counted frames that are not in the file.
  EXPECT_GE(frames, 15);
}

// StartCapture is never called, so there is no stream handle: calls that need one answer E_FAIL,
// while the input count, the capabilities and stopping still give their plain answers. The source
// is made with new because Release deletes it.
TEST_F(CameraSourceTest, WithoutAStreamOperationsFail) {
  auto* capture = new av_device::CVideoCapture(1);
  Video_Param p;
  EXPECT_EQ(capture->GetParam(&p), static_cast<int32_t>(0x80004005));
  EXPECT_EQ(capture->SetVideoBitRate(1000), static_cast<int32_t>(0x80004005));
  EXPECT_EQ(capture->GetVideoInputCount(), 0);
  av_device::VideoEncSourceCaps caps;
  EXPECT_EQ(capture->GetCapabilities(&caps), 0);
  EXPECT_EQ(caps.dwCaps, 1u);
  EXPECT_EQ(capture->StopCapture(), 0);
  capture->Release();
}

TEST_F(CameraSourceTest, DeviceListAndSourceChangeDecisions) {
  av_device::CVideoCaptureDevices devices;
  devices.UpdateVideoCaptureDevice();
  // Room for two entries, so a result of 1 means that one camera was found, not that the array was
  // full.
  av_device::CameraDeviceInfo info[2];
  ASSERT_EQ(devices.GetVideoCapDevInfo(info, 2), 1) << "the synthetic camera alone";
  EXPECT_EQ(info[0].nIndex, 0);
  struct Case {
    int old_index, new_index;
    bool recreate;
  };
  // Only index 0 is in the list. From unknown 5 to known 0 a new source is needed; a target that
  // is not listed, 5 or 9, never asks for one, whatever the old index was.
  const Case cases[] = {{0, 0, false}, {5, 0, true}, {0, 5, false}, {7, 9, false}};
  for (const Case& c : cases)
    EXPECT_EQ(devices.NeedRecreateVideoCapture(c.old_index, c.new_index), c.recreate)
        << c.old_index << " -> " << c.new_index;
  wchar_t name[63];
  // A marker that any write to the start of the buffer would replace. The size of 63 passes the
  // wrapper's own argument check, so the call does reach the capture API.
  name[0] = L'x';
  EXPECT_EQ(devices.GetVideoCapDevInfo(0, name, 63), 0);
  EXPECT_EQ(name[0], L'x') << "a buffer under 64 characters is left alone";
}

}  // namespace
