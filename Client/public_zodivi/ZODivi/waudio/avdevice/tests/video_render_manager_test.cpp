// The render manager component, created by class id through the framework
// like the conference core creates it.
#include "Client/public_zodivi/ZODivi/waudio/avdevice/video_render_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/public_zodivi/ZODivi/waudio/avdevice/wavdevice_module.h"
#include "Client/public_zodivi/ZODivi/waudio/devicemanager/global_device_manager.h"
#include "platform/ui/parent_view.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace av_device {
namespace {

// Gives each test its own framework, factory and render manager, so render ids start afresh every
// time. Teardown lets go of them in the opposite order and then asks the module whether it can
// unload, so a reference leaked by a test shows up as a failure of that same test.
class VideoRenderManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module's entry is registered before the framework starts and removed after it is
    // released, so the class id can be resolved for as long as the factory exists.
    FWAddComponentEntry(ZVDll_WAVDevice);
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
    ASSERT_EQ(factory_->CreateComponent(CLSID_VideoRenderManager, IID_IVideoRenderManager, nullptr,
                                        reinterpret_cast<void**>(&manager_)),
              S_OK);
    ASSERT_NE(manager_, nullptr);
    // Only the mode is set; the rest of the record stays zeroed from its initialiser.
    notify_.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  }
  void TearDown() override {
    // A failed ASSERT in SetUp skips the test body but still runs TearDown, so either pointer may
    // be null here.
    if (manager_ != nullptr) manager_->Release();
    if (factory_ != nullptr) factory_->Release();
    // Asked only after both releases, since a live component would keep the module in use.
    EXPECT_EQ(WDllCanUnloadNow_WAVDevice(), S_OK);
    FWReleaseFrameWork();
    FWRemoveComponentEntry(ZVDll_WAVDevice);
  }
  IComponentFactory* factory_ = nullptr;
  IVideoRenderManager* manager_ = nullptr;
  WBASE_NOTIFY notify_{};
};

TEST_F(VideoRenderManagerTest, AddsRendersWithIdsFromOneAndChecksItsArguments) {
  uint32_t id = 0;
  // A refused call must not use up an id: after these two failures the first good call still
  // answers 1.
  EXPECT_EQ(manager_->AddRender(nullptr, nullptr, &id), E_FAIL);
  EXPECT_EQ(manager_->AddRender(nullptr, &notify_, nullptr), E_FAIL);
  EXPECT_EQ(id, 0u);
  ASSERT_EQ(manager_->AddRender(nullptr, &notify_, &id), S_OK);  // no parent view: fine
  EXPECT_EQ(id, 1u);
  int reserved = 0;
  // AddRender2 draws from the same counter as AddRender, hence 2 and not a second 1.
  ASSERT_EQ(manager_->AddRender2(nullptr, &notify_, &id, &reserved), S_OK);
  EXPECT_EQ(id, 2u);
  // Removal succeeds even when the render is already gone, and a freed id is not handed out again:
  // after 1 is removed the next render gets 3.
  EXPECT_EQ(manager_->RemoveRender(1), S_OK);
  EXPECT_EQ(manager_->RemoveRender(1), S_OK);
  ASSERT_EQ(manager_->AddRender(nullptr, &notify_, &id), S_OK);
  EXPECT_EQ(id, 3u);
  EXPECT_EQ(manager_->GetRenderStmID(1), 0u);  // forgotten with its render
}

// Each render labels its lines with a stream id of its own, one higher than
// the last handed out anywhere in the process.
TEST_F(VideoRenderManagerTest, RecordsAStreamIdPerRenderWhenTheDeviceManagerExists) {
  // Stream ids come from the global device manager; without one there is nothing to compare, so
  // the test is skipped and not failed.
  if (CGlobalDeviceManager::GetInstance() == nullptr) GTEST_SKIP() << "no global device manager here";
  uint32_t a = 0, b = 0;
  ASSERT_EQ(manager_->AddRender(nullptr, &notify_, &a), S_OK);
  ASSERT_EQ(manager_->AddRender(nullptr, &notify_, &b), S_OK);
  // The check for first + 1 holds only if nothing else in the process takes a stream id between
  // the two adds.
  const uint32_t first = manager_->GetRenderStmID(a);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(manager_->GetRenderStmID(b), first + 1);
  EXPECT_EQ(manager_->GetRenderStmID(99), 0u);
}

