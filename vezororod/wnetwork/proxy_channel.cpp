/*
 * Opens TCP connections to SOCKS4, SOCKS5 or HTTP proxies and runs the handshake that makes them a
 * tunnel or, for SOCKS5 UDP, the control connection of a relay. The channel functions at the end
 * fix one deadline, connect, run the matching handshake and close the descriptor on failure. All
 * handshakes rest on SendAll and RecvSome, which use non-blocking calls and wait in poll for what
 * is left of that deadline. HTTP differs in that a refused attempt is retried on a new connection,
 * so its descriptor can change during the call.
 */
#include "vezororod/wnetwork/proxy_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "vezororod/wnetwork/base64.h"
#include "vezororod/wnetwork/ntlm_auth.h"

namespace WNET_NETWORK {
namespace {

// Longest HTTP request or reply head handled; a longer head is refused.
constexpr size_t kHttpBufferSize = 10240;
// Longest NTLM message text handled, each way.
constexpr int kNtlmTextSize = 1019;
constexpr size_t kNtlmChallengeMax = 1023;
// Longest host name put in the NTLM negotiate message.
constexpr size_t kWorkstationMax = 49;
// Longest body of a refusal skipped to reuse its connection.
constexpr uint64_t kDiscardMax = 1 << 20;

// Milliseconds left before the deadline, rounded up so a poll never wakes
// early and spins; 0 when it has passed.
int RemainingMs(ProxyDeadline deadline) {
  auto left = deadline - ProxyClock::now();
  if (left <= ProxyClock::duration::zero()) return 0;
  // With 0.2 ms left this gives 1; rounding down would give 0, which the callers take as expired.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 0x7FFFFFFF ? 0x7FFFFFFF : int(ms);
}

// Waits until `fd` is ready for `events` or the deadline passes.
ProxyResult WaitReady(int fd, short events, ProxyDeadline deadline) {
  for (;;) {
    // Worked out again on each pass, so signals that interrupt poll do not lengthen the total
    // wait. A poll that runs out also comes back here and ends as kTimedOut.
    int left = RemainingMs(deadline);
    if (left == 0) return ProxyResult::kTimedOut;
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, left);
    if (n > 0) return ProxyResult::kOk;  // errors show up in the next call
    if (n < 0 && errno != EINTR) return ProxyResult::kSocketError;
  }
}

ProxyResult SendAll(int fd, const void* data, size_t length, ProxyDeadline deadline) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    // MSG_NOSIGNAL turns a broken connection into EPIPE instead of a SIGPIPE that could end the
    // process. MSG_DONTWAIT is needed because callers may pass a blocking descriptor, on which a
    // full send buffer would wait past the deadline.
    ssize_t n = send(fd, p, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      length -= size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      ProxyResult r = WaitReady(fd, POLLOUT, deadline);
      if (r != ProxyResult::kOk) return r;
      continue;
    }
    return errno == EPIPE || errno == ECONNRESET ? ProxyResult::kClosed : ProxyResult::kSocketError;
  }
  return ProxyResult::kOk;
}

ProxyResult SendText(int fd, const std::string& text, ProxyDeadline deadline) {
  return SendAll(fd, text.data(), text.size(), deadline);
}

// Receives at most `length` bytes (at least one) into `buffer`; with `peek`
// the bytes stay queued.
ProxyResult RecvSome(int fd, void* buffer, size_t length, bool peek, ProxyDeadline deadline,
                     size_t* received) {
  // The length must not be 0: recv would then return 0, which is read below as the proxy having
  // closed the connection.
  for (;;) {
    ssize_t n = recv(fd, buffer, length, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
    if (n > 0) {
      *received = size_t(n);
      return ProxyResult::kOk;
    }
    if (n == 0) return ProxyResult::kClosed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      ProxyResult r = WaitReady(fd, POLLIN, deadline);
      if (r != ProxyResult::kOk) return r;
      continue;
    }
    return errno == ECONNRESET ? ProxyResult::kClosed : ProxyResult::kSocketError;
  }
}

// Receives exactly `length` bytes, however the proxy splits them.
ProxyResult RecvExact(int fd, void* buffer, size_t length, ProxyDeadline deadline) {
  // Asks for no more than is still missing, so bytes that follow stay queued for the next read or
  // for the user of the tunnel.
  char* p = static_cast<char*>(buffer);
  while (length > 0) {
    size_t n = 0;
    ProxyResult r = RecvSome(fd, p, length, false, deadline, &n);
    if (r != ProxyResult::kOk) return r;
    p += n;
    length -= n;
  }
  return ProxyResult::kOk;
}

bool ParseIPv4(const char* text, in_addr* address) {
  return text != nullptr && inet_pton(AF_INET, text, address) == 1;
}

