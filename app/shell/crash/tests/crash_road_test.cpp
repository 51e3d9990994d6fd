// The crash road through the program itself: a zorvex that dies of SIGSEGV
// leaves a crash record; the next start turns it into a crash file, uploads
// the archive to the loopback FTP server, posts the crash to the loopback
// collector and removes the crash file; a third start sends nothing again.
// The program runs on Qt's offscreen platform in a folder of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/resource.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/shell/crash/tests/ftp_server.h"
#include "app/shell/tests/program_run.h"
#include "tools/analytics_collector/loopback_collector.h"

#include <rapidjson/document.h>

namespace shellcrash {
namespace {
namespace fs = std::filesystem;
using collectortest::LoopbackCollector;
using collectortest::RecordedRequest;
using shelltest::ProgramRun;

// Generous: a sanitized program on a loaded machine starts slowly.
constexpr int kStartMs = 60000;

rapidjson::Document FormBody(const RecordedRequest& r) {
  rapidjson::Document d;
  if (r.body.rfind("content=", 0) == 0) d.Parse(r.body.c_str() + 8);
  return d;
}

std::vector<RecordedRequest> WithPath(const std::vector<RecordedRequest>& all, const std::string& path) {
  std::vector<RecordedRequest> out;
  for (const auto& r : all)
    if (r.path == path) out.push_back(r);
  return out;
}

// Every entry of a zip archive: name -> content.
std::map<std::string, std::string> Unzip(const std::string& path) {
  std::map<std::string, std::string> out;
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (!f) continue;
    std::string data(st.size, '\0');
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    out[st.name] = data;
  }
  zip_close(z);
  return out;
}

class CrashRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // the crashing child leaves no core file
    std::string pattern = (fs::temp_directory_path() / "zvcrash-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* sub : {"home", "runtime", "config/zorvex", "share", "data", "ftp/mac/crash"})
      fs::create_directories(root_ + "/" + sub);
    fs::permissions(root_ + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  std::map<std::string, std::string> Env() const {
    // No display (the offscreen platform), no session bus (the device id
    // lives in its file).
    return {{"HOME", root_ + "/home"},
            {"XDG_RUNTIME_DIR", root_ + "/runtime"},
            {"XDG_CONFIG_HOME", root_ + "/config"},
            {"XDG_DATA_HOME", root_ + "/share"},
            {"ZORVEX_DATA_DIR", root_ + "/data"},
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},
            {"DBUS_SESSION_BUS_ADDRESS", ""},
            {"QT_QPA_PLATFORM", "offscreen"}};
  }

  void WriteDefaults(const std::string& collector, int ftp_port) {
    std::ofstream(root_ + "/config/zorvex/user-defaults.json")
        << R"({"ANALYSIS_HOMEPAGE":")" << collector << R"(","crashReportFtpServer":"127.0.0.1:)" << ftp_port
        << R"(","configRoomID":"1001"})";
  }

  std::vector<std::string> Files(const std::string& folder) const {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root_ + "/" + folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file()) out.push_back(fs::relative(it->path(), root_ + "/" + folder).string());
    return out;
  }

  std::string root_;
};

