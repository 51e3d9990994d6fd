#include "app/ui/controls/strings/global_methods.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPalette>
#include <QRandomGenerator>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTimeZone>
#include <QWidget>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/ui/controls/strings/shell_values.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "platform/paths.h"

namespace zvcontrols {

namespace {

// The keys of the cloud services. Deployment data: a branded build
// replaces them. The four edition keys are lower case, the private one
// upper case.
constexpr const char* kStandardReleaseKey = "46fad9cc82f99a40ccba0cc9922b73ec";
constexpr const char* kStandardTestKey = "3de676198e6a31e14ff52f28711041fe";
constexpr const char* kOtherReleaseKey = "2a7e947eb4f1ca2230b41f85ad9d381d";
constexpr const char* kOtherTestKey = "43ca3ee0e9ec428d6793ec4c4a970210";
constexpr const char* kPrivateKey = "550D297DC65CE4D24E910EA8C0989EEF";

constexpr int kStandardEdition = 1;
constexpr int kOrvanEdition = 2;
constexpr int kTitleFontPoints = 12;
constexpr int kTitleMargin = 20;
constexpr int kGuidFields = 11;

zvmodels::ClientConfigObj ReadClientConfig() {
  const ShellValues& shell = GetShellValues();
  return shell.readClientConfig ? shell.readClientConfig() : zvmodels::ClientConfigObj{};
}

const QString& Ellipsis() {
  static const QString dots = QStringLiteral("...");
  return dots;
}

}  // namespace

namespace {

// The cuts of a title between user-perceived characters, found as far as
// they are asked for: cut 0 is 0, the last is the title's length. The
// boundary finder reads a window of the title that doubles as needed (it
// reads all of its text up front, which for a long title costs more than
// the rest of the shortening); a cut inside a window needs only the text
// before it and the one unit after, so cuts short of the window's end stand.
class TitleCuts {
 public:
  explicit TitleCuts(const QString& title) : title_(title) {}

  // Whether cut `i` exists (0 <= i <= number of characters).
  bool Has(size_t i) {
    while (cuts_.size() <= i && !done_) Extend();
    return i < cuts_.size();
  }
  qsizetype At(size_t i) { return Has(i) ? cuts_[i] : title_.size(); }
  // Whether `i` is a candidate: a cut short of the whole title.
  bool IsCandidate(size_t i) { return Has(i) && cuts_[i] < title_.size(); }

 private:
  void Extend() {
    window_ = std::min<qsizetype>(title_.size(), std::max<qsizetype>(window_ * 2, 64));
    const bool whole = window_ == title_.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, QStringView(title_).left(window_));
    finder.setPosition(cuts_.back());
    while (true) {
      qsizetype at = finder.toNextBoundary();
      if (at <= cuts_.back() || at >= window_) {
        // The window's end is a cut only when it is the title's end; a
        // finder that gives up ends the title there too.
        if (whole || at <= cuts_.back()) {
          cuts_.push_back(title_.size());
          done_ = true;
        }
        return;
      }
      cuts_.push_back(at);
    }
  }

  const QString& title_;
  qsizetype window_ = 0;
  std::vector<qsizetype> cuts_{0};
  bool done_ = false;
};

}  // namespace

QString ShortenTitle(const QString& title, int available, const std::function<int(const QString&)>& width) {
  return ShortenTitle(title, available, TitleMeasure{width, {}});
}

