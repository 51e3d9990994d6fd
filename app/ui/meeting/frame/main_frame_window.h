// MainFrameWindow: the meeting window's widgets. A top-level window with the
// tool bar along its top, the meeting area (the two centre layouts, one of
// them shown, which arrange the panels' views) and the status bar below it,
// and the window's sheets and auxiliary windows: chair password, quit, the
// message sheet, the alert, the desktop-share tip, the recording-complete
// window, the share menu, the document panel and the chat pop-out.
//
// It implements MainFrameView for its controller and forwards the window's
// events to it (clicks, close button, Escape, resizes, restoring from the
// task bar). Full screen is Qt's; since the window manager may take its time
// or never answer, the window reports the controller's will / did / did-fail
// steps itself: "did" once the window fills its screen (or no longer does),
// "did fail" when that has not happened within fullScreenTimeout (the window
// is then put back as it was).
//
//   MainFrameWindow window(&controller);   // attaches itself as the view
//   controller.windowDidLoad(); controller.onBeforShowWindow();
//   window.showMeetingWindow();            // centred, texts, then onAfterShowWindow
//
// Ownership: borrows the controller (which tells the window when it goes);
// owns its widgets. Threads: main thread only.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/ui/controls/tool_bar.h"
#include "app/ui/meeting/frame/main_frame_view.h"

class QDialog;
class QFileDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace zvcontrols {
class ZVRecordingToolItem;
}
namespace zvadaptors {
class RecordTimeLabel;
}

namespace zvframe {

class DVNZVWndMainFrameCtrl;

class MainFrameWindow : public QWidget, public MainFrameView, public zvcontrols::ZVWidgetToolBarItemDelegate {
 public:
  static constexpr int kToolBarHeight = 58;
  // The narrowest a tool-bar item is (its images' width); a longer title
  // widens it.
  static constexpr int kToolItemWidth = 70;
  static constexpr int kStatusBarHeight = 30;
  // The smallest the window is made on a screen with room for it: the tool
  // bar's titles shrink, the status bar's sliders narrow and the video
  // wall's column follows the height, so that nothing is cut off down to
  // this size.
  static constexpr QSize kMinimumSize{800, 520};
  // The smallest it is made on any screen: the tool bar, the status bar
  // and the video wall still hold whole at this size.
  static constexpr QSize kSmallestUsableSize{640, 440};
  // Height kept free for the window manager's title bar and borders.
  static constexpr int kFrameAllowance = 40;
  // The window's minimum size on a screen whose available area is
  // `available` (empty: not known).
  static QSize MinimumSizeOn(const QSize& available);

  explicit MainFrameWindow(DVNZVWndMainFrameCtrl* controller, QWidget* parent = nullptr);
  ~MainFrameWindow() override;

  // Where the person had the window: its frame's top-left corner, its size
  // and whether it was maximized (a maximized or full-screen window's place
  // is the one it goes back to).
  struct Place {
    QPoint frameTopLeft;
    QSize size;
    bool maximized = false;
    bool operator==(const Place&) const = default;
  };
  Place place() const;
  // The next showing puts the window where `place` says instead of the
  // screen's centre (the window that replaces a lost meeting's one).
  void setKeptPlace(std::optional<Place> place) { kept_place_ = std::move(place); }
  // `place` on a screen whose available area is `available` (empty: not
  // known): its size no larger than the area and no smaller than `minimum`,
  // moved just enough to lie inside the area. The frame's top-left and the
  // size, as a rectangle.
  static QRect KeptGeometryOn(const Place& place, const QRect& available, const QSize& minimum);

  // Centres and shows the window (or puts it at its kept place), the
  // controller's texts first and its after-show steps last.
  void showMeetingWindow();
  // Closes the window for good (the close button only asks to quit).
  void closeForGood();
  void setFullScreenTimeout(std::chrono::milliseconds timeout) { full_screen_timeout_ = timeout; }

