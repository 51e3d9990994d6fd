// The core's headers first: they name members "slots", which Qt's headers
// define as a keyword.
#include "clientcommon/meetingcore/tests/support/capture_log.h"

#include "app/ui/controls/strings/zv_common_string.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/ui/controls/file_dialog_texts.h"
#include "app/ui/controls/strings/language_rules.h"
#include "app/ui/controls/strings/shell_values.h"
#include "app/ui/controls/tests/controls_test_env.h"
#include "platform/main_run_loop.h"
#include "platform/notification_hub.h"

namespace zvcontrols {
namespace {

using controls_test::SpinPending;
using controls_test::SpinUntil;

const char* const kCodes[] = {"en", "zh-Hans", "zh-Hant"};

std::string BuiltTables() { return ZORVEX_BUILT_LANG_DIR; }

// Compiles a table of `entries` (key, text) into `folder`/`code`.qm with the
// build's own lrelease.
bool WriteTable(const QString& folder, const QString& code, const std::vector<std::pair<QString, QString>>& entries) {
  QString ts = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\">\n"
                              "<context><name>ZVCommonString</name>\n");
  for (const auto& [key, text] : entries) {
    ts += QStringLiteral("<message><source>%1</source><translation>%2</translation></message>\n")
              .arg(key.toHtmlEscaped(), text.toHtmlEscaped());
  }
  ts += QStringLiteral("</context>\n</TS>\n");
  const QString ts_path = folder + "/" + code + ".ts";
  QFile file(ts_path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(ts.toUtf8());
  file.close();
  const int rc = QProcess::execute(QStringLiteral(ZORVEX_LRELEASE),
                                   {QStringLiteral("-silent"), ts_path, QStringLiteral("-qm"), folder + "/" + code + ".qm"});
  return rc == 0 && QFile::exists(folder + "/" + code + ".qm");
}

class StringsTest : public ::testing::Test {
 protected:
  void SetUp() override { controls_test::StartOffscreenQt(); }
  void TearDown() override {
    SetShellValues({});
    SpinPending();
  }
};

TEST_F(StringsTest, KeysAreLookedUpInEachLanguage) {
  struct Case {
    const char* code;
    const char* key;
    QString expected;
  };
  const Case cases[] = {
      {"en", "Common_String_Ok", QStringLiteral("OK")},
      {"zh-Hans", "Common_String_Ok", QStringLiteral("确定")},
      {"zh-Hant", "Common_String_Ok", QStringLiteral("確定")},
      {"en", "mainmenu_MenuItem_Quit", QStringLiteral("Quit ")},  // the menu adds the product name
      {"zh-Hans", "loginWnd_edit_Psd", QStringLiteral("密码")},
      {"zh-Hant", "loginWnd_edit_Psd", QStringLiteral("密碼")},
  };
  ZVCommonString strings(BuiltTables());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.key);
    ASSERT_TRUE(strings.onLanguage(c.code));
    EXPECT_EQ(strings.currentLanguage(), c.code);
    EXPECT_EQ(strings.ZVLocalizedString(QString::fromLatin1(c.key)), c.expected);
  }
}

TEST_F(StringsTest, MissingKeysAndMissingTablesHaveDefinedAnswers) {
  ZVCommonString strings(BuiltTables());
  // A key no table has comes back as the key, in every language.
  for (const char* code : kCodes) {
    ASSERT_TRUE(strings.onLanguage(code));
    EXPECT_EQ(strings.ZVLocalizedString(QStringLiteral("no_such_Key")), QStringLiteral("no_such_Key"));
    EXPECT_EQ(strings.ZVLocalizedString(QString()), QString());
  }
  // A language without a table, or a code that tries to be a path: refused,
  // and the texts are English rather than blank.
  for (const char* code : {"fr", "", "../lang/en", "zh-Hans/../en"}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(strings.onLanguage(code));
    EXPECT_EQ(strings.currentLanguage(), "");
    EXPECT_EQ(strings.ZVLocalizedString(QStringLiteral("Common_String_Ok")), QStringLiteral("OK"));
  }
  // No tables at all: every key answers itself.
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  ZVCommonString none(empty.path().toStdString());
  EXPECT_EQ(none.ZVLocalizedString(QStringLiteral("Common_String_Ok")), QStringLiteral("Common_String_Ok"));
  EXPECT_FALSE(none.onLanguage("zh-Hans"));
  EXPECT_TRUE(none.languageDictionary().empty());
  EXPECT_EQ(none.getDefaultLanguage(LocaleEnvironment{"", "", "", "zh_CN.UTF-8"}), "en");
}

