// The media session: its login at creation and every 2000 ms until a reply
// (on the test's timer clock), the dispatch of V0 packets and TLV messages,
// the 8722 answer, the header flags and the byes.
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/wmultiavmp/session_executor.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/recording_sessions.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/test_media_session.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/test_services.h"

namespace {

using namespace wmultiavmp;
using MediaSessionBytes = std::vector<uint8_t>;
using mttest::TestMediaSession;
using mttest::WaitUntil;

// Fixture that ties a recording session manager and a test clock to the global interface and the
// executor centre. Members are destroyed in reverse order, so `global` goes before the services
// and sessions it was given. The executor centre is reached through GetInstance and outlives a
// single test, so TearDown destroys it while `sessions` still exists.
class MediaSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(global.Initialize(&services, nullptr, nullptr, nullptr, &sessions), S_OK);
    ASSERT_TRUE(CSessionExecutorCenter::GetInstance()->CheckInit(&sessions));
  }
  void TearDown() override { CSessionExecutorCenter::GetInstance()->Destroy(); }

  // A started session whose creation was announced.
  std::unique_ptr<TestMediaSession> Started(bool sender, bool stream_mode) {
    auto s = std::make_unique<TestMediaSession>(sender);
    s->SetGlobalInterface(&global, nullptr);
    // All eight bytes differ, so the login bytes checked in the tests show both the order of the
    // two numbers and their byte order.
    s->SetChannel(0x01020304, 0x0A0B0C0D);
    if (stream_mode) {
      s->SetClientVersion(1);
      s->SetStreamServerInfo("s1", "tok", "room;7", "TCP:127.0.0.1:1;", 1, 42);
    }
    EXPECT_TRUE(s->Start(5, "TCP:127.0.0.1:1;", 0));
    sessions.PushEvent(s->GetSessionID(), SESSION_EVENT_CREATED);
    // Leaves each test with one login already sent, so later counts go on from 1. EXPECT is used
    // because the ASSERT macros need a function that returns void.
    EXPECT_TRUE(WaitUntil([&] { return s->logins.load() == 1; }));
    return s;
  }
  // Messages sent on `id` so far.
  std::vector<MediaSessionBytes> SentOn(uint16_t id) {
    // One recorder serves all sessions of a test, the control session 42 included, so messages are
    // picked by id and stay in recorded order.
    std::vector<MediaSessionBytes> out;
    for (const auto& m : sessions.Sent()) {
      if (m.session_id == id) out.push_back(m.bytes);
    }
    return out;
  }

  mttest::RecordingSessions sessions;
  mttest::TestServices services;
  CGlobalInterface global;
};

TEST_F(MediaSessionTest, LoginRepeatsEvery2000msUntilAValidReply) {
  for (bool sender : {false, true}) {
    auto s = Started(sender, false);
    const uint16_t id = s->GetSessionID();
    // Byte 0 is 1 for a sender and 2 for a receiver, byte 1 is 0, then come the two SetChannel
    // numbers, high byte first: ten bytes in all.
    EXPECT_EQ(SentOn(id).front(), (MediaSessionBytes{static_cast<uint8_t>(sender ? 1 : 2), 0, 1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D}));
    services.Advance(CMediaSession::kLoginRetryMs);
    ASSERT_TRUE(WaitUntil([&] { return s->logins.load() == 2; }));
    // Replies of the wrong length are not replies: the retries go on.
    const uint8_t reply = sender ? 17 : 18;
    // Five and seven bytes, one below and one above the six of a valid reply. Both are pushed
    // before the clock moves, so the third login shows that neither ended the retries.
    sessions.PushEvent(id, SESSION_EVENT_DATA, {reply, 0, 0, 0, 0});
    sessions.PushEvent(id, SESSION_EVENT_DATA, {reply, 0, 0, 0, 0, 0, 0});
    services.Advance(CMediaSession::kLoginRetryMs);
    ASSERT_TRUE(WaitUntil([&] { return s->logins.load() == 3; }));
    EXPECT_FALSE(s->IsLoggedIn());
    // Six bytes with the second at 0 are a success: result 1 is reported and the login timer is
    // dropped.
    sessions.PushEvent(id, SESSION_EVENT_DATA, {reply, 0, 0, 0, 0, 0});
    ASSERT_TRUE(WaitUntil([&] { return s->Results().size() == 1; }));
    EXPECT_TRUE(s->IsLoggedIn());
    EXPECT_FALSE(s->HasLoginTimer());
    EXPECT_EQ(s->Results(), std::vector<int>{1});
    // Three more periods, 6000 ms on the test clock, would bring further logins if a timer still
    // ran. The wait below is meant to run out, hence its own short limit.
    services.Advance(3 * CMediaSession::kLoginRetryMs);
    EXPECT_FALSE(WaitUntil([&] { return s->logins.load() > 3; }, 50));
    s->Stop();
  }
}

