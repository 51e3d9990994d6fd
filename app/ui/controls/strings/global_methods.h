// Small helpers many windows share: which edition and kind of build this is,
// the product version, the app key of the cloud services, the language code
// of web requests, a shortened title that fits a view, the whiteboard folder,
// a GUID in braces and a few file and date helpers.
//
// They hold no state. What they need of the running application (client
// configuration, kind of login, chosen language) comes from ShellValues
// (shell_values.h), which the shell sets at start-up.
//
// Threads: the string and date helpers (randomNumberStringWithLength,
// getNowDateFromatGMTDate, formatGuidString, ShortenTitle) on any thread;
// the others on the main thread.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>

class QWidget;

namespace zvcontrols {

// The rule of getSuitableStringByViewWidth with the measure given: `title`
// when it fits `available` (in whole points as `width` measures), else the
// longest prefix + "..." that fits, cut only between user-perceived
// characters (never inside a surrogate pair or an emoji sequence); "..."
// alone when even that does not fit. Finds the cut by galloping and binary
// search, so it measures O(log n) texts; widths are taken to grow with the
// prefix.
QString ShortenTitle(const QString& title, int available, const std::function<int(const QString&)>& width);

// The same with a guess: `guess` estimates one character's width (cheaply,
// without measuring a whole text), so that measuring starts near the cut
// and long titles are never measured whole. The answer still rests on
// `width` alone.
struct TitleMeasure {
  std::function<int(const QString&)> width;
  std::function<double(QStringView)> guess;  // may be empty
};
QString ShortenTitle(const QString& title, int available, const TitleMeasure& measure);

class GlobalMethods {
 public:
  static bool isZorvexStand();  // edition 1
  static bool isZorvexOrvan();  // edition 2
  static QString productVersion();
  // `length` random decimal digits; "" for 0 or less.
  static QString randomNumberStringWithLength(int32_t length);
  static bool isTestApp();
  static bool isPublicLogin();
  // The key of the cloud services: by edition and kind of build for a public
  // login (or when `treat_as_public`), else the private-deployment key.
  static QString appKey(bool treat_as_public);
  // "zh_cn", "zh_tw" or "en": the language code of web requests, from the
  // application's language (else the default language).
  static QString currentLanguage();
  // `date` moved by the local time zone's offset from GMT at that date, so
  // that printing it as GMT shows the local wall-clock time.
  static QDateTime getNowDateFromatGMTDate(const QDateTime& date);
  // Size in bytes of the item at `path` (a link itself, not its target);
  // 0 when nothing is there.
  static int64_t fileSizeAtPath(const QString& path);
  // `title` shortened with "..." to fit a view `view_width` wide (20 points
  // are kept free), measured with the application font at 12 points.
  static QString getSuitableStringByViewWidth(double view_width, const QString& title);
  // The "whiteboard" folder of the user's Documents folder, created when
  // missing (a failure to create it is not reported). Always the path.
  static QString wbFolderName();
  // "1a2b3c4d,5e6f,7a8b,9c,0d,1e,2f,3a,4b,5c,6d" ->
  // "{1a2b3c4d-5e6f-7a8b-9c0d-1e2f3a4b5c6d}": the first eleven fields joined
  // as written. A null QString with fewer than eleven fields.
  static QString formatGuidString(const QString& comma_guid);
  // Paints `view`'s background with a linear gradient of `colors` spread
  // evenly from `start` to `end` (unit coordinates of the view: (0,0) top
  // left, (1,1) bottom right), below its children.
  static void setGradientColor(const QList<QColor>& colors, QPointF start, QPointF end, QWidget* view);
};

}  // namespace zvcontrols
