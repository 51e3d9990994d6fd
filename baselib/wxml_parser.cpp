#include "baselib/wxml_parser.h"

#include <tinyxml.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "baselib/wstring_convert.h"

namespace {

// TinyXML can step up to three bytes past the terminator when the text ends
// inside a multi-byte UTF-8 sequence; the parse copy carries this many zero
// bytes after the text so that such a step still lands on a zero.
constexpr size_t kParsePadding = 16;

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

const char* SkipSpace(const char* p) {
  while (IsSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Null when no name starts at p.
const char* SkipName(const char* p) {
  if (!IsNameStart(static_cast<unsigned char>(*p))) return nullptr;
  ++p;
  while (IsNameChar(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// TinyXML parses recursively, one stack frame chain per nesting level, and
// looks up every new attribute among the element's earlier ones. A few
// kilobytes of nested elements therefore overflow the stack, and a tag with
// tens of thousands of attributes keeps the parser busy for minutes. This
// walk over the zero-terminated text accepts only plain elements, attributes
// in quotes, text, comments and CDATA sections, up to the end of the root
// element, and refuses anything deeper or wider than a command can be. Where
// it could disagree with TinyXML it counts more nesting than TinyXML sees,
// never less, so a text it accepts cannot take TinyXML past the limits.
bool CommandShapeAcceptable(const char* p) {
  p = SkipSpace(p);
  int depth = 0;
  bool root_seen = false;
  while (true) {
    if (root_seen && depth == 0) return true;  // the root element is complete
    if (*p == '\0') return false;              // truncated
    if (*p != '<') {
      if (!root_seen) return false;
      const char* next = std::strchr(p, '<');
      if (!next) return false;
      p = next;
      continue;
    }
    if (std::strncmp(p, "<!--", 4) == 0) {
      if (!root_seen) return false;
      const char* end = std::strstr(p + 4, "-->");
      if (!end) return false;
      p = end + 3;
      continue;
    }
    if (std::strncmp(p, "<![CDATA[", 9) == 0) {
      if (!root_seen) return false;
      const char* end = std::strstr(p + 9, "]]>");
      if (!end) return false;
      p = end + 3;
      continue;
    }
    if (p[1] == '/') {  // end tag
      if (!root_seen) return false;
      p = SkipName(p + 2);
      if (!p) return false;
      p = SkipSpace(p);
      if (*p != '>') return false;
      ++p;
      --depth;
      continue;
    }
    // Start tag; declarations, processing instructions and document types
    // have no place in a command and fail here.
    p = SkipName(p + 1);
    if (!p) return false;
    root_seen = true;
    int attributes = 0;
    while (true) {
      p = SkipSpace(p);
      if (p[0] == '/' && p[1] == '>') {
        p += 2;
        break;
      }
      if (*p == '>') {
        ++p;
        if (++depth > kXmlCommandMaxDepth) return false;
        break;
      }
      p = SkipName(p);
      if (!p) return false;
      p = SkipSpace(p);
      if (*p != '=') return false;
      p = SkipSpace(p + 1);
      char quote = *p;
      if (quote != '"' && quote != '\'') return false;
      const char* end = std::strchr(p + 1, quote);
      if (!end) return false;
      p = end + 1;
      if (++attributes > kXmlCommandMaxAttributes) return false;
    }
  }
}

TiXmlElement* FindField(const TiXmlElement* element, const char* name) {
  if (!element || !name) return nullptr;
  return const_cast<TiXmlElement*>(element->FirstChildElement(name));
}

const char* FieldValue(const TiXmlElement* element, const char* name) {
  const TiXmlElement* field = FindField(element, name);
  return field ? field->Attribute("val") : nullptr;
}

TiXmlElement* AppendField(TiXmlElement* element, const char* name) {
  // Created empty, linked last, then named, so the field order is the order
  // of the calls.
  TiXmlElement* field = new TiXmlElement("");
  element->LinkEndChild(field);
  field->SetValue(name);
  return field;
}

int32_t ClampedDecimal(const char* text) {
  errno = 0;
  long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

const char* WXmlParser_LoadCommand(TiXmlElement* element, const char* text, int length) {
  if (!element || !text || length <= 0) return nullptr;
  // The caller's text need not be terminated: parse a terminated copy of
  // exactly `length` bytes.
  std::string copy(text, static_cast<size_t>(length));
  copy.append(kParsePadding, '\0');
  const char* start = copy.c_str();
  if (!CommandShapeAcceptable(start)) return nullptr;
  const char* stop = element->Parse(start, nullptr, TIXML_ENCODING_UTF8);
  if (!stop) return nullptr;
  if (std::strcmp(element->Value(), "cmd") != 0) return nullptr;
  size_t offset = static_cast<size_t>(stop - start);
  if (offset > static_cast<size_t>(length)) offset = static_cast<size_t>(length);
  return text + offset;
}

const char* WXmlParser_GetCommand(const TiXmlElement* element, uint16_t& command) {
  if (!element) return nullptr;
  int id = 0;
  if (element->QueryIntAttribute("id", &id) != TIXML_SUCCESS) return nullptr;
  command = static_cast<uint16_t>(id);
  return element->Attribute("id");
}

BOOL WXmlParser_SetCommand(TiXmlElement* element, uint16_t command) {
  if (!element) return FALSE;
  element->SetAttribute("id", static_cast<int>(command));
  return TRUE;
}

const char* WXmlParser_GetVersion(const TiXmlElement* element) {
  return element ? element->Attribute("ver") : nullptr;
}

BOOL WXmlParser_SetVersion(TiXmlElement* element, const char* version) {
  if (!element || !version) return FALSE;
  element->SetAttribute("ver", version);
  return TRUE;
}

BOOL WXmlParser_AddFieldValue(TiXmlElement* element, const char* name, const char* value) {
  if (!element || !name || !value) return FALSE;
  AppendField(element, name)->SetAttribute("val", value);
  return TRUE;
}

BOOL WXmlParser_AddFieldValue(TiXmlElement* element, const char* name, int32_t value) {
  if (!element || !name) return FALSE;
  AppendField(element, name)->SetAttribute("val", static_cast<int>(value));
  return TRUE;
}

BOOL WXmlParser_AddFieldValue(TiXmlElement* element, const char* name, const wchar_t* value) {
  if (!element || !name || !value) return FALSE;
  TiXmlElement* field = AppendField(element, name);
  // Up to four UTF-8 bytes a character, and the terminator.
  std::vector<char> utf8(std::wcslen(value) * 4 + 1);
  if (WBASELIB::ConvertUnicodeToUtf8(value, utf8.data(), static_cast<int>(utf8.size())) <= 0)
    return FALSE;
  field->SetAttribute("val", utf8.data());
  return TRUE;
}

BOOL WXmlParser_AddFieldValue(TiXmlElement* element, const char* name, const _GUID& value) {
  if (!element || !name) return FALSE;
  TiXmlElement* field = AppendField(element, name);
  char text[64];
  if (WBASELIB::StringFromGUID2(value, text, sizeof text) <= 0) return FALSE;
  field->SetAttribute("val", text);
  return TRUE;
}

const char* WXmlParser_GetFieldValue(const TiXmlElement* element, const char* name, char* buffer,
                                     int size) {
  const char* text = FieldValue(element, name);
  if (!text || !buffer) return text;
  size_t n = std::strlen(text);
  if (size <= 0 || n >= static_cast<size_t>(size)) return nullptr;
  std::memcpy(buffer, text, n + 1);
  return text;
}

const char* WXmlParser_GetFieldValue(const TiXmlElement* element, const char* name,
                                     int32_t& value) {
  const TiXmlElement* field = FindField(element, name);
  if (!field) return nullptr;
  int v = 0;
  if (field->QueryIntAttribute("val", &v) == TIXML_SUCCESS) value = v;
  return field->Attribute("val");
}

const char* WXmlParser_GetFieldValue(const TiXmlElement* element, const char* name,
                                     wchar_t* buffer, int size) {
  if (!buffer || size <= 0) return nullptr;
  const char* text = FieldValue(element, name);
  if (!text) return nullptr;
  return WBASELIB::ConvertUtf8ToUnicode(text, buffer, size) > 0 ? text : nullptr;
}

const char* WXmlParser_GetFieldValue(const TiXmlElement* element, const char* name,
                                     _GUID& value) {
  const char* text = FieldValue(element, name);
  if (!text) return nullptr;
  wchar_t wide[64];
  if (WBASELIB::ConvertUtf8ToUnicode(text, wide, 64) <= 0) return nullptr;
  WBASELIB::GUIDFromString(static_cast<const wchar_t*>(wide), &value);
  return text;
}

namespace WBASELIB {

const char* TiXmlGetValue(const TiXmlElement* element, const char* name) {
  if (!element || !name) return nullptr;
  const TiXmlElement* child = element->FirstChildElement(name);
  if (!child) return nullptr;
  const TiXmlNode* first = child->FirstChild();
  return first ? first->Value() : nullptr;
}

void TiXmlSetValue(TiXmlElement* element, const char* name, const char* text) {
  if (!element || !name || !text) return;
  TiXmlElement* child = element->FirstChildElement(name);
  if (!child) {
    TiXmlAddValue(element, name, text);
    return;
  }
  TiXmlNode* first = child->FirstChild();
  if (first && first->ToText()) {
    first->SetValue(text);
  } else {
    child->LinkEndChild(new TiXmlText(text));
  }
}

void TiXmlAddValue(TiXmlElement* element, const char* name, const char* text) {
  if (!element || !name || !text) return;
  TiXmlElement* child = new TiXmlElement(name);
  child->LinkEndChild(new TiXmlText(text));
  element->LinkEndChild(child);
}

const char* TiXmlGetElementValue(const TiXmlElement* element, const char* name, char* buffer,
                                 int size) {
  const char* text = TiXmlGetValue(element, name);
  if (!text || !buffer || size <= 0) return nullptr;
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(size) - 1) n = static_cast<size_t>(size) - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return text;
}

const char* TiXmlGetElementValue(const TiXmlElement* element, const char* name, int32_t& value) {
  const char* text = TiXmlGetValue(element, name);
  if (text) value = ClampedDecimal(text);
  return text;
}

const char* TiXmlGetElementValue(const TiXmlElement* element, const char* name, double& value) {
  const char* text = TiXmlGetValue(element, name);
  if (text) value = std::atof(text);
  return text;
}

void TiXmlSetElementValue(TiXmlElement* element, const char* name, const char* text) {
  TiXmlSetValue(element, name, text);
}

void TiXmlSetElementValue(TiXmlElement* element, const char* name, int32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  TiXmlSetValue(element, name, text);
}

void TiXmlAddElementValue(TiXmlElement* element, const char* name, const char* text) {
  TiXmlAddValue(element, name, text);
}

void TiXmlAddElementValue(TiXmlElement* element, const char* name, int32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  TiXmlAddValue(element, name, text);
}

}  // namespace WBASELIB