TEST_F(StringsTest, ErrorKeysFollowTheCodeRanges) {
  struct Case {
    bool custom;
    int64_t code;
    const char* key;
  };
  const Case cases[] = {
      {false, 4097, "Protocol_Error_4097"}, {false, 70000, "Protocol_Error_70000"},
      {false, 4096, "Client_Error_4096"},   {false, 256, "Client_Error_256"},
      {false, 255, "File_Error_255"},       {false, 1, "File_Error_1"},
      {false, 0, "Exeption_Error_0"},       {false, -1, "Exeption_Error_-1"},
      {false, INT64_MIN, "Exeption_Error_-9223372036854775808"},
      {true, 4097, "Custom_Error_4097"},    {true, 300, "Custom_Error_300"},
      {true, 9, "Custom_Error_9"},          {true, -7, "Custom_Error_-7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorMsgKey(c.custom, c.code), c.key) << c.code;
    // A code without a text of its own never shows its key: the general
    // error text carries the number instead.
    const QString text = ZVCommonString::getErrorMsgStringByErrorCode(c.custom, c.code);
    EXPECT_NE(text, QString::fromLatin1(c.key));
    EXPECT_FALSE(text.contains(QStringLiteral("_Error_"))) << text.toStdString();
  }
}

// The codes the program itself reports (a dropped or silent connection, a
// component that did not log in, a room without servers) and the results
// the meeting service sends have a text of their own in every table; every
// other code of every range reads as the general text with its number.
TEST_F(StringsTest, EveryErrorTheProgramCanShowHasATextInEveryLanguage) {
  const int64_t own_texts[] = {4097, 4098, 4099, 4100, 8193, 8194, 8195, 8450, 8451,
                               8452, 8453, 8454, 8457, 8470, 8471};
  ZVCommonString strings(BuiltTables());
  for (const char* code : kCodes) {
    SCOPED_TRACE(code);
    QTranslator table;
    ASSERT_TRUE(table.load(QString::fromStdString(BuiltTables() + "/" + code + ".qm")));
    for (int64_t error : own_texts) {
      const std::string key = ErrorMsgKey(false, error);
      EXPECT_FALSE(table.translate("ZVCommonString", key.c_str()).isEmpty()) << key << " has no text";
    }
    ASSERT_TRUE(strings.onLanguage(code));
    const QString general = strings.ZVLocalizedString(QStringLiteral("Common_Error_Unknown"));
    ASSERT_TRUE(general.contains(QStringLiteral("%1"))) << general.toStdString();
  }
  // Every range, edge to edge, through the lookup the windows use.
  std::vector<std::pair<bool, int64_t>> codes;
  for (int64_t c = -3; c <= 300; ++c) codes.emplace_back(false, c);
  for (int64_t c = 4000; c <= 9000; ++c) codes.emplace_back(false, c);
  for (int64_t c : {int64_t{65535}, int64_t{70000}, INT64_MAX, INT64_MIN}) codes.emplace_back(false, c);
  for (int64_t c = -2; c <= 10; ++c) codes.emplace_back(true, c);
  ZVCommonString& shared = ZVCommonString::instance();
  for (const char* code : kCodes) {
    ASSERT_TRUE(shared.onLanguage(code));
    for (const auto& [custom, error] : codes) {
      const QString text = ZVCommonString::getErrorMsgStringByErrorCode(custom, error);
      ASSERT_FALSE(text.isEmpty()) << code << " " << error;
      ASSERT_FALSE(text.contains(QStringLiteral("_Error_"))) << code << " " << error << ": " << text.toStdString();
    }
  }
  shared.onLanguage("en");
}

TEST_F(StringsTest, LanguageDataKeepsGoodEntriesAndNamesBadOnes) {
  struct Case {
    const char* text;
    std::map<int64_t, LanguageEntry> expected;
    size_t refused;
  };
  const Case cases[] = {
      {"English|en|1;Simplified Chinese|zh-Hans|2",
       {{1, {"English", "en"}}, {2, {"Simplified Chinese", "zh-Hans"}}}, 0},
      // A malformed entry in the middle: those after it are kept too.
      {"English|en|1;Broken|xx;Simplified Chinese|zh-Hans|2",
       {{1, {"English", "en"}}, {2, {"Simplified Chinese", "zh-Hans"}}}, 1},
      {"A|a|1|extra;B|b|2", {{2, {"B", "b"}}}, 1},
      {"A|a|one;B||2;C|c|3x;D|d|", {}, 4},
      {"A|a|1;B|b|1", {{1, {"B", "b"}}}, 0},  // a later entry of an id replaces the earlier
      {"English|en|1;", {{1, {"English", "en"}}}, 0},
      {"", {}, 0},
      {";;|;", {}, 1},
      {"A|a|99999999999999999999", {}, 1},  // an id beyond 64 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LanguageList list = ParseLanguageData(c.text);
    EXPECT_EQ(list.byId, c.expected);
    EXPECT_EQ(list.refused.size(), c.refused);
  }
}

TEST_F(StringsTest, AMalformedLanguageListEntryIsLoggedAndTheRestRead) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  ASSERT_TRUE(WriteTable(folder.path(), "en",
                         {{"LanguageData", QStringLiteral("English|en|1;Broken entry|xx;简体中文|zh-Hans|2")},
                          {"Common_String_Ok", "OK"}}));
  meetingtest::CaptureLog log;
  ZVCommonString strings(folder.path().toStdString());
  const std::map<int64_t, LanguageEntry> expected{{1, {"English", "en"}}, {2, {"简体中文", "zh-Hans"}}};
  EXPECT_EQ(strings.languageDictionary(), expected);
  EXPECT_TRUE(log.Has("Broken entry|xx")) << "the skipped entry is named in the log";
}

