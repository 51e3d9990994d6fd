#include "tools/meeting_server/wbdoc/wbdoc_role.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>

namespace meetingserver {

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }
void Put16(std::vector<uint8_t>* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}

// A string field: 16-bit length counting the NUL. Absent is "".
bool TakeString(const uint8_t* body, uint32_t length, uint32_t* off, std::string* out, bool* present) {
  if (uint64_t{*off} + 2 > length) return false;
  uint32_t n = Get16(body + *off);
  *off += 2;
  if (uint64_t{*off} + n > length) return false;
  *present = n > 0;
  out->assign(reinterpret_cast<const char*>(body + *off), n > 0 ? n - 1 : 0);
  // Text ends at its first NUL, as on the client.
  out->resize(std::strlen(out->c_str()));
  *off += n;
  return true;
}

std::string Attr(xmlNodePtr node, const char* name) {
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!v) return "\x01";  // never equal to a selector value
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

// Whether `node` has the attribute `name` with exactly `value`. Look-ups
// walk every shape of a page for each stroke, so the usual attribute (one
// text child) is compared in place instead of copied out; anything else
// takes the general way.
bool AttrIs(xmlNodePtr node, const char* name, const std::string& value) {
  xmlAttrPtr attr = xmlHasProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!attr || attr->type != XML_ATTRIBUTE_NODE) return false;
  xmlNodePtr text = attr->children;
  if (text && text->type == XML_TEXT_NODE && !text->next && text->content) {
    return value == reinterpret_cast<const char*>(text->content);
  }
  return Attr(node, name) == value;
}

bool NameIs(xmlNodePtr node, const char* name) {
  return node->type == XML_ELEMENT_NODE && std::strcmp(name, reinterpret_cast<const char*>(node->name)) == 0;
}
bool NameIs(xmlNodePtr node, const std::string& name) { return NameIs(node, name.c_str()); }

// The node a path names below `root`, or null.
xmlNodePtr Resolve(xmlNodePtr root, const std::string& path) {
  xmlNodePtr at = root;
  size_t pos = 0;
  while (at && pos <= path.size()) {
    size_t end = path.find('/', pos);
    std::string step = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (step.empty()) return nullptr;
    std::string name = step, key, value;
    size_t space = step.find(' ');
    if (space != std::string::npos) {
      name = step.substr(0, space);
      size_t k = step.find_first_not_of(' ', space);
      size_t eq = k == std::string::npos ? std::string::npos : step.find('=', k);
      if (eq == std::string::npos) return nullptr;
      key = step.substr(k, eq - k);
      size_t v = step.find_first_not_of(' ', eq + 1);
      value = v == std::string::npos ? "" : step.substr(v);
    }
    xmlNodePtr found = nullptr;
    for (xmlNodePtr c = at->children; c && !found; c = c->next) {
      if (NameIs(c, name) && (key.empty() || AttrIs(c, key.c_str(), value))) found = c;
    }
    at = found;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return at;
}

// Moves a parsed element out of its holder document into `doc`, instead of
// copying it node by node and freeing the original: each stroke's shape was
// allocated twice. Fragments are parsed without a name dictionary, so every
// string of the element is its own and may live on in a document without
// one; libxml2's adoption moves namespace references too (an "xml:"
// attribute points at a declaration the holder document owns). Null when
// it cannot.
xmlNodePtr Adopt(xmlDocPtr holder, xmlNodePtr e, xmlDocPtr doc) {
  xmlUnlinkNode(e);
  if (xmlDOMWrapAdoptNode(nullptr, holder, e, doc, nullptr, 0) != 0) {
    xmlFreeNode(e);
    return nullptr;
  }
  return e;
}

// The child of `parent` that would be the same node as `e`: same name and
// same identifying attribute.
xmlNodePtr Twin(xmlNodePtr parent, xmlNodePtr e) {
  static const std::pair<const char*, const char*> kKeys[] = {
      {"WBItem", "ID"}, {"Obj", "ID"}, {"Page", "Id"}, {"File", "Guid"}, {"WBSel", nullptr}};
  for (const auto& [name, key] : kKeys) {
    if (!NameIs(e, name)) continue;
    const std::string wanted = key ? Attr(e, key) : std::string();
    for (xmlNodePtr c = parent->children; c; c = c->next) {
      if (!NameIs(c, name)) continue;
      // An element without the key matches only another without it.
      if (!key || (wanted == "\x01" ? !xmlHasProp(c, reinterpret_cast<const xmlChar*>(key)) : AttrIs(c, key, wanted)))
        return c;
    }
  }
  return nullptr;
}

}  // namespace

