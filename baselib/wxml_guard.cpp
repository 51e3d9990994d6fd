#include "baselib/wxml_guard.h"

#include <strings.h>

#include <cstdint>
#include <cstring>

namespace WBASELIB {

namespace {

// The character classes are TinyXML's: white space is what isspace() takes,
// and every byte from 127 up counts as a letter.
bool IsXmlSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 127;
}
bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

const char* SkipSpace(const char* p) {
  while (IsXmlSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Null when no name starts at p.
const char* SkipName(const char* p) {
  if (!IsNameStart(static_cast<unsigned char>(*p))) return nullptr;
  ++p;
  while (IsNameChar(static_cast<unsigned char>(*p))) ++p;
  return p;
}

bool StartsWith(const char* p, const char* prefix) {
  return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}

// p just after "<?xml": accepts only name="value" pairs with plain values,
// then "?>". TinyXML ends a declaration at the first '>' outside the values
// it knows, so values holding '<', '>' or '?' are refused rather than read
// differently. Returns the position after "?>", or null.
const char* SkipDeclaration(const char* p) {
  while (true) {
    p = SkipSpace(p);
    if (p[0] == '?' && p[1] == '>') return p + 2;
    p = SkipName(p);
    if (!p) return nullptr;
    p = SkipSpace(p);
    if (*p != '=') return nullptr;
    p = SkipSpace(p + 1);
    const char quote = *p;
    if (quote != '"' && quote != '\'') return nullptr;
    for (++p; *p != quote; ++p) {
      if (*p == '\0' || *p == '<' || *p == '>' || *p == '?') return nullptr;
    }
    ++p;
  }
}

// The walk itself, byte by byte. When a single root element is complete,
// `root_end` gets the position just after it.
const char* Walk(const char* p, const XmlShapeOptions& options, const char** root_end) {
  if (options.allow_declaration && StartsWith(p, "\xEF\xBB\xBF")) p += 3;
  int depth = 0;
  bool root_seen = false;
  while (true) {
    if (options.single_root && root_seen && depth == 0) {  // the root is complete
      *root_end = p;
      return nullptr;
    }
    if (*p == '\0') break;
    const bool before_root = options.single_root && !root_seen;
    if (*p != '<') {
      if (before_root) {
        p = SkipSpace(p);
        if (*p != '<' && *p != '\0') return "text lies outside the root element";
        continue;
      }
      p = std::strchr(p, '<');
      if (!p) break;
      continue;
    }
    if (StartsWith(p, "<!--")) {
      if (before_root) return "a comment lies outside the root element";
      const char* end = std::strstr(p + 4, "-->");
      if (!end) return "a comment is not closed";
      p = end + 3;
      continue;
    }
    if (StartsWith(p, "<![CDATA[")) {
      if (before_root) return "a CDATA section lies outside the root element";
      const char* end = std::strstr(p + 9, "]]>");
      if (!end) return "a CDATA section is not closed";
      p = end + 3;
      continue;
    }
    // TinyXML takes any "<?xml" as a declaration, in any case.
    if (strncasecmp(p, "<?xml", 5) == 0) {
      if (!options.allow_declaration) return "an XML declaration is not allowed";
      p = SkipDeclaration(p + 5);
      if (!p) return "the XML declaration is malformed";
      continue;
    }
    if (p[1] == '/') {
      p = SkipName(p + 2);
      if (!p) return "an end tag has no name";
      p = SkipSpace(p);
      if (*p != '>') return "an end tag is not closed";
      ++p;
      if (--depth < 0) return "an end tag has no start tag";
      continue;
    }
    if (!IsNameStart(static_cast<unsigned char>(p[1]))) {
      // "<!DOCTYPE ...>", "<?other ...>" and the like: the parser skips
      // these up to the first '>'.
      if (!options.allow_unknown_nodes) {
        if (p[1] == '!' || p[1] == '?') {
          return "a document type or processing instruction is not allowed";
        }
        return "a tag has no name";
      }
      const char* end = std::strchr(p + 1, '>');
      if (!end) return "a tag is not closed";
      p = end + 1;
      continue;
    }
    p = SkipName(p + 1);
    root_seen = true;
    int attributes = 0;
    while (true) {
      p = SkipSpace(p);
      if (*p == '/') {
        if (p[1] != '>') return "a tag is malformed";
        p += 2;
        break;
      }
      if (*p == '>') {
        ++p;
        if (++depth > options.max_depth) return "elements are nested too deeply";
        break;
      }
      if (*p == '\0') return "a tag is not closed";
      p = SkipName(p);
      if (!p) return "an attribute has no name";
      p = SkipSpace(p);
      if (*p != '=') return "an attribute has no value";
      p = SkipSpace(p + 1);
      // TinyXML also reads unquoted values, up to white space, '/' or '>';
      // refusing them keeps the two readings the same.
      const char quote = *p;
      if (quote != '"' && quote != '\'') return "an attribute value is not quoted";
      const char* end = std::strchr(p + 1, quote);
      if (!end) return "an attribute value is not closed";
      p = end + 1;
      if (++attributes > options.max_attributes) return "a tag has too many attributes";
    }
  }
  if (options.single_root && !root_seen) return "there is no element";
  if (depth != 0) return "the document ends inside an element";
  return nullptr;
}

}  // namespace

const char* XmlShapeProblem(const char* text, const XmlShapeOptions& options) {
  if (!text) return "the text is missing";
  const char* root_end = nullptr;
  const char* problem = Walk(text, options, &root_end);
  // The walk reads byte by byte, as TinyXML does only where every character
  // is as long as its first byte says. What the parser will read must be
  // valid UTF-8: up to the end of a single root, else all of the text. A
  // refused text that is not valid UTF-8 is reported as such, its byte-wise
  // reading having been meaningless.
  const size_t length =
      !problem && root_end ? static_cast<size_t>(root_end - text) : std::strlen(text);
  if (!IsValidUtf8(text, length)) return "the text is not valid UTF-8";
  return problem;
}

bool IsValidUtf8(const char* text, size_t length) {
  if (!text) return length == 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + length;
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    p += extra + 1;
  }
  return true;
}

}  // namespace WBASELIB
