// ZVMainMenuController keeps the application's menu bar and its About
// window in the current language and in step with the meeting: it titles
// every item, builds the split-screen entries of the Layout menu, marks the
// active layout, switches the Meeting and Layout menus on and off and
// retitles the chair, main-speaker, speaker and desktop-share items as
// their state changes. The meeting window points the items at its own
// handlers when a meeting starts and clears them when it ends.
//
// Menus by position: 0 application, 1 Meeting, 2 Share, 3 Layout, 4 Window,
// 5 Help. Split entries of the Layout menu carry their tag (the number of
// video panes; picture in picture is 3) in QAction::data(); the standard
// and training items carry tag 0, so the split action and the room's limit
// never reach them.
//
// The six menus belong to the controller. Each window a person works in
// shows them in a menu bar of its own (showMenuBarIn): every bar holds the
// same QMenu objects, so an item's title, enabling, check and action are
// one and the same in every window. A window's bar goes with its window;
// the menus stay for the other windows. menuBar() is the controller's own
// bar over the same menus, parentless; a window that takes it (e.g.
// QMainWindow::setMenuBar) then owns it, else the controller deletes it.
//
// Threads: main thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/models/params/config_objs.h"
#include "app/models/wndstate/room_wnd_state_obj.h"
#include "app/shell/app_delegate.h"

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;

namespace zvshell {

class ZVMainMenuController : public QObject, public LaunchMenu {
  Q_OBJECT
 public:
  // What an item does when chosen; `sender` is the item.
  using MenuAction = std::function<void(QAction* sender)>;

  // What the controller reads of the rest of the client.
  struct Sources {
    std::function<bool(zvmodels::RoomConfigObj*)> getRoomConfig;
    std::function<bool()> isPublicLoginType;
    std::function<zvmodels::ClientConfigObj()> readClientConfig;
    std::function<zvmodels::tagOEMInfoObj()> readOemInfo;
    // The meeting window's product type; 0 (the standard mode) when there is
    // no meeting window.
    std::function<int32_t()> productType;
    std::function<void(const std::string&)> openPath;  // the user manual
    std::function<void(const std::string&)> openUrl;   // the privacy page
    std::string resourceFolder;                         // holds the manual
    std::string privacyUrl;                             // the maker's privacy page
  };

  explicit ZVMainMenuController(Sources sources, QObject* parent = nullptr);
  ~ZVMainMenuController() override;

  // The process-wide controller, or null before initInstance.
  static ZVMainMenuController* instance();

  // LaunchMenu
  void initInstance() override;
  void initAction() override;
  void languageChanged() override;
  void setEnabledMeetingMenu(bool enabled) override;
  void setEnabledLayoutMenu(bool enabled) override;

  void initPrivacyButton();
  void onAbout();
  void initSplitScreenMenu();
  void addLayoutMenuItemWithTittle(const QString& title, int64_t tag);
  void setSplitScreenMenuAction(MenuAction action);
  void setStandardLayoutMenuAction(MenuAction action);
  void setTrainLayoutMenuAction(MenuAction action);
  // Any item's action (the meeting window's handlers); empty clears it.
  void setItemAction(QAction* item, MenuAction action);
  void setWndState(const zvmodels::RoomWndStateObj& state);
  void updateChairMenuItem(bool enabled, int64_t state);
  void updateMainMenuItem(bool enabled, int64_t state);
  void updateSpeakerMenuItem(bool enabled, int64_t state);
  void updateDesktopShareMenuItem(bool enabled, int64_t state);

  QMenuBar* menuBar() const;
  // Puts a menu bar with the six menus at the top of `window` (through
  // QMainWindow::setMenuBar, else its top-level layout's menu bar place) and
  // answers it; a window that has one keeps it. Null for a null window or
  // one with neither, where a bar would lie over the window's content.
  QMenuBar* showMenuBarIn(QWidget* window);
  QMenu* menuAt(int position) const;
  // The Layout menu's item with `tag`, or null.
  QAction* layoutItemWithTag(int64_t tag) const;
  // Like the menu bar, the About window may be taken into another widget.
  QDialog* aboutWindow() const;

  QAction* menuItem_About = nullptr;
  QAction* menuItem_SystemSet = nullptr;
  QAction* menuItem_Services = nullptr;
  QAction* menuItem_Hide = nullptr;
  QAction* menuItem_HideOther = nullptr;
  QAction* menuItem_ShowAll = nullptr;
  QAction* menuItem_Quit = nullptr;
  QAction* menuItem_ApplyChair = nullptr;
  QAction* menuItem_ApplyMain = nullptr;
  QAction* menuItem_ApplySpeak = nullptr;
  QAction* menuItem_Share = nullptr;
  QAction* menuItem_WhiteBoard = nullptr;
  QAction* menuItem_StandardLayout = nullptr;
  QAction* menuItem_TrainLayout = nullptr;
  QAction* menuItem_Min = nullptr;
  QAction* menuItem_Zoom = nullptr;
  QAction* menuItem_FullScreen = nullptr;
  QAction* menuItem_Bring = nullptr;
  QAction* menuItem_ZVHelp = nullptr;
  QLabel* img_ProgramLogo = nullptr;
  QLabel* lab_ProgramName = nullptr;
  QLabel* lab_ProgramVersion = nullptr;
  QLabel* lab_ProgramRight = nullptr;
  QPushButton* privacyButton = nullptr;
  QPushButton* closeButton = nullptr;  // the About window's

 protected:
  // Escape in a menu opened from a bar closes it and gives the keyboard
  // back to where it was (the platform's style would leave the bar holding
  // the keyboard with no title drawn as chosen, letters opening menus).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* AddItem(QMenu* menu, int64_t tag = 0);
  void Trigger(QAction* item);
  void OpenFirstMenu(QMenuBar* bar);

  Sources sources_;
  QPointer<QMenuBar> menuBar_;
  QMenu* menus_[6] = {};
  QPointer<QDialog> wndCtrl_About_;
  std::map<QAction*, MenuAction> actions_;
  // Whether the chair, data, speaker and share items are "on" (their
  // titles offer to give the thing up). Kept here, not as check marks:
  // the titles already say it, and a tick beside "Release Chair" reads as
  // a second, contradicting state.
  bool chairOn_ = false;
  bool mainOn_ = false;
  bool speakOn_ = false;
  bool shareOn_ = false;
};

// `title` as a menu shows it with `key` as its access key: marked where a
// word of the title starts with it, else at its first place; a title
// without it (a Chinese one) gets it in brackets at its end, before any
// trailing "...", as Chinese menus write it ("会议(&M)"). Ampersands of
// the title itself are doubled so that they show as they are.
QString WithAccessKey(const QString& title, QChar key);

// The split entries in the order they are built and titled: (tag, key).
struct SplitEntry {
  int64_t tag;
  const char* key;
};
extern const SplitEntry kSplitEntries[12];

// The object names of a window's menu bar and of the six menus (by
// position), for tests and the widget dump.
inline constexpr const char* kMenuBarName = "mainMenuBar";
extern const char* const kMenuNames[6];

}  // namespace zvshell
