// The main menu as the meeting drives it: which split entries a room
// allows, which layout is marked, how role items are titled and enabled.
#include "app/shell/main_menu_controller.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "app/ui/controls/strings/zv_common_string.h"
#include "platform/ui/tests/offscreen_qt.h"
#include "platform/ui/tests/qt_wait.h"

namespace zvshell {
namespace {

using zvcontrols::ZVCommonString;

QString Text(const char* key) { return ZVCommonString::getCommonStringByKey(key); }

// A menu text as a person reads it: the access key's marks taken out
// ("&Meeting" and "会议(&M)" read "Meeting" and "会议").
QString Read(QString text) {
  static const QRegularExpression bracketed(QStringLiteral("\\(&[^&]\\)"));
  text.remove(bracketed);
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) ++i;
    out += text.at(i);
  }
  return out;
}

std::set<int64_t> VisibleSplitTags(ZVMainMenuController& menu) {
  std::set<int64_t> tags;
  for (QAction* item : menu.menuAt(3)->actions()) {
    const int64_t tag = item->data().toLongLong();
    if (tag > 0 && item->isVisible()) tags.insert(tag);
  }
  return tags;
}

class MainMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { qt_test::StartOffscreenQt("main_menu_test"); }

  std::unique_ptr<ZVMainMenuController> Make(bool is_public, uint64_t broadcast, int32_t product_type = 0) {
    ZVMainMenuController::Sources sources;
    sources.isPublicLoginType = [is_public] { return is_public; };
    sources.getRoomConfig = [broadcast](zvmodels::RoomConfigObj* room) {
      room->dwVideoBrdCount = broadcast;
      return true;
    };
    sources.productType = [product_type] { return product_type; };
    auto menu = std::make_unique<ZVMainMenuController>(std::move(sources));
    menu->initAction();
    menu->languageChanged();
    return menu;
  }

  // `window` with a form holding its child `field` and the menu's bar,
  // shown and active with the keyboard in `field`: the bar, or null when
  // no bar was made or the field never got the keyboard.
  static QMenuBar* ShowFormWithBar(ZVMainMenuController& menu, QWidget& window, QWidget* field) {
    auto* form = new QVBoxLayout(&window);
    form->addWidget(field);
    QMenuBar* bar = menu.showMenuBarIn(&window);
    window.resize(480, 320);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    return qt_test::SpinUntil([&] { return field->hasFocus(); }, std::chrono::seconds(10)) ? bar : nullptr;
  }
};

TEST_F(MainMenuTest, SixMenusTitledInOrder) {
  auto menu = Make(true, 4);
  const char* keys[] = {nullptr, "mainmenu_MenuItem_Meeting", "mainmenu_MenuItem_Share",
                        "mainmenu_MenuItem_Layout", "mainmenu_MenuItem_Window", "mainmenu_MenuItem_Help"};
  ASSERT_EQ(menu->menuBar()->actions().size(), 6);
  EXPECT_EQ(Read(menu->menuAt(0)->title()), Text("ProductName"));
  for (int i = 1; i < 6; ++i) EXPECT_EQ(Read(menu->menuAt(i)->title()), Text(keys[i])) << i;
  EXPECT_EQ(Read(menu->menuItem_Quit->text()), Text("mainmenu_MenuItem_Quit") + Text("ProductName"));
  EXPECT_FALSE(menu->menuItem_ZVHelp->isVisible()) << "no manual: the help item is hidden";
  EXPECT_FALSE(menu->menuAt(5)->menuAction()->isEnabled()) << "no manual: the Help title is greyed, not an empty menu";
}

