// Folder creation and removal, and the program's data folder.
//
// Paths are taken whole or refused: one of kMaxPathBytes bytes or more is
// never cut to fit, so no shorter path is ever created or removed in its
// place. Removal never follows a symbolic link: a link inside the tree is
// removed, whatever it points to is left alone.
//
// Thread safety: every function may be called from any thread. Two threads
// working on the same folder get whatever the file system gives them.
#pragma once

#include "baselib/wbasetype.h"

namespace WBASELIB {

// Longest accepted path, terminator included.
constexpr int kMaxPathBytes = 4096;

// The program's data folder (configuration, logs, caches) with a trailing
// "/", created when missing. The text stays valid for the life of the
// process; `module` is not used.
const char* GetModulePath(void* module);

// Creates the folder and its missing parents (mode 0777 before the process's
// mask); backslashes are read as "/". True when the path is a folder
// afterwards; false for null, over-long paths or any failure.
BOOL WCreateDirectoryEx(const char* path);

// Removes the folder with everything in it. True for null or empty paths
// (nothing to do) and when the folder is gone afterwards; false when the
// path is over-long, is not a folder (a link to a folder included: it is
// neither followed nor removed) or something could not be removed.
BOOL WRemoveDirectoryEx(const char* path);

}  // namespace WBASELIB