// Parses the elements of a node message (one or several in a row) without
// network access or entity expansion. One parser context serves every
// message: a fresh one per stroke costs more than the parse itself (its
// tables and buffers were allocated and given back to the system each
// time). Its name dictionary only grows, so the context is made anew after
// a number of parses, which bounds what hostile element names can pile up.
class WBDocRole::FragmentParser {
 public:
  static constexpr uint32_t kParsesPerContext = 4096;
  ~FragmentParser() {
    if (ctxt_) xmlFreeParserCtxt(ctxt_);
  }
  // The holder document (its root "f" around the elements) that the caller
  // frees, or null when the text is not well-formed.
  xmlDocPtr Parse(const std::string& xml) {
    if (ctxt_ && ++parses_ >= kParsesPerContext) {
      xmlFreeParserCtxt(ctxt_);
      ctxt_ = nullptr;
    }
    if (!ctxt_) {
      ctxt_ = xmlNewParserCtxt();
      parses_ = 0;
      if (!ctxt_) return nullptr;
    }
    wrapped_.assign("<f>").append(xml).append("</f>");
    // The text starts with "<f>", so no declaration or byte order mark can
    // name another encoding: it is read as UTF-8.
    return xmlCtxtReadMemory(ctxt_, wrapped_.data(), static_cast<int>(wrapped_.size()), nullptr, "UTF-8",
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NODICT);
  }

 private:
  xmlParserCtxtPtr ctxt_ = nullptr;
  uint32_t parses_ = 0;
  std::string wrapped_;
};

struct WBDocRole::Room {
  xmlDocPtr doc = nullptr;
  ~Room() {
    if (doc) xmlFreeDoc(doc);
  }
};

WBDocRole::WBDocRole() : parser_(std::make_unique<FragmentParser>()) {}
WBDocRole::~WBDocRole() = default;

WBDocRole::Room& WBDocRole::RoomOf(uint32_t id) {
  auto& room = rooms_[id];
  if (!room) {
    room = std::make_unique<Room>();
    room->doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    xmlDocSetRootElement(room->doc, xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("WBDoc")));
  }
  return *room;
}

std::string WBDocRole::DocumentText(uint32_t room) const {
  auto it = rooms_.find(room);
  if (it == rooms_.end()) return "";
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlNodeDump(buffer, it->second->doc, xmlDocGetRootElement(it->second->doc), 0, 0);
  std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
  xmlBufferFree(buffer);
  return text;
}

void WBDocRole::OnClosed(uint16_t session) { clients_.erase(session); }