// A public login hides the split entries above the room's broadcast count
// (picture in picture, tag 3, included); a private login hides none.
TEST_F(MainMenuTest, SplitEntriesFollowTheRoomOnPublicLoginsOnly) {
  struct Case {
    bool is_public;
    uint64_t broadcast;
    std::set<int64_t> visible;
  };
  const std::set<int64_t> all = {1, 2, 3, 4, 6, 9, 12, 16, 25, 36, 49, 64};
  const Case cases[] = {
      {true, 4, {1, 2, 3, 4}},
      {true, 0, {}},
      {true, 64, all},
      {false, 4, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "public " << c.is_public << " broadcast " << c.broadcast);
    auto menu = Make(c.is_public, c.broadcast);
    menu->initSplitScreenMenu();
    menu->initSplitScreenMenu();  // a second call adds nothing
    EXPECT_EQ(menu->menuAt(3)->actions().size(), 2 + 12);
    EXPECT_EQ(VisibleSplitTags(*menu), c.visible);
    EXPECT_TRUE(menu->menuItem_StandardLayout->isVisible());
    EXPECT_TRUE(menu->menuItem_TrainLayout->isVisible());
  }
}

TEST_F(MainMenuTest, SplitActionReachesVisibleEntriesOnly) {
  auto menu = Make(true, 4);
  menu->initSplitScreenMenu();
  std::vector<int64_t> chosen;
  menu->setSplitScreenMenuAction([&](QAction* sender) { chosen.push_back(sender->data().toLongLong()); });
  for (int64_t tag : {1, 4, 3, 9}) menu->layoutItemWithTag(tag)->trigger();
  menu->menuItem_StandardLayout->trigger();
  EXPECT_EQ(chosen, (std::vector<int64_t>{1, 4, 3}));
}

TEST_F(MainMenuTest, ActiveLayoutIsMarked) {
  struct Case {
    int32_t mode;
    int32_t user_value;
    const char* marked;  // "standard", "train", or the split tag
  };
  const Case cases[] = {{1, 0, "standard"}, {2, 3, "train"}, {3, 3, "3"}, {2, 4, "4"}, {3, 99, "none"}};
  auto menu = Make(false, 64);
  menu->initSplitScreenMenu();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    zvmodels::RoomWndStateObj state;
    state.layoutMode = c.mode;
    state.splitArea.userData = c.user_value;
    menu->setWndState(state);
    std::vector<std::string> on;
    for (QAction* item : menu->menuAt(3)->actions()) {
      if (!item->isChecked()) continue;
      if (item == menu->menuItem_StandardLayout) on.push_back("standard");
      else if (item == menu->menuItem_TrainLayout) on.push_back("train");
      else on.push_back(std::to_string(item->data().toLongLong()));
    }
    EXPECT_EQ(on, std::string(c.marked) == "none" ? std::vector<std::string>{} : std::vector<std::string>{c.marked});
  }
}

// The layouts and the numbers of screens each exclude one another: the
// menu draws them as radio items (an exclusive group), never check boxes.
TEST_F(MainMenuTest, LayoutsAndScreenCountsAreRadioItems) {
  auto menu = Make(false, 64);
  menu->initSplitScreenMenu();
  int items = 0;
  for (QAction* item : menu->menuAt(3)->actions()) {
    if (item->isSeparator() || !item->isCheckable()) continue;
    ++items;
    ASSERT_NE(item->actionGroup(), nullptr) << item->text().toStdString();
    EXPECT_TRUE(item->actionGroup()->isExclusive()) << item->text().toStdString();
  }
  EXPECT_GT(items, 2);
  // Choosing a number of screens leaves the layout's own mark alone.
  EXPECT_NE(menu->menuItem_StandardLayout->actionGroup(), menu->layoutItemWithTag(4)->actionGroup());
}

TEST_F(MainMenuTest, NonStandardProductEmptiesTheLayoutMenu) {
  auto menu = Make(false, 64, 1);
  menu->initSplitScreenMenu();
  menu->setWndState(zvmodels::RoomWndStateObj{});
  EXPECT_TRUE(menu->menuAt(3)->actions().isEmpty());
}

