#include "app/ui/controls/notice_label.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStringList>

#include <algorithm>

namespace zvcontrols {

void FitNoticeLabel(QLabel* label, int narrowest, int widest) {
  const QFontMetrics fm(label->font());
  int longest = 0;
  for (const QString& line : label->text().split(QLatin1Char('\n')))
    longest = std::max(longest, fm.horizontalAdvance(line));
  // A pixel or two for the glyphs' overhang, which the advance leaves out
  // and which would otherwise push the last word to a line of its own.
  const int wanted = longest + 2 * label->margin() + 4;
  label->setMinimumWidth(std::max(narrowest, std::min(wanted, widest)));
}

}  // namespace zvcontrols
