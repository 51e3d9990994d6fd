#include "tools/meeting_server/config_center/config_center.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "tools/meeting_server/meeting_log.h"

namespace meetingserver {

namespace {

// A lookup is a few hundred bytes; anything far beyond is not a client.
constexpr size_t kMaxHead = 16 * 1024;
constexpr size_t kMaxBody = 64 * 1024;

constexpr const char* kPublicLookup = "/conf/v2/servers/addresses";
constexpr const char* kPrivateLookup = "/zvapi/servers/addresses";
constexpr const char* kUpdatePath = "/conf/v2/clients/update";

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Response(int status, const char* reason, const char* type, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string Json(int status, const char* reason, const std::string& body) {
  return Response(status, reason, "application/json", body);
}

}  // namespace

bool ParseConfigCenterMode(const std::string& name, ConfigCenterMode* mode) {
  static const std::map<std::string, ConfigCenterMode> kModes = {
      {"good", ConfigCenterMode::kGood},           {"empty", ConfigCenterMode::kEmpty},
      {"null", ConfigCenterMode::kNull},           {"malformed", ConfigCenterMode::kMalformed},
      {"html", ConfigCenterMode::kHtml},           {"silent", ConfigCenterMode::kSilent},
      {"closing", ConfigCenterMode::kClosing}};
  auto it = kModes.find(name);
  if (it == kModes.end()) return false;
  *mode = it->second;
  return true;
}

HttpRead ReadHttpRequest(const std::string& in, HttpRequestHead* request) {
  const size_t end = in.find("\r\n\r\n");
  if (end == std::string::npos) return in.size() > kMaxHead ? HttpRead::kRefused : HttpRead::kIncomplete;
  if (end > kMaxHead) return HttpRead::kRefused;
  const size_t line_end = in.find("\r\n");
  const std::string line = in.substr(0, line_end);
  const size_t sp1 = line.find(' ');
  const size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
  if (sp1 == 0 || sp2 == std::string::npos || sp2 == sp1 + 1 || line.compare(sp2 + 1, 5, "HTTP/") != 0)
    return HttpRead::kRefused;
  size_t length = 0;
  bool has_length = false;
  for (size_t at = line_end + 2; at < end;) {
    const size_t next = in.find("\r\n", at);
    const std::string header = in.substr(at, next - at);
    at = next + 2;
    const size_t colon = header.find(':');
    if (colon == std::string::npos) return HttpRead::kRefused;
    const std::string name = Lower(header.substr(0, colon));
    std::string value = header.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    if (name == "transfer-encoding") return HttpRead::kRefused;  // a lookup is never sent in chunks
    if (name == "content-length") {
      if (has_length || value.empty() || value.size() > 6 ||
          value.find_first_not_of("0123456789") != std::string::npos)
        return HttpRead::kRefused;
      length = std::stoul(value);
      has_length = true;
      if (length > kMaxBody) return HttpRead::kRefused;
    }
  }
  if (in.size() < end + 4 + length) return HttpRead::kIncomplete;
  request->method = line.substr(0, sp1);
  request->path = line.substr(sp1 + 1, sp2 - sp1 - 1);
  request->body = in.substr(end + 4, length);
  return HttpRead::kComplete;
}

std::string ConfigCenter::Respond(const HttpRequestHead& request, const std::string& url, ConfigCenterMode mode) {
  // The query string, if any, does not choose the answer.
  const std::string path = request.path.substr(0, request.path.find('?'));
  if (request.method != "POST") return Json(405, "Method Not Allowed", R"({"flag":-1,"msg":"POST only"})");
  if (path == kUpdatePath) return Json(200, "OK", R"({"flag":0,"hasNewVersion":false,"msg":"current version"})");
  if (path != kPublicLookup && path != kPrivateLookup)
    return Json(404, "Not Found", R"({"flag":-1,"msg":"no such path"})");
  switch (mode) {
    case ConfigCenterMode::kGood:
      return Json(200, "OK",
                  R"({"result":[{"type":"ANALYSIS_CHECK_UPDATE","addresses":[{"url":")" + url + kUpdatePath +
                      R"(","attrs":{}}]}]})");
    case ConfigCenterMode::kEmpty:
      return Json(200, "OK", R"({"result":[]})");
    case ConfigCenterMode::kNull:
      return Json(200, "OK", R"({"result":null})");
    case ConfigCenterMode::kMalformed:
      return Json(200, "OK", R"({"result":[{"type":"ANALYSIS_CHECK_UPDATE","addresses":[{"url":"http://)");
    case ConfigCenterMode::kHtml:
      return Response(502, "Bad Gateway", "text/html", "<html><body><h1>502 Bad Gateway</h1></body></html>");
    case ConfigCenterMode::kSilent:
    case ConfigCenterMode::kClosing:
      return {};
  }
  return {};
}

bool ConfigCenter::OnReadable(int fd, Connection& conn) {
  char buf[4096];
  const ssize_t n = recv(fd, buf, sizeof buf, 0);
  if (n <= 0) return false;
  if (conn.answered) return true;  // answered (or silent): read and drop
  conn.in.append(buf, static_cast<size_t>(n));
  HttpRequestHead request;
  const HttpRead read = ReadHttpRequest(conn.in, &request);
  if (read == HttpRead::kIncomplete) return true;
  std::string reply;
  if (read == HttpRead::kRefused) {
    MeetingLog("config center: not an HTTP request it takes (%zu bytes), answered 400", conn.in.size());
    reply = Json(400, "Bad Request", R"({"flag":-1,"msg":"bad request"})");
  } else {
    const std::string path = request.path.substr(0, request.path.find('?'));
    const bool lookup = request.method == "POST" && (path == kPublicLookup || path == kPrivateLookup);
    if (lookup) ++lookups_;
    reply = Respond(request, url_, lookup ? mode_ : ConfigCenterMode::kGood);
    MeetingLog("config center: %s %s, %zu body bytes, %zu reply bytes", Quoted(request.method).c_str(),
               Quoted(request.path).c_str(), request.body.size(), reply.size());
    if (lookup && mode_ == ConfigCenterMode::kClosing) return false;
  }
  conn.answered = true;
  if (!SendAll(fd, reply)) return false;
  // A silent lookup keeps its connection until the service stops. Every
  // other answer says "Connection: close": the center stops writing, and
  // reads and drops whatever the client still sends until it closes, so
  // that no unread byte turns the close into a reset that cuts the answer.
  if (!reply.empty()) shutdown(fd, SHUT_WR);
  return true;
}

}  // namespace meetingserver
