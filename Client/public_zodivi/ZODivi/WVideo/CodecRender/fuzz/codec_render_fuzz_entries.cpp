/*
 * Replays the input as a script of pushes, takes and clock changes against one render buffer,
 * checking each result on the way. Every pushed frame also goes through CheckHeader, which
 * compares the parsed fields with the raw bytes. Time comes from g_fuzz_now alone, so the same
 * input gives the same ticks on every run.
 */
#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/fuzz/codec_render_fuzz_entries.h"

#include <cstdio>
#include <cstdlib>

#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/video_frame_header.h"
#include "Client/public_zodivi/ZODivi/WVideo/CodecRender/video_render_buffer.h"

namespace codecrenderfuzz {

namespace {

uint32_t g_fuzz_now = 0;
uint32_t FuzzNow() { return g_fuzz_now; }

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "codec render fuzz: %s\n", what);
  std::abort();
}

void CheckHeader(const uint8_t* frame, uint32_t len) {
  const auto h = wvideo::ParseVideoFrameHeader(frame, len);
  if (!h) {
    // The length is tested first, so frame[7] is read only when it exists. Its top three bits
    // count the extra bytes: 0x40 there means 2, so a frame of 10 bytes may be refused but one of
    // 11 may not.
    Check(len <= wvideo::kVideoFrameHeaderSize || len <= wvideo::kVideoFrameHeaderSize + (frame[7] >> 5),
          "a frame with a payload refused");
    return;
  }
  Check(len > h->PayloadOffset(), "a header without payload accepted");
  Check(h->codec_id < 16 && h->width8 < 4096 && h->height8 < 4096 && h->time_stamp <= wvideo::kVideoFrameTimeMask &&
            h->extra_bytes < 8,
        "a field wider than its bits");
  uint8_t word[wvideo::kVideoFrameHeaderSize];
  wvideo::WriteVideoFrameHeader(*h, word);
  // Bits 5-7 and 59-60 carry nothing: everything else must come back.
  const uint8_t mask[wvideo::kVideoFrameHeaderSize] = {0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE7};
  for (uint32_t i = 0; i < wvideo::kVideoFrameHeaderSize; ++i)
    Check((word[i] & mask[i]) == (frame[i] & mask[i]), "the header does not write back as read");
  if (wvideo::FitsDecodeLimit(*h))
    Check(static_cast<uint64_t>(h->Width()) * h->Height() <= wvideo::kMaxDecodePixels, "decode limit passed");
}

}  // namespace

int FuzzFrameHeaders(const uint8_t* data, size_t size) {
  // One step adds at most 255 * 16 = 4080 ms, reaching 0xFFFFFFF0, so the wrap takes at least two
  // steps.
  g_fuzz_now = 0xFFFFF000u;  // the tick wraps within a long input
  wvideo::FramePool pool(5);
  wmultiavmp::CAVPlaySyncTime shared(&FuzzNow);
  {
    // The inner scope destroys the buffer before the pool is counted, so frames still queued must
    // have gone back by then. The pool and the shared clock are declared outside it because the
    // buffer holds pointers to them.
    wvideo::CVideoRenderBuffer buffer(&pool, 1, &FuzzNow);
    size_t i = 0;
    while (i < size) {
      const uint8_t op = data[i++];
      if (op % 3 == 0) {
        const size_t want = i < size ? data[i++] : 0;
        // The length byte may promise more than is left; the frame is then cut at the end of the
        // input.
        const size_t len = want < size - i ? want : size - i;
        CheckHeader(data + i, static_cast<uint32_t>(len));
        buffer.PushFrame(data + i, static_cast<uint32_t>(len));
        i += len;
      } else if (op % 3 == 1) {
        g_fuzz_now += (i < size ? data[i++] : 1) * 16u;
        uint32_t wait = 10;
        WBASELIB::WFlexBuffer* f = buffer.TakeFrame(&wait);
        Check(wait >= 10 && wait <= 2000, "a wait outside 10-2000 ms");
        if (f != nullptr) {
          Check(wvideo::ParseVideoFrameHeader(f->GetPtr(), f->GetDataLen()).has_value(), "a broken frame handed out");
          buffer.FreeFrame(f);
        }
      } else {
        uint32_t t = 0;
        // High byte first: 1 and 3 give 259, which sets the shared clock to 4144. An input that
        // has already ended leaves 0 and drops the clock.
        for (int b = 0; b < 2 && i < size; ++b) t = t << 8 | data[i++];
        if (t == 0) {
          buffer.SetSyncTime(nullptr);
        } else {
          shared.SetTime(t * 16);
          buffer.SetSyncTime(&shared);
        }
      }
    }
    buffer.SetSyncTime(nullptr);
  }
  Check(pool.GetFreeCount() == pool.GetTotal(), "a frame not given back");
  return 0;
}

}  // namespace codecrenderfuzz