int ConnectAddress(const sockaddr* address, socklen_t length, ProxyDeadline deadline,
                   ProxyResult* result) {
  auto fail = [result](int fd, ProxyResult why) {
    if (fd >= 0) close(fd);
    if (result) *result = why;
    return -1;
  };
  // Opened non-blocking so that connect returns at once and the deadline, not the system's own
  // connect time-out, limits the wait.
  int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(-1, ProxyResult::kSocketError);
  if (connect(fd, address, length) != 0) {
    // An interrupted connect carries on in the background just like one in progress, so both go on
    // to the wait; calling connect again would not restart it.
    if (errno != EINPROGRESS && errno != EINTR) return fail(fd, ProxyResult::kConnectFailed);
    ProxyResult r = WaitReady(fd, POLLOUT, deadline);
    if (r != ProxyResult::kOk) return fail(fd, r);
    // Being writable says just that the attempt has ended. SO_ERROR tells whether it succeeded,
    // and a refused connection shows up here.
    int error = 0;
    socklen_t error_length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_length) != 0 || error != 0) {
      return fail(fd, ProxyResult::kConnectFailed);
    }
  }
  // Callers get a blocking socket; the handshakes wait with poll either way.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return fail(fd, ProxyResult::kSocketError);
  }
  if (result) *result = ProxyResult::kOk;
  return fd;
}

// ---- SOCKS5 ---------------------------------------------------------------

ProxyResult Socks5Negotiate(int fd, const char* user, const char* password,
                            ProxyDeadline deadline) {
  // Each length travels in one byte, hence the limit of 255. Null counts as empty, and the check
  // comes before anything is sent.
  size_t user_length = user ? strlen(user) : 0;
  size_t password_length = password ? strlen(password) : 0;
  if (user_length > 255 || password_length > 255) return ProxyResult::kInvalidArgument;

  // Version 5 and two offered methods: 0x00 no authentication, 0x02 user name and password. Both
  // are offered even without a user, and the proxy chooses.
  static const uint8_t kMethods[] = {5, 2, 0x00, 0x02};
  ProxyResult r = SendAll(fd, kMethods, sizeof kMethods, deadline);
  if (r != ProxyResult::kOk) return r;
  uint8_t choice[2];
  r = RecvExact(fd, choice, sizeof choice, deadline);
  if (r != ProxyResult::kOk) return r;
  // With method 0x00 the request may follow at once. 0xFF is the proxy's answer that it accepts
  // none of the offered methods.
  if (choice[1] == 0x00) return ProxyResult::kOk;
  if (choice[1] == 0xFF) return ProxyResult::kRefused;
  if (choice[1] != 0x02) return ProxyResult::kBadReply;

  // The user name and password message has its own version number, 1. User "ab" with password "c"
  // is sent as 01 02 61 62 01 63.
  std::string request;
  request.push_back(1);
  request.push_back(char(user_length));
  request.append(user ? user : "", user_length);
  request.push_back(char(password_length));
  request.append(password ? password : "", password_length);
  r = SendText(fd, request, deadline);
  if (r != ProxyResult::kOk) return r;
  uint8_t status[2];
  r = RecvExact(fd, status, sizeof status, deadline);
  if (r != ProxyResult::kOk) return r;
  return status[1] == 0 ? ProxyResult::kOk : ProxyResult::kRefused;
}

// Sends a SOCKS5 request for an IPv4 address and reads the whole reply,
// whose length depends on its address type. The bound address is returned
// only for IPv4 replies (`ipv4_bound` set).
ProxyResult Socks5Request(int fd, uint8_t command, in_addr address, uint16_t port,
                          ProxyDeadline deadline, bool* ipv4_bound, in_addr* bound_address,
                          uint16_t* bound_port) {
  // Version, command, a reserved zero and address type 1 for IPv4, then address and port in
  // network byte order; port 1080 (0x0438) goes out as 04 38.
  uint8_t request[10] = {5, command, 0, 1};
  std::memcpy(request + 4, &address.s_addr, 4);
  uint16_t port_be = htons(port);
  std::memcpy(request + 8, &port_be, 2);
  ProxyResult r = SendAll(fd, request, sizeof request, deadline);
  if (r != ProxyResult::kOk) return r;

  uint8_t head[4];
  r = RecvExact(fd, head, sizeof head, deadline);
  if (r != ProxyResult::kOk) return r;
  // A refusal returns with the rest of the reply unread, so the connection should be closed and
  // not used for another request.
  if (head[1] != 0) return ProxyResult::kRefused;
  // Sized for the longest case, a 255-byte domain name followed by the two port bytes; the name
  // length is a single byte, so it cannot exceed this.
  uint8_t rest[255 + 2];
  size_t rest_length;
  switch (head[3]) {
    case 1:  // IPv4
      rest_length = 4 + 2;
      break;
    case 4:  // IPv6
      rest_length = 16 + 2;
      break;
    case 3: {  // domain name, length first
      uint8_t name_length;
      r = RecvExact(fd, &name_length, 1, deadline);
      if (r != ProxyResult::kOk) return r;
      rest_length = size_t(name_length) + 2;
      break;
    }
    default:
      return ProxyResult::kBadReply;
  }
  // Read even when the caller has no use for the address: bytes left behind would show up as the
  // first data of the tunnel.
  r = RecvExact(fd, rest, rest_length, deadline);
  if (r != ProxyResult::kOk) return r;
  *ipv4_bound = head[3] == 1;
  // For the other address types the two bound outputs keep the caller's values, so ipv4_bound must
  // be looked at first.
  if (*ipv4_bound) {
    std::memcpy(&bound_address->s_addr, rest, 4);
    uint16_t bound_be;
    std::memcpy(&bound_be, rest + 4, 2);
    *bound_port = ntohs(bound_be);
  }
  return ProxyResult::kOk;
}

