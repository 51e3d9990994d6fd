// Runs the room command fuzz entry over a fixed corpus of valid, truncated,
// mutated and random frames of every room command, so it stays built and
// exercised (under the sanitizers) in the normal test build.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "clientcommon/meetingcore/roomops/fuzz/room_ops_fuzz_entry.h"

namespace {

// Builds an unpacked frame: a lead byte of 0, then the command text as it is. The text "ab"
// becomes the three bytes 0, 'a', 'b'. RoomOpsFuzzCorpusPacked puts 1 in the same place to mark a
// zlib body.
std::vector<uint8_t> RoomOpsFuzzCorpusPlain(const std::string& text) {
  std::vector<uint8_t> frame{0};
  frame.insert(frame.end(), text.begin(), text.end());
  return frame;
}

// The fill value 1 sets the lead byte; the other filled bytes are either overwritten by the
// compressed data or trimmed off at the end.
std::vector<uint8_t> RoomOpsFuzzCorpusPacked(const std::string& text) {
  // compressBound gives the worst-case output size, so compress cannot run out of room here.
  uLongf size = compressBound(text.size());
  std::vector<uint8_t> frame(size + 1, 1);
  // size goes in as the room available after the lead byte and comes back as the bytes really
  // written.
  compress(frame.data() + 1, &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
  // The extra 1 keeps the lead byte. Without this trim the frame would end in leftover filler.
  frame.resize(size + 1);
  return frame;
}

// Wraps fields in the 6700 envelope from user 1 to user 2. The fields are inserted unescaped, so
// they must already be XML.
std::string Trans(int id, const std::string& fields) {
  return R"(<cmd id="6700"><SrcUserID val="1"/><DstUserID val="2"/><msg id=")" + std::to_string(id) + "\">" + fields +
         "</msg></cmd>";
}

TEST(RoomOpsFuzzCorpusTest, RoomCommandReaderEntry) {
  const std::string guid = R"(<GUID val="{01234567-89ab-cdef-0123-456789abcdef}"/>)";
  const std::vector<std::string> texts = {
      R"(<cmd id="6610"><Mode val="1"/><Lock val="1"/><EnableChatMsgCheck val="2"/><H323VideoNum val="4"/></cmd>)",
      R"(<cmd id="6611"><ChairRight val="1"/><Result val="0"/></cmd>)",
      R"(<cmd id="6615"><Data><Content val="c"/><RollTime val="1"/></Data></cmd>)",
      R"(<cmd id="6618"><Type val="2"/><Msg val="m"/></cmd>)",
      R"(<cmd id="6620"><Audio><EncoderID val="1"/></Audio><Video><Width val="2"/></Video></cmd>)",
      R"(<cmd id="6622"><DateTime><Pos val="1"/></DateTime><UserName><Color val="2"/></UserName></cmd>)",
      R"(<cmd id="6612"><SrcUserID val="1"/><DstUserID val="0"/><Text val="t"/><Font Name="F" Width="1"/>)"
      R"(<SrcLiveUserName val="n"/><SrcLiveUserId val="3"/></cmd>)",
      R"(<cmd id="6629"><SerialNumber val="1"/></cmd>)",
      R"(<cmd id="6604"><UserID val="1"/><DisplayName val="d"/><NickName val="n"/><Online val="1"/></cmd>)",
      R"(<cmd id="6504"><UserID val="1"/><Allow val="1"/></cmd>)",
      R"(<cmd id="6616"><SrcUserID val="1"/><FileInfo><Name val="f"/><Size val="3"/></FileInfo></cmd>)",
      R"(<cmd id="6613"><Mode val="2"/><Full val="1"/><Video><UserID val="3"/><Pos val="1"/></Video>)"
      R"(<V3><ScreenID val="0"/><LayoutMode val="2"/><FullArea><ID val="1"/></FullArea><DataArea><ID val="2"/>)"
      R"(<Style val="2"/><Item><Pos val="1"/><Data val="4"/></Item></DataArea></V3><V3><ScreenID val="1"/></V3></cmd>)",
      R"(<cmd id="6633"><VideoPolling val="1"><Operation val="1"/></VideoPolling></cmd>)",
      Trans(6706, R"(<Guid val="{01234567-89ab-cdef-0123-456789abcdef}"/><RecvState val="1"/>)"),
      Trans(6721, guid + R"(<Duration val="5"/>)"),
      Trans(6722, guid),
      Trans(6723, guid),
      Trans(6738, R"(<UserID val="1"/><MediaID val="0"/><RemainTime val="3"/>)"),
      Trans(6739, R"(<ID val="1"/><Name val="n"/><Item><Type val="1"/><Cont val="c"/><Opt><Text val="o"/></Opt></Item>)"),
      Trans(6740, R"(<ID val="1"/>)"),
      Trans(6741, R"(<ID val="1"/>)"),
      Trans(6742, R"(<ID val="1"/><UserCount val="2"/><Item><Type val="1"/><Cont val="c"/><Opt><Text val="o"/><Count val="1"/></Opt></Item>)"),
      Trans(6743, R"(<ID val="1"/><Ret><Item val="0"/><Sel val="1"/></Ret>)"),
      Trans(6748, ""),
      Trans(6749, R"(<UserID val="1"/>)"),
      Trans(6752, ""),
      Trans(6754, R"(<V3><ScreenID val="0"/><DataArea><ID val="1"/><Style val="1"/><Item><Data val="1"/></Item></DataArea></V3>)"),
      Trans(6755, ""),
      Trans(6757, R"(<VideoPolling val="1"><Interval val="5000"/><UserList><UserID val="2"/></UserList></VideoPolling><VideoPollingEnd/>)"),
  };
  // The fixed seed makes each run build the same corpus, so a failing input comes back on the next
  // run.
  std::mt19937 rng(23);
  std::vector<std::vector<uint8_t>> corpus;
  for (const std::string& text : texts) {
    for (const auto& whole : {RoomOpsFuzzCorpusPlain(text), RoomOpsFuzzCorpusPacked(text)}) {
      corpus.push_back(whole);
      // Prefixes of 0, 7, 14 and so on bytes. The first is empty, and packed frames are cut in the
      // middle of their zlib stream.
      for (size_t len = 0; len < whole.size(); len += 7) corpus.emplace_back(whole.begin(), whole.begin() + len);
      for (int i = 0; i < 40; ++i) {
        // Each round damages a fresh copy with 1 to 4 byte writes, so the changes do not pile up.
        // The modulo is never by zero, because a frame has at least its lead byte.
        auto mutated = whole;
        for (int k = 0; k < 1 + i % 4; ++k) mutated[rng() % mutated.size()] = static_cast<uint8_t>(rng());
        corpus.push_back(mutated);
      }
    }
  }
  for (int i = 0; i < 100; ++i) {
    // Lengths run from 0 to 399, and the lead byte is random too, so it is mostly neither 0 nor 1.
    std::vector<uint8_t> random(rng() % 400);
    for (auto& b : random) b = static_cast<uint8_t>(rng());
    corpus.push_back(random);
  }
  // Many screens, many blocks and positions past 255 for the merge.
  std::string wide = R"(<cmd id="6613">)";
  for (int screen = 0; screen < 40; ++screen) {
    wide += "<V3><ScreenID val=\"" + std::to_string(screen) + R"("/><LayoutMode val="2"/><DataArea><ID val="2"/><Style val="2"/>)";
    // Positions are multiples of 17: block 15 sits at 255, and blocks 16 to 19 at 272 to 323,
    // which no longer fit in a byte.
    for (int b = 0; b < 20; ++b) wide += "<Item><Pos val=\"" + std::to_string(b * 17) + "\"/><Data val=\"" + std::to_string(b + 1) + "\"/></Item>";
    wide += "</DataArea></V3>";
  }
  wide += "</cmd>";
  corpus.push_back(RoomOpsFuzzCorpusPlain(wide));
  // No result is compared. The test passes when each call returns, including the calls with a size
  // of 0.
  for (const auto& input : corpus) roomopsfuzz::FuzzRoomCommand(input.data(), input.size());
}

}  // namespace