TEST_F(MainMenuTest, RoleItemsTitledByState) {
  struct Case {
    int64_t state;
    const char* main_key;
    bool main_on;
    const char* chair_key;
  };
  const Case cases[] = {
      {0, "mainmenu_MenuItem_ApplyMain", false, "mainmenu_MenuItem_ApplyChair"},
      {1, "mainframeWnd_toolbarItem_ApplyMaining", false, "mainmenu_MenuItem_GiveupChair"},
      {2, "mainmenu_MenuItem_GiveupMain", true, "mainmenu_MenuItem_GiveupChair"},
  };
  auto menu = Make(true, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    menu->updateMainMenuItem(c.state != 0, c.state);
    menu->updateChairMenuItem(true, c.state);
    EXPECT_EQ(Read(menu->menuItem_ApplyMain->text()), Text(c.main_key));
    EXPECT_EQ(menu->menuItem_ApplyMain->isEnabled(), c.state != 0);
    EXPECT_EQ(Read(menu->menuItem_ApplyChair->text()), Text(c.chair_key));
    // The titles say the state; no tick beside "Release Chair".
    for (QAction* item : {menu->menuItem_ApplyMain, menu->menuItem_ApplyChair}) {
      EXPECT_FALSE(item->isCheckable() || item->isChecked()) << item->text().toStdString();
    }
  }
  // A language change while the request is pending titles the item by its
  // on/off state: off, so "apply".
  menu->updateMainMenuItem(true, 1);
  menu->languageChanged();
  EXPECT_EQ(Read(menu->menuItem_ApplyMain->text()), Text("mainmenu_MenuItem_ApplyMain"));
  menu->updateDesktopShareMenuItem(true, 1);
  EXPECT_EQ(Read(menu->menuItem_Share->text()), Text("mainmenu_MenuItem_StopShare"));
  // Stopping a share, speaking and the data right: each titled again by a
  // language change while on, none ticked.
  menu->updateMainMenuItem(true, 2);
  menu->updateSpeakerMenuItem(true, 2);
  menu->languageChanged();
  EXPECT_EQ(Read(menu->menuItem_Share->text()), Text("mainmenu_MenuItem_StopShare"));
  EXPECT_EQ(Read(menu->menuItem_ApplyMain->text()), Text("mainmenu_MenuItem_GiveupMain"));
  EXPECT_EQ(Read(menu->menuItem_ApplySpeak->text()), Text("mainmenu_MenuItem_GiveupSpeak"));
  for (QAction* item : {menu->menuItem_Share, menu->menuItem_ApplySpeak, menu->menuItem_ApplyMain}) {
    EXPECT_FALSE(item->isChecked()) << item->text().toStdString();
  }
}

TEST_F(MainMenuTest, EnablingCoversEveryItemOfTheMenu) {
  auto menu = Make(false, 64);
  menu->initSplitScreenMenu();
  menu->setEnabledLayoutMenu(false);
  menu->setEnabledMeetingMenu(false);
  for (QAction* item : menu->menuAt(3)->actions()) EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
  for (QAction* item : menu->menuAt(1)->actions()) EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
  EXPECT_TRUE(menu->menuItem_Share->isEnabled()) << "other menus are left alone";
  menu->setEnabledLayoutMenu(true);
  EXPECT_TRUE(menu->menuItem_TrainLayout->isEnabled());
}