// ---- HTTP -----------------------------------------------------------------

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Folds ASCII letters by hand, so the result does not depend on the process locale.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Reads a reply head up to and including its empty line, and nothing past
// it: the bytes after a 200 belong to the tunnel. Bytes are peeked first and
// only the head is taken off the socket.
ProxyResult ReadHttpHead(int fd, ProxyDeadline deadline, std::string* head) {
  head->clear();
  char buffer[2048];
  for (;;) {
    // Caps the head at 10,240 bytes. A proxy that sends that much without an empty line gets
    // kBadReply.
    size_t room = kHttpBufferSize - head->size();
    if (room == 0) return ProxyResult::kBadReply;
    size_t peeked = 0;
    ProxyResult r = RecvSome(fd, buffer, room < sizeof buffer ? room : sizeof buffer, true,
                             deadline, &peeked);
    if (r != ProxyResult::kOk) return r;
    // Search across the boundary with the last three bytes already taken.
    size_t carry = head->size() < 3 ? head->size() : 3;
    // The empty line may be split between reads. If the head ends in "x\r\n" and "\r\nDATA" is
    // peeked, the window finds the end at 1 and take is 1 + 4 - 3 = 2, which leaves DATA queued.
    // The carry is one byte shorter than the mark, so take is at least 1.
    std::string window = head->substr(head->size() - carry);
    window.append(buffer, peeked);
    size_t end = window.find("\r\n\r\n");
    size_t take = end == std::string::npos ? peeked : end + 4 - carry;
    // These bytes were peeked a moment ago and are still queued, so this read takes them off the
    // socket without waiting.
    r = RecvExact(fd, buffer, take, deadline);
    if (r != ProxyResult::kOk) return r;
    head->append(buffer, take);
    // Anything but an HTTP status line is refused as soon as it shows.
    static constexpr std::string_view kPrefix = "HTTP/";
    // Compares as much as has arrived: "HT" passes for now, while "SSH" is refused without waiting
    // for an end that may not come.
    size_t check = head->size() < kPrefix.size() ? head->size() : kPrefix.size();
    if (head->compare(0, check, kPrefix.substr(0, check)) != 0) return ProxyResult::kBadReply;
    if (end != std::string::npos) return ProxyResult::kOk;
  }
}

// The status code of "HTTP/x.y NNN ...", or -1.
int HttpStatus(std::string_view head) {
  // In "HTTP/1.1 407 Denied" the space is at 8, the digits at 9 to 11, and the character at 12
  // must end the number; "HTTP/1.1 2000" therefore gives -1 and not 200.
  if (head.substr(0, 5) != "HTTP/") return -1;
  size_t space = head.find(' ');
  size_t line_end = head.find("\r\n");
  if (space == std::string_view::npos || space > line_end || space + 4 > head.size()) return -1;
  int status = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (head[i] < '0' || head[i] > '9') return -1;
    status = status * 10 + (head[i] - '0');
  }
  char after = space + 4 < head.size() ? head[space + 4] : '\r';
  return after == ' ' || after == '\r' ? status : -1;
}

// Calls `visit(value)` for each header named `name`.
template <typename Visit>
void ForEachHeader(std::string_view head, std::string_view name, Visit visit) {
  // Begins at the end of the status line, so that line is not taken for a header. A header that
  // occurs several times is visited once per line, in order.
  size_t pos = head.find("\r\n");
  while (pos != std::string_view::npos && pos + 2 < head.size()) {
    size_t start = pos + 2;
    size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(start, end - start);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsNoCase(Trim(line.substr(0, colon)), name)) {
      visit(Trim(line.substr(colon + 1)));
    }
    pos = end;
  }
}

enum class AuthScheme { kNone, kBasic, kNtlm };

// Calls `visit(scheme, rest)` for each challenge of a Proxy-Authenticate
// value ("NTLM", "Basic realm=\"x\", NTLM", "NTLM TlRMTVNT...").
template <typename Visit>
void ForEachChallenge(std::string_view value, Visit visit) {
  size_t i = 0;
  // Splits at commas outside quotes. Basic realm="a,b", NTLM gives Basic with the rest
  // realm="a,b", then NTLM with an empty rest; without the quote flag the realm would be cut in
  // two.
  while (i < value.size()) {
    size_t end = i;
    bool quoted = false;
    while (end < value.size() && (quoted || value[end] != ',')) {
      if (value[end] == '"') quoted = !quoted;
      ++end;
    }
    std::string_view piece = Trim(value.substr(i, end - i));
    // A space found first marks a scheme, an equals sign found first marks a parameter. In a
    // challenge such as "NTLM abc==" the space comes first, so the padding does no harm.
    size_t token_end = piece.find_first_of(" =");
    std::string_view token = piece.substr(0, token_end);
    // A token followed by "=" is a parameter of the previous scheme.
    bool is_scheme = !token.empty() && (token_end == std::string_view::npos || piece[token_end] == ' ');
    if (is_scheme) {
      visit(token, token_end == std::string_view::npos ? std::string_view() : Trim(piece.substr(token_end)));
    }
    i = end + 1;
  }
}

