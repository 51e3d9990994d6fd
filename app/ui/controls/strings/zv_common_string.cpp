/*
 * Looks up the texts of the user interface in Qt translation tables and shows modal message boxes.
 * Construction loads the English table, makes English current and reads the language list. Later
 * switches go through `onLanguage`, which changes `current_`, its code and Qt's own table
 * together. Lookups end in `ZVLocalizedString`, which tries `current_`, then `english_`, and
 * otherwise hands the key back; the error texts and the language list compare against that key to
 * notice a missing entry. The blocking message box is the non-blocking one plus a local event
 * loop.
 */
#include "app/ui/controls/strings/zv_common_string.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTranslator>

#include <algorithm>
#include <utility>

#include "app/ui/controls/alert.h"
#include "app/ui/controls/strings/shell_values.h"
#include "app/ui/controls/strings/zv_log_adaptor.h"
#include "platform/paths.h"

namespace zvcontrols {

namespace {

constexpr const char* kContext = "ZVCommonString";
constexpr int kMessageLabelWidth = 256;

bool HasEnglishTable(const std::string& folder) {
  return !folder.empty() && QFileInfo::exists(QString::fromStdString(folder + "/en.qm"));
}

}  // namespace

std::string ZVCommonString::defaultTableFolder() {
  const std::string resources = platform::ResourceFolder();
  const std::string installed = resources.empty() ? std::string() : resources + "/lang";
  if (HasEnglishTable(installed)) return installed;
#ifdef ZORVEX_BUILT_LANG_DIR
  if (HasEnglishTable(ZORVEX_BUILT_LANG_DIR)) return ZORVEX_BUILT_LANG_DIR;
#endif
  // Neither folder has an English table here. The installed one is still the answer, so the
  // constructor's log line names the place where the table was expected.
  return installed;
}

std::string ZVCommonString::defaultQtTableFolder() {
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
}

// Held by a pointer that is never deleted, so no destructor of the singleton runs at process exit,
// when the Qt application its tables belong to may already be gone.
ZVCommonString& ZVCommonString::instance() {
  static ZVCommonString* const the_instance = new ZVCommonString(defaultTableFolder());
  return *the_instance;
}

ZVCommonString::ZVCommonString(std::string table_folder, std::string qt_table_folder)
    : table_folder_(std::move(table_folder)), qt_table_folder_(std::move(qt_table_folder)) {
  // English has to be loaded first: `onLanguage("en")` loads nothing itself and judges success by
  // `english_`, and the language list is then read through the same tables.
  english_ = LoadTable("en");
  if (!english_) ZVLogAdaptor::Log(QStringLiteral("no English string table in ") + QString::fromStdString(table_folder_));
  initDefaultLanguage();
  resetLanguageDictionary();
}

ZVCommonString::~ZVCommonString() = default;

std::unique_ptr<QTranslator> ZVCommonString::LoadTable(const std::string& code) const {
  // A code is a table's name, never a path.
  if (code.empty() || code.find('/') != std::string::npos || code.find('\0') != std::string::npos) return nullptr;
  auto table = std::make_unique<QTranslator>();
  if (!table->load(QString::fromStdString(table_folder_ + "/" + code + ".qm"))) return nullptr;
  return table;
}

void ZVCommonString::InstallQtTable(const std::string& code) {
  // The table's destructor takes it out of the application.
  qt_table_.reset();
  if (code.empty() || code == "en") return;
  // The program's codes ("zh-Hans") name a locale; Qt's tables are named by
  // the locale's name ("qtbase_zh_CN.qm").
  const QString name = QStringLiteral("qtbase_") + QLocale(QString::fromStdString(code)).name();
  const QString folder = QString::fromStdString(qt_table_folder_);
  auto table = std::make_unique<QTranslator>();
  // Qt also tries shorter names, cutting at "_" and ".". For "de" the name is "qtbase_de_DE", and
  // a file "qtbase_de.qm" is found through it.
  if (!table->load(name, folder)) {
    ZVLogAdaptor::Log(QStringLiteral("no Qt string table ") + name + QStringLiteral(" in ") + folder +
                      QStringLiteral("; Qt's own dialogs stay English"));
    return;
  }
  if (!QCoreApplication::installTranslator(table.get())) {
    ZVLogAdaptor::Log(QStringLiteral("Qt string table ") + name + QStringLiteral(" not installed: no application"));
    return;
  }
  // Kept only after the installation succeeded, so a non-null `qt_table_` means an installed one.
  // On the two early returns the local pointer deletes the table.
  qt_table_ = std::move(table);
}

QString ZVCommonString::ZVLocalizedString(const QString& key) const {
  if (key.isEmpty()) return key;
  const QByteArray utf8 = key.toUtf8();
  // While English is current `current_` is null and skipped, so the English table is asked once.
  // An entry whose text is empty counts as absent and falls through to the next table, then to the
  // key.
  for (const QTranslator* table : {current_.get(), english_.get()}) {
    if (!table) continue;
    QString text = table->translate(kContext, utf8.constData());
    if (!text.isEmpty()) return text;
  }
  return key;
}

bool ZVCommonString::onLanguage(const std::string& code) {
  ZVLogAdaptor::Log(QStringLiteral("onLanguage:") + QString::fromStdString(code));
  // English needs no second copy of its table: clearing `current_` lets lookups fall through to
  // `english_`. Without an English table the code becomes "" and the answer is false.
  if (code == "en") {
    current_.reset();
    current_code_ = english_ ? code : std::string();
    InstallQtTable(code);
    return english_ != nullptr;
  }
  std::unique_ptr<QTranslator> table = LoadTable(code);
  if (!table) {
    ZVLogAdaptor::Log(QStringLiteral("no string table for language \"") + QString::fromStdString(code) +
                      QStringLiteral("\"; texts stay English"));
    // The language before is dropped as well, so a failed switch leads to English texts and not to
    // a mix with the earlier language. The empty code makes `InstallQtTable` remove Qt's table
    // without loading another.
    current_.reset();
    current_code_.clear();
    InstallQtTable(std::string());
    return false;
  }
  current_ = std::move(table);
  current_code_ = code;
  InstallQtTable(code);
  return true;
}

void ZVCommonString::initDefaultLanguage() { onLanguage("en"); }

// Both entries are read through the current table with English as fallback, so the answer can
// depend on the language that is current at the time of the call. When no table has
// "DefaultLanguage", the first argument equals the second, the key's name.
std::string ZVCommonString::getDefaultLanguage(const LocaleEnvironment& env) const {
  const std::string default_language = ZVLocalizedString(QStringLiteral("DefaultLanguage")).toStdString();
  const LanguageList offered = ParseLanguageData(ZVLocalizedString(QStringLiteral("LanguageData")).toStdString());
  return ChooseDefaultLanguage(default_language, "DefaultLanguage", PreferredLanguage(env), offered);
}

// The callback may be unset or give an empty code; both lead to the default language. The list is
// read after the switch, because it has to come from the new table.
void ZVCommonString::languageChanged() {
  const ShellValues& shell = GetShellValues();
  std::string code = shell.appLanguageCode ? shell.appLanguageCode() : std::string();
  if (code.empty()) code = getDefaultLanguage();
  onLanguage(code);
  resetLanguageDictionary();
}

void ZVCommonString::followLanguageChanges(platform::NotificationHub& hub) {
  // The callback holds a bare `this`, so the observation must end with this object. The token is
  // the last member declared and therefore the first destroyed, before the tables the callback
  // uses.
  language_token_ = hub.AddObserver("AppLanguageChanged", [this](const platform::Notice&) { languageChanged(); });
}

void ZVCommonString::resetLanguageDictionary() {
  const QString key = QStringLiteral("LanguageData");
  const QString text = ZVLocalizedString(key);
  if (text == key) return;  // no table has a list
  LanguageList list = ParseLanguageData(text.toStdString());
  for (const std::string& why : list.refused) ZVLogAdaptor::Log(QString::fromStdString(why));
  for (auto& [id, entry] : list.byId) languageDictionary_[id] = std::move(entry);
}

QString ZVCommonString::getCommonStringByKey(const QString& key) { return instance().ZVLocalizedString(key); }

QString ZVCommonString::getMessageStringByKey(const QString& key) { return getCommonStringByKey(key); }

QString ZVCommonString::getErrorMsgStringByErrorCode(bool custom, int64_t code) {
  const QString key = QString::fromStdString(ErrorMsgKey(custom, code));
  const QString text = getCommonStringByKey(key);
  if (text != key) return text;
  const QString general = getCommonStringByKey(QStringLiteral("Common_Error_Unknown"));
  // With a general text of "Error %1" and code 42 this gives "Error 42". A text without the place
  // marker is returned unchanged, since `arg` would have nothing to replace and would print a
  // warning.
  return general.contains(QStringLiteral("%1")) ? general.arg(code) : general;
}

void ZVCommonString::readOemInfo(zvmodels::tagOEMInfoObj* info) {
  if (!info) return;
  auto text = [](const char* key) { return getCommonStringByKey(QString::fromLatin1(key)).toStdString(); };
  info->sProductName = text("ProductName");
  info->sCopyRight = text("CopyRight");
  info->sCopyRightURL = text("CopyRightURL");
  info->sMainTitle = text("MainTitle");
  info->sHotLine = text("HotLine");
  info->sServiceLink = text("ServiceLink");
  info->sManualFile = text("ManualFile");
  info->sVersion = text("Version");
  info->sAboutInfo = text("AboutInfo");
}

QMessageBox* ZVCommonString::openModalMsg(const QString& msg, std::function<void(int)> done) {
  AlertSpec spec;
  spec.style = AlertSpec::Style::kInformational;
  spec.message = msg;
  spec.buttons = {ZVLocalizedString(QStringLiteral("Common_String_Ok"))};
  // The button's response value is dropped: there is one button, and `done` gets 0 however the box
  // ended.
  QMessageBox* box = ShowAlert(nullptr, spec, [done = std::move(done)](int) {
    if (done) done(0);
  });
  if (!box) return nullptr;
  // The label is 256 wide, or as wide as its longest line when that is
  // wider; the box takes the label's width. Only a text too long for two
  // thirds of the screen wraps there, so the box never runs off the screen.
  if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    int widest = 0;
    for (const QString& line : msg.split(QLatin1Char('\n')))
      widest = std::max(widest, label->fontMetrics().horizontalAdvance(line) + 1);
    const QScreen* screen = box->screen();
    // The limit is never below 256, as `std::clamp` requires a lower bound no greater than the
    // upper. On a screen with 1920 available it is 1280: a widest line of 180 gives a label of
    // 256, 500 gives 500, and 2000 gives 1280 and wraps.
    const int limit = std::max(kMessageLabelWidth, screen ? screen->availableGeometry().width() * 2 / 3 : 800);
    label->setMinimumWidth(std::clamp(widest, kMessageLabelWidth, limit));
  }
  // A box without a parent opens blocking nothing; this one blocks the whole
  // application. Modality takes effect when a window is shown, so it is shown
  // again at once: a box shown again before the next pass is still open.
  box->hide();
  box->setWindowModality(Qt::ApplicationModal);
  box->show();
  return box;
}

int ZVCommonString::alertModalMsg(const QString& msg) {
  QEventLoop loop;
  bool ended = false;
  // The callback refers to the locals `loop` and `ended`. The flag covers a box that ends before
  // the loop runs: `quit` has no effect on a loop not yet started, and `exec` would then wait for
  // an answer already given.
  QPointer<QMessageBox> box = instance().openModalMsg(msg, [&](int) {
    ended = true;
    loop.quit();
  });
  if (box && !ended) {
    // A box deleted without ending (the application tearing down) must not
    // leave the wait behind.
    QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return 0;
}

}  // namespace zvcontrols
