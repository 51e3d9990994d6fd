// Shared vocabulary of the logging service: levels, writer modes and the
// description of one logger (LoggerParam).
//
// A LoggerParam is a plain value copied into the logger and into each of its
// writers; its texts are fixed, always terminated arrays. SetFolder and
// SetName refuse a text that does not fit instead of cutting it, so a log
// never lands in a folder nobody asked for.
//
// Thread safety: values; no shared state.
#pragma once

#include <cstdint>
#include <string_view>

namespace Zorvex {

// The level of a line; a logger writes lines whose level is not below its
// own. ERROR and FATAL lines are written synchronously.
enum LogLevel : int32_t {
  LogLevelInfo = 1,
  LogLevelTrace = 2,
  LogLevelWarning = 3,
  LogLevelError = 4,
  LogLevelFatal = 5,
};

// Writer bits of a logger's mode.
enum LoggerMode : uint32_t {
  LoggerModeFile = 1,
  LoggerModeConsole = 2,
  LoggerModeDebug = 4,
};

struct LoggerParam {
  // Folder under which the file writer makes its "log/" folder; ends with '/'
  // when not empty; empty means the program's data folder.
  char folder[256];
  // The logger's name, unique among registered loggers.
  char name[64];
  // LoggerMode bits; other bits are ignored.
  uint32_t mode;
  // The file writer scrambles every byte it writes (client processes).
  bool scramble;

  LoggerParam() : folder{}, name{}, mode(LoggerModeFile), scramble(false) {}

  // Each returns false and leaves the field unchanged when the text does not
  // fit with its terminator. SetFolder adds the trailing '/' when missing.
  bool SetFolder(std::string_view text);
  bool SetName(std::string_view text);
};

}  // namespace Zorvex
