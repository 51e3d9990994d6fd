// Dispatch of socket events by the session manager, as a table of event
// type x socket user value x packet, with a scripted socket layer that
// records what the layer writes and closes; and the UDP side of a session
// (the socket library's UDP sockets are not part of this build, so datagrams
// are made by the test).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/security/session_security.h"
#include "vezororod/sessionmanager/tests/session_harness.h"
#include "vezororod/sessionmanager/tests/session_test_support.h"

using sessiontest::EventSink;
using sessiontest::LogCapture;
using sessiontest::NetworkStub;
using sessiontest::NullOuter;
using sessiontest::TestFactory;

namespace {

// A socket layer that takes every write and close and remembers them.
class ScriptedNetwork : public NetworkStub {
 public:
  struct Write {
    char channel;  // 't' TCP, 'o' TCP out of band, 'u' UDP
    uint32_t sock;
    std::vector<uint8_t> bytes;
    uint32_t ip;
    uint16_t port;
  };
  uint32_t udp_send_result = WNET_OK;
  uint32_t udp_send_queue = 65536;

  uint32_t TCP_Send(uint32_t sock, const uint8_t* data, int length) override { return Add('t', sock, data, length); }
  uint32_t TCP_SendOOB(uint32_t sock, const uint8_t* data, int length) override {
    return Add('o', sock, data, length);
  }
  uint32_t UDP_Send(uint32_t sock, const uint8_t* data, int length, uint32_t ip, uint16_t port) override {
    Add('u', sock, data, length, ip, port);
    return udp_send_result;
  }
  uint32_t TCP_Close(uint32_t sock) override { return Note(&tcp_closes_, sock); }
  uint32_t UDP_Close(uint32_t sock) override { return Note(&udp_closes_, sock); }
  uint32_t TCP_SetNotify(uint32_t, WBASE_NOTIFY*) override { return WNET_OK; }
  uint32_t UDP_SetNotify(uint32_t, WBASE_NOTIFY*) override { return WNET_OK; }
  uint32_t TCP_PauseRead(uint32_t, BOOL) override { return WNET_OK; }
  uint32_t TCP_FreeMsg(uint32_t, WNET_EVENT* event) override { return Note(&freed_, event); }
  uint32_t UDP_FreeMsg(uint32_t, WNET_EVENT* event) override { return Note(&freed_, event); }
  uint32_t UDP_GetParam(uint32_t, int param, void* value, int* length) override {
    if (param == WNET_PARAM_SEND_QUEUE_SIZE && value != nullptr && length != nullptr && *length == 4) {
      std::memcpy(value, &udp_send_queue, 4);
    }
    return WNET_OK;
  }
  uint32_t UDP_SetParam(uint32_t, int param, void* value, int* length) override {
    if (param == WNET_PARAM_SEND_QUEUE_SIZE && value != nullptr && length != nullptr && *length == 4) {
      std::lock_guard<std::mutex> hold(mutex_);
      std::memcpy(&set_send_queue_, value, 4);
    }
    return WNET_OK;
  }

  std::vector<Write> writes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return writes_;
  }
  std::vector<uint32_t> tcp_closes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return tcp_closes_;
  }
  std::vector<uint32_t> udp_closes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return udp_closes_;
  }
  std::vector<WNET_EVENT*> freed() {
    std::lock_guard<std::mutex> hold(mutex_);
    return freed_;
  }
  uint32_t set_send_queue() {
    std::lock_guard<std::mutex> hold(mutex_);
    return set_send_queue_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    writes_.clear();
    tcp_closes_.clear();
    udp_closes_.clear();
    freed_.clear();
  }

 private:
  uint32_t Add(char channel, uint32_t sock, const uint8_t* data, int length, uint32_t ip = 0, uint16_t port = 0) {
    std::lock_guard<std::mutex> hold(mutex_);
    writes_.push_back({channel, sock, std::vector<uint8_t>(data, data + length), ip, port});
    return WNET_OK;
  }
  template <class T>
  uint32_t Note(std::vector<T>* list, T value) {
    std::lock_guard<std::mutex> hold(mutex_);
    list->push_back(value);
    return WNET_OK;
  }

  std::mutex mutex_;
  std::vector<Write> writes_;
  std::vector<uint32_t> tcp_closes_;
  std::vector<uint32_t> udp_closes_;
  std::vector<WNET_EVENT*> freed_;
  uint32_t set_send_queue_ = 0;
};