TEST_F(CrashRoad, ACrashIsUploadedAndPostedAtTheNextStartAndOnlyOnce) {
  FtpServer ftp(root_ + "/ftp");
  ASSERT_TRUE(ftp.ready()) << "the loopback FTP server did not start";
  LoopbackCollector collector;
  WriteDefaults(collector.url(), ftp.port());

  // First start: the agent reports the launch; then the process is killed
  // by SIGSEGV.
  {
    ProgramRun run;
    ASSERT_TRUE(run.Start(ZORVEX_BINARY, {}, Env()));
    ASSERT_TRUE(run.WaitFor("zorvex: running", kStartMs)) << run.output();
    auto reqs = collector.WaitForRequests(2, std::chrono::seconds(30));
    ASSERT_EQ(WithPath(reqs, "/postEvent").size(), 1u);
    ASSERT_EQ(WithPath(reqs, "/postClientData").size(), 1u);
    rapidjson::Document client = FormBody(WithPath(reqs, "/postClientData")[0]);
    ASSERT_TRUE(client.IsObject());
    EXPECT_STRNE(client["resolution"].GetString(), "0x0");  // the offscreen screen
    EXPECT_STRNE(client["language"].GetString(), "");
    run.Signal(SIGSEGV);
    EXPECT_EQ(run.WaitExit(kStartMs), 128 + SIGSEGV) << run.output();
  }
  ASSERT_EQ(Files("data/CrashReporter").size(), 1u);
  EXPECT_TRUE(WithPath(collector.Requests(), "/postCrashInfo").empty());

  // Second start: the crash goes to the FTP server and to the collector.
  {
    ProgramRun run;
    ASSERT_TRUE(run.Start(ZORVEX_BINARY, {}, Env()));
    ASSERT_TRUE(run.WaitFor("zorvex: crash report upload:", kStartMs)) << run.output();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.WaitExit(kStartMs), 0) << run.output();
    EXPECT_NE(run.output().find("uploaded"), std::string::npos) << run.output();
    EXPECT_NE(run.output().find("1 crash files removed"), std::string::npos) << run.output();
  }
  const auto posts = WithPath(collector.Requests(), "/postCrashInfo");
  ASSERT_EQ(posts.size(), 1u);
  rapidjson::Document body = FormBody(posts[0]);
  ASSERT_TRUE(body.IsObject()) << posts[0].body;
  EXPECT_STREQ(body["crashAddress"].GetString(), "Get Exception With CrashReporter");
  EXPECT_STREQ(body["crashDesc"].GetString(), "reason:EXC_BAD_ACCESS \nstack information:EXC_BAD_ACCESS");
  EXPECT_STREQ(body["crashFile"].GetString(), "Mac Crash File");
  // The same device in both runs.
  rapidjson::Document launch = FormBody(WithPath(collector.Requests(), "/postEvent").front());
  ASSERT_TRUE(launch.IsObject());
  EXPECT_STREQ(body["deviceId"].GetString(), launch["deviceId"].GetString());

  // The link names the archive that the server holds.
  const std::vector<std::string> uploaded = Files("ftp");
  ASSERT_EQ(uploaded.size(), 1u);
  EXPECT_EQ(std::string(body["downloadURL"].GetString()), uploaded[0]);
  const auto entries = Unzip(root_ + "/ftp/" + uploaded[0]);
  std::string crash_text;
  for (const auto& [name, data] : entries)
    if (name.size() > 6 && name.compare(name.size() - 6, 6, ".crash") == 0) crash_text = data;
  EXPECT_NE(crash_text.find("Exception Type:  SIGSEGV"), std::string::npos) << crash_text;
  ASSERT_TRUE(entries.count("Report.xml"));
  EXPECT_NE(entries.at("Report.xml").find("RoomID:1001"), std::string::npos);
  // Sent and confirmed: nothing of the crash stays behind.
  EXPECT_TRUE(Files("data/CrashReporter").empty());
  EXPECT_FALSE(fs::exists(root_ + "/data/logDoc"));

  // Third start: nothing is sent again.
  {
    ProgramRun run;
    ASSERT_TRUE(run.Start(ZORVEX_BINARY, {"--once"}, Env()));
    EXPECT_EQ(run.WaitExit(kStartMs), 0) << run.output();
    EXPECT_EQ(run.output().find("crash report upload"), std::string::npos) << run.output();
  }
  EXPECT_EQ(WithPath(collector.Requests(), "/postCrashInfo").size(), 1u);
  EXPECT_EQ(Files("ftp").size(), 1u);
}

// A data folder with a sparse report of 1.5 GB and a link named like a crash
// file: the program starts promptly, takes neither, and a SIGTERM sent while
// it starts ends it within seconds.
TEST_F(CrashRoad, AHostileCrashFolderNeitherHoldsTheStartNorLeaves) {
  const std::string crashes = root_ + "/data/CrashReporter";
  fs::create_directories(crashes + "/pending");
  std::ofstream(root_ + "/shadow") << "root:SECRET-HASH:19000::::::\n";
  auto hostile = [&] {
    const int fd = ::open((crashes + "/pending/1765000000-1.report").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{1536} << 20), 0);
    ::close(fd);
    std::error_code ec;
    fs::create_symlink(root_ + "/shadow", crashes + "/shadow.crash", ec);
  };
  hostile();
  {
    ProgramRun run;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.Start(ZORVEX_BINARY, {"--once"}, Env()));
    EXPECT_EQ(run.WaitExit(kStartMs), 0) << run.output();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("start and end with the hostile crash folder: %lld ms\n", static_cast<long long>(took.count()));
  }
  EXPECT_FALSE(fs::exists(crashes + "/pending/1765000000-1.report")) << "the giant was not dropped";
  EXPECT_TRUE(fs::is_symlink(crashes + "/shadow.crash"));
  for (const std::string& name : Files("data"))
    EXPECT_EQ(name.find("logDoc"), std::string::npos) << "collected for an upload: " << name;

  // SIGTERM while it starts (sent before its window can be up).
  hostile();
  ProgramRun run;
  ASSERT_TRUE(run.Start(ZORVEX_BINARY, {}, Env()));
  ASSERT_TRUE(run.WaitForOutput(kStartMs)) << "the program said nothing";
  const auto sent = std::chrono::steady_clock::now();
  run.Signal(SIGTERM);
  const int status = run.WaitExit(10000);
  EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status << "\n" << run.output();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10));
}

}  // namespace
}  // namespace shellcrash
