// The mark-tool palette as a small floating window: one button per tool
// (select, hand, eraser, pen, line, shape, text, picture, line style,
// colours, font, rotate, close), each showing its named image in the look
// of its state (mark_tool_images.h), the pen, line, shape and line-style
// pop-overs as transient menus, the colour pop-over with its stroke and
// fill buttons beside views of the two colours, the colour and font panels as
// non-modal dialogs, and the picture open panel. The rules are
// MarkToolPalette's; the state is the process's DVNZVMarkToolWhiteBoardCtrl.
//
// The palette places itself again when the meeting window enters or
// leaves full screen (the notice "MainFrameFullScreenChange" of the
// application's notification hub), since its place follows that window's
// frame.
//
// The window installs the tool's show and close blocks, so the board list
// shows and hides it through the tool; a later window of the same tool
// takes them over, and a window's end clears only blocks it installed.
//
// Threads: GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/ui/whiteboard/marktool/mark_tool_palette.h"
#include "platform/notification_hub.h"

class QColorDialog;
class QFileDialog;
class QFontDialog;
class QMenu;
class QToolButton;

namespace wbui {

class DVNZVMarkToolWindow : public QWidget {
 public:
  explicit DVNZVMarkToolWindow(DVNZVMarkToolWhiteBoardCtrl* tool, QWidget* parent = nullptr);
  ~DVNZVMarkToolWindow() override;

  void languageChanged();
  void clickButton(int64_t tag);
  QToolButton* button(int64_t tag) const;
  QMenu* popover(MarkToolPopover which) const;
  // The colour pop-over's stroke and fill buttons and their colour views
  // (null until the pop-over is first shown).
  QToolButton* strokeColorBtn() const { return strokeBtn_; }
  QToolButton* fillColorBtn() const { return fillBtn_; }
  QWidget* strokeColorView() const { return strokeSwatch_; }
  QWidget* fillColorView() const { return fillSwatch_; }
  MarkToolPalette& palette() { return palette_; }
  ColorPopModel& colours() { return colours_; }
  // The whiteboard folder pictures are copied into (the Documents folder's
  // "whiteboard" unless set).
  std::function<std::string()> whiteboardFolderBlock;
  // A new UUID text, lower case (tests fix it).
  std::function<std::string()> uuidBlock;
  // Imports the picture at `path` as the open panel's confirmation does.
  void importPictureFile(const std::string& path);
  // Where the palette goes when shown: the meeting window's frame, the
  // chat pane's width, the status bar's height and the whiteboard's height
  // (installed by the meeting window; without it the palette stays where it
  // is). resetOriginRect moves it there; every show does first.
  std::function<std::optional<WBPalettePlacement>()> placementBlock;
  void resetOriginRect();
  // The window the palette belongs to (the meeting window): every show
  // makes the palette its transient first, so it stays over that window
  // and no other. Without it the palette floats on its own.
  std::function<QWidget*()> ownerWindowBlock;
  void followOwner();
  // The widget the palette sits over (the whiteboard's data area): when it
  // or its window moves or changes size, a shown palette is placed again,
  // so it stays over the board and off the panels beside it.
  void followResizesOf(QWidget* area);
  // How many rows of buttons the palette has (more than one column when
  // the area it sits over is too short for all of them in one).
  int buttonRows() const { return rows_; }
  // Orders the palette out, its panels closed; it stays made.
  void hiddenWindow();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Lays the buttons out in columns of `rows` (top to bottom, then the next
  // column).
  void arrangeButtons(int rows);
  void watchFollowedWindow();
  void placeAgainOnceFramed(int triesLeft);
  // The window manager's frame margins around the palette, title bar
  // included, once Qt knows them.
  std::optional<QMargins> knownMargins() const;
  // resetOriginRect once the events queued now have run (the size the
  // buttons need asked for again first, when a resize asked for that).
  void queueReplace();
  QMenu* makePopover(MarkToolPopover which);
  void showPopover(MarkToolPopover which, QToolButton* at);
  void refreshButtons();
  void openDocument();
  void openFont();
  void openColorPanel();

  DVNZVMarkToolWhiteBoardCtrl* tool_;
  MarkToolPalette palette_;
  ColorPopModel colours_;
  std::map<int64_t, QToolButton*> buttons_;
  int rows_ = 0;
  QPointer<QWidget> followed_;
  QPointer<QWidget> followedWindow_;
  // A re-placement queued behind the layouts a move or resize sets off.
  bool replaceQueued_ = false;
  // The last placement guessed the frame (not framed yet, or not known).
  bool placedOnGuess_ = false;
  // How many more times the buttons' size may be asked for again.
  int sizeAsksLeft_ = 0;
  bool askSizeQueued_ = false;
  std::map<MarkToolPopover, QMenu*> popovers_;
  // The colour pop-over's buttons and colour views (made with it).
  QToolButton* strokeBtn_ = nullptr;
  QToolButton* fillBtn_ = nullptr;
  QWidget* strokeSwatch_ = nullptr;
  QWidget* fillSwatch_ = nullptr;
  QColorDialog* colorPanel_ = nullptr;
  QFontDialog* fontPanel_ = nullptr;
  QFileDialog* picturePanel_ = nullptr;
  // The meeting window's "MainFrameFullScreenChange": placed again.
  platform::NotificationHub::Token fullScreenToken_;
};

}  // namespace wbui
