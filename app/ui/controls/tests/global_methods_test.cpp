// The core's headers first: they name members "slots", which Qt's headers
// define as a keyword.
#include "clientcommon/meetingcore/tests/support/capture_log.h"

#include "app/ui/controls/strings/global_methods.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QTimeZone>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>

#include "app/ui/controls/strings/shell_values.h"
#include "app/ui/controls/strings/string_detection.h"
#include "app/ui/controls/strings/zv_log_adaptor.h"
#include "app/ui/controls/tests/controls_test_env.h"
#include "platform/paths.h"
#include "platform/ui/tests/qt_wait.h"

namespace zvcontrols {
namespace {

// Shell values are global, so they are emptied after each test; otherwise callbacks set by one
// test would answer in the next. The application must be up before a test measures text or makes a
// widget.
class GlobalMethodsTest : public ::testing::Test {
 protected:
  void SetUp() override { controls_test::StartOffscreenQt(); }
  void TearDown() override { SetShellValues({}); }
};

// Letters 2 wide, dots 1: "..." is 3 wide.
int LettersTwoDotsOne(const QString& text) {
  // For example "abc..." is 3 * 2 + 3 = 9 wide.
  int width = 0;
  for (QChar c : text) width += c == u'.' ? 1 : 2;
  return width;
}

// Counts UTF-16 units, so widths can be read as indexes: a cut at n fits when n + 3 <= available.
// A surrogate pair counts 2, and a joined emoji sequence counts more.
int OnePerUnit(const QString& text) { return static_cast<int>(text.size()); }

TEST_F(GlobalMethodsTest, ShortenTitleTakesTheLongestCandidateThatFits) {
  struct Case {
    const char* title;
    int available;
    const char* expected;
  };
  // A cut to n letters is 2n + 3 wide, which is odd, so 10 gives the same cut as 9. The whole
  // title carries no dots, so ten letters fit exactly in 20. An empty title stays empty even with
  // negative room, while any other title that cannot fit becomes the dots.
  const Case cases[] = {
      {"abcdefghij", 20, "abcdefghij"},  // fits as it is
      {"abcdefghij", 100, "abcdefghij"},
      {"abcdefghij", 19, "abcdefgh..."},  // 19 = 8 letters + dots; 9 letters would be 21
      {"abcdefghij", 10, "abc..."},       // 9 fits, 11 would overflow
      {"abcdefghij", 9, "abc..."},
      {"abcdefghij", 3, "..."},
      {"abcdefghij", 2, "..."},  // nothing fits: the dots alone
      {"abcdefghij", -20, "..."},
      {"a", 1, "..."},
      {"", -20, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " in " + std::to_string(c.available));
    EXPECT_EQ(ShortenTitle(QString::fromLatin1(c.title), c.available, LettersTwoDotsOne), QString::fromLatin1(c.expected));
  }
}

TEST_F(GlobalMethodsTest, ShortenTitleNeverOverflowsAndLeavesNoRoomUnused) {
  // The fixed seed makes a failure repeatable. Titles have 0 to 39 letters, so are at most 78
  // wide, and the room runs from -5 to 89; the draw can thus give whole titles, cut ones and no
  // room at all.
  QRandomGenerator random(61);
  for (int round = 0; round < 500; ++round) {
    QString title;
    const int length = static_cast<int>(random.bounded(40));
    for (int i = 0; i < length; ++i) title += QChar(u'a' + random.bounded(26));
    const int available = static_cast<int>(random.bounded(-5, 90));
    const QString shortened = ShortenTitle(title, available, LettersTwoDotsOne);
    SCOPED_TRACE(title.toStdString() + " in " + std::to_string(available));
    if (shortened == title) {
      // An empty title comes back unchanged even when the room is negative, so its width of 0 is
      // compared with 0 and not with, say, -5.
      EXPECT_LE(LettersTwoDotsOne(title), std::max(available, 0));
      continue;
    }
    ASSERT_TRUE(shortened.endsWith(QStringLiteral("...")));
    const qsizetype kept = shortened.size() - 3;
    EXPECT_EQ(shortened.left(kept), title.left(kept));
    // With no letter kept, the dots stand even where they are wider than the room, so the upper
    // bound applies only to longer results.
    if (kept > 0) {
      EXPECT_LE(LettersTwoDotsOne(shortened), available);
    }
    // One more character would not fit.
    EXPECT_GT(LettersTwoDotsOne(title.left(kept + 1) + "..."), available);
  }
}

// The longest fitting candidate found by trying every cut in turn: what the
// search must agree with.
QString LinearReference(const QString& title, int available, const std::function<int(const QString&)>& width) {
  if (title.isEmpty() || width(title) <= available) return title;
  QString best = QStringLiteral("...");
  // Starts from the dots alone, which stand for n = 0, and stops before the full length, since the
  // whole title never gets dots. It keeps the last n that fits and does not stop at the first that
  // fails, so the answer does not rest on widths growing with n. It cuts between any two units,
  // which suits only titles without surrogate pairs or combining marks.
  for (qsizetype n = 1; n < title.size(); ++n) {
    const QString candidate = title.left(n) + QStringLiteral("...");
    if (width(candidate) <= available) best = candidate;
  }
  return best;
}

TEST_F(GlobalMethodsTest, ShortenTitleAgreesWithTryingEveryCutWhateverTheGuess) {
  // Widths by letter, with a pair that kerns: "AV" is 2 narrower than its parts.
  auto width = [](const QString& text) {
    int w = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      // 'A' is code 65, so 2 + 0 = 2, and 'V' is code 86, so 2 + 1 = 3. "AV" is then 5 - 2 = 3
      // wide: the kerned V still adds 1, so a longer prefix stays wider than a shorter one.
      w += text[i] == u'.' ? 1 : 2 + (text[i].unicode() % 5);
      if (i > 0 && text[i - 1] == u'A' && text[i] == u'V') w -= 2;
    }
    return w;
  };
  QRandomGenerator random(7);
  for (double bias : {0.5, 0.9, 1.0, 1.1, 2.0}) {
    // The first function gives the exact width and the second a quick guess for a piece of the
    // title. The bias makes the guess wrong by a fixed factor, from half to double; that may
    // change how the search goes but not its result.
    TitleMeasure measure{width, [&](QStringView piece) { return bias * width(piece.toString()); }};
    for (int round = 0; round < 300; ++round) {
      QString title;
      const int length = static_cast<int>(random.bounded(1, 60));
      for (int i = 0; i < length; ++i) title += QChar(u'A' + random.bounded(26));
      const int available = static_cast<int>(random.bounded(-5, 200));
      SCOPED_TRACE(title.toStdString() + " in " + std::to_string(available) + " bias " + std::to_string(bias));
      EXPECT_EQ(ShortenTitle(title, available, measure), LinearReference(title, available, width));
      // The exact width passed by itself, without a guess, must lead to the same cut.
      EXPECT_EQ(ShortenTitle(title, available, width), LinearReference(title, available, width));
    }
  }
}

TEST_F(GlobalMethodsTest, LongMixedTitlesAreCutAtTheSameCutsAsTheirWholeText) {
  // Long titles of emoji (pairs, joined sequences), accents, Chinese and
  // lone surrogates: the cut found must be a boundary of the whole title
  // and the longest that fits, whichever way the pieces straddle the
  // lengths at which the boundaries are looked for.
  const QString pieces[] = {QStringLiteral("a"), QStringLiteral("Wx"), QString::fromUtf8("\xF0\x9F\x98\x80"),
                            QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"),
                            QStringLiteral("e\u0301"), QStringLiteral("会议"), QString(QChar(0xD83D)),
                            QString(QChar(0xDE00)), QStringLiteral("\U0001F1E8\U0001F1F3")};
  QRandomGenerator random(1061);
  for (int round = 0; round < 300; ++round) {
    QString title;
    // The last piece may carry the title past target, by up to 7 units for the 8-unit family
    // sequence. The room goes up to target + 9, so some titles may fit uncut.
    const int target = static_cast<int>(random.bounded(40, 400));
    while (title.size() < target) title += pieces[random.bounded(static_cast<int>(std::size(pieces)))];
    std::vector<qsizetype> boundaries;
    // Boundaries are looked up in the finished title because neighbouring pieces can merge: the
    // lone 0xD83D followed by the lone 0xDE00 becomes the single character U+1F600, with no cut
    // between them.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    // toNextBoundary returns -1 once past the end, which stops the loop. The list then runs in
    // rising order from 0 to the title's size.
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary()) boundaries.push_back(at);
    const int available = static_cast<int>(random.bounded(0, target + 10));
    // The reference: the longest whole-title boundary whose prefix fits.
    QString expected = title;
    // With OnePerUnit the title's width is its size. The boundaries rise, so the last assignment
    // in the loop is the longest fitting cut; the end of the title is left out, as it is not a
    // cut.
    if (title.size() > available) {
      expected = QStringLiteral("...");
      for (qsizetype cut : boundaries)
        if (cut < title.size() && cut + 3 <= available) expected = title.left(cut) + QStringLiteral("...");
    }
    TitleMeasure measure{OnePerUnit, [](QStringView piece) { return 1.1 * static_cast<double>(piece.size()); }};
    SCOPED_TRACE(std::to_string(round) + ": " + std::to_string(title.size()) + " units in " + std::to_string(available));
    ASSERT_EQ(ShortenTitle(title, available, measure), expected);
    ASSERT_EQ(ShortenTitle(title, available, OnePerUnit), expected);
  }
}

