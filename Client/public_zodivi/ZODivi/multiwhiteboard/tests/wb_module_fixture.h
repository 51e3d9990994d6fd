// The module registrations and this process's framework that the suites
// creating whiteboard and file components by class id share.
#pragma once

#include <gtest/gtest.h>

#include "Client/public_zodivi/ZODivi/filemanager/file_manager.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_component.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_log.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_component.h"
#include "tools/meeting_server/tests/client_framework.h"
#include "vezororod/framework/logger_entry.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace wbtest {

// Registers the file and whiteboard modules, then starts the framework
// over a new folder made from `pattern`; call under ASSERT_NO_FATAL_FAILURE.
inline void StartModules(const char* pattern, toolstest::ClientFramework*& fw, ISessionManager2*& sessions) {
  FWAddComponentEntry(ZVDll_FileMP2);
  FWAddComponentEntry(ZVDll_FileManager2);
  FWAddComponentEntry(ZVDll_MultiWhiteBoard);
  ASSERT_NO_FATAL_FAILURE(meetingtest::StartClientFramework(pattern, fw, sessions));
}

inline void StopModules(toolstest::ClientFramework*& fw, ISessionManager2*& sessions) {
  filemp::CloseModuleLogger();
  FWReleaseLogger();
  meetingtest::StopClientFramework(fw, sessions);
  FWRemoveComponentEntry(ZVDll_MultiWhiteBoard);
  FWRemoveComponentEntry(ZVDll_FileManager2);
  FWRemoveComponentEntry(ZVDll_FileMP2);
}

}  // namespace wbtest
