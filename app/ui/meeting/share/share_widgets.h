// The share views' widgets. VncViewWidget: a zoom menu above a scroll view
// whose document view the viewer draws into, and the host placeholder (a
// picture with its text) while the local participant shares. The document
// view is handed to the viewer as a parent-view handle: the viewer's render
// view becomes its child and is kept filling it, so the remote picture is
// drawn at the size the zoom gives the document view.
// MediaShareWidget: the background picture (default or audio) under the
// video tile. Both draw what their controllers hold and forward choices.
//
// Main thread only.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <memory>

#include "app/ui/meeting/share/media_share_ctrl.h"
#include "app/ui/meeting/share/vnc_view_ctrl.h"
#include "platform/ui/parent_view.h"

namespace zvmeeting {

// The text of a string-table key in the current language.
QString ShareText(const char* key);

class VncViewWidget : public QWidget {
 public:
  static constexpr int kTopHeight = 28;

  explicit VncViewWidget(std::shared_ptr<DVNZVViewVNCCtrl> ctrl, QWidget* parent = nullptr);
  ~VncViewWidget() override;
  void sync();
  void languageChanged();

  QComboBox* scaleMenu() const { return scale_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // The document view (the viewer's drawing surface).
  QWidget* vncView() const { return view_; }
  QWidget* bottomArea() const { return bottom_; }
  QLabel* shareText() const { return share_text_; }
  QWidget* hostPicture() const { return host_picture_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillDocumentView();

  std::shared_ptr<DVNZVViewVNCCtrl> ctrl_;
  platform::ui::ParentViewRef drawTarget_;
  QWidget* top_;
  QComboBox* scale_;
  QWidget* bottom_;
  QScrollArea* scroll_;
  QWidget* canvas_;
  QWidget* view_;
  QWidget* host_picture_;
  QLabel* share_text_;
};

class MediaShareWidget : public QWidget {
 public:
  explicit MediaShareWidget(DVNZVViewMediaShareCtrl* ctrl, QWidget* parent = nullptr);
  // Where the video tile goes (the tile is the video area's widget).
  void setTile(QWidget* tile);
  void sync();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  DVNZVViewMediaShareCtrl* ctrl_;
  // The tile's owner may delete it first.
  QPointer<QWidget> tile_;
};

}  // namespace zvmeeting