TEST_F(VideoRenderManagerTest, ResultCodesForUnknownRendersAndNullRecords) {
  uint32_t id = 0;
  ASSERT_EQ(manager_->AddRender(nullptr, &notify_, &id), S_OK);
  // The only render here has id 1, so 77 is unknown to the manager.
  const uint32_t bad = 77;
  VideoRender_State state;
  tagRECT rect{};
  uint32_t count = 0;
  const uint8_t frame[16] = {};
  // The calls run while the table is being built, in row order; the loop below only compares. Rows
  // with the bad id pin down which operations report an unknown render and which quietly succeed,
  // the later rows how a real render answers null or overlong arguments.
  struct Case {
    const char* what;
    HRESULT got, want;
  } cases[] = {
      {"Write", manager_->Write(bad, frame, sizeof frame), E_FAIL},
      {"Show", manager_->Show(bad, 1), E_FAIL},
      {"ShowText", manager_->ShowText(bad, L"x"), E_FAIL},
      {"ShowText2", manager_->ShowText2(bad, L"x", 0, 1, 2, 0, 0), E_FAIL},
      {"ShowText3", manager_->ShowText3(bad, 1, L"x", 0, 1, 2, 0, 0), E_FAIL},
      {"OnDraw", manager_->OnDraw(bad), E_FAIL},
      {"SetDisplayMode", manager_->SetDisplayMode(bad, 2), E_FAIL},
      {"SetSyncTime", manager_->SetSyncTime(bad, nullptr), E_FAIL},
      {"GetState", manager_->GetState(bad, &state), E_FAIL},
      {"GetRenderPos", manager_->GetRenderPos(bad, &rect), E_FAIL},
      {"GetRenderWinPos", manager_->GetRenderWinPos(bad, &rect), E_FAIL},
      {"SetRenderWinPos", manager_->SetRenderWinPos(bad, &rect), E_FAIL},
      {"SavePicture", manager_->SavePicture(bad, L"/tmp/none.bmp"), E_FAIL},
      {"ReadLastFrame", manager_->ReadLastFrame(bad, nullptr, &count), E_FAIL},
      {"PauseRender", manager_->PauseRender(bad, 1), E_FAIL},
      {"ReadLastFrame2", manager_->ReadLastFrame2(bad, nullptr, 0, &count, nullptr), E_FAIL},
      {"RemoveRender", manager_->RemoveRender(bad), S_OK},
      {"SetRawDataCallback", manager_->SetRawDataCallback(bad, nullptr, nullptr), S_OK},
      {"SetRenderWnd", manager_->SetRenderWnd(bad, nullptr), S_OK},
      {"SetRenderPos", manager_->SetRenderPos(bad, &rect), S_OK},
      {"AddCommonDataSink", manager_->AddCommonDataSink(bad, nullptr), S_OK},
      {"GetState null", manager_->GetState(id, nullptr), E_POINTER},
      {"GetRenderPos null", manager_->GetRenderPos(id, nullptr), E_POINTER},
      {"GetRenderWinPos null", manager_->GetRenderWinPos(id, nullptr), E_POINTER},
      {"SetRenderWinPos null", manager_->SetRenderWinPos(id, nullptr), E_POINTER},
      {"ReadLastFrame null", manager_->ReadLastFrame(id, nullptr, nullptr), E_POINTER},
      {"SavePicture null", manager_->SavePicture(id, nullptr), E_FAIL},
      {"SavePicture too long", manager_->SavePicture(id, std::wstring(600, L'a').c_str()), E_FAIL},
      {"Show", manager_->Show(id, 0), S_OK},
      {"GetState", manager_->GetState(id, &state), S_OK},
  };
  // EXPECT and not ASSERT, so one wrong row does not hide the others; the row's name tells them
  // apart.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// A fixed window area set through the component is what it answers; a
// render under a memory parent reports that parent's window.
TEST_F(VideoRenderManagerTest, WindowAreaGoesThroughToTheRender) {
  // The parent is a local, gone before TearDown releases the manager, which is why the test
  // removes the render itself at the end.
  platform::ui::ParentViewRef parent =
      platform::ui::ParentViewRef::Adopt(platform::ui::ParentView::CreateMemory(640, 360));
  uint32_t id = 0;
  ASSERT_EQ(manager_->AddRender(parent->AsHandle(), &notify_, &id), S_OK);
  // Chosen smaller than the 640 by 360 parent, so an answer that merely repeated the parent's size
  // would fail the comparison.
  tagRECT fixed{0, 0, 320, 180};
  ASSERT_EQ(manager_->SetRenderWinPos(id, &fixed), S_OK);
  RenderWinRect got{};
  ASSERT_EQ(manager_->GetRenderWinPos(id, &got), S_OK);
  EXPECT_EQ(got, fixed);
  EXPECT_EQ(manager_->RemoveRender(id), S_OK);
}

}  // namespace
}  // namespace av_device
