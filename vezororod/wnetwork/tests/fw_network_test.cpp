// The network component: every IWNetwork operation gives what the WNET_
// function of the same name gives, its counting goes to the object it is
// aggregated in, and it starts and stops the library.
#include "vezororod/wnetwork/fw_network.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "vezororod/wnetwork/tests/net_test_support.h"
#include "vezororod/wnetwork/tests/udp_test_support.h"
#include "vezororod/wnetwork/wnetwork.h"

namespace {

using nettest::Loopback;
using nettest::NotifySink;

// An outer object that only counts.
class CountingOuter : public IUnknown {
 public:
  // Refuses each id and clears the output, so an interface the test obtains can only have come
  // from the component itself.
  HRESULT QueryInterface(const _GUID&, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++count_); }
  uint32_t Release() override { return static_cast<uint32_t>(--count_); }
  int count() const { return count_.load(); }
  ~CountingOuter() override = default;

 private:
  // Starts at 1 for the test's own hold. Release only counts and deletes nothing, so the object
  // can live on the stack.
  std::atomic<int> count_{1};
};

// With an outer object there are two counts: references through IWNetwork move the outer one, and
// the non-delegating IUnknown moves the component's own, which decides its lifetime.
TEST(FwNetworkTest, QueryHandsOutTheInterfaceAndCountsOnTheOuterObject) {
  CountingOuter outer;
  // Allocated with new because the component deletes itself when its own count drops back to 0.
  auto* network = new CFWNetwork(&outer);
  FRAMEWORKSDK::INonDelegatingUnknown* inner = network;
  // A null output pointer is refused without taking a reference; otherwise the count of 2 checked
  // below would be 3.
  EXPECT_EQ(inner->NonDelegatingQueryInterface(IID_IWNetwork, nullptr), E_POINTER);
  void* out = nullptr;
  ASSERT_EQ(inner->NonDelegatingQueryInterface(IID_IWNetwork, &out), S_OK);
  // The void pointer must hold the address of the IWNetwork base, not just of the object. The
  // class has several bases, and the cast back from void* below adjusts nothing.
  ASSERT_EQ(out, static_cast<IWNetwork*>(network));
  EXPECT_EQ(outer.count(), 2) << "the reference went to the outer object";
  IWNetwork* iface = static_cast<IWNetwork*>(out);
  iface->AddRef();
  EXPECT_EQ(outer.count(), 3);
  iface->Release();
  iface->Release();
  EXPECT_EQ(outer.count(), 1);
  EXPECT_EQ(network->GetReferenceCount(), 0) << "the component keeps no count of its own";
  // Other ids go to the base: IUnknown answers, anything else does not.
  EXPECT_EQ(inner->NonDelegatingQueryInterface(IID_IComponentFactory, &out), E_NOINTERFACE);
  // `out` still held the earlier interface pointer, so this shows that a failed query clears it.
  EXPECT_EQ(out, nullptr);
  // This reference goes to the component's own count, from 0 to 1, and the release takes it back
  // to 0. `network` and `inner` must not be used after that.
  ASSERT_EQ(inner->NonDelegatingQueryInterface(IID_IUnknown, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();  // the non-delegating count ends the object
}

// Without an outer object the same calls move the component's own count: the query makes it 1,
// AddRef 2, and the two releases 1 and 0.
TEST(FwNetworkTest, StandaloneComponentCountsItself) {
  auto* network = new CFWNetwork(nullptr);
  FRAMEWORKSDK::INonDelegatingUnknown* inner = network;
  void* out = nullptr;
  ASSERT_EQ(inner->NonDelegatingQueryInterface(IID_IWNetwork, &out), S_OK);
  IWNetwork* iface = static_cast<IWNetwork*>(out);
  EXPECT_EQ(network->GetReferenceCount(), 1);
  iface->AddRef();
  EXPECT_EQ(network->GetReferenceCount(), 2);
  iface->Release();
  EXPECT_EQ(iface->Release(), 0u) << "the last release ends the object";
}

TEST(FwNetworkTest, InitNetworkReportsWhetherTheLibraryStarted) {
  CFWNetwork network(nullptr);
  EXPECT_FALSE(network.InitNetwork(TRUE, TRUE, 0, 10, "")) << "a TCP manager of 0 sockets fails";
  // The failed start asked for a valid UDP size of 10, so a UDP side left running could hand out a
  // socket id here. An id of 0 means that no socket was created.
  EXPECT_EQ(WNET_UDP_Create(Loopback(), udptest::FreeUdpPort(), FALSE, nullptr, 0), 0u)
      << "and the library is released again";
  ASSERT_TRUE(network.InitNetwork(TRUE, TRUE, 10, 10, "unused"));
  NetworkStat tcp{}, udp{};
  EXPECT_EQ(network.GetNetworkStat(&tcp, &udp), WNET_OK);
  network.ReleaseNetwork();
  // The same call succeeded just before the release, so the changed result comes from the library
  // having stopped.
  EXPECT_EQ(network.GetNetworkStat(&tcp, &udp), WNET_FAILED);
}

// One call of every operation, through the component and directly, on the
// same arguments; the results must match, before the library starts and
// while it runs.
struct Pair {
  const char* name;
  // Both halves return uint64_t so that result codes, socket ids and event pointers can be
  // compared in one type.
  std::function<uint64_t(IWNetwork*)> through;
  std::function<uint64_t()> direct;
};

// Builds the table once for both passes. The lambdas run after this function has returned, so what
// they refer to by address is static and the other locals are captured by value. The sink must
// outlive the table, because its notify record is used by pointer.
std::vector<Pair> EveryOperation(NotifySink* sink) {
  static WNET_PROXY proxy{};
  proxy.nProxyType = WNET_PROXY_NONE;
  WBASE_NOTIFY* notify = const_cast<WBASE_NOTIFY*>(sink->notify());
  // The entries share these variables, and some calls may write to them. Only return values are
  // compared, never what ends up here.
  static uint32_t value = 0;
  static int length = 4;
  static uint32_t a = 0, b = 0, c = 0;
  static uint32_t remote = 0;
  static uint16_t remote_port = 9, local_port = 0;
  const uint8_t* data = reinterpret_cast<const uint8_t*>("abc");
  const uint32_t lo = Loopback();
  const uint32_t group = inet_addr("239.1.2.3");
  // Turns an event pointer into a number, so two popped results match only when both are null or
  // both are the same event.
  auto ptr = [](WNET_EVENT* e) { return reinterpret_cast<uint64_t>(e); };
  return {
      {"SetProxy", [](IWNetwork* n) { return n->SetProxy(&proxy); }, [] { return WNET_SetProxy(&proxy); }},
      {"TestProxy", [](IWNetwork* n) { return n->TestProxy(&proxy, "127.0.0.1", 9); },
       [] { return WNET_TestProxy(&proxy, "127.0.0.1", 9); }},
      {"TCP_AddListen", [=](IWNetwork* n) { return n->TCP_AddListen(lo, 0, notify); },
       [=] { return WNET_TCP_AddListen(lo, 0, notify); }},
      {"TCP_RemoveListen", [](IWNetwork* n) { return n->TCP_RemoveListen(9); },
       [] { return WNET_TCP_RemoveListen(9); }},
      {"TCP_Connect", [=](IWNetwork* n) { return n->TCP_Connect(lo, 0, 0, notify, 0); },
       [=] { return WNET_TCP_Connect(lo, 0, 0, notify, 0); }},
      {"TCP_SetNotify", [=](IWNetwork* n) { return n->TCP_SetNotify(300, notify); },
       [=] { return WNET_TCP_SetNotify(300, notify); }},
      {"TCP_PauseRead", [](IWNetwork* n) { return n->TCP_PauseRead(300, TRUE); },
       [] { return WNET_TCP_PauseRead(300, TRUE); }},
      {"TCP_SetUserData", [](IWNetwork* n) { return n->TCP_SetUserData(300, 1); },
       [] { return WNET_TCP_SetUserData(300, 1); }},
      {"TCP_Send", [=](IWNetwork* n) { return n->TCP_Send(300, data, 3); },
       [] { return WNET_TCP_Send(300, "abc", 3); }},
      {"TCP_PopupMsg", [=](IWNetwork* n) { return ptr(n->TCP_PopupMsg(300, 0)); },
       [=] { return ptr(WNET_TCP_PopupMsg(300, 0)); }},
      {"TCP_FreeMsg", [](IWNetwork* n) { return n->TCP_FreeMsg(300, nullptr); },
       [] { return WNET_TCP_FreeMsg(300, nullptr); }},
      {"TCP_SetParam", [](IWNetwork* n) { return n->TCP_SetParam(300, WNET_PARAM_IDLE_TIMEOUT, &value, &length); },
       [] { return WNET_TCP_SetParam(300, WNET_PARAM_IDLE_TIMEOUT, &value, &length); }},
      {"TCP_GetParam", [](IWNetwork* n) { return n->TCP_GetParam(7, WNET_PARAM_ACCEPT_TIMEOUT, &value, &length); },
       [] { return WNET_TCP_GetParam(7, WNET_PARAM_ACCEPT_TIMEOUT, &value, &length); }},
      {"TCP_Close", [](IWNetwork* n) { return n->TCP_Close(300); }, [] { return WNET_TCP_Close(300); }},
      {"UDP_Create", [=](IWNetwork* n) { return n->UDP_Create(lo, 0, FALSE, notify, 0); },
       [=] { return WNET_UDP_Create(lo, 0, FALSE, notify, 0); }},
      {"UDP_SetNotify", [=](IWNetwork* n) { return n->UDP_SetNotify(7, notify); },
       [=] { return WNET_UDP_SetNotify(7, notify); }},
      {"UDP_SetUserData", [](IWNetwork* n) { return n->UDP_SetUserData(7, 1); },
       [] { return WNET_UDP_SetUserData(7, 1); }},
      {"UDP_JoinGroup", [=](IWNetwork* n) { return n->UDP_JoinGroup(7, group); },
       [=] { return WNET_UDP_JoinGroup(7, group); }},
      {"UDP_LeaveGroup", [=](IWNetwork* n) { return n->UDP_LeaveGroup(0, group); },
       [=] { return WNET_UDP_LeaveGroup(0, group); }},
      {"UDP_Send", [=](IWNetwork* n) { return n->UDP_Send(7, data, 3, lo, 9); },
       [=] { return WNET_UDP_Send(7, "abc", 3, lo, 9); }},
      {"UDP_PopupMsg", [=](IWNetwork* n) { return ptr(n->UDP_PopupMsg(7, 0)); },
       [=] { return ptr(WNET_UDP_PopupMsg(7, 0)); }},
      {"UDP_FreeMsg", [](IWNetwork* n) { return n->UDP_FreeMsg(7, nullptr); },
       [] { return WNET_UDP_FreeMsg(7, nullptr); }},
      {"UDP_SetParam", [](IWNetwork* n) { return n->UDP_SetParam(7, WNET_PARAM_SNDBUF, &value, &length); },
       [] { return WNET_UDP_SetParam(7, WNET_PARAM_SNDBUF, &value, &length); }},
      {"UDP_GetParam", [](IWNetwork* n) { return n->UDP_GetParam(11, WNET_PARAM_SNDBUF, &value, &length); },
       [] { return WNET_UDP_GetParam(11, WNET_PARAM_SNDBUF, &value, &length); }},
      {"UDP_Close", [](IWNetwork* n) { return n->UDP_Close(7); }, [] { return WNET_UDP_Close(7); }},
      {"UDP_SetPacedCtr", [](IWNetwork* n) { return n->UDP_SetPacedCtr(FALSE, 1000); },
       [] { return WNET_UDP_SetPacedCtr(FALSE, 1000); }},
      {"Ping", [](IWNetwork* n) { return n->Ping(0, nullptr); }, [] { return WNET_Ping(0, nullptr); }},
      {"GetPingResult", [](IWNetwork* n) { return n->GetPingResult(inet_addr("127.0.0.9"), &a, &b, &c); },
       [] { return WNET_GetPingResult(inet_addr("127.0.0.9"), &a, &b, &c); }},
      {"RemovePing", [](IWNetwork* n) { return n->RemovePing(0, nullptr); },
       [] { return WNET_RemovePing(0, nullptr); }},
      {"TCP_AllocMsg",
       [=](IWNetwork* n) {
         // Two allocations may have different addresses, so only success is compared. The event
         // goes back at once through the direct function with socket id 0, and a null result takes
         // the same path.
         WNET_EVENT* e = n->TCP_AllocMsg();
         const bool got = e != nullptr;
         WNET_TCP_FreeMsg(0, e);
         return static_cast<uint64_t>(got);
       },
       [] {
         WNET_EVENT* e = WNET_TCP_AllocMsg();
         const bool got = e != nullptr;
         WNET_TCP_FreeMsg(0, e);
         return static_cast<uint64_t>(got);
       }},
      {"UDP_AllocMsg",
       [=](IWNetwork* n) {
         // Works as the TCP entry does, but an event from the UDP allocator is returned through
         // the UDP free function.
         WNET_EVENT* e = n->UDP_AllocMsg();
         const bool got = e != nullptr;
         WNET_UDP_FreeMsg(0, e);
         return static_cast<uint64_t>(got);
       },
       [] {
         WNET_EVENT* e = WNET_UDP_AllocMsg();
         const bool got = e != nullptr;
         WNET_UDP_FreeMsg(0, e);
         return static_cast<uint64_t>(got);
       }},
      {"GetProxy", [](IWNetwork* n) { return n->GetProxy(nullptr); }, [] { return WNET_GetProxy(nullptr); }},
      {"TCP_SendOOB", [=](IWNetwork* n) { return n->TCP_SendOOB(300, data, 3); },
       [] { return WNET_TCP_SendOOB(300, "abc", 3); }},
      {"GetUdpLocalIpAndPort",
       [](IWNetwork* n) { return n->GetUdpLocalIpAndPort(&a, &local_port, &remote, &remote_port); },
       [] { return WNET_GetUdpLocalIpAndPort(&a, &local_port, &remote, &remote_port); }},
      {"GetNetworkStat", [](IWNetwork* n) { return n->GetNetworkStat(nullptr, nullptr); },
       [] { return WNET_GetNetworkStat(nullptr, nullptr); }},
  };
}

TEST(FwNetworkTest, EveryOperationForwardsToItsFunction) {
  // Declared before the component and so destroyed after it: the library is handed this sink's
  // notify record.
  NotifySink sink;
  CFWNetwork network(nullptr);
  IWNetwork* iface = &network;
  const std::vector<Pair> pairs = EveryOperation(&sink);
  // Catches a table row lost in an edit. An operation added to the interface needs its own row and
  // a higher number here.
  ASSERT_EQ(pairs.size(), 35u);
  // The order in which the two arguments are evaluated is unspecified, so a row is only usable if
  // both calls give the same result whichever runs first.
  for (const Pair& p : pairs) EXPECT_EQ(p.through(iface), p.direct()) << "before start: " << p.name;
  ASSERT_TRUE(network.InitNetwork(TRUE, TRUE, 10, 10, ""));
  // The same rows run again, now against running managers, where a result may differ from the
  // first pass as long as both ways agree.
  for (const Pair& p : pairs) EXPECT_EQ(p.through(iface), p.direct()) << "running: " << p.name;
  network.ReleaseNetwork();
}

// The whole road through the interface: a UDP socket and a listen socket.
TEST(FwNetworkTest, SocketsWorkThroughTheInterface) {
  NotifySink sink;
  CFWNetwork network(nullptr);
  IWNetwork* iface = &network;
  ASSERT_TRUE(network.InitNetwork(TRUE, TRUE, 10, 10, ""));
  WBASE_NOTIFY* notify = const_cast<WBASE_NOTIFY*>(sink.notify());
  uint16_t port = 0;
  uint32_t id = 0;
  // A port found free can be taken by another process before the socket binds it, so the search
  // and the creation are repeated together, up to 20 times. An id of 0 means failure.
  for (int attempt = 0; attempt < 20 && id == 0; ++attempt) {
    port = udptest::FreeUdpPort();
    id = iface->UDP_Create(Loopback(), port, TRUE, notify, 5);
  }
  ASSERT_NE(id, 0u);
  const uint8_t* payload = reinterpret_cast<const uint8_t*>("self");
  // The socket sends to its own address and port, so one socket exercises both sending and
  // receiving.
  ASSERT_EQ(iface->UDP_Send(id, payload, 4, Loopback(), port), WNET_OK);
  // The notification comes first because the pop below uses a time-out of 0 and might otherwise
  // run before the datagram has been received.
  ASSERT_TRUE(sink.WaitCount(WNET_EVENT_UDP_DATA, 1, id));
  WNET_EVENT* e = iface->UDP_PopupMsg(id, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e->pData), e->nDataLen), "self");
  // The 5 is the user value given to UDP_Create, carried back in the event.
  EXPECT_EQ(e->u64UserData, 5u);
  // The payload is read through the event's pointer, so the event is released only after the
  // checks above.
  iface->UDP_FreeMsg(id, e);
  EXPECT_EQ(iface->UDP_Close(id), WNET_OK);

  uint32_t lid = 0;
  for (int attempt = 0; attempt < 20 && lid == 0; ++attempt) {
    port = nettest::ClosedPort();
    // The same retry as for the UDP port: the closed port may be taken before the listener binds
    // it.
    lid = iface->TCP_AddListen(Loopback(), port, notify);
  }
  ASSERT_NE(lid, 0u);
  // With a time-out of 3000 ms the call waits for the handshake, so a non-zero id is a connection
  // that can send at once. A time-out of 0 would return earlier and report the connection by an
  // event.
  const uint32_t conn = iface->TCP_Connect(Loopback(), port, 3000, notify, 0);
  ASSERT_NE(conn, 0u);
  // The data is sent before the wait for the accept event, since an accepted connection has only a
  // limited time to deliver its first bytes.
  ASSERT_EQ(iface->TCP_Send(conn, payload, 4), WNET_OK);
  ASSERT_TRUE(sink.WaitCount(WNET_EVENT_TCP_ACCEPTED, 1, lid));
  e = iface->TCP_PopupMsg(lid, 0);
  ASSERT_NE(e, nullptr);
  // The accept event is taken from the listener's queue but names the new connection. The id is
  // copied out before the event is freed.
  const uint32_t accepted = e->nSockID;
  iface->TCP_FreeMsg(lid, e);
  // The accepted connection reports to the listener's owner, so the same sink sees its data. Data
  // is announced only when the queue turns non-empty, so events are then taken until none is left.
  ASSERT_TRUE(sink.WaitCount(WNET_EVENT_TCP_RECV_COMPLETE, 1, accepted));
  while ((e = iface->TCP_PopupMsg(accepted, 0)) != nullptr) iface->TCP_FreeMsg(accepted, e);
  // Both ends and the listener are closed by id while the managers still run; after ReleaseNetwork
  // these calls could not be expected to return WNET_OK.
  EXPECT_EQ(iface->TCP_Close(accepted), WNET_OK);
  EXPECT_EQ(iface->TCP_Close(conn), WNET_OK);
  EXPECT_EQ(iface->TCP_RemoveListen(lid), WNET_OK);
  network.ReleaseNetwork();
}

}  // namespace
