// Where the file transfers' diagnostic lines go: the module logger "FileMP"
// while a component of the module lives, else nowhere (the text is not even
// formatted).
// Threads: any.
#pragma once

#include <atomic>

class IWLog;
class IComponentFactory;

namespace filemp {

extern std::atomic<IWLog*> g_filemp_log;

// The module logger belongs to the framework that made it and goes with it,
// so it is held only while a file transfer component lives: the first
// component made opens it from its framework, the last one destroyed
// releases it. A framework released and made again (a second meeting in
// the process) thus never meets a logger of the first.
void OpenModuleLogger(IComponentFactory* factory);
void ReleaseModuleLogger();
// Releases the logger whoever holds it (a component made later opens it
// again).
void CloseModuleLogger();
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace filemp

#define FILEMP_LOG(...) ::filemp::Log(__VA_ARGS__)
