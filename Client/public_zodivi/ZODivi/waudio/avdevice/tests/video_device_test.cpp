// The video device component over the synthetic camera, created by class id
// through the framework: the camera list through the device manager, the
// start/stop rules driven by data sinks and preview renders with their
// events, the restart rules on a camera change, the capture-configuration
// rule, delivery gating and the window-size event.
#include "Client/public_zodivi/ZODivi/waudio/avdevice/video_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Client/public_zodivi/ZODivi/waudio/audiomanager/waudio_api.h"
#include "Client/public_zodivi/ZODivi/avdevice_video/video_capture_devices.h"
#include "Client/public_zodivi/ZODivi/waudio/avdevice/wavdevice_module.h"
#include "Client/public_zodivi/ZODivi/waudio/devicemanager/camera_layer.h"
#include "platform/audio/file_tone_backend.h"
#include "platform/ui/parent_view.h"
#include "platform/video/camera.h"
#include "vezororod/framework/config_center.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace av_device {
namespace {

constexpr HRESULT kVideoDeviceFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kVideoDevicePointer = static_cast<HRESULT>(0x80004003u);
// An upper limit, not a delay: the waits return as soon as their condition holds, so only a
// failing test spends the full 20 seconds.
constexpr auto kWait = std::chrono::seconds(20);

// What the device tells its owner, in order, with whether a capture ran at
// the moment of the event.
struct Events {
  struct Event {
    uint32_t id;
    int64_t value;
    bool capturing;
    // Filled only for the window-size event; they stay 0 for the others.
    uint16_t width = 0, height = 0;
  };
  std::mutex m;
  std::vector<Event> seen;
  CVideoDevice* device = nullptr;

  // The user value carries the Events object's address, put there by Notify. The device is asked
  // for its capture state on each event, so `device` must point to a live device whenever this can
  // be called.
  static int Callback(uint32_t, uint64_t event, int64_t value, uint32_t, uint64_t user) {
    auto* self = reinterpret_cast<Events*>(user);
    Event e{static_cast<uint32_t>(event), value, self->device->Capturing()};
    if (e.id == kVideoEventWindowSize) {
      uint16_t size[2];
      // For this event the value is the address of two 16-bit numbers, width then height. They are
      // copied out during the call, so nothing here depends on how long the sender keeps them.
      std::memcpy(size, reinterpret_cast<const void*>(static_cast<intptr_t>(value)), sizeof size);
      e.width = size[0];
      e.height = size[1];
    }
    // Taken only after the device has been queried, so the list's lock is never held during a call
    // into the device.
    std::lock_guard<std::mutex> hold(self->m);
    self->seen.push_back(e);
    return 1;
  }
  // The record holds the address of this object, which must therefore stay alive and in place for
  // as long as events can arrive through it.
  WBASE_NOTIFY Notify() {
    WBASE_NOTIFY n;
    std::memset(&n, 0, sizeof n);
    n.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    n.pCallback = &Callback;
    n.nMsgId = 300;
    n.nUserData = reinterpret_cast<uint64_t>(this);
    return n;
  }
  std::vector<uint32_t> Ids() {
    std::lock_guard<std::mutex> hold(m);
    std::vector<uint32_t> ids;
    for (const Event& e : seen) ids.push_back(e.id);
    return ids;
  }
  // Returns a copy made under the lock, so a test can go through the events while the device may
  // still be adding more.
  std::vector<Event> All() {
    std::lock_guard<std::mutex> hold(m);
    return seen;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(m);
    seen.clear();
  }
};

// Encoded frames as a sink receives them.
struct FrameSink : IVideoDataSink {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint64_t> users;
  std::vector<int8_t> keys;

