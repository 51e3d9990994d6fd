// Zorvex::LogJson: one compact JSON object built member by member, printable
// into a log message. The monitor agent writes every request with it and the
// media components their statistics lines.
//
// Build it as StartObject, the Add... members in the order wanted,
// EndObject, then ToString. Output has no white space, keeps member order,
// escapes strings as JSON requires and is UTF-8. One record belongs to one
// thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "logging/log_message.h"

namespace Zorvex {

class LogJson : public IPrintableObject {
 public:
  LogJson();
  ~LogJson() override;
  LogJson(const LogJson&) = delete;
  LogJson& operator=(const LogJson&) = delete;

  // Each is true when the writer accepted everything it was given (for the
  // adders: both the key and the value). A null key or text is refused.
  bool StartObject();
  bool AddInt(const char* key, int32_t value);
  bool AddUint(const char* key, uint32_t value);
  bool AddString(const char* key, const char* value);
  bool EndObject();

  // The text written so far, zero-terminated.
  const char* ToString() override;
  // Its length in bytes.
  size_t Size() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace Zorvex
