// The service's configuration center over real loopback connections: what
// a request that arrives in chunks, a hostile request and each answer mode
// get back.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tools/meeting_server/config_center/config_center.h"

namespace {

using meetingserver::ConfigCenter;
using meetingserver::ConfigCenterMode;

int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Exchange {
  std::string reply;
  bool closed = false;  // the center closed the connection
};

// Sends `chunks` one after another (each its own write) and reads what
// comes back until the center closes or `quiet_ms` pass without a byte.
Exchange Talk(uint16_t port, const std::vector<std::string>& chunks, int quiet_ms = 20000) {
  Exchange out;
  const int fd = Connect(port);
  if (fd < 0) return out;
  for (const std::string& chunk : chunks) {
    if (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(chunk.size())) break;
    // Apart, so the center reads them apart.
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 20);
  }
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quiet_ms) <= 0) break;
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      out.closed = true;
      break;
    }
    out.reply.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

std::string Post(const std::string& path, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Status(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }
std::string Body(const std::string& reply) {
  const size_t at = reply.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

TEST(ConfigCenter, TheLookupAnswersItsOwnUpdateAddressAndThatAddressAnswersNothingNewer) {
  ConfigCenter center(ConfigCenterMode::kGood);
  ASSERT_TRUE(center.Start("127.0.0.1", 0)) << center.LastError();
  const std::string lookup = Post("/conf/v2/servers/addresses", R"({"appkey":"k"})");
  // The same request whole, and cut into chunks at awkward places.
  for (const std::vector<std::string>& chunks :
       {std::vector<std::string>{lookup},
        std::vector<std::string>{lookup.substr(0, 5), lookup.substr(5, 60), lookup.substr(65, lookup.size() - 70),
                                 lookup.substr(lookup.size() - 5)}}) {
    const Exchange got = Talk(center.Port(), chunks);
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(Status(got.reply), "HTTP/1.1 200 OK");
    EXPECT_EQ(Body(got.reply), R"({"result":[{"type":"ANALYSIS_CHECK_UPDATE","addresses":[{"url":")" + center.Url() +
                                   R"(/conf/v2/clients/update","attrs":{}}]}]})");
  }
  EXPECT_EQ(Body(Talk(center.Port(), {Post("/zvapi/servers/addresses", "{}")}).reply),
            Body(Talk(center.Port(), {lookup}).reply))
      << "the private platform's path answers alike";
  const Exchange update = Talk(center.Port(), {Post("/conf/v2/clients/update", "content={}")});
  EXPECT_EQ(Body(update.reply), R"({"flag":0,"hasNewVersion":false,"msg":"current version"})");
  EXPECT_EQ(center.Lookups(), 4);
}

TEST(ConfigCenter, HostileRequestsGetA400OrA404AndTheCenterStaysUp) {
  ConfigCenter center(ConfigCenterMode::kGood);
  ASSERT_TRUE(center.Start("127.0.0.1", 0)) << center.LastError();
  struct Case {
    const char* what;
    std::string request;
    const char* status;
  } cases[] = {
      {"not HTTP", "HELLO\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"a length that is not a number", "POST /conf/v2/servers/addresses HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"a negative length", "POST /conf/v2/servers/addresses HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       "HTTP/1.1 400 Bad Request"},
      {"a body over 64 KiB", "POST / HTTP/1.1\r\nContent-Length: 999999\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"a chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"a header line without a colon", "POST / HTTP/1.1\r\nbroken\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"a head that never ends", "POST / HTTP/1.1\r\nX: " + std::string(20000, 'a'), "HTTP/1.1 400 Bad Request"},
      {"another path", Post("/conf/v2/servers/addresses/../../etc/passwd", "{}"), "HTTP/1.1 404 Not Found"},
      {"another method", "GET /conf/v2/servers/addresses HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Exchange got = Talk(center.Port(), {c.request});
    EXPECT_EQ(Status(got.reply), c.status);
    EXPECT_TRUE(got.closed);
  }
  EXPECT_EQ(center.Lookups(), 0);
  EXPECT_EQ(Status(Talk(center.Port(), {Post("/conf/v2/servers/addresses", "{}")}).reply), "HTTP/1.1 200 OK")
      << "the center still answers";
}

TEST(ConfigCenter, EachModeSpoilsTheLookupAsNamedAndOnlyTheLookup) {
  struct Case {
    const char* name;
    const char* status;  // "" for no reply
    const char* body;
    bool closed;  // the center closes the connection by itself
  } cases[] = {
      {"good", "HTTP/1.1 200 OK", nullptr, true},
      {"empty", "HTTP/1.1 200 OK", R"({"result":[]})", true},
      {"null", "HTTP/1.1 200 OK", R"({"result":null})", true},
      {"malformed", "HTTP/1.1 200 OK", R"({"result":[{"type":"ANALYSIS_CHECK_UPDATE","addresses":[{"url":"http://)",
       true},
      {"html", "HTTP/1.1 502 Bad Gateway", "<html><body><h1>502 Bad Gateway</h1></body></html>", true},
      {"silent", "", "", false},
      {"closing", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigCenterMode mode;
    ASSERT_TRUE(meetingserver::ParseConfigCenterMode(c.name, &mode));
    ConfigCenter center(mode);
    ASSERT_TRUE(center.Start("127.0.0.1", 0)) << center.LastError();
    const Exchange got = Talk(center.Port(), {Post("/conf/v2/servers/addresses", "{}")}, c.closed ? 20000 : 300);
    EXPECT_EQ(Status(got.reply), c.status);
    if (c.body != nullptr) {
      EXPECT_EQ(Body(got.reply), c.body);
    }
    EXPECT_EQ(got.closed, c.closed);
    EXPECT_EQ(center.Lookups(), 1);
    // The update information is answered well in every mode.
    EXPECT_EQ(Status(Talk(center.Port(), {Post("/conf/v2/clients/update", "")}).reply), "HTTP/1.1 200 OK");
    // Stop ends a silent connection too.
    center.Stop();
  }
  ConfigCenterMode unknown;
  EXPECT_FALSE(meetingserver::ParseConfigCenterMode("loud", &unknown));
}

}  // namespace
