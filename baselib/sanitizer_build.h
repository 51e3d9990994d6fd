// Whether this file is compiled with a sanitizer: GCC says so with
// __SANITIZE_ADDRESS__ / __SANITIZE_THREAD__, clang (before 18) only
// through __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ZORVEX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVEX_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define ZORVEX_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZORVEX_THREAD_SANITIZER 1
#endif
#endif
