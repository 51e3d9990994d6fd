// The media-time notes: nothing is written unless the variable names a file,
// also after it was unset again; lines from many threads land whole; a file
// that cannot be opened costs nothing but a line on stderr.
#include "platform/media_times.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "platform/tests/media_times_notes.h"

namespace {

using zorvex_test::MediaTimesNotes;

TEST(MediaTimes, WritesOnlyWhileTheVariableNamesAFile) {
  MediaTimesNotes notes;
  // The MediaTimesNotes constructor has already set the variable, so it must be unset here before
  // the first check means anything.
  notes.Off();
  EXPECT_FALSE(platform::MediaTimesOn());
  platform::NoteMediaTime("captured", 1, 100);
  EXPECT_FALSE(notes.Exists()) << "no variable, no file";

  notes.On();
  EXPECT_TRUE(platform::MediaTimesOn());
  platform::NoteMediaTime("captured", 2, 200);
  platform::NoteMediaTime("painted", 2, 300, 1002);
  // Unset once the file is open: the notes stop there too.
  notes.Off();
  platform::NoteMediaTime("captured", 3, 400);
  // Set but empty is a separate case from unset: getenv then returns a non-null pointer to an
  // empty string, so a test for null alone would let it through.
  setenv(platform::kMediaTimesVariable, "", 1);
  EXPECT_FALSE(platform::MediaTimesOn()) << "an empty name is no file";
  platform::NoteMediaTime("captured", 4, 500);

  bool whole = false;
  const auto read = notes.Read("", &whole);
  EXPECT_TRUE(whole);
  // Five notes were attempted; only the two made between On and the second Off land, in call
  // order.
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].kind, "captured");
  EXPECT_EQ(read[0].number, 2);
  EXPECT_EQ(read[0].ns, 200);
  EXPECT_EQ(read[0].who, 0u);
  EXPECT_EQ(read[1].kind, "painted");
  EXPECT_EQ(read[1].ns, 300);
  EXPECT_EQ(read[1].who, 1002u);
}

TEST(MediaTimes, LinesFromManyThreadsLandWhole) {
  MediaTimesNotes notes;
  constexpr int kThreads = 4;
  constexpr int kEach = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Thread t writes the numbers t * 400 to t * 400 + 399, so number / 400 gives the writer
      // back: 850 / 400 is 2, and who must then be 2 as well.
      for (int i = 0; i < kEach; ++i)
        platform::NoteMediaTime("painted", t * kEach + i, platform::SteadyNowNs(), static_cast<uint64_t>(t));
    });
  }
  for (auto& t : threads) t.join();
  bool whole = false;
  const auto read = notes.Read("painted", &whole);
  EXPECT_TRUE(whole) << "a line was torn";
  std::set<int64_t> numbers;
  for (const auto& n : read) {
    EXPECT_EQ(n.number / kEach, static_cast<int64_t>(n.who)) << "a line mixes two threads' fields";
    numbers.insert(n.number);
  }
  // The set folds repeats together, so 1600 distinct numbers mean that no note was lost; a plain
  // count of lines could hide a loss behind a repeat.
  EXPECT_EQ(numbers.size(), static_cast<size_t>(kThreads * kEach));
}

TEST(MediaTimes, AFileThatCannotBeOpenedIsSkippedAndAnotherWorksAfterIt) {
  MediaTimesNotes notes;
  // A folder cannot be opened for writing.
  setenv(platform::kMediaTimesVariable, notes.folder().c_str(), 1);
  testing::internal::CaptureStderr();
  platform::NoteMediaTime("captured", 1, 1);
  platform::NoteMediaTime("captured", 2, 2);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("cannot open"), std::string::npos) << said;
  // First and last match coincide when the text occurs once, though two notes failed. The check
  // above is needed too, since without a match both calls return npos and compare equal.
  EXPECT_EQ(said.find("cannot open"), said.rfind("cannot open")) << "told once: " << said;
  notes.On();
  platform::NoteMediaTime("captured", 3, 3);
  const auto read = notes.Read("captured");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].number, 3);
}

TEST(MediaTimes, HostileKindIsCutToOneBoundedField) {
  MediaTimesNotes notes;
  const std::string long_kind(500, 'k');
  platform::NoteMediaTime(long_kind.c_str(), 7, 8, 9);
  platform::NoteMediaTime(nullptr, 1, 2, 3);
  bool whole = false;
  const auto read = notes.Read("", &whole);
  EXPECT_TRUE(whole);
  // The null kind must add no line, so only the cut one is left: 500 characters become 48, with
  // number and who intact after it.
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].kind.size(), 48u);
  EXPECT_EQ(read[0].number, 7);
  EXPECT_EQ(read[0].who, 9u);
}

TEST(MediaTimes, ReadPictureStampRefusesWhatIsNoStamp) {
  // Grey squares, a null picture, too narrow a picture, a short stride.
  std::vector<uint8_t> grey(static_cast<size_t>(320) * 240 * 4, 128);
  EXPECT_EQ(platform::ReadPictureStamp(grey.data(), 320, 240, 320 * 4), -1);
  EXPECT_EQ(platform::ReadPictureStamp(nullptr, 320, 240, 320 * 4), -1);
  EXPECT_EQ(platform::ReadPictureStamp(grey.data(), 100, 240, 100 * 4), -1);
  // A row of 320 pixels at 4 bytes each takes 1280 bytes, so rows 100 bytes apart would overlap.
  EXPECT_EQ(platform::ReadPictureStamp(grey.data(), 320, 240, 100), -1);
  EXPECT_EQ(platform::ReadPictureStamp(grey.data(), 0, 0, 0), -1);
}

}  // namespace
