// The base of the application's panels: it is told when the user picks
// another language and calls languageChanged(), which each panel overrides
// to reload its texts. The notice comes from the application's
// notification hub ("AppLanguageChanged"), reached through a subscriber the
// application installs once at start (SetLanguageChangeSubscriber); a
// panel made before that, or in a test without one, is simply not told.
// Main thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace zvui {

// Ends its subscription when the last copy is destroyed.
using LanguageObserverToken = std::shared_ptr<void>;
using LanguageChangeSubscriber = std::function<LanguageObserverToken(std::function<void()> on_change)>;

// The notification name the subscriber listens to.
inline constexpr const char* kAppLanguageChanged = "AppLanguageChanged";

void SetLanguageChangeSubscriber(LanguageChangeSubscriber subscriber);

}  // namespace zvui

class ZVViewController : public QWidget {
 public:
  explicit ZVViewController(QWidget* parent = nullptr);
  ~ZVViewController() override;

  // Reload the texts; the base does nothing.
  virtual void languageChanged() {}

 private:
  zvui::LanguageObserverToken language_token_;
};