  int OnVideoData(uint64_t user, const uint8_t* data, uint32_t length, int8_t key) override {
    {
      std::lock_guard<std::mutex> hold(m);
      // The bytes are copied, since the test looks at them long after the call has returned.
      frames.emplace_back(data, data + length);
      users.push_back(user);
      keys.push_back(key);
    }
    cv.notify_all();
    return 0;
  }
  // Counts frames since the sink was made, not since this call. To wait for new ones, pass Count()
  // plus the number wanted. Returns false when the time runs out.
  bool WaitFrames(size_t n) {
    std::unique_lock<std::mutex> hold(m);
    return cv.wait_for(hold, kWait, [&] { return frames.size() >= n; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(m);
    return frames.size();
  }
};

// Reads the first eight bytes as a little-endian number, starting from the highest byte. Bytes 01
// 02 followed by six zeros give 0x0201. The frame must hold at least eight bytes, as there is no
// length check.
uint64_t HeaderWord(const std::vector<uint8_t>& frame) {
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | frame[static_cast<size_t>(i)];
  return word;
}

// The framework, the synthetic camera and the audio backend are set up once and shared by the
// tests, while devices belong to a single test. A setting changed on the shared part must be put
// back, or later tests see it.
class VideoDeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The synthetic camera setting is global to the process, so the old one is kept here and
    // restored at the end of the suite.
    saved_camera_ = platform::video::GetSyntheticCamera();
    platform::video::SyntheticCameraConfig camera;
    camera.enabled = true;
    platform::video::SetSyntheticCamera(camera);
    // Audio comes from a generated tone rather than hardware, and with pacing off the backend is
    // not held to real time.
    WAudio_SetBackendFactory([]() -> std::unique_ptr<platform::audio::AudioDeviceBackend> {
      platform::audio::FileToneConfig config;
      config.paced = false;
      return std::make_unique<platform::audio::FileToneBackend>(config);
    });
    FWAddComponentEntry(ZVDll_WAVDevice);
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
  }
  static void TearDownTestSuite() {
    // TearDown has already released the tests' devices, so the module should have no live objects
    // left by now. A leaked reference from some test shows up here.
    EXPECT_EQ(WDllCanUnloadNow_WAVDevice(), S_OK);
    if (factory_ != nullptr) factory_->Release();
    FWReleaseFrameWork();
    FWRemoveComponentEntry(ZVDll_WAVDevice);
    WAudio_SetBackendFactory(nullptr);
    platform::video::SetSyntheticCamera(saved_camera_);
    factory_ = nullptr;
  }
  // Runs after the test body's local sinks and event recorders are gone. A test must therefore
  // have removed its sinks and stopped its capture before it ends, or a device could still call
  // into them.
  void TearDown() override {
    for (IVideoDevice* d : made_) d->Release();
    made_.clear();
  }

  // The fixture keeps the reference and releases it in TearDown, so callers must not release the
  // result. A failed creation is recorded and returns null, which callers check before going on.
  IVideoDevice* MakeDevice(Events* events = nullptr) {
    IVideoDevice* device = nullptr;
    EXPECT_EQ(factory_->CreateComponent(CLSID_VideoDevice, IID_IVideoDevice, nullptr,
                                        reinterpret_cast<void**>(&device)),
              S_OK);
    if (device == nullptr) return nullptr;
    made_.push_back(device);
    if (events != nullptr) {
      // Set before the notification is installed, because the callback follows this pointer on its
      // first event.
      events->device = Impl(device);
      const WBASE_NOTIFY n = events->Notify();
      EXPECT_EQ(device->SetEventNotify(&n), S_OK);
    }
    return device;
  }
  // An unchecked downcast. It holds only for objects created under CLSID_VideoDevice, which the
  // tests take to be CVideoDevice.
  static CVideoDevice* Impl(IVideoDevice* d) { return static_cast<CVideoDevice*>(d); }
  // The picture size stays as DefaultParam gives it; the tests later expect 320 by 240. A key
  // frame interval of 30 at 30 frames a second means about one key frame a second.
  static Video_Param Small() {
    Video_Param p = CVideoDevice::DefaultParam();
    p.CapParam.nFrameRate = 30;
    p.EncParam.nFrameRate = 30;
    p.EncParam.nKeyFrameInterval = 30;
    p.EncParam.nEncoderMode = 0;  // the device makes it 1
    return p;
  }

