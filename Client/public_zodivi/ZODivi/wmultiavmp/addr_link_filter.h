// Two small utilities of the media transport.
//
// CAddrLinkFilter keeps, of a server address link ("TCP:1.2.3.4:80;UDP:..."),
// only the items whose protocol a session may use; every session passes its
// link through it before the session is created. The number texts convert
// stream keys (user ids, media ids) between numbers and the decimal texts
// under which senders and receivers are found.
//
// Thread safety: no state; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace wmultiavmp {

class CAddrLinkFilter {
 public:
  CAddrLinkFilter() = default;
  virtual ~CAddrLinkFilter() = default;

  // The items of `link` whose protocol word (TCP, UDP, KCP, any case) is
  // allowed, in their order. A null link gives "". When neither TCP nor UDP
  // is allowed the link comes back unchanged. Items shorter than 6
  // characters (with their ";") are dropped.
  std::string FilterAddrLink(const char* link, int8_t allow_tcp, int8_t allow_kcp, int8_t allow_udp);
  // Appends the item [start, end) (end null: up to the end of the text) to
  // `out` when its protocol is allowed.
  void FilterAddr(const char* start, const char* end, int8_t allow_tcp, int8_t allow_kcp, int8_t allow_udp,
                  std::string& out);
};

std::string Byte2Str(uint8_t value);
std::string ZoUint162Str(uint16_t value);
std::string ZoUint322Str(uint32_t value);
// atoi's reading (leading blanks and a sign, digits up to the first other
// character); 0 for null or empty text. Str2Byte keeps the low 8 bits.
uint8_t Str2Byte(const char* text);
uint32_t Str2ZoUint32(const char* text);
inline uint8_t Str2Byte(const std::string& text) { return Str2Byte(text.c_str()); }
inline uint32_t Str2ZoUint32(const std::string& text) { return Str2ZoUint32(text.c_str()); }

}  // namespace wmultiavmp