// The items that join a text to the product name read the name once, in
// every language; the items of a desktop with one menu bar for the whole
// screen (Services, Hide, Hide Others, Show All) are out of sight.
TEST_F(MainMenuTest, ApplicationMenuItemsNameTheProductOnceAndShowNoScreenWideItems) {
  struct RestoreEnglish {
    ~RestoreEnglish() { ZVCommonString::instance().onLanguage("en"); }
  } restore;
  struct Case {
    const char* code;
    const char* about;
    const char* quit;
    const char* help;
  };
  const Case cases[] = {
      {"en", "About Zorvex", "Quit Zorvex", "Zorvex Help"},
      {"zh-Hans", "关于 Zorvex", "退出 Zorvex", "Zorvex 帮助"},
      {"zh-Hant", "關於 Zorvex", "結束 Zorvex", "Zorvex 說明"},
  };
  auto menu = Make(false, 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_TRUE(ZVCommonString::instance().onLanguage(c.code));
    menu->languageChanged();
    EXPECT_EQ(Read(menu->menuItem_About->text()), QString::fromUtf8(c.about));
    EXPECT_EQ(Read(menu->menuItem_Quit->text()), QString::fromUtf8(c.quit));
    EXPECT_EQ(Read(menu->menuItem_ZVHelp->text()), QString::fromUtf8(c.help));
  }
  std::vector<QAction*> shown;
  for (QAction* item : menu->menuAt(0)->actions()) {
    if (!item->isSeparator() && item->isVisible()) shown.push_back(item);
  }
  EXPECT_EQ(shown, (std::vector<QAction*>{menu->menuItem_About, menu->menuItem_SystemSet, menu->menuItem_Quit}));
}

// Each window a person works in shows a menu bar of its own at its top,
// over the controller's one set of six menus: a state the meeting sets on
// an item shows alike in every window's bar, an item chosen from any bar
// runs the one action, and a window that goes takes only its own bar.
TEST_F(MainMenuTest, EveryWindowsMenuBarShowsTheSameSixMenus) {
  auto menu = Make(false, 64);
  menu->initSplitScreenMenu();
  // The kinds of window the client has: a plain window with a layout (the
  // login, room list and start-up windows, the meeting window), a main
  // window, and one without a layout, where a bar would cover its content.
  auto plain = std::make_unique<QWidget>(nullptr, Qt::Window);
  auto* form = new QVBoxLayout(plain.get());
  auto* field = new QLabel(QStringLiteral("form"), plain.get());
  form->addWidget(field);
  auto main = std::make_unique<QMainWindow>();
  main->setCentralWidget(new QLabel(QStringLiteral("centre")));
  auto bare = std::make_unique<QWidget>(nullptr, Qt::Window);
  EXPECT_EQ(menu->showMenuBarIn(bare.get()), nullptr);
  EXPECT_EQ(menu->showMenuBarIn(nullptr), nullptr);
  QMenuBar* plain_bar = menu->showMenuBarIn(plain.get());
  QMenuBar* main_bar = menu->showMenuBarIn(main.get());
  ASSERT_NE(plain_bar, nullptr);
  ASSERT_NE(main_bar, nullptr);
  EXPECT_EQ(menu->showMenuBarIn(plain.get()), plain_bar) << "a second call makes no second bar";
  EXPECT_EQ(main->menuBar(), main_bar);
  for (QWidget* w : {plain.get(), static_cast<QWidget*>(main.get())}) {
    w->resize(480, 320);
    w->show();
  }
  ASSERT_TRUE(qt_test::SpinUntil([&] { return plain_bar->isVisible() && main_bar->isVisible(); },
                                 std::chrono::seconds(10)));
  // The bar is at the window's top, the form below it.
  EXPECT_EQ(plain_bar->geometry().top(), 0);
  EXPECT_GE(field->geometry().top(), plain_bar->geometry().bottom());
  EXPECT_EQ(plain_bar->objectName(), QString::fromLatin1(kMenuBarName));

  const std::vector<QMenuBar*> bars = {plain_bar, main_bar};
  auto each_bar = [&](const std::function<void(QMenuBar*)>& check) {
    for (QMenuBar* bar : bars) {
      SCOPED_TRACE(bar == plain_bar ? "plain window" : "main window");
      check(bar);
    }
  };
  each_bar([&](QMenuBar* bar) {
    ASSERT_EQ(bar->actions().size(), 6);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(bar->actions()[i]->menu(), menu->menuAt(i)) << i;
      EXPECT_EQ(bar->actions()[i]->text(), menu->menuAt(i)->title()) << i;
    }
  });
  // Out of a meeting the Meeting and Layout menus are off in every bar; in
  // one, on; a role changes its item's title and check everywhere.
  menu->setEnabledMeetingMenu(false);
  menu->setEnabledLayoutMenu(false);
  each_bar([&](QMenuBar* bar) {
    for (int position : {1, 3}) {
      for (QAction* item : bar->actions()[position]->menu()->actions()) {
        EXPECT_FALSE(item->isEnabled()) << position << " " << item->text().toStdString();
      }
    }
    EXPECT_TRUE(bar->actions()[2]->menu()->actions()[0]->isEnabled());
  });
  menu->setEnabledLayoutMenu(true);
  menu->updateChairMenuItem(true, 1);
  each_bar([&](QMenuBar* bar) {
    EXPECT_TRUE(bar->actions()[3]->menu()->actions().at(0)->isEnabled());
    QAction* chair = bar->actions()[1]->menu()->actions().at(0);
    EXPECT_TRUE(chair->isEnabled());
    EXPECT_EQ(Read(chair->text()), Text("mainmenu_MenuItem_GiveupChair"));
  });
  // A split entry chosen from either window reaches the one action.
  std::vector<int64_t> chosen;
  menu->setSplitScreenMenuAction([&](QAction* sender) { chosen.push_back(sender->data().toLongLong()); });
  each_bar([&](QMenuBar* bar) {
    for (QAction* item : bar->actions()[3]->menu()->actions()) {
      if (item->data().toLongLong() == 4) item->trigger();
    }
  });
  EXPECT_EQ(chosen, (std::vector<int64_t>{4, 4}));
  // A language change retitles every bar.
  struct RestoreEnglish {
    ~RestoreEnglish() { ZVCommonString::instance().onLanguage("en"); }
  } restore;
  ASSERT_TRUE(ZVCommonString::instance().onLanguage("zh-Hans"));
  menu->languageChanged();
  each_bar([&](QMenuBar* bar) { EXPECT_EQ(Read(bar->actions()[1]->text()), Text("mainmenu_MenuItem_Meeting")); });

  // The plain window goes with its bar; the menus stay for the other.
  plain.reset();
  ASSERT_EQ(main_bar->actions().size(), 6);
  for (int i = 0; i < 6; ++i) {
    ASSERT_NE(menu->menuAt(i), nullptr);
    EXPECT_EQ(main_bar->actions()[i]->menu(), menu->menuAt(i));
  }
  EXPECT_EQ(menu->menuAt(3)->actions().size(), 2 + 12);
  // The controller going first empties the remaining bar without harm.
  menu.reset();
  EXPECT_TRUE(main_bar->actions().isEmpty());
}