TEST_F(StringsTest, TheBuiltTablesListTheirThreeLanguages) {
  ZVCommonString strings(BuiltTables());
  const std::map<int64_t, LanguageEntry> expected{
      {1, {"English", "en"}}, {2, {"简体中文", "zh-Hans"}}, {3, {"繁體中文", "zh-Hant"}}};
  EXPECT_EQ(strings.languageDictionary(), expected);
  // Every language the list offers has a table.
  for (const auto& [id, entry] : expected) EXPECT_TRUE(strings.onLanguage(entry.lanCodeString)) << id;
}

TEST_F(StringsTest, PreferredLanguageComesFromTheEnvironment) {
  struct Case {
    LocaleEnvironment env;
    const char* preferred;
    const char* chosen;  // with the built tables' list
  };
  const Case cases[] = {
      {{"", "", "", "zh_CN.UTF-8"}, "zh-Hans-CN", "zh-Hans"},
      {{"", "", "", "zh_TW.UTF-8"}, "zh-Hant-TW", "zh-Hant"},
      {{"", "", "", "zh_HK"}, "zh-Hant-HK", "zh-Hant"},
      {{"", "", "", "zh_SG.GB18030"}, "zh-Hans-SG", "zh-Hans"},
      {{"", "", "", "zh"}, "zh-Hans", "zh-Hans"},
      {{"", "", "", "fr_FR.UTF-8"}, "fr-FR", "en"},
      {{"", "", "", "en_US.UTF-8"}, "en-US", "en"},
      {{"", "", "", "C.UTF-8"}, "", "en"},
      {{"", "", "", "POSIX"}, "", "en"},
      {{"", "", "", ""}, "", "en"},
      {{"zh_TW:en", "", "", "en_US.UTF-8"}, "zh-Hant-TW", "zh-Hant"},
      {{":C:zh_CN", "", "", "en_US"}, "zh-Hans-CN", "zh-Hans"},
      {{"", "zh_CN.UTF-8", "en_US", "fr_FR"}, "zh-Hans-CN", "zh-Hans"},
      {{"", "", "zh_TW", "fr_FR"}, "zh-Hant-TW", "zh-Hant"},
      {{"", "", "", "en"}, "en", "en"},
      {{"", "", "", "sr_RS@latin"}, "sr-RS", "en"},
  };
  ZVCommonString strings(BuiltTables());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.language + "/" + c.env.lc_all + "/" + c.env.lc_messages + "/" + c.env.lang);
    EXPECT_EQ(PreferredLanguage(c.env), c.preferred);
    EXPECT_EQ(strings.getDefaultLanguage(c.env), c.chosen);
  }
}

