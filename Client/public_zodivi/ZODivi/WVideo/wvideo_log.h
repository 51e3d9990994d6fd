// Where the video engine's diagnostic lines go.
//
// The device module hands its log function to the video engine when the
// engine starts; until then (and in tests that install nothing) lines are
// dropped without being formatted. Texts carry their own "INF:", "WAR:" or
// "ERR:" prefix.
//
// Thread safety: WVideoLog from any thread; the function may be replaced at
// any time, and a replaced function must stay callable.
#pragma once

#include <cstdio>

// Source file, line, printf format and its arguments.
using WVideoLogFunc = void (*)(const char* file, int line, const char* format, ...);

// Installs `func` (null removes it) and returns the one it replaces.
WVideoLogFunc WVideo_SetLogFunc(WVideoLogFunc func);
WVideoLogFunc WVideo_GetLogFunc();

#define WVIDEO_LOG(...)                                           \
  do {                                                            \
    if (WVideoLogFunc wvideo_log_fn_ = WVideo_GetLogFunc())       \
      wvideo_log_fn_(__FILE__, __LINE__, __VA_ARGS__);            \
  } while (0)

// A line the converters also print: into the video log, and on the console
// of debug builds only, so that a release program's standard output stays
// its own.
#ifndef NDEBUG
#define WVIDEO_CONSOLE_LOG(...)  \
  do {                           \
    std::printf(__VA_ARGS__);    \
    WVIDEO_LOG(__VA_ARGS__);     \
  } while (0)
#else
#define WVIDEO_CONSOLE_LOG(...) WVIDEO_LOG(__VA_ARGS__)
#endif