std::vector<uint8_t> SessionDispatchHead(uint16_t size, uint16_t dst, uint8_t type, uint8_t version = 3) {
  std::vector<uint8_t> out(SESSION_HEAD_LEN);
  WriteSessionHead(out.data(), size, dst, type, version);
  return out;
}
std::vector<uint8_t> HeadOnly(uint16_t dst, uint8_t type) { return SessionDispatchHead(5, dst, type); }
std::vector<uint8_t> SessionDispatchRequest() {
  std::vector<uint8_t> out = SessionDispatchHead(13, 0, SESSION_PACKET_REQ);
  const uint8_t body[] = {0x31, 0x00, 0x14, 0x00, 0x58, 0, 1, 2};
  out.insert(out.end(), body, body + sizeof body);
  return out;
}
std::vector<uint8_t> Rereq(uint16_t dst, uint16_t src) {
  std::vector<uint8_t> out(SESSION_REREQ_LEN);
  BuildSessionRereq(out.data(), dst, 3, 20, src, 1, 0, 0);
  return out;
}
std::vector<uint8_t> Ping(uint8_t type, uint16_t size, size_t length) {
  std::vector<uint8_t> out(SESSION_PING_LEN);
  BuildSessionPing(out.data(), type, 0x0100007F, 0x12345678);
  SessionWriteU16(out.data(), size);
  out.resize(length, 0);
  return out;
}

constexpr uint32_t kPeerIp = 0x0100007F;  // 127.0.0.1 as held in memory
constexpr uint16_t kPeerPort = 9000;
constexpr uint32_t kSessionSock = 300;

class SessionDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    factory_.UseNetwork(&net_);
    manager_ = std::make_unique<CWSessionManager>(&outer_, &factory_);
    sessiontest::FakeTimerManager* timers = factory_.fake_timers.get();
    manager_->GetGlobalConfig()->SetClock([timers] { return timers->Now(); });
    manager_->GetGlobalConfig()->SetConnectorFactory(
        [](CSessionGlobalConfig*, IConnectorNotify*) -> std::unique_ptr<ISessionConnector> {
          return std::make_unique<sessiontest::IdleConnector>();
        });
    ASSERT_EQ(manager_->Start(&factory_, FALSE), S_OK);
  }
  void TearDown() override { manager_->Stop(); }

  // A connected session over `sock`, as the connector would hand it over.
  uint16_t Bound(uint16_t addr_type, uint32_t sock, uint32_t session_type = 1) {
    const uint16_t id = manager_->CreateSession3("x", session_type, 20, sink_.notify(), 0, FALSE);
    if (id == 0) return 0;
    ServerAddrItem item{kPeerIp, kPeerPort, addr_type};
    CWSession* session = manager_->GetSessionObject(id);
    session->OnSessionConnectSucceed(item, CSessionSecurityFacroty::CreateSecurity(0), 3, 0, 77, sock, kPeerIp, 5000);
    // The report is applied on the manager thread, which sets the state
    // before it queues the event: wait for the event itself.
    SESSION_EVENT* created = nullptr;
    if (!sessiontest::WaitFor([&] { return (created = manager_->GetEvent(id)) != nullptr; }, 2000)) return 0;
    if (created->nEventType != SESSION_EVENT_CREATED || session->GetState() != SESSION_STATE_CONNECTED) {
      manager_->FreeEvent(id, created);
      return 0;
    }
    manager_->FreeEvent(id, created);
    return id;
  }
  WNET_EVENT* Event(uint32_t type, uint32_t sock, uint64_t user, std::vector<uint8_t> bytes, uint32_t ip = kPeerIp,
                    uint16_t port = kPeerPort) {
    buffers_.push_back(std::move(bytes));
    auto event = std::make_unique<WNET_EVENT>();
    event->nEventType = type;
    event->nSockID = sock;
    event->pData = buffers_.back().empty() ? nullptr : buffers_.back().data();
    event->nDataLen = static_cast<uint32_t>(buffers_.back().size());
    event->dwRemoteIP = ip;
    event->wRemotePort = port;
    event->dwLocalIP = kPeerIp;
    event->wLocalPort = 5000;
    event->u64UserData = user;
    events_.push_back(std::move(event));
    return events_.back().get();
  }
  bool Contains(const std::vector<uint32_t>& list, uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  }

  NullOuter outer_;
  TestFactory factory_{true};
  ScriptedNetwork net_;
  std::unique_ptr<CWSessionManager> manager_;
  EventSink sink_;
  std::vector<std::vector<uint8_t>> buffers_;
  std::vector<std::unique_ptr<WNET_EVENT>> events_;
};

