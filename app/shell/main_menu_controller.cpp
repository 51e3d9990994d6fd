#include "app/shell/main_menu_controller.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include "app/ui/controls/strings/zv_common_string.h"

namespace zvshell {

using zvcontrols::ZVCommonString;

const SplitEntry kSplitEntries[12] = {
    {1, "mainmenu_MenuItem_Layout_Split1"},   {2, "mainmenu_MenuItem_Layout_Split2"},
    {4, "mainmenu_MenuItem_Layout_Split4"},   {6, "mainmenu_MenuItem_Layout_Split6"},
    {9, "mainmenu_MenuItem_Layout_Split9"},   {12, "mainmenu_MenuItem_Layout_Split12"},
    {16, "mainmenu_MenuItem_Layout_Split16"}, {25, "mainmenu_MenuItem_Layout_Split25"},
    {36, "mainmenu_MenuItem_Layout_Split36"}, {49, "mainmenu_MenuItem_Layout_Split49"},
    {64, "mainmenu_MenuItem_Layout_Split64"}, {3, "mainmenu_MenuItem_Layout_SplitPInP"},
};

const char* const kMenuNames[6] = {"mainMenu_Application", "mainMenu_Meeting", "mainMenu_Share",
                                   "mainMenu_Layout",      "mainMenu_Window",  "mainMenu_Help"};

namespace {

ZVMainMenuController* g_instance = nullptr;

QString Text(const char* key) { return ZVCommonString::getCommonStringByKey(QString::fromLatin1(key)); }

int64_t TagOf(const QAction* item) { return item->data().toLongLong(); }

QString MenuText(const char* key, QChar access) { return WithAccessKey(Text(key), access); }

// A split entry's access key, one of its own in the Layout menu: its number
// when it has one digit, else a digit of it that no other entry uses (25,
// 36). 12, 16, 49 and 64 have no such digit and take the letters C, R, E
// and N ("S&creens" in English, bracketed elsewhere): a key that entries
// share only moves between them, so "1" would never choose "1 Screen".
QChar SplitAccessKey(int64_t tag) {
  switch (tag) {
    case 3: return QLatin1Char('P');  // picture in picture
    case 12: return QLatin1Char('C');
    case 16: return QLatin1Char('R');
    case 25: return QLatin1Char('5');
    case 36: return QLatin1Char('3');
    case 49: return QLatin1Char('E');
    case 64: return QLatin1Char('N');
    default: return QLatin1Char(static_cast<char>('0' + QString::number(tag).at(0).digitValue()));
  }
}

// The application menu's key: the product name's first letter.
QChar ProductAccessKey(const QString& product) {
  for (QChar c : product) {
    if (c.isLetterOrNumber() && c.unicode() < 128) return c;
  }
  return QLatin1Char('P');
}

}  // namespace

QString WithAccessKey(const QString& title, QChar key) {
  QString text = title;
  text.replace(QLatin1Char('&'), QLatin1String("&&"));
  if (key.isNull()) return text;
  const QChar lower = key.toLower();
  int at = -1;
  for (int i = 0; i < text.size(); ++i) {
    if (text.at(i).toLower() != lower) continue;
    const bool startsWord = i == 0 || !text.at(i - 1).isLetterOrNumber();
    if (at < 0 || startsWord) at = i;
    if (startsWord) break;
  }
  if (at >= 0) return text.insert(at, QLatin1Char('&'));
  // A title in a Latin script without the key's letter takes its first
  // word's first letter instead: the bracketed key is the way of scripts
  // without such letters. Only letters decide: an ellipsis or a
  // typographic apostrophe is no script of its own.
  bool latin = false;
  for (QChar c : text) {
    if (!c.isLetter()) continue;
    if (c.unicode() > 0x024F) {
      latin = false;
      break;
    }
    latin = true;
  }
  if (latin) {
    for (int i = 0; i < text.size(); ++i) {
      if (text.at(i).isLetter()) return text.insert(i, QLatin1Char('&'));
    }
  }
  // "设置..." becomes "设置(&S)...".
  int end = text.size();
  while (end > 0 && text.at(end - 1).isSpace()) --end;
  if (text.left(end).endsWith(QLatin1String("..."))) {
    end -= 3;
  } else if (end > 0 && text.at(end - 1) == QChar(0x2026)) {
    end -= 1;
  }
  return text.insert(end, QStringLiteral("(&%1)").arg(key.toUpper()));
}

ZVMainMenuController::ZVMainMenuController(Sources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {
  menuBar_ = new QMenuBar();
  for (int i = 0; i < 6; ++i) {
    // Parentless: a window's bar shows the menu but does not own it, so the
    // menu outlives any one window.
    menus_[i] = new QMenu();
    menus_[i]->setObjectName(QString::fromLatin1(kMenuNames[i]));
    menus_[i]->installEventFilter(this);
    menuBar_->addMenu(menus_[i]);
  }
  menuItem_About = AddItem(menus_[0]);
  menuItem_SystemSet = AddItem(menus_[0]);
  menus_[0]->addSeparator();
  menuItem_Services = AddItem(menus_[0]);
  menuItem_Services->setEnabled(false);  // the desktop offers no services menu here
  menus_[0]->addSeparator();
  menuItem_Hide = AddItem(menus_[0]);
  menuItem_HideOther = AddItem(menus_[0]);
  menuItem_ShowAll = AddItem(menus_[0]);
  menus_[0]->addSeparator();
  menuItem_Quit = AddItem(menus_[0]);
  menuItem_Quit->setShortcut(QKeySequence::Quit);
  // Services, Hide, Hide Others and Show All serve a desktop with one menu
  // bar for the whole screen, where an application is hidden and shown as
  // one. Here each window carries its own bar, the desktop offers no
  // services, and a window manager hides windows, not applications (the
  // Window menu's Minimise does that per window): the items stay out of
  // sight. They keep their titles and actions for the day they are shown.
  for (QAction* item : {menuItem_Services, menuItem_Hide, menuItem_HideOther, menuItem_ShowAll}) {
    item->setVisible(false);
  }
  menuItem_ApplyChair = AddItem(menus_[1]);
  menuItem_ApplyMain = AddItem(menus_[1]);
  menuItem_ApplySpeak = AddItem(menus_[1]);
  menuItem_Share = AddItem(menus_[2]);
  menuItem_WhiteBoard = AddItem(menus_[2]);
  menuItem_StandardLayout = AddItem(menus_[3], 0);
  menuItem_TrainLayout = AddItem(menus_[3], 0);
  menuItem_Min = AddItem(menus_[4]);
  menuItem_Zoom = AddItem(menus_[4]);
  // Full screen, with the desktop's usual key; the meeting window points it
  // at its toggle while a meeting runs, and it is off otherwise.
  menuItem_FullScreen = AddItem(menus_[4]);
  menuItem_FullScreen->setShortcut(QKeySequence(Qt::Key_F11));
  menuItem_FullScreen->setEnabled(false);
  // Ticked while the window it acts on is in full screen: the state is
  // read as the menu opens, whichever way the window got there.
  menuItem_FullScreen->setCheckable(true);
  connect(menus_[4], &QMenu::aboutToShow, this, [this] {
    QWidget* window = QApplication::activeWindow();
    menuItem_FullScreen->setChecked(window != nullptr && window->isFullScreen());
  });
  menuItem_Bring = AddItem(menus_[4]);
  menuItem_ZVHelp = AddItem(menus_[5]);
  // Only the layouts are states to tick; the role and share items say
  // what choosing them does.
  // Each is one of a few that exclude each other (a layout; a number of
  // screens), so each group is drawn with radio marks. None may be on.
  auto* layouts = new QActionGroup(menus_[3]);
  layouts->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (QAction* item : {menuItem_StandardLayout, menuItem_TrainLayout}) {
    item->setCheckable(true);
    layouts->addAction(item);
  }
  auto* splits = new QActionGroup(menus_[3]);
  splits->setObjectName(QStringLiteral("splitScreens"));
  splits->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  // The keys of the tool bar's commands a person uses again and again in a
  // meeting; shown beside the items, off with them outside a meeting.
  menuItem_ApplySpeak->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
  menuItem_ApplyMain->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
  menuItem_Share->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));

