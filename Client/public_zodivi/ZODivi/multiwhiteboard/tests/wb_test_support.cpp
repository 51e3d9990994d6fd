/*
 * Builds whiteboard shapes whose field values follow from a type and a seed, compares two shapes
 * field by field, checks XML with the external xmllint program, and turns a document message's
 * bytes into one readable line. Diff and XmlLint answer with text in which an empty string means
 * nothing to report, so a test can compare against "" and print the reason on failure. No state is
 * kept between calls.
 */
#include "Client/public_zodivi/ZODivi/multiwhiteboard/tests/wb_test_support.h"

#include <filesystem>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace wbtest {

using namespace multiwhiteboard;

namespace {

// Point, line and plane objects are constructed here directly; any other type number goes through
// the library's allocator.
WBGraphicsObj* NewOfType(int type) {
  switch (type) {
    case WB_OBJ_POINT: return new WBPointGraphics;
    case WB_OBJ_LINE: return new WBLineGraphics;
    case WB_OBJ_PLANE: return new WBPlaneGraphics;
    default: return WBDataHelper::AllocWBGraphicsObj(static_cast<WBObjectType>(type));
  }
}

}  // namespace

// The same type and seed give the same shape, id included. Ids can coincide across kinds: type 8
// with seed 0 and type 1 with seed 1 both add 8 to the base. Callers that put many shapes on one
// page therefore set m_id themselves. The type must be a kind derived from WBPointGraphics.
std::unique_ptr<WBGraphicsObj> MakeShape(int type, int seed) {
  std::unique_ptr<WBGraphicsObj> obj(NewOfType(type));
  // Ids of 2^31 and above go out as negative decimals.
  obj->m_id = 0xF0000000u + static_cast<uint32_t>(seed * 7 + type);
  auto* pts = dynamic_cast<WBPointGraphics*>(obj.get());
  pts->m_point_width = static_cast<uint8_t>(200 + type);
  pts->m_point_color = 0x00123456u + static_cast<uint32_t>(seed);
  bool box = type == 5 || type == 6 || type == 7 || type == 8 || type == 10 || type == 13;
  if (box) {
    // Seed 3 gives left -47, top 10, right 300, bottom 43. From seed 351 on, left lies beyond
    // right.
    WBDataHelper::MakeRectToPointObj(pts, tagRECT{-50 + seed, 10, 300, 40 + seed});
  } else if (type == WB_OBJ_HAND) {
    pts->m_point = {{seed, -seed}};
  } else {
    pts->m_point = {{1, 2}, {-3 - seed, 4}, {5, 600000}};
  }
  if (auto* line = dynamic_cast<WBLineGraphics*>(obj.get())) line->m_line_style = 3;
  if (auto* plane = dynamic_cast<WBPlaneGraphics*>(obj.get())) {
    plane->m_fill_mode = 1;
    plane->m_brush_color = 0x00ABCDEFu;
    plane->m_brush_style = 2;
  }
  if (auto* text = dynamic_cast<WBTextGraphics*>(obj.get())) {
    // Odd seeds give text with XML markup characters and multi-byte UTF-8; even seeds give empty
    // text.
    text->m_text = seed % 2 ? "a < b & \"c\" \xE4\xBD\xA0\xE5\xA5\xBD" : "";
    text->m_text_color = 0x000000FFu;
    text->m_text_font.lfWidth = 7;
    text->m_text_font.lfHeight = -30;
    text->m_text_font.lfWeight = 700;
    text->m_text_font.lfUnderline = 1;
    text->m_text_font.lfStrikeOut = 1;
    text->m_text_font.lfCharSet = 134;
    // Diff compares the font with memcmp, so the bytes after the name's terminator must be fixed
    // too.
    std::memset(text->m_text_font.lfFaceName, 0, sizeof(text->m_text_font.lfFaceName));
    std::strcpy(text->m_text_font.lfFaceName, "DejaVu Sans");
    // The style fields the XML does not carry keep what reading sets.
    text->m_text_font.lfPitchAndFamily = 0x30;
  }
  if (auto* picture = dynamic_cast<WBPictureGraphics*>(obj.get())) {
    picture->m_file_guid = _GUID{0xDEADBEEF, 0x1234, 0xABCD, {1, 2, 3, 4, 5, 6, 7, static_cast<uint8_t>(seed)}};
    picture->m_file_name = "photo.png";
    picture->m_file_stream_pos = 100;
    // Too large for a signed 32-bit integer, so a signed conversion would show up as a negative
    // number.
    picture->m_file_stream_length = 0xFFFFFFF0u;
  }
  return obj;
}

