#include "baselib/wxml_guard.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "baselib/wxml_parser.h"

namespace {

using WBASELIB::XmlShapeOptions;

constexpr int kDepth = 4;
constexpr int kAttributes = 3;

// The two shapes the system checks, with small limits: one element (a
// command) and a whole document (a configuration file).
constexpr XmlShapeOptions kElement = {.max_depth = kDepth,
                                      .max_attributes = kAttributes,
                                      .allow_declaration = false,
                                      .allow_unknown_nodes = false,
                                      .single_root = true};
constexpr XmlShapeOptions kDocument = {.max_depth = kDepth,
                                       .max_attributes = kAttributes,
                                       .allow_declaration = true,
                                       .allow_unknown_nodes = true,
                                       .single_root = false};

// "" when the text is accepted, else the reason.
std::string Problem(const std::string& text, const XmlShapeOptions& options) {
  const char* problem = WBASELIB::XmlShapeProblem(text.c_str(), options);
  return problem ? problem : "";
}

std::string Repeat(const std::string& part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// What TinyXML made of a text: the deepest element (1 = top level), the
// deepest element with content, and the most attributes on one element.
// Nodes are linked as they are parsed, also when parsing then fails, so the
// tree shows how deep the parser went.
struct TreeShape {
  int depth = 0;
  int open_depth = 0;
  int attributes = 0;
};

void Measure(const TiXmlElement* element, int level, TreeShape* shape) {
  shape->depth = std::max(shape->depth, level);
  if (element->FirstChild()) shape->open_depth = std::max(shape->open_depth, level);
  int attributes = 0;
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) ++attributes;
  shape->attributes = std::max(shape->attributes, attributes);
  for (const TiXmlElement* child = element->FirstChildElement(); child;
       child = child->NextSiblingElement()) {
    Measure(child, level + 1, shape);
  }
}

// Parses the text the way each caller does: a command as one element in
// UTF-8, a configuration file as a document whose encoding TinyXML works out.
TreeShape ParseWithTinyXml(const std::string& text, const XmlShapeOptions& options) {
  std::string copy = text;
  copy.append(WBASELIB::kXmlParsePadding, '\0');
  TreeShape shape;
  if (options.single_root) {
    TiXmlElement root("");
    root.Parse(copy.c_str(), nullptr, TIXML_ENCODING_UTF8);
    Measure(&root, 1, &shape);
  } else {
    TiXmlDocument document;
    document.Parse(copy.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    for (const TiXmlElement* e = document.FirstChildElement(); e; e = e->NextSiblingElement()) {
      Measure(e, 1, &shape);
    }
  }
  return shape;
}

const char kNotUtf8[] = "the text is not valid UTF-8";
const char kTooDeep[] = "elements are nested too deeply";
const char kTooWide[] = "a tag has too many attributes";

TEST(WXmlGuardTest, EachShapeAcceptsWhatItsCallerAllows) {
  struct Case {
    const char* name;
    std::string text;
    const char* element;   // reason with kElement, "" when accepted
    const char* document;  // reason with kDocument
  } cases[] = {
      {"plain", "<r a='1' b=\"2\"><e/>t<!--<x>--><![CDATA[<x>]]>&lt;</r>", "", ""},
      {"white space around the root", " \t\r\n\v\f<r\v/>\n", "", ""},
      {"byte-order mark", "\xEF\xBB\xBF<r/>", "text lies outside the root element", ""},
      {"declaration", "<?xml version=\"1.0\" encoding='UTF-8'?>\n<r/>",
       "an XML declaration is not allowed", ""},
      {"declaration in capitals", "<?XML version=\"1.0\"?><r/>",
       "an XML declaration is not allowed", ""},
      {"declaration with '>' in a value", "<?xml version=\"1.0>\"?><r/>",
       "an XML declaration is not allowed", "the XML declaration is malformed"},
      {"declaration not closed", "<?xml version='1.0'<r/>", "an XML declaration is not allowed",
       "the XML declaration is malformed"},
      {"document type", "<!DOCTYPE r [<!ENTITY x \"y\">]><r/>",
       "a document type or processing instruction is not allowed", ""},
      {"processing instruction", "<r><?pi data?></r>",
       "a document type or processing instruction is not allowed", ""},
      {"'<' and no name", "<r>< b></r>", "a tag has no name", ""},
      {"comment before the root", "<!--c--><r/>", "a comment lies outside the root element", ""},
      {"CDATA before the root", "<![CDATA[x]]><r/>",
       "a CDATA section lies outside the root element", ""},
      {"text before the root", "x<r/>", "text lies outside the root element", ""},
      // One element: the walk, and its UTF-8 check, end with the root.
      {"bytes after the root", "<r/><<<\xFF", "", kNotUtf8},
      {"several top-level elements", "<r/>t<s></s>", "", ""},
      {"empty", "", "there is no element", ""},
      {"white space only", "  \n", "there is no element", ""},
      {"end tag first", "</r><r/>", "an end tag has no start tag", "an end tag has no start tag"},
      {"root not closed", "<r><e/>", "the document ends inside an element",
       "the document ends inside an element"},
      {"unquoted value", "<r a=1/>", "an attribute value is not quoted",
       "an attribute value is not quoted"},
      {"attribute without value", "<r a/>", "an attribute has no value",
       "an attribute has no value"},
      {"attribute without name", "<r =\"1\"/>", "an attribute has no name",
       "an attribute has no name"},
      {"'/' inside a tag", "<r / >", "a tag is malformed", "a tag is malformed"},
      {"end tag with an attribute", "<r></r x>", "an end tag is not closed",
       "an end tag is not closed"},
      {"end tag with white space", "<r></r \n>", "", ""},
      {"end tag without name", "<r></ r>", "an end tag has no name", "an end tag has no name"},
      {"UTF-8 in names, values and text",
       "<r\xC3\xA9 a\xE4\xB8\xAD='\xF0\x9F\x8E\xA5'>\xC3\xA9</r\xC3\xA9>", "", ""},
      {"DEL starts a name, as for the parser", "<r\x7F/>", "", ""},
      {"broken UTF-8 in a value", "<r a=\"\xE0\"/>", kNotUtf8, kNotUtf8},
      {"broken UTF-8 and a broken tag", "<r a=\xE0", kNotUtf8, kNotUtf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Problem(c.text, kElement), c.element);
    EXPECT_EQ(Problem(c.text, kDocument), c.document);
  }
  EXPECT_STREQ(WBASELIB::XmlShapeProblem(nullptr, kElement), "the text is missing");
}

TEST(WXmlGuardTest, LimitsHoldAtNAndRefuseNPlusOne) {
  struct Case {
    const char* name;
    std::string (*make)(int n);
    const char* reason;
  } cases[] = {
      {"nested elements",
       [](int n) { return Repeat("<a>", n) + Repeat("</a>", n); }, kTooDeep},
      {"nested, with text and attributes",
       [](int n) { return Repeat("<a x='1'>t", n) + Repeat("</a>", n); }, kTooDeep},
      // An empty element opens no level.
      {"empty element at the bottom",
       [](int n) { return Repeat("<a>", n) + "<e/><e/>" + Repeat("</a>", n); }, kTooDeep},
      {"deep after a shallow sibling",
       [](int n) {
         return "<r><a><b/></a>" + Repeat("<a>", n - 1) + Repeat("</a>", n - 1) + "</r>";
       },
       kTooDeep},
      {"attributes on the root",
       [](int n) {
         std::string attributes;
         for (int i = 0; i < n; ++i) attributes += " a" + std::to_string(i) + "=\"" + "v\"";
         return "<r" + attributes + "></r>";
       },
       kTooWide},
      {"attributes on an empty element, spaced and in single quotes",
       [](int n) {
         std::string attributes;
         for (int i = 0; i < n; ++i) attributes += "\n a" + std::to_string(i) + " = '>'";
         return "<r><e" + attributes + " /></r>";
       },
       kTooWide},
  };
  for (const Case& c : cases) {
    for (const XmlShapeOptions* options : {&kElement, &kDocument}) {
      const int limit = c.reason == kTooDeep ? options->max_depth : options->max_attributes;
      SCOPED_TRACE(std::string(c.name) + (options->single_root ? ", element" : ", document"));
      const std::string at_limit = c.make(limit);
      EXPECT_EQ(Problem(at_limit, *options), "");
      // The parser reads the accepted text to the limit (an empty element may
      // sit one level below it).
      const TreeShape shape = ParseWithTinyXml(at_limit, *options);
      if (c.reason == kTooDeep) {
        EXPECT_GE(shape.depth, limit);
        EXPECT_LE(shape.open_depth, limit);
      } else {
        EXPECT_EQ(shape.attributes, limit);
      }
      EXPECT_EQ(Problem(c.make(limit + 1), *options), c.reason);
    }
  }
}

// Cut anywhere inside a construct, the text is refused; cut just before the
// construct's last byte, for the construct's own reason.
TEST(WXmlGuardTest, TruncationInsideEveryConstructIsRefused) {
  struct Case {
    const char* name;
    std::string before, construct, after;
    const char* reason;
    bool document_only;
  } cases[] = {
      {"start tag", "<r>", "<a x=\"1\" y='2'>", "</a></r>", "a tag is not closed", false},
      {"empty tag", "<r>", "<a x=\"1\"/>", "</r>", "a tag is malformed", false},
      {"attribute value", "<r><a x=", "\"v\"", "/></r>", "an attribute value is not closed",
       false},
      {"end tag", "<r><a>", "</a >", "</r>", "an end tag is not closed", false},
      {"comment", "<r>", "<!-- c -->", "</r>", "a comment is not closed", false},
      {"CDATA section", "<r>", "<![CDATA[<a>]]>", "</r>", "a CDATA section is not closed", false},
      {"multi-byte character", "<r>", "\xF0\x9F\x8E\xA5", "</r>", kNotUtf8, false},
      {"text", "<r>", "text", "</r>", "the document ends inside an element", false},
      {"declaration", "", "<?xml version='1.0'?>", "<r/>", "the XML declaration is malformed",
       true},
      {"document type", "", "<!DOCTYPE r>", "<r/>", "a tag is not closed", true},
      {"processing instruction", "<r>", "<?pi x?>", "</r>", "a tag is not closed", true},
  };
  for (const Case& c : cases) {
    for (const XmlShapeOptions* options : {&kElement, &kDocument}) {
      if (c.document_only && options->single_root) continue;
      SCOPED_TRACE(std::string(c.name) + (options->single_root ? ", element" : ", document"));
      const std::string whole = c.before + c.construct + c.after;
      ASSERT_EQ(Problem(whole, *options), "");
      for (size_t cut = c.before.size() + 1; cut < c.before.size() + c.construct.size(); ++cut) {
        EXPECT_NE(Problem(whole.substr(0, cut), *options), "") << "cut at " << cut;
      }
      const size_t last = c.before.size() + c.construct.size() - 1;
      EXPECT_EQ(Problem(whole.substr(0, last), *options), c.reason);
    }
  }
}

// Look-alikes of end tags must not lower the count; things that are not tags
// to the parser must not be read as tags. At the limit the walk and the
// parser agree level for level; one more is refused; very deep text is
// refused without trouble.
TEST(WXmlGuardTest, HiddenNestingIsCounted) {
  struct Case {
    const char* name;
    std::string level;  // opens one level
    bool document_only;
  } cases[] = {
      {"empty-tag text in a value", "<a v=\"/>\">", false},
      {"end tag in a value", "<a v='</a>'>", false},
      {"end tag in a comment", "<a><!--</a>-->", false},
      {"end tag in CDATA", "<a><![CDATA[</a>]]>", false},
      {"empty-tag text in text", "<a>/>", false},
      {"escaped end tag in text", "<a>&lt;/a&gt;", false},
      {"white space before '>'", "<a\r\n\t>", false},
      {"end tag in a document type", "<a><!DOCTYPE </a>", true},
      {"end tag in a processing instruction", "<a><?pi </a>", true},
  };
  for (const Case& c : cases) {
    for (const XmlShapeOptions* options : {&kElement, &kDocument}) {
      if (c.document_only && options->single_root) continue;
      SCOPED_TRACE(std::string(c.name) + (options->single_root ? ", element" : ", document"));
      auto nested = [&c](int n) { return Repeat(c.level, n) + Repeat("</a>", n); };
      EXPECT_EQ(Problem(nested(kDepth), *options), "");
      EXPECT_EQ(ParseWithTinyXml(nested(kDepth), *options).depth, kDepth);
      EXPECT_EQ(Problem(nested(kDepth + 1), *options), kTooDeep);
      EXPECT_EQ(Problem(Repeat(c.level, 20000), *options), kTooDeep);
    }
  }
}

// TinyXML steps over a multi-byte character by the length its first byte
// claims. A lead byte just before a closing quote makes the quote part of the
// value for the parser, and the text the walk reads as a value becomes tags.
TEST(WXmlGuardTest, BrokenUtf8CannotHideNestingFromTheWalk) {
  auto hidden = [](int n) { return "<r a=\"\xE0\" b=\"" + Repeat("><a", n) + "\"></r>"; };
  // Byte by byte this is one element; the parser sees many levels.
  const TreeShape shape = ParseWithTinyXml(hidden(kDepth * 2), kElement);
  EXPECT_GT(shape.depth, kDepth + 1);
  for (const XmlShapeOptions* options : {&kElement, &kDocument}) {
    EXPECT_EQ(Problem(hidden(kDepth * 2), *options), kNotUtf8);
  }
  // Deep enough to overflow the parser's stack were it let through.
  const std::string command = hidden(200000);
  TiXmlElement element("");
  EXPECT_EQ(WXmlParser_LoadCommand(&element, command.data(), static_cast<int>(command.size())),
            nullptr);
}

// Random texts from pieces of tags, values, comments and other constructs
// (a fixed seed: the same texts every run):
// whatever the walk accepts, the parser reads within the limits. An empty
// element may sit one level below the deepest open one.
TEST(WXmlGuardTest, TheParserNeverGoesDeeperThanTheWalkCounts) {
  const char* const pieces[] = {
      "<a>", "<a>", "<a>", "</a>", "</a>", "</a>", "<b/>", "<a x='1'>", "<a x=\"/>\">",
      " y='</a>'", " z=\"<a>\"", "<a", ">", "/>", "\"", "'", "=", " ", "t", "<!--", "-->",
      "<![CDATA[", "]]>", "<?xml version='1'?>", "<!DOCTYPE d>", "<?pi?>", "\xC3\xA9", "\xE0",
      "&lt;", "</a >", "<", "</", "\xEF\xBB\xBF",
  };
  constexpr size_t kPieces = sizeof pieces / sizeof pieces[0];
  std::mt19937 random(20240611);
  int accepted = 0;
  int at_limit = 0;
  for (int round = 0; round < 40000; ++round) {
    // Random pieces, often inside a few open elements so that the limit is
    // within reach.
    const int open = static_cast<int>(random() % (kDepth + 2));
    std::string text = Repeat("<a>", open);
    const int count = static_cast<int>(random() % 16);
    for (int i = 0; i < count; ++i) text += pieces[random() % kPieces];
    text += Repeat("</a>", open);
    for (const XmlShapeOptions* options : {&kElement, &kDocument}) {
      if (!Problem(text, *options).empty()) continue;
      ++accepted;
      const TreeShape shape = ParseWithTinyXml(text, *options);
      ASSERT_LE(shape.open_depth, options->max_depth) << text;
      ASSERT_LE(shape.depth, options->max_depth + 1) << text;
      ASSERT_LE(shape.attributes, options->max_attributes) << text;
      if (shape.open_depth == options->max_depth) ++at_limit;
    }
  }
  // The sweep means something only when many texts pass, some of them
  // reaching the limit.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(at_limit, 10);
}

TEST(WXmlGuardTest, Utf8ValidityIsStrict) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"ASCII with a zero byte", std::string("a\0b", 3), true},
      {"two bytes, lowest", "\xC2\x80", true},
      {"three bytes, lowest", "\xE0\xA0\x80", true},
      {"last before surrogates", "\xED\x9F\xBF", true},
      {"first after surrogates", "\xEE\x80\x80", true},
      {"four bytes, lowest", "\xF0\x90\x80\x80", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"overlong two bytes", "\xC0\xAF", false},
      {"overlong two bytes C1", "\xC1\xBF", false},
      {"overlong three bytes", "\xE0\x9F\xBF", false},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above the highest code point", "\xF4\x90\x80\x80", false},
      {"lead byte F5", "\xF5\x80\x80\x80", false},
      {"byte FF", "\xFF", false},
      {"lone continuation byte", "a\x80", false},
      {"cut by the end", "\xE4\xB8", false},
      {"cut by a quote", "\xE4\"\x80", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WBASELIB::IsValidUtf8(c.text.data(), c.text.size()), c.valid) << c.name;
  }
  EXPECT_TRUE(WBASELIB::IsValidUtf8(nullptr, 0));
  EXPECT_FALSE(WBASELIB::IsValidUtf8(nullptr, 1));
}

}  // namespace
