// The relay between real framing processors: a host and viewers whose
// messages go through the relay as the session layer would carry them.
#include "tools/meeting_server/sharing/sharing_relay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/tests/vncmp_test_support.h"

using namespace meetingserver;
using vncmptest::Reader;
using vncmptest::ScriptWriter;

namespace {

using Bytes = std::vector<uint8_t>;
const _GUID kRoom = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

// One client end: its processor's output goes to the relay as `session`.
struct End {
  End(uint16_t s, vncmptest::CountingAllocator& pool) : session(s) {
    EXPECT_TRUE(processor.Init(&pool, &reader, &writer, 1u << 22, false));
  }
  uint16_t session;
  Reader reader;
  ScriptWriter writer;
  vncmp::CVncMPMsgProcessor processor;
};

struct Net {
  vncmptest::CountingAllocator pool;
  // These tests look at the relaying itself, without the handshake replay.
  SharingRelay relay{SharingRelayOptions{1002, 1, false}};
  std::map<uint16_t, std::unique_ptr<End>> ends;

  End& Add(uint16_t session) { return *(ends[session] = std::make_unique<End>(session, pool)); }
  // Carries every client's output through the relay to its receivers.
  void Pump() {
    for (bool moved = true; moved;) {
      moved = false;
      for (auto& [session, end] : ends) {
        auto sent = std::move(end->writer.sent);
        end->writer.sent.clear();
        for (const Bytes& m : sent) {
          moved = true;
          Deliver(relay.OnMessage(session, m.data(), static_cast<uint32_t>(m.size())));
        }
      }
    }
  }
  void Deliver(const std::vector<SharingRelay::Send>& out) {
    for (const auto& s : out) {
      auto it = ends.find(s.session);
      ASSERT_NE(it, ends.end());
      it->second->processor.ProcessMsg(s.bytes.data(), static_cast<uint32_t>(s.bytes.size()));
    }
  }
};

TEST(SharingRelayTest, HostLoginTable) {
  struct Case {
    const char* name;
    uint16_t refuse;
    uint32_t check;
    uint8_t version;
    uint16_t result;
  };
  const Case cases[] = {
      {"accepted, version 1", 0, 1002, 1, 0},
      {"accepted, version 0", 0, 1002, 0, 0},
      {"refused on command", 7, 1002, 1, 7},
      {"wrong check code", 0, 999, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Net net;
    net.relay.SetVersion(c.version);
    if (c.refuse != 0) net.relay.RefuseNextHost(c.refuse);
    End& host = net.Add(1);
    host.processor.WriteHostReq(kRoom, 501, c.check);
    net.Pump();
    EXPECT_EQ(host.reader.last, vncmp::kMsgHostRep);
    EXPECT_EQ(host.reader.result, c.result);
    EXPECT_EQ(host.reader.version, c.version);
    EXPECT_EQ(std::memcmp(&host.reader.guid, &kRoom, sizeof kRoom), 0);
  }
}

TEST(SharingRelayTest, RelaysDataBothWaysAndReportsViewers) {
  Net net;
  End& host = net.Add(1);
  End& viewer1 = net.Add(2);
  End& viewer2 = net.Add(3);
  host.processor.WriteHostReq(kRoom, 501, 1002);
  net.Pump();
  viewer1.processor.WriteViewReq(kRoom, 601, 999, 1002);  // not the host's user id
  net.Pump();
  EXPECT_EQ(viewer1.reader.result, 3);
  viewer1.processor.WriteViewReq(kRoom, 601, 501, 1002);
  viewer2.processor.WriteViewReq(kRoom, 602, 501, 1002);
  net.Pump();
  EXPECT_EQ(viewer1.reader.last, vncmp::kMsgViewRep);
  EXPECT_EQ(viewer1.reader.result, 0);
  EXPECT_EQ(host.reader.feedback[0], 2) << "the host hears of both viewers";

  Bytes frame(3 * vncmp::kMaxPiecePayload, 0);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
  host.processor.WriteData(frame.data(), static_cast<uint32_t>(frame.size()));
  const Bytes key{4, 0, 0, 0, 1, 0, 0, 0x61};
  viewer2.processor.WriteData(key.data(), static_cast<uint32_t>(key.size()));
  net.Pump();
  for (End* v : {&viewer1, &viewer2}) {
    ASSERT_EQ(v->reader.chunks.size(), 1u);
    EXPECT_TRUE(v->reader.chunks[0] == frame);
  }
  ASSERT_EQ(host.reader.chunks.size(), 1u);
  EXPECT_EQ(host.reader.chunks[0], key);

  // A viewer's flow command reaches the host with the server's total.
  Bytes fb(vncmp::kFeedBackSize, 0);
  fb[0] = 0x05, fb[1] = 0x13, fb[10] = 2;
  net.Deliver(net.relay.OnMessage(3, fb.data(), static_cast<uint32_t>(fb.size())));
  EXPECT_EQ(host.reader.feedback[3], 2);
  EXPECT_EQ(host.reader.feedback[0], 2);

  viewer1.processor.WriteViewBye(kRoom, 601, 501);
  net.Pump();
  EXPECT_EQ(host.reader.last, vncmp::kMsgFeedBack);
  EXPECT_EQ(host.reader.feedback[0], 1);
  host.processor.WriteHostBye(kRoom, 501);
  net.Pump();
  EXPECT_EQ(viewer2.reader.last, vncmp::kMsgHostBye);
  EXPECT_EQ(viewer2.reader.value1, 501u);
}

// A service configured with a flow command sends it with its own FeedBacks
// (viewer joins and leaves); a viewer's own command still wins.
TEST(SharingRelayTest, ConfiguredFlowCommandGoesWithTheServicesFeedBacks) {
  for (const uint16_t flow : {uint16_t{0}, uint16_t{1}, uint16_t{2}}) {
    SCOPED_TRACE(flow);
    Net net;
    SharingRelayOptions options{1002, 1, false};
    options.flow_command = flow;
    net.relay = SharingRelay(options);
    End& host = net.Add(1);
    End& viewer = net.Add(2);
    host.processor.WriteHostReq(kRoom, 501, 1002);
    viewer.processor.WriteViewReq(kRoom, 601, 501, 1002);
    net.Pump();
    EXPECT_EQ(host.reader.feedback[0], 1);
    EXPECT_EQ(host.reader.feedback[3], flow) << "on the join";
    Bytes fb(vncmp::kFeedBackSize, 0);
    fb[0] = 0x05, fb[1] = 0x13, fb[10] = 1;
    net.Deliver(net.relay.OnMessage(2, fb.data(), static_cast<uint32_t>(fb.size())));
    EXPECT_EQ(host.reader.feedback[3], 1) << "the viewer's own";
    viewer.processor.WriteViewBye(kRoom, 601, 501);
    net.Pump();
    EXPECT_EQ(host.reader.feedback[0], 0);
    EXPECT_EQ(host.reader.feedback[3], flow) << "on the leave";
  }
}

TEST(SharingRelayTest, DroppedPieceCostsTheViewerOneMessage) {
  Net net;
  End& host = net.Add(1);
  End& viewer = net.Add(2);
  host.processor.WriteHostReq(kRoom, 501, 1002);
  viewer.processor.WriteViewReq(kRoom, 601, 501, 1002);
  net.Pump();
  net.relay.DropNextPiece(1);
  const Bytes first(3 * vncmp::kMaxPiecePayload, 1), second(2 * vncmp::kMaxPiecePayload, 2);
  host.processor.WriteData(first.data(), static_cast<uint32_t>(first.size()));
  host.processor.WriteData(second.data(), static_cast<uint32_t>(second.size()));
  net.Pump();
  EXPECT_EQ(net.relay.dropped(), 1u);
  ASSERT_EQ(viewer.reader.chunks.size(), 1u);
  EXPECT_TRUE(viewer.reader.chunks[0] == second);
}

TEST(SharingRelayTest, LateViewersGetTheHostsHandshakeAndOnlyTheFirstAnswersIt) {
  Net net;
  net.relay = SharingRelay(SharingRelayOptions{1002, 1, true});
  End& host = net.Add(1);
  End& first = net.Add(2);
  End& late = net.Add(3);
  host.processor.WriteHostReq(kRoom, 501, 1002);
  net.Pump();
  const Bytes version = {'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n'};
  host.processor.WriteData(version.data(), static_cast<uint32_t>(version.size()));
  net.Pump();  // nobody watches yet
  first.processor.WriteViewReq(kRoom, 601, 501, 1002);
  net.Pump();
  ASSERT_EQ(first.reader.chunks.size(), 1u) << "the version, replayed";
  EXPECT_EQ(first.reader.chunks[0], version);
  // The first viewer's answers drive the host's handshake.
  const Bytes answers[] = {version, {1}, {1}};
  const Bytes host_replies[] = {{1, 1}, {0, 0, 0, 0}, Bytes(24 + 4, 7)};
  for (int i = 0; i < 3; ++i) {
    first.processor.WriteData(answers[i].data(), static_cast<uint32_t>(answers[i].size()));
    net.Pump();
    host.processor.WriteData(host_replies[i].data(), static_cast<uint32_t>(host_replies[i].size()));
    net.Pump();
  }
  EXPECT_EQ(host.reader.chunks.size(), 3u);
  EXPECT_EQ(first.reader.chunks.size(), 4u);
  // A later viewer gets all four handshake messages; its own answers stay
  // with the relay, its input after them reaches the host.
  late.processor.WriteViewReq(kRoom, 602, 501, 1002);
  net.Pump();
  ASSERT_EQ(late.reader.chunks.size(), 4u);
  EXPECT_EQ(late.reader.chunks[3], host_replies[2]);
  for (const Bytes& a : answers) late.processor.WriteData(a.data(), static_cast<uint32_t>(a.size()));
  const Bytes key{4, 1, 0, 0, 0, 0, 0, 0x61};
  late.processor.WriteData(key.data(), static_cast<uint32_t>(key.size()));
  net.Pump();
  ASSERT_EQ(host.reader.chunks.size(), 4u);
  EXPECT_EQ(host.reader.chunks[3], key);
  // Frames after the handshake go live to both, and are not kept.
  const Bytes frame(2 * vncmp::kMaxPiecePayload + 5, 9);
  host.processor.WriteData(frame.data(), static_cast<uint32_t>(frame.size()));
  net.Pump();
  EXPECT_TRUE(first.reader.chunks.back() == frame);
  EXPECT_TRUE(late.reader.chunks.back() == frame);
}

// A participant starts watching when the room says the desktop is shared,
// which can be before the sharer's host has logged in here: such a viewer
// waits, and the host's login answers it.
TEST(SharingRelayTest, ViewersThatAskBeforeTheHostAreAnsweredWhenItLogsIn) {
  Net net;
  net.relay = SharingRelay(SharingRelayOptions{1002, 1, true});
  End& early = net.Add(1);    // asks for the host that comes
  End& other = net.Add(2);    // asks for another user
  End& gone = net.Add(3);     // closes its session while waiting
  End& said_bye = net.Add(4); // says good-bye while waiting
  End& bad = net.Add(5);      // wrong check code: refused at once
  End& host = net.Add(9);
  early.processor.WriteViewReq(kRoom, 601, 501, 1002);
  other.processor.WriteViewReq(kRoom, 602, 777, 1002);
  gone.processor.WriteViewReq(kRoom, 603, 501, 1002);
  said_bye.processor.WriteViewReq(kRoom, 604, 501, 1002);
  bad.processor.WriteViewReq(kRoom, 605, 501, 1);
  net.Pump();
  for (End* e : {&early, &other, &gone, &said_bye}) EXPECT_EQ(e->reader.last, 0) << "session " << e->session;
  EXPECT_EQ(bad.reader.last, vncmp::kMsgViewRep);
  EXPECT_EQ(bad.reader.result, 1);
  // Nothing a waiting viewer sends reaches anyone.
  const Bytes key{4, 1, 0, 0, 0, 0, 0, 0x61};
  early.processor.WriteData(key.data(), static_cast<uint32_t>(key.size()));
  net.Pump();
  EXPECT_EQ(net.relay.relayed(), 0u);
  EXPECT_TRUE(net.relay.OnClosed(3).empty());
  said_bye.processor.WriteViewBye(kRoom, 604, 501);
  net.Pump();

  host.processor.WriteHostReq(kRoom, 501, 1002);
  net.Pump();
  EXPECT_EQ(host.reader.result, 0);
  EXPECT_EQ(early.reader.last, vncmp::kMsgViewRep);
  EXPECT_EQ(early.reader.result, 0);
  EXPECT_EQ(other.reader.last, vncmp::kMsgViewRep);
  EXPECT_EQ(other.reader.result, 3);
  EXPECT_EQ(gone.reader.last, 0);
  EXPECT_EQ(said_bye.reader.last, 0);
  EXPECT_EQ(net.relay.ViewerCount(kRoom), 1u);
  EXPECT_EQ(host.reader.feedback[0], 1) << "the host hears of its one viewer";
  // The early viewer drives the host's handshake, as a viewer that came
  // after the host would.
  const Bytes version = {'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n'};
  host.processor.WriteData(version.data(), static_cast<uint32_t>(version.size()));
  net.Pump();
  ASSERT_EQ(early.reader.chunks.size(), 1u);
  EXPECT_EQ(early.reader.chunks[0], version);
  early.processor.WriteData(version.data(), static_cast<uint32_t>(version.size()));
  net.Pump();
  ASSERT_EQ(host.reader.chunks.size(), 1u);
  EXPECT_EQ(host.reader.chunks[0], version);
}

TEST(SharingRelayTest, ClosedHostSaysByeToViewersAndStrangersAreIgnored) {
  Net net;
  End& host = net.Add(1);
  End& viewer = net.Add(2);
  net.Add(3);
  const Bytes data = {1, 2, 3};
  net.ends[3]->processor.WriteData(data.data(), 3);
  net.Pump();  // not logged in: nothing relayed
  EXPECT_EQ(net.relay.relayed(), 0u);
  host.processor.WriteHostReq(kRoom, 501, 1002);
  viewer.processor.WriteViewReq(kRoom, 601, 501, 1002);
  net.Pump();
  net.Deliver(net.relay.OnClosed(1));
  EXPECT_EQ(viewer.reader.last, vncmp::kMsgHostBye);
  EXPECT_EQ(net.relay.OnClosed(2).size(), 0u);
  const Bytes junk = {0x04, 0x13};
  EXPECT_TRUE(net.relay.OnMessage(9, junk.data(), 2).empty());
}

}  // namespace
