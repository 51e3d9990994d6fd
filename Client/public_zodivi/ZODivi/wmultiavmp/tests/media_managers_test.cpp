// The sender and receiver managers: lookups by stream key, sinks set on
// every match, the loss summary, channel types, and removal.
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_managers.h"

#include <gtest/gtest.h>

#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/media_test_sources.h"

namespace {

using namespace wmultiavmp;

class CountingSink : public IMediaDataSink {
 public:
  void OnMediaData(uint8_t, uint8_t, const uint8_t*, uint32_t, uint32_t, uint64_t) override { ++calls; }
  int calls = 0;
};

TEST(LossSummaryTest, Table) {
  struct Case {
    std::vector<uint32_t> plr;
    uint32_t max, min, avg;
  } cases[] = {
      {{10, 0, 5}, 10, 0, 5},
      {{7}, 7, 7, 7},
      {{3, 4}, 4, 3, 3},  // integer division
      {{0xFFFFFFF0u, 1}, 0xFFFFFFF0u, 1, 0x7FFFFFF8u},  // unsigned, no overflow in the sum
  };
  for (const Case& c : cases) {
    CLossSummary s;
    for (uint32_t v : c.plr) s.Add(v);
    // The start value 99 is expected in no row, so a field that Fill leaves unwritten fails the
    // comparison.
    uint32_t max = 99, min = 99, avg = 99;
    s.Fill(&max, &min, &avg);
    EXPECT_EQ(max, c.max);
    EXPECT_EQ(min, c.min);
    EXPECT_EQ(avg, c.avg);
  }
  CLossSummary none;
  uint32_t max = 1, min = 2, avg = 3;
  // Fill writes nothing when no value was added, so a caller must set its variables beforehand.
  none.Fill(&max, &min, &avg);
  EXPECT_EQ(max + min + avg, 6u) << "without members the record is unchanged";
}

TEST(MediaManagersTest, ChannelTypeToSessionType) {
  struct Case {
    int32_t channel;
    uint32_t session;
  } cases[] = {{0, kSessionTcp}, {1, kSessionAny}, {2, kSessionTcpKcp}, {3, kSessionAny}, {5, kSessionAny}};
  // Channels 0 and 2 have session types of their own; the other values tried, 5 included, fall
  // back to kSessionAny. The second check shows that a receiver created by the manager gets the
  // same type.
  for (const Case& c : cases) {
    EXPECT_EQ(SessionTypeOfChannel(c.channel), c.session) << c.channel;
    CMediaReceiverManager m;
    EXPECT_EQ(m.AddMediaReceiver(1, "9", 2, "0", c.channel, 3)->GetSessionType(), c.session);
  }
}

TEST(MediaManagersTest, SendersByKeyFirstAddedWinsAndSinksReachEveryMatch) {
  // The source is declared outside the block so that it outlives the manager and its count can be
  // read after the senders are gone.
  mttest::TestVideoSource source;
  {
    CMediaSenderManager m;
    CMediaSender* first = m.AddMediaSender(1, "5", 2, "0", &source, 1);
    CMediaSender* second = m.AddMediaSender(2, "5", 2, "0", &source, 1);
    CMediaSender* audio = m.AddMediaSender(3, "5", 1, "0", &source, 1);
    // One reference belongs to the source from the start, and each of the three senders takes
    // another.
    EXPECT_EQ(source.refs.load(), 4);
    EXPECT_EQ(m.FindMediaSender(2, "0"), first);
    EXPECT_EQ(m.FindMediaSender(2, "00"), nullptr) << "media ids compare as text";
    EXPECT_EQ(m.FindMediaSender(1, "0"), audio);
    CountingSink sink;
    // A lookup yields the first match, but setting a sink reaches both video senders with this
    // key.
    m.SetDataSink(2, "0", &sink, 1);
    EXPECT_TRUE(first->HasDataSink());
    EXPECT_TRUE(second->HasDataSink());
    EXPECT_FALSE(audio->HasDataSink());
    m.SetDataSinkALL(nullptr, 0);
    EXPECT_FALSE(first->HasDataSink());
    // Erasing hands the sender to the caller, who must delete it. The next lookup with the same
    // key then finds the second one.
    CMediaSender* taken = m.FindAndEraseMediaSender(2, "0");
    EXPECT_EQ(taken, first);
    EXPECT_EQ(m.FindMediaSender(2, "0"), second);
    CMediaSenderManager::DeleteSender(taken);
    MULTIAV_QOSSTATE state{1, 2, 3, 4, 5, 6};
    m.GetQosState(&state);
    EXPECT_EQ(state.dwUpMaxLoss, 1u) << "no sender has a QoS client: unchanged";
    // The result 1 is not the number removed, as two senders are still in the manager here.
    EXPECT_EQ(m.RemoveAllMediaSender(), 1);
    EXPECT_EQ(m.Count(), 0u);
  }
  EXPECT_EQ(source.refs.load(), 1) << "every reference on the source was given back";
}

// Each receiver differs from `a` in a single key, the user for `b` and the media type for `c`, so
// a lookup that ignored one key would return the wrong receiver.
TEST(MediaManagersTest, ReceiversMatchOnAllThreeKeys) {
  CMediaReceiverManager m;
  CMediaReceiver* a = m.AddMediaReceiver(1, "7", 2, "0", 1, 3);
  CMediaReceiver* b = m.AddMediaReceiver(1, "8", 2, "0", 1, 4);
  CMediaReceiver* c = m.AddMediaReceiver(1, "7", 1, "0", 1, 5);
  EXPECT_EQ(m.FindMediaReceiver("7", 2, "0"), a);
  EXPECT_EQ(m.FindMediaReceiver("8", 2, "0"), b);
  EXPECT_EQ(m.FindMediaReceiver("7", 1, "0"), c);
  EXPECT_EQ(m.FindMediaReceiver("7", 2, "1"), nullptr);
  CountingSink sink;
  m.SetDataSink("7", 2, "0", &sink, 1);
  EXPECT_TRUE(a->HasDataSink());
  EXPECT_FALSE(b->HasDataSink());
  CMediaReceiver* taken = m.FindAndEraseMediaReceiver("8", 2, "0");
  EXPECT_EQ(taken, b);
  EXPECT_EQ(m.Count(), 2u);
  // Once erased, the receiver belongs to the test, which stops it before deleting it; the manager
  // cleans up the two that remain.
  taken->Stop();
  delete taken;
}

}  // namespace
