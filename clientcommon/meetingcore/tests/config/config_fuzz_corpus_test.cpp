// Runs the configuration files' fuzz entry over a fixed corpus in the
// normal build, so the entry stays built and its promises checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientcommon/meetingcore/config/fuzz/config_fuzz_entry.h"
#include "clientcommon/meetingcore/tests/config/config_test_support.h"

namespace {

// Returns twelve texts: well-formed files, out-of-range or missing values, broken markup, a byte
// order mark and a very deep document. The text with an embedded NUL passes its length, 6 + 1 + 7
// = 14, because construction from a plain literal would stop at the NUL.
std::vector<std::string> Corpus() {
  std::vector<std::string> texts = {
      "",
      "<root/>",
      "<?xml version=\"1.0\"?><root><Version>3.1</Version><FrontSrvAppID>65556</FrontSrvAppID>"
      "<DefaultServerList><Server>a</Server><Server/></DefaultServerList>"
      "<AppCustomParam><Param Name=\"UserDataDirName\" Value=\"x\"/><Param Name=\"n\"/></AppCustomParam></root>",
      "<Root/>",
      "<Root><Login><ServerAddr0>a</ServerAddr0><ServerAddr1>a</ServerAddr1><ServerAddr2/>"
      "<ServerAddr3>b</ServerAddr3><UserPwd>p</UserPwd><SavePwd>1</SavePwd></Login>"
      "<MediaShare><PlayListCount>500</PlayListCount><PlayItem0>a</PlayItem0><PlayItem2>c</PlayItem2></MediaShare>"
      "<MsgNotify><MsgAudioPath>a\\b\\c.wav</MsgAudioPath><KnockAudioPath>k.wav</KnockAudioPath></MsgNotify>"
      "<Network><ProxyUserName>" + std::string(100, 'u') + "</ProxyUserName><ProxyPort>-1</ProxyPort></Network>"
      "<Audio><Version>3.15</Version><AGC>0</AGC></Audio></Root>",
      "<Root><PriorityItem><Microphone_0>m</Microphone_0><Camera_0>c</Camera_0><Camera_2>d</Camera_2>"
      "</PriorityItem></Root>",
      "<Root><System><Language>abc</Language></System><Video9><VideoWidth>1</VideoWidth></Video9></Root>",
      "<root><Root/></root>",
      "<Root><<<>>>",
      std::string("<Root>\0</Root>", 14),
      "\xef\xbb\xbf<Root><OEM><ErrUserPwd>x</ErrUserPwd></OEM></Root>",
  };
  // 5000 nested elements that are never closed, 6 + 5000 * 3 = 15006 bytes, to strain a parser
  // that recurses per level.
  std::string deep = "<Root>";
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  texts.push_back(deep);
  return texts;
}

// There are no expectations on results: the test passes when each call returns without crashing.
// All inputs share one folder, so files left by one call would be there for the next.
TEST(ConfigFuzzCorpus, EveryReaderOverEveryInput) {
  configtest::TempFolder dir;
  for (const std::string& text : Corpus()) {
    for (char which = 0; which < 3; ++which) {
      // The input starts with a byte of value 0, 1 or 2, followed by the text, so even the empty
      // text gives one byte of input.
      std::string input(1, which);
      input += text;
      meetingcore::FuzzConfigFile(dir.path(), reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
  }
  // The loop never passes zero bytes, so the null, empty input is tried separately.
  meetingcore::FuzzConfigFile(dir.path(), nullptr, 0);
}

}  // namespace
