// A check of XML text before TinyXML parses it.
//
// TinyXML parses recursively, one chain of stack frames per nesting level,
// and looks up every new attribute among the element's earlier ones: a few
// kilobytes of nested tags overflow the stack, and a tag with tens of
// thousands of attributes keeps the parser busy for minutes. XmlShapeProblem
// walks the text once, following TinyXML's own reading of tags, quoted
// attribute values, text, comments, CDATA sections, declarations and unknown
// nodes, and refuses text nested deeper or with wider tags than the caller's
// limits. Where its reading could differ from TinyXML's it refuses the text
// (unquoted attribute values, odd declarations, broken UTF-8) or counts more
// nesting than TinyXML sees, never less, so text it accepts cannot take the
// parser past the limits. It does not check that the text is well-formed;
// that stays the parser's job.
//
// Thread safety: the functions keep no state; any thread may call them.
#pragma once

#include <cstddef>

namespace WBASELIB {

// TinyXML can step up to three bytes past the terminator when text ends
// inside a multi-byte sequence; callers parse a copy with this many zero
// bytes behind the text so that such a step still lands on a zero.
constexpr size_t kXmlParsePadding = 16;

// What a caller accepts. The defaults are the strictest shape: one element
// and nothing else.
struct XmlShapeOptions {
  // Elements open at once, and attributes on one tag.
  int max_depth = 0;
  int max_attributes = 0;
  // A byte-order mark at the very start, and "<?xml ...?>" declarations made
  // of name="value" pairs whose values hold no '<', '>' or '?'.
  bool allow_declaration = false;
  // Other "<!...>" and "<?...>" nodes (document types, processing
  // instructions) and '<' followed by no name; TinyXML skips these up to the
  // first '>', and so does the walk.
  bool allow_unknown_nodes = false;
  // true: the text is one element. Only white space and allowed declarations
  // or unknown nodes may come before it; text, comments and CDATA only
  // inside it; the walk stops where it closes and what follows is the
  // caller's business.
  // false: the text is a document. Any number of top-level elements with
  // text, comments and CDATA anywhere, all closed by the end of the text.
  bool single_root = false;
};

// Walks the zero-terminated `text`. Returns null when it is acceptable, else
// a short static text naming the problem ("elements are nested too deeply",
// "a comment is not closed", ...), fit for a log line. What the parser will
// read must be valid UTF-8 (see IsValidUtf8): with a single root the bytes up
// to its end, else all of the text; a refused text that is not valid UTF-8
// is reported as "the text is not valid UTF-8" whatever else is wrong.
const char* XmlShapeProblem(const char* text, const XmlShapeOptions& options);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no
// sequence cut by the end. TinyXML steps over a multi-byte character by the
// length its first byte claims, so a broken sequence could hide a '<' or a
// quote from the parser that a byte-wise reader does see. Zero bytes are
// valid here.
bool IsValidUtf8(const char* text, size_t length);

}  // namespace WBASELIB
