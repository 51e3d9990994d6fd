/*
 * Checks the in-memory drawing target alone, across two threads, and as the parent of a
 * RenderView. Pictures with a known byte pattern go in through Draw, and the tests read back the
 * last frame, the frame count and the observer's calls. In the last test the same target stands
 * behind a ParentView, so what the view draws and the geometry it reports can be checked without a
 * GUI thread.
 */
#include "platform/ui/memory_target.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/ui/parent_view.h"
#include "platform/ui/render_view.h"

namespace platform::ui {
namespace {

// Four bytes a pixel with no row padding, so 4 x 2 gives 32 bytes. Each byte is 7 more than the
// one before, modulo 256: seed 1 starts 1, 8, 15, so shifted or partly copied data won't compare
// equal.
std::vector<uint8_t> Picture(int width, int height, uint8_t seed) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
  return p;
}

TEST(MemoryTarget, KeepsACopyOfTheLastPictureAndRefusesShortOnes) {
  MemoryTarget target(320, 240);
  std::vector<uint8_t> first = Picture(4, 2, 1);
  ASSERT_TRUE(target.Draw(first.data(), first.size(), 4, 2));
  const std::vector<uint8_t> expected = first;
  first.assign(first.size(), 0xEE);  // the caller reuses its buffer
  MemoryTarget::Frame frame = target.LastFrame();
  EXPECT_EQ(frame.pixels, expected);
  EXPECT_EQ(frame.index, 1u);

  // Each row breaks one rule: a null pointer, 31 bytes where 4 x 2 needs 32, a zero width, a
  // negative height. A refused picture must neither raise the count nor replace the last frame.
  struct Case {
    const uint8_t* pixels;
    size_t length;
    int width, height;
  } bad[] = {{nullptr, 32, 4, 2}, {expected.data(), 31, 4, 2}, {expected.data(), 32, 0, 2}, {expected.data(), 32, 4, -1}};
  for (const Case& c : bad) EXPECT_FALSE(target.Draw(c.pixels, c.length, c.width, c.height));
  EXPECT_EQ(target.FrameCount(), 1u);
  EXPECT_EQ(target.LastFrame().pixels, expected);
}

TEST(MemoryTarget, WaitsForPicturesDrawnOnAnotherThreadAndTellsTheObserver) {
  MemoryTarget target(16, 16);
  std::vector<uint64_t> seen;
  target.SetObserver([&](uint64_t index, int, int) { seen.push_back(index); });
  const std::vector<uint8_t> p = Picture(2, 2, 9);
  std::thread drawer([&] {
    for (int i = 0; i < 3; ++i) target.Draw(p.data(), p.size(), 2, 2);
  });
  EXPECT_TRUE(target.WaitForFrameCount(3, std::chrono::seconds(10)));
  // `seen` has no lock, so it is read only after the join, when everything the drawing thread did
  // is finished and visible here.
  drawer.join();
  EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, 3}));
  // No fourth picture comes, so this wait has to run out and return false.
  EXPECT_FALSE(target.WaitForFrameCount(4, std::chrono::milliseconds(1)));
}

// A render bound to a memory handle draws without any GUI thread, and the
// handle reports the window and screen the test set.
TEST(MemoryTarget, RenderViewUnderAMemoryParentDrawsAtOnce) {
  ParentViewRef parent = ParentViewRef::Adopt(ParentView::CreateMemory(800, 450));
  parent->memory()->SetScreenMetrics(ScreenMetrics{1920, 1080, 527.0, 296.0});
  RenderView view(0);
  EXPECT_EQ(view.Draw(Picture(2, 2, 0).data(), 16, 2, 2), -1);  // no parent yet
  view.Create(parent.get());
  ASSERT_TRUE(view.HasView());
  const std::vector<uint8_t> p = Picture(8, 4, 3);
  EXPECT_EQ(view.Draw(p.data(), p.size(), 8, 4), 0);
  EXPECT_EQ(parent->memory()->LastFrame().pixels, p);

  int l = -1, t = -1, r = -1, b = -1;
  ASSERT_TRUE(view.GetRect(&l, &t, &r, &b));
  EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{0, 0, 800, 450}));
  ASSERT_TRUE(view.GetScreenResolution(&l, &t, &r, &b));
  EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{0, 0, 1920, 1080}));
  double w = 0, h = 0;
  ASSERT_TRUE(view.GetMonitorSize(&w, &h));
  // The screen was set in millimetres and is reported in inches: 527 / 25.4 is about 20.75.
  EXPECT_NEAR(w, 527.0 / 25.4, 1e-4);
  EXPECT_NEAR(h, 296.0 / 25.4, 1e-4);

  // The caller may let go of its reference: the render keeps the handle.
  MemoryTarget* memory = parent->memory();
  // From here `memory` is valid only through the view's own reference, so the count is read before
  // Destroy. It is 2 because the draw made before Create reached no target.
  parent.Reset(nullptr);
  EXPECT_EQ(view.Draw(p.data(), p.size(), 8, 4), 0);
  EXPECT_EQ(memory->FrameCount(), 2u);
  view.Destroy();
  EXPECT_FALSE(view.HasView());
}

}  // namespace
}  // namespace platform::ui
