#include <gtest/gtest.h>

#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/Render/decoder_builtin_render.h"
#include "Client/public_zodivi/ZODivi/WVideo/Render/null_render.h"
#include "Client/public_zodivi/ZODivi/WVideo/Render/render_base.h"
#include "Client/public_zodivi/ZODivi/WVideo/Render/tests/render_test_pictures.h"
#include "Client/public_zodivi/ZODivi/WVideo/Render/video_render_mac.h"
#include "Client/public_zodivi/ZODivi/WVideo/tlibyuv_converter.h"
#include "platform/ui/parent_view.h"

namespace wvideo {
namespace {

using platform::ui::ParentView;
using platform::ui::ParentViewRef;
using render_test::BgraFormat;
using render_test::I420Format;
using render_test::I420Picture;

TEST(RenderTargets, CreateRenderMakesTheKindAsked) {
  EXPECT_NE(dynamic_cast<CVideoRenderMac*>(RenderBase::CreateRender(RENDER_IMP_PLATFORM).get()), nullptr);
  EXPECT_NE(dynamic_cast<CDecoderBuiltInRender*>(RenderBase::CreateRender(RENDER_IMP_DECODER).get()), nullptr);
  EXPECT_NE(dynamic_cast<CNullRender*>(RenderBase::CreateRender(RENDER_IMP_NULL).get()), nullptr);
  EXPECT_NE(dynamic_cast<CNullRender*>(RenderBase::CreateRender(static_cast<RenderImp>(2)).get()), nullptr);
}

// Targets without a view (null target, platform target without a parent)
// leave the caller's records as they were; the decoder's own target answers
// its fixed screen.
TEST(RenderTargets, TargetsWithoutAViewLeaveTheirOutputsAlone) {
  CNullRender null_target;
  CVideoRenderMac no_parent(0);
  ASSERT_EQ(no_parent.Init(nullptr), 1);
  for (RenderBase* target : {static_cast<RenderBase*>(&null_target), static_cast<RenderBase*>(&no_parent)}) {
    tagRECT rect{1, 2, 3, 4};
    target->GetWinRect(&rect);
    target->GetDrawRect(&rect);
    target->GetDisplayRect(&rect);
    EXPECT_EQ(rect, (tagRECT{1, 2, 3, 4}));
    double w = 7, h = 8;
    target->GetMonitorSize(&w, &h);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 8);
  }
  CDecoderBuiltInRender decoder_target;
  tagRECT display{};
  decoder_target.GetDisplayRect(&display);
  EXPECT_EQ(display, (tagRECT{0, 0, 1920, 1080}));
  tagRECT untouched{1, 2, 3, 4};
  decoder_target.GetWinRect(&untouched);  // no decoder: nothing asked
  EXPECT_EQ(untouched, (tagRECT{1, 2, 3, 4}));
}

TEST(RenderTargets, SourceFormatsBuildTheConverterOnlyWhenNeeded) {
  CVideoRenderMac target(0);
  ASSERT_EQ(target.Init(nullptr), 1);
  struct Case {
    tagBITMAPINFOHEADER format;
    int want;
    bool converter;
    size_t capacity_at_least;
  } cases[] = {
      {I420Format(640, 480), 1, true, 1228800},
      {I420Format(640, 480), 1, true, 1228800},  // the same format again keeps it
      {BgraFormat(320, 240), 1, false, 0},       // already the views' layout
      {I420Format(0, 480), 0, false, 0},         // no size: refused, nothing changes
      {I420Format(1280, 720), 1, true, 1280u * 720 * 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(target.SetSourceFormat(c.format), c.want) << c.format.biWidth;
    EXPECT_EQ(target.has_converter(), c.converter) << c.format.biWidth;
    EXPECT_GE(target.conversion_capacity(), c.capacity_at_least);
    if (c.want == 1) {
      EXPECT_EQ(target.dest_format().biWidth, c.format.biWidth);
      EXPECT_EQ(target.dest_format().biCompression, FOURCC_BGRA);
      EXPECT_EQ(target.dest_format().biSizeImage, static_cast<uint32_t>(c.format.biWidth * c.format.biHeight * 4));
    }
  }
  // 24-bit RGB has no converter to the views' layout: it cannot be drawn.
  tagBITMAPINFOHEADER rgb24 = BgraFormat(64, 64);
  rgb24.biCompression = BI_RGB;
  rgb24.biBitCount = 24;
  EXPECT_EQ(target.SetSourceFormat(rgb24), 0);
}

// The platform target under a memory parent: a planar picture arrives as
// the converter's 32-bit picture, a 32-bit one unchanged, a short one not
// at all.
TEST(RenderTargets, PlatformTargetConvertsIntoTheViewsLayout) {
  ParentViewRef parent = ParentViewRef::Adopt(ParentView::CreateMemory(320, 240));
  platform::ui::MemoryTarget* memory = parent->memory();
  CVideoRenderMac target(0);
  ASSERT_EQ(target.Init(parent->AsHandle()), 1);

  const tagBITMAPINFOHEADER i420 = I420Format(16, 8);
  std::vector<uint8_t> yuv = I420Picture(16, 8, 180, 60, 200);
  ASSERT_EQ(target.SetSourceFormat(i420), 1);
  target.Draw(yuv.data(), static_cast<uint32_t>(yuv.size()));
  ASSERT_EQ(memory->FrameCount(), 1u);
  // What the converter makes of it on its own.
  WImageFilter::TlibyuvConverter converter;
  ASSERT_TRUE(converter.SetBmpInfo(i420, BgraFormat(16, 8), 1));
  std::vector<uint8_t> expected(16 * 8 * 4);
  ASSERT_GE(converter.Convert(yuv.data(), static_cast<uint32_t>(yuv.size()), 16, expected.data(), 16 * 4), 0);
  EXPECT_EQ(memory->LastFrame().pixels, expected);
  EXPECT_EQ(memory->LastFrame().pixels[0], 0xFF);  // alpha first

  target.Draw(yuv.data(), static_cast<uint32_t>(yuv.size() - 1));  // short: dropped
  EXPECT_EQ(memory->FrameCount(), 1u);

  std::vector<uint8_t> argb(8 * 4 * 4);
  for (size_t i = 0; i < argb.size(); ++i) argb[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(target.SetSourceFormat(BgraFormat(8, 4)), 1);
  target.Draw(argb.data(), static_cast<uint32_t>(argb.size()));
  EXPECT_EQ(memory->LastFrame().pixels, argb);

  tagRECT window{};
  target.GetWinRect(&window);
  EXPECT_EQ(window, (tagRECT{0, 0, 320, 240}));
  EXPECT_EQ(target.GetFontH(), 4);  // the source height: drawing area and window are the same
}

// Moving to another parent keeps drawing, with the format kept.
TEST(RenderTargets, SetRenderWndMovesTheViewAndKeepsTheFormat) {
  ParentViewRef first = ParentViewRef::Adopt(ParentView::CreateMemory(100, 100));
  ParentViewRef second = ParentViewRef::Adopt(ParentView::CreateMemory(50, 40));
  CVideoRenderMac target(0);
  target.Init(first->AsHandle());
  const std::vector<uint8_t> yuv = I420Picture(8, 8, 90);
  target.SetSourceFormat(I420Format(8, 8));
  target.Draw(yuv.data(), static_cast<uint32_t>(yuv.size()));
  target.SetRenderWnd(second->AsHandle());
  target.Draw(yuv.data(), static_cast<uint32_t>(yuv.size()));
  EXPECT_EQ(first->memory()->FrameCount(), 1u);
  EXPECT_EQ(second->memory()->FrameCount(), 1u);
  EXPECT_EQ(second->memory()->LastFrame().pixels, first->memory()->LastFrame().pixels);
  tagRECT window{};
  target.GetWinRect(&window);
  EXPECT_EQ(window, (tagRECT{0, 0, 50, 40}));
}

}  // namespace
}  // namespace wvideo
