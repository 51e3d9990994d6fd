// Placeholders for the panels a factory did not give: each is its interface
// with the empty defaults and a plain view naming the panel, so the meeting
// window lays out and runs before the panels are joined to it.
#include <QLabel>
#include <QPointer>

#include "app/ui/meeting/frame/frame_panels.h"

namespace zvframe {

namespace {

template <class Interface>
class Placeholder : public Interface {
 public:
  explicit Placeholder(const char* name) : name_(name) {}
  ~Placeholder() override { delete view_.data(); }
  QWidget* view() override {
    if (!view_) {
      view_ = new QLabel(QString::fromLatin1(name_));
      view_->setAlignment(Qt::AlignCenter);
      view_->setAutoFillBackground(true);
      view_->setStyleSheet(QStringLiteral("background: #eef0f4; color: #8a94a6;"));
    }
    return view_;
  }

 private:
  const char* name_;
  QPointer<QLabel> view_;
};

template <class Interface>
class PlaceholderWindow : public Interface {};

template <class Interface>
void Fill(std::unique_ptr<Interface>* slot, const char* name) {
  if (!*slot) *slot = std::make_unique<Placeholder<Interface>>(name);
}

template <class Interface>
void FillWindow(std::unique_ptr<Interface>* slot) {
  if (!*slot) *slot = std::make_unique<PlaceholderWindow<Interface>>();
}

}  // namespace

void FillPlaceholderPanels(MainFramePanels* p) {
  Fill(&p->viewCtrl_LayoutForLR, "");
  Fill(&p->viewCtrl_LayoutForLCR, "");
  Fill(&p->viewCtrl_MeetingUser, "participants");
  Fill(&p->viewCtrl_Chat, "chat");
  Fill(&p->viewCtrl_MeetingDataArea, "data area");
  Fill(&p->viewCtrl_VideoArea, "video");
  Fill(&p->viewCtrl_StatusBar, "");
  FillWindow(&p->wndCtrl_LayoutSet);
  FillWindow(&p->wndCtrl_SystemSet);
  FillWindow(&p->wndCtrl_RemoteSystemSet);
  FillWindow(&p->wndCtrl_LocalSystemSet);
}

}  // namespace zvframe
