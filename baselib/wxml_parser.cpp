/*
 * Turns network text into a TinyXML command element and back into typed values, and reads and
 * writes configuration values kept as child text. Command input is copied, checked by the shape
 * guard and only then parsed; later reads go through one field lookup, and writes append a child
 * before giving it its value. The configuration half rests on one get, one set and one add
 * function, with typed overloads converting around them. Returned texts point into the element's
 * own storage, so they last only while that node and value stay unchanged.
 */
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
#include "baselib/wxml_guard.h"

namespace {

// What a command may be: one element, nothing before it but white space, no
// declaration, document type or processing instruction anywhere, comments
// and CDATA only inside it. The walk stops where it closes: what follows
// within the length is the caller's.
constexpr WBASELIB::XmlShapeOptions kCommandShape = {.max_depth = kXmlCommandMaxDepth,
                                                     .max_attributes = kXmlCommandMaxAttributes,
                                                     .allow_declaration = false,
                                                     .allow_unknown_nodes = false,
                                                     .single_root = true};

// Only direct children are searched, and with repeated names the first one wins, so a later
// duplicate is never seen by the readers.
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
  // The parent owns the field from here on and frees it with itself; the returned pointer is only
  // for setting the value.
  element->LinkEndChild(field);
  field->SetValue(name);
  return field;
}

// strtoll skips leading white space, stops at the first non-digit and saturates on overflow, so
// even a huge number lands outside the 32-bit range and is clamped. "12abc" gives 12, "abc" gives
// 0 and "3000000000" gives 2147483647.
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
  // The zeros lie beyond `length`, so they add nothing to the command; they only give the parser
  // room to step past the end of the text.
  copy.append(WBASELIB::kXmlParsePadding, '\0');
  const char* start = copy.c_str();
  // This must come before Parse, which recurses once per nesting level: the limits protect the
  // stack only if the text is refused first.
  if (WBASELIB::XmlShapeProblem(start, kCommandShape)) return nullptr;
  const char* stop = element->Parse(start, nullptr, TIXML_ENCODING_UTF8);
  if (!stop) return nullptr;
  // The name is known only after parsing, so a null result here leaves `element` already filled;
  // callers should discard it.
  if (std::strcmp(element->Value(), "cmd") != 0) return nullptr;
  size_t offset = static_cast<size_t>(stop - start);
  // The parser ran on the padded copy, so its offset is capped before being applied to the
  // caller's text. For "<cmd/>xyz" with length 9 it stops at offset 6, and the caller gets a
  // pointer to "xyz".
  if (offset > static_cast<size_t>(length)) offset = static_cast<size_t>(length);
  return text + offset;
}

const char* WXmlParser_GetCommand(const TiXmlElement* element, uint16_t& command) {
  if (!element) return nullptr;
  int id = 0;
  if (element->QueryIntAttribute("id", &id) != TIXML_SUCCESS) return nullptr;
  // Higher bits are dropped: an "id" of 65537 yields command 1, while the returned text still
  // shows the full number.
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
  // The field is in the tree before the conversion is tried. After a FALSE result, adding the same
  // name again does not help readers, as they stop at the first, valueless one.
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
  // The terminator needs a byte too: with size 4, "abc" is copied and "abcd" is refused rather
  // than cut.
  if (size <= 0 || n >= static_cast<size_t>(size)) return nullptr;
  std::memcpy(buffer, text, n + 1);
  return text;
}

const char* WXmlParser_GetFieldValue(const TiXmlElement* element, const char* name,
                                     int32_t& value) {
  const TiXmlElement* field = FindField(element, name);
  if (!field) return nullptr;
  int v = 0;
  // Going through `v` keeps the caller's preset value when the text is not a number.
  if (field->QueryIntAttribute("val", &v) == TIXML_SUCCESS) value = v;
  return field->Attribute("val");
}

const char* WXmlParser_GetFieldValue(const TiXmlElement* element, const char* name,
                                     wchar_t* buffer, int size) {
  // Unlike the narrow form, a null buffer is a failure here, not a request for the text alone.
  if (!buffer || size <= 0) return nullptr;
  const char* text = FieldValue(element, name);
  if (!text) return nullptr;
  return WBASELIB::ConvertUtf8ToUnicode(text, buffer, size) > 0 ? text : nullptr;
}

const char* WXmlParser_GetFieldValue(const TiXmlElement* element, const char* name,
                                     _GUID& value) {
  const char* text = FieldValue(element, name);
  if (!text) return nullptr;
  // A GUID text has 38 characters, so 64 leaves ample room; longer text fails the conversion.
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
  // The node's type is not checked: an empty <Port/> gives null, and a nested element as first
  // child would give its tag name.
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
  // Only a leading text node is overwritten in place; an empty <Port/> has none and gains one.
  if (first && first->ToText()) {
    first->SetValue(text);
  } else {
    child->LinkEndChild(new TiXmlText(text));
  }
}

// No search for an existing child is made, so repeated calls build a list of same-named elements,
// of which TiXmlGetValue reads the first.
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
  // Longer text is cut, not refused: "12345" with size 4 becomes "123". The cut counts bytes and
  // can split a UTF-8 character; comparing with the returned full text reveals it.
  if (n > static_cast<size_t>(size) - 1) n = static_cast<size_t>(size) - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return text;
}

const char* TiXmlGetElementValue(const TiXmlElement* element, const char* name, int32_t& value) {
  const char* text = TiXmlGetValue(element, name);
  // A missing value leaves `value` untouched, so callers can preset a default; text without digits
  // still overwrites it with 0.
  if (text) value = ClampedDecimal(text);
  return text;
}

const char* TiXmlGetElementValue(const TiXmlElement* element, const char* name, double& value) {
  const char* text = TiXmlGetValue(element, name);
  // atof follows the C locale's decimal point, so the process locale affects how "1.5" is read.
  if (text) value = std::atof(text);
  return text;
}

void TiXmlSetElementValue(TiXmlElement* element, const char* name, const char* text) {
  TiXmlSetValue(element, name, text);
}

void TiXmlSetElementValue(TiXmlElement* element, const char* name, int32_t value) {
  // The longest result, "-2147483648", takes 12 bytes with its terminator, so 32 cannot truncate.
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
