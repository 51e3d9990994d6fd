#include "app/ui/login/select_room_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/ui/controls/alert.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/zv_loading.h"
#include "app/ui/controls/zv_table_view.h"
#include "app/ui/login/close_watcher.h"

namespace zvlogin {

namespace {
QString SelectRoomText(const char* key) { return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromLatin1(key)); }

// Calls back for the paints and the hiding of the widgets it watches.
class PaintAndHideWatcher : public QObject {
 public:
  PaintAndHideWatcher(QObject* parent, std::function<void()> painted, std::function<void()> hidden)
      : QObject(parent), painted_(std::move(painted)), hidden_(std::move(hidden)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted_();
    if (event->type() == QEvent::Hide) hidden_();
    return false;
  }

 private:
  std::function<void()> painted_;
  std::function<void()> hidden_;
};

// Return or Enter that no control of the window took (the table passes
// them on, a focused button takes them itself): the window's own action.
class ReturnKeyWatcher : public QObject {
 public:
  ReturnKeyWatcher(QObject* parent, std::function<void()> pressed) : QObject(parent), pressed_(std::move(pressed)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
      return false;
    }
    pressed_();
    return true;
  }

 private:
  std::function<void()> pressed_;
};

// The room table's header. It is never shown, yet the count column, sized
// to its contents, is at least as wide as this header's text for it, and
// the table has that text measured again (in bold, the header's font) at
// each of its layouts: every answer and every showing, with the table's
// delayed layouts after them. The text is shaped each time, and the bold
// font looked up anew whenever its engine has left the font cache. The
// room model's header texts are fixed, so a section's measure is kept
// until the font or the style changes or the model says its header data
// changed: the column is as wide as before, without the measuring.
class MeasuredOnceHeader : public QHeaderView {
 public:
  explicit MeasuredOnceHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // As the table's own header is made.
    setSectionsClickable(true);
    setHighlightSections(true);
  }
  void setModel(QAbstractItemModel* model) override {
    if (model == this->model()) return;
    sizes_.clear();
    disconnect(headerTextsChanged_);
    QHeaderView::setModel(model);
    if (model) {
      headerTextsChanged_ =
          connect(model, &QAbstractItemModel::headerDataChanged, this, [this] { sizes_.clear(); });
    }
  }

 protected:
  QSize sectionSizeFromContents(int logicalIndex) const override {
    const auto found = sizes_.find(logicalIndex);
    if (found != sizes_.end()) return found->second;
    const QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    sizes_.emplace(logicalIndex, size);
    return size;
  }
  void changeEvent(QEvent* event) override {
    switch (event->type()) {
      case QEvent::FontChange:
      case QEvent::StyleChange:
      case QEvent::LayoutDirectionChange:
        sizes_.clear();
        break;
      default:
        break;
    }
    QHeaderView::changeEvent(event);
  }

 private:
  mutable std::map<int, QSize> sizes_;
  QMetaObject::Connection headerTextsChanged_;
};
}  // namespace

