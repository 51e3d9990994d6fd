/*
 * Builds the chat panel and joins its widgets to a ChatController. Sends, receiver picks and link
 * clicks go to the controller, which holds this object as its view until the destructor. History
 * takes its own path, from the controller's history through the model to the history view. The
 * widgets sit in one inner area that can live under another parent, so layout code first checks
 * where it is. Text is measured in UTF-8 bytes against kMaxMessageBytes, on paste and again on
 * each text change.
 */
#include "app/ui/meeting/chat/chat_view.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/models/models_log.h"
#include "app/ui/controls/peer_text.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/meeting/chat/chat_history_model.h"
#include "app/ui/meeting/chat/chat_history_view.h"

namespace zvchat {
namespace {

// A string_view need not end in a null, so its length goes along with the pointer.
std::string TableText(std::string_view key) {
  return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromUtf8(key.data(), static_cast<int>(key.size())))
      .toStdString();
}

}  // namespace

void ChatInputField::insertFromMimeData(const QMimeData* source) {
  if (!source || !source->hasText()) return;
  const size_t used = static_cast<size_t>(toPlainText().toUtf8().size()) -
                      static_cast<size_t>(textCursor().selectedText().toUtf8().size());
  // Both values are unsigned, so they are compared before subtracting: a field over the limit
  // gives 0 here, not a huge number.
  const size_t room = used < kMaxMessageBytes ? kMaxMessageBytes - used : 0;
  const std::string text = source->text().toStdString();
  if (text.size() > room) {
    zvmodels::ModelsLog("chat: a paste of %zu bytes cut to the %zu left", text.size(), room);
  }
  // The insert fires textChanged, so capInput still checks the whole text afterwards.
  textCursor().insertText(QString::fromStdString(ChatController::CutUtf8(text, room)));
}

// Members are initialised in the order of their declaration, so controller_ must stay declared
// before model_, whose initialiser reads the controller's history.
DVNZVViewChatCtrl::DVNZVViewChatCtrl(ChatRoom& room, platform::OneShotTimers& timers, QWidget* parent,
                                     size_t max_lines)
    : ZVViewController(parent),
      controller_(std::make_unique<ChatController>(room, TableText, timers, max_lines)),
      model_(std::make_unique<ChatHistoryModel>(controller_->history())) {
  chat_area_ = new QWidget(this);
  title_ = new QLabel(chat_area_);
  title_->setObjectName(QStringLiteral("lab_Title"));
  history_view_ = new ChatHistoryView(chat_area_);
  history_view_->setObjectName(QStringLiteral("textView_Chat"));
  history_view_->setHistoryModel(model_.get());
  history_view_->setLinkHandler([this](const std::string& link) { return controller_->onLinkClicked(link); });
  receivers_ = new QComboBox(chat_area_);
  receivers_->setObjectName(QStringLiteral("popBtn_ChatUser"));
  input_ = new ChatInputField(chat_area_);
  input_->setObjectName(QStringLiteral("textView_Msg"));
  input_->setTextViewDelegate(this);
  input_->setFixedHeight(64);
  send_ = new QPushButton(chat_area_);
  send_->setObjectName(QStringLiteral("btn_SendMsg"));

  auto* layout = new QVBoxLayout(chat_area_);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(6);
  layout->addWidget(title_);
  layout->addWidget(history_view_, 1);
  auto* bottom = new QHBoxLayout();
  bottom->addWidget(receivers_, 1);
  bottom->addWidget(send_);
  layout->addLayout(bottom);
  layout->addWidget(input_);

  connect(send_, &QPushButton::clicked, this, [this] { onSendMsg(); });
  // activated fires for a user's pick only, so an index set by code does not come back as a
  // choice.
  connect(receivers_, qOverload<int>(&QComboBox::activated), this,
          [this](int index) { controller_->selectReceiver(index); });
  connect(input_, &QTextEdit::textChanged, this, [this] { capInput(); });

  setMouseTracking(true);
  // Without tracking, Qt reports moves only while a button is held, and eventFilter needs plain
  // hovering too. The viewports are listed because they, not the scroll areas around them, receive
  // the mouse events.
  for (QWidget* watched : {static_cast<QWidget*>(this), chat_area_, history_view_->viewport(), input_->viewport()}) {
    watched->setMouseTracking(true);
    watched->installEventFilter(this);
  }
  // Done once the widgets exist, because the view's methods use them.
  controller_->setView(this);
  receiversChanged();
  languageChanged();
  layoutArea();
}

// Child widgets are deleted by the base destructor, after model_ and controller_ are gone, so both
// links are cut here first.
DVNZVViewChatCtrl::~DVNZVViewChatCtrl() {
  controller_->setView(nullptr);
  history_view_->setHistoryModel(nullptr);
}

