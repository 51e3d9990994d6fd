// The export of a poll's results: the file's bytes against a text built
// here, its name and folder, UTF-8 as iconv reads it, and the refusals when
// the folder or the file cannot be made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/ui/controls/tests/fake_clock.h"
#include "app/ui/polls/receive_vote_model.h"
#include "app/ui/polls/tests/polls_test_env.h"
#include "app/ui/polls/vote_export.h"

namespace {

using pollstest::Answer;
using zvpolls::VoteExportStatus;

// An anonymous 5-minute poll, one single-choice sub-topic of two options
// that got 3 and 1 of 4 votes.
zvmodels::VoteInfoObj CountedPoll() {
  // The counts and shares are written in directly, as the model would leave them after four votes:
  // 3/4 is 0.75 and 1/4 is 0.25. A new poll is built on each call, so a test may change its copy
  // freely.
  auto poll = pollstest::MakePoll(7, 1001, {2});
  poll.name = "午饭";
  // Quotes and a colon check that the text goes out unescaped, although the labels end in a colon
  // too.
  poll.desc = "Where: \"east\" or west?";
  poll.dura = 5;
  poll.itemList[0].content = "Which place";
  poll.itemList[0].optionList[0].text = "Noodles 面";
  poll.itemList[0].optionList[1].text = "Rice";
  poll.itemList[0].optionList[0].selectUserCount = 3;
  poll.itemList[0].optionList[0].percentage = 0.75;
  poll.itemList[0].optionList[1].selectUserCount = 1;
  poll.itemList[0].optionList[1].percentage = 0.25;
  return poll;
}

TEST(VoteExportTest, ElevenLinesByteForByte) {
  // Four heading lines and a blank one, then for the sub-topic its text, kind, column titles and
  // one line per option, closed by another blank line. Columns are parted by two tabs.
  const std::string golden = std::string("主题：午饭\n") +
                             "描述：Where: \"east\" or west?\n"
                             "投票时长：5分钟\n"
                             "记名投票：否\n"
                             "\n"
                             "投票内容：Which place\n"
                             "选项类型：单选\n"
                             "投票选项：\t\t票数：\t\t百分比：\n"
                             "A.Noodles 面\t\t3\t\t75%\n"
                             "B.Rice\t\t1\t\t25%\n"
                             "\n";
  EXPECT_EQ(zvpolls::BuildVoteExportText(CountedPoll()), golden);

  // Flips the two fields that pick between fixed words: named voting turns 否 into 是, and type 2
  // turns 单选 into 多选.
  auto named = CountedPoll();
  named.isRememberNameVote = 1;
  named.itemList[0].type = 2;
  const std::string text = zvpolls::BuildVoteExportText(named);
  EXPECT_NE(text.find("记名投票：是\n"), std::string::npos);
  EXPECT_NE(text.find("选项类型：多选\n"), std::string::npos);
}

TEST(VoteExportTest, MoreThanTwentyOptionsAreNumberedNotReadPastTheLetters) {
  auto poll = pollstest::MakePoll(7, 1001, {22});
  const std::string text = zvpolls::BuildVoteExportText(poll);
  // Letters reach T, the twentieth option at index 19. From index 20 on the line starts with the
  // position counted from one, so o20 is numbered 21.
  EXPECT_NE(text.find("\nT.o19\t\t0\t\t0%\n"), std::string::npos);
  EXPECT_NE(text.find("\n21.o20\t\t0\t\t0%\n22.o21\t\t0\t\t0%\n"), std::string::npos);
}

TEST(VoteExportTest, ControlCharactersInReceivedTextsCannotForgeLines) {
  auto poll = pollstest::MakePoll(7, 1001, {2});
  poll.name = "a\nb";
  poll.desc = "c\td\re";
  // The explicit length keeps the zero byte and the x after it; a plain literal would end at the
  // q.
  poll.itemList[0].content = std::string("q\0x", 3);
  poll.itemList[0].optionList[0].text = "o\n\t\t99\t\t100%";
  const std::string text = zvpolls::BuildVoteExportText(poll);
  // Cuts at the first blank line, so the four heading lines are compared whole: a line break let
  // through from the topic or description would add a line here.
  EXPECT_EQ(text.substr(0, text.find("\n\n")), "主题：a b\n描述：c d e\n投票时长：2分钟\n记名投票：否");
  EXPECT_NE(text.find("投票内容：q x\n"), std::string::npos);
  // Each control character becomes one blank: the break and two tabs turn into three, the next two
  // tabs into two. The forged count stays in the text column, ahead of the real 0 and 0%.
  EXPECT_NE(text.find("\nA.o   99  100%\t\t0\t\t0%\n"), std::string::npos);
}

TEST(VoteExportTest, WritesTheFileInTheVoteFolderAsValidUtf8) {
  pollstest::TempFolder docs;
  // A fixed moment, so the expected name can be worked out again below.
  const std::time_t when = 1800000000;
  zvpolls::VoteExportResult done = zvpolls::ExportVoteResults(CountedPoll(), docs.path(), when);
  ASSERT_EQ(done.status, VoteExportStatus::kSaved);
  EXPECT_EQ(done.folder, docs.path() + "/Zorvex Vote/");
  EXPECT_EQ(done.path, done.folder + zvpolls::VoteExportFileName(when));
  EXPECT_EQ(pollstest::ReadWhole(done.path), zvpolls::BuildVoteExportText(CountedPoll()));
  std::tm local{};
  // The name carries local time, so the test converts the same moment itself and holds in whatever
  // time zone it runs.
  localtime_r(&when, &local);
  // The name takes 36 bytes, 12 of them for the four Chinese characters, plus the closing zero.
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "投票结果-%Y-%m-%d %H:%M:%S.txt", &local);
  EXPECT_EQ(zvpolls::VoteExportFileName(when), stamp);
  // The quotes are needed because the folder and the file name both contain blanks. iconv exits
  // with an error on bytes that are not valid UTF-8.
  const std::string check = "iconv -f UTF-8 -t UTF-8 '" + done.path + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0) << "iconv reads the file as UTF-8";
  // Nothing but the file is left in the folder.
  int entries = 0;
  // Counts one per entry, so a temporary file left beside the export would make it two.
  for (const auto& entry : std::filesystem::directory_iterator(done.folder)) entries += entry.exists();
  EXPECT_EQ(entries, 1);
}