DVNZVWndSelectRoomCtrl::DVNZVWndSelectRoomCtrl(LoginRoad* road, LoginServices* services)
    : road_(road), services_(services), self_(std::make_shared<DVNZVWndSelectRoomCtrl*>(this)) {
  auto* window = new QWidget(nullptr, Qt::Window);
  window->setObjectName(QStringLiteral("DVNZVWndSelectRoom"));
  window->resize(460, 420);
  auto* outer = new QVBoxLayout(window);
  lab_SelectRoom = new QLabel(window);
  outer->addWidget(lab_SelectRoom);
  stack_ = new QStackedWidget(window);
  view_RoomList = new QWidget(stack_);
  auto* listLayout = new QVBoxLayout(view_RoomList);
  listLayout->setContentsMargins(0, 0, 0, 0);
  model_ = new RoomListModel(window);
  tableView_RoomList = new QTableView(view_RoomList);
  tableView_RoomList->setHorizontalHeader(new MeasuredOnceHeader(tableView_RoomList));
  tableView_RoomList->setModel(model_);
  tableView_RoomList->setItemDelegate(new zvcontrols::WholeRowDelegate(tableView_RoomList));
  tableView_RoomList->setSelectionBehavior(QAbstractItemView::SelectRows);
  tableView_RoomList->setSelectionMode(QAbstractItemView::SingleSelection);
  tableView_RoomList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the list for the buttons; the arrows move between rooms.
  tableView_RoomList->setTabKeyNavigation(false);
  tableView_RoomList->setShowGrid(false);
  tableView_RoomList->horizontalHeader()->hide();
  tableView_RoomList->verticalHeader()->hide();
  tableView_RoomList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  tableView_RoomList->verticalHeader()->setDefaultSectionSize(32);
  tableView_RoomList->horizontalHeader()->setSectionResizeMode(RoomListModel::kColumnRoomName, QHeaderView::Stretch);
  tableView_RoomList->horizontalHeader()->setSectionResizeMode(RoomListModel::kColumnUserCountInfo,
                                                               QHeaderView::ResizeToContents);
  tableView_RoomList->setTextElideMode(Qt::ElideRight);
  // Selected rows: the selection blue with white texts, focused or not.
  QPalette palette = tableView_RoomList->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Highlight, RoomRowSelectionColor());
    palette.setColor(group, QPalette::HighlightedText, Qt::white);
  }
  // The palette alone: a style sheet on the table would put every paint
  // and the polish of the table and its parts through the style sheet
  // engine, for the same two colours.
  tableView_RoomList->setPalette(palette);
  listLayout->addWidget(tableView_RoomList);
  stack_->addWidget(view_RoomList);

  view_Msg = new QWidget(stack_);
  auto* msgLayout = new QHBoxLayout(view_Msg);
  msgLayout->addStretch();
  img_Msg = new QLabel(view_Msg);
  img_Msg->setFixedSize(24, 24);
  load_Msg = new zvcontrols::ZVLoading(view_Msg);
  load_Msg->setFixedSize(24, 24);
  lab_Msg = new QLabel(view_Msg);
  lab_Msg->setWordWrap(true);
  msgLayout->addWidget(img_Msg);
  msgLayout->addWidget(load_Msg);
  msgLayout->addWidget(lab_Msg);
  msgLayout->addStretch();
  stack_->addWidget(view_Msg);
  outer->addWidget(stack_, 1);

  auto* buttons = new QHBoxLayout();
  btn_Closed = new QPushButton(window);
  btn_Closed->hide();
  btn_Cancel = new QPushButton(window);
  btn_Enter = new QPushButton(window);
  btn_Enter->setDefault(true);
  // A focused button answers Return itself (Cancel too), as in a dialog.
  btn_Cancel->setAutoDefault(true);
  btn_Enter->setAutoDefault(true);
  buttons->addWidget(btn_Closed);
  buttons->addStretch();
  buttons->addWidget(btn_Cancel);
  buttons->addWidget(btn_Enter);
  outer->addLayout(buttons);

  QObject::connect(tableView_RoomList, &QTableView::doubleClicked, window,
                   [this](const QModelIndex& index) { onEnterRoom(index.isValid() ? index.row() : -1, false); });
  QObject::connect(btn_Enter, &QPushButton::clicked, window, [this] { onEnterRoom(-1, true); });
  // Return anywhere else in the window enters the selected room, as the
  // window's default button; from the list first to it, then to Cancel.
  window->installEventFilter(new ReturnKeyWatcher(window, [this] {
    if (!isMessageShown()) onEnterRoom(-1, true);
  }));
  QWidget::setTabOrder(tableView_RoomList, btn_Enter);
  QWidget::setTabOrder(btn_Enter, btn_Cancel);
  QObject::connect(btn_Cancel, &QPushButton::clicked, window, [this] { onCancel(); });
  new CloseWatcher(window, [this] {
    if (!quitting_) terminateMeetingRoom();
  });
  // The window's own hide only: its children hide with the views.
  auto* watcher = new PaintAndHideWatcher(
      window, [this] { answerPainted(); },
      [this, window] {
        if (!window->isVisible()) runWaitingWork();
      });
  window->installEventFilter(watcher);
  tableView_RoomList->viewport()->installEventFilter(watcher);
  lab_Msg->installEventFilter(watcher);
  watcher_ = watcher;
  // The page a showing starts with: the window made ready while the login
  // is typed is drawn as it will first be seen.
  showCustomView(true, true);
  setWindow(window);
}

