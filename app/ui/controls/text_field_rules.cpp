/*
 * Decides whether an edit of a number field may stand, what a key means to the text view and how a
 * rounded field insets its text. The number check lets an empty text or a deletion pass before it
 * parses the value and compares it with the bound.
 */
#include "app/ui/controls/text_field_rules.h"

#include <algorithm>

namespace zvcontrols {

namespace {

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `proposed` is `original` with one run of characters taken out.
bool IsPureDeletion(std::string_view proposed, std::string_view original) {
  if (proposed.size() >= original.size()) return false;
  // From "12345" to "145" the common prefix is "1" and the rest, "45", ends the original, so it is
  // a deletion; "153" leaves "53" and is not.
  size_t prefix = 0;
  while (prefix < proposed.size() && proposed[prefix] == original[prefix]) ++prefix;
  const std::string_view rest = proposed.substr(prefix);
  return original.substr(original.size() - rest.size()) == rest;
}

// Parses decimal digits; false when the value does not fit 64 bits.
bool ParseUnsigned(std::string_view digits, uint64_t* value) {
  uint64_t v = 0;
  for (char c : digits) {
    const auto d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  *value = v;
  return true;
}

}  // namespace

bool BRNumberFormatter::isPartialStringValid(std::string_view proposed, std::string_view original) const {
  if (proposed.empty()) return true;
  if (!AllDigits(proposed)) return false;
  // Must come before the bound: with a maximum of 100, shortening 5000 to 500 is still accepted.
  if (IsPureDeletion(proposed, original)) return true;
  uint64_t value = 0;
  if (!ParseUnsigned(proposed, &value)) return false;
  return value <= max_;
}

TextViewKey DecideTextViewKey(bool return_or_enter, bool shift, bool composing) {
  if (!return_or_enter || composing) return TextViewKey::kPassOn;
  return shift ? TextViewKey::kShiftEnter : TextViewKey::kEnter;
}

TextMargins RoundedFieldMargins(int field_height, int line_height) {
  constexpr int kTop = 10;
  TextMargins margins;
  if (field_height >= kTop + line_height + 4) margins.top = kTop;
  return margins;
}

}  // namespace zvcontrols
