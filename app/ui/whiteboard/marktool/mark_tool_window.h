// The mark-tool palette as a small floating window: one button per tool
// (select, hand, eraser, pen, line, shape, text, picture, line style,
// colours, font, rotate, close), the pen, line, shape, line-style and
// colour pop-overs as transient menus, the colour and font panels as
// non-modal dialogs, and the picture open panel. The rules are
// MarkToolPalette's; the state is the process's DVNZVMarkToolWhiteBoardCtrl.
//
// The window installs the tool's show and close blocks, so the board list
// shows and hides it through the tool; a later window of the same tool
// takes them over, and a window's end clears only blocks it installed.
//
// Threads: GUI thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/ui/whiteboard/marktool/mark_tool_palette.h"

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
  // Orders the palette out, its panels closed; it stays made.
  void hiddenWindow();

 private:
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
  std::map<MarkToolPopover, QMenu*> popovers_;
  QColorDialog* colorPanel_ = nullptr;
  QFontDialog* fontPanel_ = nullptr;
  QFileDialog* picturePanel_ = nullptr;
};

}  // namespace wbui
