// The host's byte streams and message writer: what reaches the framing for
// an update (rectangle lengths, the patched update head, the pixel-format
// message), the output buffer growing without losing bytes, and a client
// message cut across two chunks.
#include <gtest/gtest.h>

#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/tests/vncmp_test_support.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_msg_writer.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_streams.h"
#include "rfb/ConnParams.h"
#include "rfb/encodings.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A framing whose sent sub-packets the test reassembles itself.
struct Framing {
  Framing() { EXPECT_TRUE(processor.Init(&pool, &reader, &writer, 1u << 22, false)); }
  // Every message the framing was given, payload only.
  std::vector<Bytes> Messages() {
    std::vector<Bytes> out;
    for (const Bytes& piece : writer.sent) {
      if (piece.size() < vncmp::kVncDataHeadSize) continue;
      const uint8_t count = piece[4], index = piece[5];
      if (index == 0) out.emplace_back();
      out.back().insert(out.back().end(), piece.begin() + vncmp::kVncDataHeadSize, piece.end());
      (void)count;
    }
    return out;
  }
  vncmptest::CountingAllocator pool;
  vncmptest::Reader reader;
  vncmptest::ScriptWriter writer;
  vncmp::CVncMPMsgProcessor processor;
};

uint32_t U32(const Bytes& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

TEST(HostWriterTest, RectanglesCarryTheirLengthAndTheHeadIsPatched) {
  Framing framing;
  vnchost::CVNCHostOutStream os(&framing.processor, 64);
  rfb::ConnParams cp;
  cp.width = 64;
  cp.height = 32;
  vnchost::CVNCHostMsgWriter writer(&cp, &os);
  const uint32_t lengths[] = {1000, 0, 3};
  writer.writeFramebufferUpdateStart(3);
  for (uint32_t n : lengths) {
    writer.startRect(rfb::Rect(1, 2, 5, 7), rfb::encodingRaw);
    for (uint32_t i = 0; i < n; ++i) os.writeU8(static_cast<uint8_t>(i));
    writer.endRect();
  }
  writer.writeFramebufferUpdateEnd();
  const std::vector<Bytes> messages = framing.Messages();
  ASSERT_EQ(messages.size(), 1u) << "one update, one flush";
  const Bytes& m = messages[0];
  ASSERT_GE(m.size(), 4u);
  EXPECT_EQ(U32(m, 0), 3u) << "type 0, padding, count 3";
  size_t at = 4;
  for (uint32_t n : lengths) {
    ASSERT_LE(at + 16, m.size());
    EXPECT_EQ(U32(m, at + 8), rfb::encodingRaw);
    EXPECT_EQ(U32(m, at + 12), n);
    at += 16 + n;
  }
  EXPECT_EQ(at, m.size());
}

TEST(HostWriterTest, DesktopSizeCarriesNoLengthAndPixelFormatIsMessageTen) {
  Framing framing;
  vnchost::CVNCHostOutStream os(&framing.processor, 16);
  rfb::ConnParams cp;
  cp.width = 800;
  cp.height = 600;
  cp.supportsDesktopResize = true;
  vnchost::CVNCHostMsgWriter writer(&cp, &os);
  ASSERT_TRUE(writer.writeSetDesktopSize());
  writer.writeFramebufferUpdateStart(0);
  writer.writeFramebufferUpdateEnd();
  writer.writeSetPixelFormat(rfb::PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0));
  const std::vector<Bytes> messages = framing.Messages();
  ASSERT_EQ(messages.size(), 2u);
  const Bytes& update = messages[0];
  ASSERT_EQ(update.size(), 4u + 12u);
  EXPECT_EQ(U32(update, 0), 1u);
  EXPECT_EQ(U32(update, 4 + 4), (800u << 16) | 600u);
  EXPECT_EQ(static_cast<int32_t>(U32(update, 4 + 8)), rfb::pseudoEncodingDesktopSize);
  const Bytes& pf = messages[1];
  ASSERT_EQ(pf.size(), 20u);
  EXPECT_EQ(pf[0], 10);
  EXPECT_EQ(pf[4], 32) << "bits per pixel";
  EXPECT_EQ(pf[5], 24) << "depth";
  EXPECT_EQ(pf[14], 16) << "red shift";
}

