// Time texts, the request signature and the description of this computer
// that the analytics records carry.
//
// Time comes through a clock seam (SetClock) so tests can pin "now".
// Threads: every function may be called from any thread; SetClock is for
// test set-up before other threads use the clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace analytics {

struct ClientData;

using WallClock = std::function<std::chrono::system_clock::time_point()>;

class CommonUtil {
 public:
  // Replaces the clock (an empty function restores the system clock).
  static void SetClock(WallClock clock);
  static std::chrono::system_clock::time_point Now();

  // "yyyy-MM-dd HH:mm:ss" in the local time zone.
  static std::string getCurrentTime();
  static std::string getDateStr(std::chrono::system_clock::time_point when);
  // Milliseconds since 1970-01-01 00:00 UTC.
  static double currentTimeStamp();

  // MD5 of the UTF-8 bytes as 32 uppercase hexadecimal digits.
  static std::string md5(const std::string& text);
  // MD5 of app key, app key, version and timestamp in decimal.
  static std::string creatSignWithAppKey(const std::string& appKey, const std::string& version, int64_t timestamp);

  // The computer and application description for `version`.
  static ClientData getDeviceInfo(const std::string& version, const std::string& deviceId, const std::string& language,
                                  const std::string& userid, int screenWidthPx, int screenHeightPx);
  static std::string machineName();     // node name from uname
  static std::string osVersionText();   // kernel release from uname
  static std::string modelIdentifier(); // DMI product name, else "Unknown"
};

}  // namespace analytics
