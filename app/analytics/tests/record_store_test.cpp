/*
 * Checks the files behind the analytics records: the line-based record store, the size-limited
 * archive and the device id. Each test works in a temporary folder of its own and mimics a restart
 * by opening a second object on the same path or by clearing a cache. What is read back is
 * compared with what was written, including after damage, overflow and refused input.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <thread>

#include "app/analytics/device_id.h"
#include "app/analytics/record_store.h"
#include "test_folder.h"

namespace analytics {
namespace {

TEST(RecordStore, ConcurrentAppendsAreAllKept) {
  analyticstest::TempFolder dir;
  RecordStore store(dir.path(), "eventArray");
  // 8 threads with 150 records each give 1200 distinct texts. The size of the set shows that none
  // is lost, and its match with the list size that none is stored twice.
  constexpr int kThreads = 8, kEach = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        store.Append("{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) + "}");
    });
  for (auto& th : threads) th.join();
  std::vector<std::string> all = store.ReadAll();
  std::set<std::string> unique(all.begin(), all.end());
  EXPECT_EQ(unique.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(all.size(), unique.size());
}

TEST(RecordStore, CapDropsTheOldestAndKeepsOrder) {
  analyticstest::TempFolder dir;
  RecordStore store(dir.path(), "eventArray", 3);
  for (int i = 0; i < 5; ++i) store.Append("{\"i\":" + std::to_string(i) + "}");
  EXPECT_EQ(store.ReadAll(), (std::vector<std::string>{"{\"i\":2}", "{\"i\":3}", "{\"i\":4}"}));
  // A second store object over the same file (a restart) counts what is there.
  RecordStore again(dir.path(), "eventArray", 3);
  again.Append("{\"i\":5}");
  EXPECT_EQ(again.ReadAll(), (std::vector<std::string>{"{\"i\":3}", "{\"i\":4}", "{\"i\":5}"}));
}

TEST(RecordStore, DamagedLinesAreSkippedAndGoodOnesKept) {
  analyticstest::TempFolder dir;
  RecordStore store(dir.path(), "errorLog");
  store.Append(R"({"a":1})");
  {
    std::ofstream out(store.path(), std::ios::app | std::ios::binary);
    // Three bad lines: a cut-off object, bytes that are not UTF-8, and nesting deep enough to
    // break a recursive parser. Each ends with a newline, so the next append starts on a line of
    // its own.
    out << "{\"trunc\n" << std::string("\xff\xfe[[[[", 6) << "\n" << std::string(100000, '[') << "\n";
  }
  store.Append(R"({"b":2})");
  EXPECT_EQ(store.ReadAll(), (std::vector<std::string>{R"({"a":1})", R"({"b":2})"}));
  // Refused input never reaches the file.
  EXPECT_FALSE(store.Append("{\"a\":1}\n{\"b\":2}"));
  // A record has to be an object; valid JSON of another kind is refused.
  EXPECT_FALSE(store.Append("[1]"));
  EXPECT_TRUE(store.RemoveOne(R"({"a":1})"));
  EXPECT_EQ(store.ReadAll(), (std::vector<std::string>{R"({"b":2})"}));
}

TEST(RecordStore, AnUnwritableFolderFailsClearly) {
  analyticstest::TempFolder dir;
  const std::string blocked = dir.path() + "/file";
  // A regular file stands where a folder is needed, so creating "sub" fails even for root, which
  // permission bits would not stop.
  std::ofstream(blocked) << "x";
  RecordStore store(blocked + "/sub", "eventArray");
  EXPECT_FALSE(store.Append(R"({"a":1})"));
  EXPECT_TRUE(store.ReadAll().empty());
}

TEST(FileArchive, SizeRuleAtTheLimit) {
  analyticstest::TempFolder dir;
  FileArchive archive(dir.path());
  struct Case {
    long long size;
    bool kept;
  } cases[] = {{FileArchive::kLimit - 1, true}, {FileArchive::kLimit, true}, {FileArchive::kLimit + 1, false}};
  for (const Case& c : cases) {
    // Saving reports true for the oversized text too; the size rule shows when it is read back.
    // The last case follows a file of exactly kLimit, so a size of 0 means that the earlier
    // content is gone as well.
    ASSERT_TRUE(archive.checkSizeAndSaveObject(std::string(static_cast<size_t>(c.size), 'x'), "errorLog"));
    std::string back;
    EXPECT_EQ(archive.getArchivedLogFromFile("errorLog", &back), c.kept) << c.size;
    EXPECT_EQ(static_cast<long long>(back.size()), c.kept ? c.size : 0);
    EXPECT_EQ(archive.sizeOfFile("errorLog"), c.kept ? c.size : 0);
  }
  EXPECT_EQ(archive.getFilePath("x"), dir.path() + "/Mirta_Log/x");
}

TEST(DeviceId, StableAcrossRestartsInAPrivateFile) {
  analyticstest::TempFolder dir;
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // The value is copied because changing the environment may invalidate the pointer from getenv.
  std::string saved = bus ? bus : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string file = dir.path() + "/device-id";
  DeviceId::ResetCacheForTest();
  const std::string first = DeviceId::Get(file);
  // Clearing the cache makes the next Get behave as in a new process.
  DeviceId::ResetCacheForTest();
  const std::string second = DeviceId::Get(file);
  DeviceId::ResetCacheForTest();
  if (bus) setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(first, second);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the file type bits; 0600 gives access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace analytics
