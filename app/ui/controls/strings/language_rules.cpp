/*
 * Turns language settings held as text into a list of languages, a default language and message
 * keys, keeping nothing between calls. Splitting and trimming work on views of the caller's text,
 * and both the table parser and the locale reader are built on them. PreferredLanguage reduces an
 * environment snapshot to one tag, which ChooseDefaultLanguage can then match against the parsed
 * list. Results are copied into strings, so they outlive the input.
 */
#include "app/ui/controls/strings/language_rules.h"

#include <charconv>
#include <cstdlib>

namespace zvcontrols {

namespace {

// The parts point into `text`, which must outlive them. Empty parts are kept: "a||1" gives three,
// and an empty text gives one empty part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::string_view Trim(std::string_view s) {
  const char* spaces = " \t\r\n";
  size_t first = s.find_first_not_of(spaces);
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(spaces);
  return s.substr(first, last - first + 1);
}

// "zh_CN.UTF-8@euro" -> "zh-Hans-CN"; "" for "C", "POSIX" and empty names.
std::string TagOfPosixLocale(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return {};
  std::string tag(name);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  std::string_view language = std::string_view(tag).substr(0, tag.find('-'));
  // A tag that already names its script is kept, so "zh-Hant-HK" gets no second one.
  if (language != "zh" || tag.find("-Hans") != std::string::npos || tag.find("-Hant") != std::string::npos)
    return tag;
  // Chinese names its script through the region: Taiwan, Hong Kong and
  // Macao write Traditional, everywhere else Simplified.
  std::string region = tag.size() > 3 ? tag.substr(3) : std::string();
  // "zh-TW" has region "TW" and becomes "zh-Hant-TW"; a bare "zh" has no region and becomes
  // "zh-Hans".
  const bool traditional = region == "TW" || region == "HK" || region == "MO";
  return std::string("zh-") + (traditional ? "Hant" : "Hans") + (region.empty() ? "" : "-" + region);
}

}  // namespace

LanguageList ParseLanguageData(std::string_view text) {
  LanguageList list;
  for (std::string_view entry : Split(text, ';')) {
    if (Trim(entry).empty()) continue;
    std::vector<std::string_view> fields = Split(entry, '|');
    std::string why;
    int64_t id = 0;
    if (fields.size() != 3) {
      why = "has " + std::to_string(fields.size()) + " fields, not 3";
    } else if (Trim(fields[1]).empty()) {
      why = "has no language code";
    } else {
      std::string_view id_text = Trim(fields[2]);
      // from_chars stops at the first character it can't use and still reports success, so "12a"
      // is caught only by comparing `end`; a number too large for int64_t sets `error`.
      auto [end, error] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
      if (id_text.empty() || error != std::errc() || end != id_text.data() + id_text.size())
        why = "has an id that is not a whole number";
    }
    if (!why.empty()) {
      list.refused.push_back("LanguageData entry \"" + std::string(entry) + "\" " + why + "; skipped");
      continue;
    }
    list.byId[id] = LanguageEntry{std::string(Trim(fields[0])), std::string(Trim(fields[1]))};
  }
  return list;
}

LocaleEnvironment LocaleEnvironment::FromProcess() {
  auto get = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  // An unset variable and an empty one both arrive as "".
  return LocaleEnvironment{get("LANGUAGE"), get("LC_ALL"), get("LC_MESSAGES"), get("LANG")};
}

std::string PreferredLanguage(const LocaleEnvironment& env) {
  // Entries that name no language are passed over: "C:fr_FR" gives "fr-FR".
  for (std::string_view entry : Split(env.language, ':')) {
    std::string tag = TagOfPosixLocale(Trim(entry));
    if (!tag.empty()) return tag;
  }
  for (const std::string* value : {&env.lc_all, &env.lc_messages, &env.lang}) {
    std::string tag = TagOfPosixLocale(Trim(*value));
    if (!tag.empty()) return tag;
  }
  return {};
}

std::string ChooseDefaultLanguage(std::string_view default_language, std::string_view default_language_key,
                                  std::string_view preferred, const LanguageList& offered) {
  if (!default_language.empty() && default_language != default_language_key) return std::string(default_language);
  std::string candidate;
  // The region is dropped here, so "zh-Hans-CN" can match an offered "zh-Hans"; "fr-FR" stays
  // whole and matches only that exact code.
  if (preferred.find("zh-Hans") != std::string_view::npos) {
    candidate = "zh-Hans";
  } else if (preferred.find("zh-Hant") != std::string_view::npos) {
    candidate = "zh-Hant";
  } else {
    candidate = preferred;
  }
  // Only a code the list offers: a part of one ("zh" of "zh-Hans") names
  // no table.
  for (const auto& [id, entry] : offered.byId) {
    if (!candidate.empty() && entry.lanCodeString == candidate) return candidate;
  }
  // Returned without looking in `offered`, so an empty list gives "en" too.
  return "en";
}

std::string ErrorMsgKey(bool custom, int64_t code) {
  // Tested from the highest bound down, so the order matters: 4096 fails the first test and gives
  // "Client_Error_4096".
  const char* head = custom ? "Custom_Error_"
                     : code >= 4097 ? "Protocol_Error_"
                     : code >= 256  ? "Client_Error_"
                     : code >= 1    ? "File_Error_"
                                    : "Exeption_Error_";
  return head + std::to_string(code);
}

std::string BeforeFollowingText(const std::string& caption) {
  // The colon U+FF1A as its three UTF-8 bytes; ends_with compares bytes, so the caption must be
  // UTF-8 as well.
  static constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";
  return caption.ends_with(kFullWidthColon) ? caption : caption + " ";
}

}  // namespace zvcontrols
