/*
 * Streams the members straight into a growing text buffer through a RapidJSON writer, with no
 * document tree in between. Calls must follow the order of the finished text, since nothing
 * written can be changed later.
 */
#include "vezororod/frameworkobject/log_json.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace Zorvex {

struct LogJson::Impl {
  // 256 bytes of text before the buffer grows; a nesting stack for 32
  // levels.
  rapidjson::StringBuffer buffer{nullptr, 256};
  // Declared after the buffer because it keeps a pointer to it: the buffer must be built first and
  // destroyed last.
  rapidjson::Writer<rapidjson::StringBuffer> writer{buffer, nullptr, 32};
};

LogJson::LogJson() : impl_(std::make_unique<Impl>()) {}
LogJson::~LogJson() = default;

bool LogJson::StartObject() { return impl_->writer.StartObject(); }

bool LogJson::AddInt(const char* key, int32_t value) {
  if (key == nullptr) return false;
  return impl_->writer.Key(key) && impl_->writer.Int(value);
}

bool LogJson::AddUint(const char* key, uint32_t value) {
  if (key == nullptr) return false;
  return impl_->writer.Key(key) && impl_->writer.Uint(value);
}

bool LogJson::AddString(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) return false;
  return impl_->writer.Key(key) && impl_->writer.String(value);
}

bool LogJson::EndObject() { return impl_->writer.EndObject(); }

const char* LogJson::ToString() { return impl_->buffer.GetString(); }

size_t LogJson::Size() const { return impl_->buffer.GetSize(); }

}  // namespace Zorvex