TEST(AccessKeyTest, TitlesMarkTheirKeyOrCarryItInBrackets) {
  struct Case {
    const char* title;
    char key;
    const char* shown;
  };
  const Case cases[] = {
      {"Meeting", 'M', "&Meeting"},
      {"Request to Speak", 'S', "Request to &Speak"},  // a word's start before an earlier 's'
      {"Zoom", 'o', "Z&oom"},
      {"Bring All to Front", 'F', "Bring All to &Front"},
      {"12 Screens", '1', "&12 Screens"},
      {"Q&A", 'A', "Q&&&A"},  // the title's own ampersand shows as one
      // A Latin title without the key's letter marks its first letter; the
      // bracket is for scripts without Latin letters.
      {"Requesting...", 'D', "&Requesting..."},
      {"Café crème", 'x', "&Café crème"},
      {"Requesting…", 'D', "&Requesting…"},
      {"Don’t Share", 'x', "&Don’t Share"},
      {"设置…", 's', "设置(&S)…"},
      {"会议", 'M', "会议(&M)"},
      {"设置...", 's', "设置(&S)..."},
      {"关于 Zorvex", 'A', "关于 Zorvex(&A)"},
      {"", 'H', "(&H)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(WithAccessKey(QString::fromUtf8(c.title), QLatin1Char(c.key)), QString::fromUtf8(c.shown));
  }
}

// Every menu title and every item a person can reach has an access key,
// in every language; no two titles of the bar share one, nor two items of
// a menu (a shared key only moves between its items: "1" never chose "1
// Screen" while "12 Screens" and "16 Screens" had it too).
TEST_F(MainMenuTest, EveryMenuAndItemHasAnAccessKeyInEveryLanguage) {
  struct RestoreEnglish {
    ~RestoreEnglish() { ZVCommonString::instance().onLanguage("en"); }
  } restore;
  auto menu = Make(false, 64);
  menu->initSplitScreenMenu();
  static const QRegularExpression marked(QStringLiteral("(^|[^&])&[^&]"));
  for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(ZVCommonString::instance().onLanguage(code));
    menu->languageChanged();
    std::set<QChar> titleKeys;
    for (int i = 0; i < 6; ++i) {
      const QString title = menu->menuAt(i)->title();
      const QRegularExpressionMatch match = marked.match(title);
      ASSERT_TRUE(match.hasMatch()) << title.toStdString();
      EXPECT_TRUE(titleKeys.insert(match.captured(0).back().toUpper()).second) << "shared key: " << title.toStdString();
      std::set<QChar> itemKeys;
      for (QAction* item : menu->menuAt(i)->actions()) {
        if (item->isSeparator()) continue;
        const QRegularExpressionMatch key = marked.match(item->text());
        EXPECT_TRUE(key.hasMatch()) << item->text().toStdString();
        if (!key.hasMatch() || !item->isVisible()) continue;
        EXPECT_TRUE(itemKeys.insert(key.captured(0).back().toUpper()).second)
            << "shared key in " << title.toStdString() << ": " << item->text().toStdString();
      }
    }
  }
}