  // What the items do before a meeting window points them elsewhere.
  setItemAction(menuItem_Quit, [](QAction*) { QApplication::quit(); });
  setItemAction(menuItem_Hide, [](QAction*) {
    if (QWidget* w = QApplication::activeWindow()) w->showMinimized();
  });
  setItemAction(menuItem_HideOther, [](QAction*) {
    QWidget* active = QApplication::activeWindow();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w != active && w->isVisible() && w->isWindow()) w->showMinimized();
    }
  });
  setItemAction(menuItem_ShowAll, [](QAction*) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isMinimized()) w->showNormal();
    }
  });
  setItemAction(menuItem_Min, [](QAction*) {
    if (QWidget* w = QApplication::activeWindow()) w->showMinimized();
  });
  setItemAction(menuItem_Zoom, [](QAction*) {
    if (QWidget* w = QApplication::activeWindow()) w->isMaximized() ? w->showNormal() : w->showMaximized();
  });
  setItemAction(menuItem_Bring, [](QAction*) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->isWindow()) w->raise();
    }
  });
  setItemAction(menuItem_ZVHelp, [this](QAction*) {
    const zvmodels::tagOEMInfoObj oem = sources_.readOemInfo ? sources_.readOemInfo() : zvmodels::tagOEMInfoObj{};
    if (!oem.sManualFile.empty() && sources_.openPath) {
      sources_.openPath(sources_.resourceFolder + "/" + oem.sManualFile);
    }
  });

  wndCtrl_About_ = new QDialog();
  wndCtrl_About_->setObjectName(QStringLiteral("wndCtrl_About"));
  auto* layout = new QVBoxLayout(wndCtrl_About_.data());
  img_ProgramLogo = new QLabel(wndCtrl_About_.data());
  img_ProgramLogo->setObjectName(QStringLiteral("img_ProgramLogo"));
  const QIcon logo(QString::fromStdString(sources_.resourceFolder) + QStringLiteral("/images/zorvex.svg"));
  if (!logo.isNull()) {
    img_ProgramLogo->setPixmap(logo.pixmap(QSize(64, 64), wndCtrl_About_->devicePixelRatioF()));
    wndCtrl_About_->setWindowIcon(logo);
  }
  img_ProgramLogo->setAlignment(Qt::AlignHCenter);
  layout->addWidget(img_ProgramLogo);
  lab_ProgramName = new QLabel(wndCtrl_About_.data());
  lab_ProgramVersion = new QLabel(wndCtrl_About_.data());
  lab_ProgramRight = new QLabel(wndCtrl_About_.data());
  privacyButton = new QPushButton(wndCtrl_About_.data());
  for (QLabel* label : {lab_ProgramName, lab_ProgramVersion, lab_ProgramRight}) {
    label->setAlignment(Qt::AlignHCenter);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
  }
  QFont nameFont = lab_ProgramName->font();
  nameFont.setBold(true);
  nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
  lab_ProgramName->setFont(nameFont);
  layout->addWidget(privacyButton);
  auto* buttons = new QDialogButtonBox(wndCtrl_About_.data());
  closeButton = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
  closeButton->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, wndCtrl_About_.data(), &QDialog::reject);
  connect(privacyButton, &QPushButton::clicked, this, [this] {
    if (sources_.openUrl && !sources_.privacyUrl.empty()) sources_.openUrl(sources_.privacyUrl);
  });
}

