// The conference core's log: every line of the core goes through one
// old-style logger, g_pDesktopLog, made by whoever owns the meeting data.
// While it is null nothing is logged.
//
// Threads: DESKTOP_LOG from any thread. g_pDesktopLog is set before the core
// starts its threads and cleared after they end.
#pragma once

#include "vezororod/framework/wlog_allocator.h"

extern IWLog* g_pDesktopLog;

#define DESKTOP_LOG(...)                                     \
  do {                                                       \
    if (IWLog* desktop_log_ = g_pDesktopLog) desktop_log_->RealPrintA(__VA_ARGS__); \
  } while (0)
