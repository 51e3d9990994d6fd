// The loopback service's whiteboard document role without I/O: what the
// client's document writer sends, applied by the role (libxml2), must give
// the document the client holds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/tests/wb_canon.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/tests/wb_test_support.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_container.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_doc.h"
#include "tools/meeting_server/wbdoc/wbdoc_role.h"

using namespace multiwhiteboard;
using meetingserver::WBDocRole;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Login(uint32_t room, uint32_t check) {
  wbtest::CaptureWriter w;
  w.WriteLoginReq(7, check, _GUID{room, 33, 0, {0}});
  return w.bodies[0];
}

struct Fixture {
  WBDocRole role;
  wbtest::CaptureWriter writer;
  XMLDocMsgProcessor processor{&writer};
  WBContainerSet local;
  std::vector<WBDocRole::Outgoing> relayed;

  Fixture() {
    for (uint16_t s : {1, 2}) {
      Bytes login = Login(5, 1003);
      auto out = role.OnMessage(s, login.data(), static_cast<uint32_t>(login.size()));
      EXPECT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0].body, (Bytes{0x10, 0x15, 0, 0, 0, 0}));
    }
  }
  // Sends what the writer holds as session 1.
  void Flush() {
    for (const auto& b : writer.bodies) {
      auto out = role.OnMessage(1, b.data(), static_cast<uint32_t>(b.size()));
      relayed.insert(relayed.end(), out.begin(), out.end());
    }
    writer.bodies.clear();
  }
};

TEST(WBDocRoleTest, AppliesAndRelaysWhatAClientWrites) {
  Fixture f;
  auto* wb = static_cast<WBContainer*>(f.local.AllocWBContainer(0x90000000u));
  wb->OnLocalOpenEmpty("Board", 2);
  f.processor.OnDocOpened(wb->GetId(), 0, wb->GetWBData());
  std::vector<std::unique_ptr<WBGraphicsObj>> shapes;
  for (int type = 1; type <= 10; ++type) {
    auto s = wbtest::MakeShape(type, type);
    s->m_id = 1000u + static_cast<uint32_t>(type);
    f.processor.OnAddObject(wb->GetId(), 1 + type % 2, s.get());
    wb->OnLocalAddObject(1 + type % 2, s.release());
  }
  WBGraphicsObj* pen = wb->GetWBData()->m_document.Page(2)->Find(1003);
  ASSERT_NE(pen, nullptr);
  static_cast<WBPencilGraphics*>(pen)->m_point_color = 1;
  f.processor.OnModifyObject(wb->GetId(), 2, pen);
  WBGraphicsObj* picture = wb->GetWBData()->m_document.Page(1)->Find(1010);
  f.processor.OnRemoveObject(wb->GetId(), 1, picture);
  wb->OnLocalDelObject(1, 1010);
  f.processor.OnRotateDoc(wb->GetId(), 180);
  wb->SetRotate(180);
  f.processor.OnAddFileItem(wb->GetId(), _GUID{1, 2, 3, {4}}, 5, 6, "link");
  wb->OnNetRecvWBFile(_GUID{1, 2, 3, {4}}, "link", 6, 5);
  f.processor.OnActiveWB(wb->GetId());
  f.local.SetActive(wb->GetId());
  size_t sent = f.writer.bodies.size();
  f.Flush();
  EXPECT_EQ(f.role.Refused(), 1u);  // the picture's file was never in the list
  EXPECT_EQ(f.role.Applied(), sent - 1);
  // Every applied message went to the other session only, unchanged.
  ASSERT_EQ(f.relayed.size(), sent - 1);
  for (const auto& o : f.relayed) EXPECT_EQ(o.session, 2);

  std::string server = f.role.DocumentText(5);
  EXPECT_EQ(wbtest::XmlLint(server), "");
  EXPECT_EQ(wbtest::Canonical(server), wbtest::Canonical(f.local.PrintDocument()));

  // The document comes back in fragments that add up to it.
  Bytes get = {0x03, 0x15, 0, 0};
  auto frags = f.role.OnMessage(2, get.data(), 4);
  std::string joined;
  for (size_t i = 0; i < frags.size(); ++i) {
    const Bytes& b = frags[i].body;
    ASSERT_GE(b.size(), 11u);
    EXPECT_EQ(b[6] | (b[7] << 8), static_cast<int>(i));
    joined.append(b.begin() + 10, b.end());
  }
  EXPECT_EQ(joined, server);
}