  // For tests and screenshots.
  zvcontrols::ZVWidgetToolBar* toolBar() const { return tool_bar_; }
  zvcontrols::ZVWidgetToolBarItem* toolItem(ToolItem item) const { return items_[static_cast<int>(item)]; }
  zvcontrols::ZVRecordingToolItem* recordingControl() const { return recording_; }
  QDialog* chairPsdSheet() const { return chair_sheet_; }
  QLineEdit* chairPsdEdit() const { return chair_edit_; }
  QLabel* chairPsdErrorLabel() const { return chair_error_; }
  QDialog* quitSheet() const { return quit_sheet_; }
  QDialog* messageSheet() const { return message_sheet_; }
  QLabel* messageSheetLabel() const { return message_label_; }
  QDialog* alertWindow() const { return alert_; }
  QLabel* alertLabel() const { return alert_label_; }
  QPushButton* alertButton() const { return alert_button_; }
  QDialog* recordCompleteWindow() const { return record_complete_; }
  QLabel* recordCompleteLabel() const { return record_label_; }
  QDialog* desktopShareTip() const { return share_tip_; }
  QWidget* chatPopWindow() const { return chat_pop_; }
  QWidget* meetingArea() const { return meeting_area_; }
  QMenu* shareMenu() const { return share_menu_; }
  CentreLayout centreLayout() const { return centre_; }
  FullView fullView() const { return full_view_; }

  // ---- MainFrameView ----
  void toolBarChanged() override;
  void setRecordingControlShown(bool shown) override;
  void retext() override;
  bool isVisible() override { return QWidget::isVisible() && !QWidget::isMinimized(); }
  bool isMiniaturized() override { return QWidget::isMinimized(); }
  void miniaturize() override;
  void deminiaturize() override;
  void centreAndShow() override;
  bool isFullScreen() override { return full_screen_; }
  void toggleFullScreen() override;
  void setCentreLayout(CentreLayout layout) override;
  void setFullView(FullView view) override;
  void beginChairPsdSheet() override;
  void endChairPsdSheet() override;
  bool isChairPsdSheetVisible() override;
  std::u16string chairPsdText() override;
  void setChairPsdError(const std::string& text) override;
  void beginQuitSheet() override;
  void endQuitSheet() override;
  bool isQuitSheetVisible() override;
  void beginSheetMsg(const std::string& text, const std::string& button, std::function<void()> action) override;
  void endSheetMsg() override;
  bool isSheetMsgVisible() override;
  void beginAlertMsg(const std::string& text, const std::string& button, std::function<void()> action) override;
  void endAlertMsg() override;
  bool isAlertMsgVisible() override;
  void alertSheet(const std::string& text, const std::string& button) override;
  void showRecordComplete(const std::string& text) override;
  void closeRecordComplete() override;
  bool isRecordCompleteVisible() override;
  void showDesktopShareTip() override;
  void closeDesktopShareTip() override;
  bool isDesktopShareTipVisible() override;
  void showShareMenu(const std::vector<ShareMenuEntry>& entries) override;
  void closeShareMenu() override;
  bool isShareMenuVisible() override;
  void openDocPanel(const std::vector<std::string>& extensions,
                    std::function<void(const std::string& path)> chosen) override;
  void endDocPanel() override;
  bool isDocPanelVisible() override;
  void makePopupChatWindow() override;
  bool isChatInPopup() override;
  void showChatWindow() override;
  bool isChatWindowVisible() override;
  void closeChatWindow() override;
  void restoreChatArea() override;
  void controllerDestroyed() override { ctrl_ = nullptr; }

  // The recording control's time field, for the recorder adaptor.
  std::shared_ptr<zvadaptors::RecordTimeLabel> recordTimeLabel();

