// Where the program keeps its files on this system.
//
// DataFolder() is the one data folder of the whole program (configuration,
// logs, caches): $ZORVEX_DATA_DIR when set, else $XDG_DATA_HOME/zorvex, else
// ~/.local/share/zorvex. DocumentsFolder() is where files a user looks for
// go (recordings, exports): the XDG Documents folder, else ~/Documents.
// ConfigFolder() holds small application state: $XDG_CONFIG_HOME/zorvex,
// else ~/.config/zorvex.
//
// The answers are computed on each call from the environment, so tests may
// point them elsewhere with setenv. Paths carry no trailing slash. Nothing
// is created here; EnsureFolder() creates a folder and its parents.
//
// These are the rules of the whole program, kept in the base library so
// that every layer, the base library's own file helpers included, reads them
// from below; the platform layer offers them under its own name
// (platform/paths.h).
//
// Thread safety: any thread, as long as nobody changes the environment
// concurrently.
#pragma once

#include <string>

namespace WBASELIB {

std::string HomeFolder();
std::string DataFolder();
std::string ConfigFolder();
std::string DocumentsFolder();

// The folder of the product's own files ("config.xml", sounds, images):
// $ZORVEX_RESOURCE_DIR when set, else "../share/zorvex" beside the running
// executable when that folder exists, else the source tree's "resources/"
// when the executable runs from this source tree's build folder. Empty when
// none applies.
std::string ResourceFolder();

// Creates `path` and its missing parents with mode 0700. True when the folder
// exists afterwards.
bool EnsureFolder(const std::string& path);

}  // namespace WBASELIB
