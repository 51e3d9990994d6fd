// The single source of the texts people read. Every window asks it for its
// texts by the system's keys ("loginWnd_btn_Login", "mainmenu_MenuItem_Quit")
// and for error messages by code; it also fills the OEM texts by which a
// branded build names itself and shows a simple modal message box.
//
//   label->setText(ZVCommonString::getCommonStringByKey("loginWnd_btn_Login"));
//   QString why = ZVCommonString::getErrorMsgStringByErrorCode(false, result);
//
// Tables: one per language, "<code>.qm" (compiled by lrelease from the Qt
// Linguist files resources/lang/<code>.ts, context "ZVCommonString") in the
// "lang" folder of the product's files; the table's "LanguageData" entry
// lists the languages ("English|en|1;简体中文|zh-Hans|2;..."). Until the
// application chooses a language (languageChanged, also on the notice
// "AppLanguageChanged" once followLanguageChanges is called) the texts are
// English.
//
// Qt's own dialogs (file, colour and font dialogs, standard buttons) take
// their texts from Qt's tables ("qtbase_<locale>.qm" in Qt's translations
// folder): while a language other than English is current, its Qt table is
// installed in the application, replaced on every change and removed for
// English. A missing Qt table is logged; those dialogs then stay English.
//
// Lookup: the current language's text; a key the current table lacks, or a
// language without a table, falls back to the English table; a key no table
// has comes back as the key itself, so callers that test for absence compare
// the answer with the key.
//
// Threads: main thread only. The singleton is made on first use and lives
// for the whole process.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/models/params/config_objs.h"
#include "app/ui/controls/strings/language_rules.h"
#include "platform/notification_hub.h"

class QMessageBox;
class QTranslator;

namespace zvcontrols {

class ZVCommonString {
 public:
  static ZVCommonString& instance();

  // The folder the tables are read from: "<product files>/lang" when it holds
  // the English table, else the tables this build compiled (so programs run
  // from the build folder find them), else "<product files>/lang".
  static std::string defaultTableFolder();

  static QString getCommonStringByKey(const QString& key);
  static QString getMessageStringByKey(const QString& key);
  // The text of the code's key (ErrorMsgKey); a code no table has a text
  // for (a server may send any number) gets the general error text with the
  // number, never the key itself.
  static QString getErrorMsgStringByErrorCode(bool custom, int64_t code);
  // Shows the message box application-modal and returns 0 once its button
  // (or Escape, or closing it) has ended it. Runs a local event loop.
  static int alertModalMsg(const QString& msg);
  // Sets the product name, rights notice and URL, main title, hot line,
  // service link, manual file, version and about text of `info` from the
  // table; its other fields stay. A null `info` is ignored.
  static void readOemInfo(zvmodels::tagOEMInfoObj* info);

  // Qt's translations folder, where its own tables are read from.
  static std::string defaultQtTableFolder();

  // A table set of its own, read from `table_folder` (tests, or a second
  // set), Qt's tables from `qt_table_folder`. Starts English, like the
  // singleton.
  explicit ZVCommonString(std::string table_folder, std::string qt_table_folder = defaultQtTableFolder());
  ~ZVCommonString();
  ZVCommonString(const ZVCommonString&) = delete;
  ZVCommonString& operator=(const ZVCommonString&) = delete;

  QString ZVLocalizedString(const QString& key) const;
  // Makes `code`'s table the current one. False, logged, when there is no
  // such table (the texts then come from the English table).
  bool onLanguage(const std::string& code);
  void initDefaultLanguage();
  std::string getDefaultLanguage(const LocaleEnvironment& env = LocaleEnvironment::FromProcess()) const;
  // Loads the language the application has chosen (ShellValues) and reads
  // that table's language list. Called at launch and on "AppLanguageChanged".
  void languageChanged();
  // Calls languageChanged on every "AppLanguageChanged" of `hub` until this
  // object is destroyed or follows another hub. The shell calls it at
  // start-up, before any window observes the notice, so that windows
  // reloading their texts on it read the new table.
  void followLanguageChanges(platform::NotificationHub& hub);
  // Reads "LanguageData" of the current table into the language list; a
  // malformed entry is logged and skipped. Entries are added or replaced,
  // never removed.
  void resetLanguageDictionary();

  // Language id -> code and display text.
  const std::map<int64_t, LanguageEntry>& languageDictionary() const { return languageDictionary_; }
  // The code of the current table ("" when the last language asked for has
  // no table).
  const std::string& currentLanguage() const { return current_code_; }

  // The message box of alertModalMsg without the wait: opens it
  // application-modal and calls `done` with 0 when it ends. The box deletes
  // itself afterwards.
  QMessageBox* openModalMsg(const QString& msg, std::function<void(int)> done);

 private:
  std::unique_ptr<QTranslator> LoadTable(const std::string& code) const;
  // Installs Qt's own table for `code` in the application in place of the
  // one before; English, or a language Qt has no table for, leaves none.
  void InstallQtTable(const std::string& code);

  const std::string table_folder_;
  const std::string qt_table_folder_;
  std::unique_ptr<QTranslator> english_;
  std::unique_ptr<QTranslator> current_;  // null while English is current or the table is missing
  std::unique_ptr<QTranslator> qt_table_;  // installed in the application while not null
  std::string current_code_;
  std::map<int64_t, LanguageEntry> languageDictionary_;
  platform::NotificationHub::Token language_token_;
};

}  // namespace zvcontrols