std::vector<WBDocRole::Outgoing> WBDocRole::OnMessage(uint16_t session, const uint8_t* body, uint32_t length) {
  std::vector<Outgoing> out;
  if (!body || length < 2) return out;
  uint16_t id = Get16(body);
  if (id == 0x1500) {
    if (length != 28) return out;
    uint32_t user = Get32(body + 4), check = Get32(body + 8), room = Get32(body + 12);
    uint16_t app = Get16(body + 16);
    Outgoing reply{session, {}};
    Put16(&reply.body, 0x1510);
    bool ok = check == kCheckCode && app == kAppId;
    Put16(&reply.body, ok ? 0 : 1);
    Put16(&reply.body, 0);
    if (ok) {
      clients_[session] = Client{room, user};
      RoomOf(room);
    }
    out.push_back(std::move(reply));
    return out;
  }
  auto client = clients_.find(session);
  if (client == clients_.end()) {
    ++refused_;
    return out;
  }
  Room& room = RoomOf(client->second.room);
  switch (id) {
    case 0x1501:
      clients_.erase(client);
      return out;
    case 0x1503: {
      std::string text = DocumentText(client->second.room);
      uint32_t total = static_cast<uint32_t>(text.size());
      uint16_t index = 0;
      for (uint32_t off = 0; off < total; off += kFragment, ++index) {
        uint32_t n = total - off < kFragment ? total - off : kFragment;
        Outgoing fragment{session, {}};
        Put16(&fragment.body, 0x1513);
        Put16(&fragment.body, total & 0xFFFF);
        Put16(&fragment.body, total >> 16);
        Put16(&fragment.body, index);
        Put16(&fragment.body, n);
        fragment.body.insert(fragment.body.end(), text.begin() + off, text.begin() + off + n);
        out.push_back(std::move(fragment));
      }
      return out;
    }
    case 0x1505:
    case 0x1506:
    case 0x1507:
      if (!Apply(room, id, body, length)) {
        ++refused_;
        return out;
      }
      ++applied_;
      for (const auto& [other, c] : clients_) {
        if (other != session && c.room == client->second.room) out.push_back(Outgoing{other, {body, body + length}});
      }
      return out;
    default: return out;
  }
}

bool WBDocRole::Apply(Room& room, uint16_t id, const uint8_t* body, uint32_t length) {
  xmlNodePtr root = xmlDocGetRootElement(room.doc);
  std::string path, name, xml;
  bool has_path = false, has_name = false, has_xml = false;
  uint32_t off = id == 0x1505 ? 4 : 2;
  if (length < off) return false;
  if (!TakeString(body, length, &off, &path, &has_path)) return false;
  if (id == 0x1507) {
    if (off != length) return false;
    xmlNodePtr node = Resolve(root, path);
    if (!node || node == root) return false;
    xmlUnlinkNode(node);
    xmlFreeNode(node);
    return true;
  }
  if (id == 0x1505 && !TakeString(body, length, &off, &name, &has_name)) return false;
  if (!TakeString(body, length, &off, &xml, &has_xml) || xml.empty()) return false;
  xmlNodePtr target = path.empty() ? root : Resolve(root, path);
  // The selection exists once a client has read the document; one that
  // changes it before that creates it.
  if (!target && id == 0x1506 && path == "WBSel") {
    target = xmlNewChild(root, nullptr, reinterpret_cast<const xmlChar*>("WBSel"), nullptr);
  }
  if (!target) return false;
  xmlDocPtr holder = parser_->Parse(xml);
  if (!holder) return false;
  xmlNodePtr top = xmlDocGetRootElement(holder);
  bool done = false;
  if (id == 0x1506) {
    // The node at the path takes the new element's place.
    xmlNodePtr e = top->children;
    while (e && e->type != XML_ELEMENT_NODE) e = e->next;
    xmlNodePtr copy = e && target != root ? Adopt(holder, e, room.doc) : nullptr;
    if (copy) {
      xmlReplaceNode(target, copy);
      xmlFreeNode(target);
      done = true;
    }
  } else {
    for (xmlNodePtr e = top->children, next = nullptr; e; e = next) {
      next = e->next;
      if (e->type != XML_ELEMENT_NODE) continue;
      xmlNodePtr twin = Twin(target, e);
      // A whiteboard or selection inserted again replaces the old one; a
      // shape, page or file already there stays as it is (clients keep the
      // first of one id too).
      if (twin && !NameIs(e, "WBItem") && !NameIs(e, "WBSel")) continue;
      xmlNodePtr copy = Adopt(holder, e, room.doc);
      if (!copy) continue;
      if (twin) {
        xmlReplaceNode(twin, copy);
        xmlFreeNode(twin);
      } else {
        xmlAddChild(target, copy);
      }
      done = true;
    }
  }
  xmlFreeDoc(holder);
  return done;
}

}  // namespace meetingserver