void DVNZVViewChatCtrl::languageChanged() {
  title_->setText(zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("chatView_lab_Title")));
  send_->setText(zvcontrols::ZVCommonString::getCommonStringByKey(QStringLiteral("chatView_btn_SendMsg")));
  controller_->languageChanged();
}

// Keeps the leading entries that are unchanged and rebuilds the rest, so shown_receivers_ must
// match the combo box entry for entry. With A, B, C shown and A, C wanted, same is 1: C and B are
// removed from the end, then C is added.
void DVNZVViewChatCtrl::receiversChanged() {
  const QSignalBlocker block(receivers_);
  const std::vector<Receiver>& wanted = controller_->receivers();
  size_t same = 0;
  while (same < wanted.size() && same < shown_receivers_.size() && wanted[same] == shown_receivers_[same]) ++same;
  while (static_cast<size_t>(receivers_->count()) > same) receivers_->removeItem(receivers_->count() - 1);
  for (size_t i = same; i < wanted.size(); ++i) {
    // Names are other people's text; an entry is plain, but an override
    // would still turn it round.
    receivers_->addItem(zvcontrols::PeerText(wanted[i].title), QVariant::fromValue<qulonglong>(wanted[i].tag));
  }
  // Only what changed is copied: copying the whole list for each of a
  // crowd's arrivals was itself quadratic.
  shown_receivers_.resize(same);
  shown_receivers_.insert(shown_receivers_.end(), wanted.begin() + static_cast<std::ptrdiff_t>(same), wanted.end());
  // Removing entries can move the current index, so the controller's choice is set again last.
  receivers_->setCurrentIndex(controller_->selectedReceiver());
}

void DVNZVViewChatCtrl::rightsApplied(bool input_enabled, bool receivers_enabled) {
  // This flag also guards onSendMsg, which returns early on it however it was called.
  input_->setReadOnly(!input_enabled);
  send_->setEnabled(input_enabled);
  receivers_->setEnabled(receivers_enabled);
}

void DVNZVViewChatCtrl::closeReceiverMenu() { receivers_->hidePopup(); }

void DVNZVViewChatCtrl::focusInput() {
  // Focus set in an inactive window brings no keystrokes until that window is active.
  if (window()) window()->activateWindow();
  input_->setFocus(Qt::OtherFocusReason);
}

void DVNZVViewChatCtrl::clearInput() { input_->clear(); }

void DVNZVViewChatCtrl::onShiftAndEnterKeyPress() { input_->textCursor().insertText(QStringLiteral("\n")); }

void DVNZVViewChatCtrl::onSendMsg() {
  if (input_->isReadOnly()) return;
  last_send_ = controller_->onSendMsg(input_->toPlainText().toStdString());
}

void DVNZVViewChatCtrl::capInput() {
  if (capping_) return;
  const QByteArray utf8 = input_->toPlainText().toUtf8();
  if (static_cast<size_t>(utf8.size()) <= kMaxMessageBytes) return;
  // A paste over the room's limit is cut there, at a character boundary,
  // so what is sent is what the field shows.
  capping_ = true;
  zvmodels::ModelsLog("chat: input of %lld bytes cut to %zu", static_cast<long long>(utf8.size()), kMaxMessageBytes);
  const std::string cut = ChatController::CutUtf8(utf8.toStdString(), kMaxMessageBytes);
  // setPlainText fires textChanged, which enters this function again; capping_ makes that inner
  // call return at once. It also puts the caret at the start, hence the move to the end.
  input_->setPlainText(QString::fromStdString(cut));
  input_->moveCursor(QTextCursor::End);
  capping_ = false;
}

void DVNZVViewChatCtrl::setWndState(const zvmodels::RoomWndStateObj& state) { setVisible(!state.IsHaveFullArea()); }

void DVNZVViewChatCtrl::layoutArea() {
  // Under another parent the area's geometry is left alone.
  if (chat_area_->parentWidget() == this) chat_area_->setGeometry(0, 0, width(), height());
}

void DVNZVViewChatCtrl::resizeEvent(QResizeEvent* event) {
  ZVViewController::resizeEvent(event);
  layoutArea();
}

void DVNZVViewChatCtrl::restoreFromPopWindow() {
  // The parent must be set before layoutArea, which skips an area that is not this panel's child.
  chat_area_->setParent(this);
  // Back home the area fills the panel again, its input at the bottom as
  // before the pop-out (a strip left free there showed as a gap under it).
  layoutArea();
  // setParent hides a widget, so it has to be shown again.
  chat_area_->show();
}

bool DVNZVViewChatCtrl::eventFilter(QObject* watched, QEvent* event) {
  // A move over any watched widget clears the unread mark; the event then goes on to the base
  // class.
  if (event->type() == QEvent::MouseMove) have_unread_ = false;
  return ZVViewController::eventFilter(watched, event);
}

}  // namespace zvchat
