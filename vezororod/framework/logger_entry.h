// The framework's C entry points that give a module a logger of either
// logging service from nothing but the framework's component factory.
//
// FWInitZOLogger2 / FWReleaseZOLogger2 register and unregister named loggers
// of the logging service through the framework's ILogCenter, which is
// queried once and held (one reference) while any logger registered here is
// still registered. FWInitZOLogger / FWReleaseZOLogger do the same for the
// framework's own logger and make it the framework logger that FW_LOG writes
// through. FWInitExLogger / FWReleaseExLogger hand out and give back
// old-style loggers (IWLog) of the framework's IWLogAllocator;
// FWInitLogger / FWReleaseLogger keep the module's one old-style logger in
// g_pFrameLog.
//
// Threads: the entry points may be called from any thread; one lock makes
// each call whole. The globals are atomic so that any thread may read them
// (a logger in g_pFrameLog stays usable until the allocator is destroyed).
#pragma once

#include <atomic>
#include <cstdint>

#include "logging/ilog_mgr.h"
#include "vezororod/framework/frame_unknown.h"
#include "vezororod/framework/log_center.h"
#include "vezororod/framework/wlog_allocator.h"

// The module's old-style logger, set by FWInitLogger; null otherwise.
extern std::atomic<IWLog*> g_pFrameLog;
// The log center held for the loggers registered through FWInitZOLogger2.
extern std::atomic<ILogCenter*> g_zo_log_center;
// Loggers registered through FWInitZOLogger2 and not yet released.
extern std::atomic<int64_t> g_zo_logger_id_count;

extern "C" {

// An old-style logger of the factory's IWLogAllocator into *out, with one
// reference for the caller. 0x80004005 for a null factory or name; the
// query's or the allocation's failure code unchanged.
HRESULT FWInitExLogger(IComponentFactory* factory, const wchar_t* name, int32_t level, uint32_t mode, IWLog** out);
// Releases `log` when not null; 0.
HRESULT FWReleaseExLogger(IWLog* log);
// Makes g_pFrameLog when it is not set yet (a second call keeps the first
// logger and returns 0); otherwise as FWInitExLogger.
HRESULT FWInitLogger(IComponentFactory* factory, const wchar_t* name, int32_t level, uint32_t mode);
// Releases g_pFrameLog and clears it; 0.
HRESULT FWReleaseLogger();

// Registers the framework logger `name` with writer bits `mode` at level 2
// and makes it the logger FW_LOG writes through. As FWInitZOLogger2.
HRESULT FWInitZOLogger(IComponentFactory* factory, const char* name, uint32_t mode);
// Registers the logger `name` with writer bits `mode` at level 2 (no
// level-change callback) and gives its log manager and id. 0x80004005 for
// a null argument; the query's failure code unchanged; 0x80070057 when the
// registration is refused (the out manager is then null, the id 0).
HRESULT FWInitZOLogger2(IComponentFactory* factory, const char* name, uint32_t mode, Zorvex::ILogMgr** log_mgr,
                        int64_t* logger_id);
// Stops FW_LOG writing through the framework logger, then releases it as
// FWReleaseZOLogger2 does; 0.
HRESULT FWReleaseZOLogger();
// Unregisters a logger registered through FWInitZOLogger2 (0 and ids not
// registered here do not count) and lets go of the log center with the last
// one; 0. Does nothing before any registration.
HRESULT FWReleaseZOLogger2(int64_t logger_id);

// For the framework's release: when `center` is the log center held here,
// forgets every logger still registered through FWInitZOLogger2 (a module
// that never released its own), lets go of the center and gives how many
// were forgotten; 0 otherwise. Without it the held pointer would outlive
// the center, and the next framework's first registration would go through
// freed memory. A forgotten id's later FWReleaseZOLogger2 does nothing.
int32_t FWForgetZOLoggers(ILogCenter* center);

}  // extern "C"
