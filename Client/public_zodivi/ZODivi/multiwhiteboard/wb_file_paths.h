// Local paths of a whiteboard's document files: the download folder of a
// document ("{guid}/", made 0700) and the files in it, and removing
// such a folder.
//
// Names of pictures and backgrounds come from the shared document, written
// by any participant: only their last path step is used, so a name such as
// "../../home/u/.ssh/id_rsa" or "/etc/passwd" cannot reach outside the
// folder. Removing a folder never follows a symbolic link (a link inside is
// removed as a link) and refuses paths longer than the system allows.
//
// Threads: no state; any thread.
#pragma once

#include <string>

#include "baselib/wguid.h"

namespace multiwhiteboard {

// The last path step of `name`; "" for a name that ends in "/", ".", ".."
// or is empty.
std::string WBBaseFileName(const std::string& name);
// folder + "/" + the base name; "" when the base name is "".
std::string WBLocalFilePath(const std::string& folder, const std::string& name);
// "<root>/{guid}/", created (0700) with its parents when missing; ""
// when it cannot be made or an existing part is not a real folder.
std::string WBMakeRecvFolder(const std::string& root, const _GUID& guid);
// Removes `folder` and everything in it without following symbolic links;
// false when the path is too long, missing, or something could not be
// removed (what could be removed is).
bool Del_dir(const char* folder);

// Text between the file components' wide form and UTF-8, cut to `limit`
// characters (or bytes) including the terminator.
std::wstring WBWideText(const std::string& text, size_t limit);
std::string WBUtf8Text(const wchar_t* text, size_t limit);

}  // namespace multiwhiteboard
