/*
 * Tests the codec from both ends: frames it packs are checked byte by byte and unpacked again, and
 * frames built by hand or with zlib's compress() are unpacked and parsed. Most tests share a
 * fixture whose codec sends into a recording session manager, so what would reach the session can
 * be read back. Separate checks cover the heap a codec takes before and after its first
 * compression, and agreement with Python's zlib. Many inputs sit exactly at a limit, so their
 * lengths are worked out from the bytes of markup around the filler.
 */
#include "clientcommon/xmlmsgcodec/xml_msg_codec.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "baselib/tests/heap_in_use.h"
#include "clientcommon/xmlmsgcodec/tests/recording_sessions.h"

namespace {

using meetingtest::RecordingSessions;

std::string Compressible(size_t n) {
  // The element is 20 bytes long, and the last one is cut when n is not a multiple of 20: 257
  // gives 12 whole elements and 17 bytes of another. Texts that get parsed use multiples such as
  // 2000 or 400, so their markup stays whole.
  std::string text;
  while (text.size() < n) text += "<UserID val=\"1001\"/>";
  text.resize(n);
  return text;
}

std::string Random(size_t n, unsigned seed) {
  // A fixed seed gives the same bytes on every run, so a failing case can be repeated.
  std::mt19937 rng(seed);
  std::string text(n, '\0');
  for (auto& c : text) c = static_cast<char>(rng());
  return text;
}

std::vector<uint8_t> Zlib(const std::string& text) {
  // compress() takes the room available in size and leaves the bytes written there, hence the
  // second resize. The frame is built without the codec, so an unpacking test does not depend on
  // the packing code.
  uLongf size = compressBound(text.size());
  std::vector<uint8_t> out(size + 1);
  out[0] = 1;
  compress(out.data() + 1, &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
  out.resize(size + 1);
  return out;
}

class XmlMsgCodecTest : public ::testing::Test {
 protected:
  // Mode 1 makes the frame buffers and turns compression on; with another mode Init returns before
  // doing either.
  void SetUp() override { ASSERT_TRUE(codec.Init(&sessions, 1)); }
  // Declared before the codec, which keeps a pointer to it, so it is destroyed after the codec.
  RecordingSessions sessions;
  XmlMsgCodec codec;
};

TEST_F(XmlMsgCodecTest, PackingChoosesPlainOrZlibByLength) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    uint8_t flag;
  };
  // The length must exceed 256 before compression is tried. Random bytes grow under deflate, and
  // the output has room for only 65535, so the attempt fails and the text is copied plain into a
  // frame of 65536 bytes with its flag.
  const Case cases[] = {
      {"empty", "", true, 0},
      {"one byte", "x", true, 0},
      {"256 stays plain", Compressible(256), true, 0},
      {"257 is compressed", Compressible(257), true, 1},
      {"65535 compressible", Compressible(65535), true, 1},
      {"65535 incompressible goes plain", Random(65535, 1), true, 0},
      {"65536 is refused", Compressible(65536), false, 0},
  };
  for (const Case& c : cases) {
    const uint8_t* frame = nullptr;
    uint32_t length = 0;
    // Has to stop the test on a mismatch: after an unexpected refusal frame would still be null
    // when it is read below.
    ASSERT_EQ(codec.PackFrame(c.text.data(), static_cast<uint32_t>(c.text.size()), &frame, &length), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(frame[0], c.flag) << c.name;
    if (c.flag == 0) {
      EXPECT_EQ(length, c.text.size() + 1) << c.name;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame) + 1, length - 1), c.text) << c.name;
    }
    // Whatever was packed unpacks to the same text.
    if (!c.text.empty()) {
      // Only nonempty texts get here, since an empty one packs to a frame of length 1, which
      // UnpackFrame refuses.
      const std::vector<uint8_t> copy(frame, frame + length);
      const char* text = nullptr;
      uint32_t text_length = 0;
      ASSERT_TRUE(codec.UnpackFrame(copy.data(), length, &text, &text_length)) << c.name;
      EXPECT_EQ(std::string(text, text_length), c.text) << c.name;
    }
  }
}