TEST_F(MediaSessionTest, FailedLoginReplyStopsTheRetries) {
  auto s = Started(false, false);
  // The length is right, so this counts as a reply, but the second byte is 5 and not 0. It is
  // reported as result 0 and ends the timer although the session is not logged in.
  sessions.PushEvent(s->GetSessionID(), SESSION_EVENT_DATA, {18, 5, 0, 0, 0, 0});
  ASSERT_TRUE(WaitUntil([&] { return s->Results().size() == 1; }));
  EXPECT_EQ(s->Results().front(), 0);
  EXPECT_FALSE(s->IsLoggedIn());
  EXPECT_FALSE(s->HasLoginTimer());
}

TEST_F(MediaSessionTest, DispatchesV0PacketsAndTlvMessages) {
  auto v0 = Started(false, false);
  const uint16_t a = v0->GetSessionID();
  // Byte 0 picks the kind, 5 for av and 6 for qos, and the rest is passed on. Kind 9 and the
  // two-byte packet must leave no entry. The good packet pushed after them is the third one
  // awaited, so a wrongly delivered packet would show up in the list before it.
  sessions.PushEvent(a, SESSION_EVENT_DATA, {5, 'a', 'b'});
  sessions.PushEvent(a, SESSION_EVENT_DATA, {6, 'q', 'q'});
  sessions.PushEvent(a, SESSION_EVENT_DATA, {5, 'x'});  // shorter than 3 bytes
  sessions.PushEvent(a, SESSION_EVENT_DATA, {9, 'n', 'o'});
  sessions.PushEvent(a, SESSION_EVENT_DATA, {5, 'c', 'd'});
  ASSERT_TRUE(WaitUntil([&] { return v0->Got().size() == 3; }));
  EXPECT_EQ(v0->Got(), (std::vector<std::string>{"av:ab", "qos:qq", "av:cd"}));

  auto tlv = Started(false, true);
  const uint16_t b = tlv->GetSessionID();
  // Each item is a tag byte, a four-byte length with the high byte first, and the value. Here tag
  // 10 with length 1 carries message type 20, then tag 30 with length 2 carries "m1". Type 21 has
  // its data in tag 31 and type 24 in tag 40.
  sessions.PushEvent(b, SESSION_EVENT_DATA, {10, 0, 0, 0, 1, 20, 30, 0, 0, 0, 2, 'm', '1'});
  sessions.PushEvent(b, SESSION_EVENT_DATA, {10, 0, 0, 0, 1, 21, 31, 0, 0, 0, 1, 'q'});
  sessions.PushEvent(b, SESSION_EVENT_DATA, {10, 0, 0, 0, 1, 24, 40, 0, 0, 0, 1, 'v'});
  sessions.PushEvent(b, SESSION_EVENT_DATA, {10, 0, 0, 0, 1, 20});  // no data item
  // The length says 9 but one byte follows, so nothing is delivered, not even the byte that is
  // there.
  sessions.PushEvent(b, SESSION_EVENT_DATA, {10, 0, 0, 0, 1, 20, 30, 0, 0, 0, 9, 'x'});  // cut
  sessions.PushEvent(b, SESSION_EVENT_DATA, {10, 0, 0, 0, 1, 20, 30, 0, 0, 0, 2, 'm', '2'});
  ASSERT_TRUE(WaitUntil([&] { return tlv->Got().size() == 4; }));
  EXPECT_EQ(tlv->Got(), (std::vector<std::string>{"av:m1", "qos:q", "av:v", "av:m2"}));
}

TEST_F(MediaSessionTest, StreamServerSenderReplyAnswers8722OnTheControlSession) {
  auto s = Started(true, true);
  const uint16_t id = s->GetSessionID();
  // A sender login reply without its result item counts as failed.
  sessions.PushEvent(id, SESSION_EVENT_DATA, {10, 0, 0, 0, 1, 11});
  // 42 is the control session id that Started passes to SetStreamServerInfo; the answer goes there
  // and not to the media session `id`.
  ASSERT_TRUE(WaitUntil([&] { return SentOn(42).size() == 1; }));
  const MediaSessionBytes answer = SentOn(42)[0];
  EXPECT_EQ(std::string(answer.begin(), answer.end()),
            "<cmd id=\"8722\"><StreamID val=\"s1\" /><Send val=\"1\" /><Result val=\"0\" /></cmd>");
  EXPECT_EQ(s->Results(), std::vector<int>{0});
  EXPECT_FALSE(s->IsLoggedIn());
  // The login itself went to the stream server as a TLV sender login.
  const MediaSessionBytes login = SentOn(id).front();
  EXPECT_EQ(MediaSessionBytes(login.begin(), login.begin() + 6), (MediaSessionBytes{10, 0, 0, 0, 1, 10}));

  // The recorder still holds the sender's answer, so the count on 42 has to stay at 1. This reply
  // is message type 13 with a result item, tag 11, whose value 0 means success.
  auto r = Started(false, true);
  sessions.PushEvent(r->GetSessionID(), SESSION_EVENT_DATA, {10, 0, 0, 0, 1, 13, 11, 0, 0, 0, 1, 0});
  ASSERT_TRUE(WaitUntil([&] { return r->IsLoggedIn(); }));
  EXPECT_EQ(SentOn(42).size(), 1u) << "a receiver writes no 8722";
}

