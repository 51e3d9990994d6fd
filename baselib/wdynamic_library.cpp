/*
 * Keeps one dlopen handle that loading, symbol lookup and destruction share.
 */
#include "baselib/wdynamic_library.h"

#include <dlfcn.h>

namespace WBASELIB {

WDynamicLibrary::~WDynamicLibrary() { FreeLibrary(); }

BOOL WDynamicLibrary::LoadLibrary(const char* path) {
  if (path == nullptr) return FALSE;
  // Closing comes before the open, so a failed load leaves the holder empty; a null path keeps the
  // old library.
  FreeLibrary();
  handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr ? TRUE : FALSE;
}

void WDynamicLibrary::FreeLibrary() {
  if (handle_ == nullptr) return;
  dlclose(handle_);
  handle_ = nullptr;
}

void* WDynamicLibrary::GetProcAddress(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return dlsym(handle_, name);
}

}  // namespace WBASELIB
