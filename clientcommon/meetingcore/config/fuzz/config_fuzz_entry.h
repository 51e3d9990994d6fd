// Entry of the configuration files' fuzz target.
//
// The first input byte picks the file (0 "config.xml", 1 "configData.xml",
// 2 "DevPriorlist.xml", by its value modulo 3); the rest becomes that file
// in `folder`, which is then read the way start-up reads it. For the user
// file, what was read is saved, read again by a fresh instance and compared:
// whatever a file held, the client must read back what it wrote. A broken
// promise aborts. The libFuzzer target and a plain test over a fixed corpus
// call it.
//
// Thread safety: one call at a time per folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace meetingcore {

int FuzzConfigFile(const std::string& folder, const uint8_t* data, size_t size);

}  // namespace meetingcore
