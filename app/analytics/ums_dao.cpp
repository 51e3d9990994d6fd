/*
 * Each UMSDao method builds one JSON object, or takes a finished one, and hands it to Send with
 * its own path appended to the server URL. Send passes it through network::SendData to HttpPost
 * and parses the text that comes back. A refused body or a dead connection yields a made-up JSON
 * reply, so callers read every outcome the same way. Nothing here retries or stores a record. The
 * only shared state is the request deadline.
 */
#include "ums_dao.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "http_post.h"
#include "record_store.h"

namespace analytics {
namespace {
// Atomic because SetDeadline may run while another thread posts. Each request loads it once, so a
// change affects later requests only.
std::atomic<long long> g_deadline_ms{10000};

// The value 0 to 15 of a hex digit in either case, or -1, which PercentDecode takes as a malformed
// escape.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Built as a document rather than by joining strings, so quotes or backslashes in an error text
// still give JSON that ParseCommonReturn can read.
std::string JsonEscapedMessage(int32_t flag, const std::string& msg) {
  rapidjson::Document d;
  d.SetObject();
  d.AddMember("flag", flag, d.GetAllocator());
  PutText(d, "msg", msg, d.GetAllocator());
  return CompactJson(d);
}

CommonReturn Send(const std::string& url, const rapidjson::Value& dict) {
  long status = 0;
  std::string text = network::SendData(url, dict, &status);
  return ParseCommonReturn(text, status);
}
}  // namespace

std::string PercentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%4" at the end stays as it is, while "%2F" gives 2 *
    // 16 + 15 = 47, a slash. A plus sign is not turned into a space.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = Hex(text[i + 1]), lo = Hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    // After a bad escape only the percent sign is copied and scanning resumes at the next
    // character, so "%%41" becomes "%A".
    out.push_back(text[i]);
  }
  return out;
}

CommonReturn ParseCommonReturn(const std::string& text, long httpStatus) {
  CommonReturn r;
  r.httpStatus = httpStatus;
  rapidjson::Document d;
  // The iterative parser keeps a deeply nested reply from exhausting the call stack, and invalid
  // UTF-8 counts as a parse error. On failure the flag stays 0 and jsonObject false, so flag 0
  // alone does not prove an answer was understood.
  d.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
  if (d.HasParseError() || !d.IsObject()) return r;
  r.jsonObject = true;
  if (const rapidjson::Value* flag = Member(d, "flag")) {
    if (flag->IsInt()) {
      r.flag = flag->GetInt();
    } else if (flag->IsNumber()) {
      // Clamped before the cast, since converting an out-of-range double to an integer is
      // undefined: 3e9 becomes INT_MAX, and 2.9 is cut to 2.
      double v = flag->GetDouble();
      r.flag = v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int32_t>(v);
    } else if (flag->IsString()) {
      // strtol sets errno only on failure, so it is cleared first. Leading digits are enough:
      // "12abc" gives 12, while "abc" or a number beyond 32 bits leaves the flag at 0.
      errno = 0;
      char* end = nullptr;
      long v = std::strtol(flag->GetString(), &end, 10);
      if (end != flag->GetString() && errno == 0 && v >= INT_MIN && v <= INT_MAX) r.flag = static_cast<int32_t>(v);
    }
  }
  r.msg = GetText(d, "msg");
  return r;
}

void network::SetDeadline(std::chrono::milliseconds d) { g_deadline_ms = d.count(); }