TEST_F(StringsTest, DefaultLanguageRules) {
  const LanguageList offered = ParseLanguageData("English|en|1;简体中文|zh-Hans|2");
  struct Case {
    const char* default_language;
    const char* preferred;
    const char* expected;
  };
  const Case cases[] = {
      {"DefaultLanguage", "zh-Hans-CN", "zh-Hans"},  // a table without the entry answers the key
      {"", "zh-Hans-CN", "zh-Hans"},
      {"zh-Hant", "zh-Hans-CN", "zh-Hant"},  // the table's own choice wins
      {"DefaultLanguage", "zh-Hant-TW", "en"},  // not offered
      {"DefaultLanguage", "fr-FR", "en"},
      {"DefaultLanguage", "zh", "en"},  // only a whole code of the list counts, not a part of one
      {"DefaultLanguage", "n", "en"},
      {"DefaultLanguage", "", "en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.default_language) + " " + c.preferred);
    EXPECT_EQ(ChooseDefaultLanguage(c.default_language, "DefaultLanguage", c.preferred, offered), c.expected);
  }
}

TEST_F(StringsTest, ATablesDefaultLanguageWinsOverTheEnvironment) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  ASSERT_TRUE(WriteTable(folder.path(), "en",
                         {{"LanguageData", "English|en|1;繁體中文|zh-Hant|3"}, {"DefaultLanguage", "zh-Hant"}}));
  ZVCommonString strings(folder.path().toStdString());
  EXPECT_EQ(strings.getDefaultLanguage(LocaleEnvironment{"", "", "", "fr_FR.UTF-8"}), "zh-Hant");
}

TEST_F(StringsTest, LanguageChangedLoadsTheApplicationsLanguage) {
  ZVCommonString strings(BuiltTables());
  std::string chosen = "zh-Hant";
  ShellValues values;
  values.appLanguageCode = [&] { return chosen; };
  SetShellValues(values);
  strings.languageChanged();
  EXPECT_EQ(strings.currentLanguage(), "zh-Hant");
  EXPECT_EQ(strings.ZVLocalizedString(QStringLiteral("Common_String_Ok")), QStringLiteral("確定"));
  chosen = "en";
  strings.languageChanged();
  EXPECT_EQ(strings.ZVLocalizedString(QStringLiteral("Common_String_Ok")), QStringLiteral("OK"));
  EXPECT_EQ(strings.languageDictionary().size(), 3u);
}

TEST_F(StringsTest, TheLanguageChangedNoticeReloadsTheTable) {
  platform::MainRunLoop loop;
  platform::NotificationHub hub(loop.GetHandle());
  ShellValues values;
  values.appLanguageCode = [] { return std::string("zh-Hans"); };
  SetShellValues(values);
  {
    ZVCommonString strings(BuiltTables());
    strings.followLanguageChanges(hub);
    ASSERT_TRUE(hub.Post("AppLanguageChanged"));
    loop.RunOnce(std::chrono::seconds(5));
    EXPECT_EQ(strings.currentLanguage(), "zh-Hans");
    EXPECT_EQ(strings.ZVLocalizedString(QStringLiteral("Common_String_Ok")), QStringLiteral("确定"));
  }
  // Once the tables are gone their observer is too.
  ASSERT_TRUE(hub.Post("AppLanguageChanged"));
  loop.RunOnce(std::chrono::seconds(5));
}