TEST_F(XmlMsgCodecTest, UnpackingRefusesWhatDoesNotFit) {
  std::vector<uint8_t> corrupt = Zlib(Compressible(1000));
  // Damages the compressed data in the middle, then the last byte of the Adler-32 checksum that
  // ends a zlib stream.
  corrupt[corrupt.size() / 2] ^= 0x5A;
  corrupt[corrupt.size() - 1] ^= 0xFF;
  // The flag takes one byte, so 65537 bytes carry a body of 65536, one over the limit, and the
  // 65536 bytes below carry exactly 65535.
  std::vector<uint8_t> plain_too_long(65537, 'a');
  plain_too_long[0] = 0;
  std::vector<uint8_t> plain_max(65536, 'a');
  plain_max[0] = 0;
  std::vector<uint8_t> flag2 = {2, 'a', 'b'};
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    bool ok;
    uint32_t text_length;
  };
  // Inflating gets room for 65535 bytes, so a longer text fails once that is full, whether it is
  // one byte over or a megabyte. An empty text is accepted when it comes as a zlib stream, while a
  // plain flag with nothing after it is refused for its length. The truncated frame ends before
  // the damaged middle byte, so the cut alone makes it fail.
  const Case cases[] = {
      {"flag only", {0}, false, 0},
      {"zlib flag only", {1}, false, 0},
      {"flag 2", flag2, false, 0},
      {"flag 255", {255, 'a'}, false, 0},
      {"corrupt zlib", corrupt, false, 0},
      {"truncated zlib", std::vector<uint8_t>(corrupt.begin(), corrupt.begin() + 6), false, 0},
      {"plain 65535", plain_max, true, 65535},
      {"plain 65536", plain_too_long, false, 0},
      {"inflates to 65535", Zlib(Compressible(65535)), true, 65535},
      {"inflates to 65536", Zlib(Compressible(65536)), false, 0},
      {"inflates to 1 MB", Zlib(Compressible(1 << 20)), false, 0},
      {"inflates to nothing", Zlib(""), true, 0},
      {"one plain byte", {0, 'x'}, true, 1},
  };
  for (const Case& c : cases) {
    const char* text = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(codec.UnpackFrame(c.frame.data(), static_cast<uint32_t>(c.frame.size()), &text, &length), c.ok)
        << c.name;
    if (c.ok) {
      EXPECT_EQ(length, c.text_length) << c.name;
      EXPECT_EQ(text[length], '\0') << c.name;
    }
  }
  // A null frame is refused whatever length comes with it.
  const char* text = nullptr;
  uint32_t length = 0;
  EXPECT_FALSE(codec.UnpackFrame(nullptr, 5, &text, &length));
}

TEST_F(XmlMsgCodecTest, ParsingNeedsOneCmdElement) {
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    bool ok;
  };
  // The compressed command holds 100 whole elements. The empty text unpacks but is refused before
  // the parser sees it, and the binary text has its malformed bytes replaced first and is then
  // refused for not being a command.
  const Case cases[] = {
      {"command", meetingtest::PlainFrame("<cmd id=\"30001\"><Result val=\"0\"/></cmd>"), true},
      {"compressed command", Zlib("<cmd id=\"30001\">" + Compressible(2000) + "</cmd>"), true},
      {"other root", meetingtest::PlainFrame("<cmdx id=\"1\"/>"), false},
      {"not xml", meetingtest::PlainFrame("hello"), false},
      {"unclosed", meetingtest::PlainFrame("<cmd id=\"1\">"), false},
      {"empty text", Zlib(""), false},
      {"binary", meetingtest::PlainFrame(Random(300, 9)), false},
  };
  for (const Case& c : cases) {
    // A fresh element for each case, so nothing parsed earlier can affect the result.
    TiXmlElement cmd("cmd");
    EXPECT_EQ(codec.ParseFrame(c.frame.data(), static_cast<uint32_t>(c.frame.size()), &cmd), c.ok) << c.name;
  }
}

