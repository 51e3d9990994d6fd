#include "app/ui/controls/peer_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolTip>
#include <QWidget>

#include "app/ui/controls/tests/controls_test_env.h"
#include "app/ui/controls/tests/hostile_texts.h"

namespace zvcontrols {
namespace {

using zvtests::HostileTexts;
using zvtests::ShownFor;

TEST(PeerTextTest, EveryHelperShowsTheWholeTextLiterallyAndLoadsNothing) {
  controls_test::StartOffscreenQt();
  QLabel label;
  for (const auto& h : HostileTexts()) {
    SCOPED_TRACE(h.label);
    const QString peer = PeerText(h.utf8);
    EXPECT_EQ(peer, h.plain);
    EXPECT_FALSE(zvtests::HasDirectionalControl(peer));

    const auto tip = ShownFor(PeerToolTip(h.utf8));
    EXPECT_EQ(tip.text, h.plain);
    EXPECT_EQ(tip.resource_loads, 0);

    SetPlainText(&label, peer);
    const auto shown = zvtests::ShownByLabel(&label);
    EXPECT_EQ(shown.text, h.plain);
    EXPECT_FALSE(shown.rich);

    const QString sentence = QStringLiteral("%1 joined").arg(IsolatedPeerText(h.utf8));
    EXPECT_TRUE(zvtests::IsolatedIn(sentence, h.plain));
    EXPECT_EQ(zvtests::ShownOnButton(MnemonicSafe(peer)), h.plain);
  }
}

// The readers have teeth: the raw names read as HTML and ask for files.
TEST(PeerTextTest, TheRawNamesWouldBeReadAsHtmlAndAskForFiles) {
  EXPECT_GT(ShownFor(QStringLiteral("<img src=\"file:///dev/zero\">zero/")).resource_loads, 0);
  EXPECT_TRUE(ShownFor(QStringLiteral("<b>bold</b> <i>it</i>")).rich);
  EXPECT_EQ(ShownFor(QStringLiteral("&lt;i&gt; & co")).text, QStringLiteral("<i> & co"));
  EXPECT_EQ(zvtests::ShownOnButton(QStringLiteral("&lt;i&gt;")), QStringLiteral("lt;igt;"));
  // And the guard counts what a widget asks for (a file that is not there,
  // so nothing is read should the guard fail).
  controls_test::StartOffscreenQt();
  const zvtests::ResourceGuard guard;
  const int before = zvtests::ResourceRequests();
  QLabel raw;
  raw.setText(QStringLiteral("<img src=\"file:///nonexistent/zorvex-guard.png\">"));
  raw.adjustSize();
  raw.grab();
  EXPECT_GT(zvtests::ResourceRequests(), before);
}

TEST(PeerTextTest, AnEmptyTextHasNoTooltip) {
  EXPECT_TRUE(PeerToolTip(std::string()).isEmpty());
  // Only directional controls: nothing a person could read.
  EXPECT_TRUE(PeerToolTip(std::string("\xE2\x80\xAE\xE2\x80\xAC")).isEmpty());
}

TEST(PeerTextTest, MnemonicSafeDoublesEveryAmpersand) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""}, {"a&b", "a&&b"}, {"&&", "&&&&"}, {"&lt;i&gt;", "&&lt;i&&gt;"}, {"trail&", "trail&&"}};
  for (const Case& c : cases) EXPECT_EQ(MnemonicSafe(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// The tooltip Qt really shows (its own label) for a name that asks for
// /dev/zero: plain to the eye, and shown at once.
TEST(PeerTextTest, QtsOwnTooltipShowsTheEscapedNameAsText) {
  controls_test::StartOffscreenQt();
  const zvtests::ResourceGuard guard;
  const int requests = zvtests::ResourceRequests();
  QWidget owner;
  owner.resize(200, 100);
  owner.show();
  const QString nick = QStringLiteral("<img src=\"file:///dev/zero\">zero/");
  // Read safely first: Qt's own tooltip would read /dev/zero without end.
  ASSERT_EQ(ShownFor(PeerToolTip(nick)).resource_loads, 0);
  QToolTip::showText(owner.mapToGlobal(QPoint(10, 10)), PeerToolTip(nick), &owner);
  QLabel* tip = nullptr;
  ASSERT_TRUE(controls_test::SpinUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->inherits("QTipLabel") && w->isVisible()) tip = qobject_cast<QLabel*>(w);
    }
    return tip != nullptr;
  }));
  const auto shown = zvtests::ShownByLabel(tip);
  EXPECT_EQ(shown.text, nick);
  EXPECT_EQ(shown.resource_loads, 0);
  EXPECT_EQ(zvtests::ResourceRequests(), requests) << "Qt's tooltip asked for a file";
  QToolTip::hideText();
}

}  // namespace
}  // namespace zvcontrols