std::string Diff(const WBGraphicsObj& a, const WBGraphicsObj& b) {
  std::ostringstream out;
  if (a.m_id != b.m_id) out << "id " << a.m_id << " vs " << b.m_id << "; ";
  if (a.m_obj_type != b.m_obj_type) out << "type; ";
  auto* pa = dynamic_cast<const WBPointGraphics*>(&a);
  auto* pb = dynamic_cast<const WBPointGraphics*>(&b);
  if (!pa || !pb) return out.str();
  // Points are compared one by one only when the counts match, which keeps the index valid for
  // both lists.
  if (pa->m_point.size() != pb->m_point.size()) {
    out << "points " << pa->m_point.size() << " vs " << pb->m_point.size() << "; ";
  } else {
    for (size_t i = 0; i < pa->m_point.size(); ++i) {
      if (!(pa->m_point[i] == pb->m_point[i])) out << "point " << i << "; ";
    }
  }
  // Hand marks carry only their point.
  if (a.m_obj_type == WB_OBJ_HAND) return out.str();
  auto* la = dynamic_cast<const WBLineGraphics*>(&a);
  auto* lb = dynamic_cast<const WBLineGraphics*>(&b);
  // Line and fill differences are left out for text and pictures, although MakeShape sets those
  // fields on them where they exist.
  bool carries_line = a.m_obj_type != WB_OBJ_TEXT && a.m_obj_type != WB_OBJ_PICTURE;
  if (carries_line) {
    if (pa->m_point_width != pb->m_point_width) out << "width; ";
    if (pa->m_point_color != pb->m_point_color) out << "colour; ";
    if (la && lb && la->m_line_style != lb->m_line_style) out << "style; ";
  }
  auto* fa = dynamic_cast<const WBPlaneGraphics*>(&a);
  auto* fb = dynamic_cast<const WBPlaneGraphics*>(&b);
  if (carries_line && fa && fb &&
      (fa->m_fill_mode != fb->m_fill_mode || fa->m_brush_color != fb->m_brush_color ||
       fa->m_brush_style != fb->m_brush_style)) {
    out << "fill; ";
  }
  auto* ta = dynamic_cast<const WBTextGraphics*>(&a);
  auto* tb = dynamic_cast<const WBTextGraphics*>(&b);
  if (ta && tb) {
    if (ta->m_text != tb->m_text) out << "text '" << ta->m_text << "' vs '" << tb->m_text << "'; ";
    if (ta->m_text_color != tb->m_text_color) out << "text colour; ";
    if (std::memcmp(&ta->m_text_font, &tb->m_text_font, sizeof(ta->m_text_font)) != 0) out << "font; ";
  }
  auto* ia = dynamic_cast<const WBPictureGraphics*>(&a);
  auto* ib = dynamic_cast<const WBPictureGraphics*>(&b);
  if (ia && ib &&
      (ia->m_file_guid != ib->m_file_guid || ia->m_file_name != ib->m_file_name ||
       ia->m_file_stream_pos != ib->m_file_stream_pos || ia->m_file_stream_length != ib->m_file_stream_length)) {
    out << "picture; ";
  }
  return out.str();
}

std::string XmlLint(const std::string& text) {
  // In the run's own temporary folder ($TMPDIR), not in the shared /tmp.
  std::string pattern = (std::filesystem::temp_directory_path() / "wbxmlXXXXXX").string();
  char* path = pattern.data();
  // mkstemp writes the chosen name over the X's in pattern, so path names the real file from here
  // on.
  int fd = mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  FILE* f = fdopen(fd, "w");
  std::fwrite(text.data(), 1, text.size(), f);
  // Flushes the text and closes fd as well; xmllint would otherwise read an incomplete file.
  std::fclose(f);
  std::string cmd = std::string("xmllint --noout ") + path + " 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    // A failure without output still has to return something, because empty means well-formed.
    if (rc != 0 && out.empty()) out = "xmllint failed";
  } else {
    out = "popen failed";
  }
  unlink(path);
  return out;
}

}  // namespace wbtest

namespace wbtest {

std::string Describe(const std::vector<uint8_t>& body) {
  if (body.size() < 2) return "short";
  uint16_t id = static_cast<uint16_t>(body[0] | (body[1] << 8));
  size_t off = 2;
  // Reads a string at off and moves past it: a little-endian 16-bit length that counts the
  // terminating zero, then the bytes. 03 00 61 62 00 gives [ab], length 1 with a lone zero gives
  // [], and length 0 gives null.
  auto str = [&]() {
    if (off + 2 > body.size()) return std::string("<cut>");
    size_t n = body[off] | (body[off + 1] << 8);
    off += 2;
    if (n == 0) return std::string("null");
    if (off + n > body.size() || body[off + n - 1] != 0) return std::string("<bad>");
    std::string s(reinterpret_cast<const char*>(&body[off]), n - 1);
    off += n;
    return "[" + s + "]";
  };
  std::ostringstream out;
  switch (id) {
    case WBDOC_INSERT_NODE: {
      out << "ins " << int(body[2]) << " " << int(body[3]);
      off = 4;
      // Declarators are initialised left to right, so a, b and c take successive strings from the
      // body.
      std::string a = str(), b = str(), c = str();
      out << " " << a << " " << b << " " << c;
      break;
    }
    case WBDOC_MODIFY_NODE: {
      std::string a = str(), b = str();
      out << "mod " << a << " " << b;
      break;
    }
    case WBDOC_DEL_NODE: out << "del " << str(); break;
    default: out << std::hex << id;
  }
  // Leftover bytes are reported only for the three decoded kinds; for other ids off still stands
  // just after the id.
  if (off != body.size() && (id == WBDOC_INSERT_NODE || id == WBDOC_MODIFY_NODE || id == WBDOC_DEL_NODE)) {
    out << " +trailing";
  }
  return out.str();
}

}  // namespace wbtest
