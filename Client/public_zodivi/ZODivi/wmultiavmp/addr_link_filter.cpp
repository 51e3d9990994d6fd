#include "Client/public_zodivi/ZODivi/wmultiavmp/addr_link_filter.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace wmultiavmp {
namespace {

// An item counts only when it can hold a protocol word, a colon and more.
constexpr size_t kMinItemLength = 6;

// atoi's reading without its undefined overflow: the digits wrap modulo
// 2^64 and the caller keeps the low bits it wants.
uint64_t ReadDecimal(const char* text) {
  if (text == nullptr) return 0;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint64_t value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + static_cast<uint64_t>(*text++ - '0');
  return negative ? (~value + 1) : value;
}

}  // namespace

std::string CAddrLinkFilter::FilterAddrLink(const char* link, int8_t allow_tcp, int8_t allow_kcp, int8_t allow_udp) {
  if (link == nullptr) return std::string();
  if (!allow_tcp && !allow_udp) return std::string(link);
  std::string out;
  const char* item = link;
  while (const char* semicolon = std::strchr(item, ';')) {
    const char* end = semicolon + 1;
    if (static_cast<size_t>(end - item) >= kMinItemLength) FilterAddr(item, end, allow_tcp, allow_kcp, allow_udp, out);
    item = end;
  }
  if (std::strlen(item) >= kMinItemLength) FilterAddr(item, nullptr, allow_tcp, allow_kcp, allow_udp, out);
  return out;
}

void CAddrLinkFilter::FilterAddr(const char* start, const char* end, int8_t allow_tcp, int8_t allow_kcp,
                                 int8_t allow_udp, std::string& out) {
  if (start == nullptr) return;
  const size_t length = end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start);
  if (length < 3) return;
  const bool pass = (allow_tcp && strncasecmp(start, "TCP", 3) == 0) ||
                    (allow_udp && strncasecmp(start, "UDP", 3) == 0) ||
                    (allow_kcp && strncasecmp(start, "KCP", 3) == 0);
  if (pass) out.append(start, length);
}

std::string Byte2Str(uint8_t value) { return std::to_string(static_cast<int>(value)); }
std::string ZoUint162Str(uint16_t value) { return std::to_string(static_cast<int>(value)); }
std::string ZoUint322Str(uint32_t value) { return std::to_string(value); }

uint8_t Str2Byte(const char* text) { return static_cast<uint8_t>(ReadDecimal(text)); }
uint32_t Str2ZoUint32(const char* text) { return static_cast<uint32_t>(ReadDecimal(text)); }

}  // namespace wmultiavmp