std::string network::SendData(const std::string& url, const rapidjson::Value& dict, long* httpStatus) {
  // Zeroed first so that both early returns report no response. Their texts are JSON objects too,
  // so it is the status 0 and the negative flag that keep Confirmed() false.
  if (httpStatus) *httpStatus = 0;
  AnalyticsLog("UMS: startUrl:" + url);
  if (!dict.IsObject()) {
    AnalyticsLog("Serialization Error: the body is not an object");
    return R"({"flag":-10,"msg":"Json serializaion error."})";
  }
  HttpRequest req;
  req.url = url;
  // The JSON goes in as it is, without percent-encoding: the collector
  // reads the raw text after "content=".
  req.body = "content=" + CompactJson(dict);
  req.deadline = std::chrono::milliseconds(g_deadline_ms.load());
  HttpReply reply = HttpPost(req);
  // Only a missing response counts as failure here. An HTTP error status goes on with its body,
  // and the caller judges it by httpStatus.
  if (!reply.responded) {
    AnalyticsLog("Connection to server failed.");
    AnalyticsLog("error:" + reply.error + " url:" + url);
    return JsonEscapedMessage(CommonReturn::kNoAnswer, reply.error);
  }
  if (httpStatus) *httpStatus = reply.status;
  // The cut at 4096 bytes applies to the log line only; the whole body is decoded and returned.
  AnalyticsLog("RET JSON STR = " + reply.body.substr(0, 4096));
  return PercentDecode(reply.body);
}

// Unset fields are sent as empty texts and an unset acc as 1, so the collector sees the same keys
// for each event.
CommonReturn UMSDao::postEvent(const std::string& appKey, const Event& e, const std::string& serverUrl) {
  rapidjson::Document d;
  auto& a = d.GetAllocator();
  d.SetObject();
  PutText(d, "event_code", e.event_id.value_or(""), a);
  PutText(d, "time", e.time.value_or(""), a);
  PutText(d, "activity", e.activity.value_or(""), a);
  PutText(d, "label", e.label.value_or(""), a);
  PutText(d, "version", e.version.value_or(""), a);
  d.AddMember("acc", e.acc.value_or(1), a);
  PutText(d, "appkey", appKey, a);
  PutText(d, "deviceId", e.deviceId.value_or(""), a);
  return Send(serverUrl + "/postEvent", d);
}

CommonReturn UMSDao::postClient(const std::string& appKey, const ClientData& c, const std::string& serverUrl) {
  rapidjson::Document d;
  // The document starts as JSON null; BatchDictionary has to make it an object, or SendData
  // refuses it with flag -10.
  c.BatchDictionary(appKey, d, d.GetAllocator());
  return Send(serverUrl + "/postClientData", d);
}

// The times and the duration travel as texts, exactly as given. All parameters are strings, so the
// compiler will not notice swapped arguments.
CommonReturn UMSDao::postUsingTime(const std::string& appKey, const std::string& startMils,
                                   const std::string& endMils, const std::string& duration,
                                   const std::string& activity, const std::string& version,
                                   const std::string& deviceID, const std::string& serverUrl) {
  rapidjson::Document d;
  auto& a = d.GetAllocator();
  d.SetObject();
  PutText(d, "start_millis", startMils, a);
  PutText(d, "end_millis", endMils, a);
  PutText(d, "duration", duration, a);
  PutText(d, "activity", activity, a);
  PutText(d, "appkey", appKey, a);
  PutText(d, "version", version, a);
  PutText(d, "deviceId", deviceID, a);
  return Send(serverUrl + "/postActivityLog", d);
}

// Sends the caller's object unchanged. Unlike the other posts it adds no app key, so whatever the
// batch needs must already be in it.
CommonReturn UMSDao::postAllLogs(const rapidjson::Value& dict, const std::string& serverUrl) {
  return Send(serverUrl + "/postAllLogs", dict);
}

CommonReturn UMSDao::postErrorLogA(const std::string& appKey, const std::string& version, const ErrorLog& log,
                                   const CrashException& crash, const std::string& downloadURL,
                                   const std::string& serverUrl) {
  rapidjson::Document d;
  auto& a = d.GetAllocator();
  d.SetObject();
  PutText(d, "time", log.time.value_or(""), a);
  PutText(d, "crashFile", "Mac Crash File", a);
  // Reason and stack share one field, and the exception's name goes into crashAddress below. From
  // the log record only the time and device id are used.
  PutText(d, "crashDesc", "reason:" + crash.reason + " \nstack information:" + crash.stack, a);
  PutText(d, "deviceId", log.deviceId.value_or(""), a);
  PutText(d, "appkey", appKey, a);
  PutText(d, "downloadURL", downloadURL, a);
  PutText(d, "crashAddress", crash.name, a);
  PutText(d, "version", version, a);
  return Send(serverUrl + "/postCrashInfo", d);
}

}  // namespace analytics
