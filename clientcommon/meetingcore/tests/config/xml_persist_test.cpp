/*
 * Runs CXmlPersist against real files in temporary folders and checks both the values read back
 * and the moments at which the file is written. A store is tied to a path by Init, then a key is
 * created or opened, and values are read or written under that open key. Changes gather in memory
 * until the key is closed, another key is opened, a batch ends, or the store is released or
 * destroyed. CloseKey returns 1 when it wrote the file and 0 when there was nothing to write or
 * the write failed, and many checks rest on that.
 */
#include "clientcommon/meetingcore/config/xml_persist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "clientcommon/meetingcore/config/config_file.h"
#include "clientcommon/meetingcore/tests/config/config_test_support.h"

namespace {

using configtest::Entries;
using configtest::ReadAll;
using configtest::TempFolder;
using configtest::WriteAll;

TEST(XmlPersist, MissingFileIsCreatedAtOnceWithRootAndOwnerOnlyMode) {
  TempFolder dir;
  const std::string path = dir.File("store.xml");
  CXmlPersist p;
  ASSERT_TRUE(p.Init(path.c_str()));
  std::string text = ReadAll(path);
  EXPECT_NE(text.find("<?xml version=\"1.0\" encoding=\"UTF-8\""), std::string::npos) << text;
  EXPECT_NE(text.find("<Root"), std::string::npos) << text;
  EXPECT_EQ(configtest::FileMode(path), 0600);
  // The store must be the sole entry, so creating it may leave no temporary file beside it.
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"store.xml"});
}

TEST(XmlPersist, OpenKeyOfMissingKeyLeavesNoKeyOpenAndWritesNothing) {
  TempFolder dir;
  const std::string path = dir.File("store.xml");
  CXmlPersist p;
  ASSERT_TRUE(p.Init(path.c_str()));
  const std::string before = ReadAll(path);
  EXPECT_FALSE(p.OpenKey("Nothing"));
  EXPECT_FALSE(p.IsKeyOpen());
  // With no key open the value has nowhere to go and is dropped. CloseKey then finds no change,
  // and even Release leaves the file as Init made it.
  p.WriteStringValueA("Name", "value");
  EXPECT_EQ(p.CloseKey(), 0);
  p.Release();
  EXPECT_EQ(ReadAll(path), before);
}

TEST(XmlPersist, OpeningAnotherKeyWritesTheChangedOneFirst) {
  TempFolder dir;
  const std::string path = dir.File("store.xml");
  CXmlPersist p;
  ASSERT_TRUE(p.Init(path.c_str()));
  ASSERT_TRUE(p.CreateKey("First"));
  p.WriteStringValueA("Name", "alpha");
  // Taken after the value is set but before any write, so the one extra write counted below can
  // only come from switching keys.
  uint64_t writes = p.WriteCount();
  ASSERT_TRUE(p.CreateKey("Second"));
  EXPECT_EQ(p.WriteCount(), writes + 1);
  EXPECT_NE(ReadAll(path).find("alpha"), std::string::npos);

  // The new key itself was a change; closing it writes once more.
  EXPECT_EQ(p.CloseKey(), 1);
  // Reading only never touches the file.
  writes = p.WriteCount();
  ASSERT_TRUE(p.OpenKey("First"));
  std::string value;
  EXPECT_TRUE(p.ReadStringValueA("Name", value));
  EXPECT_EQ(value, "alpha");
  EXPECT_EQ(p.CloseKey(), 0);
  EXPECT_EQ(p.WriteCount(), writes);
}