enum UserValue { kUnbound, kBound, kNoSession, kRawApp };

struct TcpCase {
  const char* name;
  uint32_t event_type;
  UserValue user;
  std::vector<uint8_t> (*bytes)(uint16_t bound_id);
  bool closes;
  const char* log;
  int session_answer;  // out-of-band packet type the session writes, or -1
  bool refusal;
};

std::vector<uint8_t> Nothing(uint16_t) { return {}; }
std::vector<uint8_t> HeartbeatTo(uint16_t id) { return HeadOnly(id, SESSION_PACKET_HEARTBEAT); }
std::vector<uint8_t> HeartbeatToNobody(uint16_t) { return HeadOnly(999, SESSION_PACKET_HEARTBEAT); }
std::vector<uint8_t> RequestPacket(uint16_t) { return SessionDispatchRequest(); }
std::vector<uint8_t> ShortRequest(uint16_t) { return HeadOnly(0, SESSION_PACKET_REQ); }
std::vector<uint8_t> RereqToNobody(uint16_t) { return Rereq(4444, 88); }
std::vector<uint8_t> RereqToSession(uint16_t id) { return Rereq(id, 88); }
std::vector<uint8_t> ShortRereq(uint16_t id) {
  std::vector<uint8_t> out = Rereq(id, 88);
  out.resize(11);
  return out;
}

