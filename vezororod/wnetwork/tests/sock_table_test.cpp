// The id-to-socket table both socket managers keep: ids map to slots from
// the first id on, and every id outside the table or in an empty slot is
// refused with its own code, never read past the array.
#include "vezororod/wnetwork/sock_table.h"

#include <gtest/gtest.h>

#include <atomic>

namespace WNET_NETWORK {
namespace {

struct FakeSock {
  int value = 0;
};

TEST(SockTableTest, IdsMapToSlotsFromTheFirstIdAndNothingOutside) {
  CSockTable<FakeSock> table(256);
  FakeSock a{1};
  FakeSock b{2};
  WBASELIB::WAutoWRLock hold(&table.m_Lock);
  FakeSock* found = &a;
  EXPECT_EQ(table.FindLocked(256, &found), WNET_FAILED) << "a closed table holds nothing";
  EXPECT_EQ(found, nullptr);
  ASSERT_TRUE(table.OpenLocked(4));
  table.SetLocked(256, &a);
  table.SetLocked(259, &b);
  struct Case {
    uint32_t id;
    uint32_t result;
    FakeSock* sock;
  } cases[] = {
      {256, WNET_OK, &a},
      {259, WNET_OK, &b},
      {257, WNET_FAILED, nullptr},        // empty slot
      {260, WNET_BAD_SOCK_ID, nullptr},   // one past the end
      {255, WNET_BAD_SOCK_ID, nullptr},   // below the first id (wraps)
      {0, WNET_BAD_SOCK_ID, nullptr},
      {0xFFFFFFFFu, WNET_BAD_SOCK_ID, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    FakeSock* sock = nullptr;
    EXPECT_EQ(table.FindLocked(c.id, &sock), c.result);
    EXPECT_EQ(sock, c.sock);
  }
  table.SetLocked(256, nullptr);
  EXPECT_EQ(table.FindLocked(256, &found), WNET_FAILED);
  table.CloseLocked();
  EXPECT_EQ(table.CapacityLocked(), 0u);
  EXPECT_EQ(table.FindLocked(259, &found), WNET_FAILED);
}

TEST(SockTableTest, ForSockCallsOnlyForAStartedManagersSocket) {
  CSockTable<FakeSock> table(1);
  FakeSock a{7};
  {
    WBASELIB::WAutoWRLock hold(&table.m_Lock);
    ASSERT_TRUE(table.OpenLocked(2));
    table.SetLocked(1, &a);
  }
  std::atomic<bool> started{true};
  for (auto kind : {WBASELIB::LockKind::kRead, WBASELIB::LockKind::kWrite}) {
    int seen = 0;
    auto call = [&](FakeSock* sock) {
      seen = sock->value;
      return 42u;
    };
    EXPECT_EQ(table.ForSock(1, kind, started, call), 42u);
    EXPECT_EQ(seen, 7);
    seen = 0;
    EXPECT_EQ(table.ForSock(2, kind, started, call), WNET_FAILED);
    EXPECT_EQ(table.ForSock(3, kind, started, call), WNET_BAD_SOCK_ID);
    started = false;
    EXPECT_EQ(table.ForSock(1, kind, started, call), WNET_FAILED) << "a stopped manager finds nothing";
    EXPECT_EQ(seen, 0);
    started = true;
  }
}

}  // namespace
}  // namespace WNET_NETWORK
