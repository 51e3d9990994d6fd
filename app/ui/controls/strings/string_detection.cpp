/*
 * Tells whether a text holds anything but white space, and where its last emoji lies. The search
 * cuts the text into grapheme clusters with Qt's boundary finder and judges each one by its first
 * one or two UTF-16 units.
 */
#include "app/ui/controls/strings/string_detection.h"

#include <QTextBoundaryFinder>

namespace zvcontrols {

namespace {

bool IsBasicPlaneEmoji(char16_t u) {
  return (u >= 0x2100 && u <= 0x27FF) || (u >= 0x2B05 && u <= 0x2B07) || u == 0x2934 || u == 0x2935 ||
         (u >= 0x3297 && u <= 0x3299) || u == 0x00A9 || u == 0x00AE || u == 0x2B1B || u == 0x2B1C ||
         u == 0x2B50 || u == 0x2B55 || u == 0x3030 || u == 0x303D;
}

bool IsEmojiCluster(const QChar* units, qsizetype length) {
  if (length <= 0) return false;
  const char16_t first = units[0].unicode();
  if (length >= 2) {
    const char16_t second = units[1].unicode();
    if (QChar::isHighSurrogate(first) && QChar::isLowSurrogate(second)) {
      const char32_t code = QChar::surrogateToUcs4(first, second);
      if (code >= 0x1D000 && code <= 0x1F9FF) return true;
    }
    if (second == 0x20E3) return true;
  }
  return IsBasicPlaneEmoji(first);
}

}  // namespace

bool StringDetection::zv_isEmptyString(const QString& text) { return text.trimmed().isEmpty(); }

TextRange StringDetection::zv_stringContainsEmoji(const QString& text) {
  TextRange found;
  if (text.isEmpty()) return found;
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = clusters.toNextBoundary();
    if (end <= start || end > text.size()) end = text.size();  // never stall on a finder that gives up
    // A later hit overwrites an earlier one. In "a😀b😀" the clusters start at 0, 1, 3 and 4, so the
    // answer is location 4, length 2, the length counted in UTF-16 units.
    if (IsEmojiCluster(text.constData() + start, end - start)) found = TextRange{start, end - start};
    start = end;
  }
  return found;
}

}  // namespace zvcontrols