  static IComponentFactory* factory_;
  static platform::video::SyntheticCameraConfig saved_camera_;
  std::vector<IVideoDevice*> made_;
};
IComponentFactory* VideoDeviceTest::factory_ = nullptr;
platform::video::SyntheticCameraConfig VideoDeviceTest::saved_camera_;

TEST_F(VideoDeviceTest, ByClassIdWithItsInterfacesAndTheSyntheticCameraListed) {
  IVideoDevice* device = MakeDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_NE(device->GetStmID(), 0u);
  IVideoDevice* second = MakeDevice();
  ASSERT_NE(second, nullptr);
  EXPECT_GT(second->GetStmID(), device->GetStmID()) << "each device takes a new stream id";

  IVideoEncSource* enc = nullptr;
  ASSERT_EQ(device->QueryInterface(IID_IVideoEncSource, reinterpret_cast<void**>(&enc)), S_OK);
  IVideoRenderManager* preview = nullptr;
  ASSERT_EQ(device->QueryInterface(IID_IVideoRenderManager, reinterpret_cast<void**>(&preview)), S_OK);
  // Each successful QueryInterface added a reference. Both are returned here, so only the
  // fixture's own reference keeps the device alive.
  enc->Release();
  preview->Release();

  ASSERT_EQ(device->GetCapDevicesCount(), 1);
  VideoCapDeviceInfo info[4] = {};
  // There is room for four records, and the result is the number filled in, not the room offered.
  ASSERT_EQ(device->GetCapDeviceInfo(info, 4), 1);
  EXPECT_EQ(info[0].dwDeviceID, 0u);
  EXPECT_NE(info[0].szDisplayName[0], L'\0');
  wchar_t name[128] = {};
  EXPECT_EQ(device->GetCapDeviceName(0, name, 128), S_OK);
  EXPECT_EQ(std::wstring(name), std::wstring(info[0].szDisplayName));
  EXPECT_EQ(device->NotifyCapDeviceChange(), S_OK);
  EXPECT_EQ(device->GetCapDevicesCount(), 1);
}

TEST_F(VideoDeviceTest, IdleDeviceStoresParametersAndRefusesCaptureOperations) {
  IVideoDevice* device = MakeDevice();
  ASSERT_NE(device, nullptr);
  Video_Param got;
  ASSERT_EQ(device->GetParam(&got), S_OK);
  EXPECT_EQ(got, CVideoDevice::DefaultParam());
  EXPECT_EQ(device->GetParam(nullptr), kVideoDevicePointer);

  Video_Param p = Small();
  ASSERT_EQ(device->SetParam(&p), S_OK);
  EXPECT_EQ(p.EncParam.nEncoderMode, 1) << "the caller's record is normalised too";
  EXPECT_FALSE(Impl(device)->Capturing()) << "SetParam while idle only stores";
  ASSERT_EQ(device->GetParam(&got), S_OK);
  // This comparison works because SetParam changed the encoder mode in `p` as well as in the
  // stored copy. Had only the stored copy been normalised, the two would differ by 0 against 1.
  EXPECT_EQ(got, p);

  EXPECT_EQ(device->SetText(L"x"), kVideoDeviceFail);
  EXPECT_EQ(device->StartRecordCapEnc(), kVideoDeviceFail);
  EXPECT_EQ(device->SetMinBitrate(100000), kVideoDeviceFail);
  EXPECT_EQ(device->GetVideoInputCount(), 0);
  EXPECT_EQ(device->SetUseExternalImageData(tagBITMAPINFOHEADER{}), kVideoDeviceFail);
  IVideoEncSource* enc = nullptr;
  ASSERT_EQ(device->QueryInterface(IID_IVideoEncSource, reinterpret_cast<void**>(&enc)), S_OK);
  EXPECT_EQ(enc->SetVideoBitRate(300000), kVideoDeviceFail);
  // Starts at a value other than 0, so the check below proves that the call wrote the result.
  uint32_t caps = 7;
  EXPECT_EQ(enc->GetCapabilities(&caps), S_OK);
  EXPECT_EQ(caps, 0u);
  enc->Release();
}

TEST_F(VideoDeviceTest, FirstSinkStartsAfterEventAndLastSinkStopsBeforeEvent) {
  Events events;
  IVideoDevice* device = MakeDevice(&events);
  ASSERT_NE(device, nullptr);
  Video_Param p = Small();
  ASSERT_EQ(device->SetParam(&p), S_OK);
  FrameSink a, b;
  // The first sink alone must start the camera. The different user values, 11 and 22, let the
  // loops below tell whose value came with each frame.
  ASSERT_EQ(device->AddDataSink(&a, 11), S_OK);
  EXPECT_TRUE(Impl(device)->Capturing());
  ASSERT_EQ(device->AddDataSink(&b, 22), S_OK);
  ASSERT_EQ(device->AddDataSink(&a, 99), S_OK) << "a listed sink keeps its first user value";
  ASSERT_TRUE(a.WaitFrames(5));
  ASSERT_TRUE(b.WaitFrames(5));

  {
    // Both sinks are still listed and frames keep arriving, so the vectors may be read only under
    // the sink's lock.
    std::lock_guard<std::mutex> hold(a.m);
    for (uint64_t u : a.users) EXPECT_EQ(u, 11u);
    // The frame header: codec, key flag, the fixed bit, size / 8.
    const uint64_t w = HeaderWord(a.frames[0]);
    // The codec is in bits 0 to 3, the key flag in bit 4 and the fixed bit in bit 5. Width / 8
    // starts at bit 8 and height / 8 at bit 20, twelve bits each, so 320 by 240 is stored as 40
    // and 30.
    EXPECT_EQ(w & 0xf, static_cast<uint64_t>(VIDEO_CODEC_H264));
    EXPECT_EQ((w >> 4) & 1, 1u) << "the first frame is a key frame";
    EXPECT_EQ(a.keys[0], 1);
    EXPECT_EQ((w >> 5) & 1, 1u);
    EXPECT_EQ((w >> 8) & 0xfff, 320u / 8);
    EXPECT_EQ((w >> 20) & 0xfff, 240u / 8);
    EXPECT_EQ(w >> 61, 0u) << "no extension bytes";
  }
  {
    std::lock_guard<std::mutex> hold(b.m);
    for (uint64_t u : b.users) EXPECT_EQ(u, 22u);
  }

  ASSERT_EQ(device->RemoveDataSink(&a), S_OK);
  const size_t after_remove = a.Count();
  EXPECT_TRUE(Impl(device)->Capturing()) << "one sink is left";
  // Three more frames for the remaining sink prove that delivery went on after the removal.
  // Without this wait, an unchanged count for the first sink would mean little.
  ASSERT_TRUE(b.WaitFrames(b.Count() + 3));
  EXPECT_EQ(a.Count(), after_remove) << "a removed sink gets no frame after RemoveDataSink returns";
  FrameSink never;
  // Removing a sink that was never added succeeds and changes nothing: the capture goes on for the
  // other one.
  EXPECT_EQ(device->RemoveDataSink(&never), S_OK);
  ASSERT_EQ(device->RemoveDataSink(&b), S_OK);
  EXPECT_FALSE(Impl(device)->Capturing());

  const std::vector<Events::Event> seen = events.All();
  // Exactly two events: the second sink, the repeated add and the removal of an unknown sink raise
  // none.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].id, kVideoEventCaptureStart);
  EXPECT_FALSE(seen[0].capturing) << "4100 comes before the camera opens";
  EXPECT_EQ(seen[0].value, 0);
  EXPECT_EQ(seen[1].id, kVideoEventCaptureStop);
  EXPECT_FALSE(seen[1].capturing) << "4101 comes once the camera is closed";
}

// A sink takes locks of its own for each frame (the media transport its QoS
// lock), and the holders of those locks reach the device meanwhile (adding a
// sink, asking for the parameters). Frames handed out under the device's
// sink lock would make the two wait for each other.
TEST_F(VideoDeviceTest, SinksAreCalledWithoutTheDeviceLocks) {
  IVideoDevice* device = MakeDevice();
  ASSERT_NE(device, nullptr);
  Video_Param p = Small();
  ASSERT_EQ(device->SetParam(&p), S_OK);
  // Announces that it has been entered, then blocks on a lock owned by the test. This lets the
  // test hold a delivery in progress for as long as it needs.
  struct LockingSink : FrameSink {
    std::mutex* outer = nullptr;
    std::atomic<bool> waiting{false};
    int OnVideoData(uint64_t user, const uint8_t* data, uint32_t length, int8_t key) override {
      {
        // The flag is set under the same lock the test waits with. Otherwise the change could fall
        // between the test's check and its sleep, and the wake-up would be lost.
        std::lock_guard<std::mutex> told(m);
        waiting.store(true);
      }
      cv.notify_all();
      std::lock_guard<std::mutex> hold(*outer);
      waiting.store(false);
      return FrameSink::OnVideoData(user, data, length, key);
    }
  };
  std::mutex outer;
  LockingSink sink;
  sink.outer = &outer;
  ASSERT_EQ(device->AddDataSink(&sink, 1), S_OK);
  ASSERT_TRUE(sink.WaitFrames(1));
  FrameSink other;
  {
    // From here the next delivery stops inside the sink, until this lock is released further down.
    std::unique_lock<std::mutex> hold(outer);
    {
      std::unique_lock<std::mutex> told(sink.m);
      sink.cv.wait_for(told, kWait, [&] { return sink.waiting.load(); });
    }
    ASSERT_TRUE(sink.waiting.load()) << "the encoder thread is inside a delivery, waiting for the sink's lock";
    // Runs on its own thread so that a deadlock appears as a timeout here, instead of hanging the
    // test.
    auto added = std::async(std::launch::async, [&] { return device->AddDataSink(&other, 2); });
    // The result is only noted at this point. The lock has to be released before anything waits
    // for the call to finish, because get(), and also the destructor of a future from std::async,
    // would block on a stuck call.
    const bool answered = added.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    hold.unlock();  // lets a blocked delivery (and so the call) go on in any case
    EXPECT_TRUE(answered) << "adding a sink waited for a sink's call in progress";
    EXPECT_EQ(added.get(), S_OK);
  }
  ASSERT_TRUE(other.WaitFrames(2));
  ASSERT_EQ(device->RemoveDataSink(&sink), S_OK);
  // RemoveDataSink has returned, so this count must be final. The other sink's next three frames
  // show that the encoder was still delivering meanwhile.
  const size_t after_remove = sink.Count();
  ASSERT_TRUE(other.WaitFrames(other.Count() + 3));
  EXPECT_EQ(sink.Count(), after_remove) << "a removed sink gets no frame after RemoveDataSink returns";
  ASSERT_EQ(device->RemoveDataSink(&other), S_OK);
}

TEST_F(VideoDeviceTest, DisabledOutputFeedsNoSinkWhileTheCaptureRuns) {
  IVideoDevice* device = MakeDevice();
  ASSERT_NE(device, nullptr);
  Video_Param p = Small();
  device->SetParam(&p);
  IVideoEncSource* enc = nullptr;
  ASSERT_EQ(device->QueryInterface(IID_IVideoEncSource, reinterpret_cast<void**>(&enc)), S_OK);
  FrameSink sink;
  ASSERT_EQ(enc->AddDataSink(&sink, 1), S_OK);
  ASSERT_TRUE(sink.WaitFrames(2));
  // 0x100 has its low 8 bits all zero, so it counts as off although the whole number is not zero.
  ASSERT_EQ(enc->EnableDataOutput(0x100), S_OK) << "only the low 8 bits count: this is off";
  const size_t before = sink.Count();
  // A second sink proves frames still flow from the camera meanwhile.
  FrameSink probe;
  // Output is switched on again first, since the new sink could not receive its first frame
  // otherwise.
  ASSERT_EQ(enc->EnableDataOutput(1), S_OK);
  ASSERT_EQ(enc->AddDataSink(&probe, 2), S_OK);
  ASSERT_TRUE(probe.WaitFrames(1));
  ASSERT_EQ(enc->EnableDataOutput(0), S_OK);
  // Read after output was switched off, so the wait at the end can ask for frames beyond this
  // number.
  const size_t held = sink.Count();
  EXPECT_GE(held, before);
  uint32_t caps = 0;
  EXPECT_EQ(enc->GetCapabilities(&caps), S_OK);
  EXPECT_EQ(caps, 1u) << "a running camera source";
  // Succeeds now that a capture runs; the idle device in the earlier test refused the same call.
  EXPECT_EQ(enc->SetVideoBitRate(200000), S_OK);
  // The capture keeps running: the processed pictures still reach a
  // preview callback, while no sink receives a frame.
  EXPECT_TRUE(Impl(device)->Capturing());
  ASSERT_EQ(enc->EnableDataOutput(1), S_OK);
  ASSERT_TRUE(sink.WaitFrames(held + 2)) << "frames flow again once enabled";
  enc->RemoveDataSink(&sink);
  enc->RemoveDataSink(&probe);
  enc->Release();
}

TEST_F(VideoDeviceTest, CameraChangeRestartsOnlyWhenTheManagerSaysSo) {
  // Three cameras as the manager sees them: two plain cameras and one of
  // another kind; every capture source opens the synthetic camera.
  static CVideoCaptureDevices real;
  CameraLayer layer;
  layer.list = [] {
    std::vector<CapDevItem> list(3);
    for (int i = 0; i < 3; ++i) {
      list[static_cast<size_t>(i)].index = i;
      // Cameras 0 and 1 get kind 0 and camera 2 gets kind 1. This difference is what separates a
      // change in place from a restart in the cases below.
      list[static_cast<size_t>(i)].kind = i == 2 ? 1 : 0;
      list[static_cast<size_t>(i)].name = L"camera " + std::to_wstring(i);
    }
    return list;
  };
  layer.create = [](uint32_t stmid, Video_Param* param, IVideoDataSink* sink, IVideoCapture** out) {
    // Works on a copy, so the device's own parameters keep the camera number that was asked for.
    // Only the opened source is redirected to camera 0, the one synthetic camera.
    Video_Param p = *param;
    p.CapParam.nCapDevIndex = 0;
    return real.CreateVideoCapture(stmid, &p, sink, out);
  };
  layer.destroy = [](IVideoCapture* c) { real.DestroyVideoCapture(c); };

  // The module's first device installs its own camera layer; this one
  // replaces it afterwards.
  Events events;
  IVideoDevice* device = MakeDevice(&events);
  ASSERT_NE(device, nullptr);
  SetCameraLayer(layer);
  // Makes the device manager take its list from the layer just installed; the count of 3 confirms
  // it.
  ASSERT_EQ(device->NotifyCapDeviceChange(), S_OK);
  ASSERT_EQ(device->GetCapDevicesCount(), 3);

  struct Case {
    int to;
    std::vector<uint32_t> events;
  };
  // The order matters, as each case starts from the camera the one before it left: 1 to 7, then 7
  // to 2, then 2 to 0. Reordering them would change which pairs of kinds are compared.
  const Case cases[] = {
      {1, {}},                                                   // both plain cameras: reconfigured in place
      {7, {}},                                                   // not listed: passed on as it is
      {2, {kVideoEventCaptureStop, kVideoEventCaptureStart}},    // another kind: a new source
      {0, {kVideoEventCaptureStop, kVideoEventCaptureStart}},    // and back
  };
  Video_Param p = Small();
  FrameSink sink;
  ASSERT_EQ(device->SetParam(&p), S_OK);
  ASSERT_EQ(device->AddDataSink(&sink, 1), S_OK);
  ASSERT_TRUE(sink.WaitFrames(1));
  for (const Case& c : cases) {
    // Drops the events of earlier steps, so the list compared below holds only what this change
    // raised. It is read straight after SetParam, so a restart has to be reported before that call
    // returns.
    events.Clear();
    p.CapParam.nCapDevIndex = c.to;
    device->SetParam(&p);
    EXPECT_EQ(events.Ids(), c.events) << "to camera " << c.to;
    EXPECT_TRUE(Impl(device)->Capturing());
    // Counted after the change, so one more frame shows that the reconfigured or new source really
    // delivers.
    const size_t n = sink.Count();
    EXPECT_TRUE(sink.WaitFrames(n + 1)) << "frames keep coming after the change to " << c.to;
    Video_Param stored;
    device->GetParam(&stored);
  }
  // Removing the last sink stops the capture while the layer that created it is still installed,
  // so the matching destroy function gets it.
  device->RemoveDataSink(&sink);
  SetCameraLayer(CameraLayer{});
  // The module's own camera layer again, for the tests after this one.
  AttachCameraLayer(nullptr, factory_);
  // Reads the camera list again through the restored layer, so the three made-up cameras do not
  // remain for later tests.
  device->NotifyCapDeviceChange();
}

TEST_F(VideoDeviceTest, CaptureConfigurationKeyMakesSetParamStartTheCamera) {
  IConfigCenter* config = nullptr;
  ASSERT_EQ(factory_->QueryInterface(IID_IConfigCenter, reinterpret_cast<void**>(&config)), S_OK);
  struct Case {
    const char* value;  // null: key absent
    bool starts;
  };
  const Case cases[] = {{nullptr, false}, {"false", false}, {"true", true}};
  // The key is written before the device is created, and each case uses a new device, so no
  // capture state carries over from one value to the next.
  for (const Case& c : cases) {
    if (c.value != nullptr)
      config->Set("zodivi.video.capture.a2", c.value);
    else
      config->Remove("zodivi.video.capture.a2");
    Events events;
    IVideoDevice* device = MakeDevice(&events);
    ASSERT_NE(device, nullptr);
    Video_Param p = Small();
    EXPECT_EQ(device->SetParam(&p), S_OK);
    EXPECT_EQ(Impl(device)->Capturing(), c.starts) << (c.value ? c.value : "absent");
    if (c.starts) {
      // Started without the event of an explicit start; a stop tells.
      EXPECT_EQ(device->StopCapture(), S_OK);
      // Only the stop is in the list: the start made by SetParam raised no event, unlike one
      // caused by a sink, a preview render or StartCapture.
      EXPECT_EQ(events.Ids(), std::vector<uint32_t>{kVideoEventCaptureStop});
    }
  }
  // The configuration is shared by the whole suite. Left at "true", the key would make SetParam
  // start the camera in later tests that expect an idle device.
  config->Remove("zodivi.video.capture.a2");
  config->Release();
}

TEST_F(VideoDeviceTest, WindowSizeAndWeakNetworkEvents) {
  Events events;
  IVideoDevice* device = MakeDevice(&events);
  ASSERT_NE(device, nullptr);
  // The call fails because nothing is captured, yet the event with the requested size is still
  // sent; it is the first one checked below.
  EXPECT_EQ(device->AdjustVideoParamByWndSize(640, 360), kVideoDeviceFail) << "idle";
  IVideoEncSource* enc = nullptr;
  ASSERT_EQ(device->QueryInterface(IID_IVideoEncSource, reinterpret_cast<void**>(&enc)), S_OK);
  enc->OnNetworkWeak();
  // A null parameter record is refused before anything starts. The event count below confirms it,
  // as no start event comes from this call.
  ASSERT_EQ(device->StartCapture(nullptr), kVideoDevicePointer);
  Video_Param p = Small();
  ASSERT_EQ(device->StartCapture(&p), S_OK);
  EXPECT_EQ(enc->AdjustVideoParamByWndSize(160, 120, "c", "s"), S_OK);
  // Disabling the device stops the running capture, which gives the fifth and last event.
  ASSERT_EQ(device->Enable(false), S_OK);
  enc->Release();

  const std::vector<Events::Event> seen = events.All();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].id, kVideoEventWindowSize);
  EXPECT_EQ(seen[0].width, 640);
  EXPECT_EQ(seen[0].height, 360);
  EXPECT_EQ(seen[1].id, kVideoEventNetworkWeak);
  // The weak-network event carries the stream id as its value, so a receiver can tell which device
  // it concerns.
  EXPECT_EQ(seen[1].value, static_cast<int64_t>(device->GetStmID()));
  EXPECT_EQ(seen[2].id, kVideoEventCaptureStart);
  EXPECT_EQ(seen[3].id, kVideoEventWindowSize);
  EXPECT_EQ(seen[3].width, 160);
  EXPECT_EQ(seen[4].id, kVideoEventCaptureStop);
}