// The scheme a refusal offers; NTLM is preferred when both are.
AuthScheme OfferedScheme(std::string_view head) {
  // The order of the headers does not matter: NTLM overwrites what was found, Basic fills just an
  // empty place. Other schemes are passed over, and a proxy that names no other than those yields
  // kNone.
  AuthScheme scheme = AuthScheme::kNone;
  ForEachHeader(head, "Proxy-Authenticate", [&](std::string_view value) {
    ForEachChallenge(value, [&](std::string_view name, std::string_view) {
      if (EqualsNoCase(name, "NTLM")) {
        scheme = AuthScheme::kNtlm;
      } else if (EqualsNoCase(name, "Basic") && scheme == AuthScheme::kNone) {
        scheme = AuthScheme::kBasic;
      }
    });
  });
  return scheme;
}

// The Base64 challenge of a "Proxy-Authenticate: NTLM <challenge>" header.
ProxyResult NtlmChallenge(std::string_view head, std::string* challenge) {
  // A bare "NTLM" is an offer without a challenge and is skipped; the first one with text after it
  // is taken. Finding none means that the proxy did not go along with the negotiate message.
  challenge->clear();
  ForEachHeader(head, "Proxy-Authenticate", [&](std::string_view value) {
    ForEachChallenge(value, [&](std::string_view name, std::string_view rest) {
      if (challenge->empty() && EqualsNoCase(name, "NTLM") && !rest.empty()) {
        challenge->assign(rest);
      }
    });
  });
  if (challenge->empty()) return ProxyResult::kRefused;
  return challenge->size() <= kNtlmChallengeMax ? ProxyResult::kOk : ProxyResult::kBadReply;
}

ProxyResult Discard(int fd, uint64_t length, ProxyDeadline deadline) {
  char buffer[4096];
  while (length > 0) {
    size_t n = length < sizeof buffer ? size_t(length) : sizeof buffer;
    ProxyResult r = RecvExact(fd, buffer, n, deadline);
    if (r != ProxyResult::kOk) return r;
    length -= n;
  }
  return ProxyResult::kOk;
}

ProxyResult ReadLine(int fd, ProxyDeadline deadline, std::string* line) {
  // Reads byte by byte so that nothing past the line feed leaves the socket; the chunk data or the
  // next reply starts there. Carriage returns are dropped, and the length limit keeps an endless
  // line from growing the string.
  line->clear();
  for (;;) {
    char c;
    ProxyResult r = RecvExact(fd, &c, 1, deadline);
    if (r != ProxyResult::kOk) return r;
    if (c == '\n') return ProxyResult::kOk;
    if (line->size() >= 1024) return ProxyResult::kBadReply;
    if (c != '\r') line->push_back(c);
  }
}

// Skips the body of a refusal so the next request on the same connection
// starts at a clean reply boundary.
ProxyResult DiscardBody(int fd, std::string_view head, ProxyDeadline deadline) {
  // Chunked coding goes before Content-Length when both are present, as HTTP prescribes. With
  // neither header the body is taken as empty and nothing is skipped.
  bool chunked = false;
  int64_t content_length = -1;
  bool malformed = false;
  ForEachHeader(head, "Transfer-Encoding", [&](std::string_view value) {
    // Compares the last seven characters, because chunked has to be the final coding: "gzip,
    // chunked" matches as well.
    if (value.size() >= 7 && EqualsNoCase(value.substr(value.size() - 7), "chunked")) chunked = true;
  });
  ForEachHeader(head, "Content-Length", [&](std::string_view value) {
    uint64_t n = 0;
    if (value.empty()) malformed = true;
    for (char c : value) {
      // Tested before the next digit is added, so n is at most 1,048,576 * 10 + 9 and cannot
      // overflow. A value that passes the limit on its last digit is caught by the check after the
      // chunked branch.
      if (c < '0' || c > '9' || n > kDiscardMax) {
        malformed = true;
        break;
      }
      n = n * 10 + uint64_t(c - '0');
    }
    content_length = int64_t(n);
  });
  if (chunked) {
    std::string line;
    for (;;) {
      ProxyResult r = ReadLine(fd, deadline, &line);
      if (r != ProxyResult::kOk) return r;
      uint64_t size = 0;
      size_t i = 0;
      // Stops at the first character that is no hex digit, which skips chunk extensions: "1a;x=y"
      // gives 1 * 16 + 10 = 26, and 28 bytes are then discarded.
      for (; i < line.size() && isxdigit(static_cast<unsigned char>(line[i])); ++i) {
        size = size * 16 + uint64_t(isdigit(static_cast<unsigned char>(line[i]))
                                        ? line[i] - '0'
                                        : (line[i] | 0x20) - 'a' + 10);
        // Checked after every digit, so a long run of digits is refused before the 64-bit size
        // could overflow.
        if (size > kDiscardMax) return ProxyResult::kBadReply;
      }
      if (i == 0) return ProxyResult::kBadReply;
      if (size == 0) break;
      r = Discard(fd, size + 2, deadline);  // data and its line end
      if (r != ProxyResult::kOk) return r;
    }
    do {  // trailer lines up to the empty one
      ProxyResult r = ReadLine(fd, deadline, &line);
      if (r != ProxyResult::kOk) return r;
    } while (!line.empty());
    return ProxyResult::kOk;
  }
  if (malformed || content_length > int64_t(kDiscardMax)) return ProxyResult::kBadReply;
  return content_length > 0 ? Discard(fd, uint64_t(content_length), deadline) : ProxyResult::kOk;
}

