// Set-up shared by the suites that talk to the loopback meeting service over
// real sessions: this process's framework over a fresh folder, and the stop
// of the service a suite started.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "baselib/wstring_convert.h"
#include "tools/meeting_server/server_process.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace meetingtest {

// Starts the framework over a new folder made from `pattern` (mkdtemp's form)
// and takes its session manager. Call under ASSERT_NO_FATAL_FAILURE.
inline void StartClientFramework(const char* pattern, char (&dir)[64], IComponentFactory*& factory,
                                 ISessionManager2*& sessions) {
  std::strcpy(dir, pattern);
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::vector<wchar_t> folder(std::strlen(dir) + 1, L'\0');
  WBASELIB::ConvertUtf8ToUnicode(dir, folder.data(), static_cast<int>(folder.size()));
  ASSERT_GE(FWInitFrameWorkFromPath(FALSE, nullptr, folder.data(), &factory), 0);
  ASSERT_GE(factory->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&sessions)), 0);
}

// Releases what StartClientFramework took and removes its folder, so nothing
// is left behind even when the start failed half way.
inline void StopClientFramework(const char* dir, IComponentFactory*& factory, ISessionManager2*& sessions) {
  if (sessions) sessions->Release();
  if (factory) factory->Release();
  sessions = nullptr;
  factory = nullptr;
  FWReleaseFrameWork();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// Stops the service a suite started and expects it to have exited cleanly.
inline void StopServer(meetingserver::ServerProcess*& server) {
  if (server) {
    const std::string output = server->output();
    EXPECT_EQ(server->Stop(), 0) << output;
  }
  delete server;
  server = nullptr;
}

}  // namespace meetingtest
