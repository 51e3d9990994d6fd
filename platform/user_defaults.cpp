#include "platform/user_defaults.h"

#include <fcntl.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/paths.h"

namespace platform {
namespace {

void DefaultSink(const char* line) { std::fprintf(stderr, "%s\n", line); }
UserDefaultsLogSink g_sink = DefaultSink;

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  g_sink(line);
}

// A file larger than this is not a settings file; reading it whole would
// only waste memory.
constexpr off_t kMaxFileBytes = 16 << 20;
// Settings nest a few levels; copying and writing values recurse, so a
// deeper file is refused rather than risking the stack.
constexpr size_t kMaxDepth = 64;
// Names tried for a damaged file ("<name>.bad", "<name>.bad.2", ...).
constexpr int kMaxSetAsideNames = 100;

bool DepthWithin(const rapidjson::Value& root, size_t limit) {
  std::vector<std::pair<const rapidjson::Value*, size_t>> pending{{&root, 1}};
  while (!pending.empty()) {
    auto [v, depth] = pending.back();
    pending.pop_back();
    if (depth > limit) return false;
    if (v->IsObject()) {
      for (auto it = v->MemberBegin(); it != v->MemberEnd(); ++it) pending.emplace_back(&it->value, depth + 1);
    } else if (v->IsArray()) {
      for (const rapidjson::Value& e : v->GetArray()) pending.emplace_back(&e, depth + 1);
    }
  }
  return true;
}

bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Renames `from` to `to` unless `to` exists (EEXIST then, whatever its
// kind). A file system without the no-replace rename gets a hard link and an
// unlink, which also fail on an existing name.
bool MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

UserDefaultsLogSink SetUserDefaultsLogSink(UserDefaultsLogSink sink) {
  UserDefaultsLogSink old = g_sink;
  g_sink = sink ? sink : DefaultSink;
  return old;
}

UserDefaults& UserDefaults::Standard() {
  static UserDefaults* standard = new UserDefaults(ConfigFolder() + "/user-defaults.json");
  return *standard;
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
  registered_.SetObject();
  Load();
}

UserDefaults::~UserDefaults() { Flush(); }

void UserDefaults::Load() {
  stored_.SetObject();
  dirty_ = false;
  set_aside_.clear();
  left_in_place_ = false;
  told_left_in_place_ = false;
  // Not blocking: a FIFO in the file's place must not hold the start.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) SetAside("cannot be opened");
    return;  // no file yet: nothing stored
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    SetAside("is not a regular file");
    return;
  }
  if (st.st_size > kMaxFileBytes) {
    ::close(fd);
    SetAside("is too large to be a settings file");
    return;
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t have = 0;
  while (have < text.size()) {
    const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(have);
  rapidjson::Document parsed;
  // Iterative parsing: a hostile file of deep brackets must not exhaust the
  // stack before the depth check below sees it.
  parsed.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (parsed.HasParseError()) {
    char why[160];
    std::snprintf(why, sizeof why, "is not valid JSON at offset %zu (%s)", parsed.GetErrorOffset(),
                  rapidjson::GetParseError_En(parsed.GetParseError()));
    SetAside(why);
    return;
  }
  if (!parsed.IsObject()) {
    SetAside("does not hold an object");
    return;
  }
  if (!DepthWithin(parsed, kMaxDepth)) {
    char why[80];
    std::snprintf(why, sizeof why, "nests deeper than %zu levels", kMaxDepth);
    SetAside(why);
    return;
  }
  stored_.Swap(parsed);
}

void UserDefaults::SetAside(const char* why) {
  // Renamed, not copied: a file of any size or kind goes aside at once, and
  // the next start finds no damaged file to report again. Each damaged file
  // gets a name of its own ("<name>.bad", then "<name>.bad.2", ...): an
  // older copy, or anything else already there, is never replaced.
  int error = 0;
  for (int n = 1; n <= kMaxSetAsideNames; ++n) {
    const std::string bad = path_ + ".bad" + (n == 1 ? std::string() : "." + std::to_string(n));
    if (MoveWithoutReplacing(path_, bad)) {
      set_aside_ = bad;
      Log("user defaults: %s %s; kept as %s, using defaults", path_.c_str(), why, bad.c_str());
      return;
    }
    error = errno;
    if (error != EEXIST) break;
  }
  // Whatever the file holds stays where it is, and nothing of this run is
  // written over it.
  left_in_place_ = true;
  Log("user defaults: %s %s and cannot be set aside (%s); using defaults, and the file is left as it is", path_.c_str(),
      why, error == EEXIST ? "every spare name is taken" : std::strerror(error));
}

void UserDefaults::Reload() {
  if (writer_.flush) writer_.flush(path_);
  Load();
}

void UserDefaults::SetWriter(Writer writer) {
  Flush();
  writer_ = std::move(writer);
}

bool UserDefaults::Flush() {
  const bool synchronized = Synchronize();
  if (!writer_.flush) return synchronized;
  if (writer_.flush(path_)) return synchronized;
  // The file missed a version: the next Synchronize hands the whole store
  // over again, changed since or not.
  dirty_ = true;
  return false;
}

void UserDefaults::RegisterDefaults(const rapidjson::Value& defaults) {
  if (!defaults.IsObject()) return;
  auto& alloc = registered_.GetAllocator();
  for (auto it = defaults.MemberBegin(); it != defaults.MemberEnd(); ++it) {
    rapidjson::Value value(it->value, alloc);
    // HasMember rather than comparing mutable member iterators, which is
    // ambiguous under C++20's reversed operators.
    if (registered_.HasMember(it->name)) {
      registered_[it->name] = value;
    } else {
      registered_.AddMember(rapidjson::Value(it->name, alloc), value, alloc);
    }
  }
}

const rapidjson::Value* UserDefaults::RegisteredObjectForKey(const std::string& key) const {
  auto it = registered_.FindMember(key.c_str());
  return it == registered_.MemberEnd() ? nullptr : &it->value;
}

const rapidjson::Value* UserDefaults::ObjectForKey(const std::string& key) const {
  auto it = stored_.FindMember(key.c_str());
  if (it != stored_.MemberEnd()) return &it->value;
  return RegisteredObjectForKey(key);
}

void UserDefaults::SetObject(const std::string& key, const rapidjson::Value& value) {
  auto& alloc = stored_.GetAllocator();
  // Looked up by name rather than by comparing member iterators, which
  // clang's C++20 mode finds ambiguous in this rapidjson.
  rapidjson::Value* existing = stored_.HasMember(key.c_str()) ? &stored_[key.c_str()] : nullptr;
  // Storing the value a key already holds is no change: the next
  // Synchronize has nothing to write (callers store the same settings on
  // every login, and each write waits for the disk).
  if (existing != nullptr && *existing == value) return;
  rapidjson::Value copy(value, alloc);
  if (existing != nullptr) {
    *existing = copy;
  } else {
    stored_.AddMember(rapidjson::Value(key.c_str(), alloc), copy, alloc);
  }
  dirty_ = true;
}

void UserDefaults::RemoveObject(const std::string& key) {
  if (stored_.RemoveMember(key.c_str())) dirty_ = true;
}

bool UserDefaults::BoolForKey(const std::string& key, bool fallback) const {
  const rapidjson::Value* v = ObjectForKey(key);
  if (!v) return fallback;
  if (v->IsBool()) return v->GetBool();
  if (v->IsNumber()) return v->GetDouble() != 0.0;
  return fallback;
}

int64_t UserDefaults::IntegerForKey(const std::string& key, int64_t fallback) const {
  const rapidjson::Value* v = ObjectForKey(key);
  if (!v) return fallback;
  if (v->IsInt64()) return v->GetInt64();
  if (v->IsDouble()) {
    double d = v->GetDouble();
    if (d > -9.2e18 && d < 9.2e18) return static_cast<int64_t>(d);
  }
  if (v->IsBool()) return v->GetBool() ? 1 : 0;
  return fallback;
}

double UserDefaults::DoubleForKey(const std::string& key, double fallback) const {
  const rapidjson::Value* v = ObjectForKey(key);
  if (!v) return fallback;
  if (v->IsNumber()) return v->GetDouble();
  if (v->IsBool()) return v->GetBool() ? 1.0 : 0.0;
  return fallback;
}

std::string UserDefaults::StringForKey(const std::string& key, const std::string& fallback) const {
  const rapidjson::Value* v = ObjectForKey(key);
  if (!v || !v->IsString()) return fallback;
  return std::string(v->GetString(), v->GetStringLength());
}

void UserDefaults::SetBool(const std::string& key, bool value) { SetObject(key, rapidjson::Value(value)); }
void UserDefaults::SetInteger(const std::string& key, int64_t value) {
  SetObject(key, rapidjson::Value(value));
}
void UserDefaults::SetDouble(const std::string& key, double value) {
  SetObject(key, rapidjson::Value(value));
}
void UserDefaults::SetString(const std::string& key, const std::string& value) {
  rapidjson::Document scratch;
  SetObject(key, rapidjson::Value(value.c_str(), static_cast<rapidjson::SizeType>(value.size()),
                                  scratch.GetAllocator()));
}

bool UserDefaults::Synchronize() {
  if (!dirty_) return true;
  if (left_in_place_) {
    if (!told_left_in_place_) {
      told_left_in_place_ = true;
      Log("user defaults: %s is not written: the damaged file there could not be set aside", path_.c_str());
    }
    return false;
  }
  if (!EnsureFolder(FolderOf(path_))) {
    Log("user defaults: cannot create the folder of %s", path_.c_str());
    return false;
  }
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  stored_.Accept(writer);
  std::string text(buffer.GetString(), buffer.GetSize());
  if (writer_.submit && writer_.submit(path_, std::move(text))) {
    dirty_ = false;
    return true;
  }
  // No writer, or it refused (text is then untouched or moved from: print
  // it again).
  if (writer_.submit) text.assign(buffer.GetString(), buffer.GetSize());
  if (!WriteNow(text)) return false;
  dirty_ = false;
  return true;
}

bool UserDefaults::WriteNow(const std::string& text) {
  std::string tmp = path_ + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    Log("user defaults: cannot write %s: %s", tmp.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  int saved = errno;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path_.c_str()) != 0) {
    if (ok) saved = errno;
    Log("user defaults: cannot write %s: %s", path_.c_str(), std::strerror(saved));
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace platform