struct HttpReply {
  std::string head;
  int status = -1;
};

// Leaves any body on the socket. After a 200 those bytes belong to the tunnel; after a refusal the
// caller has to skip them or drop the connection before it sends again.
ProxyResult Exchange(int fd, const std::string& request, ProxyDeadline deadline,
                     HttpReply* reply) {
  if (request.size() > kHttpBufferSize) return ProxyResult::kInvalidArgument;
  ProxyResult r = SendText(fd, request, deadline);
  if (r != ProxyResult::kOk) return r;
  r = ReadHttpHead(fd, deadline, &reply->head);
  if (r != ProxyResult::kOk) return r;
  reply->status = HttpStatus(reply->head);
  return reply->status < 0 ? ProxyResult::kBadReply : ProxyResult::kOk;
}

// The request forms of the handshake. `authorization` is the whole header
// value ("Basic ...", "NTLM ...") or empty.
class HttpRequests {
 public:
  // The host is pasted into the request text as it is, so it must have passed ValidHttpHost
  // before.
  HttpRequests(const char* host, uint16_t port)
      : host_port_(std::string(host) + ":" + std::to_string(port)) {}

  std::string Connect(const std::string& authorization) const {
    std::string s = "CONNECT " + host_port_ + " HTTP/1.1\r\n";
    if (!authorization.empty()) s += "Proxy-Authorization: " + authorization + "\r\n";
    return s + "\r\n";
  }

  std::string Get(const char* path, const std::string& authorization) const {
    std::string s = "GET http://" + host_port_ + path + " HTTP/1.1\r\nHost: " + host_port_;
    if (!authorization.empty()) s += "\r\nProxy-Authorization: " + authorization;
    return s +
           "\r\nAccept: */*\r\nContent-Type: text/html\r\nProxy-Connection: Keep-Alive\r\n"
           "Content-Length: 0\r\n\r\n";
  }

 private:
  std::string host_port_;
};

// Spaces and control characters would break the request line or add header lines, while '/' and
// '@' would change which host the GET address names. Bytes from 0x7F up are refused as well.
bool ValidHttpHost(const char* host) {
  size_t n = strlen(host);
  if (n == 0 || n > 255) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(host[i]);
    if (c <= ' ' || c >= 0x7F || c == '/' || c == '@') return false;
  }
  return true;
}

std::string Workstation() {
  // Zero-filled and passed one byte short, because gethostname need not terminate a name it cuts.
  // When the call fails the name is empty, and the handshake goes on with that.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) name[0] = 0;
  std::string ws(name, strnlen(name, kWorkstationMax));
  for (char& c : ws) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return ws;
}

enum class HttpForm { kConnect, kGet };

// One HTTP handshake: the plain CONNECT, then the retry the refusal calls
// for, each retry on a new connection that replaces *fd. Lives for one call
// on the caller's thread.
class HttpHandshake {
 public:
  // Keeps the pointers and references it is given, so the arguments must outlive the object. A
  // null password becomes an empty string; user must not be null, which HttpProxyHandshake sees
  // to.
  HttpHandshake(int* fd, const char* user, const char* password, const HttpRequests& requests,
                ProxyDeadline deadline, const ProxyReconnect& reconnect)
      : fd_(fd),
        user_(user),
        password_(password ? password : ""),
        requests_(requests),
        deadline_(deadline),
        reconnect_(reconnect) {}

  // Treats any status other than 200 as a refusal. What the refusal offers selects the retry, and
  // a scheme learned from the plain GET is also answered with GET requests instead of CONNECT.
  ProxyResult Run(uint32_t* auth_used) {
    HttpReply reply;
    ProxyResult r = Exchange(*fd_, requests_.Connect(""), deadline_, &reply);
    if (r != ProxyResult::kOk) return r;
    if (reply.status == 200) return Done(0, auth_used);

    AuthScheme scheme = OfferedScheme(reply.head);
    // The refused connection is given up instead of being drained, so the retry does not depend on
    // how the proxy ends the body or whether it keeps the connection open.
    r = NewConnection();
    if (r != ProxyResult::kOk) return r;
    if (scheme == AuthScheme::kNtlm) return Ntlm(HttpForm::kConnect, auth_used);
    if (scheme == AuthScheme::kBasic) return Basic(HttpForm::kConnect, auth_used);

    // The proxy refused CONNECT without naming a scheme: try a plain GET.
    r = Exchange(*fd_, requests_.Get("/httpproxy.ack", ""), deadline_, &reply);
    if (r != ProxyResult::kOk) return r;
    if (reply.status == 200) return Done(0, auth_used);
    scheme = OfferedScheme(reply.head);
    // Neither form named a scheme that is handled here, so there is nothing left to try.
    if (scheme == AuthScheme::kNone) return ProxyResult::kRefused;
    r = NewConnection();
    if (r != ProxyResult::kOk) return r;
    return scheme == AuthScheme::kNtlm ? Ntlm(HttpForm::kGet, auth_used)
                                       : Basic(HttpForm::kGet, auth_used);
  }

