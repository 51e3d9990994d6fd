// How user-interface code writes into the client's log: each line goes to
// the system log (standard error through Qt's message handler) as
// "ZVLog:<text>" and, once the conference core has made its desktop logger
// (g_pDesktopLog), to that logger unfiltered. The text is written as it is:
// a "%" in a user's name is never read as a format.
//
//   ZVLogAdaptor::Log(QStringLiteral("onLanguage:") + code);
//   ZVLogAdaptor::LogWithFormat("window %d opened", id);
//
// Threads: any thread (the desktop logger is set before the core's threads
// start and cleared after they end); the users call it on the main thread.
#pragma once

#include <QString>

namespace zvcontrols {

class ZVLogAdaptor {
 public:
  static void Log(const QString& text);
  // printf-style; the formatted text is logged as by Log, its system-log
  // line headed "ZVLogWithFormat:".
  __attribute__((format(printf, 1, 2))) static void LogWithFormat(const char* format, ...);
};

}  // namespace zvcontrols