TEST_F(SessionDispatchTest, TcpEventTypeByUserValueByPacket) {
  const TcpCase cases[] = {
      {"send complete, unbound", WNET_EVENT_TCP_SEND_COMPLETE, kUnbound, Nothing, true, nullptr, -1, false},
      {"send complete, bound", WNET_EVENT_TCP_SEND_COMPLETE, kBound, Nothing, false, nullptr, -1, false},
      {"send complete, no such session", WNET_EVENT_TCP_SEND_COMPLETE, kNoSession, Nothing, true, nullptr, -1,
       false},
      {"data, bound", WNET_EVENT_TCP_DATA, kBound, HeartbeatTo, false, nullptr, SESSION_PACKET_HEARTBEATACK, false},
      {"data, no such session", WNET_EVENT_TCP_DATA, kNoSession, HeartbeatToNobody, true,
       "OnTcpRecvComplete,not found session,sessionid = 999,", -1, false},
      {"data, unbound request for no application", WNET_EVENT_TCP_DATA, kUnbound, RequestPacket, true,
       "Failed to verify session request,sock = ", -1, true},
      {"data, unbound 5-byte request", WNET_EVENT_TCP_DATA, kUnbound, ShortRequest, true, nullptr, -1, false},
      {"data, unbound re-request for no session", WNET_EVENT_TCP_DATA, kUnbound, RereqToNobody, true,
       "OnTcpRecvComplete,invalid session rereq,src sessionid = 88,dst sessionid = 4444,", -1, true},
      {"data, unbound re-request for a session", WNET_EVENT_TCP_DATA, kUnbound, RereqToSession, true,
       "Session is not accepted,so reject reconnect request", -1, true},
      {"data, unbound 11-byte re-request", WNET_EVENT_TCP_DATA, kUnbound, ShortRereq, true, nullptr, -1, false},
      {"data, raw application's socket", WNET_EVENT_TCP_DATA, kRawApp, HeartbeatTo, true, nullptr, -1, false},
      {"closed, bound", WNET_EVENT_TCP_CLOSED, kBound, Nothing, true, "tcp sock closed,so session disconnect", -1,
       false},
      {"closed, unbound", WNET_EVENT_TCP_CLOSED, kUnbound, Nothing, true, nullptr, -1, false},
      {"accepted", WNET_EVENT_TCP_ACCEPTED, kUnbound, Nothing, false, "Tcp Accept,sock = ", -1, false},
      {"listen failed", WNET_EVENT_TCP_LISTEN_ERROR, kUnbound, Nothing, false, "Tcp Listern Failed,sock = ", -1,
       false},
      {"connected", WNET_EVENT_TCP_CONNECTED, kUnbound, Nothing, false, nullptr, -1, false},
  };
  for (const TcpCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t id = Bound(SESSION_ADDR_TCP, kSessionSock);
    ASSERT_NE(id, 0);
    net_.Clear();
    LogCapture log;
    uint64_t user = 0;
    uint32_t sock = 301;
    switch (c.user) {
      case kUnbound: break;
      case kBound: user = id; sock = kSessionSock; break;
      case kNoSession: user = 999; sock = 302; break;
      case kRawApp: user = 0x10000 + id; sock = 303; break;
    }
    WNET_EVENT* event = Event(c.event_type, sock, user, c.bytes(id));
    BOOL free_flag = FALSE;
    EXPECT_TRUE(manager_->OnTcpNetworkMsg(sock, event, &free_flag));
    EXPECT_TRUE(free_flag) << "no TCP event is kept";
    EXPECT_EQ(Contains(net_.tcp_closes(), sock), c.closes);
    if (c.log != nullptr) {
      EXPECT_TRUE(log.Contains(c.log)) << c.log;
    }
    bool answered = false;
    bool refused = false;
    for (const auto& w : net_.writes()) {
      if (w.channel == 'o' && w.sock == sock && w.bytes.size() == 5 && (w.bytes[4] >> 4) == c.session_answer) {
        answered = true;
      }
      SessionAckBody ack{};
      // A session's refusal carries its own last received number (none
      // yet); the manager's, for a session that does not exist, zero.
      const uint16_t last_recv = c.bytes == RereqToSession ? 0xFFFF : 0;
      if (w.channel == 't' && w.sock == sock && ParseSessionAck(w.bytes.data(), static_cast<uint32_t>(w.bytes.size()),
                                                                &ack)) {
        refused = ack.bResult == SESSION_ACK_REFUSED && SessionReadU16(w.bytes.data() + 2) == 88 &&
                  ack.wLastRecvSeq == last_recv && ack.bSecurityType == 0;
      }
    }
    EXPECT_EQ(answered, c.session_answer >= 0);
    EXPECT_EQ(refused, c.refusal);
    if (c.event_type == WNET_EVENT_TCP_CLOSED && c.user == kBound) {
      SESSION_EVENT* lost = manager_->GetEvent(id);
      ASSERT_NE(lost, nullptr);
      EXPECT_EQ(lost->nEventType, SESSION_EVENT_RECONNECTING);
      manager_->FreeEvent(id, lost);
    }
    manager_->CloseSession(id);
  }
}

struct UdpCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint64_t user;
  bool answered;  // a 13-byte ping reply
  bool refusal;
  const char* log;
};

