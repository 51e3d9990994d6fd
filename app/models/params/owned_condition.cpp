#include "app/models/params/owned_condition.h"

namespace zvmodels {

// Zero-filled, so an unfilled condition reads as two empty texts.
OwnedCondition::OwnedCondition()
    : property_(std::make_unique<char[]>(kTextBytes)), value_(std::make_unique<char[]>(kTextBytes)) {}

}  // namespace zvmodels
