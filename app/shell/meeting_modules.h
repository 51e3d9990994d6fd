// The core's component modules a meeting uses — media transport and
// monitor, sound and camera devices, the recorder, file transfer and the
// file manager, whiteboards, desktop share — live in a shared library of
// their own, libzorvex_meeting_modules.so, that the program loads when the
// core first creates one of their components (on entering a meeting, or a
// window asking for a device). Their codec, sound, screen and VNC libraries
// thus stay out of the program's start-up.
//
// The library is linked against the program's own exported symbols and
// holds only what the program lacks, so there is one copy of every shared
// object (loggers, run loop, registries) in the process. It is found beside
// the program (the build tree) or in ../lib/zorvex (the installed tree);
// ZORVEX_TEST_MEETING_MODULES names another file (tests).
//
// A library that cannot be loaded is reported once, on stderr and in the
// log ("zorvex: cannot load the meeting modules ..."), and the meeting goes
// on without those components: the core logs each component it cannot
// create and carries on.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "vezororod/framework/component_dll.h"

namespace zvshell {

inline constexpr const char* kMeetingModulesFile = "libzorvex_meeting_modules.so";
// The library's one entry point: MeetingModulesEntryFunction.
inline constexpr const char* kMeetingModulesSymbol = "ZorvexMeetingModuleEntries";
inline constexpr const char* kMeetingModulesVariable = "ZORVEX_TEST_MEETING_MODULES";
using MeetingModulesEntryFunction = int (*)(const ComponentModuleEntry** entries, size_t* count);

// Every class the library's modules offer.
const std::vector<_GUID>& MeetingModuleClasses();

// Where the library is looked for, in order, for a program in
// `program_folder`; the variable's file alone when it is set.
std::vector<std::string> MeetingModulePaths(const std::string& program_folder);

// Opens the first of `paths` that exists (all of them missing is a
// failure naming them) and reads its module entries; false with a reason
// (the loader's own message) otherwise. The library stays loaded.
bool LoadMeetingModules(const std::vector<std::string>& paths, std::vector<ComponentModuleEntry>* entries,
                        std::string* error);

// Registers the library with the framework as a deferred group for the
// program at `program_path` (/proc/self/exe when empty). A failed load is
// written to stderr and to `log`.
//
// Once the library is in, an exit while the core may still run (Qt's exit
// on a lost display, any exit() from a thread) ends the process at once
// with its status, output flushed: the library's objects were made after
// the program's and would be destroyed first, under the core's threads
// still using them. The program's own orderly end calls
// MeetingModulesStopped() after the core is released; its exit then runs
// every destructor as usual. `before_exit` (when not null) runs first at
// such an exit, on the exiting thread, for what must reach the disk; it
// must not call exit() itself.
void RegisterMeetingModules(const std::string& program_path, std::function<void(const std::string&)> log,
                            void (*before_exit)() = nullptr);
void MeetingModulesStopped();

}  // namespace zvshell
