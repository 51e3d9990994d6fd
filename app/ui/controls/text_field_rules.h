// The rules of the text-entry controls apart from their widgets: which
// typed edits a number field takes, what the text view does with Return,
// and where a rounded field insets its text. No Qt here.
#pragma once

#include <cstdint>
#include <string_view>

namespace zvcontrols {

// Validates every proposed text of a number field: only decimal digits,
// and a value not above max(). An edit that only deletes characters is
// let through when it keeps to digits, so a value above the bound (set by
// the program) can still be shortened. The empty text is accepted.
class BRNumberFormatter {
 public:
  static constexpr uint64_t kDefaultMax = 9223372036854775807ULL;

  void setMax(uint64_t max) { max_ = max; }
  uint64_t max() const { return max_; }

  // `proposed` is the whole text after the edit, `original` before it;
  // both UTF-8.
  bool isPartialStringValid(std::string_view proposed, std::string_view original) const;

 private:
  uint64_t max_ = kDefaultMax;
};

// What the text view does with a key.
enum class TextViewKey { kPassOn, kEnter, kShiftEnter };

// Return or keypad Enter is reported (with or without Shift) unless an
// input method is composing text; then, and for every other key, the key
// goes to the standard text handling.
TextViewKey DecideTextViewKey(bool return_or_enter, bool shift, bool composing);

// Text margins of a rounded text field: 5 on the left, and 10 above the
// text when the field is tall enough to keep a whole line below it, else
// none (the text is then centred).
struct TextMargins {
  int left = 5;
  int top = 0;
};
TextMargins RoundedFieldMargins(int field_height, int line_height);

}  // namespace zvcontrols