QString ShortenTitle(const QString& title, int available, const TitleMeasure& measure) {
  if (title.isEmpty()) return title;
  TitleCuts cuts(title);
  auto fits = [&](size_t i) { return measure.width(title.left(cuts.At(i)) + Ellipsis()) <= available; };
  auto prefix_fits = [&](size_t i) { return measure.width(title.left(cuts.At(i))) <= available; };

  // The guess picks where to start measuring: `start`, the most characters
  // that fit with the dots by the guess, and `wide`, the fewest that alone
  // are wider than the room. Without a guess: none, and the first.
  size_t start = 0;
  size_t wide = 1;
  bool title_too_wide = false;
  if (measure.guess) {
    const double dots = measure.guess(Ellipsis());
    double used = 0;
    size_t n = 0;
    while (used <= available && cuts.Has(n + 1)) {
      const qsizetype from = cuts.At(n);
      used += measure.guess(QStringView(title).mid(from, cuts.At(n + 1) - from));
      ++n;
      if (used + dots <= available) start = n;
    }
    wide = n;
    if (used <= available) {  // every character fits by the guess
      if (measure.width(title) <= available) return title;
      title_too_wide = true;
    }
    if (!cuts.IsCandidate(start)) start = n - 1;  // the last candidate at most
  }

  // Candidates [0, lo] fit and hi does not, or is one past the last; all
  // measured, never guessed. From the start: a step at a time, doubling,
  // then halving what is left.
  long lo = -1;
  long hi = -1;
  size_t step = 1;
  if (fits(start)) {
    lo = static_cast<long>(start);
    while (hi < 0) {
      const size_t next = static_cast<size_t>(lo) + step;
      if (cuts.IsCandidate(next)) {
        if (fits(next)) {
          // The guess is seldom off by more than a character or two: two
          // single steps before the steps double.
          if (next != start + 1) step *= 2;
          lo = static_cast<long>(next);
        } else {
          hi = static_cast<long>(next);
        }
        continue;
      }
      // Past the last candidate: try the last one itself.
      size_t last = static_cast<size_t>(lo);
      while (cuts.IsCandidate(last + 1)) ++last;
      if (last != static_cast<size_t>(lo) && fits(last)) lo = static_cast<long>(last);
      hi = lo == static_cast<long>(last) ? lo + 1 : static_cast<long>(last);
    }
  } else {
    hi = static_cast<long>(start);
    while (lo < 0 && hi > 0) {
      const long next = std::max(hi - static_cast<long>(step), 0L);
      if (fits(static_cast<size_t>(next))) {
        lo = next;
      } else {
        hi = next;
        step *= 2;
      }
    }
  }
  while (hi - lo > 1) {
    const long mid = lo + (hi - lo) / 2;
    (fits(static_cast<size_t>(mid)) ? lo : hi) = mid;
  }

  // The title stays whole when it fits. It is at least as wide as any of its
  // prefixes, so one prefix that is too wide settles it; the title is
  // measured whole only when no such prefix turns up.
  if (title_too_wide) return lo >= 0 ? title.left(cuts.At(static_cast<size_t>(lo))) + Ellipsis() : Ellipsis();
  wide = std::max(wide, static_cast<size_t>(hi));
  step = 1;
  while (cuts.IsCandidate(wide) && prefix_fits(wide)) {
    wide += step;
    step *= 2;
  }
  if (!cuts.IsCandidate(wide) && measure.width(title) <= available) return title;
  return lo >= 0 ? title.left(cuts.At(static_cast<size_t>(lo))) + Ellipsis() : Ellipsis();
}

bool GlobalMethods::isZorvexStand() { return ReadClientConfig().edition == kStandardEdition; }

bool GlobalMethods::isZorvexOrvan() { return ReadClientConfig().edition == kOrvanEdition; }

QString GlobalMethods::productVersion() { return QString::fromStdString(ReadClientConfig().strClientVersion); }

QString GlobalMethods::randomNumberStringWithLength(int32_t length) {
  QString digits;
  if (length <= 0) return digits;
  digits.reserve(length);
  for (int32_t i = 0; i < length; ++i)
    digits.append(QChar(u'0' + static_cast<char16_t>(QRandomGenerator::global()->bounded(10))));
  return digits;
}

bool GlobalMethods::isTestApp() {
  const ShellValues& shell = GetShellValues();
  if (shell.isDevelopment) return *shell.isDevelopment;
#if defined(ZORVEX_DEVELOPMENT_BUILD) && ZORVEX_DEVELOPMENT_BUILD
  return true;
#else
  return false;
#endif
}

bool GlobalMethods::isPublicLogin() {
  const ShellValues& shell = GetShellValues();
  return shell.isPublicLoginType && shell.isPublicLoginType();
}

