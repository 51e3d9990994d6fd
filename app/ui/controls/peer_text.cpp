#include "app/ui/controls/peer_text.h"

#include <QLabel>
#include <QTextDocument>

namespace zvcontrols {
namespace {

constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

// LRE, RLE, PDF, LRO, RLO and LRI, RLI, FSI, PDI. The marks (LRM, RLM,
// ALM) stay: they only lean neutral characters one way and end with the
// text.
bool IsDirectionalControl(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

}  // namespace

QString PeerText(const QString& text) {
  QString out = text;
  out.removeIf(IsDirectionalControl);
  return out;
}

QString PeerText(const std::string& utf8) { return PeerText(QString::fromStdString(utf8)); }

QString IsolatedPeerText(const QString& text) {
  return QChar(kFirstStrongIsolate) + PeerText(text) + QChar(kPopDirectionalIsolate);
}

QString IsolatedPeerText(const std::string& utf8) { return IsolatedPeerText(QString::fromStdString(utf8)); }

std::string IsolatedPeerUtf8(const std::string& utf8) { return IsolatedPeerText(utf8).toStdString(); }

QString PeerToolTip(const QString& text) {
  const QString plain = PeerText(text);
  if (plain.isEmpty()) return {};
  // convertFromPlainText escapes every '<', '>' and '&' and opens with
  // <p>, which Qt recognises as rich text: what shows is the text itself.
  return Qt::convertFromPlainText(plain, Qt::WhiteSpaceNormal);
}

QString PeerToolTip(const std::string& utf8) { return PeerToolTip(QString::fromStdString(utf8)); }

QString MnemonicSafe(const QString& text) {
  QString out = text;
  out.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return out;
}

void SetPlainText(QLabel* label, const QString& text) {
  if (label == nullptr) return;
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
}

}  // namespace zvcontrols