ZVMainMenuController::~ZVMainMenuController() {
  if (g_instance == this) g_instance = nullptr;
  if (menuBar_ && menuBar_->parent() == nullptr) delete menuBar_.data();
  // Deleting a menu takes it out of every window's bar.
  for (QMenu*& menu : menus_) {
    delete menu;
    menu = nullptr;
  }
  if (wndCtrl_About_ && wndCtrl_About_->parent() == nullptr) delete wndCtrl_About_.data();
}

ZVMainMenuController* ZVMainMenuController::instance() { return g_instance; }

QMenuBar* ZVMainMenuController::menuBar() const { return menuBar_.data(); }

QMenuBar* ZVMainMenuController::showMenuBarIn(QWidget* window) {
  if (window == nullptr) return nullptr;
  const QString name = QString::fromLatin1(kMenuBarName);
  if (auto* bar = window->findChild<QMenuBar*>(name, Qt::FindDirectChildrenOnly)) return bar;
  auto* main = qobject_cast<QMainWindow*>(window);
  QLayout* layout = window->layout();
  if (main == nullptr && layout == nullptr) return nullptr;
  auto* bar = new QMenuBar(window);
  bar->setObjectName(name);
  for (QMenu* menu : menus_) bar->addMenu(menu);
  // F10 opens the first menu, as on the desktops people know; Alt and a
  // title's underlined letter open that menu.
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), bar, nullptr, nullptr, Qt::WindowShortcut);
  connect(f10, &QShortcut::activated, bar, [this, bar] { OpenFirstMenu(bar); });
  if (main != nullptr) {
    main->setMenuBar(bar);
  } else {
    layout->setMenuBar(bar);  // above the layout's items, outside its margins
  }
  return bar;
}