TEST_F(SessionDispatchTest, UdpDatagramsByTypeAndLength) {
  const UdpCase cases[] = {
      {"13-byte ping", Ping(SESSION_PACKET_PING, 13, 13), 0, true, false, nullptr},
      {"ping on a socket with a user value", Ping(SESSION_PACKET_PING, 13, 13), 0x12345, true, false, nullptr},
      {"12-byte ping", Ping(SESSION_PACKET_PING, 12, 12), 0, false, false, nullptr},
      {"14-byte ping", Ping(SESSION_PACKET_PING, 14, 14), 0, false, false, nullptr},
      {"ping reply", Ping(SESSION_PACKET_PINGREP, 13, 13), 0, false, false, nullptr},
      {"4 bytes", {0, 4, 0, 0}, 0, false, false, "OnUdpRecvComplete,error data,sessionid = 0,sock = 5,datalen = 4."},
      {"size field disagrees", Ping(SESSION_PACKET_PING, 12, 13), 0, false, false, nullptr},
      {"re-request for no session", Rereq(4444, 88), 0, false, true, nullptr},
      {"request", SessionDispatchRequest(), 0, false, false, "Failed to verify session request,sock = "},
  };
  for (const UdpCase& c : cases) {
    SCOPED_TRACE(c.name);
    net_.Clear();
    LogCapture log;
    WNET_EVENT* event = Event(WNET_EVENT_UDP_DATA, 5, c.user, c.bytes, 0x0201A8C0, 4321);
    BOOL free_flag = FALSE;
    EXPECT_TRUE(manager_->OnUdpNetworkMsg(5, event, &free_flag));
    EXPECT_TRUE(free_flag);
    bool answered = false;
    bool refused = false;
    for (const auto& w : net_.writes()) {
      if (w.channel != 'u' || w.sock != 5 || w.ip != 0x0201A8C0 || w.port != 4321) continue;
      if (w.bytes.size() == 13 && (w.bytes[4] >> 4) == SESSION_PACKET_PINGREP) {
        answered = std::equal(w.bytes.begin() + 5, w.bytes.end(), c.bytes.begin() + 5);
      }
      SessionAckBody ack{};
      if (ParseSessionAck(w.bytes.data(), static_cast<uint32_t>(w.bytes.size()), &ack)) {
        refused = ack.bResult == SESSION_ACK_REFUSED && SessionReadU16(w.bytes.data() + 2) == 88 &&
                  ack.wSrcSessionID == 4444;
      }
    }
    EXPECT_EQ(answered, c.answered);
    EXPECT_EQ(refused, c.refusal);
    if (c.log != nullptr) {
      EXPECT_TRUE(log.Contains(c.log)) << c.log;
    }
    EXPECT_TRUE(net_.udp_closes().empty());
  }
}

TEST_F(SessionDispatchTest, UdpSocketCloseByUserValue) {
  LogCapture log;
  BOOL free_flag = FALSE;
  manager_->OnUdpNetworkMsg(5, Event(WNET_EVENT_UDP_CLOSED, 5, 0, {}), &free_flag);
  EXPECT_TRUE(log.Contains("Listen sock closed."));
  EXPECT_TRUE(net_.udp_closes().empty()) << "a listen socket is its listener's to close";
  manager_->OnUdpNetworkMsg(6, Event(WNET_EVENT_UDP_CLOSED, 6, 0x10004, {}), &free_flag);
  EXPECT_EQ(net_.udp_closes(), std::vector<uint32_t>{6});
}

// ---- the UDP side of a session

class UdpSessionTest : public SessionDispatchTest {
 protected:
  static constexpr uint32_t kUdpSock = 5;
  void SetUp() override {
    SessionDispatchTest::SetUp();
    id_ = Bound(SESSION_ADDR_UDP, kUdpSock);
    ASSERT_NE(id_, 0);
    net_.Clear();
  }
  WNET_EVENT* Datagram(std::vector<uint8_t> bytes, uint16_t port = kPeerPort) {
    SessionWriteU16(bytes.data(), static_cast<uint16_t>(bytes.size()));
    return Event(WNET_EVENT_UDP_DATA, kUdpSock, 0, std::move(bytes), kPeerIp, port);
  }
  uint16_t id_ = 0;
};

TEST_F(UdpSessionTest, DatagramStaysInItsSocketEventUntilTheEventIsFreed) {
  std::vector<uint8_t> bytes = SessionDispatchHead(0, id_, SESSION_PACKET_DATA);
  bytes.insert(bytes.end(), {'h', 'i'});
  WNET_EVENT* datagram = Datagram(bytes);
  BOOL free_flag = TRUE;
  manager_->OnUdpNetworkMsg(kUdpSock, datagram, &free_flag);
  EXPECT_FALSE(free_flag) << "the session event holds the datagram";
  SESSION_EVENT* event = manager_->GetEvent(id_);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->nEventType, SESSION_EVENT_DATA);
  ASSERT_EQ(event->nDataLen, 2u);
  EXPECT_EQ(event->pData, datagram->pData + 5);
  EXPECT_TRUE(net_.freed().empty());
  manager_->FreeEvent(id_, event);
  EXPECT_EQ(net_.freed(), std::vector<WNET_EVENT*>{datagram});
}

