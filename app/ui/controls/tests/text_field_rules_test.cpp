/*
 * Exercises the decisions behind the text controls as plain function calls, with no widget or
 * QApplication. Tables of cases cover the number formatter, which judges a proposed text against
 * the one it replaces, and the choice of action for the Return key. The margin test passes bare
 * heights.
 */
#include "app/ui/controls/text_field_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(NumberFormatterTest, EveryProposalIsValidated) {
  // A proposal that only removes characters from the original passes whatever its value; otherwise
  // it must be digits worth at most max. So 123 to 13 passes with max 5, while 10 to 9 is no
  // deletion and passes because 9 <= 50.
  const struct {
    const char* original;
    const char* proposed;
    // Unsigned 64 bits, so rows can reach past the signed default bound. The text one above
    // UINT64_MAX must be refused, not wrapped round to 0, which would be within the bound.
    uint64_t max;
    bool valid;
  } cases[] = {
      {"", "7", 5, false},         // above the bound
      {"", "5", 5, true},
      {"10", "99", 50, false},     // same length: still checked
      {"10", "1a", 50, false},     // same length letter
      {"10", "a", 50, false},      // shorter, but not a deletion
      {"10", "9", 50, true},       // shorter replacement within the bound
      {"99", "9", 50, true},       // deletion from above the bound
      {"123", "13", 5, true},      // deletion in the middle
      {"12", "", 5, true},         // all deleted
      {"", "-5", 100, false},      // no sign
      {"", " 5", 100, false},
      {"", "\xd9\xa5", 100, false},  // an Arabic-Indic digit
      {"", "18446744073709551616", UINT64_MAX, false},  // does not fit 64 bits
      {"", "18446744073709551615", UINT64_MAX, true},
      {"", "9223372036854775807", zvcontrols::BRNumberFormatter::kDefaultMax, true},
      {"", "9223372036854775808", zvcontrols::BRNumberFormatter::kDefaultMax, false},
      {"", "007", 7, true},
  };
  for (const auto& c : cases) {
    zvcontrols::BRNumberFormatter formatter;
    formatter.setMax(c.max);
    // The proposed text goes first and the original second, the reverse of the table's columns.
    // Both are strings, so a swap would still compile.
    EXPECT_EQ(formatter.isPartialStringValid(c.proposed, c.original), c.valid)
        << "'" << c.original << "' -> '" << c.proposed << "' max " << c.max;
  }
}

TEST(NumberFormatterTest, DefaultBoundIsTheLargestSignedValue) {
  EXPECT_EQ(zvcontrols::BRNumberFormatter().max(), 9223372036854775807ULL);
}

TEST(TextViewKeyTest, ReturnIsReportedUnlessComposing) {
  using zvcontrols::TextViewKey;
  // Composing outranks Shift: with both set, Return is still passed on.
  const struct {
    bool return_key, shift, composing;
    TextViewKey action;
  } cases[] = {
      {true, false, false, TextViewKey::kEnter},  {true, true, false, TextViewKey::kShiftEnter},
      {true, false, true, TextViewKey::kPassOn},  {true, true, true, TextViewKey::kPassOn},
      {false, false, false, TextViewKey::kPassOn}, {false, true, false, TextViewKey::kPassOn},
  };
  for (const auto& c : cases) EXPECT_EQ(zvcontrols::DecideTextViewKey(c.return_key, c.shift, c.composing), c.action);
}

TEST(RoundedFieldMarginsTest, TopInsetOnlyWhenALineStillFits) {
  EXPECT_EQ(zvcontrols::RoundedFieldMargins(40, 16).top, 10);
  // A 16-high line leaves 24 spare in a field of 40 but only 12 in one of 28, where the top inset
  // drops to 0.
  EXPECT_EQ(zvcontrols::RoundedFieldMargins(28, 16).top, 0);
  EXPECT_EQ(zvcontrols::RoundedFieldMargins(0, 16).left, 5);
}

}  // namespace