QDialog* ZVMainMenuController::aboutWindow() const { return wndCtrl_About_.data(); }

void ZVMainMenuController::initInstance() {
  if (g_instance == nullptr) g_instance = this;
}

bool ZVMainMenuController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (!key->matches(QKeySequence::Cancel)) return false;
  // Only the six menus are watched, and they open only from a bar: a
  // sub-menu's Escape goes to the sub-menu and keeps its own rule.
  auto* menu = qobject_cast<QMenu*>(watched);
  if (menu == nullptr || !menu->isVisible()) return false;
  // Closed rather than hidden by the menu's own Escape: the bar lets go of
  // its title and the window's focus widget has the keyboard again.
  menu->close();
  // A bar that the keyboard had entered (Alt, then a title) still holds
  // the keyboard, now with no title: it lets go, back to where it was.
  if (auto* bar = qobject_cast<QMenuBar*>(QApplication::focusWidget())) {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(bar, &escape);
  }
  return true;
}

QAction* ZVMainMenuController::AddItem(QMenu* menu, int64_t tag) {
  QAction* item = menu->addAction(QString());
  item->setData(QVariant::fromValue<qlonglong>(tag));
  connect(item, &QAction::triggered, this, [this, item] { Trigger(item); });
  return item;
}

void ZVMainMenuController::OpenFirstMenu(QMenuBar* bar) {
  for (QAction* title : bar->actions()) {
    if (title->isVisible() && title->isEnabled() && title->menu() != nullptr) {
      bar->setActiveAction(title);
      return;
    }
  }
}

void ZVMainMenuController::Trigger(QAction* item) {
  auto it = actions_.find(item);
  if (it == actions_.end() || !it->second) return;
  MenuAction action = it->second;  // the action may replace itself
  action(item);
}

void ZVMainMenuController::setItemAction(QAction* item, MenuAction action) {
  if (item == nullptr) return;
  if (action) {
    actions_[item] = std::move(action);
  } else {
    actions_.erase(item);
  }
}

QMenu* ZVMainMenuController::menuAt(int position) const {
  return position >= 0 && position < 6 ? menus_[position] : nullptr;
}

void ZVMainMenuController::initAction() {
  setItemAction(menuItem_About, [this](QAction*) { onAbout(); });
  const zvmodels::tagOEMInfoObj oem = sources_.readOemInfo ? sources_.readOemInfo() : zvmodels::tagOEMInfoObj{};
  if (oem.sManualFile.empty()) {
    menuItem_ZVHelp->setVisible(false);
    // A bar in the window opens a menu with nothing in it as an empty
    // pop-up: with no manual the Help title is greyed instead.
    menus_[5]->menuAction()->setEnabled(false);
  }
}