// The speaker, data and share items carry the keys people press in a
// meeting, shown beside them; they run their item's action and nothing
// while the item is off (outside a meeting).
TEST_F(MainMenuTest, MeetingKeysRunTheirItemsOnlyWhileOn) {
  auto menu = Make(false, 64);
  QWidget window(nullptr, Qt::Window);
  auto* field = new QPushButton(QStringLiteral("form"), &window);
  ASSERT_NE(ShowFormWithBar(*menu, window, field), nullptr);
  struct Case {
    QAction* item;
    QKeyCombination keys;
  };
  const Case cases[] = {
      {menu->menuItem_ApplySpeak, Qt::CTRL | Qt::SHIFT | Qt::Key_M},
      {menu->menuItem_ApplyMain, Qt::CTRL | Qt::SHIFT | Qt::Key_D},
      {menu->menuItem_Share, Qt::CTRL | Qt::SHIFT | Qt::Key_S},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item->text().toStdString());
    EXPECT_EQ(c.item->shortcut(), QKeySequence(c.keys));
    int chosen = 0;
    menu->setItemAction(c.item, [&](QAction*) { ++chosen; });
    for (bool on : {false, true}) {
      c.item->setEnabled(on);
      QTest::keyClick(field, c.keys.key(), c.keys.keyboardModifiers());
      EXPECT_EQ(chosen, on ? 1 : 0) << (on ? "on" : "off");
    }
    menu->setItemAction(c.item, nullptr);
  }
}

