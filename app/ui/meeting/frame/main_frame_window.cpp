#include "app/ui/meeting/frame/main_frame_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <map>

#include "app/adaptors/record/conf_recorder_adaptor.h"
#include "app/ui/controls/file_dialog_texts.h"
#include "app/ui/controls/notice_label.h"
#include "app/ui/controls/recording_tool_item.h"
#include "app/ui/controls/sheet.h"
#include "app/ui/controls/window_placement.h"
#include "app/ui/controls/control_fonts.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/meeting/frame/frame_images.h"
#include "app/ui/meeting/frame/main_frame_ctrl.h"
#include "app/ui/meeting/frame/tool_bar_fit.h"

namespace zvframe {

namespace {

QString frameString(const char* key) {
  return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromLatin1(key));
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

const QColor kToolBarColour(16, 126, 211);
const QColor kPanelColour(237, 237, 242);

class TimeField : public zvadaptors::RecordTimeLabel {
 public:
  explicit TimeField(QLabel* label) : label_(label) {}
  void setTimeText(const std::string& text) override {
    if (label_) label_->setText(QString::fromStdString(text));
  }

 private:
  QPointer<QLabel> label_;
};

// Puts `panel` into `pane`: through the pane's layout when it has one, else
// at `frame` (the pane's bounds when empty).
void PutInto(QWidget* panel, QWidget* pane, const QRect& frame = QRect()) {
  if (!panel || !pane) return;
  if (QLayout* layout = pane->layout()) {
    layout->addWidget(panel);
  } else {
    if (panel->parentWidget() != pane) panel->setParent(pane);
    panel->setGeometry(frame.isEmpty() ? pane->rect() : frame);
  }
  panel->show();
}

}  // namespace

MainFrameWindow::MainFrameWindow(DVNZVWndMainFrameCtrl* controller, QWidget* parent)
    : QWidget(parent), ctrl_(controller) {
  setObjectName(QStringLiteral("DVNZVWndMainFrame"));
  // The window takes the keyboard when clicked or told (Escape in full
  // screen), never as a stop of Tab's: it drew no focus, so a Tab there
  // seemed to do nothing.
  setFocusPolicy(Qt::ClickFocus);
  setMinimumSize(kMinimumSize);
  resize(1280, 800);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  tool_bar_ = new zvcontrols::ZVWidgetToolBar(this);
  tool_bar_->setFixedHeight(kToolBarHeight);
  tool_bar_->setBackgroundColor(kToolBarColour);
  root->addWidget(tool_bar_);
  main_area_ = new QWidget(this);
  root->addWidget(main_area_, 1);
  auto* main_layout = new QVBoxLayout(main_area_);
  main_layout->setContentsMargins(0, 0, 0, 0);
  main_layout->setSpacing(0);
  meeting_area_ = new QWidget(main_area_);
  main_layout->addWidget(meeting_area_, 1);
  status_area_ = new QWidget(main_area_);
  status_area_->setFixedHeight(kStatusBarHeight);
  main_layout->addWidget(status_area_);

  BuildToolBar();
  BuildSheets();
  PlacePanels();

  transition_timer_.setSingleShot(true);
  connect(&transition_timer_, &QTimer::timeout, this, [this] { FinishTransition(FillsScreen() == (transition_ == Transition::kEntering)); });
  live_resize_end_.setSingleShot(true);
  live_resize_end_.setInterval(250);
  connect(&live_resize_end_, &QTimer::timeout, this, [this] {
    if (ctrl_) ctrl_->windowDidEndLiveResize();
  });
  if (ctrl_) ctrl_->setView(this);
  retext();
}

MainFrameWindow::~MainFrameWindow() {
  if (ctrl_ && ctrl_->view() == this) ctrl_->setView(nullptr);
  // The panels' views belong to their panels, which may outlive the window.
  if (ctrl_) {
    auto& p = ctrl_->panels();
    // The chat area lives in the pop-out window while the window is full;
    // it is the chat panel's, so it goes home before the pop-out goes.
    if (chat_in_pop_ && p.viewCtrl_Chat) {
      p.viewCtrl_Chat->restoreFromPopWindow();
      restoreChatArea();
    }
    for (FramePanel* panel : std::initializer_list<FramePanel*>{
             p.viewCtrl_MeetingUser.get(), p.viewCtrl_Chat.get(), p.viewCtrl_MeetingDataArea.get(),
             p.viewCtrl_VideoArea.get(), p.viewCtrl_StatusBar.get(), p.viewCtrl_LayoutForLCR.get(),
             p.viewCtrl_LayoutForLR.get()}) {
      if (panel && panel->view()) panel->view()->setParent(nullptr);
    }
    // The video area's tiles may be laid over the window, away from their
    // panel.
    if (QWidget* tiles = p.viewCtrl_VideoArea ? p.viewCtrl_VideoArea->view_VideoWidgetArea() : nullptr;
        tiles && isAncestorOf(tiles)) {
      tiles->setParent(nullptr);
    }
  }
}

void MainFrameWindow::BuildToolBar() {
  // Named as the controller names them, so that a picture of the widgets
  // tells the items apart whatever their width.
  static const char* const kNames[kToolItemCount] = {
      "toolbarItem_Speak", "toolbarItem_Main", "toolbarItem_Share",  "toolbarItem_Recording",
      "toolbarItem_Vote",  "toolbarItem_Chat", "toolbarItem_WndLayout"};
  auto add = [this](ToolItem which) {
    zvcontrols::ZVWidgetToolBarItem* item = tool_bar_->addToolBarItem(kToolItemWidth, kToolBarHeight);
    item->setToolBarItemDelegate(this);
    item->setObjectName(QString::fromLatin1(kNames[static_cast<int>(which)]));
    items_[static_cast<int>(which)] = item;
    return item;
  };
  add(ToolItem::kSpeak);
  add(ToolItem::kMain);
  add(ToolItem::kShare);
  zvcontrols::ZVWidgetToolBarItem* record = add(ToolItem::kRecording);
  add(ToolItem::kVote);
  tool_bar_->addToolBarItemOfFliexSpace(110, kToolBarHeight);
  add(ToolItem::kChat)->setImgNotice(QIcon());
  tool_bar_->addToolBarItemOfFliexSpace(110, kToolBarHeight);
  add(ToolItem::kWndLayout);

  recording_ = new zvcontrols::ZVRecordingToolItem(QSize(kToolItemWidth, kToolBarHeight), record);
  recording_->setBackgroundColor(kToolBarColour);
  recording_->setItemImagePause(RecordIcon("pause", false), RecordIcon("continue", false), RecordIcon("stop", false),
                                RecordIcon("pause", true), RecordIcon("continue", true), RecordIcon("stop", true));
  recording_->setPauseBlk([this] {
    if (ctrl_) ctrl_->onRecordPause();
  });
  recording_->setRestoreBlk([this] {
    if (ctrl_) ctrl_->onRecordRestore();
  });
  recording_->setStopBlk([this] {
    if (ctrl_ && !stopping_control_) ctrl_->onRecordStop();
  });
  recording_->hide();
  time_label_ = std::make_shared<TimeField>(recording_->timePerform());
}

std::shared_ptr<zvadaptors::RecordTimeLabel> MainFrameWindow::recordTimeLabel() { return time_label_; }

QDialog* MainFrameWindow::NewSheet(const char* name) {
  auto* sheet = new QDialog(this);
  sheet->setObjectName(QString::fromLatin1(name));
  sheet->setModal(false);
  return sheet;
}

int MainFrameWindow::ToolBarBottom() const {
  // The layout places the tool bar; a window not laid out yet has it at
  // the top, under whatever its layout's menu bar takes.
  if (QLayout* root = layout()) root->activate();
  return tool_bar_->y() + kToolBarHeight;
}

void MainFrameWindow::OpenAsSheet(QDialog* sheet) {
  zvcontrols::SheetOptions options;
  options.top_inset = ToolBarBottom();
  zvcontrols::OpenSheet(sheet, [](int) {}, options);
}

void MainFrameWindow::BuildSheets() {
  // Chair password.
  chair_sheet_ = NewSheet("ChairPsd");
  {
    auto* layout = new QVBoxLayout(chair_sheet_);
    chair_msg_ = new QLabel(chair_sheet_);
    chair_msg_->setWordWrap(true);
    layout->addWidget(chair_msg_);
    auto* row = new QHBoxLayout;
    chair_psd_label_ = new QLabel(chair_sheet_);
    chair_edit_ = new QLineEdit(chair_sheet_);
    chair_edit_->setEchoMode(QLineEdit::Password);
    row->addWidget(chair_psd_label_);
    row->addWidget(chair_edit_, 1);
    layout->addLayout(row);
    chair_error_ = new QLabel(chair_sheet_);
    chair_error_->setTextFormat(Qt::PlainText);
    chair_error_->setStyleSheet(QStringLiteral("color: #d0312d;"));
    chair_error_->hide();
    layout->addWidget(chair_error_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    chair_cancel_ = new QPushButton(chair_sheet_);
    chair_ok_ = new QPushButton(chair_sheet_);
    chair_ok_->setDefault(true);
    buttons->addWidget(chair_cancel_);
    buttons->addWidget(chair_ok_);
    layout->addLayout(buttons);
    connect(chair_ok_, &QPushButton::clicked, this, [this] {
      if (ctrl_) ctrl_->onChairPsdOk();
    });
    connect(chair_cancel_, &QPushButton::clicked, this, [this] {
      if (ctrl_) ctrl_->onChairPsdCancel();
    });
  }
  // Quit confirmation.
  quit_sheet_ = NewSheet("Quit");
  {
    auto* layout = new QVBoxLayout(quit_sheet_);
    quit_label_ = new QLabel(quit_sheet_);
    quit_label_->setWordWrap(true);
    layout->addWidget(quit_label_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    quit_cancel_ = new QPushButton(quit_sheet_);
    quit_ok_ = new QPushButton(quit_sheet_);
    quit_ok_->setDefault(true);
    buttons->addWidget(quit_cancel_);
    buttons->addWidget(quit_ok_);
    layout->addLayout(buttons);
    connect(quit_ok_, &QPushButton::clicked, this, [this] {
      if (ctrl_) ctrl_->onQuitOk();
    });
    connect(quit_cancel_, &QPushButton::clicked, this, [this] {
      if (ctrl_) ctrl_->onQuitCancel();
    });
  }
  // Message sheet.
  message_sheet_ = NewSheet("SheetMsg");
  {
    auto* layout = new QVBoxLayout(message_sheet_);
    message_label_ = new QLabel(message_sheet_);
    // Messages carry names, file paths and servers' texts: never markup.
    message_label_->setTextFormat(Qt::PlainText);
    message_label_->setWordWrap(true);
    message_label_->setMinimumWidth(320);
    layout->addWidget(message_label_);
    message_button_ = new QPushButton(message_sheet_);
    message_button_->setDefault(true);
    layout->addWidget(message_button_, 0, Qt::AlignRight);
    connect(message_button_, &QPushButton::clicked, this, [this] {
      auto action = message_action_;
      if (action) action();
    });
  }
  // The application-modal alert (removal, closed room).
  alert_ = new QDialog(this, Qt::Dialog);
  alert_->setObjectName(QStringLiteral("AlertMsg"));
  alert_->setWindowModality(Qt::ApplicationModal);
  {
    auto* layout = new QVBoxLayout(alert_);
    alert_label_ = new QLabel(alert_);
    alert_label_->setTextFormat(Qt::PlainText);
    alert_label_->setWordWrap(true);
    alert_label_->setMinimumWidth(320);
    layout->addWidget(alert_label_);
    alert_button_ = new QPushButton(alert_);
    alert_button_->setDefault(true);
    layout->addWidget(alert_button_, 0, Qt::AlignRight);
    connect(alert_button_, &QPushButton::clicked, this, [this] {
      auto action = alert_action_;
      if (action) action();
    });
  }
  // Recording complete.
  record_complete_ = new QDialog(this, Qt::Dialog);
  record_complete_->setObjectName(QStringLiteral("RecordComplete"));
  {
    auto* layout = new QVBoxLayout(record_complete_);
    record_label_ = new QLabel(record_complete_);
    record_label_->setTextFormat(Qt::PlainText);
    record_label_->setWordWrap(true);
    record_label_->setMinimumWidth(360);
    layout->addWidget(record_label_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    record_cancel_ = new QPushButton(record_complete_);
    record_open_ = new QPushButton(record_complete_);
    record_open_->setDefault(true);
    buttons->addWidget(record_cancel_);
    buttons->addWidget(record_open_);
    layout->addLayout(buttons);
    connect(record_open_, &QPushButton::clicked, this, [this] {
      if (ctrl_) ctrl_->openRecordFile();
    });
    connect(record_cancel_, &QPushButton::clicked, this, [this] {
      if (ctrl_) ctrl_->recordCanle();
    });
  }
  // Desktop-share tip.
  share_tip_ = new QDialog(this, Qt::Dialog);
  share_tip_->setObjectName(QStringLiteral("DesktopShareTip"));
  {
    auto* layout = new QVBoxLayout(share_tip_);
    share_tip_label_ = new QLabel(share_tip_);
    share_tip_label_->setWordWrap(true);
    share_tip_label_->setMinimumWidth(320);
    layout->addWidget(share_tip_label_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    share_tip_cancel_ = new QPushButton(share_tip_);
    share_tip_apply_ = new QPushButton(share_tip_);
    share_tip_apply_->setDefault(true);
    buttons->addWidget(share_tip_cancel_);
    buttons->addWidget(share_tip_apply_);
    layout->addLayout(buttons);
    connect(share_tip_apply_, &QPushButton::clicked, this, [this] {
      if (ctrl_) ctrl_->applyMain();
    });
    connect(share_tip_cancel_, &QPushButton::clicked, this, [this] {
      if (ctrl_) ctrl_->cancel();
    });
  }
  share_menu_ = new QMenu(this);
  chat_pop_ = new QWidget(this, Qt::Tool);
  chat_pop_->setObjectName(QStringLiteral("ChatPopWindow"));
  chat_pop_->resize(320, 480);
  auto* pop_layout = new QVBoxLayout(chat_pop_);
  pop_layout->setContentsMargins(0, 0, 0, 0);
}

void MainFrameWindow::PlacePanels() {
  // The two layouts' views fill the meeting area (see eventFilter); the
  // left-right one starts hidden.
  meeting_area_->installEventFilter(this);
  if (!ctrl_) return;
  auto& p = ctrl_->panels();
  for (QWidget* view : {LayoutView(CentreLayout::kLeftCentreRight), LayoutView(CentreLayout::kLeftRight)}) {
    if (!view) continue;
    view->setParent(meeting_area_);
    view->setGeometry(meeting_area_->rect());
  }
  if (QWidget* lr = LayoutView(CentreLayout::kLeftRight)) lr->hide();
  if (QWidget* lcr = LayoutView(CentreLayout::kLeftCentreRight)) lcr->show();
  for (QWidget* view : {p.viewCtrl_MeetingUser->view(), p.viewCtrl_Chat->view()}) {
    if (!view) continue;
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, kPanelColour);
    view->setPalette(palette);
  }
  // The first arrangement is the left-centre-right layout's: the
  // participant list directly above the chat in its left column, the data
  // area in the centre, the video area on the right. The layout gives them
  // their frames when it is sized and when it gets a window state.
  DVNZVViewMeetingLayoutCtrl* lcr = p.viewCtrl_LayoutForLCR.get();
  if (QWidget* left = lcr->view_Left()) {
    QWidget* users = p.viewCtrl_MeetingUser->view();
    QWidget* chat = p.viewCtrl_Chat->view();
    const int half = left->height() / 2;
    PutInto(users, left, QRect(0, 0, left->width(), half));
    PutInto(chat, left, QRect(0, half, left->width(), left->height() - half));
  }
  PutInto(p.viewCtrl_MeetingDataArea->view(), lcr->view_Center());
  PutInto(p.viewCtrl_VideoArea->view(), lcr->view_Right());
  auto* status = new QHBoxLayout(status_area_);
  status->setContentsMargins(0, 0, 0, 0);
  if (QWidget* bar = p.viewCtrl_StatusBar->view()) status->addWidget(bar);
}

QWidget* MainFrameWindow::LayoutView(CentreLayout layout) const {
  if (!ctrl_) return nullptr;
  auto& p = ctrl_->panels();
  DVNZVViewMeetingLayoutCtrl* which = layout == CentreLayout::kLeftCentreRight ? p.viewCtrl_LayoutForLCR.get()
                                      : layout == CentreLayout::kLeftRight     ? p.viewCtrl_LayoutForLR.get()
                                                                               : nullptr;
  return which ? which->view() : nullptr;
}

bool MainFrameWindow::eventFilter(QObject* watched, QEvent* event) {
  // A window the window manager brings back from the task bar may keep
  // Qt's minimised state: Qt takes its own request to minimise as done and
  // waits for the window manager to report a change, which it never does
  // when it did not mark the window hidden on the way. Mapped on the screen
  // again after it was taken off, the window is not minimised, whatever Qt
  // still holds: the state is cleared here, so that the return from a
  // desktop share runs as well. Only that step counts: an exposure of a
  // window still on the screen (a menu closing over it just as it is
  // minimised) is no return.
  if (watched == windowHandle() && event->type() == QEvent::Expose) {
    const bool exposed = windowHandle()->isExposed();
    const bool mappedAgain = exposed && !handle_exposed_;
    handle_exposed_ = exposed;
    if (mappedAgain && isMinimized()) {
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (isMinimized() && windowHandle() && windowHandle()->isExposed()) {
              setWindowState(windowState() & ~Qt::WindowMinimized);
            }
          },
          Qt::QueuedConnection);
    }
  }
  if (watched == meeting_area_ && event->type() == QEvent::Resize) {
    for (QWidget* view : {LayoutView(CentreLayout::kLeftCentreRight), LayoutView(CentreLayout::kLeftRight)}) {
      if (view && view->parentWidget() == meeting_area_) view->setGeometry(meeting_area_->rect());
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MainFrameWindow::retext() {
  setWindowTitle(frameString("MainTitle"));
  quit_label_->setText(frameString("mainframeWnd_lab_QuitMsg")
                           .replace(QStringLiteral("%@"), frameString("ProductName")));
  quit_ok_->setText(frameString("mainframeWnd_btn_Quit"));
  quit_cancel_->setText(frameString("mainframeWnd_btn_NotQuit"));
  chair_msg_->setText(frameString("mainframeWnd_lab_PsdMsg"));
  chair_psd_label_->setText(frameString("mainframeWnd_lab_Psd"));
  chair_ok_->setText(frameString("mainframeWnd_btn_Ok"));
  chair_cancel_->setText(frameString("mainframeWnd_btn_Cancel"));
  message_button_->setText(frameString("mainframeWnd_btn_IKnow"));
  chat_pop_->setWindowTitle(frameString("mainframeWnd_ChatWnd_Title"));
  alert_->setWindowTitle(frameString("MainTitle"));
  share_tip_apply_->setText(frameString("mainframeWnd_toolbarItem_ApplyMain"));
  share_tip_cancel_->setText(frameString("mainframeWnd_btn_Cancel"));
  share_tip_label_->setText(frameString("mainframeWnd_lab_vncHostMsg"));
  record_cancel_->setText(frameString("recore_Cancel"));
  record_open_->setText(frameString("recore_Open"));
  recording_->setTextPause(frameString("record_Pause"), frameString("record_Stop"),
                           frameString("record_Restore"));
}

void MainFrameWindow::toolBarChanged() {
  if (!ctrl_) return;
  const ToolBarModel& model = ctrl_->toolBar();
  for (int i = 0; i < kToolItemCount; ++i) {
    zvcontrols::ZVWidgetToolBarItem* item = items_[i];
    const ToolItemModel& m = model.items[i];
    item->setItemImages(ToolIcon(m.images, 0), ToolIcon(m.images, 1), ToolIcon(m.images, 2), ToolIcon(m.images, 3));
    item->setText(m.textKey.empty() ? QString()
                                    : zvcontrols::ZVCommonString::getCommonStringByKey(Q(m.textKey)));
    item->setEnable(m.enabled);
    item->setHidden(m.hidden);
    item->setInt_Notice(m.notice);
    item->update();
  }
  FitToolItems();
}

void MainFrameWindow::FitToolItems() {
  const QFontMetricsF metrics(zvcontrols::SystemFontOfSize(12));
  std::vector<int> wanted;
  wanted.reserve(kToolItemCount);
  for (zvcontrols::ZVWidgetToolBarItem* item : items_) {
    wanted.push_back(ToolItemWantedWidth(metrics.horizontalAdvance(item->text()), kToolItemWidth));
  }
  // What the bar leaves its titled items: its width less the paddings, one
  // gap per item and the items without titles (flexible spaces take none).
  const zvcontrols::ToolBarPadding& padding = tool_bar_->padding();
  long long room = tool_bar_->width() - padding.left - padding.right;
  for (const auto& item : tool_bar_->items()) {
    if (!item) continue;
    room -= tool_bar_->spaceWidth();
    const bool titled = std::find(items_.begin(), items_.end(), item.data()) != items_.end();
    if (!titled && !item->bFliex()) room -= item->width();
  }
  const std::vector<int> widths =
      FitToolItemWidths(wanted, kToolItemWidth, static_cast<int>(std::clamp<long long>(room, 0, 1 << 20)));
  for (int i = 0; i < kToolItemCount; ++i) items_[i]->setItemWidth(widths[i]);
  tool_bar_->relayout();
  // The recording control keeps its own size, centred over a wider item.
  const QRect record = toolItem(ToolItem::kRecording)->rect();
  recording_->setGeometry(record.x() + (record.width() - kToolItemWidth) / 2, 0, kToolItemWidth, record.height());
}

void MainFrameWindow::setRecordingControlShown(bool shown) {
  if (shown) {
    const QRect record = toolItem(ToolItem::kRecording)->rect();
    recording_->setGeometry(record.x() + (record.width() - kToolItemWidth) / 2, 0, kToolItemWidth, record.height());
    recording_->show();
    recording_->raise();
    return;
  }
  if (recording_->isVisible()) {
    // Back to its pause look, without running the stop again.
    stopping_control_ = true;
    recording_->stopRecord();
    stopping_control_ = false;
  }
  recording_->hide();
}

bool MainFrameWindow::onToolBarItemChange(zvcontrols::ZVWidgetToolBarItem* item) {
  for (int i = 0; i < kToolItemCount; ++i) {
    if (items_[i] == item && ctrl_) {
      ctrl_->onToolBarItemChange(static_cast<ToolItem>(i));
      break;
    }
  }
  return false;
}

// ---------------------------------------------------------------- window

void MainFrameWindow::showMeetingWindow() {
  if (QWidget::isVisible() && !isMinimized()) {
    raise();
    activateWindow();
    return;
  }
  if (ctrl_) ctrl_->languageChanged();
  centreAndShow();
  if (ctrl_) ctrl_->onAfterShowWindow();
}

void MainFrameWindow::closeForGood() {
  closing_for_good_ = true;
  // Leaving goes on to another window (the room list after a login again,
  // the login window, the start-up window of a reconnect) that may not be
  // shown yet: this window's going is not the application's last window
  // closing, which would end it.
  setAttribute(Qt::WA_QuitOnClose, false);
  close();
}

void MainFrameWindow::miniaturize() { showMinimized(); }

void MainFrameWindow::deminiaturize() { setWindowState(windowState() & ~Qt::WindowMinimized); }

QSize MainFrameWindow::MinimumSizeOn(const QSize& available) {
  if (available.isEmpty()) return kMinimumSize;
  // The window manager's title bar and borders come on top of the window.
  const QSize room(available.width(), std::max(0, available.height() - kFrameAllowance));
  return kMinimumSize.boundedTo(room).expandedTo(kSmallestUsableSize);
}

MainFrameWindow::Place MainFrameWindow::place() const {
  Place p;
  p.maximized = isMaximized() || full_screen_;
  if (p.maximized && normalGeometry().isValid()) {
    // normalGeometry is the client area's; the frame lies around it as it
    // does now.
    p.frameTopLeft = normalGeometry().topLeft() - (geometry().topLeft() - pos());
    p.size = normalGeometry().size();
    p.maximized = isMaximized();
  } else {
    p.frameTopLeft = pos();
    p.size = size();
  }
  return p;
}

QRect MainFrameWindow::KeptGeometryOn(const Place& place, const QRect& available, const QSize& minimum) {
  QRect r(place.frameTopLeft, place.size);
  if (available.isEmpty()) return r;
  r.setSize(place.size.boundedTo(available.size()).expandedTo(minimum));
  r.moveLeft(std::max(available.left(), std::min(r.left(), available.right() + 1 - r.width())));
  r.moveTop(std::max(available.top(), std::min(r.top(), available.bottom() + 1 - r.height())));
  return r;
}

void MainFrameWindow::centreAndShow() {
  if (QScreen* s = screen()) {
    // A window wider or taller than its screen has its right side (the
    // video wall, the Layout button, the status bar's end) cut off by the
    // screen's edge: on a small or strongly scaled screen the window may
    // be made as small as the screen is.
    setMinimumSize(MinimumSizeOn(s->availableGeometry().size()));
    if (kept_place_) {
      // The window that replaces a lost meeting's one goes where the
      // person had put that one.
      const QRect at = KeptGeometryOn(*kept_place_, s->availableGeometry(), minimumSize());
      resize(at.size());
      move(at.topLeft());
      if (kept_place_->maximized) setWindowState(windowState() | Qt::WindowMaximized);
    } else {
      move(zvcontrols::PlacedTopLeft(s->availableGeometry(), size()));
    }
  }
  kept_place_.reset();
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  // The return from the task bar is told by the window manager; the
  // window's being shown again is watched too (see eventFilter).
  if (QWindow* handle = windowHandle()) {
    handle_exposed_ = handle->isExposed();
    handle->installEventFilter(this);
  }
}

bool MainFrameWindow::FillsScreen() const {
  const QScreen* s = screen();
  return s != nullptr && geometry() == s->geometry();
}

void MainFrameWindow::toggleFullScreen() {
  if (transition_ != Transition::kNone) return;  // one transition at a time
  before_transition_ = windowState();
  if (!full_screen_) {
    transition_ = Transition::kEntering;
    if (ctrl_) ctrl_->windowWillEnterFullScreen();
    setWindowState((before_transition_ & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
  } else {
    transition_ = Transition::kLeaving;
    if (ctrl_) ctrl_->windowWillExitFullScreen();
    setWindowState(before_transition_ & ~Qt::WindowFullScreen);
  }
  transition_timer_.start(full_screen_timeout_);
  QTimer::singleShot(0, this, [this] { CheckTransition(); });
}

void MainFrameWindow::CheckTransition() {
  if (transition_ == Transition::kEntering && FillsScreen() && windowState().testFlag(Qt::WindowFullScreen)) {
    FinishTransition(true);
  } else if (transition_ == Transition::kLeaving && !FillsScreen()) {
    FinishTransition(true);
  }
}

void MainFrameWindow::FinishTransition(bool succeeded) {
  const Transition was = transition_;
  if (was == Transition::kNone) return;
  transition_timer_.stop();
  transition_ = Transition::kNone;
  if (!succeeded) {
    // The window manager did not answer: the window goes back to what it
    // was, and stays usable.
    setWindowState(before_transition_);
    if (!ctrl_) return;
    if (was == Transition::kEntering) {
      ctrl_->windowDidFailToEnterFullScreen();
    } else {
      ctrl_->windowDidFailToExitFullScreen();
    }
    return;
  }
  full_screen_ = was == Transition::kEntering;
  if (full_widget_) full_widget_->setGeometry(main_area_->rect());
  if (!ctrl_) return;
  if (full_screen_) {
    setFocus();  // Escape reaches the window
    ctrl_->windowDidEnterFullScreen();
  } else {
    ctrl_->windowDidExitFullScreen();
  }
}

void MainFrameWindow::setCentreLayout(CentreLayout layout) {
  centre_ = layout;
  for (CentreLayout which : {CentreLayout::kLeftCentreRight, CentreLayout::kLeftRight}) {
    QWidget* view = LayoutView(which);
    if (!view) continue;
    if (which == layout) {
      view->setGeometry(meeting_area_->rect());
      view->show();
    } else {
      view->hide();
    }
  }
  meeting_area_->setVisible(layout != CentreLayout::kNone && full_view_ == FullView::kNone);
}

void MainFrameWindow::setFullView(FullView view) {
  if (!ctrl_) return;
  auto& p = ctrl_->panels();
  QWidget* wanted = view == FullView::kVideo  ? p.viewCtrl_VideoArea->view_VideoWidgetArea()
                    : view == FullView::kData ? p.viewCtrl_MeetingDataArea->view()
                                              : nullptr;
  if (full_widget_ && full_widget_ != wanted) {
    // The centre layout and the video area take their views back when they
    // get a state without a full view; one nobody took goes back where it
    // was.
    if (full_widget_->parentWidget() == main_area_) {
      if (full_home_) {
        PutInto(full_widget_, full_home_, full_home_frame_);
      } else {
        full_widget_->hide();
      }
    }
    full_home_ = nullptr;
  }
  full_view_ = view;
  // Its panel may have taken it home while applying the same full state
  // again: it is laid over the area once more.
  if (wanted && wanted->parentWidget() != main_area_) {
    full_home_ = wanted->parentWidget();
    full_home_frame_ = wanted->geometry();
    wanted->setParent(main_area_);
  }
  if (wanted) {
    wanted->setGeometry(main_area_->rect());
    wanted->show();
    wanted->raise();
  }
  full_widget_ = wanted;
  meeting_area_->setVisible(view == FullView::kNone && centre_ != CentreLayout::kNone);
}

// ---------------------------------------------------------------- sheets

void MainFrameWindow::beginChairPsdSheet() {
  chair_edit_->clear();
  if (!chair_sheet_->isVisible()) OpenAsSheet(chair_sheet_);
  chair_edit_->setFocus();
}

void MainFrameWindow::endChairPsdSheet() {
  if (chair_sheet_->isVisible()) chair_sheet_->done(QDialog::Accepted);
}

bool MainFrameWindow::isChairPsdSheetVisible() { return chair_sheet_->isVisible(); }

std::u16string MainFrameWindow::chairPsdText() { return chair_edit_->text().toStdU16String(); }

void MainFrameWindow::setChairPsdError(const std::string& text) {
  chair_error_->setText(Q(text));
  chair_error_->setVisible(!text.empty());
}

void MainFrameWindow::beginQuitSheet() {
  if (!quit_sheet_->isVisible()) OpenAsSheet(quit_sheet_);
}

void MainFrameWindow::endQuitSheet() {
  if (quit_sheet_->isVisible()) quit_sheet_->done(QDialog::Accepted);
}

bool MainFrameWindow::isQuitSheetVisible() { return quit_sheet_->isVisible(); }

void MainFrameWindow::beginSheetMsg(const std::string& text, const std::string& button,
                                    std::function<void()> action) {
  message_label_->setText(Q(text));
  message_button_->setText(Q(button));
  message_action_ = std::move(action);
  if (!message_sheet_->isVisible()) OpenAsSheet(message_sheet_);
}

void MainFrameWindow::endSheetMsg() {
  if (message_sheet_->isVisible()) message_sheet_->done(QDialog::Accepted);
}

bool MainFrameWindow::isSheetMsgVisible() { return message_sheet_->isVisible(); }

void MainFrameWindow::beginAlertMsg(const std::string& text, const std::string& button,
                                    std::function<void()> action) {
  alert_label_->setText(Q(text));
  alert_button_->setText(Q(button));
  alert_action_ = std::move(action);
  alert_->adjustSize();
  if (QScreen* s = screen()) alert_->move(s->availableGeometry().center() - QPoint(alert_->width() / 2, alert_->height() / 2));
  // Not open(): that would make it window-modal.
  alert_->show();
  alert_->raise();
}

void MainFrameWindow::endAlertMsg() {
  if (alert_->isVisible()) alert_->done(0);
}

bool MainFrameWindow::isAlertMsgVisible() { return alert_->isVisible(); }

void MainFrameWindow::alertSheet(const std::string& text, const std::string& button) {
  beginSheetMsg(text, button, [this] { endSheetMsg(); });
}

void MainFrameWindow::showRecordComplete(const std::string& text) {
  record_label_->setText(Q(text));
  // The message ends in the file's path: one line as wide as it needs
  // (within the window), so the path never breaks at its blanks.
  zvcontrols::FitNoticeLabel(record_label_, 360, std::max(360, width() * 3 / 4));
  record_complete_->adjustSize();
  record_complete_->move(geometry().center() - QPoint(record_complete_->width() / 2, record_complete_->height() / 2));
  record_complete_->show();
  record_complete_->raise();
  record_complete_->activateWindow();
}

void MainFrameWindow::closeRecordComplete() { record_complete_->hide(); }

bool MainFrameWindow::isRecordCompleteVisible() { return record_complete_->isVisible(); }

void MainFrameWindow::showDesktopShareTip() {
  share_tip_->adjustSize();
  share_tip_->move(geometry().center() - QPoint(share_tip_->width() / 2, share_tip_->height() / 2));
  share_tip_->show();
  share_tip_->raise();
  share_tip_->activateWindow();
}

void MainFrameWindow::closeDesktopShareTip() { share_tip_->hide(); }

bool MainFrameWindow::isDesktopShareTipVisible() { return share_tip_->isVisible(); }

void MainFrameWindow::showShareMenu(const std::vector<ShareMenuEntry>& entries) {
  share_entries_ = entries;
  share_menu_->clear();
  for (const ShareMenuEntry& entry : share_entries_) {
    QAction* action = share_menu_->addAction(zvcontrols::ZVCommonString::getCommonStringByKey(Q(entry.titleKey)));
    auto run = entry.action;
    connect(action, &QAction::triggered, this, [run] {
      if (run) run();
    });
  }
  zvcontrols::ZVWidgetToolBarItem* share = toolItem(ToolItem::kShare);
  share_menu_->popup(share->mapToGlobal(QPoint(0, share->height())));
}

void MainFrameWindow::closeShareMenu() { share_menu_->hide(); }

bool MainFrameWindow::isShareMenuVisible() { return share_menu_->isVisible(); }

void MainFrameWindow::openDocPanel(const std::vector<std::string>& extensions,
                                   std::function<void(const std::string& path)> chosen) {
  if (doc_panel_) doc_panel_->deleteLater();
  auto* panel = new QFileDialog(this);
  panel->setObjectName(QStringLiteral("DocPanel"));
  panel->setFileMode(QFileDialog::ExistingFile);
  zvcontrols::UseProgramFileTexts(panel);
  QStringList patterns;
  for (const std::string& ext : extensions) patterns << QStringLiteral("*.") + Q(ext);
  panel->setNameFilters({patterns.join(QLatin1Char(' ')), QStringLiteral("* (*)")});
  doc_panel_ = panel;
  zvcontrols::SheetOptions options;
  options.top_inset = ToolBarBottom();
  zvcontrols::OpenSheet(
      panel,
      [panel, chosen = std::move(chosen)](int result) {
        if (result == QDialog::Accepted && !panel->selectedFiles().isEmpty() && chosen) {
          chosen(panel->selectedFiles().first().toStdString());
        }
      },
      options);
}

void MainFrameWindow::endDocPanel() {
  if (doc_panel_ && doc_panel_->isVisible()) doc_panel_->reject();
}

bool MainFrameWindow::isDocPanelVisible() { return doc_panel_ && doc_panel_->isVisible(); }

void MainFrameWindow::makePopupChatWindow() {
  if (!ctrl_ || chat_in_pop_) return;
  DVNZVViewChatCtrl* chat = ctrl_->panels().viewCtrl_Chat.get();
  QWidget* area = chat->view_ChatArea() ? chat->view_ChatArea() : chat->view();
  if (!area) return;
  chat_area_ = area;
  chat_home_ = area->parentWidget();
  chat_home_frame_ = area->geometry();
  chat_pop_->layout()->addWidget(area);
  area->show();
  chat_in_pop_ = true;
}

bool MainFrameWindow::isChatInPopup() { return chat_in_pop_; }

void MainFrameWindow::showChatWindow() {
  // At the window's top right, under the data area's tab bar where one
  // shows: the pop-out leaves the bar's next-tab and full-screen buttons
  // free to be seen and clicked.
  int top = geometry().top() + ToolBarBottom() + 20;
  if (auto* bar = findChild<QWidget*>(QStringLiteral("dataTabBar")); bar != nullptr && bar->isVisible())
    top = std::max(top, bar->mapToGlobal(QPoint(0, bar->height())).y() + 20);
  chat_pop_->move(geometry().right() - chat_pop_->width() - 20, top);
  chat_pop_->show();
  chat_pop_->raise();
  chat_pop_->activateWindow();
}

bool MainFrameWindow::isChatWindowVisible() { return chat_pop_->isVisible(); }

void MainFrameWindow::closeChatWindow() { chat_pop_->hide(); }

void MainFrameWindow::restoreChatArea() {
  if (!chat_in_pop_) return;
  chat_in_pop_ = false;
  if (chat_area_ && chat_area_->parentWidget() == chat_pop_) {
    if (chat_home_) {
      PutInto(chat_area_, chat_home_, chat_home_frame_);
    } else {
      chat_area_->setParent(nullptr);
    }
  }
  chat_area_ = nullptr;
  chat_home_ = nullptr;
}

// ---------------------------------------------------------------- events

void MainFrameWindow::closeEvent(QCloseEvent* event) {
  if (closing_for_good_ || !ctrl_ || ctrl_->windowShouldClose()) {
    event->accept();
    return;
  }
  event->ignore();
}

void MainFrameWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && ctrl_) ctrl_->keyEscape();
  // F11 toggles full screen, as in the desktop's other programs (the menu
  // bar's item has it as its shortcut; this serves the window without one).
  if (event->key() == Qt::Key_F11 && event->modifiers() == Qt::NoModifier && ctrl_) ctrl_->willEnterOrExitFullScreen();
  event->accept();  // keys go no further
}

void MainFrameWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitToolItems();
  if (full_widget_) full_widget_->setGeometry(main_area_->rect());
  if (ctrl_) ctrl_->windowDidResize();
  live_resize_end_.start();
  CheckTransition();
}

void MainFrameWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  CheckTransition();
}

void MainFrameWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  const bool minimized = isMinimized();
  if (was_minimized_ && !minimized && ctrl_) ctrl_->vncHostWindowDeminiaturize();
  was_minimized_ = minimized;
  CheckTransition();
}

}  // namespace zvframe
