// Tunnels through a proxy: SOCKS4 and SOCKS5 CONNECT, SOCKS5 UDP ASSOCIATE
// and HTTP CONNECT with Basic or NTLM authentication and a fall-back to a
// plain GET request for proxies that refuse CONNECT.
//
// Two layers. The handshakes (namespace WNET_NETWORK) run over a connected
// socket the caller owns, a plain descriptor, blocking or not, and never wait
// past the one deadline they are given; they read every reply exactly, so on
// success the next byte on the socket is the first byte from the target. The
// Create*ProxyChannel functions connect to the proxy themselves, run the
// handshake under one time-out that also bounds the connect, and return the
// tunnel (a connected, blocking IPv4 stream socket the caller now owns) or -1
// after closing every socket they opened.
//
// Everything here is stateless and blocks the calling thread; any number of
// calls may run at once on different threads. Host texts are dotted IPv4
// addresses, ports are in host byte order, user and password are texts that
// may be empty.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace WNET_NETWORK {

// Time-out of a whole proxy handshake when the caller gives none (0 or
// 0xFFFFFFFF): a proxy that stops answering never holds a thread longer.
constexpr uint32_t kProxyHandshakeTimeoutMs = 15000;

using ProxyClock = std::chrono::steady_clock;
using ProxyDeadline = ProxyClock::time_point;

// Now + timeout_ms on the monotonic clock; 0 and 0xFFFFFFFF mean
// kProxyHandshakeTimeoutMs.
ProxyDeadline ProxyDeadlineAfter(uint32_t timeout_ms);

enum class ProxyResult {
  kOk,
  kInvalidArgument,  // null or malformed host, text too long for its field
  kConnectFailed,    // no connection to the proxy
  kTimedOut,         // the deadline passed while waiting for the proxy
  kClosed,           // the proxy closed the connection in mid-handshake
  kSocketError,      // a send or receive failed
  kRefused,          // the proxy answered, and the answer was no
  kBadReply,         // the proxy's answer is not what the protocol allows
};
const char* ProxyResultName(ProxyResult result);

// SOCKS4 CONNECT to target_host:target_port with an empty user id. The
// request ends there: a SOCKS4 proxy passes any further bytes on to the
// target.
ProxyResult Socks4Handshake(int fd, const char* target_host, uint16_t target_port,
                            ProxyDeadline deadline);

// SOCKS5 method selection (no authentication or user name and password, the
// proxy chooses), the user name and password step when chosen, then CONNECT
// to the IPv4 target. User and password may be null (empty); each is at most
// 255 bytes.
ProxyResult Socks5ConnectHandshake(int fd, const char* user, const char* password,
                                   const char* target_host, uint16_t target_port,
                                   ProxyDeadline deadline);

// SOCKS5 UDP ASSOCIATE for datagrams from local port `local_port` (any local
// address). On success the relay's IPv4 address (network byte order) and port
// (host byte order) are written; `fd` is then the association's control
// connection, which must stay open as long as the relay is used.
ProxyResult Socks5UdpAssociateHandshake(int fd, const char* user, const char* password,
                                        uint16_t local_port, uint32_t* relay_address,
                                        uint16_t* relay_port, ProxyDeadline deadline);

// Opens a new connection to the same proxy for the HTTP handshake, or
// returns -1. The default reconnects to the peer address of the socket the
// handshake started on.
using ProxyReconnect = std::function<int(ProxyDeadline deadline)>;

// HTTP CONNECT to target_host:target_port, starting on *fd. A refused CONNECT
// is retried with the scheme the proxy offers (NTLM before Basic) or, when it
// offers none, as a GET request; each retry runs on a new connection, and
// *fd is then closed and replaced by it. Whatever the result, the caller owns
// the socket in *fd afterwards. On success *auth_used (when not null) is 0
// for none, 1 for Basic, 2 for NTLM.
ProxyResult HttpProxyHandshake(int* fd, const char* user, const char* password,
                               const char* target_host, uint16_t target_port, uint32_t* auth_used,
                               ProxyDeadline deadline, const ProxyReconnect& reconnect = {});

// Connects a blocking IPv4 stream socket to host:port before the deadline.
// Returns the descriptor, or -1 with *result (when not null) saying why.
int ConnectWithDeadline(const char* host, uint16_t port, ProxyDeadline deadline,
                        ProxyResult* result = nullptr);

}  // namespace WNET_NETWORK

// Each returns the tunnel socket or -1. `timeout_ms` bounds the whole call,
// connect included (see ProxyDeadlineAfter).

// -1 at once when a host is null.
int Sock4CreateProxyChannel(const char* proxy_host, uint16_t proxy_port, const char* target_host,
                            uint16_t target_port,
                            uint32_t timeout_ms = WNET_NETWORK::kProxyHandshakeTimeoutMs);

// -1 at once when the proxy host or the target host is null.
int Sock5CreateTcpProxyChannel(const char* proxy_host, uint16_t proxy_port, const char* user,
                               const char* password, const char* target_host, uint16_t target_port,
                               uint32_t timeout_ms = WNET_NETWORK::kProxyHandshakeTimeoutMs);

// The returned socket is the control connection of the association. The
// relay address is written as dotted text into `relay_address` (at least 16
// characters) and its port into *relay_port; a relay address of 0.0.0.0 is
// passed on as it came. -1 at once when the proxy host, the relay address or
// the relay port output is null.
int Sock5CreateUdpProxyChannel(uint16_t local_port, const char* proxy_host, uint16_t proxy_port,
                               const char* user, const char* password, char* relay_address,
                               uint16_t* relay_port,
                               uint32_t timeout_ms = WNET_NETWORK::kProxyHandshakeTimeoutMs);

// -1 at once when the proxy host, the target host or the user is null. May
// use up to three connections to the proxy one after another; the one the
// handshake succeeds on is returned. *auth_used is written only on success.
int HttpCreateProxyChannel(const char* proxy_host, uint16_t proxy_port, const char* user,
                           const char* password, const char* target_host, uint16_t target_port,
                           uint32_t* auth_used,
                           uint32_t timeout_ms = WNET_NETWORK::kProxyHandshakeTimeoutMs);
