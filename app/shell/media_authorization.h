// ZVMediaAuthorizationManager answers whether the client may use the
// camera, the microphone and the screen. This desktop has no permission
// prompts: a device that exists but cannot be opened (held by another
// program, or closed to this user) counts as refused, and so does a display
// that cannot be read. A refusal shows one warning sheet per kind on the
// meeting window; while it is on screen, further refusals of that kind
// answer NO without a second sheet.
//
//   ZVMediaAuthorizationManager::Env env;   // probes, alert, user defaults
//   ZVMediaAuthorizationManager permissions(std::move(env));
//   if (!permissions.videoAuthorizationCheck()) return;   // camera refused
//
// The screen check probes the display every time, the first time included
// (a first check that answered NO without looking refused the first
// desktop share on every new account); it still records that a check ran
// ("ScreenRecordAuthorized").
//
// Threads: main thread only. Probes run on it and must be quick (an open
// and close of a device node, a 1x1 read of the display).
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

namespace platform {
class UserDefaults;
}

namespace zvshell {

enum class MediaKind { kCamera = 0, kMicrophone = 1, kScreen = 2 };
enum class MediaType { kVideo, kAudio };

// One warning sheet: keys of the string table, and what button 1 opens
// ("" here: this desktop has no privacy settings pane to open).
struct AuthorizationAlert {
  MediaKind kind = MediaKind::kCamera;
  const char* okKey = "";
  const char* cancelKey = "";
  const char* titleKey = "";
  const char* messageKey = "";  // "" when the purpose has no text
  std::string paneUrl;
};

// The first button's return code.
inline constexpr int kAlertFirstButtonReturn = 1000;

class ZVMediaAuthorizationManager {
 public:
  struct Probes {
    std::function<int64_t()> cameraCount;
    std::function<bool()> cameraOpens;
    std::function<int64_t()> microphoneCount;
    std::function<bool()> microphoneOpens;
    std::function<bool()> screenReadable;
  };
  struct Env {
    Probes probes;
    platform::UserDefaults* defaults = nullptr;
    // Shows the sheet; `done` gets the button's return code when it closes.
    std::function<void(const AuthorizationAlert&, std::function<void(int)> done)> showAlert;
    std::function<void(const std::string&)> openUrl;
  };

  explicit ZVMediaAuthorizationManager(Env env);

  // The process's manager (null until the shell installs one); the windows
  // ask it before they start a device.
  static ZVMediaAuthorizationManager* instance();
  static void Install(ZVMediaAuthorizationManager* manager);

  // The pending-callback slot holds one request; a new one replaces it.
  // Called at once (no prompt here) with whether the device opens; nothing
  // is called without a callback.
  void requestAccessForMediaType(MediaType type, std::function<void(bool)> completion);
  bool videoAuthorizationCheck();
  bool audioAuthorizationCheck();
  // purpose: 1 desktop sharing, 2 local recording.
  bool screenRecordAuthorizationCheck(int32_t purpose);

  bool alertShowing(MediaKind kind) const { return showing_[static_cast<int>(kind)]; }

  // The probes of this machine: cameras (V4L2 capture nodes, and the
  // synthetic camera when ZORVEX_SYNTHETIC_CAMERA=1), microphones (ALSA
  // capture nodes), the X display ($DISPLAY).
  static Probes SystemProbes();

 private:
  bool Refuse(const AuthorizationAlert& alert);

  Env env_;
  std::function<void(bool)> pending_;
  bool showing_[3] = {};
};

}  // namespace zvshell
