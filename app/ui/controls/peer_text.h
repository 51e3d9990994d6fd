// Text that someone else wrote (nicknames, room names, file names, chat,
// poll texts, server messages) on its way into a widget. Qt guesses rich
// text for labels and tooltips that merely look like HTML, and a guessed
// <img src="file:///dev/zero"> makes it read a file on the main thread; a
// right-to-left override turns the name and the sentence around it over;
// an '&' on a button or menu entry becomes a keyboard mnemonic. Every such
// text goes through one of these before a widget sees it:
//
//   label->setTextFormat(Qt::PlainText);
//   label->setText(zvcontrols::PeerText(nick));
//   item->setToolTip(zvcontrols::PeerToolTip(file_name));
//   line = tr("%1 joined").arg(zvcontrols::IsolatedPeerText(nick));
//   action->setText(zvcontrols::MnemonicSafe(nick));
//   zvcontrols::SetPlainText(label, zvcontrols::PeerText(room_name));
//
// Threads: any (pure functions), except SetPlainText (the widget's thread).
#pragma once

#include <QString>

#include <string>

class QLabel;

namespace zvcontrols {

// The text with the explicit directional controls (embeddings, overrides,
// isolates and their terminators) taken out: a name shows in the order it
// was typed and cannot reorder what follows it. Bytes that are not UTF-8
// arrive here already replaced.
QString PeerText(const QString& text);
QString PeerText(const std::string& utf8);

// PeerText between FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE, for a
// name set inside a sentence: a Hebrew or Arabic name keeps its own
// direction without moving the words around it.
QString IsolatedPeerText(const QString& text);
QString IsolatedPeerText(const std::string& utf8);
// The same as UTF-8, for rules that build their sentences as std::string.
std::string IsolatedPeerUtf8(const std::string& utf8);

// A tooltip that shows PeerText literally. Tooltips have no text format:
// Qt shows one as rich text when it looks like HTML, so the text is escaped
// and set in a paragraph (always rich, never with a tag of the peer's).
QString PeerToolTip(const QString& text);
QString PeerToolTip(const std::string& utf8);

// `text` for a button or menu entry: every '&' doubled, so it shows as
// itself and takes no keyboard shortcut.
QString MnemonicSafe(const QString& text);

// Sets the label to show `text` as plain text (never guessed as markup, so
// links are not followed and no image is loaded).
void SetPlainText(QLabel* label, const QString& text);

}  // namespace zvcontrols