DVNZVWndSelectRoomCtrl::~DVNZVWndSelectRoomCtrl() {
  *self_ = nullptr;
  delete watcher_;  // the window's end hears nothing of this object
  runWaitingWork();
}

void DVNZVWndSelectRoomCtrl::runAfterAnswerShown(std::function<void()> work) {
  runWaitingWork();
  afterAnswerShown_ = std::move(work);
  if (answerShown_ || !window()->isVisible()) runWaitingWork();
}

void DVNZVWndSelectRoomCtrl::runWaitingWork() {
  std::function<void()> work = std::move(afterAnswerShown_);
  afterAnswerShown_ = nullptr;
  if (work) work();
}

void DVNZVWndSelectRoomCtrl::answerPainted() {
  if (!answerShown_ || !afterAnswerShown_) return;
  // Posted: it runs once this paint is done.
  std::weak_ptr<DVNZVWndSelectRoomCtrl*> weak = self_;
  const bool posted = services_->main.Post([weak] {
    auto self = weak.lock();
    if (self && *self) (*self)->runWaitingWork();
  });
  if (!posted) runWaitingWork();
}

void DVNZVWndSelectRoomCtrl::prepareWithList() {
  if (window()->isVisible()) return;
  if (!listPrepared_) {
    listPrepared_ = true;
    stack_->setCurrentWidget(view_RoomList);
    window()->ensurePolished();
    if (QLayout* layout = window()->layout()) layout->activate();
    // Drawn aside: the table's pending resize and geometries are done, and
    // the window's own frame is drawn below with the message page.
    if (!view_RoomList->size().isEmpty()) {
      QImage scratch(view_RoomList->size(), QImage::Format_ARGB32_Premultiplied);
      view_RoomList->render(&scratch);
    }
    showCustomView(true, messageRequesting_);
  }
  prepareWindow();
}

void DVNZVWndSelectRoomCtrl::initAction() {
  if (selectRoomActionAdaptor_) {
    selectRoomActionAdaptor_->setUICallback(this);
  } else {
    selectRoomActionAdaptor_ = zvadaptors::SelectRoomStateAdaptor::initWithUICallback(this, services_->data);
  }
}

void DVNZVWndSelectRoomCtrl::languageChanged() {
  window()->setWindowTitle(SelectRoomText("selectRoomWnd_Title"));
  lab_SelectRoom->setText(SelectRoomText("selectRoomWnd_lab_SelectRoom"));
  btn_Cancel->setText(SelectRoomText("selectRoomWnd_btn_Cancel"));
  btn_Enter->setText(SelectRoomText("selectRoomWnd_btn_Enter"));
  btn_Closed->setText(SelectRoomText("selectRoomWnd_btn_Closed"));
  setMessageText(messageFor(messageRequesting_));
}

void DVNZVWndSelectRoomCtrl::onBeforShowWindow() {
  answerShown_ = false;
  model_->Clear();
  showCustomView(true, true);
}

bool DVNZVWndSelectRoomCtrl::isMessageShown() const { return stack_->currentWidget() == view_Msg; }
QString DVNZVWndSelectRoomCtrl::messageText() const { return lab_Msg->text(); }

void DVNZVWndSelectRoomCtrl::showCustomView(bool showMessage, bool requesting) {
  stack_->setCurrentWidget(showMessage ? view_Msg : view_RoomList);
  // With no list there is no room to enter.
  btn_Enter->setEnabled(!showMessage);
  if (!showMessage) return;
  img_Msg->setVisible(!requesting);
  load_Msg->setVisible(requesting);
  if (requesting) {
    load_Msg->startLoading();
  } else {
    load_Msg->stopLoading();
  }
  messageRequesting_ = requesting;
  setMessageText(messageFor(requesting));
}

