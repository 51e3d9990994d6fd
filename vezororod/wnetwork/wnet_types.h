// Records and codes the socket layer shares with its callers.
//
// WNET_PROXY is the proxy setting: which kind of proxy every outgoing TCP
// connection (and, for SOCKS5, every UDP socket) goes through, where it is
// and which credentials it takes. It is a plain record copied by value.
#pragma once

#include <cstdint>

// Proxy types (WNET_PROXY::nProxyType).
constexpr uint32_t WNET_PROXY_NONE = 0x4000;    // direct connections
constexpr uint32_t WNET_PROXY_HTTP = 0x4001;    // HTTP CONNECT, Basic or NTLM; TCP only
constexpr uint32_t WNET_PROXY_SOCKS4 = 0x4002;  // TCP only
constexpr uint32_t WNET_PROXY_SOCKS5 = 0x4003;  // TCP and UDP

struct WNET_PROXY {
  uint32_t nProxyType;
  char szProxyHost[32];  // dotted IPv4 text, zero-terminated
  uint16_t wProxyPort;   // host byte order
  char szProxyUser[64];  // zero-terminated, may be empty
  char szProxyPassword[64];
};