TEST_F(StringsTest, OemInfoComesFromTheTableAndLeavesTheOtherFields) {
  zvmodels::tagOEMInfoObj info;
  info.sMsgBoxTitle = "kept";
  info.sFAQLink = "kept too";
  ZVCommonString::readOemInfo(&info);
  EXPECT_EQ(info.sProductName, "Zorvex");
  EXPECT_EQ(info.sMainTitle, "Zorvex Meeting");
  for (const std::string* field : {&info.sCopyRight, &info.sCopyRightURL, &info.sHotLine, &info.sServiceLink,
                                   &info.sManualFile, &info.sVersion, &info.sAboutInfo}) {
    EXPECT_FALSE(field->empty());
  }
  EXPECT_NE(info.sCopyRight, "CopyRight") << "the key itself means the table lacks it";
  EXPECT_EQ(info.sMsgBoxTitle, "kept");
  EXPECT_EQ(info.sFAQLink, "kept too");
  ZVCommonString::readOemInfo(nullptr);  // ignored
}

// Every key the code looks up with a literal key must be in all three
// tables, and every table must have the same keys with texts.
std::set<QString> KeysUsedInCode() {
  static const QRegularExpression call(
      QStringLiteral(R"re((?:getCommonStringByKey|getMessageStringByKey|ZVLocalizedString)\s*\(\s*)re"
                     R"re((?:QStringLiteral\s*\(\s*|QLatin1String\s*\(\s*|QString\s*\(\s*|u)?"([^"\\]*)")re"));
  std::set<QString> keys;
  const QString root = QStringLiteral(ZORVEX_SOURCE_DIR);
  for (const char* top : {"app", "platform", "tools"}) {
    QDirIterator it(root + "/" + top, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      // Tests look up keys no table has on purpose.
      if (path.contains(QStringLiteral("/tests/"))) continue;
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QString text = QString::fromUtf8(file.readAll());
      for (auto match = call.globalMatch(text); match.hasNext();) keys.insert(match.next().captured(1));
    }
  }
  return keys;
}

std::set<QString> KeysOfTableSource(const QString& code) {
  QFile file(QStringLiteral(ZORVEX_SOURCE_DIR) + "/resources/lang/" + code + ".ts");
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << code.toStdString();
  static const QRegularExpression source(QStringLiteral("<source>([^<]*)</source>"));
  std::set<QString> keys;
  const QString text = QString::fromUtf8(file.readAll());
  for (auto match = source.globalMatch(text); match.hasNext();) keys.insert(match.next().captured(1));
  return keys;
}

TEST_F(StringsTest, EveryKeyUsedInCodeIsInEveryTable) {
  const std::set<QString> used = KeysUsedInCode();
  // The scan itself works: it finds the lookups of the string table's own code.
  ASSERT_TRUE(used.count(QStringLiteral("Common_String_Ok")) && used.count(QStringLiteral("LanguageData")));
  std::set<QString> all_keys;
  for (const char* code : kCodes) {
    const std::set<QString> keys = KeysOfTableSource(QString::fromLatin1(code));
    all_keys.insert(keys.begin(), keys.end());
  }
  for (const char* code : kCodes) {
    QTranslator table;
    ASSERT_TRUE(table.load(QString::fromStdString(BuiltTables() + "/" + code + ".qm"))) << code;
    for (const QString& key : used) {
      if (key == QStringLiteral("DefaultLanguage")) continue;  // may be absent by design
      EXPECT_FALSE(table.translate("ZVCommonString", key.toUtf8().constData()).isEmpty())
          << "key \"" << key.toStdString() << "\" used in code is missing from the " << code << " table";
    }
    for (const QString& key : all_keys) {
      EXPECT_FALSE(table.translate("ZVCommonString", key.toUtf8().constData()).isEmpty())
          << "key \"" << key.toStdString() << "\" of another table has no text in the " << code << " table";
    }
  }
}

QAbstractButton* OnlyButton(QMessageBox* box) {
  return box && box->buttons().size() == 1 ? box->buttons().front() : nullptr;
}

TEST_F(StringsTest, MessageBoxIsApplicationModalAndEndsWithItsButton) {
  ZVCommonString& strings = ZVCommonString::instance();
  for (const char* code : kCodes) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(strings.onLanguage(code));
    std::vector<int> answers;
    QPointer<QMessageBox> box =
        strings.openModalMsg(QStringLiteral("The meeting has ended."), [&](int answer) { answers.push_back(answer); });
    ASSERT_TRUE(box);
    SpinPending();
    ASSERT_TRUE(box) << "showing the box again for its modality must not end it";
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), box.data());
    QAbstractButton* ok = OnlyButton(box);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), strings.ZVLocalizedString(QStringLiteral("Common_String_Ok")));
    EXPECT_TRUE(answers.empty());
    ok->click();
    ASSERT_TRUE(SpinUntil([&] { return !answers.empty(); }));
    SpinPending();
    EXPECT_FALSE(box) << "the box deletes itself";
    EXPECT_EQ(answers, std::vector<int>{0});
  }
  strings.initDefaultLanguage();
}