 private:
  // Reports the way that worked: 0 without credentials, 1 for Basic, 2 for NTLM. On failure
  // auth_used is not written.
  ProxyResult Done(uint32_t auth, uint32_t* auth_used) {
    if (auth_used) *auth_used = auth;
    return ProxyResult::kOk;
  }

  // Closes the current connection, then opens the next one.
  ProxyResult NewConnection() {
    // The descriptor is set to -1 right after the close, so that if reconnecting fails the owner
    // does not close a number that may already belong to something else.
    close(*fd_);
    *fd_ = -1;
    int fd = reconnect_(deadline_);
    // The reconnect callback reports just a negative value; the deadline tells whether time ran
    // out or the connection failed.
    if (fd < 0) return RemainingMs(deadline_) == 0 ? ProxyResult::kTimedOut : ProxyResult::kConnectFailed;
    *fd_ = fd;
    return ProxyResult::kOk;
  }

  std::string Request(HttpForm form, const char* get_path, const std::string& authorization) {
    return form == HttpForm::kConnect ? requests_.Connect(authorization)
                                      : requests_.Get(get_path, authorization);
  }

  ProxyResult Basic(HttpForm form, uint32_t* auth_used) {
    std::string credential = std::string(user_) + ":" + password_;
    // Limits the size before the int casts below. The encoded form is longer still, and Exchange
    // checks the complete request again.
    if (credential.size() > kHttpBufferSize) return ProxyResult::kInvalidArgument;
    CBase64 base64;
    std::string encoded(size_t(base64.GetEncodeLen(int(credential.size()))), '\0');
    int n = base64.EncodeBase64(reinterpret_cast<const unsigned char*>(credential.data()),
                                int(credential.size()), encoded.data(), int(encoded.size()));
    // Cut to the length the encoder returned, since the buffer was sized from GetEncodeLen
    // beforehand; a result of 0 or less leaves the text empty.
    encoded.resize(n > 0 ? size_t(n) : 0);
    HttpReply reply;
    ProxyResult r = Exchange(*fd_, Request(form, "/httpproxy.ack", "Basic " + encoded), deadline_, &reply);
    if (r != ProxyResult::kOk) return r;
    return reply.status == 200 ? Done(1, auth_used) : ProxyResult::kRefused;
  }

  // Negotiate, challenge and response all pass over the same connection, because NTLM
  // authenticates the connection and not the single request. NewConnection must therefore not be
  // called between the two exchanges.
  ProxyResult Ntlm(HttpForm form, uint32_t* auth_used) {
    CNtlmAuth ntlm;
    std::string workstation = Workstation();
    char text[kNtlmTextSize + 1] = {};
    // The domain is sent empty, and the same workstation name goes into both messages. The limit
    // is one less than the buffer, which is zero-filled, so the text stays terminated.
    int n = ntlm.MakeRequest("", 0, workstation.data(), int(workstation.size()), text, kNtlmTextSize);
    if (n <= 0) return ProxyResult::kInvalidArgument;
    HttpReply reply;
    ProxyResult r = Exchange(*fd_, Request(form, "/", "NTLM " + std::string(text, n)), deadline_, &reply);
    if (r != ProxyResult::kOk) return r;
    std::string challenge;
    r = NtlmChallenge(reply.head, &challenge);
    if (r != ProxyResult::kOk) return r;
    // The answer goes on this same connection, after the refusal's body.
    r = DiscardBody(*fd_, reply.head, deadline_);
    if (r != ProxyResult::kOk) return r;

    if (password_[0] == 0) return ProxyResult::kInvalidArgument;
    n = ntlm.MakeResponse(user_, int(strlen(user_)), password_, int(strlen(password_)), "", 0,
                          workstation.data(), int(workstation.size()), challenge.data(),
                          int(challenge.size()), text, kNtlmTextSize);
    // Nothing could be built from the challenge, so the failure is put down to the proxy's reply
    // and not to the arguments.
    if (n <= 0) return ProxyResult::kBadReply;
    r = Exchange(*fd_, Request(form, "/httpproxy.ack", "NTLM " + std::string(text, n)), deadline_, &reply);
    if (r != ProxyResult::kOk) return r;
    return reply.status == 200 ? Done(2, auth_used) : ProxyResult::kRefused;
  }