void ZVMainMenuController::languageChanged() {
  const QString product = Text("ProductName");
  menus_[0]->setTitle(WithAccessKey(product, ProductAccessKey(product)));
  menuItem_About->setText(WithAccessKey(Text("mainmenu_MenuItem_About") + product, QLatin1Char('A')));
  menuItem_SystemSet->setText(MenuText("mainmenu_MenuItem_SystemSet", QLatin1Char('S')));
  menuItem_Services->setText(MenuText("mainmenu_MenuItem_Services", QLatin1Char('V')));
  menuItem_Hide->setText(WithAccessKey(Text("mainmenu_MenuItem_Hide") + product, QLatin1Char('H')));
  menuItem_HideOther->setText(MenuText("mainmenu_MenuItem_HideOther", QLatin1Char('O')));
  menuItem_ShowAll->setText(MenuText("mainmenu_MenuItem_ShowAll", QLatin1Char('W')));
  menuItem_Quit->setText(WithAccessKey(Text("mainmenu_MenuItem_Quit") + product, QLatin1Char('Q')));
  menus_[1]->setTitle(MenuText("mainmenu_MenuItem_Meeting", QLatin1Char('M')));
  menuItem_ApplyChair->setText(
      MenuText(chairOn_ ? "mainmenu_MenuItem_GiveupChair" : "mainmenu_MenuItem_ApplyChair", QLatin1Char('C')));
  menuItem_ApplyMain->setText(
      MenuText(mainOn_ ? "mainmenu_MenuItem_GiveupMain" : "mainmenu_MenuItem_ApplyMain", QLatin1Char('D')));
  menuItem_ApplySpeak->setText(
      MenuText(speakOn_ ? "mainmenu_MenuItem_GiveupSpeak" : "mainmenu_MenuItem_ApplySpeak", QLatin1Char('S')));
  menus_[2]->setTitle(MenuText("mainmenu_MenuItem_Share", QLatin1Char('S')));
  menuItem_Share->setText(
      MenuText(shareOn_ ? "mainmenu_MenuItem_StopShare" : "mainmenu_MenuItem_DesktopShare", QLatin1Char('S')));
  menuItem_WhiteBoard->setText(MenuText("mainmenu_MenuItem_WhiteBoard", QLatin1Char('W')));
  menus_[3]->setTitle(MenuText("mainmenu_MenuItem_Layout", QLatin1Char('L')));
  menuItem_StandardLayout->setText(MenuText("mainmenu_MenuItem_Layout_Standard", QLatin1Char('S')));
  menuItem_TrainLayout->setText(MenuText("mainmenu_MenuItem_Layout_Train", QLatin1Char('T')));
  for (const SplitEntry& entry : kSplitEntries) {
    if (QAction* item = layoutItemWithTag(entry.tag)) item->setText(MenuText(entry.key, SplitAccessKey(entry.tag)));
  }
  menus_[4]->setTitle(MenuText("mainmenu_MenuItem_Window", QLatin1Char('W')));
  menuItem_Min->setText(MenuText("mainmenu_MenuItem_Min", QLatin1Char('M')));
  menuItem_Zoom->setText(MenuText("mainmenu_MenuItem_Zoom", QLatin1Char('Z')));
  menuItem_FullScreen->setText(MenuText("mainmenu_MenuItem_FullScreen", QLatin1Char('F')));
  menuItem_Bring->setText(MenuText("mainmenu_MenuItem_Bring", QLatin1Char('B')));
  menus_[5]->setTitle(MenuText("mainmenu_MenuItem_Help", QLatin1Char('H')));
  menuItem_ZVHelp->setText(WithAccessKey(product + Text("mainmenu_MenuItem_ZVHelp"), QLatin1Char('H')));
  if (!wndCtrl_About_) return;  // taken and closed by another widget
  wndCtrl_About_->setWindowTitle(product);
  lab_ProgramName->setText(product);
  const zvmodels::ClientConfigObj client =
      sources_.readClientConfig ? sources_.readClientConfig() : zvmodels::ClientConfigObj{};
  lab_ProgramVersion->setText(Text("aboutWnd_lab_Version").arg(QString::fromStdString(client.strClientVersion)));
  lab_ProgramRight->setText(Text("CopyRight"));
  closeButton->setText(Text("aboutWnd_btn_Close"));
  initPrivacyButton();
}

void ZVMainMenuController::initPrivacyButton() {
  if (!wndCtrl_About_) return;
  privacyButton->setText(Text("Privacy"));
  QPalette palette = privacyButton->palette();
  palette.setColor(QPalette::ButtonText, QColor(50, 126, 205));
  privacyButton->setPalette(palette);
  privacyButton->setEnabled(false);
  privacyButton->setVisible(false);
}

void ZVMainMenuController::onAbout() {
  if (!wndCtrl_About_ || wndCtrl_About_->isVisible()) return;
  wndCtrl_About_->adjustSize();
  if (QScreen* screen = QApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    wndCtrl_About_->move(area.center() - wndCtrl_About_->rect().center());
  }
  wndCtrl_About_->show();
}

QAction* ZVMainMenuController::layoutItemWithTag(int64_t tag) const {
  for (QAction* item : menus_[3]->actions()) {
    if (!item->isSeparator() && TagOf(item) == tag && item != menuItem_StandardLayout && item != menuItem_TrainLayout) {
      return item;
    }
  }
  return nullptr;
}

void ZVMainMenuController::addLayoutMenuItemWithTittle(const QString& title, int64_t tag) {
  if (layoutItemWithTag(tag) != nullptr) return;
  QAction* item = AddItem(menus_[3], tag);
  item->setText(WithAccessKey(title, SplitAccessKey(tag)));
  item->setCheckable(true);
  if (auto* splits = menus_[3]->findChild<QActionGroup*>(QStringLiteral("splitScreens"))) splits->addAction(item);
  item->setEnabled(menus_[3]->isEnabled() && menuItem_StandardLayout->isEnabled());
}