// A share that changes size while a viewer watches: the next update
// carries the new size ahead of its own rectangles, and the head counts
// both (the pending size once made the first rectangle "out of sync").
TEST(HostWriterTest, APendingDesktopSizeGoesAheadOfTheUpdatesRectangles) {
  for (const int rects : {1, 2}) {
    Framing framing;
    vnchost::CVNCHostOutStream os(&framing.processor, 64);
    rfb::ConnParams cp;
    cp.width = 320;
    cp.height = 240;
    cp.supportsDesktopResize = true;
    vnchost::CVNCHostMsgWriter writer(&cp, &os);
    ASSERT_TRUE(writer.writeSetDesktopSize());
    writer.writeFramebufferUpdateStart(rects);
    for (int i = 0; i < rects; ++i) {
      ASSERT_NO_THROW(writer.startRect(rfb::Rect(0, 0, 320, 240), rfb::encodingRaw)) << rects;
      os.writeU8(0x5A);
      writer.endRect();
    }
    ASSERT_NO_THROW(writer.writeFramebufferUpdateEnd()) << rects;
    EXPECT_FALSE(writer.needFakeUpdate());
    const std::vector<Bytes> messages = framing.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const Bytes& m = messages[0];
    ASSERT_EQ(m.size(), 4u + 12u + static_cast<size_t>(rects) * 17u);
    EXPECT_EQ(U32(m, 0), static_cast<uint32_t>(rects + 1)) << "type 0, padding, the size and the rectangles";
    EXPECT_EQ(U32(m, 4 + 4), (320u << 16) | 240u);
    EXPECT_EQ(static_cast<int32_t>(U32(m, 4 + 8)), rfb::pseudoEncodingDesktopSize);
    EXPECT_EQ(U32(m, 16 + 8), rfb::encodingRaw);
    EXPECT_EQ(U32(m, 16 + 12), 1u) << "the rectangle's length";
  }
}

TEST(HostWriterTest, AnOversizedRectangleGrowsTheBufferAndKeepsEveryByte) {
  Framing framing;
  vnchost::CVNCHostOutStream os(&framing.processor, 100);
  Bytes big(3 * vncmp::kMaxPiecePayload + 17);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 13);
  os.writeU8(0xAB);
  os.writeBytes(big.data(), big.size());
  EXPECT_GE(os.capacity(), big.size() + 1);
  os.flush();
  const std::vector<Bytes> messages = framing.Messages();
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_EQ(messages[0].size(), big.size() + 1);
  EXPECT_EQ(messages[0][0], 0xAB);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), messages[0].begin() + 1));
  EXPECT_EQ(os.length(), 0u);
}

TEST(HostInStreamTest, AMessageCutAcrossChunksWaitsForItsRest) {
  vnchost::CVNCHostInStream in;
  const uint8_t key_event[] = {4, 1, 0, 0, 0, 0, 0, 0x61};
  in.SetData(key_event, 3);
  const rdr::U8* start = in.getptr();
  EXPECT_EQ(in.readU8(), 4);
  EXPECT_THROW(in.skip(7), vnchost::CVNCHostInStream::NeedMore);
  in.setptr(start);
  in.Compact();
  in.SetData(key_event + 3, 5);
  ASSERT_EQ(in.Left(), 8u);
  EXPECT_EQ(in.readU8(), 4);
  EXPECT_EQ(in.readU8(), 1);
  in.skip(2);
  EXPECT_EQ(in.readU32(), 0x61u);
  EXPECT_FALSE(in.HasData());
  EXPECT_EQ(in.pos(), 8u);
}

}  // namespace