TEST(XmlPersist, IntegersRoundTripAtEveryWidth) {
  TempFolder dir;
  const std::string path = dir.File("store.xml");
  {
    // This store is destroyed at the end of the block, so the reads further down get their values
    // from the file and not from memory.
    CXmlPersist p;
    ASSERT_TRUE(p.Init(path.c_str()));
    ASSERT_TRUE(p.CreateKey("K"));
    p.WriteValue("Flag", uint8_t{1});
    p.WriteValue("Byte", int8_t{-5});
    p.WriteValue("Port", uint16_t{65535});
    p.WriteValue("All", uint32_t{4294967295u});
    p.WriteValue("Neg", int32_t{-42});
    EXPECT_EQ(p.CloseKey(), 1);
  }
  // A 32-bit unsigned value is stored through its signed form, so 4294967295 appears as -1 and
  // turns back into 4294967295 when read as uint32_t. Narrower types keep their own value, as
  // 65535 shows.
  EXPECT_NE(ReadAll(path).find("<All>-1</All>"), std::string::npos) << ReadAll(path);
  EXPECT_NE(ReadAll(path).find("<Port>65535</Port>"), std::string::npos);
  CXmlPersist p;
  ASSERT_TRUE(p.Init(path.c_str()));
  ASSERT_TRUE(p.OpenKey("K"));
  uint8_t flag = 0;
  int8_t byte = 0;
  uint16_t port = 0;
  uint32_t all = 0;
  int32_t neg = 0;
  EXPECT_TRUE(p.ReadValue("Flag", flag));
  EXPECT_TRUE(p.ReadValue("Byte", byte));
  EXPECT_TRUE(p.ReadValue("Port", port));
  EXPECT_TRUE(p.ReadValue("All", all));
  EXPECT_TRUE(p.ReadValue("Neg", neg));
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(byte, -5);
  EXPECT_EQ(port, 65535);
  EXPECT_EQ(all, 4294967295u);
  EXPECT_EQ(neg, -42);
}

