// The order of a data ack and the event of the packet it acknowledges: a
// received type-0 packet is numbered and acknowledged before its event can
// reach the owner, so an answer the owner sends to it can never reach the
// peer ahead of the ack. A socket layer that looks into the session's event
// queue at the moment the ack is written shows what the owner could already
// see.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/tests/session_harness.h"
#include "vezororod/sessionmanager/tests/session_peer_driver.h"

using sessiontest::JsonInt;
using sessiontest::ManagerHarness;
using sessiontest::SessionPeer;
using sessiontest::WnetNetwork;

namespace {

// The real socket layer; before each data ack it goes through, it calls
// the probe (on the thread that writes the ack).
class AckProbeNetwork : public WnetNetwork {
 public:
  void SetProbe(std::function<void()> probe) {
    std::lock_guard<std::mutex> hold(mutex_);
    probe_ = std::move(probe);
  }
  uint32_t TCP_Send(uint32_t sock, const uint8_t* data, int length) override {
    Probe(data, length);
    return WnetNetwork::TCP_Send(sock, data, length);
  }
  uint32_t TCP_SendOOB(uint32_t sock, const uint8_t* data, int length) override {
    Probe(data, length);
    return WnetNetwork::TCP_SendOOB(sock, data, length);
  }

 private:
  void Probe(const uint8_t* data, int length) {
    if (data == nullptr || length < static_cast<int>(SESSION_HEAD_LEN) || (data[4] >> 4) != SESSION_PACKET_DATAACK) return;
    std::lock_guard<std::mutex> hold(mutex_);
    if (probe_) probe_();
  }
  std::mutex mutex_;
  std::function<void()> probe_;
};

class SessionAckOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(SessionPeer::Python().empty()) << "python3 (Debian package python3) is missing";
    ASSERT_TRUE(peer_.Start()) << peer_.Error();
    h_.factory.UseNetwork(&network_);
    ASSERT_TRUE(h_.Start());
  }
  void TearDown() override { network_.SetProbe(nullptr); }

  AckProbeNetwork network_;
  SessionPeer peer_;
  ManagerHarness h_;
};

TEST_F(SessionAckOrderTest, TheAcknowledgedPacketIsNotDeliveredBeforeItsAck) {
  const uint16_t id = h_.Connect(peer_.Port(), 0);
  ASSERT_NE(id, 0);
  // What the owner could take while the ack was being written.
  std::vector<uint8_t> seen_at_ack;
  int acks = 0;
  network_.SetProbe([&] {
    ++acks;
    while (SESSION_EVENT* event = h_.manager().GetEvent(id)) {
      if (event->nEventType == SESSION_EVENT_DATA && event->nDataLen == 1) seen_at_ack.push_back(event->pData[0]);
      h_.Free(event);
    }
  });
  // Three packets in one write: the third is acknowledged as it arrives.
  ASSERT_TRUE(peer_.Ok(R"({"cmd":"send","coalesce":true,"packets":[)"
                       R"({"type":"data","payload":"41","seq":0},)"
                       R"({"type":"data","payload":"42","seq":1},)"
                       R"({"type":"data","payload":"43","seq":2}]})"));
  auto ack = peer_.WaitPacket("data_ack");
  ASSERT_TRUE(ack);
  EXPECT_EQ(JsonInt(*ack, "seq"), 2);
  network_.SetProbe(nullptr);
  EXPECT_EQ(acks, 1);
  EXPECT_EQ(seen_at_ack, (std::vector<uint8_t>{'A', 'B'})) << "the third packet's event came before its ack";

  // It follows the ack.
  SESSION_EVENT* third = h_.WaitEvent(id, SESSION_EVENT_DATA);
  ASSERT_NE(third, nullptr);
  ASSERT_EQ(third->nDataLen, 1u);
  EXPECT_EQ(third->pData[0], 'C');
  h_.Free(third);
  h_.manager().CloseSession(id);
}

}  // namespace
