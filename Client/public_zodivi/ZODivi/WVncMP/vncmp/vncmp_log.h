// Where the sharing framing and host logic write their diagnostic lines.
//
// Lines go to the "vncmp" logger at level 2 while a sharing component is
// alive (VncMPLoggerUse); tests install a sink to see them.
//
// The logger writes into the log center of the framework that made the
// components, which goes away with that framework. So the logger is counted
// by its users: the first attaches it, the last detaches it, and a later
// framework's components attach it to that framework's log center.
//
// Thread safety: any thread (see ModuleLogger).
#pragma once

#include "baselib/wbasetype.h"

class IComponentFactory;

namespace vncmp {

using VncMPLogSink = void (*)(const char* text);

// Installs `sink` (null removes it) and returns the one it replaces.
VncMPLogSink SetVncMPLogSink(VncMPLogSink sink);
// True while the logger is attached to a log center.
bool VncMPLoggerAttached();

// One user of the module's logger, for as long as it lives: a sharing
// component holds one as its first member, so the logger stays attached
// until the component's last line (its destructor's) is written.
class VncMPLoggerUse {
 public:
  explicit VncMPLoggerUse(IComponentFactory* factory);
  ~VncMPLoggerUse();
  VncMPLoggerUse(const VncMPLoggerUse&) = delete;
  VncMPLoggerUse& operator=(const VncMPLoggerUse&) = delete;
};

void VncMPLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vncmp

#define VNCMP_LOG(...) ::vncmp::VncMPLog(__VA_ARGS__)