// F10 opens the window's first menu; the About window has the product's
// picture, a version that says it is one and a button that closes it.
TEST_F(MainMenuTest, F10OpensTheFirstMenuAndAboutShowsLogoVersionAndClose) {
  ZVMainMenuController::Sources sources;
  sources.readClientConfig = [] {
    zvmodels::ClientConfigObj config;
    config.strClientVersion = "0.1";
    return config;
  };
  sources.resourceFolder = ZORVEX_RESOURCE_FOLDER;
  ZVMainMenuController menu(std::move(sources));
  menu.initAction();
  menu.languageChanged();
  QWidget window(nullptr, Qt::Window);
  auto* field = new QPushButton(QStringLiteral("form"), &window);
  QMenuBar* bar = ShowFormWithBar(menu, window, field);
  ASSERT_NE(bar, nullptr);
  QTest::keyClick(field, Qt::Key_F10);
  ASSERT_TRUE(qt_test::SpinUntil([&] { return menu.menuAt(0)->isVisible(); }, std::chrono::seconds(10)))
      << "F10 opened no menu";
  EXPECT_EQ(bar->activeAction(), menu.menuAt(0)->menuAction());
  menu.menuAt(0)->close();

  menu.onAbout();
  QDialog* about = menu.aboutWindow();
  ASSERT_TRUE(qt_test::SpinUntil([&] { return about->isVisible(); }, std::chrono::seconds(10)));
  EXPECT_FALSE(menu.img_ProgramLogo->pixmap().isNull()) << "no picture";
  EXPECT_EQ(menu.lab_ProgramVersion->text(), Text("aboutWnd_lab_Version").arg(QStringLiteral("0.1")));
  EXPECT_NE(menu.lab_ProgramVersion->text(), QStringLiteral("0.1"));
  ASSERT_TRUE(menu.closeButton->isVisible());
  EXPECT_EQ(menu.closeButton->text(), Text("aboutWnd_btn_Close"));
  menu.closeButton->click();
  EXPECT_TRUE(qt_test::SpinUntil([&] { return !about->isVisible(); }, std::chrono::seconds(10)));
}

