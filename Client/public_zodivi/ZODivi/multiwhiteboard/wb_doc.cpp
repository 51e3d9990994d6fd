#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_doc.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <cstring>

#include <tinyxml.h>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_object_xml.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_xml_util.h"
#include "baselib/wxml_guard.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_log.h"

namespace multiwhiteboard {

namespace {

// The document's deepest chain: root, WBItem, Doc, Page, Obj, Pt / Font.
constexpr int kMaxDepth = 8;
constexpr int kMaxAttributes = 16;

std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  return buffer;
}

int32_t Signed(uint32_t v) { return static_cast<int32_t>(v); }
std::string ItemPath(uint32_t id) { return Fmt("WBItem ID=%d", Signed(id)); }
std::string ObjPath(uint32_t id, int32_t page, uint32_t obj) {
  return Fmt("WBItem ID=%d/Doc/Page Id=%d/Obj ID=%d", Signed(id), page, Signed(obj));
}

TiXmlElement Element(const char* name, std::initializer_list<std::pair<const char*, int64_t>> attrs) {
  TiXmlElement e(name);
  for (const auto& [key, value] : attrs) WriteInt(&e, key, value);
  return e;
}

bool ParseText(const char* text, bool single, TiXmlDocument* doc) {
  if (!text) return false;
  WBASELIB::XmlShapeOptions options;
  options.max_depth = kMaxDepth;
  options.max_attributes = kMaxAttributes;
  options.single_root = single;
  options.allow_declaration = !single;
  if (WBASELIB::XmlShapeProblem(text, options)) return false;
  size_t n = std::strlen(text);
  std::string padded(text, n);
  padded.append(WBASELIB::kXmlParsePadding, '\0');
  doc->Parse(padded.c_str(), nullptr, TIXML_ENCODING_UTF8);
  return !doc->Error() && doc->RootElement();
}

bool UintValue(const WBPathStep& step, const char* key, uint32_t* value) {
  int32_t v;
  if (step.key != key || !ParseInt32Text(step.value.c_str(), &v)) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

bool ParseWBPath(const char* path, std::vector<WBPathStep>* steps) {
  steps->clear();
  if (!path || !*path) return false;
  const char* p = path;
  while (true) {
    const char* end = std::strchr(p, '/');
    std::string step = end ? std::string(p, end) : std::string(p);
    if (step.empty()) return false;
    WBPathStep out;
    size_t space = step.find(' ');
    out.name = step.substr(0, space);
    if (out.name.empty()) return false;
    if (space != std::string::npos) {
      size_t k = step.find_first_not_of(' ', space);
      if (k == std::string::npos) return false;
      size_t eq = step.find('=', k);
      if (eq == std::string::npos || eq == k) return false;
      out.key = step.substr(k, eq - k);
      size_t v = step.find_first_not_of(' ', eq + 1);
      out.value = v == std::string::npos ? std::string() : step.substr(v);
    }
    steps->push_back(std::move(out));
    if (!end) return true;
    p = end + 1;
  }
}

bool ParseWBElement(const char* text, TiXmlElement* out) {
  TiXmlDocument doc;
  if (!ParseText(text, true, &doc)) return false;
  *out = *doc.RootElement();
  return true;
}

namespace {

// Skips white space, comments and declarations between top-level elements.
// Null when one of them is not closed.
const char* SkipBetweenElements(const char* p) {
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (std::strncmp(p, "<!--", 4) == 0) {
      const char* end = std::strstr(p + 4, "-->");
      if (!end) return nullptr;
      p = end + 3;
    } else if (std::strncmp(p, "<?", 2) == 0) {
      const char* end = std::strstr(p + 2, "?>");
      if (!end) return nullptr;
      p = end + 2;
    } else {
      return p;
    }
  }
}

// The elements of a text that does not parse as a whole, one at a time up
// to the first that does not parse: a node message whose tail is cut or
// garbled still delivers the shapes before the damage.
void ParseLeadingElements(const char* text, std::vector<TiXmlElement>* out) {
  WBASELIB::XmlShapeOptions options;
  options.max_depth = kMaxDepth;
  options.max_attributes = kMaxAttributes;
  options.single_root = true;
  const size_t n = std::strlen(text);
  std::string padded(text, n);
  padded.append(WBASELIB::kXmlParsePadding, '\0');
  const char* p = padded.c_str();
  for (;;) {
    p = SkipBetweenElements(p);
    if (!p || *p != '<') return;
    // Each element is checked up to where it closes before TinyXML reads it.
    if (const char* problem = WBASELIB::XmlShapeProblem(p, options)) {
      FRAME_LOG("ParseWBElements: element %zu refused (%s).\n", out->size() + 1, problem);
      return;
    }
    // Parsed inside a document of its own so that errors have a place to go.
    TiXmlDocument doc;
    auto* element = new TiXmlElement("");
    doc.LinkEndChild(element);
    const char* end = element->Parse(p, nullptr, TIXML_ENCODING_UTF8);
    if (!end || doc.Error() || element->ValueStr().empty()) {
      FRAME_LOG("ParseWBElements: element %zu does not parse.\n", out->size() + 1);
      return;
    }
    out->push_back(*element);
    p = end;
  }
}

}  // namespace

size_t ParseWBElements(const char* text, std::vector<TiXmlElement>* out) {
  out->clear();
  if (!text) return 0;
  TiXmlDocument doc;
  if (ParseText(text, false, &doc)) {
    for (const TiXmlElement* e = doc.FirstChildElement(); e; e = e->NextSiblingElement()) out->push_back(*e);
    return out->size();
  }
  ParseLeadingElements(text, out);
  return out->size();
}

// ---- writing ----

bool XMLDocMsgProcessor::Modify(const std::string& path, const TiXmlElement& element) {
  return m_writer && m_writer->WriteModifyDocNode(path.c_str(), PrintCompact(element).c_str());
}

bool XMLDocMsgProcessor::OnInitServerDoc(uint32_t sel) {
  std::string xml = PrintCompact(Element("WBSel", {{"Sel", sel}}));
  return m_writer && m_writer->WriteInsertDocNode(2, 1, "", nullptr, xml.c_str());
}

bool XMLDocMsgProcessor::OnClearWB(const uint32_t* ids, uint32_t count) {
  Modify("WBSel", Element("WBSel", {{"Sel", 0}}));
  for (uint32_t i = 0; ids && i < count; ++i) OnCloseWB(ids[i]);
  return true;
}

bool XMLDocMsgProcessor::OnActiveWB(uint32_t id) {
  Modify("WBSel", Element("WBSel", {{"Sel", id}}));
  return true;
}

bool XMLDocMsgProcessor::OnCloseWB(uint32_t id) {
  if (m_writer) m_writer->WriteDelDocNode(ItemPath(id).c_str());
  return true;
}

bool XMLDocMsgProcessor::BuildWBItem(uint32_t id, const WBData* data, TiXmlElement* item) {
  if (!data || data->m_status.m_name.empty()) return false;
  const WBStatusData& s = data->m_status;
  WriteInt(item, "ID", id);
  item->SetAttribute("Name", s.m_name.c_str());
  item->InsertEndChild(TiXmlElement("FileList"));
  item->InsertEndChild(Element("Tool", {{"Sel", s.m_page}, {"Zoom", s.m_zoom}}));
  item->InsertEndChild(Element("Rotate", {{"Angle", s.m_rotationangle}}));
  item->InsertEndChild(Element("BkColor", {{"color", s.m_bkcolor_index}}));
  item->InsertEndChild(Element("Indicator", {{"X", s.m_indicator_point.x}, {"Y", s.m_indicator_point.y}}));
  TiXmlElement doc("Doc");
  if (data->m_document.Save(&doc)) item->InsertEndChild(doc);
  item->InsertEndChild(Element("Scroll", {{"ptX", s.m_lefttop_position.x}, {"ptY", s.m_lefttop_position.y}}));
  TiXmlElement action("Action");
  action.SetAttribute("Name", "");
  item->InsertEndChild(action);
  return true;
}

bool XMLDocMsgProcessor::OnDocOpened(uint32_t id, uint8_t, const WBData* data) {
  TiXmlElement item("WBItem");
  if (!BuildWBItem(id, data, &item)) return false;
  std::string xml = PrintCompact(item);
  FRAME_LOG("XMLDocMsgProcessor::OnDocOpened:%s.\n", xml.c_str());
  return m_writer && m_writer->WriteInsertDocNode(2, 0, "", nullptr, xml.c_str());
}

bool XMLDocMsgProcessor::OnAddFileItem(uint32_t id, const _GUID& guid, uint32_t checkCode, uint16_t appId,
                                       const char* link) {
  TiXmlElement file("File");
  file.SetAttribute("Guid", GuidText(guid).c_str());
  file.SetAttribute("Link", link ? link : "");
  WriteInt(&file, "AppID", appId);
  WriteInt(&file, "CheckCode", checkCode);
  std::string path = ItemPath(id) + "/FileList";
  return m_writer && m_writer->WriteInsertDocNode(2, 0, path.c_str(), nullptr, PrintCompact(file).c_str());
}

bool XMLDocMsgProcessor::OnRemoveFile(uint32_t id, const _GUID& guid) {
  std::string path = ItemPath(id) + "/FileList/File Guid=" + GuidText(guid);
  if (m_writer) m_writer->WriteDelDocNode(path.c_str());
  return true;
}

bool XMLDocMsgProcessor::OnAddObject(uint32_t id, int32_t page, WBGraphicsObj* obj) {
  if (!obj) return false;
  TiXmlElement element("Obj");
  if (!XMLProtocolBuilder::Aotu(obj, &element)) return false;
  std::string path = ItemPath(id) + Fmt("/Doc/Page Id=%d", page);
  return m_writer && m_writer->WriteInsertDocNode(2, 0, path.c_str(), nullptr, PrintCompact(element).c_str());
}

bool XMLDocMsgProcessor::OnRemoveObject(uint32_t id, int32_t page, WBGraphicsObj* obj) {
  if (!obj) return false;
  if (m_writer) m_writer->WriteDelDocNode(ObjPath(id, page, obj->m_id).c_str());
  if (auto* picture = As<WBPictureGraphics>(obj); picture && obj->m_obj_type == WB_OBJ_PICTURE) {
    OnRemoveFile(id, picture->m_file_guid);
  }
  return true;
}

bool XMLDocMsgProcessor::OnModifyObject(uint32_t id, int32_t page, WBGraphicsObj* obj) {
  if (!obj) return false;
  TiXmlElement element("Obj");
  if (!XMLProtocolBuilder::Aotu(obj, &element)) return false;
  return Modify(ObjPath(id, page, obj->m_id), element);
}

bool XMLDocMsgProcessor::OnModifyTool(uint32_t id, int32_t zoom, int32_t page) {
  Modify(ItemPath(id) + "/Tool", Element("Tool", {{"Sel", page}, {"Zoom", zoom}}));
  return true;
}

bool XMLDocMsgProcessor::OnModifyIndicator(uint32_t id, int32_t x, int32_t y) {
  Modify(ItemPath(id) + "/Indicator", Element("Indicator", {{"X", x}, {"Y", y}}));
  return true;
}

bool XMLDocMsgProcessor::OnModifyScroll(uint32_t id, int32_t, const tagPOINT& pt) {
  Modify(ItemPath(id) + "/Scroll", Element("Scroll", {{"ptX", pt.x}, {"ptY", pt.y}}));
  return true;
}

bool XMLDocMsgProcessor::OnAction(uint32_t id, const char* name) {
  TiXmlElement action("Action");
  action.SetAttribute("Name", name ? name : "");
  Modify(ItemPath(id) + "/Action", action);
  return true;
}

bool XMLDocMsgProcessor::OnRotateDoc(uint32_t id, int32_t angle) {
  Modify(ItemPath(id) + "/Rotate", Element("Rotate", {{"Angle", angle}}));
  return true;
}

bool XMLDocMsgProcessor::OnSetViewBkColor(uint32_t id, int32_t index) {
  Modify(ItemPath(id) + "/BkColor", Element("BkColor", {{"color", index}}));
  return true;
}

// ---- reading ----

bool XMLDocMsgParser::OnLoginRep(uint16_t result) {
  if (!m_set) return false;
  m_set->OnLoginRep(result);
  return true;
}

bool XMLDocMsgParser::OnBye() {
  if (!m_set) return false;
  m_set->OnBye();
  return true;
}

bool XMLDocMsgParser::OnClearDoc() {
  if (!m_set) return false;
  m_set->OnClearDoc();
  return true;
}

bool XMLDocMsgParser::ApplySel(const TiXmlElement* sel) {
  uint32_t id;
  if (!ReadU32(sel, "Sel", &id)) return false;
  if (IWBDocWhiteboard* wb = m_set->GetWBContainer(id)) {
    wb->OnNetActive(1);
    return true;
  }
  return false;
}

bool XMLDocMsgParser::ApplyFile(uint32_t id, const TiXmlElement* file) {
  IWBDocWhiteboard* wb = m_set->GetWBContainer(id);
  if (!wb) return false;
  const char* guid_text = file->Attribute("Guid");
  const char* link = file->Attribute("Link");
  int32_t app;
  uint32_t check;
  _GUID guid{};
  if (!guid_text || !link || !ReadInt(file, "AppID", &app) || !ReadU32(file, "CheckCode", &check) ||
      !ParseGuidText(guid_text, &guid)) {
    return false;
  }
  wb->OnNetRecvWBFile(guid, link, static_cast<uint16_t>(app), check);
  return true;
}

bool XMLDocMsgParser::ApplyElement(uint32_t id, const char* as, const TiXmlElement* e) {
  IWBDocWhiteboard* wb = m_set->GetWBContainer(id);
  if (!wb || !e) return false;
  std::string name = as;
  int32_t a, b;
  if (name == "Doc") {
    WBData* data = wb->GetWBData();
    if (!data || !data->m_document.Load(e)) return false;
    wb->OnNetOpen();
  } else if (name == "FileList") {
    for (const TiXmlElement* f = e->FirstChildElement("File"); f; f = f->NextSiblingElement("File")) ApplyFile(id, f);
  } else if (name == "File") {
    return ApplyFile(id, e);
  } else if (name == "Tool") {
    if (!ReadInt(e, "Sel", &a) || !ReadInt(e, "Zoom", &b)) return false;
    wb->OnNetSetCurPage(a);
    wb->OnNetSetCurZoom(b);
  } else if (name == "Rotate") {
    if (!ReadInt(e, "Angle", &a)) return false;
    wb->OnNetSetRotateAngle(a);
  } else if (name == "BkColor") {
    if (!ReadInt(e, "color", &a)) return false;
    wb->OnNetSetBkColorIndex(a);
  } else if (name == "Indicator") {
    if (!ReadInt(e, "X", &a) || !ReadInt(e, "Y", &b)) return false;
    wb->OnNetSetIndicator(tagPOINT{a, b});
  } else if (name == "Scroll") {
    if (!ReadInt(e, "ptX", &a) || !ReadInt(e, "ptY", &b)) return false;
    wb->OnNetSetScroll(tagPOINT{a, b});
  } else if (name == "Action") {
    wb->OnNetAction(e->Attribute("Name"));
  } else {
    return false;
  }
  return true;
}

bool XMLDocMsgParser::LoadWBItem(const TiXmlElement* item) {
  uint32_t id;
  const char* name = item->Attribute("Name");
  const TiXmlElement* doc = item->FirstChildElement("Doc");
  if (!ReadU32(item, "ID", &id) || !name || !item->FirstChildElement("FileList") ||
      !item->FirstChildElement("Tool") || !doc) {
    return false;
  }
  IWBDocWhiteboard* wb = m_set->AllocWBContainer(id);
  if (!wb) return false;
  int32_t type;
  wb->SetOpentMode(2);
  wb->SetDocType(ReadInt(doc, "Type", &type) ? type : 1);
  wb->SetName(name);
  for (const char* child : {"Doc", "FileList", "Tool", "BkColor", "Scroll", "Action", "Rotate"}) {
    if (const TiXmlElement* e = item->FirstChildElement(child)) ApplyElement(id, child, e);
  }
  return true;
}

bool XMLDocMsgParser::OnGetDocRep(const char* text, uint32_t length) {
  if (!m_set) return false;
  if (text && length) {
    TiXmlDocument doc;
    if (ParseText(text, false, &doc)) {
      const TiXmlElement* root = doc.RootElement();
      for (const TiXmlElement* item = root->FirstChildElement("WBItem"); item;
           item = item->NextSiblingElement("WBItem")) {
        LoadWBItem(item);
      }
      if (const TiXmlElement* sel = root->FirstChildElement("WBSel")) ApplySel(sel);
    }
  }
  m_set->OnGetDocRep();
  return true;
}

bool XMLDocMsgParser::OnInsertDocNode(uint8_t, uint8_t, char* path, char*, char* xml) {
  if (!m_set || !xml) return false;
  if (!path || !*path) {
    FRAME_LOG("XMLDocMsgParser::InsertWBFileNode, cur to  add new wb or active wb.\n");
    TiXmlElement e("");
    if (!ParseWBElement(xml, &e)) return false;
    if (e.ValueStr() == "WBSel") return ApplySel(&e);
    if (e.ValueStr() == "WBItem") return LoadWBItem(&e);
    return false;
  }
  std::vector<WBPathStep> steps;
  uint32_t id;
  if (!ParseWBPath(path, &steps) || steps[0].name != "WBItem" || !UintValue(steps[0], "ID", &id)) return false;
  if (steps.size() == 1) {
    TiXmlElement e("");
    if (!ParseWBElement(xml, &e)) return false;
    for (const char* name : {"FileList", "Tool", "Rotate", "BkColor", "Doc"}) {
      if (e.ValueStr() == name) return ApplyElement(id, name, &e);
    }
    return false;
  }
  if (steps[1].name == "FileList") {
    std::vector<TiXmlElement> files;
    ParseWBElements(xml, &files);
    bool any = false;
    for (const TiXmlElement& f : files) {
      if (f.ValueStr() == "File") any = ApplyFile(id, &f) || any;
    }
    return any;
  }
  if (steps[1].name != "Doc") return false;
  int32_t page;
  if (steps.size() < 3 || steps[2].name != "Page" || steps[2].key != "Id" ||
      !ParseInt32Text(steps[2].value.c_str(), &page)) {
    return false;
  }
  IWBDocWhiteboard* wb = m_set->GetWBContainer(id);
  if (!wb) return false;
  std::vector<TiXmlElement> objs;
  if (ParseWBElements(xml, &objs) == 0) {
    FRAME_LOG("XMLDocMsgParser::InsertWBDocNode after call element.Parse szData = null, break.\n");
    return false;
  }
  bool any = false;
  for (const TiXmlElement& e : objs) {
    if (e.ValueStr() != "Obj") continue;
    if (WBGraphicsObj* obj = ReadObject(&e)) {
      wb->OnNetAddObject(page, obj);
      any = true;
    }
  }
  return any;
}

bool XMLDocMsgParser::OnModifyDocNode(char* path, char* xml) {
  if (!m_set || !path || !xml) return false;
  std::vector<WBPathStep> steps;
  if (!ParseWBPath(path, &steps)) return false;
  if (steps[0].name == "WBSel") {
    TiXmlElement e("");
    return ParseWBElement(xml, &e) && ApplySel(&e);
  }
  uint32_t id;
  if (steps[0].name != "WBItem" || !UintValue(steps[0], "ID", &id) || steps.size() < 2) return false;
  const std::string& what = steps[1].name;
  for (const char* name : {"Tool", "Rotate", "BkColor", "Indicator", "Scroll", "Action"}) {
    if (what == name) {
      TiXmlElement e("");
      return ParseWBElement(xml, &e) && ApplyElement(id, name, &e);
    }
  }
  if (what != "Doc") return false;
  IWBDocWhiteboard* wb = m_set->GetWBContainer(id);
  int32_t page;
  if (!wb || steps.size() < 4 || steps[2].name != "Page" || steps[2].key != "Id" ||
      !ParseInt32Text(steps[2].value.c_str(), &page) || steps[3].name != "Obj" || steps[3].key != "ID") {
    return false;
  }
  TiXmlElement e("");
  if (!ParseWBElement(xml, &e)) return false;
  std::unique_ptr<WBGraphicsObj> obj(ReadObject(&e));
  if (!obj) return false;
  wb->OnNetModifyObject(page, obj.get());
  return true;
}

bool XMLDocMsgParser::OnDelDocNode(char* path) {
  if (!m_set || !path) return false;
  std::vector<WBPathStep> steps;
  uint32_t id;
  if (!ParseWBPath(path, &steps) || steps[0].name != "WBItem" || !UintValue(steps[0], "ID", &id)) return false;
  IWBDocWhiteboard* wb = m_set->GetWBContainer(id);
  if (!wb) return false;
  if (steps.size() == 1) {
    wb->OnNetClose();
    m_set->FreeWBContainer(wb);
    return true;
  }
  if (steps[1].name == "FileList") {
    _GUID guid{};
    if (steps.size() < 3 || steps[2].name != "File" || steps[2].key != "Guid" ||
        !ParseGuidText(steps[2].value.c_str(), &guid)) {
      return false;
    }
    wb->OnNetRemoveWBFile(guid);
    return true;
  }
  if (steps[1].name == "Doc") {
    int32_t page;
    uint32_t obj;
    if (steps.size() < 4 || steps[2].name != "Page" || steps[2].key != "Id" ||
        !ParseInt32Text(steps[2].value.c_str(), &page) || steps[3].name != "Obj" || !UintValue(steps[3], "ID", &obj)) {
      return false;
    }
    wb->OnNetDelObject(page, obj);
    return true;
  }
  return false;
}

}  // namespace multiwhiteboard
