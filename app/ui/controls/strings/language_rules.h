// The rules of the string tables that need no table: reading the list of
// languages a table offers ("LanguageData"), choosing the default language
// from the user's environment, and making the key of an error message.
// Pure functions of their arguments; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zvcontrols {

// One language a table offers.
struct LanguageEntry {
  std::string lanInfoString;  // display text ("English", "简体中文")
  std::string lanCodeString;  // language code, the table's name ("en", "zh-Hans")
  bool operator==(const LanguageEntry&) const = default;
};

struct LanguageList {
  std::map<int64_t, LanguageEntry> byId;  // by numeric language id
  // One line per entry that was not taken, saying which and why.
  std::vector<std::string> refused;
};

// Reads "LanguageData": entries separated by ";", each "display|code|id".
// A well-formed entry replaces an earlier one of the same id. A malformed
// entry (not three fields, an empty code, an id that is not a whole
// number) is skipped and named in `refused`; the entries after it are still
// read. Empty entries (a trailing ";") are ignored silently.
LanguageList ParseLanguageData(std::string_view text);

// The user's first preferred language as a language tag ("zh-Hans-CN",
// "fr-FR", "en"), from the environment values given: the first entry of
// LANGUAGE (a ":" list), else LC_ALL, else LC_MESSAGES, else LANG. POSIX
// names become tags ("zh_CN.UTF-8" -> "zh-Hans-CN", "zh_TW" -> "zh-Hant-TW",
// "pt_BR" -> "pt-BR"); "C" and "POSIX" name no language. Empty when none.
struct LocaleEnvironment {
  std::string language;     // $LANGUAGE
  std::string lc_all;       // $LC_ALL
  std::string lc_messages;  // $LC_MESSAGES
  std::string lang;         // $LANG
  static LocaleEnvironment FromProcess();
};
std::string PreferredLanguage(const LocaleEnvironment& env);

// The language to use when the user has chosen none. `default_language` is
// the table's "DefaultLanguage" text and `default_language_key` its key (a
// table without the entry answers the key itself); when it names something
// it wins. Otherwise the preferred language: one containing "zh-Hans" gives
// "zh-Hans", one containing "zh-Hant" gives "zh-Hant", any other is taken
// as it is; the candidate is used only when it is one of the codes of
// `offered`, else "en".
std::string ChooseDefaultLanguage(std::string_view default_language, std::string_view default_language_key,
                                  std::string_view preferred, const LanguageList& offered);

// The key of an error message: "Custom_Error_<code>" for a custom error,
// else "Protocol_Error_" from 4097 up, "Client_Error_" from 256 to 4096,
// "File_Error_" from 1 to 255 and "Exeption_Error_" for 0 and below.
std::string ErrorMsgKey(bool custom, int64_t code);

// A caption or "said" word followed by what it introduces: with a space
// after it, unless it ends in a full-width colon (as the Chinese tables end
// them), which holds its own room; a space there stands as a gap.
std::string BeforeFollowingText(const std::string& caption);

}  // namespace zvcontrols