// Escape in a menu opened by its access key closes it and gives the
// keyboard back to the field that had it: no title is left holding the
// keyboard, so a letter typed next goes to the field and opens no menu.
// Opened from the bar's keyboard mode (Alt released, then Down) the same.
TEST_F(MainMenuTest, EscapeFromAMenuGivesTheKeyboardBack) {
  auto menu = Make(false, 64);
  menu->menuAt(5)->menuAction()->setEnabled(true);  // Help, whose key is H
  QWidget window(nullptr, Qt::Window);
  auto* field = new QLineEdit(&window);
  QMenuBar* bar = ShowFormWithBar(*menu, window, field);
  ASSERT_NE(bar, nullptr);
  QMenu* meeting = menu->menuAt(1);
  auto any_menu_open = [&] {
    for (int i = 0; i < 6; ++i)
      if (menu->menuAt(i)->isVisible()) return true;
    return false;
  };
  for (const char* way : {"Alt+M", "F10"}) {
    SCOPED_TRACE(way);
    // The offscreen platform leaves no window active after a pop-up.
    QApplication::setActiveWindow(&window);
    if (std::string(way) == "Alt+M") {
      QTest::keyClick(field, Qt::Key_M, Qt::AltModifier);
      ASSERT_TRUE(qt_test::SpinUntil([&] { return meeting->isVisible(); }, std::chrono::seconds(10)));
      QTest::keyClick(meeting, Qt::Key_Escape);
    } else {
      QTest::keyClick(field, Qt::Key_F10);
      ASSERT_TRUE(qt_test::SpinUntil([&] { return menu->menuAt(0)->isVisible(); }, std::chrono::seconds(10)));
      QTest::keyClick(menu->menuAt(0), Qt::Key_Escape);
    }
    ASSERT_TRUE(qt_test::SpinUntil([&] { return !any_menu_open(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(qt_test::SpinUntil([&] { return field->hasFocus(); }, std::chrono::seconds(10)))
        << "the keyboard is with " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nobody");
    EXPECT_EQ(bar->activeAction(), nullptr);
    QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : field, QStringLiteral("h"));
    QTest::qWait(50);
    EXPECT_FALSE(any_menu_open()) << "a letter opened a menu";
    field->clear();
  }
}

// Window > Full Screen is ticked while the window it acts on is in full
// screen, read as the menu opens.
TEST_F(MainMenuTest, FullScreenItemShowsTheWindowsState) {
  auto menu = Make(false, 64);
  QWidget window(nullptr, Qt::Window);
  window.resize(320, 200);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(qt_test::SpinUntil([&] { return QApplication::activeWindow() == &window; }, std::chrono::seconds(10)));
  EXPECT_TRUE(menu->menuItem_FullScreen->isCheckable());
  for (bool full : {true, false, true}) {
    window.setWindowState(full ? Qt::WindowFullScreen : Qt::WindowNoState);
    Q_EMIT menu->menuAt(4)->aboutToShow();
    EXPECT_EQ(menu->menuItem_FullScreen->isChecked(), full);
  }
}

TEST_F(MainMenuTest, FirstControllerStaysTheInstance) {
  auto first = Make(true, 4);
  auto second = Make(true, 4);
  first->initInstance();
  second->initInstance();
  EXPECT_EQ(ZVMainMenuController::instance(), first.get());
  first.reset();
  EXPECT_EQ(ZVMainMenuController::instance(), nullptr);
}

}  // namespace
}  // namespace zvshell

namespace zvshell {
namespace {

// The menu and the permission sheets look their texts up through a helper
// the table check of the string library does not see: every key they use
// must have a text of its own in all three tables.
TEST_F(MainMenuTest, EveryShellKeyHasATextInEveryLanguage) {
  std::vector<const char*> keys = {
      "ProductName", "CopyRight", "Privacy", "mainmenu_MenuItem_About", "mainmenu_MenuItem_SystemSet",
      "mainmenu_MenuItem_Services", "mainmenu_MenuItem_Hide", "mainmenu_MenuItem_HideOther",
      "mainmenu_MenuItem_ShowAll", "mainmenu_MenuItem_Quit", "mainmenu_MenuItem_Meeting",
      "mainmenu_MenuItem_GiveupChair", "mainmenu_MenuItem_ApplyChair", "mainmenu_MenuItem_GiveupMain",
      "mainmenu_MenuItem_ApplyMain", "mainmenu_MenuItem_GiveupSpeak", "mainmenu_MenuItem_ApplySpeak",
      "mainmenu_MenuItem_Share", "mainmenu_MenuItem_StopShare", "mainmenu_MenuItem_DesktopShare",
      "mainmenu_MenuItem_WhiteBoard", "mainmenu_MenuItem_Layout", "mainmenu_MenuItem_Layout_Standard",
      "mainmenu_MenuItem_Layout_Train", "mainmenu_MenuItem_Window", "mainmenu_MenuItem_Min",
      "mainmenu_MenuItem_Zoom", "mainmenu_MenuItem_Bring", "mainmenu_MenuItem_Help", "mainmenu_MenuItem_ZVHelp",
      "mainframeWnd_toolbarItem_ApplyMaining", "mainframeWnd_toolbarItem_ApplySpeaking",
      "mainframeWnd_VideoAuthorizationAlert_OK", "mainframeWnd_VideoAuthorizationAlert_Cancel",
      "mainframeWnd_VideoAuthorizationAlert_Title", "mainframeWnd_VideoAuthorizationAlert_Message",
      "mainframeWnd_AudioAuthorizationAlert_OK", "mainframeWnd_AudioAuthorizationAlert_Cancel",
      "mainframeWnd_AudioAuthorizationAlert_Title", "mainframeWnd_AudioAuthorizationAlert_Message",
      "mainframeWnd_ScreenRecordAuthorizationAlert_OK", "mainframeWnd_ScreenRecordAuthorizationAlert_Cancel",
      "mainframeWnd_ScreenRecordAuthorizationAlert_Title", "mainframeWnd_ScreenRecordAuthorizationAlert_Message1",
      "mainframeWnd_ScreenRecordAuthorizationAlert_Message2", "aboutWnd_lab_Version", "aboutWnd_btn_Close"};
  for (const SplitEntry& entry : kSplitEntries) keys.push_back(entry.key);
  ZVCommonString& strings = ZVCommonString::instance();
  for (const char* code : {"en", "zh-Hans", "zh-Hant"}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(strings.onLanguage(code));
    for (const char* key : keys) {
      EXPECT_NE(strings.ZVLocalizedString(QString::fromLatin1(key)), QString::fromLatin1(key)) << key;
    }
  }
  strings.onLanguage("en");
}

}  // namespace
}  // namespace zvshell
