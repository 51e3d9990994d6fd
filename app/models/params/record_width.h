// How the data objects' wider numbers meet the core's 32-bit record fields.
// An object's unsigned 64-bit member travels as the record's 32-bit field:
// widened (zero-extended) on the way from the core, cut to the low 32 bits
// on the way to it. A value that does not fit is a caller's mistake; it is
// still cut, as the core expects, but never silently: one line is logged
// naming the field.
//
// Threads: any thread; no state.
#pragma once

#include <cinttypes>
#include <cstdint>

#include "app/models/models_log.h"

namespace zvmodels {

// The low 32 bits of `value`; logs when `value` does not fit in them.
inline uint32_t low32(uint64_t value, const char* field) {
  if (value > UINT32_MAX)
    ModelsLog("%s: %" PRIu64 " does not fit the record's 32 bits; %" PRIu32 " kept", field, value,
              static_cast<uint32_t>(value));
  return static_cast<uint32_t>(value);
}

// A signed object number into a 32-bit signed record field; logs when it
// does not fit.
inline int32_t signed32(int64_t value, const char* field) {
  if (value < INT32_MIN || value > INT32_MAX)
    ModelsLog("%s: %" PRId64 " does not fit the record's 32 bits; %" PRId32 " kept", field, value,
              static_cast<int32_t>(value));
  return static_cast<int32_t>(value);
}

// A 32-bit record field, signed or not, as the object's unsigned 64-bit
// value: the field's 32 bits read as unsigned.
template <typename Field>
inline uint64_t widen32(Field field) {
  static_assert(sizeof(Field) == 4);
  return static_cast<uint32_t>(field);
}

}  // namespace zvmodels
