// The collector's form posts: one request per record or one per batch, the
// body "content=" followed by the compact JSON, and the reply read into a
// CommonReturn. Every outcome, also a failed connection, becomes a reply.
#pragma once

#include <rapidjson/document.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "records.h"

namespace analytics {

struct CommonReturn {
  static constexpr int32_t kSerializationFailed = -10;
  static constexpr int32_t kNoAnswer = -9;
  // The crash post was not sent: its archive link never arrived.
  static constexpr int32_t kNoLink = -11;

  int32_t flag = 0;
  std::optional<std::string> msg;
  long httpStatus = 0;      // 0 when no response came
  bool jsonObject = false;  // the reply was a JSON object
  // A 2xx reply that is a JSON object with a flag of 0 or more: only this
  // counts as delivered where the sender deletes what it sent.
  bool Confirmed() const { return httpStatus >= 200 && httpStatus < 300 && jsonObject && flag >= 0; }
};

// Reads a reply text: a JSON object's "flag" (a number, or a text of
// digits) and "msg" (a text); values of any other type are ignored.
CommonReturn ParseCommonReturn(const std::string& text, long httpStatus);

// Decodes %XX escapes; malformed escapes stay as they are.
std::string PercentDecode(const std::string& text);

class network {
 public:
  // Posts `dict` as the form body; the reply text (percent-decoded), or the
  // texts of a serialisation failure (-10) or of no answer (-9).
  static std::string SendData(const std::string& url, const rapidjson::Value& dict, long* httpStatus = nullptr);
  // Total deadline of one form post.
  static void SetDeadline(std::chrono::milliseconds d);
};

struct CrashException {
  std::string name, reason, stack;
};

class UMSDao {
 public:
  static CommonReturn postEvent(const std::string& appKey, const Event& e, const std::string& serverUrl);
  static CommonReturn postClient(const std::string& appKey, const ClientData& d, const std::string& serverUrl);
  static CommonReturn postUsingTime(const std::string& appKey, const std::string& startMils,
                                    const std::string& endMils, const std::string& duration,
                                    const std::string& activity, const std::string& version,
                                    const std::string& deviceID, const std::string& serverUrl);
  static CommonReturn postAllLogs(const rapidjson::Value& dict, const std::string& serverUrl);
  static CommonReturn postErrorLogA(const std::string& appKey, const std::string& version, const ErrorLog& log,
                                    const CrashException& crash, const std::string& downloadURL,
                                    const std::string& serverUrl);
};

}  // namespace analytics