// A peer's name or chat line whose bytes are not UTF-8, or that holds a NUL,
// costs only those bytes: each broken sequence reads as one U+FFFD and the
// command is read whole, the fields after it included. Sound text reads
// exactly as sent.
TEST_F(XmlMsgCodecTest, MalformedBytesReadAsReplacementCharactersAndTheRestIsKept) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    const char* name;
    std::string value;  // as it stands between the quotes of "val"
    std::string read;
  };
  // One U+FFFD replaces the longest valid start of a character. E4 B8 begins a three-byte
  // character, so both bytes give one. ED allows a second byte only up to 9F, so in ED A0 80 each
  // byte stands alone and gives three. The reference to D800 gives three as well, because the
  // parser writes it as those same bytes. The NUL case passes its length, as a plain literal would
  // end at the NUL.
  const Case cases[] = {
      {"FF FE in a nick", "B\xFF\xFEob", "B" + r + r + "ob"},
      {"a character cut by the closing quote", "ab\xE4\xB8", "ab" + r},
      {"a lead byte before the quote", "x\xE0", "x" + r},
      {"overlong slash", "\xC0\xAF", r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"stray continuation bytes", "\x80\xBF" "a", r + r + "a"},
      {"a NUL byte", std::string("a\0b", 3), "a" + r + "b"},
      {"a reference to NUL", "a&#x00;b&#0;c", "a" + r + "b" + r + "c"},
      {"a reference to a surrogate", "&#xD800;", r + r + r},
      {"sound text is kept", "\xE5\xBE\xAE\xE8\xBD\xAF \xC3\xA9 \xF0\x9F\x98\x80 &lt;&#x4E2D;", "微软 é 😀 <中"},
  };
  for (const Case& c : cases) {
    const std::string text = "<cmd id=\"6602\"><User><DisplayName val=\"" + c.value +
                             "\"/><Right val=\"2\"/></User><Text>t&#0;u</Text></cmd>";
    // Each case goes through both frame kinds. The zlib one also carries 20 whole elements after
    // the closing tag, and the command must still parse.
    for (const auto& frame : {meetingtest::PlainFrame(text), Zlib(text + Compressible(400))}) {
      TiXmlElement cmd("cmd");
      ASSERT_TRUE(codec.ParseFrame(frame.data(), static_cast<uint32_t>(frame.size()), &cmd)) << c.name;
      const TiXmlElement* user = cmd.FirstChildElement("User");
      ASSERT_NE(user, nullptr) << c.name;
      // The std::string overload keeps the value's full length, so a NUL left inside would show in
      // the comparison; a C string would hide what follows it.
      const std::string* nick = user->FirstChildElement("DisplayName")->Attribute(std::string("val"));
      ASSERT_NE(nick, nullptr) << c.name;
      EXPECT_EQ(*nick, c.read) << c.name;
      const TiXmlElement* right = user->FirstChildElement("Right");
      ASSERT_NE(right, nullptr) << c.name;
      EXPECT_STREQ(right->Attribute("val"), "2") << c.name;
      // Text nodes are repaired as attribute values are.
      EXPECT_EQ(cmd.FirstChildElement("Text")->GetText(), "t" + r + "u") << c.name;
    }
  }
  // Repair can triple a text's length: a body of 65535 bad bytes is read.
  const std::string wide = "<cmd id=\"1\"><P val=\"" + std::string(65535 - 29, '\xFF') + "\"/></cmd>";
  // The markup takes 29 bytes, 20 before the value and 9 after it, which leaves 65506 bytes of FF
  // and fills the body to its limit.
  ASSERT_EQ(wide.size(), 65535u);
  TiXmlElement cmd("cmd");
  const auto frame = meetingtest::PlainFrame(wide);
  ASSERT_TRUE(codec.ParseFrame(frame.data(), static_cast<uint32_t>(frame.size()), &cmd));
  // FF starts no character, so each byte becomes a three-byte U+FFFD: 65506 * 3 = 196518. The
  // repaired text goes into a string that grows, not into the receive buffer, and the body limit
  // applies only before repair.
  EXPECT_EQ(std::strlen(cmd.FirstChildElement("P")->Attribute("val")), (65535u - 29) * 3);
}