TEST_F(StringsTest, MessageBoxLabelIsAtLeast256WideAndGrowsWithItsText) {
  ZVCommonString& strings = ZVCommonString::instance();
  struct Widths {
    int label = -1;
    int box = -1;
    int screen = -1;
  };
  auto measure = [&](const QString& text) {
    Widths widths;
    bool ended = false;
    QPointer<QMessageBox> box = strings.openModalMsg(text, [&](int) { ended = true; });
    EXPECT_TRUE(SpinUntil([&] { return box && box->isVisible(); }));
    if (!box) return widths;
    if (QLabel* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) widths.label = label->width();
    widths.box = box->width();
    widths.screen = box->screen()->availableGeometry().width();
    if (QAbstractButton* ok = OnlyButton(box)) ok->click();
    EXPECT_TRUE(SpinUntil([&] { return ended; }));
    SpinPending();
    return widths;
  };
  const Widths short_text = measure(QStringLiteral("Hi"));
  EXPECT_EQ(short_text.label, 256);
  const QString line = QStringLiteral("A rather long message that needs more room than the label has. ");
  const Widths long_text = measure(line);
  EXPECT_GT(long_text.label, 300) << "a longer text widens the label";
  EXPECT_GE(long_text.box, long_text.label) << "and the box with it";
  // A text far too long for one line wraps within the screen.
  const Widths huge_text = measure(line.repeated(60));
  EXPECT_GE(huge_text.label, long_text.label);
  EXPECT_LE(huge_text.label, huge_text.screen * 2 / 3);
  EXPECT_LE(huge_text.box, huge_text.screen);
}

TEST_F(StringsTest, AlertModalMsgWaitsForTheButtonAndAnswersZero) {
  bool clicked = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (QAbstractButton* ok = OnlyButton(box)) {
      ok->click();
      clicked = true;
    }
  });
  // Bounds the wait should the click above miss the box.
  QTimer::singleShot(5000, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  EXPECT_EQ(ZVCommonString::alertModalMsg(QStringLiteral("Saved.")), 0);
  EXPECT_TRUE(clicked) << "returned before the button ended the box";
}

