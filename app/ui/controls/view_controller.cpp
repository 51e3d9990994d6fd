/*
 * Registers a language observer that captures a bare `this`, and resets its token before the
 * QWidget base is destroyed.
 */
#include "app/ui/controls/view_controller.h"

namespace zvcontrols {

ZVViewController::ZVViewController(QWidget* parent) : QWidget(parent) {
  language_token_ = platform::NotificationHub::Default().AddObserver(
      kAppLanguageChanged, [this](const platform::Notice&) { languageChanged(); });
}

ZVViewController::~ZVViewController() { language_token_.Reset(); }

}  // namespace zvcontrols
