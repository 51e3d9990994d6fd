/*
 * Turns an update offer into a list of button keys, and the alert's response number back into the
 * addresses to open. The factories append the buttons in a fixed order, and the Choose methods
 * work out from the same fields which button a number meant, so the two sides must change
 * together. A response that matches no download button leaves the default choice, which is to go
 * on.
 */
#include "app/ui/login/update_prompt.h"

namespace zvlogin {

namespace {
// Responses count up from 1000 in button order. A third button, 1002, needs no constant: it can
// only be "later", which falls through to going on.
constexpr int kFirst = 1000;
constexpr int kSecond = 1001;
}  // namespace

std::vector<std::string> SplitNonEmpty(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(';', start);
    std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty()) parts.push_back(std::move(part));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

UpdatePrompt UpdatePrompt::FromCoreResult(bool forced, const std::vector<std::string>& urls) {
  UpdatePrompt prompt;
  prompt.lsDownloadUrl = urls;
  prompt.isMustUpdate = forced;
  prompt.appStoreLinkIndex = -1;
  // Assumes the web entry comes first; the loop moves it to 1 if the store entry holds index 0.
  prompt.webLinkIndex = 0;
  for (size_t i = 0; i < urls.size(); ++i) {
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The first store entry wins.
    if (urls[i].rfind(kAppStorePrefix, 0) == 0) {
      prompt.appStoreLinkIndex = static_cast<int64_t>(i);
      if (prompt.webLinkIndex == prompt.appStoreLinkIndex) prompt.webLinkIndex = 1;
      break;
    }
  }
  // Drops a web index that has no entry: a lone store entry moves it to 1 with size 1, and an
  // empty list leaves 0 with size 0.
  if (prompt.webLinkIndex >= static_cast<int64_t>(urls.size())) prompt.webLinkIndex = -1;
  if (prompt.appStoreLinkIndex != -1) prompt.buttonKeys << QStringLiteral("updateMsg_DownloadFromAppStore");
  if (prompt.webLinkIndex != -1) prompt.buttonKeys << QStringLiteral("updateMsg_DownloadClientFromWeb");
  if (!forced) prompt.buttonKeys << QStringLiteral("updateMsg_UpdateLater");
  return prompt;
}

UpdateChoice UpdatePrompt::Choose(int response, bool rewriteStoreLink) const {
  UpdateChoice choice;
  const bool hasStore = appStoreLinkIndex != -1;
  if (response == kFirst && hasStore) {
    std::string link = lsDownloadUrl[static_cast<size_t>(appStoreLinkIndex)];
    if (rewriteStoreLink) {
      const size_t at = link.find("https");
      if (at != std::string::npos) link = "macappstores" + link.substr(at + 5);
    }
    choice.kind = UpdateChoice::Kind::kOpenAndQuit;
    choice.open = {link};
    return choice;
  }
  // The web button is first without a store entry and second with one. So 1001 without a store
  // entry means "later" and is not taken here.
  const bool web = webLinkIndex != -1 && ((response == kFirst && !hasStore) || (response == kSecond && hasStore));
  if (web) {
    // The web entry, not simply the first one: with the store entry first
    // the first entry would open the store page in a browser.
    choice.kind = UpdateChoice::Kind::kOpenAndQuit;
    choice.open = SplitNonEmpty(lsDownloadUrl[static_cast<size_t>(webLinkIndex)]);
    return choice;
  }
  return choice;
}

AnalyticsUpdatePrompt AnalyticsUpdatePrompt::From(bool standardEdition, bool optionalUpdate,
                                                  const std::string& updateUrl) {
  AnalyticsUpdatePrompt prompt;
  prompt.standardEdition = standardEdition;
  prompt.optionalUpdate = optionalUpdate;
  prompt.updateUrl = updateUrl;
  prompt.buttonKeys << (standardEdition ? QStringLiteral("updateMsg_DownloadFromAppStore")
                                        : QStringLiteral("updateMsg_DownloadClientFromWeb"));
  // A text of ten characters or fewer, such as "short", gets no web button. Choose repeats this
  // condition, and the two must agree, or 1001 would be read as the wrong button.
  if (standardEdition && updateUrl.size() > 10) prompt.buttonKeys << QStringLiteral("updateMsg_DownloadClientFromWeb");
  if (optionalUpdate) prompt.buttonKeys << QStringLiteral("updateMsg_UpdateLater");
  return prompt;
}

UpdateChoice AnalyticsUpdatePrompt::Choose(int response) const {
  UpdateChoice choice;
  if (response == kFirst) {
    choice.kind = UpdateChoice::Kind::kOpenAndQuit;
    choice.open = SplitNonEmpty(standardEdition ? std::string(kProductStorePage) : updateUrl);
    return choice;
  }
  if (response == kSecond && standardEdition && updateUrl.size() > 10) {
    choice.kind = UpdateChoice::Kind::kOpenAndQuit;
    choice.open = {updateUrl};
  }
  return choice;
}

}  // namespace zvlogin
