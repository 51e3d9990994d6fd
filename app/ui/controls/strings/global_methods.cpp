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

QString ShortenTitle(const QString& title, int available, const std::function<int(const QString&)>& width) {
  if (title.isEmpty() || available >= width(title)) return title;
  // Cuts between user-perceived characters: 0, each boundary, up to but not
  // including the whole title.
  std::vector<qsizetype> cuts{0};
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, title);
  for (qsizetype at = clusters.toNextBoundary(); at > 0 && at < title.size(); at = clusters.toNextBoundary()) {
    if (at > cuts.back()) cuts.push_back(at);
  }
  // The longest candidate that fits: widths grow with the prefix, so the
  // fitting ones come first.
  size_t low = 0;
  size_t high = cuts.size();  // cuts[low, high) still in question
  qsizetype best = 0;
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (width(title.left(cuts[mid]) + Ellipsis()) <= available) {
      best = cuts[mid];
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return title.left(best) + Ellipsis();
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
  QFont font = QApplication::font();
  font.setPointSize(kTitleFontPoints);
  const QFontMetricsF metrics(font);
  auto width = [&metrics](const QString& text) { return static_cast<int>(std::floor(metrics.horizontalAdvance(text))); };
  // Whole points; a width no number can be (NaN, beyond int) leaves no room.
  const double whole = std::trunc(view_width);
  const int available = std::isfinite(whole) && std::fabs(whole) < 1e9 ? static_cast<int>(whole) - kTitleMargin
                                                                       : (whole > 0 ? 1000000000 : -kTitleMargin);
  return ShortenTitle(title, available, width);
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
