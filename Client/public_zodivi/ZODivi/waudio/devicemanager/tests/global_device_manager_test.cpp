#include "Client/public_zodivi/ZODivi/waudio/devicemanager/global_device_manager.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/audio/tests/scripted_backend.h"

namespace av_device {
namespace {

// The manager only needs to know that a factory exists.
class NullFactory : public IComponentFactory {
 public:
  HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT CreateComponent(const _GUID&, const _GUID&, IUnknown*, void**) override { return E_NOTIMPL; }
  HRESULT EnumCategory(const _GUID&, EnumCategoryCallback, uint64_t) override { return E_NOTIMPL; }
};

class Plugin final : public IAVPlugin {
 public:
  explicit Plugin(int32_t kind = 0) : kind_(kind) {}
  virtual ~Plugin() = default;
  int32_t GetKind() override { return kind_; }
  void Reserved1() override {}
  void Reserved2() override {}
  int32_t ShowPropertyPage(void*) override { return 0; }
  void EnableCapture(int32_t, int32_t) override {}
  void SetSampleCallback(int32_t, AVPluginSampleCallback, uint64_t) override {}
  void Reserved6() override {}
  void Reserved7() override {}
  void Reserved8() override {}
  int32_t SetMediaFormat(int32_t, const void*, uint32_t) override { return 0; }
  int32_t GetMediaFormat(int32_t, void*, uint32_t) override { return 0; }

 private:
  int32_t kind_;
};

class DeviceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script_.devices = {{"Mic", 1, 0}, {"Speaker", 0, 2}};
    WAudio_SetBackendFactory([this] { return script_.Build(); });
    CGlobalDeviceManager::SetCameraLister([this] { return cameras_; });
    int result = -1;
    unknown_ = CGlobalDeviceManager::CreateInstance(nullptr, &factory_, &result);
    ASSERT_EQ(result, 0);
    ASSERT_NE(unknown_, nullptr);
    ASSERT_EQ(unknown_->QueryInterface(IID_IAVDevManager, reinterpret_cast<void**>(&manager_)), S_OK);
  }
  void TearDown() override {
    if (manager_ != nullptr) manager_->Release();
    if (unknown_ != nullptr) unknown_->Release();
    EXPECT_EQ(CGlobalDeviceManager::GetInstance(), nullptr) << "the last reference ends the instance";
    CGlobalDeviceManager::SetCameraLister(nullptr);
    WAudio_SetBackendFactory(nullptr);
  }
  static CapDevItem Camera(int index, int kind, const wchar_t* name) {
    CapDevItem item;
    item.index = index;
    item.kind = kind;
    item.name = name;
    return item;
  }

  zorvex_test::DeviceScript script_;
  std::vector<CapDevItem> cameras_;
  NullFactory factory_;
  IUnknown* unknown_ = nullptr;
  IAVDevManager* manager_ = nullptr;
};

TEST_F(DeviceManagerTest, AudioListAndPluginsGoThroughTheSpeechEngine) {
  ASSERT_EQ(manager_->GetAudioCapDevCount(), 1) << "listed when the manager initialised";
  Plugin plugin;
  wchar_t plug_name[] = L"Plug";
  ASSERT_EQ(manager_->AddAudioPlugin(&plugin, plug_name), S_OK);
  EXPECT_EQ(manager_->GetAudioCapDevCount(), 2);
  wchar_t name[64];
  ASSERT_EQ(manager_->GetAudioCapDevInfo(1, name, 64), S_OK);
  EXPECT_STREQ(name, L"Plug");
  ASSERT_EQ(manager_->RemoveAudioPlugin(&plugin), S_OK);
  EXPECT_EQ(manager_->GetAudioCapDevCount(), 1);

  script_.devices.insert(script_.devices.begin(), {"USB Mic", 1, 0});
  CGlobalDeviceManager::GetInstance()->UpdateAudioDevice();
  EXPECT_EQ(manager_->GetAudioCapDevCount(), 2);
}

TEST_F(DeviceManagerTest, VideoPluginsAndTheRecreateDecision) {
  cameras_ = {Camera(0, 0, L"Cam A"), Camera(1, 0, L"Cam B"), Camera(2, 5, L"Cam C")};
  ASSERT_EQ(manager_->NotifyCapDeviceChange(), S_OK);
  Plugin plugin(513);
  wchar_t name[] = L"Plug";
  ASSERT_EQ(manager_->AddVideoPlugin(&plugin, name), S_OK);
  ASSERT_EQ(manager_->AddVideoPlugin(&plugin, name), S_OK);
  PluginCameraInfo infos[8];
  ASSERT_EQ(manager_->GetVideoCapDevInfo(infos, 8), 4) << "three cameras and one plug-in entry";
  EXPECT_EQ(infos[3].index, -1);
  EXPECT_EQ(infos[3].plugin, &plugin);
  EXPECT_EQ(manager_->GetVideoCapDevInfo(infos, 1), 1);
  EXPECT_TRUE(CGlobalDeviceManager::GetInstance()->FindCapDevItem(&plugin));

  struct Case {
    int old_index, new_index;
    bool recreate;
  } cases[] = {{1, 1, false}, {0, 1, false}, {0, 9, false}, {9, 0, true}, {0, 2, true}};
  for (const Case& c : cases)
    EXPECT_EQ(CGlobalDeviceManager::GetInstance()->NeedRecreateVideoCapture(c.old_index, c.new_index), c.recreate)
        << c.old_index << " -> " << c.new_index;

  wchar_t small[32] = L"untouched";
  EXPECT_EQ(manager_->GetVideoCapDevInfo(0, small, 32), S_OK);
  EXPECT_STREQ(small, L"untouched");
  EXPECT_EQ(manager_->GetVideoCapDevInfo(0, nullptr, 32), E_INVALIDARG);

  ASSERT_EQ(manager_->NotifyCapDeviceChange(), S_OK);
  EXPECT_FALSE(CGlobalDeviceManager::GetInstance()->FindCapDevItem(&plugin)) << "the refresh drops plug-in entries";
  EXPECT_EQ(manager_->AddVideoPlugin(nullptr, name), E_POINTER);
}

TEST(GlobalDeviceManager, StreamIdsStartAtOneAndAreUniqueAcrossThreads) {
  // Each test runs in a process of its own: this is the first id.
  EXPECT_EQ(CGlobalDeviceManager::MallocStmID(), 1u);
  constexpr int kThreads = 8;
  constexpr int kEach = 5000;
  std::vector<std::vector<uint32_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&ids, t] {
      for (int i = 0; i < kEach; ++i) ids[static_cast<size_t>(t)].push_back(CGlobalDeviceManager::MallocStmID());
    });
  for (auto& th : threads) th.join();
  std::set<uint32_t> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(*all.begin(), 2u);
}

TEST(GlobalDeviceManager, WithoutAFactoryThereIsNoManager) {
  int result = 0;
  EXPECT_EQ(CGlobalDeviceManager::CreateInstance(nullptr, nullptr, &result), nullptr);
  EXPECT_EQ(result, static_cast<int>(E_FAIL));
  EXPECT_EQ(CGlobalDeviceManager::GetInstance(), nullptr);
}

}  // namespace
}  // namespace av_device
