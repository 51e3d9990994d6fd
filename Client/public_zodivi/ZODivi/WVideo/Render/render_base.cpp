/*
 * Holds the parts shared by the render targets: the font height calculation, built on the virtual
 * geometry queries, and the factory that picks the concrete target.
 */
#include "Client/public_zodivi/ZODivi/WVideo/Render/render_base.h"

#include "Client/public_zodivi/ZODivi/WVideo/Render/decoder_builtin_render.h"
#include "Client/public_zodivi/ZODivi/WVideo/Render/null_render.h"
#include "Client/public_zodivi/ZODivi/WVideo/Render/video_render_mac.h"

namespace wvideo {

int RenderBase::GetFontH() {
  tagPOINT origin;
  GetVideoOrg(&origin);
  tagRECT draw;
  GetDrawRect(&draw);
  tagRECT window;
  GetWinRect(&window);
  // The divisor below is the bottom edge of the drawing area, not its height. With a source height
  // of 720, an origin y of 60, a draw bottom of 300 and a window height of 450, the result is (720
  // - 120) / 300 * 450 = 900.
  if (draw.bottom == 0) return 0;
  const float height = (static_cast<float>(source_format_.biHeight < 0 ? -source_format_.biHeight
                                                                       : source_format_.biHeight) -
                        2.0f * static_cast<float>(origin.y)) /
                       static_cast<float>(draw.bottom) * static_cast<float>(window.bottom - window.top);
  return height < 0 ? 0 : static_cast<int>(height);
}

std::unique_ptr<RenderBase> RenderBase::CreateRender(RenderImp imp) {
  switch (imp) {
    case RENDER_IMP_PLATFORM:
      return std::make_unique<CVideoRenderMac>();
    case RENDER_IMP_DECODER:
      return std::make_unique<CDecoderBuiltInRender>();
    // RENDER_IMP_NULL and unknown values both end here, so a caller gets a target that accepts its
    // calls.
    default:
      return std::make_unique<CNullRender>();
  }
}

}  // namespace wvideo
