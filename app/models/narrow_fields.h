// Checks for the values that go from an object's wide number into one of
// the core's narrower record fields. A value the field cannot hold is never
// cut to its low bits (an id cut that way names another user or room): the
// conversion refuses it, logs the field, and leaves the record as it was.
//
// Threads: any thread; no state.
#pragma once

#include <cstdint>
#include <limits>

#include "app/models/models_log.h"

namespace zvmodels {

// An id, count, size or time of an unsigned 32-bit field.
inline bool FitsU32(uint64_t value, const char* where, const char* field) {
  if (value <= std::numeric_limits<uint32_t>::max()) return true;
  ModelsLog("%s: refused %s %llu, wider than the record's 32 bits", where, field,
            static_cast<unsigned long long>(value));
  return false;
}
inline bool FitsU32(int64_t value, const char* where, const char* field) {
  if (value >= 0 && value <= static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) return true;
  ModelsLog("%s: refused %s %lld, outside the record's unsigned 32 bits", where, field,
            static_cast<long long>(value));
  return false;
}
// A 32-bit pattern (a colour, a type code) that the record may keep signed
// or unsigned: anything from INT32_MIN to UINT32_MAX.
inline bool FitsBits32(int64_t value, const char* where, const char* field) {
  if (value >= std::numeric_limits<int32_t>::min() &&
      value <= static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
    return true;
  }
  ModelsLog("%s: refused %s %lld, wider than the record's 32 bits", where, field, static_cast<long long>(value));
  return false;
}
inline bool FitsU8(int64_t value, const char* where, const char* field) {
  if (value >= 0 && value <= 255) return true;
  ModelsLog("%s: refused %s %lld, outside the record's byte", where, field, static_cast<long long>(value));
  return false;
}

// Logs and answers false for a missing record or object.
inline bool Given(const void* record, const void* obj, const char* where) {
  if (record != nullptr && obj != nullptr) return true;
  ModelsLog("%s: refused, no %s", where, record == nullptr ? "record" : "object");
  return false;
}

}  // namespace zvmodels
