/*
 * Drives the render manager through its public calls, with raw preview renders and one decoder
 * render. Covered are the numbering of ids, the fan-out of one picture to several renders,
 * refusals, the lifetime of a parent view and a saved picture. Raw data callbacks run inside the
 * write, so their results are checked at once. Drawing happens on each preview's own thread, so
 * those tests wait on the memory view for a frame before they look.
 */
#include "Client/public_zodivi/ZODivi/WVideo/Render/render_proxy_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/Render/tests/render_test_pictures.h"
#include "platform/ui/parent_view.h"

namespace wvideo {
namespace {

using render_test::I420Format;
using render_test::I420Picture;

// Value-initialised, so the callback pointer, message id and user data are all zero.
WBASE_NOTIFY NoNotify() {
  WBASE_NOTIFY n{};
  return n;
}

TEST(RenderProxyManager, HandsOutIdsFromOneAndNeverReusesThem) {
  RenderProxyManager manager;
  const WBASE_NOTIFY n = NoNotify();
  EXPECT_EQ(manager.AddRawDataRender(nullptr, &n), 1u);
  EXPECT_EQ(manager.AddDecoderRender(nullptr, &n, 0), 2u);
  manager.DestroyRender(1);
  manager.DestroyRender(1);   // unknown now: nothing happens
  manager.DestroyRender(99);
  // Only render 2 is left at this point, yet the answer is 3: the number follows neither the count
  // nor the gap left by 1. Renders 2 and 3 then make the count of 2.
  EXPECT_EQ(manager.AddRawDataRender(nullptr, &n), 3u);
  EXPECT_EQ(manager.GetCount(), 2u);
}

struct Calls {
  std::mutex mutex;
  std::vector<uintptr_t> renders;
};
Calls g_calls;
// `user` carries the render id itself, cast to a pointer, and must never be dereferenced.
int32_t RecordRender(void* user, tagBITMAPINFOHEADER*, uint8_t*, uint32_t) {
  std::lock_guard<std::mutex> hold(g_calls.mutex);
  g_calls.renders.push_back(reinterpret_cast<uintptr_t>(user));
  return 0;
}

// A picture written to all renders reaches them in id order; an encoded
// frame written to a raw render is not a picture and is ignored.
TEST(RenderProxyManager, WriteAllRenderReachesEveryRenderInIdOrder) {
  RenderProxyManager manager;
  const WBASE_NOTIFY n = NoNotify();
  for (int i = 0; i < 3; ++i) manager.AddRawDataRender(nullptr, &n);
  // Leaves 1 and 3; the render added next gets 4, so the expected order also shows that a gap is
  // skipped.
  manager.DestroyRender(2);
  manager.AddRawDataRender(nullptr, &n);
  for (uint32_t id : {1u, 3u, 4u}) manager.SetRawDataCallback(id, reinterpret_cast<void*>(uintptr_t{id}), &RecordRender);
  g_calls.renders.clear();
  const tagBITMAPINFOHEADER f = I420Format(16, 16);
  const std::vector<uint8_t> p = I420Picture(16, 16, 90);
  EXPECT_TRUE(manager.WriteAllRender(p.data(), static_cast<uint32_t>(p.size()), &f));
  EXPECT_EQ(g_calls.renders, (std::vector<uintptr_t>{1, 3, 4}));
  // True although nothing is recorded: the result says the id was found, and the callback count
  // stays at 3.
  EXPECT_TRUE(manager.Write(1, p.data(), static_cast<uint32_t>(p.size())));
  EXPECT_EQ(g_calls.renders.size(), 3u);
}

TEST(RenderProxyManager, UnknownIdsAreRefusedAndNullRecordsToo) {
  RenderProxyManager manager;
  const WBASE_NOTIFY n = NoNotify();
  const uint32_t id = manager.AddRawDataRender(nullptr, &n);
  // The only id handed out is 1, so 11 belongs to no render.
  const uint32_t bad = id + 10;
  VideoRender_State state{};
  tagRECT rect{};
  uint32_t count = 0;
  const uint8_t byte = 0;
  EXPECT_FALSE(manager.Write(bad, &byte, 1));
  EXPECT_FALSE(manager.ShowText(bad, L"x"));
  EXPECT_FALSE(manager.ShowText2(bad, L"x", 0, 1, 1, 0, 0));
  EXPECT_FALSE(manager.ShowText3(bad, 0, L"x", 0, 1, 1, 0, 0));
  EXPECT_FALSE(manager.OnDraw(bad));
  EXPECT_FALSE(manager.Show(bad, 1));
  EXPECT_FALSE(manager.SetDisplayMode(bad, 1));
  EXPECT_FALSE(manager.SetSyncTime(bad, nullptr));
  EXPECT_FALSE(manager.GetState(bad, &state));
  EXPECT_FALSE(manager.GetRenderPos(bad, &rect));
  EXPECT_FALSE(manager.GetRenderWinPos(bad, &rect));
  EXPECT_FALSE(manager.SetRenderWinPos(bad, &rect));
  EXPECT_FALSE(manager.SavePicture(bad, L"/tmp/x.bmp"));
  EXPECT_FALSE(manager.ReadLastFrame(bad, nullptr, &count));
  EXPECT_FALSE(manager.PauseRender(bad, 1));
  // E_FAIL comes from the failed lookup; a raw render that is found answers E_NOTIMPL, so callers
  // can tell the two apart.
  EXPECT_EQ(manager.ReadLastFrame2(bad, nullptr, 0, &count, nullptr), E_FAIL);
  // Null records are refused before the render is looked up.
  EXPECT_FALSE(manager.GetState(id, nullptr));
  EXPECT_FALSE(manager.GetRenderPos(id, nullptr));
  EXPECT_FALSE(manager.GetRenderWinPos(id, nullptr));
  EXPECT_FALSE(manager.SetRenderWinPos(id, nullptr));
  // A raw render answers for itself: no pause, no key frame, no picture copy.
  EXPECT_FALSE(manager.PauseRender(id, 1));
  EXPECT_FALSE(manager.ReadLastFrame(id, nullptr, &count));
  EXPECT_EQ(manager.ReadLastFrame2(id, nullptr, 0, &count, nullptr), E_NOTIMPL);
  EXPECT_TRUE(manager.GetState(id, &state));
}

// Renders bound to a parent handle keep it alive after its creator let go,
// and everything is torn down with the manager.
TEST(RenderProxyManager, RendersHoldTheirParentViewUntilDestroyed) {
  platform::ui::ParentView* parent = platform::ui::ParentView::CreateMemory(32, 32);
  {
    RenderProxyManager manager;
    const WBASE_NOTIFY n = NoNotify();
    const uint32_t id = manager.AddRawDataRender(parent->AsHandle(), &n);
    // Fetched while the creator's reference still holds. After the release below, this pointer is
    // good only as long as the render keeps the parent alive, so it must not be used outside this
    // block.
    platform::ui::MemoryTarget* memory = parent->memory();
    parent->Release();  // the creator's reference
    const tagBITMAPINFOHEADER f = I420Format(16, 16);
    const std::vector<uint8_t> p = I420Picture(16, 16, 90);
    manager.WriteAllRender(p.data(), static_cast<uint32_t>(p.size()), &f);
    EXPECT_TRUE(memory->WaitForFrameCount(1, std::chrono::seconds(10)));
    tagRECT rect{};
    EXPECT_TRUE(manager.GetRenderPos(id, &rect));
    EXPECT_EQ(rect, (tagRECT{0, 0, 32, 32}));
  }
}

// A picture asked of a preview is written from the next picture drawn.
TEST(RenderProxyManager, SavePictureOfAPreviewWritesTheNextPicture) {
  char pattern[] = "/tmp/zorvex-save-XXXXXX";
  // mkdtemp replaces the X characters in place, which is why `pattern` is a writable array and not
  // a literal pointer.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string path = dir + "/preview.bmp";
  {
    RenderProxyManager manager;
    const WBASE_NOTIFY n = NoNotify();
    platform::ui::ParentViewRef parent =
        platform::ui::ParentViewRef::Adopt(platform::ui::ParentView::CreateMemory(32, 32));
    const uint32_t id = manager.AddRawDataRender(parent->AsHandle(), &n);
    // Widens char by char, which is enough because the path is plain ASCII.
    const std::wstring wide(path.begin(), path.end());
    EXPECT_FALSE(manager.SavePicture(id, nullptr));
    // Asked before any picture exists: the request stays pending until the preview's thread draws
    // one.
    ASSERT_TRUE(manager.SavePicture(id, wide.c_str()));
    const tagBITMAPINFOHEADER f = I420Format(16, 8);
    const std::vector<uint8_t> p = I420Picture(16, 8, 120);
    manager.WriteAllRender(p.data(), static_cast<uint32_t>(p.size()), &f);
    ASSERT_TRUE(parent->memory()->WaitForFrameCount(1, std::chrono::seconds(10)));
  }
  // Written before the picture was drawn: 54 bytes of headers, 8 rows of 48.
  std::error_code ec;
  // A row is 16 * 3 = 48 bytes, already a multiple of 4, so no padding is added: 54 + 384 = 438.
  // With `ec`, a missing file fails the comparison instead of throwing.
  EXPECT_EQ(std::filesystem::file_size(path, ec), 54u + 8u * 48u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace wvideo