  // ---- ZVWidgetToolBarItemDelegate ----
  bool onToolBarItemChange(zvcontrols::ZVWidgetToolBarItem* item) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Transition { kNone, kEntering, kLeaving };
  void BuildToolBar();
  // Sizes the tool bar's items by their titles and lays the bar out.
  void FitToolItems();
  void BuildSheets();
  void PlacePanels();
  void CheckTransition();
  void FinishTransition(bool succeeded);
  bool FillsScreen() const;
  // Where the tool bar ends, from the window's top: sheets open below it.
  // A menu bar the application puts above the tool bar counts in.
  int ToolBarBottom() const;
  QDialog* NewSheet(const char* name);
  void OpenAsSheet(QDialog* sheet);
  // The centre layouts' views, each filling the meeting area (null: none).
  QWidget* LayoutView(CentreLayout layout) const;

  DVNZVWndMainFrameCtrl* ctrl_;
  zvcontrols::ZVWidgetToolBar* tool_bar_ = nullptr;
  std::array<zvcontrols::ZVWidgetToolBarItem*, kToolItemCount> items_{};
  zvcontrols::ZVRecordingToolItem* recording_ = nullptr;
  QWidget* main_area_ = nullptr;     // under the tool bar
  QWidget* meeting_area_ = nullptr;  // holds the two centre layouts' views
  QWidget* status_area_ = nullptr;
  CentreLayout centre_ = CentreLayout::kLeftCentreRight;
  FullView full_view_ = FullView::kNone;

  QDialog* chair_sheet_ = nullptr;
  QLabel* chair_msg_ = nullptr;
  QLabel* chair_psd_label_ = nullptr;
  QLineEdit* chair_edit_ = nullptr;
  QLabel* chair_error_ = nullptr;
  QPushButton* chair_ok_ = nullptr;
  QPushButton* chair_cancel_ = nullptr;
  QDialog* quit_sheet_ = nullptr;
  QLabel* quit_label_ = nullptr;
  QPushButton* quit_ok_ = nullptr;
  QPushButton* quit_cancel_ = nullptr;
  QDialog* message_sheet_ = nullptr;
  QLabel* message_label_ = nullptr;
  QPushButton* message_button_ = nullptr;
  std::function<void()> message_action_;
  QDialog* alert_ = nullptr;
  QLabel* alert_label_ = nullptr;
  QPushButton* alert_button_ = nullptr;
  std::function<void()> alert_action_;
  QDialog* record_complete_ = nullptr;
  QLabel* record_label_ = nullptr;
  QPushButton* record_open_ = nullptr;
  QPushButton* record_cancel_ = nullptr;
  QDialog* share_tip_ = nullptr;
  QLabel* share_tip_label_ = nullptr;
  QPushButton* share_tip_apply_ = nullptr;
  QPushButton* share_tip_cancel_ = nullptr;
  QMenu* share_menu_ = nullptr;
  std::vector<ShareMenuEntry> share_entries_;
  QPointer<QFileDialog> doc_panel_;
  QWidget* chat_pop_ = nullptr;
  bool chat_in_pop_ = false;

  bool full_screen_ = false;
  Transition transition_ = Transition::kNone;
  Qt::WindowStates before_transition_;
  QTimer transition_timer_;
  std::chrono::milliseconds full_screen_timeout_{3000};
  QTimer live_resize_end_;
  bool was_minimized_ = false;
  // Whether the native window was last exposed (mapped and shown).
  bool handle_exposed_ = false;
  bool closing_for_good_ = false;
  std::optional<Place> kept_place_;
  bool stopping_control_ = false;
  QWidget* chat_area_ = nullptr;  // while in the pop-out window
  // Where the chat area was before it went into the pop-out window.
  QPointer<QWidget> chat_home_;
  QRect chat_home_frame_;
  QWidget* full_widget_ = nullptr;  // the view laid over the area under the tool bar
  // Where the full view was before it was laid over the area.
  QPointer<QWidget> full_home_;
  QRect full_home_frame_;
  std::shared_ptr<zvadaptors::RecordTimeLabel> time_label_;
};

}  // namespace zvframe
