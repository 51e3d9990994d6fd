/*
 * Answers whether the camera, the microphone and the screen can be used, by trying them through
 * the probes held in env_. A check that finds a device usable, or finds no camera or microphone at
 * all, answers true. Otherwise it goes through Refuse, which answers false at once and shows at
 * most one alert per kind of media at a time. requestAccessForMediaType applies the same device
 * test but hands the result to a completion and shows no alert. SystemProbes supplies probes that
 * look at /dev and grab from the screen.
 */
#include "app/shell/media_authorization.h"

#include <dirent.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/screen/screen_grabber.h"
#include "platform/user_defaults.h"

namespace zvshell {

namespace {

AuthorizationAlert CameraAlert() {
  return {MediaKind::kCamera, "mainframeWnd_VideoAuthorizationAlert_OK", "mainframeWnd_VideoAuthorizationAlert_Cancel",
          "mainframeWnd_VideoAuthorizationAlert_Title", "mainframeWnd_VideoAuthorizationAlert_Message", ""};
}

AuthorizationAlert MicrophoneAlert() {
  return {MediaKind::kMicrophone, "mainframeWnd_AudioAuthorizationAlert_OK",
          "mainframeWnd_AudioAuthorizationAlert_Cancel", "mainframeWnd_AudioAuthorizationAlert_Title",
          "mainframeWnd_AudioAuthorizationAlert_Message", ""};
}

// Purposes 1 and 2 each have a message of their own; with another value the alert carries an empty
// message.
AuthorizationAlert ScreenAlert(int32_t purpose) {
  return {MediaKind::kScreen,
          "mainframeWnd_ScreenRecordAuthorizationAlert_OK",
          "mainframeWnd_ScreenRecordAuthorizationAlert_Cancel",
          "mainframeWnd_ScreenRecordAuthorizationAlert_Title",
          purpose == 1   ? "mainframeWnd_ScreenRecordAuthorizationAlert_Message1"
          : purpose == 2 ? "mainframeWnd_ScreenRecordAuthorizationAlert_Message2"
                         : "",
          ""};
}

// An unset probe reads as false here and as 0 in Count, so without a count probe a device passes
// as absent, while without an opening probe a counted device is refused.
bool Call(const std::function<bool()>& f) { return f && f(); }
int64_t Count(const std::function<int64_t()>& f) { return f ? f() : 0; }

bool NodeOpens(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting when an ALSA device is already in use; it fails at once
  // instead.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The V4L2 nodes that capture video (a camera, not a metadata or output
// node). Read from /dev directly: the shell needs no media library for it.
std::vector<std::string> CameraNodes() {
  std::vector<std::string> nodes;
  DIR* dir = ::opendir("/dev");
  if (dir == nullptr) return nodes;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // A prefix test: rfind from position 0 can only match at the start, so "video0" passes and
    // "v4l-subdev0" does not.
    if (name.rfind("video", 0) != 0) continue;
    const std::string path = "/dev/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      nodes.push_back(path);  // there, but closed to us: counted, and refused
      continue;
    }
    v4l2_capability caps{};
    if (::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) {
      // capabilities describes the whole device, device_caps this one node. A webcam may have
      // video0 for pictures and video1 for metadata, both reporting capture in capabilities; only
      // device_caps tells them apart.
      const uint32_t c = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
      if (c & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) nodes.push_back(path);
    }
    ::close(fd);
  }
  ::closedir(dir);
  return nodes;
}

// The synthetic camera of tests and headless machines, which always opens.
bool SyntheticCamera() {
  const char* value = std::getenv("ZORVEX_SYNTHETIC_CAMERA");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

std::vector<std::string> AlsaCaptureNodes() {
  std::vector<std::string> nodes;
  DIR* dir = ::opendir("/dev/snd");
  if (dir == nullptr) return nodes;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // ALSA ends capture nodes in "c" and playback nodes in "p": pcmC0D0c is kept, pcmC0D0p is
    // passed over.
    if (name.rfind("pcmC", 0) == 0 && !name.empty() && name.back() == 'c') nodes.push_back("/dev/snd/" + name);
  }
  ::closedir(dir);
  return nodes;
}

}  // namespace