TEST_F(GlobalMethodsTest, ShortenTitleMeasuresNoMoreThanItNeeds) {
  // A 1,000-character title in room for about 50: with a good guess no text
  // measured is much longer than the cut, and only a handful are measured.
  const QString title = QStringLiteral("abcdefghij").repeated(100);
  // Both counters are filled by the exact width function only, as that is the costly one; calls to
  // the guess are not counted.
  qsizetype longest = 0;
  int measured = 0;
  TitleMeasure measure{[&](const QString& text) {
                         longest = std::max(longest, text.size());
                         ++measured;
                         return static_cast<int>(text.size());
                       },
                       [](QStringView piece) { return static_cast<double>(piece.size()); }};
  // 50 letters and 3 dots fill 53 exactly. The limit of 60 lets a trial run 7 units past the
  // answer, and rules out measuring the 1,000-character title whole even once.
  EXPECT_EQ(ShortenTitle(title, 53, measure), title.left(50) + "...");
  EXPECT_LE(longest, 60);
  EXPECT_LE(measured, 6);
}

TEST_F(GlobalMethodsTest, ShortenTitleCutsOnlyBetweenWholeCharacters) {
  const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");                             // U+1F600, two units
  const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9");  // man ZWJ woman
  const QString accented = QStringLiteral("e\u0301");                                       // e + combining acute
  struct Case {
    QString title;
    int available;
    QString expected;
  };
  // Each character must go in whole or not at all. "ab", the smile and the dots take 2 + 2 + 3 = 7
  // units; at 6 there is room for 3 units before the dots, which would end inside the pair, so the
  // cut falls back to 2. The family here is 5 units, so with "x" and the dots it needs 9 and at 8
  // only "x" stays. The accented e is 2 units, so "a" with it would need 6.
  const Case cases[] = {
      // One unit short of the pair: the pair is not split.
      {QStringLiteral("ab") + smile + QStringLiteral("cdefgh"), 6, QStringLiteral("ab...")},
      {QStringLiteral("ab") + smile + QStringLiteral("cdefgh"), 7, QStringLiteral("ab") + smile + QStringLiteral("...")},
      {QStringLiteral("x") + family + QStringLiteral("yzzzz"), 8, QStringLiteral("x...")},
      {QStringLiteral("x") + family + QStringLiteral("yzzzz"), 9, QStringLiteral("x") + family + QStringLiteral("...")},
      {QStringLiteral("a") + accented + QStringLiteral("bcdef"), 5, QStringLiteral("a...")},
      // A lone surrogate is a character of its own: kept whole, nothing read past it.
      {QStringLiteral("ab") + QChar(0xD83D) + QStringLiteral("cdefg"), 6, QStringLiteral("ab") + QChar(0xD83D) + "..."},
      {QStringLiteral("ab") + QChar(0xDE00) + QStringLiteral("cdefg"), 5, QStringLiteral("ab...")},
      {QString(QChar(0xD83D)), 0, QStringLiteral("...")},
      // Chinese characters are one unit each.
      {QStringLiteral("会议室名称很长"), 6, QStringLiteral("会议室...")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString() + " in " + std::to_string(c.available));
    EXPECT_EQ(ShortenTitle(c.title, c.available, OnePerUnit), c.expected);
  }
}