void ZVMainMenuController::initSplitScreenMenu() {
  for (const SplitEntry& entry : kSplitEntries) addLayoutMenuItemWithTittle(Text(entry.key), entry.tag);
  zvmodels::RoomConfigObj room;
  if (sources_.getRoomConfig) sources_.getRoomConfig(&room);
  if (sources_.isPublicLoginType && sources_.isPublicLoginType()) {
    for (QAction* item : menus_[3]->actions()) {
      if (item->isSeparator()) continue;
      if (static_cast<uint64_t>(TagOf(item)) > room.dwVideoBrdCount) item->setVisible(false);
    }
  }
}

void ZVMainMenuController::setSplitScreenMenuAction(MenuAction action) {
  for (QAction* item : menus_[3]->actions()) {
    if (!item->isSeparator() && TagOf(item) > 0 && item->isVisible()) setItemAction(item, action);
  }
}

void ZVMainMenuController::setStandardLayoutMenuAction(MenuAction action) {
  setItemAction(menuItem_StandardLayout, std::move(action));
}

void ZVMainMenuController::setTrainLayoutMenuAction(MenuAction action) {
  setItemAction(menuItem_TrainLayout, std::move(action));
}

void ZVMainMenuController::setWndState(const zvmodels::RoomWndStateObj& state) {
  if (sources_.productType && sources_.productType() != 0) {
    for (QAction* item : menus_[3]->actions()) {
      actions_.erase(item);
      menus_[3]->removeAction(item);
      if (item != menuItem_StandardLayout && item != menuItem_TrainLayout) item->deleteLater();
    }
    return;
  }
  for (QAction* item : menus_[3]->actions()) item->setChecked(false);
  if (state.layoutMode == 1) {
    menuItem_StandardLayout->setChecked(true);
  } else if (state.layoutMode == 2 && state.splitArea.userData == 3) {
    menuItem_TrainLayout->setChecked(true);
  } else if (QAction* item = layoutItemWithTag(state.splitArea.userData)) {
    item->setChecked(true);
  }
}

void ZVMainMenuController::updateChairMenuItem(bool enabled, int64_t state) {
  menuItem_ApplyChair->setEnabled(enabled);
  chairOn_ = state != 0;
  menuItem_ApplyChair->setText(
      MenuText(chairOn_ ? "mainmenu_MenuItem_GiveupChair" : "mainmenu_MenuItem_ApplyChair", QLatin1Char('C')));
}

void ZVMainMenuController::updateMainMenuItem(bool enabled, int64_t state) {
  menuItem_ApplyMain->setEnabled(enabled);
  mainOn_ = state == 2;
  menuItem_ApplyMain->setText(MenuText(state == 0   ? "mainmenu_MenuItem_ApplyMain"
                                       : state == 2 ? "mainmenu_MenuItem_GiveupMain"
                                                    : "mainframeWnd_toolbarItem_ApplyMaining",
                                       QLatin1Char('D')));
}

void ZVMainMenuController::updateSpeakerMenuItem(bool enabled, int64_t state) {
  menuItem_ApplySpeak->setEnabled(enabled);
  speakOn_ = state == 2;
  menuItem_ApplySpeak->setText(MenuText(state == 0   ? "mainmenu_MenuItem_ApplySpeak"
                                        : state == 2 ? "mainmenu_MenuItem_GiveupSpeak"
                                                     : "mainframeWnd_toolbarItem_ApplySpeaking",
                                        QLatin1Char('S')));
}

void ZVMainMenuController::updateDesktopShareMenuItem(bool enabled, int64_t state) {
  menuItem_Share->setEnabled(enabled);
  shareOn_ = state != 0;
  menuItem_Share->setText(
      MenuText(shareOn_ ? "mainmenu_MenuItem_StopShare" : "mainmenu_MenuItem_DesktopShare", QLatin1Char('S')));
}

void ZVMainMenuController::setEnabledMeetingMenu(bool enabled) {
  for (int i = 0; i < menus_[1]->actions().size(); ++i) menus_[1]->actions().at(i)->setEnabled(enabled);
}

void ZVMainMenuController::setEnabledLayoutMenu(bool enabled) {
  for (int i = 0; i < menus_[3]->actions().size(); ++i) menus_[3]->actions().at(i)->setEnabled(enabled);
}

}  // namespace zvshell
