/*
 * Writes each line twice, to Qt's info output under a heading and, as UTF-8 without the heading,
 * to the core's log.
 */
#include "app/ui/controls/strings/zv_log_adaptor.h"

#include <QDebug>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/adaptors/bridge/core_log.h"

namespace zvcontrols {

namespace {

void ToDesktopLog(const QByteArray& utf8) { zvadaptors::WriteCoreLogLine(utf8.constData()); }

}  // namespace

void ZVLogAdaptor::Log(const QString& text) {
  qInfo().noquote() << QStringLiteral("ZVLog:") + text;
  ToDesktopLog(text.toUtf8());
}

void ZVLogAdaptor::LogWithFormat(const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  // One `vsnprintf` uses up a `va_list`, so measuring and writing need one each. "window %d
  // opened" with 7 measures 15, and the text is sized to that.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  const QByteArray utf8(text.data(), static_cast<qsizetype>(text.size()));
  qInfo().noquote() << QStringLiteral("ZVLogWithFormat:") + QString::fromUtf8(utf8);
  ToDesktopLog(utf8);
}

}  // namespace zvcontrols
