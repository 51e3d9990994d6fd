// The user-defaults store: small named settings of the user (viewer
// preferences, connection profiles) kept as one JSON object in a file of the
// config folder. Two layers are read: values the program stored, then values
// it registered as defaults at start; only stored values reach the file.
//
// The file is written whole by Synchronize() through a temporary file and a
// rename, so a crash leaves either the old or the new file. A file that
// cannot be read as settings (not valid JSON, a top level that is not an
// object, nesting deeper than 64 levels, larger than 16 MiB, not a regular
// file) is read as empty and moved aside before anything can replace it,
// to "<name>.bad", or "<name>.bad.2", "<name>.bad.3", ... when that name is
// taken (an older damaged copy is never replaced): what the person had stays
// on disk, and SetAsidePath() names it so that the program can say so once.
// A damaged file that cannot be moved (every spare name taken, a folder that
// refuses the rename) stays where it is, LeftInPlacePath() names it, and the
// store writes nothing over it for as long as it holds that file.
//
// A store may hand its writes to a writer of the caller's (SetWriter), such
// as a thread that replaces the file atomically: Synchronize then prints the
// stored layer and hands it over without waiting for the disk, and Flush
// waits until it is there. Without a writer Synchronize writes the file
// before it returns.
//
// Threads: one thread only (the main thread in the program); a writer may
// write on threads of its own.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

class UserDefaults {
 public:
  // Where the store's file writes go. `submit` takes the file's whole new
  // contents and answers false when it cannot take them (the store then
  // writes the file itself); `flush` returns once what was submitted for
  // the file is on disk, false when the last write failed.
  struct Writer {
    std::function<bool(const std::string& path, std::string contents)> submit;
    std::function<bool(const std::string& path)> flush;
  };

  // The process's store: "user-defaults.json" in ConfigFolder(), read on
  // first use.
  static UserDefaults& Standard();

  // A store backed by `path` (read now when it exists).
  explicit UserDefaults(std::string path);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  const std::string& path() const { return path_; }

  // Adds every member of `defaults` (a JSON object) to the registered layer;
  // a key registered twice takes the newer value.
  void RegisterDefaults(const rapidjson::Value& defaults);
  const rapidjson::Value* RegisteredObjectForKey(const std::string& key) const;

  // The stored value, else the registered one, else null.
  const rapidjson::Value* ObjectForKey(const std::string& key) const;
  void SetObject(const std::string& key, const rapidjson::Value& value);
  void RemoveObject(const std::string& key);

  // Typed reads: a missing value or one of another type gives the fallback
  // (numbers convert between integer and floating point).
  bool BoolForKey(const std::string& key, bool fallback = false) const;
  int64_t IntegerForKey(const std::string& key, int64_t fallback = 0) const;
  double DoubleForKey(const std::string& key, double fallback = 0.0) const;
  std::string StringForKey(const std::string& key, const std::string& fallback = "") const;
  void SetBool(const std::string& key, bool value);
  void SetInteger(const std::string& key, int64_t value);
  void SetDouble(const std::string& key, double value);
  void SetString(const std::string& key, const std::string& value);

  // Re-reads nothing; writes the stored layer when it changed (or hands it
  // to the writer). False (with a log line) when the file could not be
  // written or handed over.
  bool Synchronize();
  // Synchronize, then waits until the file is on disk; false when it is not.
  bool Flush();
  // From now on Synchronize hands the file to `writer`; an empty writer
  // (after what the old one holds is flushed) writes at once again.
  void SetWriter(Writer writer);
  // Drops the stored layer in memory and reads the file again (after what
  // a writer holds is on disk).
  void Reload();

  // Where the last read moved a damaged file ("<path>.bad", or a numbered
  // "<path>.bad.N"); empty when the file was read, absent, or could not be
  // moved (a log line says so).
  const std::string& SetAsidePath() const { return set_aside_; }
  // The file's own path when the last read found it damaged and could not
  // move it: it is left as it is, and Synchronize answers false rather than
  // write over it. Empty otherwise.
  std::string LeftInPlacePath() const { return left_in_place_ ? path_ : std::string(); }

 private:
  void Load();
  // Moves the unreadable file aside (see the class comment), logging `why`.
  void SetAside(const char* why);
  bool WriteNow(const std::string& text);

  std::string path_;
  Writer writer_;
  rapidjson::Document stored_;
  rapidjson::Document registered_;
  bool dirty_ = false;
  std::string set_aside_;
  bool left_in_place_ = false;       // the damaged file could not be moved
  bool told_left_in_place_ = false;  // Synchronize logged its refusal
};

// Logs a line of the user-defaults store (stderr unless redirected).
using UserDefaultsLogSink = void (*)(const char* line);
UserDefaultsLogSink SetUserDefaultsLogSink(UserDefaultsLogSink sink);

}  // namespace platform