// The texts of Qt's own dialogs the program opens: the file dialog's
// Cancel button, file-name label and column title, the colour dialog's
// Cancel button and basic-colours label.
struct QtDialogTexts {
  QString fileCancel, fileNameLabel, nameColumn, colourCancel, basicColours;
  bool operator==(const QtDialogTexts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const QtDialogTexts& t) {
  return out << QStringList{t.fileCancel, t.fileNameLabel, t.nameColumn, t.colourCancel, t.basicColours}
                    .join(QStringLiteral(" | "))
                    .toStdString();
}

QString ButtonText(QWidget& dialog, QDialogButtonBox::StandardButton which) {
  auto* box = dialog.findChild<QDialogButtonBox*>();
  QPushButton* button = box != nullptr ? box->button(which) : nullptr;
  return button != nullptr ? button->text() : QString();
}

// What the dialogs show now.
QtDialogTexts Shown(QFileDialog& files, QColorDialog& colours, const QString& basic_colours_label) {
  QtDialogTexts t;
  t.fileCancel = ButtonText(files, QDialogButtonBox::Cancel);
  if (auto* label = files.findChild<QLabel*>(QStringLiteral("fileNameLabel"))) t.fileNameLabel = label->text();
  if (auto* model = files.findChild<QFileSystemModel*>()) t.nameColumn = model->headerData(0, Qt::Horizontal).toString();
  t.colourCancel = ButtonText(colours, QDialogButtonBox::Cancel);
  // The colour dialog names its labels by nothing but their text: the one
  // found is the one showing the expected text, if any.
  for (QLabel* label : colours.findChildren<QLabel*>())
    if (label->text() == basic_colours_label) t.basicColours = label->text();
  return t;
}

// What Qt's table `file` says the dialogs show; the English source texts
// when `file` is empty.
QtDialogTexts Expected(const QString& file) {
  QTranslator table;
  if (!file.isEmpty() && !table.load(file, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return {};
  auto text = [&](const char* context, const char* source) {
    const QString translated = file.isEmpty() ? QString() : table.translate(context, source);
    return translated.isEmpty() ? QString::fromLatin1(source) : translated;
  };
  return {text("QPlatformTheme", "Cancel"), text("QFileDialog", "File &name:"), text("QFileSystemModel", "Name"),
          text("QPlatformTheme", "Cancel"), text("QColorDialog", "&Basic colors")};
}

// Switching the language swaps Qt's own table too: dialogs already open
// take the new texts, the simplified and the traditional tables replace
// each other (their file labels differ), and English, or a language the
// program has no table for, takes Qt's table away.
TEST_F(StringsTest, QtsOwnDialogsSpeakTheProgramsLanguage) {
  const QtDialogTexts english = Expected(QString());
  const QtDialogTexts simplified = Expected(QStringLiteral("qtbase_zh_CN"));
  const QtDialogTexts traditional = Expected(QStringLiteral("qtbase_zh_TW"));
  ASSERT_FALSE(simplified.fileNameLabel.isEmpty()) << "Qt's Simplified Chinese table is not installed";
  ASSERT_FALSE(traditional.fileNameLabel.isEmpty()) << "Qt's Traditional Chinese table is not installed";
  ASSERT_NE(simplified.fileNameLabel, english.fileNameLabel);
  ASSERT_NE(simplified.fileNameLabel, traditional.fileNameLabel);
  ASSERT_NE(simplified.fileCancel, english.fileCancel);

  ZVCommonString strings(BuiltTables());
  QFileDialog files;
  files.setOption(QFileDialog::DontUseNativeDialog);
  files.setAcceptMode(QFileDialog::AcceptSave);
  QColorDialog colours;
  colours.setOption(QColorDialog::DontUseNativeDialog);
  const struct Step {
    const char* code;
    const QtDialogTexts* texts;
  } steps[] = {{"zh-Hans", &simplified}, {"zh-Hant", &traditional}, {"en", &english},
               {"zh-Hant", &traditional}, {"fr", &english},         {"zh-Hans", &simplified}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.code);
    strings.onLanguage(step.code);
    SpinUntil([&] { return Shown(files, colours, step.texts->basicColours) == *step.texts; });
    EXPECT_EQ(Shown(files, colours, step.texts->basicColours), *step.texts);
    // A dialog opened after the switch speaks the language from the start.
    QColorDialog later;
    later.setOption(QColorDialog::DontUseNativeDialog);
    EXPECT_EQ(ButtonText(later, QDialogButtonBox::Cancel).toStdString(), step.texts->colourCancel.toStdString());
  }
  // The tables go with the object that installed them.
}

// The file list of the program's dialogs names a folder in the program's
// language (Qt's Chinese tables lack the list's own word for it, so it stood
// in English among Chinese captions); files keep the type the platform
// gives them.
TEST_F(StringsTest, TheFileDialogsNameAFolderInTheProgramsLanguage) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QFile file(folder.filePath(QStringLiteral("notes.txt")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  QFileDialog files;
  files.setOption(QFileDialog::DontUseNativeDialog);
  zvcontrols::UseProgramFileTexts(&files);
  ASSERT_NE(files.iconProvider(), nullptr);
  ZVCommonString strings(BuiltTables());
  const struct {
    const char* code;
    const char* qt_table;
  } steps[] = {{"zh-Hans", "qtbase_zh_CN"}, {"zh-Hant", "qtbase_zh_TW"}, {"en", ""}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.code);
    QTranslator table;
    QString expected = QStringLiteral("Folder");
    if (*step.qt_table) {
      ASSERT_TRUE(table.load(QString::fromLatin1(step.qt_table), QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
      expected = table.translate("QFileDialog", "Folder");
      ASSERT_FALSE(expected.isEmpty());
      ASSERT_NE(expected, QStringLiteral("Folder"));
    }
    strings.onLanguage(step.code);
    EXPECT_EQ(files.iconProvider()->type(QFileInfo(folder.path())).toStdString(), expected.toStdString());
    EXPECT_EQ(files.iconProvider()->type(QFileInfo(file.fileName())).toStdString(),
              QFileIconProvider().type(QFileInfo(file.fileName())).toStdString());
  }
}

// Office documents have long types ("... presentation"): at Qt's own
// widths the dialogs cut every type in its middle and pushed the date out
// of the list. Each column shows its longest text whole, side by side in
// the list as it opens.
TEST_F(StringsTest, TheFileDialogsShowEveryColumnWhole) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const char* names[] = {"Quarterly review.pptx", "Budget.xlsx", "Minutes.docx", "plan.png"};
  for (const char* name : names) {
    QFile file(folder.filePath(QString::fromUtf8(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  }
  QFileDialog files;
  files.setOption(QFileDialog::DontUseNativeDialog);
  zvcontrols::UseProgramFileTexts(&files);
  files.setViewMode(QFileDialog::Detail);
  files.setDirectory(folder.path());
  files.show();
  auto* details = files.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(details, nullptr);
  QHeaderView* header = details->header();
  const QModelIndex root = details->rootIndex();
  const auto widest = [&](int column) {
    int most = 0;
    for (int row = 0; row < details->model()->rowCount(root); ++row) {
      const QString text = details->model()->index(row, column, root).data().toString();
      most = std::max(most, details->fontMetrics().horizontalAdvance(text));
    }
    return most;
  };
  // Type column: the longest type plus the cell's margins.
  const auto fits = [&] {
    return details->model()->rowCount(root) == 4 && header->sectionSize(2) >= widest(2) + 6;
  };
  SpinUntil(fits);
  ASSERT_EQ(details->model()->rowCount(root), 4);
  for (int column = 0; column < header->count(); ++column) {
    SCOPED_TRACE(column);
    EXPECT_GE(header->sectionSize(column), widest(column) + 6) << "the column cuts its longest text";
  }
  EXPECT_LE(header->length(), details->viewport()->width()) << "a column lies beyond the list's right edge";
}

TEST_F(StringsTest, WithoutQtsTableTheDialogsStayEnglishAndTheLogSaysSo) {
  QTemporaryDir no_qt_tables;
  ASSERT_TRUE(no_qt_tables.isValid());
  meetingtest::CaptureLog log;
  const QtDialogTexts english = Expected(QString());
  {
    ZVCommonString strings(BuiltTables(), no_qt_tables.path().toStdString());
    EXPECT_TRUE(strings.onLanguage("zh-Hans")) << "the program's own table still loads";
    EXPECT_EQ(strings.ZVLocalizedString(QStringLiteral("Common_String_Ok")), QStringLiteral("确定"));
    QColorDialog colours;
    colours.setOption(QColorDialog::DontUseNativeDialog);
    EXPECT_EQ(ButtonText(colours, QDialogButtonBox::Cancel).toStdString(), english.colourCancel.toStdString());
    EXPECT_TRUE(log.Has("qtbase_zh_CN")) << "the missing table is named in the log";
  }
  // An object that is gone leaves no table of Qt's behind.
  {
    ZVCommonString strings(BuiltTables());
    ASSERT_TRUE(strings.onLanguage("zh-Hant"));
  }
  QColorDialog after;
  after.setOption(QColorDialog::DontUseNativeDialog);
  EXPECT_EQ(ButtonText(after, QDialogButtonBox::Cancel).toStdString(), english.colourCancel.toStdString());
}

}  // namespace
}  // namespace zvcontrols
