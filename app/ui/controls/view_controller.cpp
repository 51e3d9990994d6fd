#include "app/ui/controls/view_controller.h"

#include <utility>

namespace zvui {

namespace {

LanguageChangeSubscriber& Subscriber() {
  static LanguageChangeSubscriber subscriber;
  return subscriber;
}

}  // namespace

void SetLanguageChangeSubscriber(LanguageChangeSubscriber subscriber) { Subscriber() = std::move(subscriber); }

}  // namespace zvui

ZVViewController::ZVViewController(QWidget* parent) : QWidget(parent) {
  if (const auto& subscribe = zvui::Subscriber()) language_token_ = subscribe([this] { languageChanged(); });
}

ZVViewController::~ZVViewController() {
  // Unsubscribe first: no notice may reach a panel being torn down.
  language_token_.reset();
}