TEST_F(XmlMsgCodecTest, SendReturnsTheSessionResultAndRefusesWhatOneMessageCannotCarry) {
  TiXmlElement small("cmd");
  small.SetAttribute("id", "30002");
  EXPECT_EQ(codec.SendXml(&small, 7), 0);
  ASSERT_EQ(sessions.sent.size(), 1u);
  EXPECT_EQ(sessions.sent[0].session, 7);
  // Skips the flag byte. At 18 bytes the printed text is too short to be compressed, so it can be
  // compared directly.
  EXPECT_EQ(std::string(sessions.sent[0].frame.begin() + 1, sessions.sent[0].frame.end()), "<cmd id=\"30002\" />");

  // The session's own error must come back unchanged, not turned into the codec's general failure
  // 0x80004005.
  sessions.send_result = static_cast<HRESULT>(0x8000000Au);
  EXPECT_EQ(codec.SendXml(&small, 7), static_cast<HRESULT>(0x8000000Au));
  sessions.send_result = 0;

  // Text over 65535 bytes: refused before the session.
  TiXmlElement huge("cmd");
  huge.SetAttribute("id", "1");
  // Printing escapes the quotes and angle brackets in the value, so the text comes out even longer
  // than 70000 bytes.
  huge.SetAttribute("pad", Compressible(70000).c_str());
  EXPECT_EQ(codec.SendXml(&huge, 7), static_cast<HRESULT>(0x80004005u));
  // A frame one session message cannot carry (plain, 65536 bytes with its
  // flag) is refused before the session; one that fits is sent.
  codec.SetCompression(0);
  // With compression on, a run of one letter would shrink far below the limit, so it is off for
  // these two sends. Clearing the record lets the count below show that only the second frame
  // arrived.
  sessions.sent.clear();
  TiXmlElement wide("cmd");
  // The 12 bytes are the markup around the value: 8 before it and 4 after.
  wide.SetAttribute("p", std::string(65535 - 12, 'w').c_str());  // prints to 65535 bytes
  EXPECT_EQ(codec.SendXml(&wide, 7), static_cast<HRESULT>(0x80004005u));
  TiXmlElement fits("cmd");
  // One byte goes to the flag and 12 to the markup, so the frame is exactly kMaxSessionFrame
  // bytes, the longest that SendXml lets through.
  fits.SetAttribute("p", std::string(XmlMsgCodec::kMaxSessionFrame - 1 - 12, 'w').c_str());
  EXPECT_EQ(codec.SendXml(&fits, 7), 0);
  ASSERT_EQ(sessions.sent.size(), 1u);
  EXPECT_EQ(sessions.sent[0].frame.size(), XmlMsgCodec::kMaxSessionFrame);
  codec.SetCompression(1);

  XmlMsgCodec bare;
  // Init returns before storing anything, so SendXml finds no session manager and fails without
  // printing.
  EXPECT_FALSE(bare.Init(nullptr, 1));
  EXPECT_EQ(bare.SendXml(&small, 7), static_cast<HRESULT>(0x80004005u));
}

