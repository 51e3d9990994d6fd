// The persistent device identifier: kept in the login keyring (user name
// "UMSAgentUDID", service "UMSAgent") and, when no keyring answers, in a
// 0600 file of the data folder. Made once, cached for the process, and the
// same after a restart. The keyring's library is opened on the first read
// (see late_libraries.h), not when the program starts.
#pragma once

#include <string>

namespace analytics {

class DeviceId {
 public:
  // `fallback_file`: where the identifier lives when the keyring fails.
  static std::string Get(const std::string& fallback_file);
  // Forgets the process's cached value (tests: a "restart").
  static void ResetCacheForTest();
};

}  // namespace analytics
