// Runs the room readers' fuzz entry over a fixed corpus of valid, truncated,
// mutated and hostile commands, so it stays built and exercised (under the
// sanitizers) in the normal test build.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "clientcommon/meetingcore/room/fuzz/room_fuzz_entry.h"

namespace {

TEST(RoomFuzzCorpusTest, RoomReaderEntry) {
  const std::vector<std::string> texts = {
      R"(<cmd id="6601" ver="1.4"><Result val="0"/><NodeInfo><Node><NodeID val="n"/></Node></NodeInfo>)"
      R"(<RoomInfo><Name val="R"/><StartTime val="1"/><CurTime val="2"/><RoomConfig><EnableWB val="1"/></RoomConfig></RoomInfo>)"
      R"(<AVSetting><UseSetting val="1"/></AVSetting><UserInfo><DisplayName val="D"/></UserInfo>)"
      R"(<AVServer><Guid val="{00000001-0002-0003-0405-060708090a0b}"/></AVServer></cmd>)",
      R"(<cmd id="6602"><User><UserID val="5"/><Right val="2"/><UserLevel val="1"/><Name val="b"/><DisplayName val="B"/>)"
      R"(<DataState val="0"/><VNCState val="0"/><Audio><ID val="1"/><Name val="m"/><State val="1"/></Audio>)"
      R"(<Video><ID val="0"/><Name val="c"/><State val="2"/></Video><PrivateTalk><DstUserID val="1"/><State val="1"/></PrivateTalk></User></cmd>)",
      R"(<cmd id="6609"><SrcUserID val="1"/><UserID val="5"/><Audio><ID val="0"/><State val="1"/></Audio><Video><ID val="1"/><State val="2"/></Video>)"
      R"(<PrivateTalk><OptUserID val="1"/><DstUserID val="2"/><State val="1"/></PrivateTalk><AudioShareID val="1"/><VideoShareID val="1"/>)"
      R"(<Info><DisplayName val="x"/></Info></cmd>)",
      R"(<cmd id="6700"><SrcUserID val="2"/><DstUserID val="1"/><msg id="6720"><paramitem><CapDevice val="c"/>)"
      R"(<VideoInputList><Input val="i"/></VideoInputList></paramitem></msg></cmd>)",
      R"(<cmd id="6700"><SrcUserID val="2"/><DstUserID val="1"/><msg id="6719"><PlayDevice val="p"/><CapDevice val="c"/></msg></cmd>)",
      R"(<cmd id="6700"><SrcUserID val="2"/><DstUserID val="1"/><msg id="6709"><ParamItem><Name val="n"/></ParamItem></msg></cmd>)",
      R"(<cmd id="6623"><RoomInfo><RoomID val="9"/></RoomInfo></cmd>)",
      R"(<cmd id="6624"><RoomID val="9"/><RoomSrvNodeID val="n"/><Token val="t"/><SrvAddr val="a"/></cmd>)",
      R"(<cmd id="6625"><RoomID val="9"/></cmd>)",
      R"(<cmd id="6628"><Dept><NodeID val="d"/></Dept><DeptEnd/></cmd>)",
      // The running room: settings, chat with font, knocking, layouts, polls.
      R"(<cmd id="6610"><Mode val="1"/><Lock val="1"/><H323VideoNum val="4"/></cmd>)",
      R"(<cmd id="6612"><SrcUserID val="2"/><DstUserID val="0"/><Text val="t"/><Font Name="F" Width="1"/>)"
      R"(<SrcLiveUserName val="n"/></cmd>)",
      R"(<cmd id="6604"><UserID val="3"/><DisplayName val="d"/><NickName val="n"/><Online val="1"/></cmd>)",
      R"(<cmd id="6613"><Mode val="2"/><Full val="1"/><Video><UserID val="3"/></Video><V3><ScreenID val="0"/>)"
      R"(<LayoutMode val="2"/><FullArea><ID val="1"/></FullArea><DataArea><ID val="2"/><Style val="2"/>)"
      R"(<Item><Pos val="1"/><Data val="4"/></Item></DataArea></V3><V3><ScreenID val="1"/></V3></cmd>)",
      R"(<cmd id="6700"><SrcUserID val="2"/><DstUserID val="1"/><msg id="6742"><ID val="1"/><UserCount val="2"/>)"
      R"(<Item><Type val="1"/><Cont val="c"/><Opt><Text val="o"/><Count val="1"/></Opt></Item></msg></cmd>)",
      R"(<cmd id="6700"><SrcUserID val="2"/><DstUserID val="1"/><msg id="6757"><VideoPolling val="1">)"
      R"(<Interval val="5000"/><UserList><UserID val="2"/></UserList></VideoPolling><VideoPollingEnd/></msg></cmd>)",
  };
  std::mt19937 rng(23);
  std::vector<std::string> corpus;
  for (const std::string& text : texts) {
    corpus.push_back(text);
    for (size_t len = 0; len < text.size(); len += 7) corpus.push_back(text.substr(0, len));
    for (int i = 0; i < 60; ++i) {
      std::string mutated = text;
      for (int k = 0; k < 1 + i % 4; ++k) mutated[rng() % mutated.size()] = static_cast<char>(rng());
      corpus.push_back(mutated);
    }
  }
  // Ids of -1 and 0, huge numbers, long names with multi-byte characters.
  corpus.push_back(R"(<cmd id="6605"><UserID val="-1"/></cmd>)");
  corpus.push_back(R"(<cmd id="6602"><User><UserID val="0"/><Right val="2"/><UserLevel val="1"/><Name val="b"/>)"
                   R"(<DisplayName val="B"/><DataState val="0"/><VNCState val="0"/></User></cmd>)");
  std::string name;
  for (int i = 0; i < 200; ++i) name += "\xe6\x97\xa5";
  corpus.push_back(R"(<cmd id="6602"><User><UserID val="99999999999"/><Right val="2"/><UserLevel val="1"/><Name val=")" + name +
                   R"("/><DisplayName val=")" + name + R"("/><DataState val="0"/><VNCState val="0"/></User></cmd>)");
  std::string many = R"(<cmd id="6602"><User><UserID val="5"/><Right val="2"/><UserLevel val="1"/><Name val="b"/>)"
                     R"(<DisplayName val="B"/><DataState val="0"/><VNCState val="0"/>)";
  for (int i = 0; i < 3000; ++i) many += R"(<Video><ID val="3"/><Name val="v"/><State val="0"/></Video>)";
  corpus.push_back(many + "</User></cmd>");
  for (const std::string& input : corpus)
    roomfuzz::FuzzRoomReader(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

}  // namespace
