// The address-link filter and the number texts, as tables.
#include "Client/public_zodivi/ZODivi/wmultiavmp/addr_link_filter.h"

#include <gtest/gtest.h>

namespace {

using wmultiavmp::CAddrLinkFilter;

// One table row: the flags stand in the order in which FilterAddrLink takes them, and name labels
// a failure.
struct FilterCase {
  const char* name;
  const char* link;
  int8_t tcp, kcp, udp;
  const char* expected;
};

// The rows pin the edges: a five-character item such as "TCP:;" is dropped while the six of
// "TCP:1;" pass, and with neither tcp nor udp allowed the link comes back whole, unknown protocols
// included.
TEST(AddrLinkFilterTest, KeepsAllowedItemsInOrder) {
  const FilterCase cases[] = {
      {"unknown protocol dropped", "TCP:1.2.3.4:80;HTTP:1.2.3.4:81;", 1, 1, 1, "TCP:1.2.3.4:80;"},
      {"lower-case udp passes", "udp:1.2.3.4:90;", 0, 0, 1, "udp:1.2.3.4:90;"},
      {"only kcp: unchanged", "TCP:1.2.3.4:80;XYZ:1;", 0, 1, 0, "TCP:1.2.3.4:80;XYZ:1;"},
      {"nothing allowed: unchanged", "TCP:1.2.3.4:80;", 0, 0, 0, "TCP:1.2.3.4:80;"},
      {"short item dropped", "TCP:;TCP:1.2.3.4:80;", 1, 0, 0, "TCP:1.2.3.4:80;"},
      {"six characters with ; kept", "TCP:1;", 1, 0, 0, "TCP:1;"},
      {"last item without ;", "UDP:1.2.3.4:90;TCP:1.2.3.4:80", 1, 0, 0, "TCP:1.2.3.4:80"},
      {"type 2 keeps tcp and kcp", "UDP:a:1;KCP:a:2;TCP:a:3;", 1, 1, 0, "KCP:a:2;TCP:a:3;"},
      {"type 0 keeps tcp only", "UDP:a:1;KCP:a:2;TCP:a:3;", 1, 0, 0, "TCP:a:3;"},
      {"udp only link for type 2", "UDP:a:1;UDP:a:2;", 1, 1, 0, ""},
      {"empty link", "", 1, 1, 1, ""},
  };
  for (const FilterCase& c : cases) {
    // A fresh filter for each row keeps one link's result from influencing the next.
    CAddrLinkFilter filter;
    EXPECT_EQ(filter.FilterAddrLink(c.link, c.tcp, c.kcp, c.udp), c.expected) << c.name;
  }
  CAddrLinkFilter filter;
  EXPECT_EQ(filter.FilterAddrLink(nullptr, 1, 1, 1), "");
}

// Each text goes through both conversions, which differ once the value exceeds a byte: 300 leaves
// 300 - 256 = 44, and -1 wraps to 255 and to 4294967295.
TEST(NumberTextTest, ConvertsLikeTheCLibrary) {
  struct Case {
    const char* text;
    uint8_t byte;
    uint32_t u32;
  } cases[] = {
      {"300", 44, 300},       {"", 0, 0},          {"-1", 255, 4294967295u}, {"  42abc", 42, 42},
      {"+7", 7, 7},           {"abc", 0, 0},       {"4294967295", 255, 4294967295u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wmultiavmp::Str2Byte(c.text), c.byte) << c.text;
    EXPECT_EQ(wmultiavmp::Str2ZoUint32(c.text), c.u32) << c.text;
  }
  // Null text gives 0, just as empty text does in the table.
  EXPECT_EQ(wmultiavmp::Str2Byte(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(wmultiavmp::Byte2Str(7), "7");
  EXPECT_EQ(wmultiavmp::ZoUint162Str(65535), "65535");
  EXPECT_EQ(wmultiavmp::ZoUint322Str(4294967295u), "4294967295");
}

}  // namespace
