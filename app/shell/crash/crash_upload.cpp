#include "crash_upload.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <sys/utsname.h>

#include "app/shell/crash/crash_handler.h"
#include "baselib/late_library.h"

namespace shellcrash {
namespace fs = std::filesystem;

namespace {

std::string LocalTime(std::chrono::system_clock::time_point when, const char* format) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

std::string Md5(const std::string& data) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  EVP_DigestUpdate(ctx, data.data(), data.size());
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, d, &n);
  EVP_MD_CTX_free(ctx);
  std::string out;
  static const char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < n; ++i) out += {kHex[d[i] >> 4], kHex[d[i] & 15]};
  return out;
}

// Creates `path` anew with `data`: whatever had the name (a symbolic link
// someone left there included) is removed first, and the file is opened
// without following a link, so nothing is ever written through one.
bool WriteNewFile(const std::string& path, const std::string& data) {
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (done == data.size()) return true;
  ::unlink(path.c_str());
  return false;
}

// A log file larger than this stays out of the archive: the logs the
// program writes are rotated far below it, and reading a huge (or sparse)
// file would only keep the upload busy.
constexpr size_t kMaxLogFileBytes = 32u << 20;

// Copies the regular files under `from` into `to`, keeping their relative
// paths; symbolic links (to files or folders) and special files are left
// out, so the archive only ever holds the program's own files.
void CopyOwnTree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::symlink_status(from, ec).type() != fs::file_type::directory) return;
  for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() != fs::file_type::regular) continue;
    const fs::path rel = fs::relative(it->path(), from, type_ec);
    if (type_ec) continue;
    const std::optional<std::string> data = ReadOwnFile(it->path().string(), kMaxLogFileBytes);
    if (!data) {
      std::fprintf(stderr, "crash archive: %s left out (too large or unreadable)\n", it->path().c_str());
      continue;
    }
    fs::create_directories((to / rel).parent_path(), type_ec);
    WriteNewFile((to / rel).string(), *data);
  }
}

// "name md5" lines of the crash files whose upload the server confirmed.
std::string SentListPath(const std::string& documents) { return documents + "/crash-uploaded.txt"; }

std::set<std::string> ReadSent(const std::string& documents) {
  std::set<std::string> sent;
  const std::optional<std::string> list = ReadOwnFile(SentListPath(documents), 4u << 20);
  std::istringstream in(list.value_or(std::string()));
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) sent.insert(line);
  return sent;
}

void AppendSent(const std::string& documents, const std::vector<std::string>& entries) {
  // Appended without following a link: the list is ours, not a file a link
  // in the data folder points at.
  const int fd = ::open(SentListPath(documents).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text;
  for (const auto& e : entries) text += e + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

std::string XmlEscape(const std::string& s) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      default: o += c;
    }
  }
  return o;
}

}  // namespace

std::string ArchiveName(std::chrono::system_clock::time_point when) {
  std::random_device rd;
  std::uniform_int_distribution<int> digit(0, 9);
  std::string digits;
  for (int i = 0; i < 8; ++i) digits.push_back(static_cast<char>('0' + digit(rd)));
  return LocalTime(when, "%Y-%m-%d-%H-%M-%S") + "-{" + digits + "}.zip";
}

