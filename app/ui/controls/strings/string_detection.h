// Checks for input fields: whether a text is empty once white space and line
// ends are trimmed, and where a text holds an emoji.
//
//   if (StringDetection::zv_isEmptyString(title)) refuse();
//   if (StringDetection::zv_stringContainsEmoji(name).length > 0) refuse();
//
// Threads: any thread.
#pragma once

#include <QString>

namespace zvcontrols {

// A range of UTF-16 units.
struct TextRange {
  qsizetype location = 0;
  qsizetype length = 0;
  bool operator==(const TextRange&) const = default;
};

class StringDetection {
 public:
  // True for a null text and for one that is empty after trimming white
  // space and line ends.
  static bool zv_isEmptyString(const QString& text);
  // The range of the last emoji in `text`, length 0 when there is none. The
  // text is walked by user-perceived characters (grapheme clusters); one
  // counts as an emoji when its first unit starts a surrogate pair of
  // U+1D000 to U+1F9FF, or is one of the symbol ranges U+2100 to U+27FF,
  // U+2B05 to U+2B07, U+2934, U+2935, U+3297 to U+3299 or the single
  // symbols U+00A9, U+00AE, U+2B1B, U+2B1C, U+2B50, U+2B55, U+3030, U+303D,
  // or when its second unit is the enclosing keycap U+20E3. A lone surrogate
  // is a character of its own and never an emoji.
  static TextRange zv_stringContainsEmoji(const QString& text);
};

}  // namespace zvcontrols
