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
#include <map>
#include <string>
#include <thread>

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

class ConfigCenter {
 public:
  explicit ConfigCenter(ConfigCenterMode mode) : mode_(mode) {}
  ~ConfigCenter() { Stop(); }
  ConfigCenter(const ConfigCenter&) = delete;
  ConfigCenter& operator=(const ConfigCenter&) = delete;

  // Listens on `ip` (dotted IPv4) and `port` (0: any free port) and starts
  // the thread; false with a reason in LastError.
  bool Start(const std::string& ip, uint16_t port);
  void Stop();
  uint16_t Port() const { return port_; }
  // "http://IP:PORT", what the entrance hands to the clients.
  const std::string& Url() const { return url_; }
  const std::string& LastError() const { return error_; }
  // Address lookups read so far (any thread).
  int Lookups() const { return lookups_.load(); }

  // The whole HTTP response to `request` from a center at `url` in `mode`;
  // empty for none (silent, closing). Public for tests.
  static std::string Respond(const HttpRequestHead& request, const std::string& url, ConfigCenterMode mode);

 private:
  struct Connection {
    std::string in;
    bool answered = false;
  };
  void Run();
  // False when the connection is to be closed.
  bool OnReadable(int fd, Connection& conn);

  const ConfigCenterMode mode_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::string url_;
  std::string error_;
  std::atomic<int> lookups_{0};
  std::map<int, Connection> connections_;  // center thread
  std::thread thread_;
};

}  // namespace meetingserver