// Texts that are not whole numbers of the target's range keep the target
// as it was and say so in the log.
TEST(XmlPersist, NumbersThatDoNotParseKeepTheTarget) {
  struct Case {
    const char* text;
    bool ok32;
    int32_t v32;
    bool ok16;
    uint16_t v16;
    bool ok8;
    uint8_t v8;
  };
  // A text is accepted if it fits either the signed or the unsigned range of the target's width,
  // and is then converted. So "-1" gives 65535 in 16 bits and 255 in 8, and "4294967295" gives -1
  // in an int32_t. One step past the range fails: "65536" for 16 bits, "256" for 8. Blanks around
  // the number are allowed, but trailing letters and empty text are not.
  const Case cases[] = {
      {"12", true, 12, true, 12, true, 12},
      {" 7 ", true, 7, true, 7, true, 7},
      {"-1", true, -1, true, 65535, true, 255},
      {"abc", false, 0, false, 0, false, 0},
      {"12abc", false, 0, false, 0, false, 0},
      {"", false, 0, false, 0, false, 0},
      {"4294967295", true, -1, false, 0, false, 0},
      {"4294967296", false, 0, false, 0, false, 0},
      {"-2147483649", false, 0, false, 0, false, 0},
      {"65536", true, 65536, false, 0, false, 0},
      {"256", true, 256, true, 256, false, 0},
      {"99999999999999999999999", false, 0, false, 0, false, 0},
  };
  TempFolder dir;
  CXmlPersist p;
  ASSERT_TRUE(p.Init(dir.File("n.xml").c_str()));
  ASSERT_TRUE(p.CreateKey("K"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    p.WriteStringValueA("V", c.text);
    // A new capture for each case keeps the count of lines from carrying over.
    configtest::LogCapture log;
    // 77 is none of the expected results, so a target that still holds it was not touched.
    int32_t v32 = 77;
    uint16_t v16 = 77;
    uint8_t v8 = 77;
    EXPECT_EQ(p.ReadValue("V", v32), c.ok32);
    EXPECT_EQ(p.ReadValue("V", v16), c.ok16);
    EXPECT_EQ(p.ReadValue("V", v8), c.ok8);
    EXPECT_EQ(v32, c.ok32 ? c.v32 : 77);
    EXPECT_EQ(v16, c.ok16 ? c.v16 : 77);
    EXPECT_EQ(v8, c.ok8 ? c.v8 : 77);
    // Each refused read logs one line. For "65536" the 32-bit read passes and the other two fail,
    // which makes 2.
    int failures = !c.ok32 + !c.ok16 + !c.ok8;
    EXPECT_EQ(static_cast<int>(log.Lines().size()), failures);
  }
}

TEST(XmlPersist, TextReadsAreBoundedAndTerminated) {
  TempFolder dir;
  CXmlPersist p;
  ASSERT_TRUE(p.Init(dir.File("t.xml").c_str()));
  ASSERT_TRUE(p.CreateKey("K"));
  const std::string long_text(300, 'x');
  const std::string just_fits(255, 'y');
  p.WriteStringValueA("Long", long_text.c_str());
  p.WriteStringValueA("Fits", just_fits.c_str());
  p.WriteStringValueA("Empty", "");

  char buffer[256];
  // The filler makes sure that a terminator found later was put there by the read and was not a
  // leftover zero.
  std::memset(buffer, '#', sizeof buffer);
  // The length goes in as the buffer's capacity and comes back as the size used, terminator
  // included: the 300 characters are cut to 255 plus the zero, so it stays 256.
  uint32_t length = sizeof buffer;
  ASSERT_TRUE(p.ReadStringValueA("Long", buffer, length));
  EXPECT_EQ(length, sizeof buffer);
  EXPECT_EQ(std::strlen(buffer), 255u);

  char small[4] = {'#', '#', '#', '#'};
  // A capacity of zero leaves no room even for the terminator, so the call succeeds without
  // touching the buffer.
  uint32_t none = 0;
  EXPECT_TRUE(p.ReadStringValueA("Long", small, none));
  EXPECT_EQ(small[0], '#');

  configtest::LogCapture log;
  std::string value = "kept";
  // Unlike the buffer form, the std::string form refuses a text that is too long instead of
  // cutting it, and leaves the target alone. 300 characters are refused, while 255 still pass.
  EXPECT_FALSE(p.ReadStringValueA("Long", value));
  EXPECT_EQ(value, "kept");
  EXPECT_TRUE(log.Contains("Long"));
  EXPECT_TRUE(p.ReadStringValueA("Fits", value));
  EXPECT_EQ(value, just_fits);
  EXPECT_TRUE(p.ReadStringValueA("Empty", value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(p.ReadStringValueA("Missing", value));
}

// Texts come back as they were written, white space and markup included
// (the parser would otherwise fold " a  b" into "a b").
TEST(XmlPersist, TextsRoundTripExactly) {
  const std::string texts[] = {"plain",       " leading",     "trailing ",   "two  spaces", "tab\there",
                               "line\nbreak", "a]]>b  c",    "<&>\"'",      "\xE4\xB8\x80 x",
                               std::string(255, 'z'),         "single space ok"};
  TempFolder dir;
  const std::string path = dir.File("t.xml");
  {
    CXmlPersist p;
    ASSERT_TRUE(p.Init(path.c_str()));
    ASSERT_TRUE(p.CreateKey("K"));
    for (size_t i = 0; i < std::size(texts); ++i)
      p.WriteStringValueA(("V" + std::to_string(i)).c_str(), texts[i].c_str());
    // Rewriting a value switches its form both ways.
    p.WriteStringValueA("W", "a  b");
    p.WriteStringValueA("W", "a b");
    // X goes the opposite way to W: it starts as a text that needs no protection and ends as one
    // whose leading space must survive.
    p.WriteStringValueA("X", "a b");
    p.WriteStringValueA("X", " a b");
    ASSERT_EQ(p.CloseKey(), 1);
  }
  CXmlPersist p;
  ASSERT_TRUE(p.Init(path.c_str()));
  ASSERT_TRUE(p.OpenKey("K"));
  for (size_t i = 0; i < std::size(texts); ++i) {
    std::string value;
    ASSERT_TRUE(p.ReadStringValueA(("V" + std::to_string(i)).c_str(), value)) << i;
    // The sequence "]]>" would end a CDATA section early, so this text is stored as ordinary text
    // and its two spaces come back as one.
    if (texts[i] == "a]]>b  c") {
      EXPECT_EQ(value, "a]]>b c");  // cannot be CDATA: folded like any text
    } else {
      EXPECT_EQ(value, texts[i]) << i;
    }
  }
  std::string value;
  ASSERT_TRUE(p.ReadStringValueA("W", value));
  EXPECT_EQ(value, "a b");
  ASSERT_TRUE(p.ReadStringValueA("X", value));
  EXPECT_EQ(value, " a b");
}

TEST(XmlPersist, ReleaseAndDestructionWritePendingChanges) {
  TempFolder dir;
  const std::string path = dir.File("r.xml");
  {
    CXmlPersist p;
    ASSERT_TRUE(p.Init(path.c_str()));
    ASSERT_TRUE(p.CreateKey("K"));
    // The key is left open on purpose, so the destructor is the only thing that can write this
    // value.
    p.WriteStringValueA("A", "destructor");
  }
  EXPECT_NE(ReadAll(path).find("destructor"), std::string::npos);
  CXmlPersist p;
  ASSERT_TRUE(p.Init(path.c_str()));
  ASSERT_TRUE(p.CreateKey("K"));
  p.WriteStringValueA("A", "release");
  // A result of 0 does not mean that nothing was written: the pending value is in the file right
  // after.
  EXPECT_EQ(p.Release(), 0);
  EXPECT_NE(ReadAll(path).find("release"), std::string::npos);
  EXPECT_FALSE(p.CreateKey("K"));  // no document after Release
}

TEST(XmlPersist, BatchWritesManyKeysOnce) {
  TempFolder dir;
  CXmlPersist p;
  ASSERT_TRUE(p.Init(dir.File("b.xml").c_str()));
  uint64_t writes = p.WriteCount();
  p.BeginBatch();
  // Outside a batch, each CloseKey here would write the file. Inside one they leave the count
  // unchanged, and EndBatch writes all three keys at once.
  for (const char* key : {"A", "B", "C"}) {
    ASSERT_TRUE(p.CreateKey(key));
    p.WriteStringValueA("V", key);
    p.CloseKey();
  }
  EXPECT_EQ(p.WriteCount(), writes);
  EXPECT_EQ(p.EndBatch(), 1);
  EXPECT_EQ(p.WriteCount(), writes + 1);
  EXPECT_NE(ReadAll(dir.File("b.xml")).find("<C>"), std::string::npos);
}

// A write that fails at any step leaves the previous file byte for byte and
// no temporary file; the values stay in memory and reach the file with the
// next successful write.
TEST(XmlPersist, InterruptedWriteLeavesTheOldFile) {
  using meetingcore::FileWriteStep;
  for (FileWriteStep step :
       {FileWriteStep::kOpen, FileWriteStep::kWrite, FileWriteStep::kSync, FileWriteStep::kRename}) {
    SCOPED_TRACE(static_cast<int>(step));
    TempFolder dir;
    const std::string path = dir.File("w.xml");
    CXmlPersist p;
    ASSERT_TRUE(p.Init(path.c_str()));
    ASSERT_TRUE(p.CreateKey("K"));
    p.WriteStringValueA("V", "old");
    ASSERT_EQ(p.CloseKey(), 1);
    const std::string old_text = ReadAll(path);

    // CreateKey on a key that already exists opens it, so the new value replaces "old" in memory.
    ASSERT_TRUE(p.CreateKey("K"));
    p.WriteStringValueA("V", "new");
    configtest::LogCapture log;
    meetingcore::SetFileWriteFaultForTest(step);
    EXPECT_EQ(p.CloseKey(), 0);
    // The fault has to be cleared before the second CloseKey, which is expected to succeed.
    meetingcore::SetFileWriteFaultForTest(FileWriteStep::kNone);
    EXPECT_EQ(ReadAll(path), old_text);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"w.xml"});
    EXPECT_TRUE(log.Contains("is not written"));

    ASSERT_TRUE(p.OpenKey("K"));
    // Nothing was changed since the key was reopened, yet this close writes, because the failed
    // attempt left the document marked as changed. After a successful write, the same open and
    // close would return 0.
    EXPECT_EQ(p.CloseKey(), 1);
    EXPECT_NE(ReadAll(path).find("<V>new</V>"), std::string::npos);
  }
}

}  // namespace
