// The base of the application's panels: while it lives it observes
// "AppLanguageChanged" on the application's notification hub and calls
// languageChanged(), which each panel overrides to reload its texts. A
// panel made while there is no default hub is not told (nor in a test
// without one).
//
//   class ChatPanel : public zvcontrols::ZVViewController {
//     void languageChanged() override { send_->setText(...); }
//   };
//
// Main thread only (the hub delivers on the main run loop's thread).
#pragma once

#include <QWidget>

#include "platform/notification_hub.h"

namespace zvcontrols {

inline constexpr const char* kAppLanguageChanged = "AppLanguageChanged";

class ZVViewController : public QWidget {
 public:
  explicit ZVViewController(QWidget* parent = nullptr);
  // Ends the observation before anything of the panel is torn down.
  ~ZVViewController() override;

  // Reload the texts; the base does nothing.
  virtual void languageChanged() {}

 private:
  platform::NotificationHub::Token language_token_;
};

}  // namespace zvcontrols
