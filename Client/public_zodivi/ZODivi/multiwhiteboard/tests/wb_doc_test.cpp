#include <gtest/gtest.h>

#include <tinyxml.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/tests/wb_test_support.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_container.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_doc.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_object_xml.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_xml_util.h"

using namespace multiwhiteboard;

namespace {

std::vector<std::string> Describe(const wbtest::CaptureWriter& w) {
  std::vector<std::string> out;
  for (const auto& b : w.bodies) out.push_back(wbtest::Describe(b));
  return out;
}

TEST(WBDocPathTest, Steps) {
  struct Case {
    const char* path;
    bool ok;
    std::string steps;  // name(key=value) joined by "|"
  } cases[] = {
      {"WBSel", true, "WBSel"},
      {"WBItem ID=5", true, "WBItem(ID=5)"},
      {"WBItem ID=-7/Doc/Page Id=2/Obj ID=-294967296", true, "WBItem(ID=-7)|Doc|Page(Id=2)|Obj(ID=-294967296)"},
      {"WBItem   ID=  5/FileList", true, "WBItem(ID=5)|FileList"},
      {"WBItem ID=1/FileList/File Guid={01020304-0506-0708-090a-0b0c0d0e0f10}", true,
       "WBItem(ID=1)|FileList|File(Guid={01020304-0506-0708-090a-0b0c0d0e0f10})"},
      {"", false, ""},
      {"WBItem ID=1//Doc", false, ""},
      {"WBItem ID=1/", false, ""},
      {"WBItem ID", false, ""},
      {"WBItem =5", false, ""},
      {" ID=5", false, ""},
      {"WBItem ", false, ""},
  };
  for (const auto& c : cases) {
    std::vector<WBPathStep> steps;
    EXPECT_EQ(ParseWBPath(c.path, &steps), c.ok) << c.path;
    if (!c.ok) continue;
    std::string got;
    for (const auto& s : steps) {
      if (!got.empty()) got += "|";
      got += s.name + (s.key.empty() ? "" : "(" + s.key + "=" + s.value + ")");
    }
    EXPECT_EQ(got, c.steps) << c.path;
  }
}

TEST(WBDocProcessorTest, TheSixteenOperations) {
  wbtest::CaptureWriter w;
  XMLDocMsgProcessor p(&w);
  WBData data;
  data.m_status.m_name = "Board";
  data.m_document.m_page_count = 1;
  auto* page = new WBPageData;
  page->m_page_index = 1;
  data.m_document.m_page_vector.push_back(page);
  auto pen = wbtest::MakeShape(WB_OBJ_PENCIL, 0);
  pen->m_id = 4000000000u;
  _GUID guid{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  const std::string g = "{01020304-0506-0708-090a-0b0c0d0e0f10}";
  auto picture = wbtest::MakeShape(WB_OBJ_PICTURE, 0);
  static_cast<WBPictureGraphics*>(picture.get())->m_file_guid = guid;
  picture->m_id = 77;
  uint32_t ids[] = {3, 4};

  EXPECT_TRUE(p.OnInitServerDoc(3));
  EXPECT_TRUE(p.OnClearWB(ids, 2));
  EXPECT_TRUE(p.OnActiveWB(3));
  EXPECT_TRUE(p.OnCloseWB(3));
  EXPECT_TRUE(p.OnDocOpened(3, 0, &data));
  EXPECT_TRUE(p.OnAddFileItem(3, guid, 99, 7, "tcp://127.0.0.1:1"));
  EXPECT_TRUE(p.OnRemoveFile(3, guid));
  EXPECT_TRUE(p.OnAddObject(3, 1, pen.get()));
  EXPECT_TRUE(p.OnRemoveObject(3, 1, pen.get()));
  EXPECT_TRUE(p.OnRemoveObject(3, 1, picture.get()));
  EXPECT_TRUE(p.OnModifyObject(3, 1, pen.get()));
  EXPECT_TRUE(p.OnModifyTool(3, 150, 2));
  EXPECT_TRUE(p.OnModifyIndicator(3, -5, 6));
  EXPECT_TRUE(p.OnModifyScroll(3, 1, tagPOINT{10, 20}));
  EXPECT_TRUE(p.OnAction(3, nullptr));
  EXPECT_TRUE(p.OnRotateDoc(3, 90));
  EXPECT_TRUE(p.OnSetViewBkColor(3, 4));
  std::string pen_xml =
      "<Obj ID=\"-294967296\" Type=\"3\" LS=\"3\" LW=\"203\" LC=\"1193046\"><Pt Id=\"1\" X=\"1\" Y=\"2\" />"
      "<Pt Id=\"2\" X=\"-3\" Y=\"4\" /><Pt Id=\"3\" X=\"5\" Y=\"600000\" /></Obj>";
  std::vector<std::string> want = {
      "ins 2 1 [] null [<WBSel Sel=\"3\" />]",
      "mod [WBSel] [<WBSel Sel=\"0\" />]",
      "del [WBItem ID=3]",
      "del [WBItem ID=4]",
      "mod [WBSel] [<WBSel Sel=\"3\" />]",
      "del [WBItem ID=3]",
      "ins 2 0 [] null [<WBItem ID=\"3\" Name=\"Board\"><FileList /><Tool Sel=\"1\" Zoom=\"-1\" />"
      "<Rotate Angle=\"0\" /><BkColor color=\"0\" /><Indicator X=\"0\" Y=\"0\" />"
      "<Doc Count=\"1\" Width=\"800\" Height=\"1024\" Type=\"1\">"
      "<BG Guid=\"{00000000-0000-0000-0000-000000000000}\" Name=\"\" ExName=\"\" /><Page Id=\"1\" /></Doc>"
      "<Scroll ptX=\"0\" ptY=\"0\" /><Action Name=\"\" /></WBItem>]",
      "ins 2 0 [WBItem ID=3/FileList] null [<File Guid=\"" + g +
          "\" Link=\"tcp://127.0.0.1:1\" AppID=\"7\" CheckCode=\"99\" />]",
      "del [WBItem ID=3/FileList/File Guid=" + g + "]",
      "ins 2 0 [WBItem ID=3/Doc/Page Id=1] null [" + pen_xml + "]",
      "del [WBItem ID=3/Doc/Page Id=1/Obj ID=-294967296]",
      "del [WBItem ID=3/Doc/Page Id=1/Obj ID=77]",
      "del [WBItem ID=3/FileList/File Guid=" + g + "]",
      "mod [WBItem ID=3/Doc/Page Id=1/Obj ID=-294967296] [" + pen_xml + "]",
      "mod [WBItem ID=3/Tool] [<Tool Sel=\"2\" Zoom=\"150\" />]",
      "mod [WBItem ID=3/Indicator] [<Indicator X=\"-5\" Y=\"6\" />]",
      "mod [WBItem ID=3/Scroll] [<Scroll ptX=\"10\" ptY=\"20\" />]",
      "mod [WBItem ID=3/Action] [<Action Name=\"\" />]",
      "mod [WBItem ID=3/Rotate] [<Rotate Angle=\"90\" />]",
      "mod [WBItem ID=3/BkColor] [<BkColor color=\"4\" />]",
  };
  EXPECT_EQ(Describe(w), want);
  for (const auto& b : w.bodies) {
    std::string d = wbtest::Describe(b);
    size_t open = d.rfind(" [<");
    if (open != std::string::npos) {
      EXPECT_EQ(wbtest::XmlLint(d.substr(open + 2, d.size() - open - 3)), "") << d;
    }
  }

  // Nothing goes out for what cannot be written.
  w.bodies.clear();
  WBData unnamed;
  EXPECT_FALSE(p.OnDocOpened(3, 0, &unnamed));
  EXPECT_FALSE(p.OnDocOpened(3, 0, nullptr));
  EXPECT_FALSE(p.OnAddObject(3, 1, nullptr));
  WBPencilGraphics dot;
  dot.m_point = {{1, 1}};
  EXPECT_FALSE(p.OnAddObject(3, 1, &dot));
  EXPECT_TRUE(w.bodies.empty());
}

// Applies what one processor writes to a set through a parser, as the
// receiving client does.
struct Loop {
  wbtest::CaptureWriter writer;
  XMLDocMsgProcessor processor{&writer};
  WBContainerSet set;
  XMLDocMsgParser parser;
  XMLDocMsgHandler handler{&parser};
  Loop() { parser.Init(&set); }
  void Deliver() {
    for (auto& b : writer.bodies) {
      std::vector<uint8_t> copy = b;
      copy.push_back(0);
      handler.ProcessBody(copy.data(), static_cast<uint32_t>(b.size()));
    }
    writer.bodies.clear();
  }
};

TEST(WBDocParserTest, NodeMessagesReachTheWhiteboards) {
  Loop loop;
  WBContainer local(5, nullptr);
  local.OnLocalOpenEmpty("Five", 3);
  loop.processor.OnDocOpened(5, 0, local.GetWBData());
  loop.Deliver();
  WBContainer* wb = loop.set.Get(5);
  ASSERT_NE(wb, nullptr);
  EXPECT_EQ(wb->Data().m_document.m_page_vector.size(), 3u);

  // Two shapes in one insert both land on page 2.
  auto a = wbtest::MakeShape(WB_OBJ_ELLIPSE, 1);
  auto b = wbtest::MakeShape(WB_OBJ_TEXT, 1);
  TiXmlElement ea("Obj"), eb("Obj");
  XMLProtocolBuilder::Aotu(a.get(), &ea);
  XMLProtocolBuilder::Aotu(b.get(), &eb);
  std::string two = PrintCompact(ea) + PrintCompact(eb);
  loop.writer.WriteInsertDocNode(2, 0, "WBItem ID=5/Doc/Page Id=2", nullptr, two.c_str());
  loop.Deliver();
  EXPECT_EQ(wb->Data().m_document.Page(2)->m_graphicsobj_list.size(), 2u);

  // A peer's insert of an id already on the page adds nothing.
  loop.writer.WriteInsertDocNode(2, 0, "WBItem ID=5/Doc/Page Id=2", nullptr, PrintCompact(ea).c_str());
  loop.Deliver();
  EXPECT_EQ(wb->Data().m_document.Page(2)->m_graphicsobj_list.size(), 2u);

  // A modify names its shape by the ID inside the text, not the path's.
  auto changed = wbtest::MakeShape(WB_OBJ_ELLIPSE, 1);
  static_cast<WBPlaneGraphics*>(changed.get())->m_brush_color = 0x0000FF;
  TiXmlElement ec("Obj");
  XMLProtocolBuilder::Aotu(changed.get(), &ec);
  loop.writer.WriteModifyDocNode("WBItem ID=5/Doc/Page Id=2/Obj ID=7", PrintCompact(ec).c_str());
  loop.Deliver();
  auto* held = As<WBPlaneGraphics>(wb->Data().m_document.Page(2)->Find(a->m_id));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->m_brush_color, 0x0000FFu);

  // Ids of 2^31 and above are addressed by their negative decimal.
  loop.processor.OnRemoveObject(5, 2, a.get());
  loop.Deliver();
  EXPECT_EQ(wb->Data().m_document.Page(2)->Find(a->m_id), nullptr);

  // Status nodes; a delete of a status node does nothing.
  loop.processor.OnRotateDoc(5, 270);
  loop.processor.OnModifyTool(5, 3, 2);
  loop.writer.WriteDelDocNode("WBItem ID=5/Tool");
  loop.Deliver();
  EXPECT_EQ(wb->Data().m_status.m_rotationangle, 270);
  EXPECT_EQ(wb->Data().m_status.m_page, 2);
  EXPECT_EQ(wb->Data().m_status.m_zoom, 3);

  // Files, inserted as a FileList element at the whiteboard.
  loop.writer.WriteInsertDocNode(
      2, 0, "WBItem ID=5", nullptr,
      "<FileList><File Guid=\"{01020304-0506-0708-090a-0b0c0d0e0f10}\" Link=\"l1\" AppID=\"3\" CheckCode=\"4\"/>"
      "<File Guid=\"{01020304-0506-0708-090a-0b0c0d0e0f11}\" Link=\"l2\" AppID=\"3\" CheckCode=\"4\"/></FileList>");
  loop.Deliver();
  EXPECT_EQ(wb->Files().size(), 2u);

  // Malformed paths and hostile values are ignored.
  for (const char* path : {"WBItem ID=abc/Doc/Page Id=2", "WBItem ID=5/Doc/Page Id=x", "WBItem/Doc/Page Id=2",
                           "Other ID=5/Doc/Page Id=2", "WBItem ID=5/Doc", "WBItem ID=99999999999/Doc/Page Id=2"}) {
    loop.writer.WriteInsertDocNode(2, 0, path, nullptr, PrintCompact(eb).c_str());
  }
  loop.writer.WriteInsertDocNode(2, 0, "WBItem ID=5", nullptr, "<Doc Count=\"2147483647\" Width=\"1\" Height=\"1\"/>");
  loop.Deliver();
  EXPECT_EQ(wb->Data().m_document.Page(2)->m_graphicsobj_list.size(), 1u);
  EXPECT_EQ(wb->Data().m_document.m_page_vector.size(), 3u);

  loop.writer.WriteDelDocNode("WBItem ID=5");
  loop.Deliver();
  EXPECT_EQ(loop.set.Get(5), nullptr);
}

// A sequence keeps the elements before the first that does not parse.
TEST(WBDocParserTest, ElementSequenceKeepsWhatPrecedesTheDamage) {
  const std::string good = "<Obj ID=\"1\" Type=\"2\"><Pt X=\"1\" Y=\"2\"/></Obj>";
  std::string nested;
  for (int i = 0; i < 12; ++i) nested += "<A>";
  for (int i = 0; i < 12; ++i) nested += "</A>";
  struct Case {
    std::string text;
    std::vector<std::string> names;
  } cases[] = {
      {good, {"Obj"}},
      {good + "<Obj ", {"Obj"}},
      {good + "\n<!-- note -->" + good + "<Obj ID=\"3\">", {"Obj", "Obj"}},
      {good + "<Obj ID=\"3\"></Other>" + good, {"Obj"}},
      {good + "<Obj ID=3/>" + good, {"Obj"}},
      {good + nested + good, {"Obj"}},
      {"<?xml version=\"1.0\"?>" + good + "<File Guid=\"g\"/>", {"Obj", "File"}},
      {"<Obj ", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<TiXmlElement> out;
    EXPECT_EQ(ParseWBElements(c.text.c_str(), &out), c.names.size());
    std::vector<std::string> names;
    for (const TiXmlElement& e : out) names.push_back(e.ValueStr());
    EXPECT_EQ(names, c.names);
  }
  std::vector<TiXmlElement> out;
  ASSERT_EQ(ParseWBElements((good + "<Obj ").c_str(), &out), 1u);
  ASSERT_NE(out[0].FirstChildElement("Pt"), nullptr);
  EXPECT_STREQ(out[0].FirstChildElement("Pt")->Attribute("Y"), "2");
  EXPECT_EQ(ParseWBElements(nullptr, &out), 0u);
}

// An insert whose tail is broken still adds the shapes before it.
TEST(WBDocParserTest, InsertWithABrokenTailKeepsTheGoodShapes) {
  Loop loop;
  WBContainer local(5, nullptr);
  local.OnLocalOpenEmpty("Five", 3);
  loop.processor.OnDocOpened(5, 0, local.GetWBData());
  loop.Deliver();
  WBContainer* wb = loop.set.Get(5);
  ASSERT_NE(wb, nullptr);

  auto a = wbtest::MakeShape(WB_OBJ_ELLIPSE, 1);
  TiXmlElement ea("Obj");
  XMLProtocolBuilder::Aotu(a.get(), &ea);
  std::string text = PrintCompact(ea) + "<Obj ";
  loop.writer.WriteInsertDocNode(2, 0, "WBItem ID=5/Doc/Page Id=2", nullptr, text.c_str());
  loop.Deliver();
  EXPECT_NE(wb->Data().m_document.Page(2)->Find(a->m_id), nullptr);
  EXPECT_EQ(wb->Data().m_document.Page(2)->m_graphicsobj_list.size(), 1u);
}

TEST(WBDocParserTest, WholeDocumentReadsBackAsWritten) {
  // A document written by one set, read by another, prints the same.
  Loop a;
  WBContainer* wb = static_cast<WBContainer*>(a.set.AllocWBContainer(0x80000001u));
  wb->OnLocalOpenEmpty("First", 2);
  for (int type = 1; type <= 10; ++type) wb->OnLocalAddObject(1 + type % 2, wbtest::MakeShape(type, type).release());
  wb->GetWBData()->m_document.Page(2)->SetBg(_GUID{1, 2, 3, {4}}, "bg.png", 5, 6, true, tagSIZE{800, 600});
  wb->OnNetRecvWBFile(_GUID{7, 8, 9, {1}}, "tcp://x", 12, 34);
  wb->OnNetAction("draw");
  WBContainer* other = static_cast<WBContainer*>(a.set.AllocWBContainer(2));
  other->OnLocalOpenEmpty("Second", 1);
  a.set.SetActive(2);
  std::string text = a.set.PrintDocument();
  EXPECT_EQ(wbtest::XmlLint(text), "");

  Loop b;
  b.parser.OnGetDocRep(text.c_str(), static_cast<uint32_t>(text.size()));
  EXPECT_TRUE(b.set.GotDocument());
  EXPECT_EQ(b.set.PrintDocument(), text);
  // Twice: what was read prints the same again.
  Loop c;
  std::string again = b.set.PrintDocument();
  c.parser.OnGetDocRep(again.c_str(), static_cast<uint32_t>(again.size()));
  EXPECT_EQ(c.set.PrintDocument(), text);
}

TEST(WBDocParserTest, WhiteboardItemsNeedTheirParts) {
  Loop loop;
  std::string doc =
      "<WBDoc><WBItem ID=\"1\" Name=\"a\"><FileList/><Doc Count=\"1\" Width=\"1\" Height=\"1\"/></WBItem>"
      "<WBItem ID=\"2\" Name=\"b\"><FileList/><Tool Sel=\"1\" Zoom=\"1\"/><Doc Count=\"1\" Width=\"1\" "
      "Height=\"1\"/></WBItem><WBSel Sel=\"2\"/></WBDoc>";
  loop.parser.OnGetDocRep(doc.c_str(), static_cast<uint32_t>(doc.size()));
  EXPECT_EQ(loop.set.Get(1), nullptr);
  ASSERT_NE(loop.set.Get(2), nullptr);
  EXPECT_EQ(loop.set.Active(), 2u);
  // Deeply nested or malformed text is refused whole, and the set still
  // hears that the reply came.
  Loop deep;
  std::string nested = std::string(5000, '<') + "a";
  deep.parser.OnGetDocRep(nested.c_str(), static_cast<uint32_t>(nested.size()));
  EXPECT_TRUE(deep.set.GotDocument());
  EXPECT_TRUE(deep.set.All().empty());
}

TEST(WBDataTest, PagesAndBackgrounds) {
  WBDocData doc;
  TiXmlDocument x;
  x.Parse("<Doc Count=\"3\" Width=\"10\" Height=\"20\"><Page Id=\"2\"><BG Guid=\"{01020304-0506-0708-090a-"
          "0b0c0d0e0f10}\" Name=\"p.png\" Pos=\"1\" Len=\"2\"/><Obj ID=\"1\" Type=\"9\" X=\"1\" Y=\"2\"/>"
          "<Obj ID=\"2\" Type=\"9\" X=\"1\" Y=\"2\"/><Obj ID=\"3\"/><Obj ID=\"4\" Type=\"9\" X=\"1\" Y=\"2\"/>"
          "</Page><Page Id=\"0\"/></Doc>");
  ASSERT_TRUE(doc.Load(x.RootElement()));
  ASSERT_EQ(doc.m_page_vector.size(), 3u);
  EXPECT_TRUE(doc.Page(1)->m_graphicsobj_list.empty());
  // The third shape lacks its type: the first two stay.
  EXPECT_EQ(doc.Page(2)->m_graphicsobj_list.size(), 2u);
  ASSERT_NE(doc.Page(2)->m_bg, nullptr);
  // A background read from the document is written back.
  TiXmlElement out("Page");
  doc.Page(2)->Save(&out);
  EXPECT_NE(PrintCompact(out).find("<BG Guid=\"{01020304-0506-0708-090a-0b0c0d0e0f10}\" Name=\"p.png\""),
            std::string::npos);

  for (const char* bad : {"<Doc Width=\"1\" Height=\"1\"/>", "<Doc Count=\"0\" Width=\"1\" Height=\"1\"/>",
                          "<Doc Count=\"2147483647\" Width=\"1\" Height=\"1\"/>",
                          "<Doc Count=\"-1\" Width=\"1\" Height=\"1\"/>"}) {
    WBDocData d;
    TiXmlDocument t;
    t.Parse(bad);
    EXPECT_FALSE(d.Load(t.RootElement())) << bad;
    EXPECT_TRUE(d.m_page_vector.empty());
  }
}

// What the page's look-up must answer: the first shape of the id in
// drawing order, found by walking the list.
const WBGraphicsObj* FirstInList(const WBPageData& page, uint32_t id) {
  for (const WBGraphicsObj* obj : page.m_graphicsobj_list)
    if (obj->m_id == id) return obj;
  return nullptr;
}

void ExpectFindAgreesWithList(const WBPageData& page, uint32_t most_id, const std::string& step) {
  for (uint32_t id = 0; id <= most_id; ++id) {
    ASSERT_EQ(page.Find(id), FirstInList(page, id)) << step << ", id " << id;
  }
}

std::unique_ptr<WBGraphicsObj> ShapeWithId(uint32_t id) {
  auto s = wbtest::MakeShape(2, static_cast<int>(id));
  s->m_id = id;
  return s;
}

TEST(WBDataTest, LookUpByIdFollowsEveryChangeOfThePage) {
  struct Step {
    const char* what;
    char op;  // a: append, r: remove, d: outside code appends to the list directly, s: move to the front
    uint32_t id;
    bool removed;  // for r: whether a shape was there to remove
  };
  const Step steps[] = {
      {"append three", 'a', 1, false},   {"", 'a', 2, false},
      {"", 'a', 3, false},               {"remove the middle one", 'r', 2, true},
      {"remove it again", 'r', 2, false}, {"undo: the same id back at the end", 'a', 2, false},
      {"remove the first", 'r', 1, true}, {"remove the last", 'r', 2, true},
      {"a twin of 3 after it", 'a', 3, false}, {"another shape", 'a', 4, false},
      {"remove the first 3: its twin is found", 'r', 3, true}, {"remove the twin", 'r', 3, true},
      {"outside code appends 5", 'd', 5, false}, {"and a twin of 4", 'd', 4, false},
      {"move 4's twin to the front", 's', 4, false}, {"remove the 4 in front", 'r', 4, true},
      {"remove the other 4", 'r', 4, true}, {"remove a shape never there", 'r', 9, false},
  };
  WBPageData page;
  for (const Step& step : steps) {
    switch (step.op) {
      case 'a': page.Append(ShapeWithId(step.id).release()); break;
      case 'r': EXPECT_EQ(page.Remove(step.id), step.removed) << step.what; break;
      case 'd': page.m_graphicsobj_list.push_back(ShapeWithId(step.id).release()); break;
      case 's': {
        auto last = std::prev(page.m_graphicsobj_list.end());
        ASSERT_EQ((*last)->m_id, step.id);
        page.m_graphicsobj_list.splice(page.m_graphicsobj_list.begin(), page.m_graphicsobj_list, last);
        break;
      }
    }
    ExpectFindAgreesWithList(page, 10, std::string(step.what) + " (" + step.op + std::to_string(step.id) + ")");
  }
  EXPECT_EQ(page.m_graphicsobj_list.size(), 1u);  // 5 is left
}

TEST(WBDataTest, LookUpByIdAgreesWithTheListOverManyChanges) {
  // Adds (with ids that repeat), removals and documents read in, mixed by a
  // fixed seed; after every change each id is looked up both ways.
  WBPageData page;
  uint32_t state = 12345;
  auto next = [&state](uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  };
  for (int i = 0; i < 600; ++i) {
    const uint32_t id = next(40);
    if (next(3) == 0) {
      page.Remove(id);
    } else {
      page.Append(ShapeWithId(id).release());
    }
    ExpectFindAgreesWithList(page, 40, "change " + std::to_string(i));
  }
  // A page read from a document that holds one id twice finds the first.
  WBDocData doc;
  TiXmlDocument x;
  x.Parse("<Doc Count=\"1\" Width=\"10\" Height=\"20\"><Page Id=\"1\"><Obj ID=\"7\" Type=\"9\" X=\"1\" Y=\"2\"/>"
          "<Obj ID=\"7\" Type=\"9\" X=\"3\" Y=\"4\"/></Page></Doc>");
  ASSERT_TRUE(doc.Load(x.RootElement()));
  WBPageData& read = *doc.Page(1);
  ASSERT_EQ(read.m_graphicsobj_list.size(), 2u);
  EXPECT_EQ(read.Find(7), read.m_graphicsobj_list.front());
  EXPECT_TRUE(read.Remove(7));
  EXPECT_EQ(read.Find(7), read.m_graphicsobj_list.front());
  EXPECT_TRUE(read.Remove(7));
  EXPECT_EQ(read.Find(7), nullptr);
}

// The whiteboard's own edits go through the same look-up: a net addition
// of an id the page holds is refused, a local one gets a new id, and a
// deleted shape's id can come back.
TEST(WBDataTest, WhiteboardEditsKeepOneShapePerId) {
  WBContainer wb(1, nullptr);
  wb.OnLocalOpenEmpty("b", 1);
  ASSERT_TRUE(wb.OnLocalAddObject(1, ShapeWithId(10).release()));
  wb.OnNetAddObject(1, ShapeWithId(10).release());  // refused and freed
  auto local = ShapeWithId(10);
  WBGraphicsObj* raw = local.get();
  ASSERT_TRUE(wb.OnLocalAddObject(1, local.release()));
  EXPECT_NE(raw->m_id, 10u);
  const WBPageData& page = *wb.Data().m_document.Page(1);
  EXPECT_EQ(page.m_graphicsobj_list.size(), 2u);
  EXPECT_EQ(page.Find(raw->m_id), raw);
  EXPECT_TRUE(wb.OnLocalDelObject(1, 10));
  EXPECT_FALSE(wb.OnLocalDelObject(1, 10));
  EXPECT_EQ(page.Find(10), nullptr);
  wb.OnNetAddObject(1, ShapeWithId(10).release());  // back, as an undo brings it
  ASSERT_NE(page.Find(10), nullptr);
  EXPECT_EQ(page.m_graphicsobj_list.back(), page.Find(10));
  ExpectFindAgreesWithList(page, 20, "after the edits");
}

}  // namespace