// Every session's reader has a codec, and most codecs never compress (a
// reader never does): the compressor's state, a quarter of a megabyte whose
// hash table is cleared when made, comes with the first text to compress.
TEST(XmlMsgCodecMemory, TheCompressorIsMadeAtTheFirstTextToCompress) {
  using WBASELIB::HeapInUse;
  constexpr size_t kBuffer = XmlMsgCodec::kFrameBufferSize;
  // The frame buffers, the print buffer, the inflater and its window (about
  // 3.6 buffers' worth); the compressor would add four more.
  constexpr size_t kWithoutCompressor = 5 * kBuffer;
  // The inputs are built before the first heap reading, so their memory is not counted as the
  // codec's.
  std::vector<uint8_t> plain = {0};
  const std::string short_text = "<cmd id=\"30002\"/>";
  plain.insert(plain.end(), short_text.begin(), short_text.end());
  const std::string long_text = "<cmd id=\"30003\">" + Compressible(3000) + "</cmd>";
  const std::vector<uint8_t> packed = Zlib(long_text);

  // A reader of plain and compressed frames.
  const size_t before_reader = HeapInUse();
  auto reader = std::make_unique<XmlMsgCodec>();
  ASSERT_TRUE(reader->InitReceiveOnly());
  // Checks the measure itself: if HeapInUse missed these allocations, the upper bounds below would
  // hold for no reason.
  EXPECT_GE(HeapInUse() - before_reader, 2 * kBuffer) << "the measure misses the frame buffers";
  {
    // The block destroys both parsed trees before the next reading, which should count the codec
    // alone. The compressed frame matters too, as zlib makes the inflate window only when it first
    // needs one.
    TiXmlElement cmd("cmd");
    ASSERT_TRUE(reader->ParseFrame(plain.data(), static_cast<uint32_t>(plain.size()), &cmd));
    TiXmlElement big("cmd");
    ASSERT_TRUE(reader->ParseFrame(packed.data(), static_cast<uint32_t>(packed.size()), &big));
    EXPECT_STREQ(big.Attribute("id"), "30003");
  }
  EXPECT_LT(HeapInUse() - before_reader, kWithoutCompressor) << "a reader made a compressor";
  // Frees the reader before the sender's baseline is taken.
  reader.reset();

  // A sender: short texts go plain without a compressor; the first long
  // one makes it, and its frame is zlib's.
  RecordingSessions sessions;
  const size_t before_sender = HeapInUse();
  auto sender = std::make_unique<XmlMsgCodec>();
  ASSERT_TRUE(sender->Init(&sessions, 1));
  TiXmlElement small("cmd");
  small.SetAttribute("id", "30002");
  ASSERT_EQ(sender->SendXml(&small, 3), 0);
  // Taken after a short text was sent, so the growth measured at the end comes from the first
  // compression.
  const size_t plain_sender = HeapInUse() - before_sender;
  EXPECT_LT(plain_sender, kWithoutCompressor) << "a sender of short texts made a compressor";
  const uint8_t* frame = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(sender->PackFrame(long_text.data(), static_cast<uint32_t>(long_text.size()), &frame, &length));
  // The codec keeps its deflate state between frames and resets it, yet the bytes must equal those
  // of a one-shot compress().
  EXPECT_EQ(std::vector<uint8_t>(frame, frame + length), packed);
  EXPECT_GE(HeapInUse() - before_sender, plain_sender + 3 * kBuffer) << "the measure misses the compressor";
}

// Python's zlib reads our compressed bodies, and compresses the same text
// to the same bytes (default level, RFC 1950 stream).
TEST_F(XmlMsgCodecTest, CompressedFramesMatchPythonZlib) {
  const std::string text = "<cmd id=\"30003\">" + Compressible(5000) + "</cmd>";
  const uint8_t* frame = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(codec.PackFrame(text.data(), static_cast<uint32_t>(text.size()), &frame, &length));
  ASSERT_EQ(frame[0], 1);
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char folder[] = "/tmp/zv_zlib_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string body_path = std::string(folder) + "/body";
  const std::string text_path = std::string(folder) + "/text";
  const std::string out_path = std::string(folder) + "/out";
  // Drops the flag byte, leaving a bare zlib stream. The temporary stream closes at the end of the
  // statement, so the file is complete before Python opens it.
  std::ofstream(body_path, std::ios::binary).write(reinterpret_cast<const char*>(frame) + 1, length - 1);
  std::ofstream(text_path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  // A body that does not inflate to the text trips the assert, giving a nonzero exit and no output
  // file. Different compressed bytes still exit with 0 and show only in the word written, so both
  // results are checked.
  const std::string script =
      "python3 -c \"import sys,zlib; b=open(sys.argv[1],'rb').read(); t=open(sys.argv[2],'rb').read(); "
      "assert zlib.decompress(b)==t; open(sys.argv[3],'w').write('same' if zlib.compress(t)==b else 'differs')\" " +
      body_path + " " + text_path + " " + out_path;
  const int rc = std::system(script.c_str());
  // If the script wrote no file, the stream fails to open and verdict stays empty, which the last
  // check rejects.
  std::ifstream in(out_path);
  const std::string verdict((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The files go first, because rmdir removes only an empty folder, and the checks wait until the
  // cleanup is done.
  std::remove(body_path.c_str());
  std::remove(text_path.c_str());
  std::remove(out_path.c_str());
  rmdir(folder);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(verdict, "same");
}

}  // namespace
