// Runs the settings-file fuzz entry over a fixed corpus (valid files, old
// profiles, wrong types everywhere, truncated and mutated copies) so it stays
// built and exercised under the sanitizers in the normal test build.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vncinput/fuzz/settings_fuzz_entry.h"

namespace {

int FuzzText(const std::string& text) {
  return vncinputfuzz::FuzzViewerSettings(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(VncInputFuzzCorpusTest, SettingsFileEntry) {
  const std::vector<std::string> valid = {
      "",
      "{}",
      R"({"Version": 2, "ConnectProfiles": {"a": {"IsDefault": true, "NewCommandKey": 4,
          "Encodings": [{"ID": 16, "Enabled": true}], "Button3EmulationScenario": 3}},
          "KeyEquivalentScenarios": {"ConnectionWindowFrontmostScenario":
          [{"Characters": "w", "Modifiers": 1048576, "Title": "Close"}]}})",
      R"({"ConnectProfiles": {"default": {"Encodings": [0, 1, 2, 3, 4, 5, 6, 7, 8, -1, 1e300, "x", null,
          {"ID": "s"}], "EnabledEncodings": 255}, "b": {"Encodings": 5}, "c": []}})",
      R"({"Version": "2", "ConnectProfiles": [1], "KeyEquivalentScenarios": {"x": [{"Characters": 5,
          "Title": []}, 7, {"Characters": "\ud800", "Title": "Close", "Modifiers": -1}]}})",
      R"({"Version": 1, "ConnectProfiles": {"p": {"IsDefault": 0, "NewAltKey": 65536, "NewShiftKey": -5,
          "Button2EmulationScenario": 2147483648, "MultiTapDelayForButton2": "slow",
          "Encodings": [{"ID": 1, "Enabled": 1}, {"ID": 2, "Enabled": "yes"}]}}})",
      "{\"a\": " + std::string(5000, '[') + std::string(5000, ']') + "}",
  };
  std::mt19937 rng(48);
  for (const std::string& v : valid) {
    EXPECT_EQ(FuzzText(v), 0);
    for (size_t cut = 0; cut < v.size(); cut += 1 + v.size() / 16) EXPECT_EQ(FuzzText(v.substr(0, cut)), 0);
    for (int i = 0; i < 20 && !v.empty(); ++i) {
      std::string m = v;
      for (int k = 0; k < 3; ++k) m[rng() % m.size()] = static_cast<char>(rng());
      EXPECT_EQ(FuzzText(m), 0);
    }
  }
}

}  // namespace
