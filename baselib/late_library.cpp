#include "baselib/late_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace WBASELIB {

void* OpenLateLibrary(const std::string& file, const std::vector<LateSymbol>& symbols, std::string* error) {
  if (file.empty()) {
    *error = "no library named";
    return nullptr;
  }
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    *error = why != nullptr ? why : file + ": cannot be opened";
    return nullptr;
  }
  for (const LateSymbol& symbol : symbols) {
    ::dlerror();
    void* address = ::dlsym(handle, symbol.name);
    if (address == nullptr) {
      *error = file + " has no " + symbol.name;
      ::dlclose(handle);
      return nullptr;
    }
    *symbol.slot = address;
  }
  return handle;
}

LateLibraryBase::LateLibraryBase(LateLibrarySpec spec, std::function<std::vector<LateSymbol>()> symbols)
    : spec_(std::move(spec)), symbols_(std::move(symbols)) {}

void LateLibraryBase::SetLog(std::function<void(const std::string&)> log) {
  WAutoLock hold(&lock_);
  log_ = std::move(log);
}

bool LateLibraryBase::Open() {
  if (open_.load(std::memory_order_acquire)) return true;
  WAutoLock hold(&lock_);
  if (state_ != State::kUntried) return state_ == State::kOpen;
  tried_ = spec_.file;
  if (!spec_.variable.empty()) {
    const char* other = std::getenv(spec_.variable.c_str());
    if (other != nullptr && *other != '\0') tried_ = other;
  }
  std::string error;
  if (OpenLateLibrary(tried_, symbols_(), &error) != nullptr) {
    state_ = State::kOpen;
    open_.store(true, std::memory_order_release);
    return true;
  }
  state_ = State::kFailed;
  const std::string line = "zorvex: cannot load " + tried_ + ": " + error + "; " + spec_.without;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  if (log_) log_(line);
  return false;
}

std::string LateLibraryBase::file() const {
  WAutoLock hold(&lock_);
  return tried_;
}

void LateLibraryBase::ResetForTest() {
  WAutoLock hold(&lock_);
  state_ = State::kUntried;
  open_ = false;
  tried_.clear();
}

}  // namespace WBASELIB
