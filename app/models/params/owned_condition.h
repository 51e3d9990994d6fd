// One condition of a feature switch as the configuration channel takes it:
// a Condition record whose two texts live in buffers of 1,024 bytes that
// this object owns. The buffers go with the object, so a failed or repeated
// local set leaks nothing; moving the object keeps the texts where the
// record points. Filled by conditionFromObj (config_conversions.h).
//
//   std::vector<OwnedCondition> held(conditions.size());
//   std::vector<Condition> records;
//   for (size_t i = 0; i < conditions.size(); ++i) {
//     if (!conditionFromObj(&conditions[i], &held[i])) return false;
//     records.push_back(held[i].record());
//   }
//   channel.LocalSet(key, records.data(), records.size(), value);
//
// Threads: whoever holds one.
#pragma once

#include <cstddef>
#include <memory>

#include "vezororod/framework/config_center.h"

namespace zvmodels {

class OwnedCondition {
 public:
  static constexpr size_t kTextBytes = 1024;  // terminator included

  OwnedCondition();
  OwnedCondition(OwnedCondition&&) noexcept = default;
  OwnedCondition& operator=(OwnedCondition&&) noexcept = default;
  OwnedCondition(const OwnedCondition&) = delete;
  OwnedCondition& operator=(const OwnedCondition&) = delete;

  // The record, pointing into this object's buffers: valid while the object
  // lives and is not moved from.
  Condition record() const { return Condition{property_.get(), value_.get()}; }

  char* propertyBuffer() { return property_.get(); }
  char* valueBuffer() { return value_.get(); }

 private:
  std::unique_ptr<char[]> property_;
  std::unique_ptr<char[]> value_;
};

}  // namespace zvmodels