QString GlobalMethods::appKey(bool treat_as_public) {
  if (!treat_as_public && !isPublicLogin()) return QString::fromLatin1(kPrivateKey);
  const bool test = isTestApp();
  if (isZorvexStand()) return QString::fromLatin1(test ? kStandardTestKey : kStandardReleaseKey);
  return QString::fromLatin1(test ? kOtherTestKey : kOtherReleaseKey);
}

QString GlobalMethods::currentLanguage() {
  const ShellValues& shell = GetShellValues();
  std::string code = shell.appLanguageCode ? shell.appLanguageCode() : std::string();
  if (code.empty()) code = ZVCommonString::instance().getDefaultLanguage();
  if (code.rfind("zh-Hans", 0) == 0) return QStringLiteral("zh_cn");
  if (code.rfind("zh-Hant", 0) == 0) return QStringLiteral("zh_tw");
  return QStringLiteral("en");
}

QDateTime GlobalMethods::getNowDateFromatGMTDate(const QDateTime& date) {
  if (!date.isValid()) return date;
  return date.addSecs(QTimeZone::systemTimeZone().offsetFromUtc(date));
}

int64_t GlobalMethods::fileSizeAtPath(const QString& path) {
  struct stat st {};
  const QByteArray native = path.toLocal8Bit();
  if (path.isEmpty() || lstat(native.constData(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

QString GlobalMethods::getSuitableStringByViewWidth(double view_width, const QString& title) {
  // The font is kept between calls while the application font stays the
  // same: a font made afresh looks up its glyph engines again on its first
  // measurement, which costs more than the measuring itself.
  thread_local QFont base;
  thread_local QFont font;
  thread_local bool made = false;
  const QFont application = QApplication::font();
  if (!made || !(application == base)) {
    base = application;
    font = application;
    font.setPointSize(kTitleFontPoints);
    made = true;
  }
  const QFontMetricsF metrics(font);
  TitleMeasure measure;
  measure.width = [&metrics](const QString& text) {
    return static_cast<int>(std::floor(metrics.horizontalAdvance(text)));
  };
  // A character's own advance: within kerning of its share of a measured
  // text, and a fraction of the cost of measuring one.
  measure.guess = [&metrics](QStringView text) {
    if (text.size() == 1) return metrics.horizontalAdvance(text.front());
    return metrics.horizontalAdvance(text.toString());
  };
  // Whole points; a width no number can be (NaN, beyond int) leaves no room.
  const double whole = std::trunc(view_width);
  const int available = std::isfinite(whole) && std::fabs(whole) < 1e9 ? static_cast<int>(whole) - kTitleMargin
                                                                       : (whole > 0 ? 1000000000 : -kTitleMargin);
  return ShortenTitle(title, available, measure);
}

QString GlobalMethods::wbFolderName() {
  const std::string folder = platform::DocumentsFolder() + "/whiteboard";
  platform::EnsureFolder(folder);
  return QString::fromStdString(folder);
}

QString GlobalMethods::formatGuidString(const QString& comma_guid) {
  const QStringList f = comma_guid.split(QLatin1Char(','));
  if (f.size() < kGuidFields) return QString();
  return QLatin1Char('{') + f[0] + QLatin1Char('-') + f[1] + QLatin1Char('-') + f[2] + QLatin1Char('-') + f[3] + f[4] +
         QLatin1Char('-') + f[5] + f[6] + f[7] + f[8] + f[9] + f[10] + QLatin1Char('}');
}

void GlobalMethods::setGradientColor(const QList<QColor>& colors, QPointF start, QPointF end, QWidget* view) {
  if (!view || colors.isEmpty()) return;
  QLinearGradient gradient(start, end);
  gradient.setCoordinateMode(QGradient::ObjectMode);
  if (colors.size() == 1) {
    gradient.setColorAt(0, colors.front());
    gradient.setColorAt(1, colors.front());
  } else {
    for (qsizetype i = 0; i < colors.size(); ++i)
      gradient.setColorAt(static_cast<double>(i) / static_cast<double>(colors.size() - 1), colors[i]);
  }
  QPalette palette = view->palette();
  palette.setBrush(QPalette::Window, QBrush(gradient));
  view->setPalette(palette);
  view->setAutoFillBackground(true);
}

}  // namespace zvcontrols
