#include "clientcommon/meetingcore/bus/desktop_log.h"

IWLog* g_pDesktopLog = nullptr;