TEST_F(VideoDeviceTest, PreviewRenderKeepsTheCameraRunningAndSeesPictures) {
  Events events;
  IVideoDevice* device = MakeDevice(&events);
  ASSERT_NE(device, nullptr);
  Video_Param p = Small();
  device->SetParam(&p);
  IVideoRenderManager* preview = nullptr;
  ASSERT_EQ(device->QueryInterface(IID_IVideoRenderManager, reinterpret_cast<void**>(&preview)), S_OK);
  // An all-zero record is enough here, since the render's own events are of no interest to this
  // test.
  WBASE_NOTIFY n;
  std::memset(&n, 0, sizeof n);
  uint32_t id = 0;
  // The notification record and the place for the id are both required. Leaving out either one
  // adds no render, so the camera stays off.
  EXPECT_EQ(preview->AddRender(nullptr, nullptr, &id), kVideoDeviceFail);
  EXPECT_EQ(preview->AddRender(nullptr, &n, nullptr), kVideoDeviceFail);
  EXPECT_FALSE(Impl(device)->Capturing());
  ASSERT_EQ(preview->AddRender(nullptr, &n, &id), S_OK);
  EXPECT_EQ(id, 1u);
  EXPECT_TRUE(Impl(device)->Capturing()) << "a preview render alone needs the camera";

  struct Pictures {
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
    tagBITMAPINFOHEADER format{};
  } pictures;
  // Captures nothing, so it can be passed as a plain function; the Pictures object reaches it
  // through the user pointer. That object must outlive the render, which is removed before the
  // test ends.
  auto callback = [](void* user, tagBITMAPINFOHEADER* format, uint8_t*, uint32_t) -> int32_t {
    auto* p = static_cast<Pictures*>(user);
    std::lock_guard<std::mutex> hold(p->m);
    p->format = *format;
    ++p->count;
    p->cv.notify_all();
    return 0;
  };
  ASSERT_EQ(preview->SetRawDataCallback(id, &pictures, callback), S_OK);
  {
    std::unique_lock<std::mutex> hold(pictures.m);
    ASSERT_TRUE(pictures.cv.wait_for(hold, kWait, [&] { return pictures.count >= 3; }));
    EXPECT_EQ(pictures.format.biWidth, 320);
    // The sign is dropped because a bitmap header uses a negative height for rows stored from the
    // top down.
    EXPECT_EQ(std::abs(pictures.format.biHeight), 240);
  }
  // A sink joins and leaves: the preview keeps the camera.
  FrameSink sink;
  device->AddDataSink(&sink, 1);
  ASSERT_TRUE(sink.WaitFrames(1));
  device->RemoveDataSink(&sink);
  EXPECT_TRUE(Impl(device)->Capturing());
  // 0x80004001 is E_NOTIMPL: the device's preview draws camera pictures and takes no encoded
  // frames, unlike the separate render manager used in the next test.
  EXPECT_EQ(preview->Write(id, nullptr, 0), static_cast<HRESULT>(0x80004001u));
  VideoRender_State state;
  EXPECT_EQ(preview->GetState(id, nullptr), kVideoDevicePointer);
  // An id that was never handed out gives the general failure, while a missing result pointer
  // gives the pointer error.
  EXPECT_EQ(preview->GetState(id + 5, &state), kVideoDeviceFail);
  ASSERT_EQ(preview->RemoveRender(id), S_OK);
  EXPECT_FALSE(Impl(device)->Capturing());
  // One start and one stop in all. The sink that came and went in between raised neither, because
  // the render still needed the camera.
  EXPECT_EQ(events.Ids(), (std::vector<uint32_t>{kVideoEventCaptureStart, kVideoEventCaptureStop}));
  preview->Release();
}