  int* fd_;
  const char* user_;
  const char* password_;
  const HttpRequests& requests_;
  ProxyDeadline deadline_;
  const ProxyReconnect& reconnect_;
};

}  // namespace

// Both 0 and 0xFFFFFFFF select the default, so an endless wait cannot be asked for. The result is
// a point in time, which lets several steps share one allowance.
ProxyDeadline ProxyDeadlineAfter(uint32_t timeout_ms) {
  if (timeout_ms == 0 || timeout_ms == 0xFFFFFFFFu) timeout_ms = kProxyHandshakeTimeoutMs;
  return ProxyClock::now() + std::chrono::milliseconds(timeout_ms);
}

const char* ProxyResultName(ProxyResult result) {
  switch (result) {
    case ProxyResult::kOk: return "ok";
    case ProxyResult::kInvalidArgument: return "invalid argument";
    case ProxyResult::kConnectFailed: return "connect failed";
    case ProxyResult::kTimedOut: return "timed out";
    case ProxyResult::kClosed: return "closed by the proxy";
    case ProxyResult::kSocketError: return "socket error";
    case ProxyResult::kRefused: return "refused";
    case ProxyResult::kBadReply: return "bad reply";
  }
  return "?";
}

// The port is given in host byte order. An address that does not parse fails as kInvalidArgument
// before a socket is opened.
int ConnectWithDeadline(const char* host, uint16_t port, ProxyDeadline deadline,
                        ProxyResult* result) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (!ParseIPv4(host, &address.sin_addr)) {
    if (result) *result = ProxyResult::kInvalidArgument;
    return -1;
  }
  return ConnectAddress(reinterpret_cast<const sockaddr*>(&address), sizeof address, deadline, result);
}

ProxyResult Socks4Handshake(int fd, const char* target_host, uint16_t target_port,
                            ProxyDeadline deadline) {
  in_addr target;
  if (!ParseIPv4(target_host, &target)) return ProxyResult::kInvalidArgument;
  // Version, command, port, address and an empty user id. Nothing follows:
  // a SOCKS4 proxy passes any further bytes on to the target.
  uint8_t request[9] = {4, 1};
  // The ninth byte of the request keeps the zero of its initialisation and ends the empty user id;
  // without it the proxy would go on waiting for the rest.
  uint16_t port_be = htons(target_port);
  std::memcpy(request + 2, &port_be, 2);
  std::memcpy(request + 4, &target.s_addr, 4);
  ProxyResult r = SendAll(fd, request, sizeof request, deadline);
  if (r != ProxyResult::kOk) return r;
  uint8_t reply[8];
  r = RecvExact(fd, reply, sizeof reply, deadline);
  if (r != ProxyResult::kOk) return r;
  // 0x5A (90) is the SOCKS4 code for a granted request. The eight reply bytes have all been read
  // by now, so the tunnel starts clean after them.
  return reply[1] == 0x5A ? ProxyResult::kOk : ProxyResult::kRefused;
}

ProxyResult Socks5ConnectHandshake(int fd, const char* user, const char* password,
                                   const char* target_host, uint16_t target_port,
                                   ProxyDeadline deadline) {
  in_addr target;
  // Checked before the negotiation, so a target that cannot be used costs no exchange with the
  // proxy.
  if (!ParseIPv4(target_host, &target)) return ProxyResult::kInvalidArgument;
  ProxyResult r = Socks5Negotiate(fd, user, password, deadline);
  if (r != ProxyResult::kOk) return r;
  bool ipv4 = false;
  in_addr bound{};
  uint16_t bound_port = 0;
  // Command 1 is CONNECT. The bound address in the reply is read and dropped, as the tunnel runs
  // over this same connection.
  return Socks5Request(fd, 1, target, target_port, deadline, &ipv4, &bound, &bound_port);
}

ProxyResult Socks5UdpAssociateHandshake(int fd, const char* user, const char* password,
                                        uint16_t local_port, uint32_t* relay_address,
                                        uint16_t* relay_port, ProxyDeadline deadline) {
  if (relay_address == nullptr || relay_port == nullptr) return ProxyResult::kInvalidArgument;
  ProxyResult r = Socks5Negotiate(fd, user, password, deadline);
  if (r != ProxyResult::kOk) return r;
  in_addr any{};
  bool ipv4 = false;
  in_addr bound{};
  uint16_t bound_port = 0;
  // Command 3 is UDP ASSOCIATE. The outputs are written after full success: the address in network
  // byte order, the port in host byte order.
  r = Socks5Request(fd, 3, any, local_port, deadline, &ipv4, &bound, &bound_port);
  if (r != ProxyResult::kOk) return r;
  // The relay must be an IPv4 address: the UDP socket can only reach that.
  if (!ipv4) return ProxyResult::kBadReply;
  *relay_address = bound.s_addr;
  *relay_port = bound_port;
  return ProxyResult::kOk;
}

