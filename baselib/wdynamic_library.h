// Holder of one dynamic-library handle, closed when the holder goes.
//
// The framework's module records and the codec loader derive from or keep
// one per library; FreeLibrary closes the handle when one is held and
// otherwise does nothing, so it may be called any number of times. The
// holder is not copyable: two holders of one handle would close it twice.
//
// Thread safety: one owner thread; no internal locking.
#pragma once

#include "baselib/wbasetype.h"

namespace WBASELIB {

class WDynamicLibrary {
 public:
  WDynamicLibrary() = default;
  virtual ~WDynamicLibrary();
  WDynamicLibrary(const WDynamicLibrary&) = delete;
  WDynamicLibrary& operator=(const WDynamicLibrary&) = delete;

  // Opens the library at `path` (dlopen, symbols resolved at once), closing
  // any library held before. False for null or when it cannot be opened.
  BOOL LoadLibrary(const char* path);
  // Closes the handle when one is held and forgets it.
  void FreeLibrary();

  // Address of an exported symbol, null when absent or nothing is loaded.
  void* GetProcAddress(const char* name) const;
  bool IsLoaded() const { return handle_ != nullptr; }

 protected:
  void* handle_ = nullptr;
};

}  // namespace WBASELIB
