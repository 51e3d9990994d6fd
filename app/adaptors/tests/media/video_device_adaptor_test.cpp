// The camera adaptor over the real video device with the synthetic camera.
#include "app/adaptors/media/video_device_adaptor.h"

#include <gtest/gtest.h>

#include "app/adaptors/tests/media/video_fixture.h"

namespace zvadaptors_test {
// Defines the shared fixture's static members, which its header only declares, and then tests the
// camera adaptor on the one synthetic camera. The program needs exactly one such definition,
// however many test files use the fixture. One test checks how positions map to device ids and
// what is answered once the lookup yields null. The other sends capture settings through the
// adaptor and reads them back from the running capture.
IComponentFactory* VideoEngineTest::factory_ = nullptr;
platform::video::SyntheticCameraConfig VideoEngineTest::saved_camera_;
}  // namespace zvadaptors_test

namespace zvadaptors {
namespace {

using VideoDeviceAdaptorTest = zvadaptors_test::VideoEngineTest;

TEST_F(VideoDeviceAdaptorTest, CamerasAreCountedNamedAndMappedToTheirIds) {
  FRAMEWORKSDK::ComPtr<IVideoDevice> camera = MakeCamera();
  ASSERT_TRUE(camera);
  IVideoDevice* meeting = camera.Get();
  // Captured by reference, so clearing the local pointer later changes what the live adaptor
  // finds.
  auto adaptor = VideoDeviceAdaptor::initWithLookup([&meeting] { return meeting; });
  ASSERT_NE(adaptor, nullptr);
  ASSERT_EQ(adaptor->getCapDevicesCount(), 1);
  std::string name;
  EXPECT_EQ(adaptor->getCapDeviceInfo(0, &name, 1), S_OK);
  EXPECT_FALSE(name.empty());
  struct Case {
    int64_t position;
    int64_t id;
  };
  // With one camera only position 0 has an id; 1 is the first position past the end, and it gives
  // -1 just as a negative position does.
  for (const Case& c : {Case{0, 0}, Case{1, -1}, Case{-1, -1}, Case{12, -1}, Case{13, -1}})
    EXPECT_EQ(adaptor->GetCapDeviceIDByIndex(c.position), c.id) << c.position;

  // The refusal value differs by call: 0 for the count and startCapture, -1 for the id, 1 for
  // stopCapture and addDataSink. The camera object itself is still alive here; only the lookup has
  // changed.
  meeting = nullptr;  // the meeting released its cameras
  EXPECT_EQ(adaptor->getCapDevicesCount(), 0);
  EXPECT_EQ(adaptor->GetCapDeviceIDByIndex(0), -1);
  EXPECT_EQ(adaptor->stopCapture(), 1);
  EXPECT_EQ(adaptor->addDataSink(nullptr, 0), 1);
  EXPECT_EQ(adaptor->startCapture(Video_CapEnc_ParamObj{}), 0);
}

TEST_F(VideoDeviceAdaptorTest, ParameterObjectsRoundTripThroughTheRunningCapture) {
  EXPECT_EQ(VideoDeviceAdaptor::Video_CapEnc_ParamObjToVideo_CapEnc_Param(Video_CapEnc_ParamObj{}), Video_Param{})
      << "a new object is an all-zero record";

  FRAMEWORKSDK::ComPtr<IVideoDevice> camera = MakeCamera();
  IVideoDevice* meeting = camera.Get();
  auto adaptor = VideoDeviceAdaptor::initWithLookup([meeting] { return meeting; });
  ASSERT_NE(adaptor, nullptr);
  Video_CapEnc_ParamObj asked;
  VideoDeviceAdaptor::Video_CapEnc_ParamToVideo_CapEnc_ParamObj(Small(), &asked);
  // Set on top of the values from Small(), so the read-back covers a flag as well as numbers.
  asked.videoCaptureParamObj.bVFlip = true;
  ASSERT_EQ(adaptor->startCapture(asked), S_OK);
  Video_CapEnc_ParamObj running;
  ASSERT_EQ(adaptor->getParam(&running), S_OK);
  EXPECT_EQ(running.videoCaptureParamObj.nWidth, 320);
  EXPECT_EQ(running.videoCaptureParamObj.nHeight, 240);
  EXPECT_TRUE(running.videoCaptureParamObj.bVFlip);
  // Shows that the encoder half of the record is carried too, not just the capture half.
  EXPECT_EQ(running.videoEncoderParamObj.nKeyFrameInterval, 10);
  // An overlay text longer than the component's buffer is cut, not refused.
  EXPECT_EQ(adaptor->setText(std::string(400, 'x')), S_OK);
  EXPECT_EQ(adaptor->stopCapture(), S_OK);
}

}  // namespace
}  // namespace zvadaptors