// The test's own measure: the application font at 12 points, with the width rounded down to whole
// points. It has to agree with the measure getSuitableStringByViewWidth uses, or the checks on fit
// and on unused room would compare different widths.
int RealWidth(const QString& text) {
  QFont font = QApplication::font();
  font.setPointSize(12);
  return static_cast<int>(std::floor(QFontMetricsF(font).horizontalAdvance(text)));
}

TEST_F(GlobalMethodsTest, SuitableStringFitsTheViewWithTheRealFont) {
  const QString latin = QStringLiteral("Weekly planning meeting of the whole product team ").repeated(20);
  const QString chinese = QStringLiteral("产品团队每周计划会议").repeated(100);
  for (const QString& title : {latin, chinese}) {
    for (double view : {60.0, 150.5, 300.0, 799.9}) {
      SCOPED_TRACE(std::to_string(view));
      // The view's fraction is dropped before the margin of 20 comes off: 150.5 leaves 130 and
      // 799.9 leaves 779.
      const int available = static_cast<int>(view) - 20;
      const QString shortened = GlobalMethods::getSuitableStringByViewWidth(view, title);
      // Both titles are 1,000 characters long, far wider than the widest view here, so a result
      // without dots is wrong.
      ASSERT_TRUE(shortened.endsWith(QStringLiteral("...")));
      const qsizetype kept = shortened.size() - 3;
      EXPECT_EQ(shortened.left(kept), title.left(kept));
      EXPECT_LE(RealWidth(shortened), available);
      EXPECT_GT(RealWidth(title.left(kept + 1) + "..."), available);
    }
  }
  // Views of 20 points or less leave no room: the dots alone.
  for (double view : {20.0, 5.0, 0.0, -3.0, std::nan("")})
    EXPECT_EQ(GlobalMethods::getSuitableStringByViewWidth(view, QStringLiteral("Room")), QStringLiteral("..."));
  // 1e300 is far outside the range of int, so a very wide view must still give back the whole
  // title.
  EXPECT_EQ(GlobalMethods::getSuitableStringByViewWidth(1e300, latin), latin);
  EXPECT_EQ(GlobalMethods::getSuitableStringByViewWidth(400, QStringLiteral("Room")), QStringLiteral("Room"));
  EXPECT_EQ(GlobalMethods::getSuitableStringByViewWidth(10, QString()), QString());
}

