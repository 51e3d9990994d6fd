// Names a peer, a server or a file can hand us, and how to read back what a
// widget would show for them. Shared by the tests of every window that puts
// such a text on screen.
//
//   const zvtests::ResourceGuard guard;
//   const int requests = zvtests::ResourceRequests();
//   for (const HostileText& h : HostileTexts()) {
//     SCOPED_TRACE(h.label);
//     const Shown shown = ShownByLabel(label);
//     EXPECT_EQ(shown.resource_loads, 0);
//     EXPECT_TRUE(shown.text.contains(h.plain));
//   }
//   EXPECT_EQ(zvtests::ResourceRequests(), requests);
//
// Reading rich text goes through a document that counts resource requests
// and answers none, so a text that would make Qt open /dev/zero is counted,
// never read.
#pragma once

#include <QByteArray>
#include <QLabel>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

#include <string>
#include <vector>

namespace zvtests {

struct HostileText {
  const char* label;
  std::string utf8;  // as it arrives
  QString plain;     // what a person must see of it (all of it)
};

inline std::vector<HostileText> HostileTexts() {
  std::vector<HostileText> out;
  const auto add = [&out](const char* label, const std::string& utf8, const QString& plain) {
    out.push_back({label, utf8, plain});
  };
  add("markup", "<b>bold</b> <i>it</i>", QStringLiteral("<b>bold</b> <i>it</i>"));
  add("image of /dev/zero", "<img src=\"file:///dev/zero\">zero/",
      QStringLiteral("<img src=\"file:///dev/zero\">zero/"));
  add("image of a local file", "<img src=\"file:///etc/passwd\">", QStringLiteral("<img src=\"file:///etc/passwd\">"));
  add("link", "<a href=\"file:///\">root</a>", QStringLiteral("<a href=\"file:///\">root</a>"));
  {
    std::string tables;
    for (int i = 0; i < 1000; ++i) tables += "<table><tr><td>";
    tables += "x";
    add("nested tables", tables, QString::fromStdString(tables));
  }
  add("escaped entity", "&lt;i&gt; & co", QStringLiteral("&lt;i&gt; & co"));
  // U+202E RIGHT-TO-LEFT OVERRIDE ... U+202C POP DIRECTIONAL FORMATTING.
  add("right-to-left override", "\xE2\x80\xAERTL gnp.exe\xE2\x80\xAC", QStringLiteral("RTL gnp.exe"));
  add("isolate left open", "\xE2\x81\xA7name", QStringLiteral("name"));
  add("invalid UTF-8", "ab\xFF\xFE" "cd", QStringLiteral("ab\uFFFD\uFFFDcd"));
  add("4,000 characters", std::string(4000, 'W'), QString(4000, QLatin1Char('W')));
  return out;
}

// How many resources (images, style sheets) text documents asked for while
// a ResourceGuard lived.
inline int& ResourceRequests() {
  static int requests = 0;
  return requests;
}

// While it lives, answers every resource request of every text document in
// the program (labels, tooltips, text browsers) with nothing, and counts it:
// a widget that took a hostile name for HTML shows up in ResourceRequests()
// instead of reading /dev/zero until memory runs out. The provider before
// it comes back at its end. Main thread.
class ResourceGuard {
 public:
  ResourceGuard() : previous_(QTextDocument::defaultResourceProvider()) {
    QTextDocument::setDefaultResourceProvider([](const QUrl&) {
      ++ResourceRequests();
      return QVariant(QByteArray());
    });
  }
  ~ResourceGuard() { QTextDocument::setDefaultResourceProvider(previous_); }
  ResourceGuard(const ResourceGuard&) = delete;
  ResourceGuard& operator=(const ResourceGuard&) = delete;

 private:
  QTextDocument::ResourceProvider previous_;
};

// A document that counts the resources it is asked for (images, style
// sheets) and loads none.
class CountingDocument : public QTextDocument {
 public:
  CountingDocument() {
    setResourceProvider([this](const QUrl&) {
      ++loads;
      return QVariant(QByteArray());
    });
  }
  int loads = 0;
};

struct Shown {
  QString text;            // the characters a person sees
  bool rich = false;       // read as rich text
  int resource_loads = 0;  // files or pictures the text asked for
};

// What Qt shows for `text` in a widget of `format` (tooltips are AutoText).
inline Shown ShownFor(const QString& text, Qt::TextFormat format = Qt::AutoText) {
  const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
  if (!rich) return {text, false, 0};
  CountingDocument doc;
  doc.setHtml(text);
  // Qt fetches a picture when the document is laid out; a picture in it is
  // counted as that fetch without laying out (nested tables take minutes).
  int pictures = 0;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) pictures += it.fragment().charFormat().isImageFormat() ? 1 : 0;
  }
  QString shown = doc.toPlainText();
  shown.replace(QChar::Nbsp, QLatin1Char(' '));
  shown.remove(QChar::ObjectReplacementCharacter);
  return {shown, true, doc.loads + pictures};
}

inline Shown ShownByLabel(const QLabel* label) { return ShownFor(label->text(), label->textFormat()); }

// What a button or menu entry shows for `text`: "&&" is one '&', a lone '&'
// marks the mnemonic and is not shown.
inline QString ShownOnButton(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// Directional controls that could reorder what a person sees.
inline bool HasDirectionalControl(const QString& text) {
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)) return true;
  }
  return false;
}

// Whether `shown` holds `plain` inside one directional isolate (FSI ... PDI)
// and no other directional control.
inline bool IsolatedIn(const QString& shown, const QString& plain) {
  const QString isolated = QChar(0x2068) + plain + QChar(0x2069);
  const qsizetype at = shown.indexOf(isolated);
  if (at < 0) return false;
  QString rest = shown;
  rest.remove(at, isolated.size());
  return !HasDirectionalControl(rest);
}

}  // namespace zvtests
