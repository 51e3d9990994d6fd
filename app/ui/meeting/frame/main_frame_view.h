// The meeting window's widgets as its controller sees them: the tool bar's
// items as values (ToolBarModel), and the window, its sheets and auxiliary
// windows as operations (MainFrameView). MainFrameWindow implements the
// view with Qt; the controller's tests implement it with a recorder.
//
// Threads: main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zvframe {

// The tool bar's image sets (four images each: normal, hot, press, disable).
enum class ToolImages {
  kApplySpeak,
  kApplySpeaking,
  kSpeaking,
  kApplyMain,
  kApplyMaining,
  kMaining,
  kShare,
  kRecord,
  kVote,
  kChat,
  kWndLayout,
};
// The four image names of a set, in the order normal, hot, press, disable.
std::array<const char*, 4> ToolImageNames(ToolImages set);

enum class ToolItem { kSpeak, kMain, kShare, kRecording, kVote, kChat, kWndLayout };
constexpr int kToolItemCount = 7;

struct ToolItemModel {
  ToolImages images = ToolImages::kShare;
  std::string textKey;  // empty: no text
  bool enabled = true;
  bool hidden = false;
  int64_t notice = 0;
  bool operator==(const ToolItemModel&) const = default;
};

struct ToolBarModel {
  std::array<ToolItemModel, kToolItemCount> items;
  ToolItemModel& operator[](ToolItem item) { return items[static_cast<int>(item)]; }
  const ToolItemModel& operator[](ToolItem item) const { return items[static_cast<int>(item)]; }
};

// Which view fills the area under the tool bar.
enum class FullView { kNone, kVideo, kData };
// Which centre layout shows.
enum class CentreLayout { kNone, kLeftCentreRight, kLeftRight };

// One entry of the share menu.
struct ShareMenuEntry {
  std::string titleKey;
  std::string image;
  std::string hotImage;
  std::function<void()> action;
};

class MainFrameView {
 public:
  virtual ~MainFrameView() = default;

  // The tool bar model changed; redraw the items.
  virtual void toolBarChanged() = 0;
  // The recording control laid over the Record item, or taken off it.
  virtual void setRecordingControlShown(bool shown) = 0;
  virtual void retext() = 0;

  // The window.
  virtual bool isVisible() = 0;
  virtual bool isMiniaturized() = 0;
  virtual void miniaturize() = 0;
  virtual void deminiaturize() = 0;
  virtual void centreAndShow() = 0;
  virtual bool isFullScreen() = 0;
  // Starts a full-screen transition; its end comes back through the
  // controller's windowWill/Did/DidFail operations.
  virtual void toggleFullScreen() = 0;
  virtual void setCentreLayout(CentreLayout layout) = 0;
  virtual void setFullView(FullView view) = 0;

  // Sheets and auxiliary windows.
  virtual void beginChairPsdSheet() = 0;
  virtual void endChairPsdSheet() = 0;
  virtual bool isChairPsdSheetVisible() = 0;
  virtual std::u16string chairPsdText() = 0;
  // Empty: the error label is hidden.
  virtual void setChairPsdError(const std::string& text) = 0;
  virtual void beginQuitSheet() = 0;
  virtual void endQuitSheet() = 0;
  virtual bool isQuitSheetVisible() = 0;
  virtual void beginSheetMsg(const std::string& text, const std::string& button, std::function<void()> action) = 0;
  virtual void endSheetMsg() = 0;
  virtual bool isSheetMsgVisible() = 0;
  // Application-modal; stays until endAlertMsg.
  virtual void beginAlertMsg(const std::string& text, const std::string& button, std::function<void()> action) = 0;
  virtual void endAlertMsg() = 0;
  virtual bool isAlertMsgVisible() = 0;
  // One-button alert sheet (a refused poll).
  virtual void alertSheet(const std::string& text, const std::string& button) = 0;
  virtual void showRecordComplete(const std::string& text) = 0;
  virtual void closeRecordComplete() = 0;
  virtual bool isRecordCompleteVisible() = 0;
  virtual void showDesktopShareTip() = 0;
  virtual void closeDesktopShareTip() = 0;
  virtual bool isDesktopShareTipVisible() = 0;
  virtual void showShareMenu(const std::vector<ShareMenuEntry>& entries) = 0;
  virtual void closeShareMenu() = 0;
  virtual bool isShareMenuVisible() = 0;
  // Opens the document panel as a sheet; `chosen` gets the file's path when
  // it ends with OK (not called otherwise).
  virtual void openDocPanel(const std::vector<std::string>& extensions,
                            std::function<void(const std::string& path)> chosen) = 0;
  virtual void endDocPanel() = 0;
  virtual bool isDocPanelVisible() = 0;
  // The chat pop-out window of full screen.
  virtual void makePopupChatWindow() = 0;
  virtual bool isChatInPopup() = 0;
  virtual void showChatWindow() = 0;
  virtual bool isChatWindowVisible() = 0;
  virtual void closeChatWindow() = 0;
  // Puts the chat area back into the window when the chat panel left it in
  // the pop-out window.
  virtual void restoreChatArea() = 0;
  // The controller is being destroyed: the widgets stop calling it.
  virtual void controllerDestroyed() {}
};

}  // namespace zvframe