TEST(VoteExportTest, NamesWithSlashesAndColonsStayInTheFileNotInItsPath) {
  pollstest::TempFolder docs;
  auto poll = CountedPoll();
  poll.name = "../../etc/x:y";
  zvpolls::VoteExportResult done = zvpolls::ExportVoteResults(poll, docs.path(), 1800000000);
  ASSERT_EQ(done.status, VoteExportStatus::kSaved);
  // The name is built from the time alone, so the topic's slashes and dots have no part in the
  // path and stay unchanged in the text.
  EXPECT_EQ(done.path, docs.path() + "/Zorvex Vote/" + zvpolls::VoteExportFileName(1800000000));
  EXPECT_EQ(pollstest::ReadWhole(done.path).substr(0, std::string("主题：../../etc/x:y\n").size()),
            "主题：../../etc/x:y\n");
}

TEST(VoteExportTest, FolderAndFileFailuresAreReportedAndNothingIsHalfWritten) {
  pollstest::TempFolder docs;
  // A plain file where the folder should be.
  std::ofstream(docs.path() + "/Zorvex Vote") << "in the way";
  EXPECT_EQ(zvpolls::ExportVoteResults(CountedPoll(), docs.path(), 1800000000).status, VoteExportStatus::kFolderError);
  // An empty documents folder is refused as a folder error too, not taken as a path from the root.
  EXPECT_EQ(zvpolls::ExportVoteResults(CountedPoll(), "", 1800000000).status, VoteExportStatus::kFolderError);

  // A second folder, since the first still has the plain file in the way and would fail one step
  // earlier.
  pollstest::TempFolder docs2;
  const std::string folder = docs2.path() + "/Zorvex Vote/";
  // The vote folder itself is fine here; only the exact name the export will use is taken, so the
  // failure falls on the file.
  std::filesystem::create_directories(folder + zvpolls::VoteExportFileName(1800000000));  // a folder of that name
  EXPECT_EQ(zvpolls::ExportVoteResults(CountedPoll(), docs2.path(), 1800000000).status, VoteExportStatus::kFileError);
}

TEST(VoteExportTest, TheCreatorExportsOnlyOnceTheResultButtonEndedThePoll) {
  controls_test::FakeClock clock;
  pollstest::RecordedCommands commands;
  zvpolls::ReceiveVoteModel model(&commands, &clock, pollstest::FixedMeasure());
  auto poll = CountedPoll();
  // The counts start at zero because the model is to work them out from the votes. The preset
  // shares are overwritten as well, or the final comparison would fail.
  for (auto& option : poll.itemList[0].optionList) option.selectUserCount = 0;
  poll.allUserCount = 5;
  model.setVoteInfo(poll);
  model.load(1001);
  // Three votes for option 0 and the one below for option 1 rebuild the 3 and 1 of CountedPoll, so
  // the file must match that poll's text byte for byte.
  for (uint64_t voter : {2u, 3u, 4u}) model.updateVoteResult(voter, 7, false, {Answer(0, {0})});
  model.updateVoteResult(5, 7, false, {Answer(0, {1})});
  pollstest::TempFolder docs;
  // An empty result means nothing was exported: this press only sends the stop command, and the
  // next one writes the file.
  EXPECT_FALSE(model.onResultButtonClicked(docs.path())) << "the first press stops";
  EXPECT_EQ(commands.lines, (std::vector<std::string>{"StopVote 1001 7"}));
  auto done = model.onResultButtonClicked(docs.path());
  ASSERT_TRUE(done);
  ASSERT_EQ(done->status, VoteExportStatus::kSaved);
  EXPECT_EQ(pollstest::ReadWhole(done->path), zvpolls::BuildVoteExportText(CountedPoll()));
  EXPECT_EQ(model.directPath(), docs.path() + "/Zorvex Vote/");
}

}  // namespace