// The descriptor may be replaced, so the caller must go on with *fd and not with a copy, also
// after a failure, when it can be -1 or a connection that is still open and has to be closed.
ProxyResult HttpProxyHandshake(int* fd, const char* user, const char* password,
                               const char* target_host, uint16_t target_port, uint32_t* auth_used,
                               ProxyDeadline deadline, const ProxyReconnect& reconnect) {
  if (fd == nullptr || *fd < 0 || target_host == nullptr || !ValidHttpHost(target_host)) {
    return ProxyResult::kInvalidArgument;
  }
  ProxyReconnect connect_again = reconnect;
  if (!connect_again) {
    // Without a callback the proxy's address is taken from the open connection. It has to be read
    // now, since the retry happens after that connection is closed, and the lambda keeps its own
    // copy.
    sockaddr_storage peer{};
    socklen_t peer_length = sizeof peer;
    if (getpeername(*fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
      return ProxyResult::kSocketError;
    }
    connect_again = [peer, peer_length](ProxyDeadline d) {
      return ConnectAddress(reinterpret_cast<const sockaddr*>(&peer), peer_length, d, nullptr);
    };
  }
  HttpRequests requests(target_host, target_port);
  HttpHandshake handshake(fd, user ? user : "", password, requests, deadline, connect_again);
  return handshake.Run(auth_used);
}

}  // namespace WNET_NETWORK

using namespace WNET_NETWORK;

int Sock4CreateProxyChannel(const char* proxy_host, uint16_t proxy_port, const char* target_host,
                            uint16_t target_port, uint32_t timeout_ms) {
  if (proxy_host == nullptr || target_host == nullptr) return -1;
  // Set before connecting, so timeout_ms covers the connection and the handshake together and not
  // each of them.
  ProxyDeadline deadline = ProxyDeadlineAfter(timeout_ms);
  int fd = ConnectWithDeadline(proxy_host, proxy_port, deadline);
  if (fd < 0) return -1;
  // The handshake leaves the descriptor to its caller, so a failure must close it here. The reason
  // is dropped; callers see just -1.
  if (Socks4Handshake(fd, target_host, target_port, deadline) != ProxyResult::kOk) {
    close(fd);
    return -1;
  }
  return fd;
}

int Sock5CreateTcpProxyChannel(const char* proxy_host, uint16_t proxy_port, const char* user,
                               const char* password, const char* target_host, uint16_t target_port,
                               uint32_t timeout_ms) {
  if (proxy_host == nullptr || target_host == nullptr) return -1;
  ProxyDeadline deadline = ProxyDeadlineAfter(timeout_ms);
  int fd = ConnectWithDeadline(proxy_host, proxy_port, deadline);
  if (fd < 0) return -1;
  if (Socks5ConnectHandshake(fd, user, password, target_host, target_port, deadline) !=
      ProxyResult::kOk) {
    close(fd);
    return -1;
  }
  return fd;
}

// The returned descriptor must stay open for as long as the relay is used: SOCKS5 ends a UDP
// association when the TCP connection that asked for it closes.
int Sock5CreateUdpProxyChannel(uint16_t local_port, const char* proxy_host, uint16_t proxy_port,
                               const char* user, const char* password, char* relay_address,
                               uint16_t* relay_port, uint32_t timeout_ms) {
  if (proxy_host == nullptr || relay_address == nullptr || relay_port == nullptr) return -1;
  ProxyDeadline deadline = ProxyDeadlineAfter(timeout_ms);
  int fd = ConnectWithDeadline(proxy_host, proxy_port, deadline);
  if (fd < 0) return -1;
  uint32_t address = 0;
  uint16_t port = 0;
  if (Socks5UdpAssociateHandshake(fd, user, password, local_port, &address, &port, deadline) !=
      ProxyResult::kOk) {
    close(fd);
    return -1;
  }
  in_addr relay{address};
  // Writes dotted text, so relay_address must have room for INET_ADDRSTRLEN (16) bytes, terminator
  // included.
  inet_ntop(AF_INET, &relay, relay_address, INET_ADDRSTRLEN);
  *relay_port = port;
  return fd;
}

int HttpCreateProxyChannel(const char* proxy_host, uint16_t proxy_port, const char* user,
                           const char* password, const char* target_host, uint16_t target_port,
                           uint32_t* auth_used, uint32_t timeout_ms) {
  // A null user is refused here, although HttpProxyHandshake itself would take it as empty; a null
  // password is accepted.
  if (proxy_host == nullptr || target_host == nullptr || user == nullptr) return -1;
  ProxyDeadline deadline = ProxyDeadlineAfter(timeout_ms);
  int fd = ConnectWithDeadline(proxy_host, proxy_port, deadline);
  if (fd < 0) return -1;
  std::string host(proxy_host);
  // Holds the host by reference, which is enough because the callback is used just during the
  // handshake call below, while the string is still alive.
  ProxyReconnect reconnect = [&host, proxy_port](ProxyDeadline d) {
    return ConnectWithDeadline(host.c_str(), proxy_port, d);
  };
  if (HttpProxyHandshake(&fd, user, password, target_host, target_port, auth_used, deadline,
                         reconnect) != ProxyResult::kOk) {
    // A failed reconnect has already closed the old connection and left -1, hence the test.
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}
