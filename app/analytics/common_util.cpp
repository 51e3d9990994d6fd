/*
 * Builds the time texts, signature and machine description used by analytics records. The current
 * time is read through Now(), so a clock set with SetClock governs getCurrentTime,
 * currentTimeStamp and the time in getDeviceInfo alike. Machine facts are read afresh on each
 * call, and a failed read gives an empty string or a fixed word instead of an error.
 */
#include "common_util.h"

#include <openssl/evp.h>
#include <sys/utsname.h>

#include <ctime>
#include <fstream>
#include <mutex>

#include "records.h"

namespace analytics {
namespace {

std::mutex g_clock_mutex;
WallClock& ClockSlot() {
  static WallClock clock;
  return clock;
}

}  // namespace

void CommonUtil::SetClock(WallClock clock) {
  std::lock_guard<std::mutex> lock(g_clock_mutex);
  ClockSlot() = std::move(clock);
}

std::chrono::system_clock::time_point CommonUtil::Now() {
  std::lock_guard<std::mutex> lock(g_clock_mutex);
  // The replacement clock runs with the mutex held, so it must not call Now() or SetClock itself:
  // std::mutex is not recursive.
  if (ClockSlot()) return ClockSlot()();
  return std::chrono::system_clock::now();
}

std::string CommonUtil::getDateStr(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  // Calendar year: the week-based year differs in the days around new year.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string CommonUtil::getCurrentTime() { return getDateStr(Now()); }

// Whole milliseconds, which a double holds exactly up to 2^53, so casting back to int64_t loses
// nothing.
double CommonUtil::currentTimeStamp() {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch()).count());
}

std::string CommonUtil::md5(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Gives an empty string when OpenSSL refuses the digest.
  if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr) != 1) return {};
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

// The parts are joined without separators: key "k", version "1.2" and timestamp 5 hash the text
// "kk1.25".
std::string CommonUtil::creatSignWithAppKey(const std::string& appKey, const std::string& version, int64_t timestamp) {
  return md5(appKey + appKey + version + std::to_string(timestamp));
}

std::string CommonUtil::machineName() {
  utsname u{};
  if (uname(&u) != 0) return {};
  return u.nodename;
}

std::string CommonUtil::osVersionText() {
  utsname u{};
  if (uname(&u) != 0) return {};
  return std::string(u.sysname) + " " + u.release;
}

std::string CommonUtil::modelIdentifier() {
  std::ifstream in("/sys/class/dmi/id/product_name");
  std::string line;
  if (in && std::getline(in, line)) {
    std::string clean;
    for (char c : line)
      if (c != '\0') clean.push_back(c);
    // A blank first line falls through to "Unknown", as does a file that cannot be opened.
    if (!clean.empty()) return clean;
  }
  return "Unknown";
}

ClientData CommonUtil::getDeviceInfo(const std::string& version, const std::string& deviceId,
                                     const std::string& language, const std::string& userid, int screenWidthPx,
                                     int screenHeightPx) {
  ClientData d;
  d.platform = "Linux";
  d.os_version = osVersionText();
  d.language = language;
  // 1920 by 1080 gives "1920x1080"; if either side is zero or negative, both are replaced by
  // "0x0".
  d.resolution = (screenWidthPx > 0 && screenHeightPx > 0)
                     ? std::to_string(screenWidthPx) + "x" + std::to_string(screenHeightPx)
                     : std::string("0x0");
  d.deviceId = deviceId;
  d.mccmnc = "";
  d.version = version;
  d.network = "WIFI";
  d.devicename = modelIdentifier();
  d.modulename = machineName();
  d.time = getCurrentTime();
  d.userid = userid;
  d.latitude = "unknow";
  d.longitude = "unknow";
  return d;
}

}  // namespace analytics