ZVMediaAuthorizationManager* g_authorization_manager = nullptr;

ZVMediaAuthorizationManager::ZVMediaAuthorizationManager(Env env) : env_(std::move(env)) {}

ZVMediaAuthorizationManager* ZVMediaAuthorizationManager::instance() { return g_authorization_manager; }

// Stores the pointer only: the manager it replaces is not deleted, and null leaves instance()
// answering null.
void ZVMediaAuthorizationManager::Install(ZVMediaAuthorizationManager* manager) { g_authorization_manager = manager; }

void ZVMediaAuthorizationManager::requestAccessForMediaType(MediaType type, std::function<void(bool)> completion) {
  pending_ = std::move(completion);
  if (!pending_) return;
  const bool granted = type == MediaType::kVideo
                           ? Count(env_.probes.cameraCount) == 0 || Call(env_.probes.cameraOpens)
                           : Count(env_.probes.microphoneCount) == 0 || Call(env_.probes.microphoneOpens);
  // Called through a copy, since the completion may request access again and so overwrite pending_
  // while it is still running.
  std::function<void(bool)> callback = pending_;
  callback(granted);
}

bool ZVMediaAuthorizationManager::Refuse(const AuthorizationAlert& alert) {
  const int slot = static_cast<int>(alert.kind);
  if (showing_[slot] || !env_.showAlert) return false;
  // Set before showAlert, because an alert answered within that call clears the flag; set
  // afterwards, it would stay true and block later alerts of this kind.
  showing_[slot] = true;
  // The handler captures this, so the manager must outlive an open alert. The pane address is
  // copied because the alert passed in is a temporary of the caller.
  env_.showAlert(alert, [this, slot, pane = alert.paneUrl](int code) {
    if (code == kAlertFirstButtonReturn && !pane.empty() && env_.openUrl) env_.openUrl(pane);
    showing_[slot] = false;
  });
  return false;
}

bool ZVMediaAuthorizationManager::videoAuthorizationCheck() {
  if (Count(env_.probes.cameraCount) <= 0 || Call(env_.probes.cameraOpens)) return true;
  return Refuse(CameraAlert());
}

bool ZVMediaAuthorizationManager::audioAuthorizationCheck() {
  if (Count(env_.probes.microphoneCount) <= 0 || Call(env_.probes.microphoneOpens)) return true;
  return Refuse(MicrophoneAlert());
}

bool ZVMediaAuthorizationManager::screenRecordAuthorizationCheck(int32_t purpose) {
  // Written on the first check, before the screen is probed and whatever the outcome; the answer
  // below rests on the probe alone.
  if (env_.defaults != nullptr && !env_.defaults->BoolForKey("ScreenRecordAuthorized")) {
    env_.defaults->SetBool("ScreenRecordAuthorized", true);
    env_.defaults->Synchronize();
  }
  if (Call(env_.probes.screenReadable)) return true;
  return Refuse(ScreenAlert(purpose));
}

ZVMediaAuthorizationManager::Probes ZVMediaAuthorizationManager::SystemProbes() {
  Probes probes;
  // The synthetic camera adds one to the count, so a machine without video nodes reports 1 and the
  // check goes on to cameraOpens, which then answers true.
  probes.cameraCount = [] { return static_cast<int64_t>(CameraNodes().size()) + (SyntheticCamera() ? 1 : 0); };
  probes.cameraOpens = [] {
    if (SyntheticCamera()) return true;
    for (const std::string& node : CameraNodes()) {
      if (NodeOpens(node)) return true;
    }
    return false;
  };
  probes.microphoneCount = [] { return static_cast<int64_t>(AlsaCaptureNodes().size()); };
  probes.microphoneOpens = [] {
    for (const std::string& node : AlsaCaptureNodes()) {
      if (NodeOpens(node)) return true;
    }
    return false;
  };
  // Reads one pixel at the origin, so that the answer depends on an actual grab and not just on
  // opening the grabber.
  probes.screenReadable = [] {
    platform::ScreenGrabber grabber;
    if (!grabber.Open(nullptr)) return false;
    uint8_t pixel[4] = {};
    return grabber.Grab(0, 0, 1, 1, pixel);
  };
  return probes;
}

}  // namespace zvshell
