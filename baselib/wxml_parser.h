// The two XML shapes the system exchanges, over TinyXML elements.
//
// Commands (the WXmlParser_ functions): one root element "cmd" whose "id"
// attribute is the 16-bit command number and whose "ver" attribute is a
// version text, then one child element per field, named after the field, with
// the value in its "val" attribute, in the order the writer added them:
//   <cmd id="1000" ver="1.0"><TerminalType val="3"/><DeviceID val="d1"/></cmd>
// Configuration values (WBASELIB::TiXml... functions): a child element named
// after the value whose first child node is a text node holding the value:
//   <Server><Port>8080</Port></Server>
//
// No function logs or throws: failures are a null or FALSE result. Text read
// from the network goes through WXmlParser_LoadCommand only, which reads
// exactly the given bytes and refuses documents nested deeper, or with more
// attributes on one element, than any command has, and commands that are not
// valid UTF-8, so hostile input cannot exhaust the stack or the CPU inside
// the parser (see baselib/wxml_guard.h).
//
// Thread safety: the functions keep no state; an element may be used by one
// thread at a time.
#pragma once

#include <cstdint>

#include "baselib/wbasetype.h"
#include "baselib/wguid.h"

class TiXmlElement;

// --- Commands -------------------------------------------------------------

// Limits of a command accepted by WXmlParser_LoadCommand.
constexpr int kXmlCommandMaxDepth = 64;
constexpr int kXmlCommandMaxAttributes = 64;

// Parses `length` bytes of `text` as one element into `element` (normally a
// freshly made, empty one). Never reads text[length] or beyond; a zero byte
// inside the range ends the text there. Returns where parsing stopped (a
// pointer into `text`, at most text + length), or null when an argument is
// null, the length is not positive, the text is not a well-formed element
// within the limits above (valid UTF-8 up to its end), or the element is not
// named "cmd".
const char* WXmlParser_LoadCommand(TiXmlElement* element, const char* text, int length);

// Reads "id" as a decimal number and stores its low 16 bits in `command`.
// Returns the attribute's text; null (command unchanged) when the element is
// null or "id" is missing or not a number.
const char* WXmlParser_GetCommand(const TiXmlElement* element, uint16_t& command);
BOOL WXmlParser_SetCommand(TiXmlElement* element, uint16_t command);

const char* WXmlParser_GetVersion(const TiXmlElement* element);
BOOL WXmlParser_SetVersion(TiXmlElement* element, const char* version);

// Appends a field <name val="value"/> after the existing ones. FALSE (nothing
// appended) when the element, the name or the text is null.
BOOL WXmlParser_AddFieldValue(TiXmlElement* element, const char* name, const char* value);
BOOL WXmlParser_AddFieldValue(TiXmlElement* element, const char* name, int32_t value);
// Wide text is written as UTF-8; a GUID as its 38-character text. The field
// is appended first; when the value does not convert the result is FALSE and
// the field stays without "val" (readers see it as missing).
BOOL WXmlParser_AddFieldValue(TiXmlElement* element, const char* name, const wchar_t* value);
BOOL WXmlParser_AddFieldValue(TiXmlElement* element, const char* name, const _GUID& value);

// Reads "val" of the first field named `name`; null when the field or its
// "val" is missing.
// - buffer form: with a null buffer returns the text without copying; with a
//   buffer, copies the text and its terminator and returns the text only when
//   it is shorter than `size`, else returns null and copies nothing.
// - integer form: `value` gets the decimal number; a text that is not a
//   number leaves it unchanged. Returns the attribute's text.
// - wide form: the UTF-8 text converted into `buffer` of `size` characters
//   (terminated); null when the buffer is null, the size is not positive or
//   the text does not convert or fit.
// - GUID form: `value` changes only when the text has the GUID form; the
//   attribute's text is returned either way, null only when the field or
//   "val" is missing or the text is longer than any GUID text.
const char* WXmlParser_GetFieldValue(const TiXmlElement* element, const char* name, char* buffer,
                                     int size);
const char* WXmlParser_GetFieldValue(const TiXmlElement* element, const char* name,
                                     int32_t& value);
const char* WXmlParser_GetFieldValue(const TiXmlElement* element, const char* name,
                                     wchar_t* buffer, int size);
const char* WXmlParser_GetFieldValue(const TiXmlElement* element, const char* name,
                                     _GUID& value);

// --- Configuration values -------------------------------------------------

namespace WBASELIB {

// The text of the first child node of the first child element named `name`;
// null when the element, the name, that child element or its first child node
// is missing.
const char* TiXmlGetValue(const TiXmlElement* element, const char* name);

// Sets the text of the first child element named `name`, adding the child
// when there is none; replaces the text node when the child's first node is
// one, else appends a text node. Nothing happens when an argument is null.
void TiXmlSetValue(TiXmlElement* element, const char* name, const char* text);

// Appends <name>text</name>. Nothing happens when an argument is null.
void TiXmlAddValue(TiXmlElement* element, const char* name, const char* text);

// Copies the value into `buffer`, cut to size - 1 bytes and always
// terminated. Returns the whole value's text; null when it is missing or
// when `buffer` is null or `size` is not positive (nothing copied).
const char* TiXmlGetElementValue(const TiXmlElement* element, const char* name, char* buffer,
                                 int size);
// Stores the value as a decimal integer (atoi rules: leading digits, 0 when
// there are none; clamped to the 32-bit range).
const char* TiXmlGetElementValue(const TiXmlElement* element, const char* name, int32_t& value);
// Stores the value as a floating-point number (atof rules).
const char* TiXmlGetElementValue(const TiXmlElement* element, const char* name, double& value);

void TiXmlSetElementValue(TiXmlElement* element, const char* name, const char* text);
void TiXmlSetElementValue(TiXmlElement* element, const char* name, int32_t value);
void TiXmlAddElementValue(TiXmlElement* element, const char* name, const char* text);
void TiXmlAddElementValue(TiXmlElement* element, const char* name, int32_t value);

}  // namespace WBASELIB
