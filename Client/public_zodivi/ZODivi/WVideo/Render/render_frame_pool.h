// The buffers the coded-video proxies of one manager share for their queued
// frames and their last key frames: a pool of WFlexBuffer records growing by
// blocks of five.
#pragma once

#include "baselib/welement_allocator.h"
#include "baselib/wflex_buffer.h"

namespace wvideo {

constexpr uint32_t kRenderFramePoolBlock = 5;

using RenderFramePool = WBASELIB::WElementAllocator<WBASELIB::WFlexBuffer>;

}  // namespace wvideo