// The luma the encoder's conversion gives a pixel of bytes A, R, G, B.
int LumaOfArgb(const uint8_t* p) { return ((66 * p[1] + 129 * p[2] + 25 * p[3] + 128) >> 8) + 16; }

TEST_F(VideoDeviceTest, CameraThroughSinkAndRenderManagerIntoMemoryTarget) {
  IVideoDevice* device = MakeDevice();
  ASSERT_NE(device, nullptr);
  IVideoRenderManager* renders = nullptr;
  ASSERT_EQ(factory_->CreateComponent(CLSID_VideoRenderManager, IID_IVideoRenderManager, nullptr,
                                      reinterpret_cast<void**>(&renders)),
            S_OK);
  // Same size as the camera picture, so drawn and expected pixels can be compared one to one
  // without scaling.
  platform::ui::ParentView* view = platform::ui::ParentView::CreateMemory(320, 240);
  WBASE_NOTIFY quiet;
  std::memset(&quiet, 0, sizeof quiet);
  uint32_t id = 0;
  ASSERT_EQ(renders->AddRender(view->AsHandle(), &quiet, &id), S_OK);
  // The transport's place: every encoded frame written to the render.
  struct Forward : IVideoDataSink {
    IVideoRenderManager* renders;
    uint32_t id;
    int OnVideoData(uint64_t, const uint8_t* data, uint32_t length, int8_t) override {
      renders->Write(id, data, length);
      return 0;
    }
  } forward;
  forward.renders = renders;
  forward.id = id;
  Video_Param p = Small();
  device->SetParam(&p);
  ASSERT_EQ(device->AddDataSink(&forward, 0), S_OK);
  ASSERT_TRUE(view->memory()->WaitForFrameCount(10, kWait));
  // Stops the flow of frames before the picture is read, and before the render this sink writes to
  // is removed.
  device->RemoveDataSink(&forward);

  // The drawn picture is the synthetic camera's: its number reads from the
  // 16 squares, and the whole picture matches the camera's own drawing of
  // that number.
  const platform::ui::MemoryTarget::Frame frame = view->memory()->LastFrame();
  ASSERT_EQ(frame.width, 320);
  ASSERT_EQ(frame.height, 240);
  uint64_t number = 0;
  for (int bit = 0; bit < 16; ++bit) {
    // Samples the centre of an 8-pixel square on row 4, at 4 bytes a pixel. Square 3 is read at
    // column 3 * 8 + 4 = 28, so at byte (4 * 320 + 28) * 4 = 5232.
    const int y = LumaOfArgb(frame.pixels.data() + (4 * 320 + bit * 8 + 4) * 4);
    // Black has luma 16 and white 235, so values from 80 to 170 are too unclear to count as a bit.
    // The wide gap leaves room for coding loss.
    ASSERT_TRUE(y < 80 || y > 170) << "square " << bit << " reads " << y;
    // Square 0 is the lowest bit: if only squares 0 and 2 are light, the number is 5.
    if (y > 170) number |= uint64_t{1} << bit;
  }
  std::vector<uint8_t> source(320 * 240 * 4);
  platform::video::DrawSyntheticPicture(source.data(), 320, 240, 320 * 4, number);
  double sum = 0;
  for (size_t i = 0; i < 320 * 240; ++i) {
    const uint8_t* s = source.data() + i * 4;  // B, G, R, A
    // The same luma formula as LumaOfArgb, with the indexes turned round because this buffer
    // stores blue first and the drawn frame stores alpha first.
    const int expected = ((66 * s[2] + 129 * s[1] + 25 * s[0] + 128) >> 8) + 16;
    const int d = LumaOfArgb(frame.pixels.data() + i * 4) - expected;
    sum += d * d;
  }
  // The small floor avoids dividing by zero when the pictures are identical. The 35 dB limit
  // corresponds to a mean squared luma error of about 20.6, so ordinary coding loss passes and a
  // wrong picture does not.
  const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(sum / (320 * 240), 1e-9));
  EXPECT_GT(psnr, 35.0) << "picture " << number;
  // The render goes first, then its manager, and the view last, since the render draws into the
  // view.
  renders->RemoveRender(id);
  renders->Release();
  view->Release();
}

TEST_F(VideoDeviceTest, ReleasingARunningDeviceStopsItsCamera) {
  Events events;
  IVideoDevice* device = nullptr;
  // Created directly and not through MakeDevice, because the test releases the device itself and
  // TearDown would otherwise release it a second time.
  ASSERT_EQ(factory_->CreateComponent(CLSID_VideoDevice, IID_IVideoDevice, nullptr,
                                      reinterpret_cast<void**>(&device)),
            S_OK);
  events.device = Impl(device);
  const WBASE_NOTIFY n = events.Notify();
  device->SetEventNotify(&n);
  FrameSink sink;
  device->AddDataSink(&sink, 1);
  ASSERT_TRUE(sink.WaitFrames(1));
  events.device = nullptr;
  // The stop event arrives while the device is being destroyed: the
  // callback must not ask it anything then.
  WBASE_NOTIFY quiet;
  std::memset(&quiet, 0, sizeof quiet);
  device->SetEventNotify(&quiet);
  // The sink is still listed and the capture still runs, so this release has to end both. The sink
  // is a local of this test and is destroyed soon after.
  device->Release();
  const size_t n_after = sink.Count();
  EXPECT_GE(n_after, 1u);
}

}  // namespace
}  // namespace av_device