bool WriteReportXml(const std::string& path, const CrashUploadConfig& c) {
  auto get = [&](const char* key, const char* fallback) {
    auto it = c.defaults.find(key);
    return it == c.defaults.end() ? std::string(fallback) : it->second;
  };
  utsname u{};
  uname(&u);
  const std::string runinfo = "LoginSrvAddr:" + get("configLastloginSrvAddr", ";") + ";" +
                              "RoomSrvAddr:" + get("configRoomSrvAddr", ";") + "UserName:" +
                              get("configLastUserName", "(null)") + ";UserID:" + get("configLastUserID", "(null)") +
                              ";Right:" + get("configUserRight", "0") + ";AudioState:0" +
                              ";DataState:" + get("configDataState", "0") + ";RoomID:" + get("configRoomID", "0") +
                              ";RoomName:" + get("configRoomName", ";");
  std::ostringstream x;
  x << "<root>\n"
    << "  <time>" << XmlEscape(LocalTime(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S")) << "</time>\n"
    << "  <osinfo>" << XmlEscape(u.sysname) << "</osinfo>\n"
    << "  <cpuinfo></cpuinfo>\n  <meminfo></meminfo>\n"
    << "  <productid>" << XmlEscape(c.product_id) << "</productid>\n"
    << "  <product>Zorvex</product>\n"
    << "  <version>" << XmlEscape(c.version) << "</version>\n"
    << "  <runinfo>" << XmlEscape(runinfo) << "</runinfo>\n"
    << "  <audiocap>\n    <device>麦克风</device>\n    <device></device>\n  </audiocap>\n"
    << "  <audioplay>\n    <device>扬声器</device>\n  </audioplay>\n"
    << "  <videocap>\n    <device>USB 视频设备</device>\n  </videocap>\n"
    << "  <error>\n    <item>\n      <code>2001</code>\n      <text>crash</text>\n    </item>\n"
    << "    <desc></desc>\n  </error>\n"
    << "  <contact></contact>\n"
    << "</root>\n";
  return WriteNewFile(path, x.str());
}

namespace {

// libzip, opened when the first archive is made (a start leaves it out).
struct ZipFunctions {
  decltype(&::zip_open) zip_open;
  decltype(&::zip_source_file) zip_source_file;
  decltype(&::zip_file_add) zip_file_add;
  decltype(&::zip_source_free) zip_source_free;
  decltype(&::zip_set_file_compression) zip_set_file_compression;
  decltype(&::zip_discard) zip_discard;
  decltype(&::zip_close) zip_close;
};

const ZipFunctions* Zip() {
  static auto* library = new WBASELIB::LateLibrary<ZipFunctions>(
      {"libzip.so.4", "ZORVEX_TEST_LIBZIP", "crash reports are kept, not sent"}, [](ZipFunctions* f) {
        return std::vector<WBASELIB::LateSymbol>{
            ZV_LATE_SYMBOL(f, zip_open),          ZV_LATE_SYMBOL(f, zip_source_file),
            ZV_LATE_SYMBOL(f, zip_file_add),      ZV_LATE_SYMBOL(f, zip_source_free),
            ZV_LATE_SYMBOL(f, zip_set_file_compression), ZV_LATE_SYMBOL(f, zip_discard),
            ZV_LATE_SYMBOL(f, zip_close)};
      });
  return library->Get();
}

}  // namespace

bool ZipFolder(const std::string& folder, const std::string& archive) {
  const ZipFunctions* api = Zip();
  if (api == nullptr) return false;
  int err = 0;
  zip_t* z = api->zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return false;
  std::error_code ec;
  bool ok = true;
  for (fs::recursive_directory_iterator it(folder, ec), end; ok && !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() != fs::file_type::regular) continue;
    const std::string rel = fs::relative(it->path(), folder, ec).string();
    zip_source_t* src = api->zip_source_file(z, it->path().c_str(), 0, -1);
    if (!src) {
      ok = false;
      break;
    }
    zip_int64_t idx = api->zip_file_add(z, rel.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      api->zip_source_free(src);
      ok = false;
      break;
    }
    api->zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 6);
  }
  if (ec) ok = false;
  if (!ok) {
    api->zip_discard(z);
    fs::remove(archive, ec);
    return false;
  }
  if (api->zip_close(z) != 0) {
    api->zip_discard(z);
    fs::remove(archive, ec);
    return false;
  }
  return true;
}

