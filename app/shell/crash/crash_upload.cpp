#include "crash_upload.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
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

// An MD5 fed piece by piece, as a file is streamed.
class Md5Digest {
 public:
  Md5Digest() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr); }
  ~Md5Digest() { EVP_MD_CTX_free(ctx_); }
  Md5Digest(const Md5Digest&) = delete;
  Md5Digest& operator=(const Md5Digest&) = delete;
  void Add(const char* data, size_t size) { EVP_DigestUpdate(ctx_, data, size); }
  std::string Hex() {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, d, &n);
    std::string out;
    static const char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < n; ++i) out += {kHex[d[i] >> 4], kHex[d[i] & 15]};
    return out;
  }

 private:
  EVP_MD_CTX* ctx_;
};

bool WriteAllTo(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Opens `path` as a new file: whatever had the name (a symbolic link
// someone left there included) is removed first, and the file is opened
// without following a link, so nothing is ever written through one.
int OpenNewFile(const std::string& path) {
  ::unlink(path.c_str());
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Creates `path` anew with `data` (see OpenNewFile).
bool WriteNewFile(const std::string& path, const std::string& data) {
  const int fd = OpenNewFile(path);
  if (fd < 0) return false;
  const bool ok = WriteAllTo(fd, data.data(), data.size());
  ::close(fd);
  if (!ok) ::unlink(path.c_str());
  return ok;
}

// Streams the program's own file `from` (see OpenOwnFile) through a buffer
// of fixed size: into `md5` when given, into the new file `to` when not
// empty. At most what the file held when opened is read, so a file that
// grows meanwhile ends the copy there. The bytes read, or nothing (with no
// file `to` left) when a file failed.
std::optional<size_t> StreamOwnFile(const std::string& from, size_t max_bytes, const std::string& to,
                                    std::string* md5) {
  size_t size = 0;
  const int in = OpenOwnFile(from, max_bytes, &size);
  if (in < 0) return std::nullopt;
  const int out = to.empty() ? -1 : OpenNewFile(to);
  if (!to.empty() && out < 0) {
    ::close(in);
    return std::nullopt;
  }
  Md5Digest digest;
  char buffer[64 * 1024];
  size_t have = 0;
  bool ok = true;
  while (ok && have < size) {
    const ssize_t n = ::read(in, buffer, std::min(sizeof buffer, size - have));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the file shrank: what was read is all there is
    have += static_cast<size_t>(n);
    if (md5) digest.Add(buffer, static_cast<size_t>(n));
    if (out >= 0) ok = WriteAllTo(out, buffer, static_cast<size_t>(n));
  }
  ::close(in);
  if (out >= 0) {
    ::close(out);
    if (!ok) ::unlink(to.c_str());
  }
  if (!ok) return std::nullopt;
  if (md5) *md5 = digest.Hex();
  return have;
}

// A log file larger than this stays out of the archive: the logs the
// program writes are rotated far below it, and reading a huge (or sparse)
// file would only keep the upload busy.
constexpr size_t kMaxLogFileBytes = 32u << 20;
// Entries of the log folder looked at, so a folder of millions of files
// does not hold the upload.
constexpr size_t kMaxLogEntriesSeen = 10000;

// Copies regular files under `from` into `to`, keeping their relative
// paths: the newest first, while they fit in `max_files` and `max_bytes`
// (which get what was used). Symbolic links (to files or folders), special
// files and files with a second link are left out, so the archive only
// ever holds the program's own files.
void CopyOwnTree(const fs::path& from, const fs::path& to, size_t* max_files, size_t* max_bytes) {
  struct Candidate {
    fs::path path;
    uintmax_t size;
    fs::file_time_type modified;
  };
  std::vector<Candidate> found;
  std::error_code ec;
  if (fs::symlink_status(from, ec).type() != fs::file_type::directory) return;
  size_t seen = 0;
  for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    if (++seen > kMaxLogEntriesSeen) {
      std::fprintf(stderr, "crash archive: more than %zu entries in %s; the rest left out\n", kMaxLogEntriesSeen,
                   from.c_str());
      break;
    }
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() != fs::file_type::regular) continue;
    const uintmax_t size = it->file_size(type_ec);
    if (type_ec) continue;
    const fs::file_time_type modified = it->last_write_time(type_ec);
    if (type_ec) continue;
    found.push_back({it->path(), size, modified});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });
  size_t left_out = 0;
  for (const Candidate& c : found) {
    std::error_code rel_ec;
    const fs::path rel = fs::relative(c.path, from, rel_ec);
    if (rel_ec) continue;
    if (*max_files == 0 || c.size > *max_bytes || c.size > kMaxLogFileBytes) {
      ++left_out;
      continue;
    }
    fs::create_directories((to / rel).parent_path(), rel_ec);
    const std::optional<size_t> copied =
        StreamOwnFile(c.path.string(), std::min(*max_bytes, kMaxLogFileBytes), (to / rel).string(), nullptr);
    if (!copied) {
      std::fprintf(stderr, "crash archive: %s left out (not a plain file of ours, or unreadable)\n", c.path.c_str());
      continue;
    }
    --*max_files;
    *max_bytes -= std::min(*max_bytes, *copied);
  }
  if (left_out > 0) std::fprintf(stderr, "crash archive: %zu log files left out (too large, or no room left)\n", left_out);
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
  WriteAllTo(fd, text.data(), text.size());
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
  std::set<std::string> sent = ReadSent(c.documents);
  std::vector<std::pair<std::string, std::string>> fresh;  // path, "name md5" of the copy in logDoc
  std::vector<std::string> unposted;  // uploaded by an earlier run whose post was not confirmed
  const fs::path logdoc = fs::path(c.documents) / "logDoc";
  size_t gathered = 0;  // bytes copied into logDoc
  // Only the crash files this program wrote: regular files by their names,
  // with no second link, read without following a link and within a crash
  // file's size. Each is hashed as it streams by; a new one is copied into
  // logDoc the same way, so no file is ever held whole.
  for (const std::string& path : CrashDir(c.documents)) {
    std::string md5;
    const std::optional<size_t> size = StreamOwnFile(path, kMaxCrashFileBytes, std::string(), &md5);
    if (!size) {
      std::fprintf(stderr, "crash file %s left out (not a plain file of ours, too large or unreadable)\n", path.c_str());
      continue;
    }
    const std::string name = fs::path(path).filename().string();
    if (sent.count(name + " " + md5)) {
      unposted.push_back(path);
      continue;
    }
    if (fresh.size() == kMaxCrashFilesPerUpload || gathered + *size > kMaxUploadBytes) {
      std::fprintf(stderr, "crash upload: %zu crash files taken; the others wait for the next upload\n", fresh.size());
      break;
    }
    if (fresh.empty()) {
      fs::remove_all(logdoc, ec);
      fs::create_directories(logdoc, ec);
    }
    // Hashed again as copied: the key names what the archive holds.
    const std::optional<size_t> copied =
        StreamOwnFile(path, kMaxCrashFileBytes, (logdoc / fs::path(path).filename()).string(), &md5);
    if (!copied) {
      std::fprintf(stderr, "crash file %s could not be copied; left for the next upload\n", path.c_str());
      continue;
    }
    gathered += *copied;
    fresh.emplace_back(path, name + " " + md5);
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
  const fs::path archive = fs::path(c.documents) / out.archive_name;
  WriteReportXml((fs::path(c.documents) / "Report.xml").string(), c);
  size_t files_left = kMaxUploadFiles - fresh.size();
  size_t bytes_left = kMaxUploadBytes - gathered;
  if (auto report = ReadOwnFile((fs::path(c.documents) / "Report.xml").string(), 1u << 20)) {
    if (WriteNewFile((logdoc / "Report.xml").string(), *report)) {
      --files_left;
      bytes_left -= std::min(bytes_left, report->size());
    }
  }
  CopyOwnTree(fs::path(c.documents) / "log", logdoc / "log", &files_left, &bytes_left);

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
