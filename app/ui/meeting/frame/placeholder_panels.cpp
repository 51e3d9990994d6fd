// Placeholders for the panels a factory did not give: each is its interface
// with the empty defaults and a plain view naming the panel, so the meeting
// window lays out and runs before the panels are joined to it.
#include <QBoxLayout>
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

// A centre layout for a window whose factory gave none: three columns laid
// out by Qt (a fixed left column, the centre and the right side by 3 : 2),
// so the panels the window puts into its panes still show. With `panes`
// false it is an empty view.
class PlaceholderLayout : public DVNZVViewMeetingLayoutCtrl {
 public:
  explicit PlaceholderLayout(bool panes) : panes_(panes) {}
  ~PlaceholderLayout() override { delete view_.data(); }
  QWidget* view() override {
    if (view_) return view_;
    view_ = new QWidget;
    if (!panes_) return view_;
    auto* row = new QHBoxLayout(view_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    left_ = new QWidget(view_);
    left_->setFixedWidth(260);
    centre_ = new QWidget(view_);
    right_ = new QWidget(view_);
    for (QWidget* pane : {left_.data(), centre_.data(), right_.data()}) {
      auto* column = new QVBoxLayout(pane);
      column->setContentsMargins(0, 0, 0, 0);
      column->setSpacing(1);
    }
    row->addWidget(left_);
    row->addWidget(centre_, 3);
    row->addWidget(right_, 2);
    return view_;
  }
  QWidget* view_Left() override { return view() ? left_.data() : nullptr; }
  QWidget* view_Center() override { return view() ? centre_.data() : nullptr; }
  QWidget* view_Right() override { return view() ? right_.data() : nullptr; }

 private:
  bool panes_;
  QPointer<QWidget> view_;
  QPointer<QWidget> left_;
  QPointer<QWidget> centre_;
  QPointer<QWidget> right_;
};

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
  if (!p->viewCtrl_LayoutForLR) p->viewCtrl_LayoutForLR = std::make_unique<PlaceholderLayout>(false);
  if (!p->viewCtrl_LayoutForLCR) p->viewCtrl_LayoutForLCR = std::make_unique<PlaceholderLayout>(true);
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
