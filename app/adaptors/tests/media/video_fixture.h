// The video engine as the meeting creates it: the framework with the
// audio/video device module, the synthetic camera and a tone device.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Client/public_zodivi/ZODivi/waudio/audiomanager/waudio_api.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/video_device.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/wavdevice_module.h"
#include "platform/audio/file_tone_backend.h"
#include "platform/video/camera.h"
#include "vezororod/framework/com_ptr.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace zvadaptors_test {

// Sets up the framework, the synthetic camera and a tone device once per test suite, and hands
// tests new components made by the shared factory. The state is static and belongs to this class,
// so suites that use it under different alias names share the same members and set them up in
// turn. Each test keeps the components it makes and must let them go before the suite is torn
// down.
class VideoEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The synthetic camera setting is global to the process; it is kept here so that
    // TearDownTestSuite can put it back.
    saved_camera_ = platform::video::GetSyntheticCamera();
    platform::video::SyntheticCameraConfig camera;
    camera.enabled = true;
    platform::video::SetSyntheticCamera(camera);
    WAudio_SetBackendFactory([]() -> std::unique_ptr<platform::audio::AudioDeviceBackend> {
      platform::audio::FileToneConfig config;
      config.paced = false;
      return std::make_unique<platform::audio::FileToneBackend>(config);
    });
    FWAddComponentEntry(ZVDll_WAVDevice);
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
  }
  static void TearDownTestSuite() {
    if (factory_ != nullptr) factory_->Release();
    // Cleared because the next suite on this fixture reuses the same static pointer.
    factory_ = nullptr;
    FWReleaseFrameWork();
    FWRemoveComponentEntry(ZVDll_WAVDevice);
    WAudio_SetBackendFactory(nullptr);
    platform::video::SetSyntheticCamera(saved_camera_);
  }
  // Uses EXPECT because a GoogleTest ASSERT returns without a value and cannot stand in a function
  // that returns one. A failed creation therefore does not stop the test, and the caller has to
  // check the pointer.
  FRAMEWORKSDK::ComPtr<IVideoDevice> MakeCamera() {
    FRAMEWORKSDK::ComPtr<IVideoDevice> camera;
    EXPECT_EQ(factory_->CreateComponent(CLSID_VideoDevice, IID_IVideoDevice, nullptr, camera.PutVoid()), S_OK);
    return camera;
  }
  FRAMEWORKSDK::ComPtr<IVideoRenderManager> MakeRemoteRenders() {
    FRAMEWORKSDK::ComPtr<IVideoRenderManager> renders;
    EXPECT_EQ(factory_->CreateComponent(CLSID_VideoRenderManager, IID_IVideoRenderManager, nullptr,
                                        renders.PutVoid()),
              S_OK);
    return renders;
  }
  // Starts from the device's defaults and overrides only size, frame rates and key frame interval.
  // Tests compare against 320, 240 and 10, so a change here must be made there too.
  static Video_Param Small() {
    Video_Param p = av_device::CVideoDevice::DefaultParam();
    p.CapParam.nWidth = 320;
    p.CapParam.nHeight = 240;
    p.CapParam.nFrameRate = 30;
    p.EncParam.nFrameRate = 30;
    p.EncParam.nKeyFrameInterval = 10;
    return p;
  }

  static IComponentFactory* factory_;
  static platform::video::SyntheticCameraConfig saved_camera_;
};

}  // namespace zvadaptors_test
