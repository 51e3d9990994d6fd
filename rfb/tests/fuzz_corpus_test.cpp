// Runs the fuzz entry functions over a fixed corpus of valid, truncated,
// mutated and random inputs, so that they stay built and exercised under
// the sanitizers in the normal test build.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVideo/VideoCode/video_codec_loader.h"
#include "baselib/sanitizer_build.h"
#include "rfb/ConnParams.h"
#include "rfb/PixelBuffer.h"
#include "rfb/CMsgWriter.h"
#include "rfb/SMsgWriter.h"
#include "rfb/UpdateTracker.h"
#include "rfb/encodings.h"
#include "rfb/fuzz/rfb_fuzz_entries.h"
#include "rfb/rdr/MemOutStream.h"
#include "rfb/tests/rfb_test_support.h"

// Every corpus input builds its own frame buffer and decoders; with the
// address sanitizer's default quarantine (256 MB) none of that memory is
// reused, so each input faults in fresh pages, which on a loaded machine
// made the corpus run take most of a minute. A quarantine of a few
// megabytes still holds far more than one input allocates, so a use after
// free within an input is still caught. ASAN_OPTIONS overrides this.
#if defined(ZORVEX_ADDRESS_SANITIZER)
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }
#endif

namespace {

using Input = std::vector<uint8_t>;

std::vector<Input> spread(const std::vector<Input>& valid, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Input> corpus = valid;
  for (const auto& v : valid) {
    for (size_t cut : {size_t{0}, size_t{3}, size_t{6}, v.size() / 2, v.size() - 1})
      corpus.emplace_back(v.begin(), v.begin() + std::min(cut, v.size()));
    for (int m = 0; m < 40; m++) {
      Input mutated = v;
      for (int i = 0; i < 1 + m % 4; i++) mutated[5 + rng() % (mutated.size() - 5)] = static_cast<uint8_t>(rng());
      corpus.push_back(mutated);
    }
  }
  for (int i = 0; i < 200; i++) {
    Input r(rng() % 600);
    for (auto& b : r) b = static_cast<uint8_t>(rng());
    corpus.push_back(r);
  }
  return corpus;
}

// Valid inputs: our encoder's body for each format, behind the 5 bytes that
// choose the format, size and position.
std::vector<Input> validRects(unsigned encoding) {
  std::vector<Input> out;
  const auto& formats = rfbtest::peerFormats();
  for (size_t f = 0; f < formats.size(); f++) {
    const rfb::PixelFormat& pf = formats[f].pf;
    for (auto [w, h] : {std::pair{7, 5}, std::pair{33, 20}}) {
      auto pixels = rfbtest::testPicture(pf, 64, 64, static_cast<uint32_t>(f));
      rfb::ConnParams cp;
      cp.setPF(pf);
      rdr::MemOutStream os;
      rfb::SMsgWriter writer(&cp, &os);
      rfb::FullFramePixelBuffer pb(pf, 64, 64, pixels.data());
      rfb::Rect actual;
      writer.writeRect(rfb::Rect(0, 0, w, h), encoding, &pb, &actual);
      auto p = static_cast<const uint8_t*>(os.data());
      Input in = {static_cast<uint8_t>(f), static_cast<uint8_t>(w - 1), static_cast<uint8_t>(h - 1), 3, 4};
      in.insert(in.end(), p + 12, p + os.length());  // body only
      out.push_back(in);
    }
  }
  return out;
}

TEST(RfbFuzzCorpus, Decoders) {
  for (const auto& in : spread(validRects(rfb::encodingRaw), 1)) rfbfuzz::FuzzRawDecoder(in.data(), in.size());
  for (const auto& in : spread(validRects(rfb::encodingRRE), 2)) rfbfuzz::FuzzRREDecoder(in.data(), in.size());
  for (const auto& in : spread(validRects(rfb::encodingHextile), 3))
    rfbfuzz::FuzzHextileDecoder(in.data(), in.size());
  for (const auto& in : spread(validRects(rfb::encodingZRLE), 7)) rfbfuzz::FuzzZRLEDecoder(in.data(), in.size());
  for (const auto& in : spread(validRects(rfb::encodingTight), 8)) rfbfuzz::FuzzTightDecoder(in.data(), in.size());
}

TEST(RfbFuzzCorpus, PixelFormatReader) {
  std::vector<Input> valid;
  for (const auto& f : rfbtest::peerFormats()) {
    rdr::MemOutStream os;
    f.pf.write(&os);
    auto p = static_cast<const uint8_t*>(os.data());
    valid.emplace_back(p, p + os.length());
  }
  valid.push_back({8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // colour map
  // Mutations keep the first five bytes of the decoder inputs; here every
  // byte matters, so flip each one on its own as well.
  std::vector<Input> corpus = spread(valid, 4);
  for (const auto& v : valid) {
    for (size_t i = 0; i < v.size(); i++) {
      for (uint8_t value : {uint8_t{0}, uint8_t{1}, uint8_t{7}, uint8_t{31}, uint8_t{255}}) {
        Input m = v;
        m[i] = value;
        corpus.push_back(m);
      }
    }
  }
  for (const auto& in : corpus) rfbfuzz::FuzzPixelFormat(in.data(), in.size());
}

// Valid server messages: an update in each encoding with a copy, the
// pseudo-rectangles and an unknown-length update, bell and cut text.
TEST(RfbFuzzCorpus, ClientMessageReader) {
  if (!g_videoCodecLoader.IsInited()) g_videoCodecLoader.Init(nullptr);
  std::vector<Input> valid;
  const auto& formats = rfbtest::peerFormats();
  for (size_t f = 0; f < formats.size(); f++) {
    const rfb::PixelFormat& pf = formats[f].pf;
    for (unsigned enc : {rfb::encodingRaw, rfb::encodingRRE, rfb::encodingHextile, rfb::encodingZRLE,
                         rfb::encodingTight, rfb::encodingVideo}) {
      // Every video input opens a real decoder: one true-colour format
      // per pixel size is enough, and keeps the run short.
      if (enc == rfb::encodingVideo && (pf.bpp == 8 || pf.bigEndian)) continue;
      auto pixels = rfbtest::testPicture(pf, 80, 80, static_cast<uint32_t>(f));
      rfb::ConnParams cp;
      cp.setPF(pf);
      cp.width = cp.height = 80;
      rdr::U32 encs[] = {enc, rfb::encodingCopyRect, static_cast<rdr::U32>(rfb::pseudoEncodingDesktopSize)};
      cp.setEncodings(3, encs);
      rdr::MemOutStream os;
      os.writeU8(static_cast<uint8_t>(f));
      rfb::SMsgWriterV3 writer(&cp, &os);
      rfb::FullFramePixelBuffer pb(pf, 80, 80, pixels.data());
      rfb::UpdateInfo ui;
      ui.changed = rfb::Region(rfb::Rect(3, 4, 40, 33));
      ui.copied = rfb::Region(rfb::Rect(50, 50, 70, 60));
      ui.copy_delta = rfb::Point(10, 5);
      rfb::Region updated;
      writer.writeSetDesktopSize();
      writer.writeFramebufferUpdate(ui, &pb, &updated);
      if (enc == rfb::encodingVideo) {  // a second frame, coded against the first
        ui.copied.clear();
        writer.writeFramebufferUpdate(ui, &pb, &updated);
      }
      writer.writeFramebufferUpdateStart(rfb::unknownRectCount);
      writer.writeCopyRect(rfb::Rect(0, 0, 8, 8), 70, 70);
      writer.writeFramebufferUpdateEnd();
      writer.writeBell();
      writer.writeServerCutText("clip", 4);
      auto p = static_cast<const uint8_t*>(os.data());
      valid.emplace_back(p, p + os.length());
    }
  }
  for (const auto& in : spread(valid, 5)) rfbfuzz::FuzzClientMessages(in.data(), in.size());
}

TEST(RfbFuzzCorpus, ServerMessageReader) {
  rfb::ConnParams cp;
  cp.width = cp.height = 80;
  rdr::MemOutStream os;
  rfb::CMsgWriterV3 writer(&cp, &os);
  writer.writeSetPixelFormat(rfbtest::peerFormats()[1].pf);
  writer.writeSetEncodings(rfb::encodingHextile, true);
  writer.writeFramebufferUpdateRequest(rfb::Rect(0, 0, 80, 80), false);
  writer.keyEvent(0xff09, true);
  writer.pointerEvent(rfb::Point(3, 4), 1);
  writer.clientCutText("hello", 5);
  auto p = static_cast<const uint8_t*>(os.data());
  Input valid(p, p + os.length());
  std::vector<Input> corpus = spread({valid}, 6);
  for (size_t i = 0; i < valid.size(); i++) {
    for (uint8_t value : {uint8_t{0}, uint8_t{1}, uint8_t{0x7f}, uint8_t{255}}) {
      Input m = valid;
      m[i] = value;
      corpus.push_back(m);
    }
  }
  for (const auto& in : corpus) rfbfuzz::FuzzServerMessages(in.data(), in.size());
}

}  // namespace