TEST_F(GlobalMethodsTest, BracedGuid) {
  struct Case {
    const char* comma;
    QString expected;  // null: none
  };
  // Eleven fields are needed. The first three are each followed by a dash, the fourth and fifth
  // run together before the last dash, and the other six are joined: 1,2,3,4,5,6,7,8,9,a,b becomes
  // {1-2-3-45-6789ab}. Only the number of fields counts, not what is in them: nine commas make ten
  // empty fields and give null, ten commas make eleven and give {----}.
  const Case cases[] = {
      {"1a2b3c4d,5e6f,7a8b,9c,0d,1e,2f,3a,4b,5c,6d", QStringLiteral("{1a2b3c4d-5e6f-7a8b-9c0d-1e2f3a4b5c6d}")},
      {"1A2B3C4D,5E6F,7A8B,9C,0D,1E,2F,3A,4B,5C,6D", QStringLiteral("{1A2B3C4D-5E6F-7A8B-9C0D-1E2F3A4B5C6D}")},
      {"1,2,3,4,5,6,7,8,9,a,b", QStringLiteral("{1-2-3-45-6789ab}")},  // as written: no zeros added
      {"1a2b3c4d,5e6f,7a8b,9c,0d,1e,2f,3a,4b,5c", QString()},       // ten fields
      {"", QString()},
      {",,,,,,,,,", QString()},
      {",,,,,,,,,,", QStringLiteral("{----}")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comma);
    const QString braced = GlobalMethods::formatGuidString(QString::fromLatin1(c.comma));
    // QString treats null and empty as equal, so the comparison below could not tell "none" from
    // an empty result.
    EXPECT_EQ(braced.isNull(), c.expected.isNull());
    EXPECT_EQ(braced, c.expected);
  }
}

