// The configuration center of the loopback meeting service: a small HTTP
// server on a plain TCP listen. A client whose entrance names it looks up
// the addresses of the platform's other services here before it logs in
// (POST /conf/v2/servers/addresses on a public platform,
// /zvapi/servers/addresses on a private one); the answer is the JSON the
// client reads:
//
//   {"result":[{"type":"ANALYSIS_CHECK_UPDATE",
//               "addresses":[{"url":"http://127.0.0.1:PORT/conf/v2/clients/update","attrs":{}}]}]}
//
// The one address it hands out is its own: the update information, which
// it answers with "nothing newer" ({"flag":0,"hasNewVersion":false}). Any
// other path gets a 404 with a JSON body.
//
// A mode that tests choose spoils the lookup's answer on purpose (the
// update information is always answered well):
//
//   good       the answer above
//   empty      "result" is an empty list
//   null       "result" is the JSON null
//   malformed  a 200 whose JSON body breaks off in the middle
//   html       a 502 with an HTML page
//   silent     nothing; the connection stays open until the service stops
//   closing    a close right after the request, no reply at all
//
// Threads: Start and Stop on the owner's thread; connections are served on
// the center's own thread. Stop closes every connection and joins.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "tools/meeting_server/connection_server.h"

namespace meetingserver {

enum class ConfigCenterMode { kGood, kEmpty, kNull, kMalformed, kHtml, kSilent, kClosing };

// The mode of a name above; false for an unknown name.
bool ParseConfigCenterMode(const std::string& name, ConfigCenterMode* mode);

// One HTTP request as far as it came: complete (method, path, body filled),
// not yet, or refused (not HTTP, or larger than the center takes).
struct HttpRequestHead {
  std::string method, path, body;
};
enum class HttpRead { kIncomplete, kRefused, kComplete };
HttpRead ReadHttpRequest(const std::string& in, HttpRequestHead* request);

class ConfigCenter : public ConnectionServer {
 public:
  explicit ConfigCenter(ConfigCenterMode mode) : ConnectionServer("config center"), mode_(mode) {}
  ~ConfigCenter() override { Stop(); }

  // "http://IP:PORT", what the entrance hands to the clients.
  const std::string& Url() const { return url_; }
  // Address lookups read so far (any thread).
  int Lookups() const { return lookups_.load(); }

  // The whole HTTP response to `request` from a center at `url` in `mode`;
  // empty for none (silent, closing). Public for tests.
  static std::string Respond(const HttpRequestHead& request, const std::string& url, ConfigCenterMode mode);

 private:
  bool OnReadable(int fd, Connection& conn) override;
  void OnListening(const std::string& ip) override { url_ = "http://" + ip + ":" + std::to_string(Port()); }

  const ConfigCenterMode mode_;
  std::string url_;  // set before the thread starts
  std::atomic<int> lookups_{0};
};

}  // namespace meetingserver
