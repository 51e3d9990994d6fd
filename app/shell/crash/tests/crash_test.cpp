#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/analytics/tests/test_folder.h"
#include "app/shell/crash/crash_handler.h"
#include "app/shell/crash/crash_upload.h"
#include "app/shell/crash/tests/ftp_server.h"
#include "tools/analytics_collector/loopback_collector.h"

namespace shellcrash {
namespace {
namespace fs = std::filesystem;
using analyticstest::TempFolder;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(CrashHandler, ASegfaultingChildLeavesAReportThatTheNextStartTurnsIntoACrashFile) {
  TempFolder docs;
  pid_t child = fork();
  if (child == 0) {
    if (!InstallCrashHandler(docs.path())) _exit(3);
    *reinterpret_cast<volatile int*>(0x10) = 1;
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  std::vector<std::string> files = HandlePendingCrashReports(docs.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string text = ReadFile(files[0]);
  EXPECT_EQ(text.rfind("Date/Time:", 0), 0u);
  EXPECT_NE(text.find("signal:11"), std::string::npos);
  EXPECT_NE(text.find("address:0x10\n"), std::string::npos);
  EXPECT_NE(text.find("backtrace:"), std::string::npos);
  EXPECT_EQ(CrashDir(docs.path()), files);
  EXPECT_TRUE(HandlePendingCrashReports(docs.path()).empty());  // handled once
}

TEST(CrashHandler, DamagedPendingReportsAreDropped) {
  TempFolder docs;
  fs::create_directories(docs.path() + "/CrashReporter/pending");
  std::ofstream(docs.path() + "/CrashReporter/pending/1-2.report") << "garbage";
  std::ofstream(docs.path() + "/CrashReporter/pending/3-4.report") << std::string(2u << 20, 's');
  EXPECT_TRUE(HandlePendingCrashReports(docs.path()).empty());
  EXPECT_TRUE(fs::is_empty(docs.path() + "/CrashReporter/pending"));
}

// A sparse file of 1.5 GB costs no disk but reads like one.
void MakeSparse(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

constexpr off_t kSparseBytes = off_t{1536} << 20;
const char kSecret[] = "root:$6$SECRET-HASH-not-for-uploads:19000:0:99999:7:::\n";

// Runs `work` in a child process and answers whether it ended within
// `limit`: a start held by a hostile file fails here instead of hanging the
// test. The child is killed at the deadline.
bool EndsWithin(const std::function<void()>& work, std::chrono::milliseconds limit) {
  const pid_t child = fork();
  if (child == 0) {
    work();
    _exit(0);
  }
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  pollfd p{pidfd, POLLIN, 0};
  const bool ended = pidfd >= 0 && poll(&p, 1, static_cast<int>(limit.count())) == 1;
  if (!ended) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (pidfd >= 0) close(pidfd);
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What lies in the pending area besides the handler's own reports: a report
// name linked to another file, a sparse giant, a FIFO and names that are not
// ours. Only the real report becomes a crash file, nothing is read through
// the link, and the start is not held by any of it.
TEST(CrashHandler, OnlyTheHandlersOwnRegularReportsAreReadAndTheSizeComesFirst) {
  TempFolder docs, elsewhere;
  const std::string pending = docs.path() + "/CrashReporter/pending";
  fs::create_directories(pending);
  const std::string secret = elsewhere.path() + "/shadow";
  std::ofstream(secret) << "signal:11\naddress:0x1\ntime:1\nbacktrace:\n" << kSecret;
  fs::create_symlink(secret, pending + "/100-1.report");
  // A hard link passes lstat as a regular file of its own.
  fs::create_hard_link(secret, pending + "/100-5.report");
  MakeSparse(pending + "/100-2.report", kSparseBytes);
  ASSERT_EQ(mkfifo((pending + "/100-3.report").c_str(), 0600), 0);
  std::ofstream(pending + "/notes.report") << "signal:6\n";
  std::ofstream(pending + "/100-4.report") << "signal:11\naddress:0x30\ntime:1765000000\nbacktrace:\n";

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(EndsWithin([&] { HandlePendingCrashReports(docs.path()); }, std::chrono::seconds(20)))
      << "the pending reports held the start";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  const std::vector<std::string> crashes = CrashDir(docs.path());
  ASSERT_EQ(crashes.size(), 1u);
  EXPECT_NE(ReadFile(crashes[0]).find("address:0x30"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(docs.path() + "/CrashReporter")) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(ReadFile(entry.path().string()).find("SECRET-HASH"), std::string::npos) << entry.path();
    }
  }
  // The link and the giant are gone, what the link named is untouched, and
  // a file that is not one of ours stays where it is.
  EXPECT_FALSE(fs::exists(fs::symlink_status(pending + "/100-1.report")));
  EXPECT_FALSE(fs::exists(pending + "/100-2.report"));
  EXPECT_FALSE(fs::exists(pending + "/100-5.report"));
  EXPECT_NE(ReadFile(secret).find("SECRET-HASH"), std::string::npos);
  EXPECT_EQ(fs::hard_link_count(secret), 1u);
  EXPECT_TRUE(fs::exists(pending + "/notes.report"));
}

// A folder of many reports is worked off over several starts, so no start
// waits for all of them; none is lost on the way.
TEST(CrashHandler, AStartHandlesABoundedNumberOfReportsAndTheNextTheRest) {
  TempFolder docs;
  const std::string pending = docs.path() + "/CrashReporter/pending";
  fs::create_directories(pending);
  const size_t total = kMaxReportsPerStart + 4;
  for (size_t i = 0; i < total; ++i)
    std::ofstream(pending + "/" + std::to_string(1765000000 + i) + "-7.report") << "signal:6\ntime:1\n";
  EXPECT_EQ(HandlePendingCrashReports(docs.path()).size(), kMaxReportsPerStart);
  EXPECT_EQ(HandlePendingCrashReports(docs.path()).size(), total - kMaxReportsPerStart);
  EXPECT_TRUE(fs::is_empty(pending));
  EXPECT_EQ(CrashDir(docs.path()).size(), total);
}

TEST(CrashHandler, CrashFileAndReportNamesAreOnlyTheOnesItWrites) {
  struct Case {
    const char* name;
    bool crash;
    bool report;
  } cases[] = {
      {"2026-12-14 03:00:00+0000.crash", true, false},
      {"2026-12-14 03:00:00-0530-2.crash", true, false},
      {"2026-12-14 03:00:00+0000-12.crash", true, false},
      {"shadow.crash", false, false},
      {"2026-12-14 03:00:00+0000.crash.tmp", false, false},
      {"2026-12-14 03:00:00+0000-.crash", false, false},
      {"2026-12-14T03:00:00+0000.crash", false, false},
      {"../2026-12-14 03:00:00+0000.crash", false, false},
      {"1765000000-4242.report", false, true},
      {"1-2.report", false, true},
      {"-2.report", false, false},
      {"1-.report", false, false},
      {"1-2-3.report", false, false},
      {"a-2.report", false, false},
      {".report", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCrashFileName(c.name), c.crash) << c.name;
    EXPECT_EQ(IsPendingReportName(c.name), c.report) << c.name;
  }
}

TEST(FtpAddress, SmartUrlRules) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: none
  } cases[] = {{"  host/path  ", "ftp://host/path"},
               {"FTP://Host/x", "FTP://Host/x"},
               {"http://host/x", nullptr},
               {" \t ", nullptr}};
  for (const Case& c : cases) {
    auto r = KTXFtpUpload::smartFtpURLForString(c.in);
    EXPECT_EQ(r.has_value(), c.out != nullptr) << c.in;
    if (r && c.out) {
      EXPECT_EQ(*r, c.out);
    }
  }
}

TEST(Ftp, FolderUploadAndFailures) {
  TempFolder root, local;
  FtpServer server(root.path());
  ASSERT_TRUE(server.ready());
  KTXFtpUpload ftp;
  ftp.userName = "errorreport";
  ftp.userPwd = "plovburdank";
  EXPECT_TRUE(ftp.startCreateDir(server.base(), "2026-12-14").success);
  EXPECT_TRUE(fs::is_directory(root.path() + "/mac/crash/2026-12-14"));
  FtpResult again = ftp.startCreateDir(server.base(), "2026-12-14");
  EXPECT_FALSE(again.success);  // an existing folder is reported, not hidden

  const std::string file = local.path() + "/a b.zip";
  std::string payload(300000, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 131 % 251);
  std::ofstream(file, std::ios::binary) << payload;
  FtpResult up = ftp.startSendFile(server.base() + "2026-12-14/", file);
  EXPECT_TRUE(up.success) << up.status;
  EXPECT_EQ(up.reply_code, 226);
  EXPECT_EQ(ReadFile(root.path() + "/mac/crash/2026-12-14/a b.zip"), payload);

  const std::string empty = local.path() + "/empty.zip";
  std::ofstream(empty).close();
  EXPECT_TRUE(ftp.startSendFile(server.base() + "2026-12-14/", empty).success);

  KTXFtpUpload wrong;
  wrong.userName = "errorreport";
  wrong.userPwd = "nope";
  EXPECT_FALSE(wrong.startSendFile(server.base() + "2026-12-14/", file).success);
  EXPECT_FALSE(ftp.startSendFile(server.base() + "2026-12-14/", local.path() + "/missing.zip").success);
}

TEST(Ftp, AServerThatNeverConfirmsFailsWithinTheStallLimit) {
  TempFolder root, local;
  FtpServer server(root.path(), /*no226=*/true);
  ASSERT_TRUE(server.ready());
  fs::create_directories(root.path() + "/mac/crash/d");
  const std::string file = local.path() + "/x.zip";
  std::ofstream(file) << "abc";
  KTXFtpUpload ftp;
  ftp.userName = "errorreport";
  ftp.userPwd = "plovburdank";
  ftp.stall = std::chrono::seconds(2);
  auto start = std::chrono::steady_clock::now();
  FtpResult r = ftp.startSendFile(server.base() + "d/", file);
  EXPECT_FALSE(r.success) << r.status;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

// Quitting while the server keeps the transfer open ends it at once, long
// before the stall limit, as a failure.
TEST(Ftp, CancellingEndsAStalledTransferAtOnce) {
  TempFolder root, local;
  FtpServer server(root.path(), /*no226=*/true);
  ASSERT_TRUE(server.ready());
  fs::create_directories(root.path() + "/mac/crash/d");
  const std::string file = local.path() + "/x.zip";
  std::ofstream(file) << "abc";
  std::atomic<bool> quitting{false};
  KTXFtpUpload ftp;
  ftp.userName = "errorreport";
  ftp.userPwd = "plovburdank";
  ftp.stall = std::chrono::seconds(60);
  ftp.cancel = &quitting;
  std::promise<FtpResult> result;
  auto start = std::chrono::steady_clock::now();
  std::thread sender([&] { result.set_value(ftp.startSendFile(server.base() + "d/", file)); });
  std::future<FtpResult> done = result.get_future();
  // Still waiting for the server's confirmation, then the program quits.
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
  quitting = true;
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  sender.join();
  FtpResult r = done.get();
  EXPECT_FALSE(r.success) << r.status;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_FALSE(ftp.isSending());
}

TEST(Zip, ArchiveHoldsEveryFileRelativeToTheFolder) {
  TempFolder dir;
  fs::create_directories(dir.path() + "/doc/log");
  std::ofstream(dir.path() + "/doc/log/a.log") << "log line";
  std::ofstream(dir.path() + "/doc/Report.xml") << "<root/>";
  ASSERT_TRUE(ZipFolder(dir.path() + "/doc", dir.path() + "/out.zip"));
  int err = 0;
  zip_t* z = zip_open((dir.path() + "/out.zip").c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(z, nullptr);
  EXPECT_GE(zip_name_locate(z, "log/a.log", 0), 0);
  EXPECT_GE(zip_name_locate(z, "Report.xml", 0), 0);
  zip_close(z);
  EXPECT_FALSE(ZipFolder(dir.path() + "/doc", dir.path() + "/no/such/folder/out.zip"));
}

std::string EntryOf(const std::string& archive, const std::string& name) {
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  if (!z) return {};
  std::string out;
  if (zip_file_t* f = zip_fopen(z, name.c_str(), 0)) {
    char buf[4096];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    zip_fclose(f);
  }
  zip_close(z);
  return out;
}

TEST(CrashUpload, TheCrashRoadUploadsPostsAndRemovesOnlyWhatWasConfirmed) {
  TempFolder docs, root;
  // A real crash first, handled at the "next start". The crashing child is
  // forked while this process has no other thread: a child forked beside
  // the collector's thread could find the sanitizer's allocator locked
  // and never reach its crash.
  pid_t child = fork();
  if (child == 0) {
    InstallCrashHandler(docs.path());
    *reinterpret_cast<volatile int*>(0x20) = 1;
    _exit(4);
  }
  waitpid(child, nullptr, 0);
  FtpServer server(root.path());
  ASSERT_TRUE(server.ready());
  collectortest::LoopbackCollector collector;
  std::vector<std::string> files = HandlePendingCrashReports(docs.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string crash_text = ReadFile(files[0]);
  fs::create_directories(docs.path() + "/log");
  std::ofstream(docs.path() + "/log/client.log") << "hello";

  analytics::AgentEnvironment env;
  env.data_folder = docs.path();
  analytics::UMSAgent agent(env);
  agent.startWithAppKey("KEY", 1, collector.url(), "5.0", false);

  CrashUploadConfig config;
  config.documents = docs.path();
  config.ftp_base = server.base();
  config.version = "5.0";

  // The collector does not confirm the post: the archive is up, the crash
  // file stays, and it is not uploaded a second time.
  collector.Script({{200, "<html>oops</html>"}});
  CrashUploadOutcome first = CrashUpload(config, agent);
  EXPECT_TRUE(first.uploaded);
  EXPECT_FALSE(first.posted);
  EXPECT_TRUE(fs::exists(files[0]));
  const std::string remote = root.path() + "/mac/crash/" + first.day + "/" + first.archive_name;
  ASSERT_TRUE(fs::exists(remote));
  EXPECT_EQ(EntryOf(remote, fs::path(files[0]).filename().string()), crash_text);
  EXPECT_EQ(EntryOf(remote, "log/client.log"), "hello");
  EXPECT_NE(EntryOf(remote, "Report.xml").find("<product>Zorvex</product>"), std::string::npos);
  EXPECT_FALSE(fs::exists(docs.path() + "/logDoc"));
  EXPECT_FALSE(fs::exists(docs.path() + "/" + first.archive_name));
  EXPECT_FALSE(CrashUpload(config, agent).attempted);

  // A new crash file and a collector that confirms: upload, post, removal.
  collector.Script({{200, R"({"flag":1})"}});
  const std::string second = docs.path() + "/CrashReporter/2026-12-14 03:00:00+0000.crash";
  std::ofstream(second) << "another crash";
  CrashUploadOutcome next = CrashUpload(config, agent);
  EXPECT_TRUE(next.uploaded);
  EXPECT_TRUE(next.posted);
  EXPECT_EQ(next.removed, std::vector<std::string>{second});
  EXPECT_TRUE(fs::exists(files[0]));  // not part of this upload
  auto reqs = collector.Requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs.back().path, "/postCrashInfo");
  EXPECT_NE(reqs.back().body.find("mac/crash/" + next.day + "/" + next.archive_name), std::string::npos);
}

// The archive went up but the collector was down: the next run uploads
// nothing again, posts the kept crash with the first archive's link, and
// only then removes the crash file.
TEST(CrashUpload, APostThatFailedIsSentAgainAtTheNextRunWithoutAnotherUpload) {
  TempFolder docs, root;
  FtpServer server(root.path());
  ASSERT_TRUE(server.ready());
  fs::create_directories(docs.path() + "/CrashReporter");
  const std::string file = docs.path() + "/CrashReporter/2026-12-14 02:00:00+0000.crash";
  std::ofstream(file) << "a crash";
  CrashUploadConfig config;
  config.documents = docs.path();
  config.ftp_base = server.base();
  config.version = "5.0";
  analytics::AgentEnvironment env;
  env.data_folder = docs.path();
  CrashUploadOutcome first;
  {
    analytics::UMSAgent agent(env);
    agent.startWithAppKey("KEY", 1, "http://127.0.0.1:1", "5.0", false);  // collector down
    first = CrashUpload(config, agent);
  }
  ASSERT_TRUE(first.uploaded);
  EXPECT_FALSE(first.posted);
  EXPECT_TRUE(fs::exists(file));

  collectortest::LoopbackCollector collector;
  analytics::UMSAgent agent(env);  // the next run
  agent.startWithAppKey("KEY", 1, collector.url(), "5.0", false);
  CrashUploadOutcome next = CrashUpload(config, agent);
  EXPECT_FALSE(next.attempted);
  EXPECT_TRUE(next.reposted);
  EXPECT_TRUE(next.posted);
  EXPECT_EQ(next.removed, std::vector<std::string>{file});
  EXPECT_FALSE(fs::exists(file));
  auto reqs = collector.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/postCrashInfo");
  EXPECT_NE(reqs[0].body.find("mac/crash/" + first.day + "/" + first.archive_name), std::string::npos);
  size_t archives = 0;
  for (const auto& e : fs::recursive_directory_iterator(root.path())) archives += e.is_regular_file();
  EXPECT_EQ(archives, 1u);
  // Nothing left: a further run sends nothing.
  CrashUploadOutcome after = CrashUpload(config, agent);
  EXPECT_FALSE(after.attempted || after.reposted);
  EXPECT_EQ(collector.Requests().size(), 1u);
}

TEST(CrashUpload, AFailedUploadPostsNothingAndKeepsTheFiles) {
  TempFolder docs, root;
  FtpServer server(root.path());
  ASSERT_TRUE(server.ready());
  collectortest::LoopbackCollector collector;
  fs::create_directories(docs.path() + "/CrashReporter");
  const std::string crash = docs.path() + "/CrashReporter/2026-12-14 01:00:00+0000.crash";
  std::ofstream(crash) << "crash";
  analytics::AgentEnvironment env;
  env.data_folder = docs.path();
  analytics::UMSAgent agent(env);
  agent.startWithAppKey("KEY", 1, collector.url(), "5.0", false);
  CrashUploadConfig config;
  config.documents = docs.path();
  config.ftp_base = server.base();
  config.password = "wrong";
  CrashUploadOutcome out = CrashUpload(config, agent);
  EXPECT_TRUE(out.zipped);
  EXPECT_FALSE(out.uploaded);
  EXPECT_TRUE(collector.Requests().empty());
  EXPECT_TRUE(fs::exists(crash));
  config.password = "plovburdank";
  EXPECT_TRUE(CrashUpload(config, agent).uploaded);  // tried again next time
}

// The data folder holds links and giants named like the program's files:
// the archive takes the program's own regular files only, nothing is read
// or written through a link, and the upload is not held by a sparse file.
TEST(CrashUpload, OnlyTheProgramsOwnRegularFilesLeaveTheMachine) {
  TempFolder docs, root, elsewhere;
  FtpServer server(root.path());
  ASSERT_TRUE(server.ready());
  collectortest::LoopbackCollector collector;
  const std::string crashes = docs.path() + "/CrashReporter";
  fs::create_directories(crashes);
  fs::create_directories(docs.path() + "/log");
  fs::create_directories(elsewhere.path() + "/private");
  const std::string secret = elsewhere.path() + "/shadow";
  std::ofstream(secret) << kSecret;
  std::ofstream(elsewhere.path() + "/private/key") << kSecret;
  const std::string victim = elsewhere.path() + "/bashrc";
  std::ofstream(victim) << "export KEEP=1\n";

  const std::string own = crashes + "/2026-12-14 03:00:00+0000.crash";
  std::ofstream(own) << "a real crash";
  fs::create_symlink(secret, crashes + "/shadow.crash");
  fs::create_symlink(secret, crashes + "/2026-12-14 04:00:00+0000.crash");
  MakeSparse(crashes + "/2026-12-14 05:00:00+0000.crash", kSparseBytes);
  // Hard links to a private file pass lstat as regular files of the folder.
  const std::string hard_crash = crashes + "/2026-12-14 06:00:00+0000.crash";
  fs::create_hard_link(secret, hard_crash);
  fs::create_hard_link(elsewhere.path() + "/private/key", docs.path() + "/log/hard.log");
  std::ofstream(crashes + "/notes.crash") << "someone's notes";
  std::ofstream(docs.path() + "/log/client.log") << "log line";
  fs::create_symlink(secret, docs.path() + "/log/leak.log");
  fs::create_symlink(elsewhere.path() + "/private", docs.path() + "/log/private");
  MakeSparse(docs.path() + "/log/huge.log", kSparseBytes);
  fs::create_symlink(victim, docs.path() + "/Report.xml");

  analytics::AgentEnvironment env;
  env.data_folder = docs.path();
  analytics::UMSAgent agent(env);
  agent.startWithAppKey("KEY", 1, collector.url(), "5.0", false);
  collector.Script({{200, R"({"flag":1})"}});
  CrashUploadConfig config;
  config.documents = docs.path();
  config.ftp_base = server.base();
  config.version = "5.0";
  const auto start = std::chrono::steady_clock::now();
  CrashUploadOutcome out = CrashUpload(config, agent);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  ASSERT_TRUE(out.uploaded);

  const std::string remote = root.path() + "/mac/crash/" + out.day + "/" + out.archive_name;
  int err = 0;
  zip_t* z = zip_open(remote.c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(z, nullptr);
  std::set<std::string> names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) names.insert(zip_get_name(z, static_cast<zip_uint64_t>(i), 0));
  zip_close(z);
  EXPECT_EQ(names, (std::set<std::string>{"2026-12-14 03:00:00+0000.crash", "log/client.log", "Report.xml"}));
  for (const std::string& name : names) EXPECT_EQ(EntryOf(remote, name).find("SECRET-HASH"), std::string::npos) << name;
  EXPECT_NE(EntryOf(remote, "Report.xml").find("<product>Zorvex</product>"), std::string::npos);
  // Nothing was written through the links, and they, like the files that
  // are not the program's, are left alone.
  EXPECT_EQ(ReadFile(victim), "export KEEP=1\n");
  EXPECT_EQ(ReadFile(secret), kSecret);
  EXPECT_EQ(out.removed, std::vector<std::string>{own});
  EXPECT_TRUE(fs::exists(crashes + "/notes.crash"));
  EXPECT_EQ(ReadFile(hard_crash), kSecret);  // left where it is, never sent
}

// The high-water mark of this process's resident memory, in kilobytes;
// `reset` first brings it down to what is resident now.
long PeakKb(bool reset = false) {
  if (reset) std::ofstream("/proc/self/clear_refs") << "5";
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

struct ArchiveEntries {
  std::vector<std::string> crashes, logs;
  uint64_t bytes = 0;
};

ArchiveEntries EntriesOf(const std::string& archive) {
  ArchiveEntries out;
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    const std::string name = st.name;
    out.bytes += st.size;
    if (name.rfind("log/", 0) == 0) out.logs.push_back(name);
    if (IsCrashFileName(name)) out.crashes.push_back(name);
  }
  zip_close(z);
  std::sort(out.crashes.begin(), out.crashes.end());
  return out;
}

std::string CrashName(size_t i) {
  char name[64];
  std::snprintf(name, sizeof name, "2026-12-14 03:%02zu:%02zu+0000.crash", i / 60, i % 60);
  return name;
}

struct UploadRoom {
  TempFolder docs, root;
  FtpServer server{root.path()};
  collectortest::LoopbackCollector collector;
  CrashUploadConfig config;
  analytics::AgentEnvironment env;
  UploadRoom() {
    fs::create_directories(docs.path() + "/CrashReporter");
    config.documents = docs.path();
    config.ftp_base = server.base();
    config.version = "5.0";
    env.data_folder = docs.path();
  }
  // One upload with a collector that confirms the post.
  CrashUploadOutcome Upload() {
    collector.Script({{200, R"({"flag":1})"}});
    analytics::UMSAgent agent(env);
    agent.startWithAppKey("KEY", 1, collector.url(), "5.0", false);
    return CrashUpload(config, agent);
  }
  std::string Remote(const CrashUploadOutcome& out) const {
    return root.path() + "/mac/crash/" + out.day + "/" + out.archive_name;
  }
};

// A folder of more crash files than one upload takes, and a log folder of
// many files and two large logs: one upload gathers a bounded part (the
// oldest crash files, the newest logs, within the entry and byte limits);
// the next upload takes the next crash files, and none is lost on the way.
TEST(CrashUpload, OneUploadGathersABoundedPartAndTheNextTheRest) {
  UploadRoom room;
  ASSERT_TRUE(room.server.ready());
  const std::string& docs = room.docs.path();
  constexpr size_t kCrashFiles = kMaxCrashFilesPerUpload + 4;
  std::vector<std::string> names;
  for (size_t i = 0; i < kCrashFiles; ++i) {
    names.push_back(CrashName(i));
    std::ofstream(docs + "/CrashReporter/" + names.back()) << "crash " << i;
  }
  fs::create_directories(docs + "/log/old");
  for (int i = 0; i < 100; ++i) std::ofstream(docs + "/log/old/" + std::to_string(i) + ".log") << "old line";
  // Two logs that each fit, but not both beside the rest.
  MakeSparse(docs + "/log/big1.log", off_t{24} << 20);
  MakeSparse(docs + "/log/big2.log", off_t{24} << 20);
  // The newest log, which the old ones must not crowd out.
  std::ofstream(docs + "/log/client.log") << "newest line";
  fs::last_write_time(docs + "/log/client.log", fs::last_write_time(docs + "/log/client.log") + std::chrono::hours(1));

  const CrashUploadOutcome first = room.Upload();
  ASSERT_TRUE(first.uploaded && first.posted);
  const ArchiveEntries taken = EntriesOf(room.Remote(first));
  EXPECT_EQ(taken.crashes, std::vector<std::string>(names.begin(), names.begin() + kMaxCrashFilesPerUpload));
  EXPECT_EQ(first.removed.size(), kMaxCrashFilesPerUpload);
  EXPECT_LE(taken.crashes.size() + taken.logs.size() + 1, kMaxUploadFiles);
  EXPECT_LE(taken.bytes, kMaxUploadBytes);
  EXPECT_NE(std::find(taken.logs.begin(), taken.logs.end(), "log/client.log"), taken.logs.end());
  EXPECT_FALSE(fs::exists(docs + "/logDoc"));
  EXPECT_EQ(CrashDir(docs).size(), kCrashFiles - kMaxCrashFilesPerUpload);

  const CrashUploadOutcome next = room.Upload();
  ASSERT_TRUE(next.uploaded && next.posted);
  EXPECT_EQ(EntriesOf(room.Remote(next)).crashes, std::vector<std::string>(names.begin() + kMaxCrashFilesPerUpload, names.end()));
  EXPECT_TRUE(CrashDir(docs).empty());
}

// Crash files of a megabyte each, many more than one upload takes: the
// upload streams what it takes and holds none of the folder, so its memory
// does not grow with the folder (holding it took a gigabyte for a
// thousand files).
TEST(CrashUpload, AnUploadsMemoryDoesNotGrowWithTheFolder) {
  UploadRoom room;
  ASSERT_TRUE(room.server.ready());
  constexpr size_t kCrashFiles = 80;
  for (size_t i = 0; i < kCrashFiles; ++i) {
    std::string data(kMaxCrashFileBytes, static_cast<char>('a' + i % 26));
    data.replace(0, 8, std::to_string(10000000 + i));
    std::ofstream(room.docs.path() + "/CrashReporter/" + CrashName(i), std::ios::binary) << data;
  }
  const long before = PeakKb(/*reset=*/true);
  ASSERT_GT(before, 0);
  const CrashUploadOutcome out = room.Upload();
  const long grown_kb = PeakKb() - before;
  ASSERT_TRUE(out.uploaded && out.posted);
  EXPECT_EQ(EntriesOf(room.Remote(out)).crashes.size(), kMaxCrashFilesPerUpload);
  std::fprintf(stderr, "memory grown by the upload: %ld KiB\n", grown_kb);
  // What one upload streams (16 MB, through zip and FTP) leaves some
  // memory behind in a sanitized build; the folder is 80 MB.
  EXPECT_LT(grown_kb, 40 * 1024) << "the upload's memory grew with the folder";
}

TEST(CrashUpload, ArchiveNameIsLocalTimeAndEightDigits) {
  const std::string name = ArchiveName(std::chrono::system_clock::now());
  ASSERT_EQ(name.size(), 19u + 2 + 8 + 5);
  for (size_t i : {4u, 7u, 10u, 13u, 16u}) EXPECT_EQ(name[i], '-') << name;
  EXPECT_EQ(name.substr(19, 2), "-{");
  for (size_t i = 21; i < 29; ++i) EXPECT_TRUE(isdigit(static_cast<unsigned char>(name[i]))) << name;
  EXPECT_EQ(name.substr(29), "}.zip");
}

}  // namespace
}  // namespace shellcrash
