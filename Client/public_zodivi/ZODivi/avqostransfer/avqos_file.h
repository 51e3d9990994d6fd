// Small parameter files of the media transport: read whole with a size
// limit, checked before the XML parser sees them, and replaced atomically.
//
// The QoS layer's learned FEC parameters and the media transport's
// adjustment thresholds live in short XML files in the user's data folder.
// A file that is missing, cut short, oversized, not a regular file or shaped
// to stress the parser is refused with a reason fit for a log line, so the
// caller keeps its defaults. Writes go to a temporary file beside the target
// that is renamed over it, so a crash mid-write never leaves half a file.
//
// Thread safety: no state; any thread. Two writers of the same path leave
// one of the two contents.
#pragma once

#include <cstddef>
#include <string>

class TiXmlDocument;

namespace avqos_transfer {

enum class ParamFileRead { kOk, kMissing, kRefused };

// Reads the file at `path` into `out` (cleared on failure); at most `limit`
// bytes are accepted. A FIFO or device in the file's place is refused
// without blocking.
ParamFileRead ReadParamFile(const std::string& path, size_t limit, std::string* out, std::string* reason);

// Parses `text` into `doc` after checking its shape: one root element, a
// declaration allowed, at most `max_depth` levels of elements and a few
// attributes per tag. False with a reason for anything the parser should
// not see or does not accept.
bool ParseParamXml(const std::string& text, int max_depth, TiXmlDocument* doc, std::string* reason);

// Writes `data` to a temporary file in the target's folder, flushes it and
// renames it over `path`. False with a reason (the temporary file removed)
// on any failure; the old file is then untouched.
bool WriteParamFileAtomically(const std::string& path, const std::string& data, std::string* reason);

}  // namespace avqos_transfer