CrashUploadOutcome CrashUpload(const CrashUploadConfig& c, analytics::UMSAgent& agent) {
  CrashUploadOutcome out;
  std::error_code ec;
  const fs::path crash_folder = fs::path(c.documents) / "CrashReporter";
  std::set<std::string> sent = ReadSent(c.documents);
  std::vector<std::pair<std::string, std::string>> fresh;  // path, "name md5"
  std::vector<std::string> unposted;  // uploaded by an earlier run whose post was not confirmed
  std::map<std::string, std::string> contents;  // path -> what was read, copied as it was hashed
  // Only the crash files this program wrote: regular files by their names,
  // read without following a link and within a crash file's size.
  for (const std::string& path : CrashDir(c.documents)) {
    std::optional<std::string> data = ReadOwnFile(path, kMaxCrashFileBytes);
    if (!data) {
      std::fprintf(stderr, "crash file %s left out (too large or unreadable)\n", path.c_str());
      continue;
    }
    const std::string key = fs::path(path).filename().string() + " " + Md5(*data);
    if (sent.count(key)) {
      unposted.push_back(path);
    } else {
      fresh.emplace_back(path, key);
      contents[path] = std::move(*data);
    }
  }
  if (fresh.empty()) {
    if (unposted.empty()) return out;
    // The archive is on the server already; only the post is missing. The
    // agent kept the crash and its link: post again. With no crash left to
    // post, the files have nothing more to wait for.
    bool done = agent.errors().ReadAll().empty();
    if (!done) {
      out.reposted = true;
      std::promise<analytics::CommonReturn> posted;
      agent.postCrashInfoToAnalyze([&](analytics::CommonReturn r) { posted.set_value(r); }, c.link_wait);
      out.posted = done = posted.get_future().get().Confirmed();
    }
    if (done) {
      for (const std::string& path : unposted) {
        fs::remove(path, ec);
        if (!ec) out.removed.push_back(path);
      }
    }
    return out;
  }
  out.attempted = true;

  const auto now = std::chrono::system_clock::now();
  out.day = LocalTime(now, "%Y-%m-%d");
  out.archive_name = ArchiveName(now);
  const fs::path logdoc = fs::path(c.documents) / "logDoc";
  const fs::path archive = fs::path(c.documents) / out.archive_name;
  fs::remove_all(logdoc, ec);
  fs::create_directories(logdoc, ec);
  WriteReportXml((fs::path(c.documents) / "Report.xml").string(), c);
  CopyOwnTree(fs::path(c.documents) / "log", logdoc / "log");
  if (auto report = ReadOwnFile((fs::path(c.documents) / "Report.xml").string(), 1u << 20))
    WriteNewFile((logdoc / "Report.xml").string(), *report);
  for (const auto& [path, key] : fresh) WriteNewFile((logdoc / fs::path(path).filename()).string(), contents[path]);

  auto clean = [&] {
    fs::remove_all(logdoc, ec);
    fs::remove(archive, ec);
  };
  out.zipped = ZipFolder(logdoc.string(), archive.string());
  if (!out.zipped) {
    std::fprintf(stderr, "crash archive could not be made: %s\n", archive.c_str());
    clean();
    return out;  // nothing marked: the next run tries again
  }

  KTXFtpUpload ftp;
  ftp.userName = c.user;
  ftp.userPwd = c.password;
  ftp.deadline = c.ftp_deadline;
  ftp.stall = c.ftp_stall;
  ftp.cancel = c.cancel;
  // A folder that exists already fails the creation; the upload still runs.
  out.dir_created = ftp.startCreateDir(c.ftp_base, out.day).success;
  std::string base = c.ftp_base;
  if (!base.empty() && base.back() != '/') base += '/';
  FtpResult up = ftp.startSendFile(base + out.day + "/", archive.string());
  out.uploaded = up.success;
  clean();
  std::fprintf(stderr, "finishCrash\n");
  if (!out.uploaded) return out;

  std::vector<std::string> keys;
  for (const auto& f : fresh) keys.push_back(f.second);
  AppendSent(c.documents, keys);

  agent.setCustomCrashInfo("Get Exception With CrashReporter", "EXC_BAD_ACCESS", "EXC_BAD_ACCESS");
  out.link = "mac/crash/" + out.day + "/" + out.archive_name;
  agent.setLastCrashDownLink(out.link);
  std::promise<analytics::CommonReturn> posted;
  agent.postCrashInfoToAnalyze([&](analytics::CommonReturn r) { posted.set_value(r); }, c.link_wait);
  out.posted = posted.get_future().get().Confirmed();
  if (out.posted) {
    for (const auto& f : fresh) {
      fs::remove(f.first, ec);
      if (!ec) out.removed.push_back(f.first);
    }
  }
  return out;
}

}  // namespace shellcrash