TEST(WBDocRoleTest, RefusesWhatItCannotApply) {
  Fixture f;
  Bytes wrong = Login(5, 1);
  auto out = f.role.OnMessage(3, wrong.data(), static_cast<uint32_t>(wrong.size()));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].body[2], 1);
  // Not logged in: ignored.
  f.writer.WriteDelDocNode("WBSel");
  EXPECT_TRUE(f.role.OnMessage(3, f.writer.bodies[0].data(), static_cast<uint32_t>(f.writer.bodies[0].size())).empty());
  f.writer.bodies.clear();
  f.writer.WriteInsertDocNode(2, 0, "", nullptr, "<WBItem ID=\"1\" Name=\"x\"><FileList/></WBItem>");
  f.writer.WriteInsertDocNode(2, 0, "WBItem ID=2", nullptr, "<Tool/>");         // no such whiteboard
  f.writer.WriteInsertDocNode(2, 0, "WBItem ID=1", nullptr, "<a><b></a>");      // not XML
  f.writer.WriteInsertDocNode(2, 0, "WBItem ID=1", nullptr, "<!DOCTYPE x [<!ENTITY e SYSTEM \"/etc/passwd\">]><x>&e;</x>");
  f.writer.WriteModifyDocNode("WBItem ID=1//x", "<Tool/>");
  f.writer.WriteDelDocNode("");
  f.writer.WriteDelDocNode("WBItem ID=1/Nothing");
  f.Flush();
  EXPECT_EQ(f.role.Applied(), 1u);
  EXPECT_EQ(f.role.DocumentText(5), "<WBDoc><WBItem ID=\"1\" Name=\"x\"><FileList/></WBItem></WBDoc>");
  // A whiteboard inserted again replaces the old one.
  f.writer.WriteInsertDocNode(2, 0, "", nullptr, "<WBItem ID=\"1\" Name=\"y\"/>");
  f.Flush();
  EXPECT_EQ(f.role.DocumentText(5), "<WBDoc><WBItem ID=\"1\" Name=\"y\"/></WBDoc>");
}

// Parsed elements are moved into the room's document: what they refer to
// outside themselves (the "xml:" prefix's declaration, which the parse's
// own document holds) must move with them, or the document would print
// from freed memory once the parse's document is gone.
TEST(WBDocRoleTest, MovedElementsKeepTheirNamespaces) {
  Fixture f;
  f.writer.WriteInsertDocNode(2, 0, "", nullptr, "<WBItem ID=\"1\" Name=\"x\"><FileList/></WBItem>");
  f.writer.WriteInsertDocNode(2, 0, "WBItem ID=1", nullptr,
                              "<Tool xml:lang=\"en\" xmlns:q=\"urn:q\" q:Sel=\"1\"/><Rotate xml:space=\"keep\"/>");
  f.writer.WriteModifyDocNode("WBItem ID=1/Tool", "<Tool xml:lang=\"fr\" Zoom=\"2\"/>");
  f.Flush();
  EXPECT_EQ(f.role.Applied(), 3u);
  EXPECT_EQ(f.role.DocumentText(5),
            "<WBDoc><WBItem ID=\"1\" Name=\"x\"><FileList/><Tool xml:lang=\"fr\" Zoom=\"2\"/>"
            "<Rotate xml:space=\"keep\"/></WBItem></WBDoc>");
}

// Thousands of strokes on one page, as a long meeting draws them: the
// role's parser is reused (and made anew now and then), parsed shapes are
// moved into the room's document and shapes are found by id among many. The
// document must stay the one the client holds: a shape sent twice is kept
// once, deletes and changes find their shape wherever it sits.
TEST(WBDocRoleTest, KeepsTheDocumentOverThousandsOfStrokes) {
  Fixture f;
  auto* wb = static_cast<WBContainer*>(f.local.AllocWBContainer(7));
  wb->OnLocalOpenEmpty("Long", 1);
  f.processor.OnDocOpened(wb->GetId(), 0, wb->GetWBData());
  f.Flush();
  const uint32_t kStrokes = 4200;
  for (uint32_t i = 1; i <= kStrokes; ++i) {
    auto s = wbtest::MakeShape(3, static_cast<int>(i));  // a pen stroke
    s->m_id = i;
    f.processor.OnAddObject(wb->GetId(), 1, s.get());
    wb->OnLocalAddObject(1, s.release());
    // Every 500th stroke is sent again (a repeated message): refused, so
    // kept once and not relayed.
    if (i % 500 == 0) f.processor.OnAddObject(wb->GetId(), 1, wb->GetWBData()->m_document.Page(1)->Find(i));
    f.Flush();
  }
  const uint64_t refused_before = f.role.Refused();
  EXPECT_EQ(refused_before, kStrokes / 500);
  EXPECT_EQ(f.role.Applied(), 1 + kStrokes);
  // Deletes at the front, the middle and the end; a change near the front.
  for (uint32_t id : {1u, 2250u, kStrokes}) {
    f.processor.OnRemoveObject(wb->GetId(), 1, wb->GetWBData()->m_document.Page(1)->Find(id));
    wb->OnLocalDelObject(1, id);
  }
  WBGraphicsObj* changed = wb->GetWBData()->m_document.Page(1)->Find(3);
  ASSERT_NE(changed, nullptr);
  static_cast<WBPencilGraphics*>(changed)->m_point_color = 0x123456;
  f.processor.OnModifyObject(wb->GetId(), 1, changed);
  f.processor.OnActiveWB(wb->GetId());
  f.local.SetActive(wb->GetId());
  // A delete of a shape that is gone is refused.
  f.writer.WriteDelDocNode("WBItem ID=7/Doc/Page Id=1/Obj ID=2250");
  f.Flush();
  EXPECT_EQ(f.role.Refused(), refused_before + 1);
  const std::string server = f.role.DocumentText(5);
  EXPECT_EQ(wbtest::XmlLint(server), "");
  // Compared piece by piece: the whole text is long.
  const std::string want = wbtest::Canonical(f.local.PrintDocument()), got = wbtest::Canonical(server);
  size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  EXPECT_EQ(got.size(), want.size());
  EXPECT_EQ(got.substr(at > 80 ? at - 80 : 0, 200), want.substr(at > 80 ? at - 80 : 0, 200)) << "from byte " << at;
}

}  // namespace
