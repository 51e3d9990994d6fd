/*
 * Copies texts into LoggerParam's fixed arrays, settling the final length before touching a byte.
 */
#include "logging/log_types.h"

#include <cstring>

namespace Zorvex {

bool LoggerParam::SetFolder(std::string_view text) {
  bool add_slash = !text.empty() && text.back() != '/';
  size_t n = text.size() + (add_slash ? 1 : 0);
  // A 255-byte text fits only if it ends in '/'; otherwise n is 256.
  if (n >= sizeof folder) return false;
  std::memcpy(folder, text.data(), text.size());
  if (add_slash) folder[n - 1] = '/';
  folder[n] = '\0';
  return true;
}

bool LoggerParam::SetName(std::string_view text) {
  if (text.size() >= sizeof name) return false;
  std::memcpy(name, text.data(), text.size());
  name[text.size()] = '\0';
  return true;
}

}  // namespace Zorvex