TEST_F(GlobalMethodsTest, EmojiFinderReportsTheLastEmoji) {
  const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // U+1F600
  struct Case {
    QString text;
    TextRange expected;
  };
  // Ranges are a start and a length in UTF-16 units, and {0, 0} means none was found. In smile, x,
  // smile the last emoji starts at 2 + 1 = 3 and is 2 long. In "x1" with U+20E3 the mark directly
  // follows the digit, so the range covers both. A lone high surrogate must not swallow the unit
  // after it: the star behind "ab" and 0xD83D is still found at 3.
  const Case cases[] = {
      {QString(), {0, 0}},
      {QStringLiteral("plain text, 中文"), {0, 0}},
      {QStringLiteral("a") + smile + QStringLiteral("b"), {1, 2}},
      {smile + QStringLiteral("x") + smile, {3, 2}},  // the last one
      {QStringLiteral("1\uFE0F\u20E3"), {0, 0}},       // keycap: U+20E3 is not the second unit
      {QStringLiteral("x1\u20E3"), {1, 2}},
      {QStringLiteral("\u00A9 2026"), {0, 1}},
      {QStringLiteral("ok \u2B50"), {3, 1}},
      {QStringLiteral("\u303D"), {0, 1}},
      {QStringLiteral("\u2B08"), {0, 0}},
      {QString::fromUtf8("\xF0\x9F\xA9\xB0"), {0, 0}},  // U+1FA70: beyond the ranges
      {QString::fromUtf8("\xF0\x9D\x80\x80"), {0, 2}},  // U+1D000: first of the range
      {QStringLiteral("a") + QChar(0xD83D), {0, 0}},    // lone high surrogate at the end
      {QChar(0xDE00) + QStringLiteral("b"), {0, 0}},    // lone low surrogate
      {QStringLiteral("ab") + QChar(0xD83D) + QStringLiteral("\u2B50"), {3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const TextRange found = StringDetection::zv_stringContainsEmoji(c.text);
    EXPECT_EQ(found.location, c.expected.location);
    EXPECT_EQ(found.length, c.expected.length);
  }
}

TEST_F(GlobalMethodsTest, EmptyStringTest) {
  struct Case {
    QString text;
    bool empty;
  };
  // Text made only of whitespace counts as empty, line breaks and the ideographic space U+3000
  // included. Spaces around a letter do not make it empty.
  const Case cases[] = {
      {QString(), true},           {QStringLiteral(""), true},   {QStringLiteral("  \t"), true},
      {QStringLiteral("\n\r\n"), true}, {QStringLiteral("\u3000"), true}, {QStringLiteral(" a "), false},
      {QStringLiteral("0"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(StringDetection::zv_isEmptyString(c.text), c.empty) << c.text.toStdString();
}

TEST_F(GlobalMethodsTest, EditionAndAppKey) {
  // A set drops duplicates, so it ends with four entries only if no two combinations share a key.
  std::set<QString> public_keys;
  for (int edition : {1, 2}) {
    for (bool development : {false, true}) {
      zvmodels::ClientConfigObj config;
      config.edition = edition;
      config.strClientVersion = "3.2.1";
      bool public_login = true;
      ShellValues values;
      values.readClientConfig = [config] { return config; };
      // Captured by reference, so changing public_login below switches the login kind without
      // setting the shell values again. The variable lasts for one pass of the loop, so the values
      // must be replaced before they are read after it.
      values.isPublicLoginType = [&public_login] { return public_login; };
      values.isDevelopment = development;
      SetShellValues(values);
      SCOPED_TRACE(std::to_string(edition) + (development ? " test" : " release"));
      EXPECT_EQ(GlobalMethods::isZorvexStand(), edition == 1);
      EXPECT_EQ(GlobalMethods::isZorvexOrvan(), edition == 2);
      EXPECT_EQ(GlobalMethods::productVersion(), QStringLiteral("3.2.1"));
      EXPECT_EQ(GlobalMethods::isTestApp(), development);
      const QString key = GlobalMethods::appKey(false);
      // The two patterns differ only in letter case: lower-case hex digits for the public key,
      // upper-case for the private one.
      EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(key).hasMatch()) << key.toStdString();
      public_keys.insert(key);
      // A private login: the private key, unless asked to treat it as public.
      public_login = false;
      const QString private_key = GlobalMethods::appKey(false);
      EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(private_key).hasMatch());
      EXPECT_EQ(GlobalMethods::appKey(true), key);
    }
  }
  EXPECT_EQ(public_keys.size(), 4u) << "one key per edition and kind of build";
  // Nothing set: the standard edition, a private login.
  SetShellValues({});
  EXPECT_TRUE(GlobalMethods::isZorvexStand());
  EXPECT_FALSE(GlobalMethods::isPublicLogin());
}

TEST_F(GlobalMethodsTest, WebLanguageCode) {
  struct Case {
    const char* app_code;
    const char* web;
  };
  // zh-Hans is recognised with a region behind it too. Plain "zh" names no script, so it falls
  // back to "en", as Japanese does.
  const Case cases[] = {{"zh-Hans", "zh_cn"}, {"zh-Hans-CN", "zh_cn"}, {"zh-Hant", "zh_tw"},
                        {"en", "en"},         {"ja", "en"},          {"zh", "en"}};
  for (const Case& c : cases) {
    ShellValues values;
    values.appLanguageCode = [code = std::string(c.app_code)] { return code; };
    SetShellValues(values);
    EXPECT_EQ(GlobalMethods::currentLanguage(), QString::fromLatin1(c.web)) << c.app_code;
  }
  // No language chosen yet: the default language from the environment.
  SetShellValues({});
  const char* saved = std::getenv("LANGUAGE");
  // Copied before setenv, which may invalidate the text getenv points to. The pointer itself is
  // used later only to tell an unset variable from a set one.
  const std::string saved_value = saved ? saved : "";
  setenv("LANGUAGE", "zh_TW", 1);
  // An EXPECT, so that a failure still goes on to restore LANGUAGE, which the whole process
  // shares.
  EXPECT_EQ(GlobalMethods::currentLanguage(), QStringLiteral("zh_tw"));
  if (saved) setenv("LANGUAGE", saved_value.c_str(), 1); else unsetenv("LANGUAGE");
}

TEST_F(GlobalMethodsTest, WhiteboardFolderIsMadeInDocuments) {
  const QString folder = GlobalMethods::wbFolderName();
  EXPECT_EQ(folder, QString::fromStdString(platform::DocumentsFolder() + "/whiteboard"));
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(GlobalMethods::wbFolderName(), folder);  // there already
  // The name must be free before a plain file can take it. The ASSERTs end the test if that cannot
  // be arranged, as the checks after them would then prove nothing.
  ASSERT_TRUE(QDir(folder).removeRecursively());
  // A file in the way: the path all the same, and the file untouched.
  QFile blocker(folder);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.write("x");
  blocker.close();
  EXPECT_EQ(GlobalMethods::wbFolderName(), folder);
  EXPECT_TRUE(QFileInfo(folder).isFile());
  // The blocking file has to go, or later calls could not make the folder.
  EXPECT_TRUE(QFile::remove(folder));
}

TEST_F(GlobalMethodsTest, FileSizeAndRandomDigits) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile file(dir.filePath(QStringLiteral("data.bin")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(12345, 'z'));
  // Closing flushes the buffered bytes; the size is then read by path and must already be 12345.
  file.close();
  EXPECT_EQ(GlobalMethods::fileSizeAtPath(file.fileName()), 12345);
  // A missing file and a null path both report 0, so a caller cannot tell them from an empty file.
  EXPECT_EQ(GlobalMethods::fileSizeAtPath(dir.filePath(QStringLiteral("missing"))), 0);
  EXPECT_EQ(GlobalMethods::fileSizeAtPath(QString()), 0);

  // A negative length gives an empty string, just as 0 does.
  for (int length : {-5, 0, 1, 6, 64}) {
    const QString digits = GlobalMethods::randomNumberStringWithLength(length);
    EXPECT_EQ(digits.size(), std::max(length, 0));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]*$")).match(digits).hasMatch());
  }
  // Every digit turns up: the draw covers 0 to 9.
  const QString many = GlobalMethods::randomNumberStringWithLength(2000);
  // With 2,000 even draws the chance that a given digit is missing is 0.9 to the power of 2,000,
  // below 1e-91, so this does not fail by bad luck.
  for (char d = '0'; d <= '9'; ++d) EXPECT_TRUE(many.contains(QLatin1Char(d))) << d;
}

TEST_F(GlobalMethodsTest, GmtDateShowsTheLocalWallClock) {
  const QDateTime utc(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC);
  // The offset is taken for this very date, so summer time is counted and the test holds in
  // whatever zone the machine uses.
  const int offset = QTimeZone::systemTimeZone().offsetFromUtc(utc);
  // The result is a different instant, moved so that its UTC fields read as local time: in a zone
  // 8 hours ahead, 12:00 UTC becomes 20:00 UTC.
  const QDateTime shifted = GlobalMethods::getNowDateFromatGMTDate(utc);
  EXPECT_EQ(shifted.toUTC().time(), utc.toTimeZone(QTimeZone::systemTimeZone()).time());
  EXPECT_EQ(utc.secsTo(shifted), offset);
  // An invalid date stays invalid and is not turned into some real time.
  EXPECT_FALSE(GlobalMethods::getNowDateFromatGMTDate(QDateTime()).isValid());
}

TEST_F(GlobalMethodsTest, GradientPaintsTheViewBackground) {
  QWidget view;
  view.resize(100, 40);
  // The points are fractions of the view, so (0, 0) to (1, 0) runs from the left edge to the right
  // one.
  GlobalMethods::setGradientColor({QColor(255, 0, 0), QColor(0, 0, 255)}, QPointF(0, 0), QPointF(1, 0), &view);
  const QImage image = view.grab().toImage();
  // The probes sit one pixel in from each side. The centre of pixel 1 is 1.5 of 100 along, so red
  // has dropped by about 4 from 255, well within the tolerance of 12.
  EXPECT_TRUE(qt_test::Near(image.pixel(1, 20), 255, 0, 0, 12));
  EXPECT_TRUE(qt_test::Near(image.pixel(98, 20), 0, 0, 255, 12));
  GlobalMethods::setGradientColor({}, QPointF(0, 0), QPointF(1, 0), &view);  // nothing to paint: unchanged
  // A null view must be accepted; the call passes by returning.
  GlobalMethods::setGradientColor({Qt::red}, QPointF(0, 0), QPointF(1, 0), nullptr);
}

TEST_F(GlobalMethodsTest, LogAdaptorWritesTextAsItIs) {
  {
    // The capture lasts only for this block, so the calls after it run without one.
    meetingtest::CaptureLog log;
    // Log takes finished text, not a format: if %s or %n were read as directives, they would look
    // for arguments that were never passed.
    ZVLogAdaptor::Log(QStringLiteral("100% sure: %s %n 会议"));
    // Only the format string is expanded; the percent sign inside the argument "50%" comes through
    // unchanged.
    ZVLogAdaptor::LogWithFormat("room %d: %s", 42, "50%");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"100% sure: %s %n 会议", "room 42: 50%"}));
  }
  // Before the core has made its logger: the system log only, no harm.
  ZVLogAdaptor::Log(QStringLiteral("no desktop log yet"));
  ZVLogAdaptor::LogWithFormat("%s", "");
}

}  // namespace
}  // namespace zvcontrols