void DVNZVWndSelectRoomCtrl::setMessageText(const QString& text) {
  lab_Msg->setText(text);
  // A wrapping label between two stretches is offered its narrowest width
  // and broke even a short message over lines: it keeps the width of its
  // text, up to what the window holds beside the icon.
  lab_Msg->setMinimumWidth(std::min(lab_Msg->fontMetrics().horizontalAdvance(text) + 4, 360));
}

QString DVNZVWndSelectRoomCtrl::messageFor(bool requesting) {
  return requesting ? SelectRoomText("selectRoomWnd_msg_requestRoomList") : SelectRoomText("selectRoomWnd_msg_notHaveRoom");
}

void DVNZVWndSelectRoomCtrl::LoadRoomList(const std::vector<zvmodels::RoomInfoObj>& rooms) {
  model_->LoadRoomList(rooms);
  reqRoomListOver();
}

void DVNZVWndSelectRoomCtrl::reqRoomListOver() {
  answerShown_ = true;
  if (model_->rooms().empty()) {
    showCustomView(true, false);
    return;
  }
  showCustomView(false, false);
  tableView_RoomList->selectRow(0);
  // The arrows choose a room at once, without a click into the list first.
  tableView_RoomList->setFocus(Qt::OtherFocusReason);
  if (model_->TakeAutomaticEntry()) onEnterRoom(-1, true);
}

void DVNZVWndSelectRoomCtrl::onEnterRoom(int clickedRow, bool fromEnterButton) {
  int row = clickedRow;
  if (fromEnterButton) {
    const QModelIndexList selected = tableView_RoomList->selectionModel()->selectedRows();
    row = selected.isEmpty() ? 0 : selected.front().row();
  }
  if (row < 0 || static_cast<size_t>(row) >= model_->rooms().size()) {
    showMsg(SelectRoomText("selectRoomWnd_msg_SelectOneRoom"));
    return;
  }
  const zvmodels::RoomInfoObj room = model_->rooms()[static_cast<size_t>(row)];
  if (services_->container) services_->container->setCurrentRoomInfo(room.dwRoomID, room.strRoomNodeID);
  onEnterStartupRoom();
}

void DVNZVWndSelectRoomCtrl::onEnterStartupRoom() {
  window()->hide();
  if (selectRoomActionAdaptor_) selectRoomActionAdaptor_->SelectedRoom();
  road_->roomChosen();
}

void DVNZVWndSelectRoomCtrl::backToLogin() {
  model_->ResetAutomaticEntry();
  window()->hide();
  if (selectRoomActionAdaptor_) selectRoomActionAdaptor_->CancelSelectRoom();
  road_->backFromRoomList();
}

void DVNZVWndSelectRoomCtrl::quitSelectRoom() {
  if (selectRoomActionAdaptor_) selectRoomActionAdaptor_->CancelSelectRoom();
  window()->hide();
}

void DVNZVWndSelectRoomCtrl::terminateMeetingRoom() {
  quitting_ = true;
  window()->hide();
  if (services_->container) services_->container->releaseDataContainer();
  if (services_->terminate) {
    services_->terminate();
  } else {
    QCoreApplication::quit();
  }
}

void DVNZVWndSelectRoomCtrl::showMsg(const QString& text) {
  zvcontrols::AlertSpec spec;
  spec.informative = text;
  spec.buttons = {SelectRoomText("Common_String_Ok")};
  lastAlert_ = zvcontrols::ShowAlert(window(), spec, nullptr);
}

void DVNZVWndSelectRoomCtrl::showErrorByErrorCode(bool custom, int64_t code) {
  runWaitingWork();
  zvcontrols::AlertSpec spec;
  spec.informative = zvcontrols::ZVCommonString::getErrorMsgStringByErrorCode(custom, code);
  spec.buttons = {SelectRoomText("Common_String_Ok")};
  lastAlert_ = zvcontrols::ShowAlert(window(), spec, [this](int) { backToLogin(); });
}

void DVNZVWndSelectRoomCtrl::OnActionResult(int64_t result) {
  if (result != 0) showErrorByErrorCode(false, result);
}

void DVNZVWndSelectRoomCtrl::OnSessionClosed() { showErrorByErrorCode(true, 1); }

}  // namespace zvlogin
