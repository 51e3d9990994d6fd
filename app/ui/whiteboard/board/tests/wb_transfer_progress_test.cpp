#include "app/ui/whiteboard/board/wb_transfer_progress.h"

#include <gtest/gtest.h>

namespace {

using namespace wbui;

TEST(TransferProgress, PercentIsComputedWithoutOverflowAndSkipsAnEmptyTotal) {
  struct Case {
    uint32_t total, done;
    std::optional<std::string> text;
  };
  const Case cases[] = {{4000000000u, 3000000000u, "75%"}, {100, 37, "37%"}, {3, 1, "33%"},
                        {0, 0, std::nullopt}, {0, 50, std::nullopt}, {10, 10, "100%"},
                        {0xFFFFFFFFu, 0xFFFFFFFFu, "100%"}};
  for (const Case& c : cases) EXPECT_EQ(uploadPercentText(c.total, c.done), c.text) << c.total << "/" << c.done;
}

TEST(TransferProgress, ConversionStatesMapToTheirRows) {
  struct Case {
    uint32_t state;
    const char* key;
    const char* progress;
    bool stops;
  };
  const Case cases[] = {{0, "waitForConvert", "0", false}, {1, "docConvert", "50", false},
                        {2, "convertCompleted", "100", false}, {4, "convertFail", "50", true},
                        {5, "convertFail", "50", true}};
  for (const Case& c : cases) {
    const auto row = convertRowForState(c.state);
    ASSERT_TRUE(row) << c.state;
    EXPECT_STREQ(row->key, c.key);
    EXPECT_STREQ(row->progress, c.progress);
    EXPECT_EQ(row->stopsLoading, c.stops);
  }
  EXPECT_FALSE(convertRowForState(3));
  EXPECT_FALSE(convertRowForState(0xFFFFFFFFu));
}

TEST(TransferProgress, PictureTypesIgnoreCase) {
  EXPECT_TRUE(isSupportPictureType(fileExtension("/x/page1.PNG")));
  EXPECT_TRUE(isSupportPictureType("Jpeg"));
  EXPECT_FALSE(isSupportPictureType(fileExtension("page1.tif")));
  EXPECT_FALSE(isSupportPictureType(fileExtension("noext")));
  EXPECT_EQ(fileExtension("a.b/c"), "");
}

// The fault this guards: one counter and one path for the controller made
// a retry of the first job upload the second job's file.
TEST(TransferProgress, RetriesKeepEachJobsOwnFileAndCount) {
  UploadJobs jobs;
  jobs.started(11, "/docs/first.pdf");
  jobs.started(12, "/docs/second.pdf");
  EXPECT_EQ(jobs.failed(11), 1);
  EXPECT_EQ(jobs.pathOf(11), "/docs/first.pdf");
  jobs.retried(11, 21);
  EXPECT_FALSE(jobs.pathOf(11));
  EXPECT_EQ(jobs.pathOf(21), "/docs/first.pdf");
  EXPECT_EQ(jobs.failed(21), 2);  // the second failure of the same document
  EXPECT_EQ(jobs.failed(12), 1);  // the other job counts on its own
  // A retry that did not start (id 0) changes nothing.
  jobs.retried(12, 0);
  EXPECT_EQ(jobs.pathOf(12), "/docs/second.pdf");
  EXPECT_EQ(jobs.failed(99), 0);
  jobs.started(0, "/never");
  EXPECT_EQ(jobs.size(), 2u);
}

}  // namespace
