// The keys of the string tables (resources/lang/<code>.ts), for tests that
// check every key a panel asks for is in all three tables.
#pragma once

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace share_test {

inline std::set<std::string> TableKeys(const std::string& code) {
  std::ifstream in(std::string(ZORVEX_SOURCE_DIR) + "/resources/lang/" + code + ".ts");
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  static const std::regex source("<source>([^<]*)</source>");
  std::set<std::string> keys;
  for (auto it = std::sregex_iterator(all.begin(), all.end(), source); it != std::sregex_iterator(); ++it)
    keys.insert((*it)[1]);
  return keys;
}

// The keys of `used` missing from any of the three tables, as "code:key".
inline std::set<std::string> MissingKeys(const std::set<std::string>& used) {
  std::set<std::string> missing;
  for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
    const std::set<std::string> keys = TableKeys(code);
    for (const std::string& key : used)
      if (!keys.count(key)) missing.insert(std::string(code) + ":" + key);
  }
  return missing;
}

}  // namespace share_test
