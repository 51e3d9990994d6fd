// A system library opened when a feature first needs it, not at start-up:
// the HTTP client, the sound server's client and the keyring each bring a
// dozen or more shared objects of their own, and the first window needs
// none of them. The code that uses such a library includes its header for
// the types only, and calls its functions through a table of pointers that
// a LateLibrary binds once per process.
//
//   struct CurlFunctions {
//     decltype(&::curl_easy_init) curl_easy_init;
//     ...
//   };
//   const CurlFunctions* Curl() {
//     static WBASELIB::LateLibrary<CurlFunctions> library(
//         {"libcurl.so.4", "ZORVEX_TEST_LIBCURL", "requests to the collector fail"},
//         [](CurlFunctions* f) { return std::vector<WBASELIB::LateSymbol>{ZV_LATE_SYMBOL(f, curl_easy_init)}; });
//     return library.Get();
//   }
//   if (const CurlFunctions* curl = Curl()) curl->curl_easy_init();
//
// A library that cannot be opened, or lacks one of the functions, is
// reported once, in one line on stderr and to the given log ("zorvex:
// cannot load libcurl.so.4: <reason>; requests to the collector fail"), and
// is not tried again: Get answers null and the feature answers as it does
// when its service is out of reach.
//
// The environment variable named in the spec, when set, names another file
// to open instead (tests use it to hand a broken library to a program).
//
// Threads: Get from any thread; the first call opens the library while the
// others wait for it. The table, once bound, never changes.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"

namespace WBASELIB {

// One function to bind: its name in the library and the table's slot.
struct LateSymbol {
  const char* name;
  void** slot;
};

// The slot of the table member named like the library's function.
#define ZV_LATE_SYMBOL(table, function) \
  ::WBASELIB::LateSymbol { #function, reinterpret_cast<void**>(&(table)->function) }

struct LateLibrarySpec {
  std::string file;      // as the dynamic linker finds it: "libcurl.so.4"
  std::string variable;  // names another file when set; "" for none
  std::string without;   // what the feature does without it, for the line
};

// Opens `file` (symbols resolved at once, kept local) and fills every slot
// of `symbols`. The handle, or null with `error` saying why: the loader's
// message, or the first function the library lacks (it is closed again).
void* OpenLateLibrary(const std::string& file, const std::vector<LateSymbol>& symbols, std::string* error);

// The untyped part of LateLibrary: the once-only open and its report.
class LateLibraryBase {
 public:
  LateLibraryBase(LateLibrarySpec spec, std::function<std::vector<LateSymbol>()> symbols);
  LateLibraryBase(const LateLibraryBase&) = delete;
  LateLibraryBase& operator=(const LateLibraryBase&) = delete;

  // Where the failure line goes besides stderr (the feature's own log).
  void SetLog(std::function<void(const std::string&)> log);
  // True once the library is open and bound; the first call opens it.
  bool Open();
  // The file actually opened or tried ("" before the first Open).
  std::string file() const;
  // Tests: forget the outcome so that the next Open tries again (with the
  // variable as it is then). The library stays mapped.
  void ResetForTest();

 private:
  enum class State { kUntried, kOpen, kFailed };
  const LateLibrarySpec spec_;
  std::atomic<bool> open_{false};  // once true, the table is bound for good
  const std::function<std::vector<LateSymbol>()> symbols_;
  mutable WPlainLock lock_;
  State state_ GUARDED_BY(lock_) = State::kUntried;
  std::string tried_ GUARDED_BY(lock_);
  std::function<void(const std::string&)> log_ GUARDED_BY(lock_);
};

// `Table` is a struct of function pointers, every member bound by the
// `symbols` function the constructor takes.
template <class Table>
class LateLibrary : public LateLibraryBase {
 public:
  LateLibrary(LateLibrarySpec spec, std::function<std::vector<LateSymbol>(Table*)> symbols)
      : LateLibraryBase(std::move(spec), [this, symbols = std::move(symbols)] { return symbols(&table_); }) {}
  // The bound table, or null when the library cannot be had.
  const Table* Get() { return Open() ? &table_ : nullptr; }

 private:
  Table table_{};
};

}  // namespace WBASELIB
