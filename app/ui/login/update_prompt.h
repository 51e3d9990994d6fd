// The update prompt's rules: which buttons an offered update gets, which
// address each answer opens, and what an answer means. The login and
// start-up windows show the alert and act on the choice.
//
//   UpdatePrompt prompt = UpdatePrompt::FromCoreResult(forced, urls);
//   ShowAlert(..., prompt.buttonKeys, ...);
//   UpdateChoice choice = prompt.Choose(response);  // what to open, or go on
//
// Plain values; any thread.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace zvlogin {

// The store's address prefix that marks the store entry of a download list,
// and the product's own store page.
constexpr const char* kAppStorePrefix = "https://apps.apple.com/";
constexpr const char* kProductStorePage = "https://apps.apple.com/app/zorvex-meeting";

struct UpdateChoice {
  enum class Kind { kGoOn, kOpenAndQuit };
  Kind kind = Kind::kGoOn;
  std::vector<std::string> open;  // addresses to open, in order
};

struct UpdatePrompt {
  std::vector<std::string> lsDownloadUrl;
  bool isMustUpdate = false;
  int64_t appStoreLinkIndex = -1;
  int64_t webLinkIndex = -1;
  QStringList buttonKeys;  // in the alert's order (responses 1000, 1001, ...)

  // The core's answer: the list of download texts and whether the update is
  // mandatory.
  static UpdatePrompt FromCoreResult(bool forced, const std::vector<std::string>& urls);
  // The response's choice. `rewriteStoreLink`: the login window opens the
  // store entry in the store application (its "https" part after
  // "macappstores"); the start-up window opens it unchanged. A web download
  // opens the web entry (`webLinkIndex`), split at ";".
  UpdateChoice Choose(int response, bool rewriteStoreLink) const;
};

// The analytics service's answer as the start-up window offers it.
struct AnalyticsUpdatePrompt {
  bool standardEdition = false;
  bool optionalUpdate = false;
  std::string updateUrl;
  QStringList buttonKeys;

  static AnalyticsUpdatePrompt From(bool standardEdition, bool optionalUpdate, const std::string& updateUrl);
  UpdateChoice Choose(int response) const;
};

// Splits at ";" keeping the non-empty parts.
std::vector<std::string> SplitNonEmpty(const std::string& text);

}  // namespace zvlogin