TEST_F(MediaSessionTest, ByesOnStop) {
  // A receiver says {4, 0} three times and a sender {3, 0} once; a session that never logged in
  // says nothing.
  struct Case {
    bool sender;
    bool logged_in;
    std::vector<MediaSessionBytes> byes;
  } cases[] = {
      {false, true, {{4, 0}, {4, 0}, {4, 0}}},
      {true, true, {{3, 0}}},
      {false, false, {}},
  };
  for (const Case& c : cases) {
    auto s = Started(c.sender, false);
    const uint16_t id = s->GetSessionID();
    if (c.logged_in) {
      sessions.PushEvent(id, SESSION_EVENT_DATA, {static_cast<uint8_t>(c.sender ? 17 : 18), 0, 0, 0, 0, 0});
      ASSERT_TRUE(WaitUntil([&] { return s->Results().size() == 1; }));
    }
    // Drops the login sent during Started, so that only the byes are left to compare.
    sessions.ClearSent();
    s->Stop();
    EXPECT_EQ(SentOn(id), c.byes) << c.sender << c.logged_in;
    EXPECT_FALSE(s->IsLoggedIn());
  }
}

TEST_F(MediaSessionTest, HeaderFlagsFollowTheConfiguration) {
  // Set before the session exists, so the value is in place whenever the session reads it. Only
  // the video key is set, which is why the audio version must stay 0.
  services.config.Set("zodivi.trans.videoheader.v1", "true");
  auto s = Started(false, false);
  ASSERT_TRUE(WaitUntil([&] { return s->GetVideoHeaderVer() == 1; }));
  EXPECT_EQ(s->GetAudioHeaderVer(), 0u);
}

TEST_F(MediaSessionTest, NoTimerServiceMeansNoLogin) {
  mttest::LogCapture log;
  mttest::TestServices other;
  other.refuse_timers = true;
  CGlobalInterface bare;
  ASSERT_LT(bare.Initialize(&other, nullptr, nullptr, nullptr, &sessions), 0);  // the session manager stays held
  TestMediaSession s(false);
  s.SetGlobalInterface(&bare, nullptr);
  ASSERT_TRUE(s.Start(5, "TCP:127.0.0.1:1;", 0));
  sessions.PushEvent(s.GetSessionID(), SESSION_EVENT_CREATED);
  // Waiting for this line proves that the created event was handled. Without it the login count
  // could be 0 merely because nothing had run yet.
  ASSERT_TRUE(WaitUntil([] { return mttest::LogCapture::Contains("MallocTimer failed.\n"); }));
  EXPECT_EQ(s.logins.load(), 0);
  s.Stop();
}

// Keeps the numbers of the last call as 32-bit words so that one comparison covers them. `value`
// is cut to its low 32 bits and the data bytes are not kept.
struct MediaSessionRecordingSink : IMediaDataSink {
  void OnMediaData(uint8_t type, uint8_t id, const uint8_t*, uint32_t length, uint32_t user, uint64_t value) override {
    seen = {type, id, length, user, static_cast<uint32_t>(value)};
  }
  std::vector<uint32_t> seen;
};

TEST_F(MediaSessionTest, MediaUnitsReachTheDataSinkWithNumericKeys) {
  TestMediaSession s(false);
  // The largest 32-bit number must arrive whole as `user`, while "300" ends up in a uint8_t id as
  // 300 - 256 = 44.
  s.SetStreamKey("4294967295", 2, "300");
  MediaSessionRecordingSink sink;
  s.OnMediaData(reinterpret_cast<const uint8_t*>("abc"), 3);  // no sink: nothing
  s.SetDataSink(&sink, 77);
  s.OnMediaData(reinterpret_cast<const uint8_t*>("abc"), 3);
  EXPECT_EQ(sink.seen, (std::vector<uint32_t>{2, 44, 3, 4294967295u, 77}));
  EXPECT_FALSE(s.SetStreamServerInfo(nullptr, "t", "k", "l", 0, 1));
}

}  // namespace