TEST_F(UdpSessionTest, HeartbeatIsAnsweredToThePeerAddress) {
  BOOL free_flag = FALSE;
  manager_->OnUdpNetworkMsg(kUdpSock, Datagram(HeadOnly(id_, SESSION_PACKET_HEARTBEAT)), &free_flag);
  auto writes = net_.writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].channel, 'u');
  EXPECT_EQ(writes[0].bytes, HeadOnly(77, SESSION_PACKET_HEARTBEATACK));
  EXPECT_EQ(writes[0].ip, kPeerIp);
  EXPECT_EQ(writes[0].port, kPeerPort);
}

TEST_F(UdpSessionTest, CreatedSessionKeepsItsPeerAddressWhenAnotherWrites) {
  LogCapture log;
  BOOL free_flag = FALSE;
  manager_->OnUdpNetworkMsg(kUdpSock, Datagram(HeadOnly(id_, SESSION_PACKET_HEARTBEAT), 9999), &free_flag);
  EXPECT_TRUE(log.Contains("Session Remote Addr Changed,sessionid = " + std::to_string(id_) +
                           ",Old IP = 127.0.0.1,Port = 9000,New IP = 127.0.0.1,Port = 9999."));
  ASSERT_EQ(manager_->Send(id_, reinterpret_cast<const uint8_t*>("x"), 1), S_OK);
  auto writes = net_.writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().port, kPeerPort);
  EXPECT_EQ(writes.back().bytes.size(), 6u) << "a type-1 data packet has the 5-byte head";
}

TEST_F(UdpSessionTest, CloseSendsThreeByesAndClosesTheSocket) {
  ASSERT_EQ(manager_->CloseSession(id_), S_OK);
  int byes = 0;
  for (const auto& w : net_.writes()) {
    if (w.channel == 'u' && w.bytes == HeadOnly(77, SESSION_PACKET_BYE)) ++byes;
  }
  EXPECT_EQ(byes, 3);
  EXPECT_EQ(net_.udp_closes(), std::vector<uint32_t>{kUdpSock});
}

TEST_F(UdpSessionTest, FullSendQueueDoublesItAndAsksToRetry) {
  net_.udp_send_result = WNET_BUFFER_FULL;
  LogCapture log;
  EXPECT_EQ(manager_->Send(id_, reinterpret_cast<const uint8_t*>("x"), 1), SESSION_E_PENDING);
  EXPECT_EQ(net_.set_send_queue(), 131072u);
  EXPECT_TRUE(log.Contains("Adjust session sock send buffer,sessionid = " + std::to_string(id_) +
                           ",sock = 5,old size = 65536,current size = 131072."));
  net_.udp_send_queue = 262144;
  net_.Clear();
  EXPECT_EQ(manager_->Send(id_, reinterpret_cast<const uint8_t*>("x"), 1), SESSION_E_PENDING);
  EXPECT_EQ(net_.set_send_queue(), 131072u) << "not grown past 262144";
}

TEST_F(UdpSessionTest, ByeClosesTheSessionOnce) {
  BOOL free_flag = FALSE;
  manager_->OnUdpNetworkMsg(kUdpSock, Datagram(HeadOnly(id_, SESSION_PACKET_BYE)), &free_flag);
  manager_->OnUdpNetworkMsg(kUdpSock, Datagram(HeadOnly(id_, SESSION_PACKET_BYE)), &free_flag);
  int closed = 0;
  while (SESSION_EVENT* event = manager_->GetEvent(id_)) {
    if (event->nEventType == SESSION_EVENT_CLOSED) ++closed;
    manager_->FreeEvent(id_, event);
  }
  EXPECT_EQ(closed, 1);
}

}  // namespace
