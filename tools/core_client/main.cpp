// zorvex_core_client: the conference core without windows. Logs in as a
// user at the front server, lists the rooms, enters one, optionally moves to
// a group room and back, stays a while and leaves, printing every state
// callback as it happens ("startup.state 3", "startup.result 0", ...).
//
//   zorvex_core_client --front TCP:127.0.0.1:1089; --user alice --password alice-pw --room 101
//       [--entrance LINK] [--room-password PW] [--answer-password PW] [--direct NODE] [--log FILE]
//       [--product FILE] [--stay MS] [--join-group ROUNDS] [--invite USER]
//       [--wait-user ID] [--socks5 HOST:PORT | --http-proxy HOST:PORT] [--reply-timeout MS]
//       [--mic-on 1] [--mute-user ID] [--request-video-param ID [--set-video-size WxH]] [--record 1]
//       [--whiteboard 1]
//       [--upload PATH] [--download NAME DIR] [--share [--share-sound 1]] [--view USER]
//       [--camera synthetic|/dev/videoN] [--camera-size WxH] [--camera-fps N] [--watch-video ID]
//       [--video-log FILE] [--show 1] [--media-share MS]
//
// The room start-up's roads: by default the client logs in, lists the rooms
// and enters the room from the list. --direct NODE enters the room (at that
// room node) straight away, as the user does who starts a meeting without
// the room list: the start-up opens its own login session and logs in on
// the way. --room-password PW is given with the first room login;
// --answer-password PW is typed only when the room asks for its password
// (8457), after which the start-up logs in to the room again with it.
//
// Standard output tells the meeting's story: every state callback with what
// its number means ("startup.state 3 (main session up, room login sent)"),
// each step's outcome ("step enter 0") and, last, one plain line saying
// whether the road succeeded or where it failed. --log FILE sends what the
// libraries print for debugging there instead of mixing it into the story.
//
// --entrance LINK first asks the entrance server at LINK for the platform
// type and the configuration center, as the login window does before the
// user logs in ("entrance.config TYPE ADDRESS").
// --invite USER makes this client (the room's chair) create one group room
// and invite USER to it; --join-group N makes the invited client move to that
// group room and back N times, writing its group state after each return.
// While it stays, the client prints what it sees of the others ("user 1002
// online", "user 1002 group_state 2"). --leave-in-group 1 leaves the
// meeting from the group room after the last move there.
// Meeting commands, each through the running meeting's command interface:
// --mic-on 1 announces this client's microphone as sending; --mute-user ID
// (the chair) waits until that user's microphone sends and mutes it;
// --request-video-param ID asks that user for its camera parameters and
// waits for the answer ("step video_param 0"); with --set-video-size WxH,
// once the user's camera watched with --watch-video drew 10 pictures, it
// sets the answer's first camera to that size ("step set_video_size 0"),
// as a chair's remote settings do.
// --settle MS stays that long in the room (after --wait-user) before the
// steps that follow, e.g. until the others' start-ups are done.
// --mic FILE|tone and --speaker FILE give the client a real audio device
// over the file/tone sound devices: the microphone speaks the WAV file (or
// a tone) and what the loudspeaker plays is recorded into the speaker file.
// --upload PATH puts a local file or folder into the room's file list
// ("file.upload PATH error 0"); --download NAME DIR waits for the list entry
// shown as NAME and downloads it into DIR ("file.download NAME error 0").
// --record 1 records the screen ($DISPLAY, e.g. an Xvfb) with the meeting's
// audio while the client stays in the room, into the Documents folder's
// record folder, and prints the file's path ("recorded N s into PATH").
// --share shares this client's screen ($DISPLAY) with the room through the
// room's sharing server while it stays ("step share 0"), and stops sharing
// before it leaves, telling how many of the watchers' key and pointer
// events reached its X server ("result share input_delivered=N").
// --share-sound 1 (with --share) tells the room that the share has sound
// and sends the microphone's sound (a tone unless --mic names a file) as
// the shared screen's sound (media id 253; the sharing host itself offers
// none of this computer's playback); the share and its sound are announced
// ("step share_sound 0") and, before the share stops, announced as over.
// --view USER watches the desktop that user (an id) shares, through the
// room's sharing server, while it stays ("step view 0"); without a window
// the frames go to a memory window, with --show 1 and a display the
// viewer's real window draws them into a window of its own. The first
// frame prints "view.frame WIDTHxHEIGHT"; then the watcher clicks into the
// middle of the screen and types a word ("view.input N": events sent).
// --whiteboard 1 logs in to the room's whiteboard document server, opens a
// whiteboard and draws a scripted picture ("step whiteboard 0");
// --whiteboard view waits until another participant's picture arrives;
// with --show 1 and a display, the current page of the room's whiteboard
// is drawn by the real page view in a window of its own.
//
// Lines that begin with "result " are for programs that read the story
// (the meeting road's summary): "result audio sent=N received=N
// capture_start_ns=T playback_start_ns=T" (media units handed to and taken
// from the media transport, and when the file sound devices started, on
// the monotonic clock), "result whiteboard role=draw|view shapes=N
// digest=HEX", "result record seconds=N path=PATH" (the path, last, runs to the end of the line).
// --camera synthetic|/dev/videoN gives the client a real video device over
// that camera (synthetic: the program's own moving test pictures), at
// --camera-size (default 640x480) and --camera-fps (default 15); the media
// transport publishes it as soon as it is logged in ("step camera 0").
// --watch-video ID receives that user's camera into a render of the remote
// render manager ("step watch 0"); with --show 1 and a display the render
// draws into a window of its own. --video-log FILE writes a line for each
// picture the camera's processing handed the encoder ("captured N MS 0 WxH"),
// each picture the encoder sent ("sent N MS 0 WxH") and each picture shown
// ("shown N MS PSNR WxH"), N being the synthetic camera's picture number.
// --media-share MS shares a clip as a media share for MS milliseconds of the
// stay: the camera's pictures (the synthetic camera unless --camera names
// one) and the microphone's sound (a tone unless --mic names a file) are
// published as the shared video and audio (media id 240 both) and the room
// is told ("step media_share 0"); when the time is up, or the stay ends
// first, the share is announced as over and unpublished
// ("media_share.stopped").
// Exit status 0 when every step succeeded.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <string>

#include "Client/public_zodivi/ZODivi/waudio/avdevice/wavdevice_module.h"
#include "Client/public_zodivi/ZODivi/filemanager/file_manager.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_component.h"
#include "Client/public_zodivi/ZODivi/WRecord/screen_recorder.h"
#include "Client/public_zodivi/ZODivi/WVncMP/appshare/appshare_module.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_unit_counts.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"
#include "clientcommon/meetingcore/record/conf_recorder.h"
#include "clientcommon/meetingcore/bus/msg_mgr.h"
#include "platform/audio/file_tone_backend.h"
#include "platform/main_run_loop.h"
#include "platform/ui/parent_view.h"
#include "platform/ui/ui_application.h"
#include "vezororod/frameworkobject/framework_object.h"
#include "tools/command_line.h"
#include "tools/core_client/core_client.h"
#include "tools/core_client/file_steps.h"
#include "tools/core_client/files_script.h"
#include "tools/core_client/board_script.h"
#include "tools/core_client/share_script.h"
#include "tools/core_client/video_steps.h"
#include "tools/core_client/whiteboard_script.h"
#include "tools/core_client/whiteboard_window.h"
#include "Client/public_zodivi/ZODivi/WVncMP/mac/view_window_mac.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vnchost/host_desktop.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/mem_window.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/view_connection.h"
#include "Client/public_zodivi/ZODivi/WVncMP/vncview/vnc_view_mp.h"

// Qt last: its keyword macros (slots, signals) would clash with the names
// of the headers above.
#include <QCoreApplication>
#include <QWidget>

#include "platform/ui/gl_video_view.h"

namespace {

// The viewer's frames for --view: a memory window stands in for the
// screen, and its I420 frames are only counted.
struct ViewFrames : vncview::IVNCDataSink {
  int32_t OnImageData(int w, int h, uint32_t, const uint8_t*) override {
    width = w;
    height = h;
    frames++;
    return 0;
  }
  int32_t OnH264Data(const uint8_t*, uint32_t) override { return 0; }
  int32_t OnRectData(const uint8_t*, uint32_t) override { return 0; }
  std::atomic<int> frames{0}, width{0}, height{0};
};
ViewFrames g_view_frames;

vncview::CViewWindow* MakeViewWindow(vncview::CViewWindow::Callback* callback, void* parent,
                                     vncview::ViewerStopSignal*) {
  return new vncview::mem::CViewWindowMem(callback, parent, &g_view_frames);
}

// With --show the shared screen is drawn by the viewer's real window into
// a window on the display; each picture it draws is counted as the memory
// window's are.
class CountedViewWindow : public vncview::CViewWindow {
 public:
  explicit CountedViewWindow(vncview::CViewWindow* shown) : shown_(shown) {}
  void* GetImage() override { return shown_->GetImage(); }
  void SetZoomPercent(int percent) override { shown_->SetZoomPercent(percent); }
  void SetBumpScroll(bool on) override { shown_->SetBumpScroll(on); }
  rfb::PixelFormat GetNativePF() override { return shown_->GetNativePF(); }
  void* GetHandle() override { return shown_->GetHandle(); }
  void SetName(const char* name) override { shown_->SetName(name); }
  void SetEmulate3(bool on) override { shown_->SetEmulate3(on); }
  void SetPointerEventInterval(int ms) override { shown_->SetPointerEventInterval(ms); }
  void SetPF(const rfb::PixelFormat& pf) override { shown_->SetPF(pf); }
  rfb::PixelFormat GetPF() override { return shown_->GetPF(); }
  void SetSize(int width, int height) override {
    width_ = width;
    height_ = height;
    shown_->SetSize(width, height);
  }
  void SetColour(int index, int red, int green, int blue) override { shown_->SetColour(index, red, green, blue); }
  void SetCursor(int width, int height, const rfb::Point& hotspot, void* data, void* mask) override {
    shown_->SetCursor(width, height, hotspot, data, mask);
  }
  void ShowCursor() override { shown_->ShowCursor(); }
  void ServerCutText(const char* text, int length) override { shown_->ServerCutText(text, length); }
  void FillRect(const rfb::Rect& r, uint32_t pixel) override { shown_->FillRect(r, pixel); }
  void ImageRect(const rfb::Rect& r, void* pixels, int encoding) override { shown_->ImageRect(r, pixels, encoding); }
  void CopyRect(const rfb::Rect& r, int src_x, int src_y) override { shown_->CopyRect(r, src_x, src_y); }
  void RefreshWindowPalette(int first, int count) override { shown_->RefreshWindowPalette(first, count); }
  void SetWindowRect(const vncview::ViewRect& rect) override { shown_->SetWindowRect(rect); }
  void GetWindowRect(vncview::ViewRect* rect) override { shown_->GetWindowRect(rect); }
  void SetParentWnd(void* parent) override { shown_->SetParentWnd(parent); }
  void GetWindowSize(vncview::ViewSize* size) override { shown_->GetWindowSize(size); }
  bool CheckViewSize(uint64_t* window_size, int64_t* view_size) override {
    return shown_->CheckViewSize(window_size, view_size);
  }
  void OnDraw() override {
    shown_->OnDraw();
    if (width_ > 0 && height_ > 0) g_view_frames.OnImageData(width_, height_, 0, nullptr);
  }
  void SetViewOption(uint8_t option) override { shown_->SetViewOption(option); }

 private:
  std::unique_ptr<vncview::CViewWindow> shown_;
  int width_ = 0, height_ = 0;
};

vncview::CViewWindow* MakeShownViewWindow(vncview::CViewWindow::Callback* callback, void* parent,
                                          vncview::ViewerStopSignal* stop) {
  return new CountedViewWindow(new vncview::mac::CViewWindowMac(callback, parent, stop));
}

// What the watcher types into the shared screen once it shows: a click in
// its middle, then a word. Returns the events sent.
int ClickAndType(vncview::CVncViewMP* viewer, int width, int height) {
  int sent = 0;
  for (int buttons : {0, 1, 0}) {
    viewer->SendPointer({width / 2, height / 2, buttons});
    ++sent;
  }
  for (char c : std::string("zorvex")) {
    for (bool down : {true, false}) {
      viewer->SendKey({static_cast<uint32_t>(c), down});
      ++sent;
    }
  }
  return sent;
}

struct Options {
  std::string front;
  std::string entrance;
  std::string user;
  std::string password;
  std::string product;
  uint32_t room = 0;
  int stay_ms = 0;
  std::string room_password;
  std::string answer_password;  // typed when the room asks
  std::string direct_node;      // set: enter without the login step and the room list
  std::string log;              // the libraries' own output
  int join_group = 0;  // rounds of joining the group room this client is invited to
  bool leave_in_group = false;  // the last round stays in the group room
  uint32_t invite = 0;
  uint32_t wait_user = 0;
  int settle_ms = 0;  // in the room before the steps
  std::string socks5;
  std::string http_proxy;
  uint32_t reply_timeout_ms = 15000;
  bool mic_on = false;
  bool record = false;
  bool share = false;
  bool share_sound = false;  // with --share: the microphone as the share's sound
  int media_share_ms = 0;    // 0: no media share
  uint32_t view_user = 0;
  uint32_t mute_user = 0;
  uint32_t request_video_param = 0;
  int set_video_width = 0;  // 0: not set
  int set_video_height = 0;
  std::string mic;      // a WAV file, or "tone"
  std::string speaker;  // the WAV file playback is recorded into
  std::string upload;
  std::string download_name;
  std::string download_folder;
  int download_wait_ms = 0;  // for the entry to be listed
  std::string files_script;  // steps on the room's file list (files_script.h)
  std::string board_script;  // steps on the room's whiteboard (board_script.h)
  std::string share_script;  // steps of desktop sharing (share_script.h)
  std::string whiteboard;  // "1": draw, "view": watch
  std::string camera;  // "synthetic" or a V4L2 device path
  int camera_width = 640;
  int camera_height = 480;
  int camera_fps = 15;
  uint32_t watch_video = 0;
  std::string video_log;
  bool show = false;
};

// "1" turns a switch on; any other value leaves it off.
zorvextools::TakeValue On(bool* out) {
  return [out](const char* value) {
    *out = std::string(value) == "1";
    return true;
  };
}

const char kUsage[] =
    "zorvex_core_client --front LINK --user NAME [--password PW] --room ID [OPTIONS]";

std::vector<zorvextools::Option> OptionTable(Options* o) {
  using namespace zorvextools;
  const long kMaxId = 0xFFFFFFFFL;
  return {
      {"--front", Text(&o->front), "LINK", "the front server's link, e.g. \"TCP:127.0.0.1:1089;\" (required)"},
      {"--user", Text(&o->user), "NAME", "the user to log in as (required)"},
      {"--password", Text(&o->password), "PW", "the user's password (none: log in as a guest)"},
      {"--room", Number(1, kMaxId, &o->room), "ID", "the room to enter (required)"},
      {"--room-password", Text(&o->room_password), "PW", "the room's password, given with the first room login"},
      {"--answer-password", Text(&o->answer_password), "PW", "typed only when the room asks for its password"},
      {"--direct", Text(&o->direct_node, false), "NODE", "enter the room at this room node without the room list"},
      {"--entrance", Text(&o->entrance), "LINK", "ask this entrance server for the platform first"},
      {"--socks5", Text(&o->socks5), "HOST:PORT", "connect through this SOCKS5 proxy"},
      {"--http-proxy", Text(&o->http_proxy), "HOST:PORT", "connect through this HTTP CONNECT proxy"},
      {"--reply-timeout", Number(1, 3600L * 1000, &o->reply_timeout_ms), "MS",
       "how long each request waits for the server's reply (default 15000)"},
      {"--product", Text(&o->product), "FILE", "the product file (default: one the driver writes)"},
      {"--log", Text(&o->log, false), "FILE", "send what the libraries print there, keeping the story apart"},
      {"--stay", Number(0, 24L * 3600 * 1000, &o->stay_ms), "MS", "stay this long in the room before leaving"},
      {"--wait-user", Number(1, kMaxId, &o->wait_user), "ID", "wait until this user is in the room too"},
      {"--settle", Number(0, 3600L * 1000, &o->settle_ms), "MS", "stay this long before the steps that follow"},
      {"--invite", Number(1, kMaxId, &o->invite), "USER", "(the chair) create a group room and invite USER"},
      {"--join-group", Number(0, 1000, &o->join_group), "ROUNDS", "move to the group room invited to and back"},
      {"--leave-in-group", On(&o->leave_in_group), "1", "leave the meeting from the group room"},
      {"--mic-on", On(&o->mic_on), "1", "announce this client's microphone as sending"},
      {"--mute-user", Number(1, kMaxId, &o->mute_user), "ID", "(the chair) mute that user once it sends"},
      {"--request-video-param", Number(1, kMaxId, &o->request_video_param), "ID",
       "ask that user for its camera parameters"},
      {"--mic", Text(&o->mic), "FILE|tone", "speak this WAV file (or a tone) into the meeting"},
      {"--speaker", Text(&o->speaker), "FILE", "record what the loudspeaker plays into this WAV file"},
      {"--record", On(&o->record), "1", "record the screen ($DISPLAY) with the meeting's audio to MP4"},
      {"--whiteboard", [o](const char* value) {
         o->whiteboard = value;
         return o->whiteboard == "1" || o->whiteboard == "view" || o->whiteboard == "0";
       }, "1|view", "draw a scripted picture on the room's whiteboard (1) or wait for one (view)"},
      {"--upload", Text(&o->upload), "PATH", "put a local file or folder (at most 4 GiB) into the room's file list"},
      {"--files-script", Text(&o->files_script), "FILE", "run the steps of this file on the room's file list"},
      {"--board-script", Text(&o->board_script), "FILE", "run the steps of this file on the room's whiteboard"},
      {"--share-script", Text(&o->share_script), "FILE", "run the steps of this file on desktop sharing"},
      {"--download-wait", Number(0, 24L * 3600 * 1000, &o->download_wait_ms), "MS",
       "with --download, wait up to this long for the entry to be listed (default 0: fail at once)"},
      {"--view", Number(1, kMaxId, &o->view_user), "USER", "watch the screen that user shares"},
      {"--share-sound", On(&o->share_sound), "1",
       "with --share, send the microphone's sound (a tone by default) as the shared screen's sound"},
      {"--media-share", Number(1, 24L * 3600 * 1000, &o->media_share_ms), "MS",
       "share the camera's pictures and the microphone's sound as a media share for MS of the stay"},
      {"--camera", Text(&o->camera), "synthetic|/dev/videoN", "publish this camera"},
      {"--camera-size", [o](const char* value) {
         return std::sscanf(value, "%dx%d", &o->camera_width, &o->camera_height) == 2 && o->camera_width > 0 &&
                o->camera_height > 0 && o->camera_width <= 4096 && o->camera_height <= 2304;
       }, "WxH", "the camera's picture size (default 640x480)"},
      {"--camera-fps", Number(1, 60, &o->camera_fps), "N", "the camera's pictures per second (default 15)"},
      {"--watch-video", Number(1, kMaxId, &o->watch_video), "ID", "receive and draw that user's camera"},
      {"--set-video-size", [o](const char* value) {
         return std::sscanf(value, "%dx%d", &o->set_video_width, &o->set_video_height) == 2 &&
                o->set_video_width >= 16 && o->set_video_height >= 16 && o->set_video_width <= 8192 &&
                o->set_video_height <= 8192;
       }, "WxH", "with --request-video-param and --watch-video, set that user's camera to this size"},
      {"--video-log", Text(&o->video_log), "FILE", "log each picture captured, sent and shown"},
      {"--show", On(&o->show), "1", "draw what is received into windows (needs a display)"},
  };
}

std::string Help() {
  Options unused;
  std::vector<zorvextools::HelpLine> lines = zorvextools::HelpLines(OptionTable(&unused));
  // The switches the table does not hold, beside their kin.
  auto after = [&](const std::string& option, zorvextools::HelpLine line) {
    auto at = std::find_if(lines.begin(), lines.end(),
                           [&](const zorvextools::HelpLine& l) { return l.usage.rfind(option + " ", 0) == 0; });
    lines.insert(at == lines.end() ? at : at + 1, std::move(line));
  };
  after("--upload", {"--download NAME DIR", "download the room's file list entry NAME into the folder DIR"});
  after("--view", {"--share", "share this client's screen ($DISPLAY) with the room while it stays"});
  lines.push_back({"--help", "print this help and exit"});
  return zorvextools::HelpText(
      kUsage,
      "The conference core without windows: logs in at the front server, enters a room, takes the\n"
      "steps its options ask for and leaves, telling the meeting's story on standard output (each\n"
      "state, each step's outcome with what it means, and a last line saying whether the road went\n"
      "through). Exit status 0 when every step succeeded, 1 when one failed, 2 for a bad command line;\n"
      "SIGINT or SIGTERM ends any wait at once and the client leaves the room.",
      {{"Options", lines}},
      {"zorvex_core_client --front \"TCP:127.0.0.1:1089;\" --user alice --password alice-pw --room 101 --stay 5000",
       "zorvex_core_client --front \"TCP:127.0.0.1:1089;\" --user bob --password bob-pw --room 101 "
       "--download notes.pdf /tmp/received"});
}

zorvextools::ParseResult Parse(int argc, char** argv, Options* o, std::string* error) {
  using namespace zorvextools;
  // --download NAME DIR takes two values, --share none.
  auto special = [o](int argc, char** argv, int i) {
    if (std::string(argv[i]) == "--share") {
      o->share = true;
      return 1;
    }
    if (std::string(argv[i]) != "--download") return 0;
    if (i + 2 >= argc) return -1;
    o->download_name = argv[i + 1];
    o->download_folder = argv[i + 2];
    return 3;
  };
  const ParseResult parsed = ParseCommandLine(argc, argv, OptionTable(o), special, error);
  if (parsed != ParseResult::kOk) return parsed;
  std::string missing;
  if (o->front.empty()) missing += " --front";
  if (o->user.empty()) missing += " --user";
  if (o->room == 0) missing += " --room";
  if (!missing.empty()) {
    *error = "missing" + missing;
    return ParseResult::kRefused;
  }
  if (!o->download_name.empty() && o->download_folder.empty()) {
    *error = "--download needs a folder: --download NAME DIR";
    return ParseResult::kRefused;
  }
  if (o->share_sound && !o->share) {
    *error = "--share-sound needs --share";
    return ParseResult::kRefused;
  }
  // A media share shows a camera's pictures: the program's own unless one
  // is named.
  if (o->media_share_ms > 0 && o->camera.empty()) o->camera = "synthetic";
  return ParseResult::kOk;
}

// A product file for the client. Audio is on so that the room start-up
// creates the media transport and logs it in to the media server (without
// the device module the audio device is skipped); video is on when the
// client sends or receives camera video; the whiteboard when it draws or
// watches one (the start-up then creates the room's whiteboard component).
std::string WriteProduct(const std::string& folder, bool video, bool whiteboard) {
  const std::string path = folder + "/config.xml";
  std::ofstream out(path);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><Version>1.0.0.0</Version><ProductID>ZC</ProductID>"
         "<ProductName>zorvex</ProductName><TerminalType>31</TerminalType><FrontSrvAppID>20</FrontSrvAppID>"
         "<RoomAppID>11</RoomAppID><EntranceSrvAppID>22</EntranceSrvAppID><EnableAudio>1</EnableAudio>"
         "<EnableVideo>" << (video ? 1 : 0) << "</EnableVideo><EnableWB>" << (whiteboard ? 1 : 0) << "</EnableWB>"
         "</root>";
  return path;
}

bool SplitHostPort(const std::string& text, std::string* host, uint16_t* port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  *host = text.substr(0, colon);
  *port = static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1));
  return !host->empty() && *port != 0;
}

volatile sig_atomic_t g_Stop = 0;  // the signal that asked the driver to stop
void OnSignal(int number) { g_Stop = number; }

// Where the meeting's story goes: standard output, or what it was before
// --log took standard output for the libraries' own lines.
FILE* g_Story = stdout;

void Tell(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Tell(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(g_Story, format, args);
  va_end(args);
  std::fputc('\n', g_Story);
  std::fflush(g_Story);
}

// The media ids a sharer publishes its shared screen's sound and its media
// share's audio and video under.
constexpr uint8_t kShareSoundMediaID = 253;
constexpr uint8_t kMediaShareMediaID = 240;

// --media-share: this client's camera and microphone published as a media
// share's video and audio, and the room told (the media-share state 2 with
// both ids), until Stop tells it the share is over (all 0) and unpublishes
// them. The camera keeps its own publication too; the transport sends the
// same coded pictures on both.
class MediaShareClip {
 public:
  MediaShareClip(CoreClient* client, uint32_t me) : client_(client), me_(me) {}
  ~MediaShareClip() { Stop(); }
  MediaShareClip(const MediaShareClip&) = delete;
  MediaShareClip& operator=(const MediaShareClip&) = delete;

  // 0 once published and announced, else 1 (nothing left published).
  int Start() {
    IMultiAVMP* transport = client_->Data().GetMultiAVMP();
    IAudioDevice* audio = client_->Data().AvData().GetAudioDevice();
    IVideoDevice* camera = client_->Data().AvData().GetVideoDevice(0);
    if (transport == nullptr || audio == nullptr || camera == nullptr || client_->MainAction() == nullptr) return 1;
    if (transport->AddSource(MULTIAV_MEDIATYPE_AUDIO, kMediaShareMediaID, audio) < 0) return 1;
    if (transport->AddSource(MULTIAV_MEDIATYPE_VIDEO, kMediaShareMediaID, camera) < 0) {
      transport->RemoveSource(MULTIAV_MEDIATYPE_AUDIO, kMediaShareMediaID);
      return 1;
    }
    // The camera's own limits bound the shared video too.
    ClientConfig config;
    if (IConfConfig* conf = client_->Data().GetConfConfig()) conf->ReadClientConfig(config);
    const VideoMaxParam max{config.config.dwVideoWidth, config.config.dwVideoHeight, config.config.dwVideoFrameRate,
                            config.config.dwVideoBitrate * 1000u};
    transport->SetVideoSourceMaxParam(kMediaShareMediaID, &max);
    sharing_ = true;
    if (client_->MainAction()->UserMediaShare(me_, kMediaShareMediaID, kMediaShareMediaID, 2) != 0) {
      Stop();
      return 1;
    }
    return 0;
  }

  void Stop() {
    if (!sharing_) return;
    sharing_ = false;
    if (client_->MainAction() != nullptr) client_->MainAction()->UserMediaShare(me_, 0, 0, 0);
    if (IMultiAVMP* transport = client_->Data().GetMultiAVMP()) {
      transport->RemoveSource(MULTIAV_MEDIATYPE_VIDEO, kMediaShareMediaID);
      transport->RemoveSource(MULTIAV_MEDIATYPE_AUDIO, kMediaShareMediaID);
    }
    Tell("media_share.stopped");
  }

  bool sharing() const { return sharing_; }

 private:
  CoreClient* client_;
  uint32_t me_;
  bool sharing_ = false;
};

// What a start-up or switch progress value means.
const char* StateMeaning(int state) {
  switch (state) {
    case 2: return "session requested";
    case 3: return "main session up, room login sent";
    case 4: return "waiting in the locked room";
    case 5: return "room login accepted";
    case 6: return "audio devices";
    case 7: return "video devices";
    case 8: return "devices done";
    case 9: return "group room's session requested";
    case 10: return "return to the main room started";
    default: return nullptr;
  }
}

// What a step's or an action's result means (0: done).
const char* ResultMeaning(int result) {
  switch (result) {
    case 0: return nullptr;
    case 4098: return "in the room, but the media transport did not log in";
    case 4100: return "no reply in time";
    case 8193: return "wrong user password";
    case 8194: return "unknown user";
    case 8195: return "the service found the request malformed";
    case 8450: return "no such room";
    case 8451: return "not logged in";
    case 8452: return "the room refused the token";
    case 8453: return "wrong room password";
    case 8454: return "the room has no service list";
    case 8457: return "the room asks for its password";
    case 8470: return "the room is full";
    case CoreClient::kSessionCreateFailed: return "the session could not be opened";
    case CoreClient::kSessionClosed: return "the session closed";
    case CoreClient::kNoOutcome: return "no outcome within the step's time";
    default: return nullptr;
  }
}

// A recorded line as the story tells it: progress values and failure codes
// with their meaning, the entrance's answer with what it is.
std::string Annotated(const std::string& line) {
  const size_t space = line.find(' ');
  if (space == std::string::npos) return line;
  const std::string head = line.substr(0, space);
  const char* meaning = nullptr;
  auto ends_with = [&](const char* tail) {
    const size_t n = std::strlen(tail);
    return head.size() > n && head.compare(head.size() - n, n, tail) == 0;
  };
  if (ends_with(".state")) meaning = StateMeaning(std::atoi(line.c_str() + space + 1));
  if (ends_with(".result") || ends_with(".failed")) meaning = ResultMeaning(std::atoi(line.c_str() + space + 1));
  if (head == "entrance.config") meaning = "platform type and configuration center as the entrance names them; nothing is fetched from there yet";
  return meaning ? line + " (" + meaning + ")" : line;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  switch (Parse(argc, argv, &options, &error)) {
    case zorvextools::ParseResult::kHelp:
      std::fputs(Help().c_str(), stdout);
      return 0;
    case zorvextools::ParseResult::kRefused:
      std::fprintf(stderr, "zorvex_core_client: %s\nusage: %s\n(--help tells every option)\n", error.c_str(),
                   kUsage);
      return 2;
    case zorvextools::ParseResult::kOk:
      break;
  }
  if (options.set_video_width != 0 &&
      (options.request_video_param == 0 || options.watch_video != options.request_video_param)) {
    std::fprintf(stderr, "zorvex_core_client: --set-video-size needs --request-video-param and --watch-video of the "
                         "same user\nusage: %s\n", kUsage);
    return 2;
  }
  // The component modules the core creates by class id in a room.
  FWAddComponentEntry(ZVDll_WMultiAVMP);
  // With a microphone or loudspeaker named, the real audio device serves
  // the meeting over the file/tone sound devices: a WAV file or a tone as
  // microphone, playback recorded into a WAV file.
  if (!options.mic.empty() || !options.speaker.empty()) {
    setenv("ZORVEX_AUDIO_BACKEND", "file", 1);
    if (!options.mic.empty() && options.mic != "tone") setenv("ZORVEX_AUDIO_CAPTURE_FILE", options.mic.c_str(), 1);
    if (!options.speaker.empty()) setenv("ZORVEX_AUDIO_PLAYBACK_FILE", options.speaker.c_str(), 1);
    FWAddComponentEntry(ZVDll_WAVDevice);
  }
  // Camera video takes the device module too (the video device and the
  // render manager live there), and a shared screen's sound the audio
  // device; without a microphone or loudspeaker named, the audio device
  // runs on the tone back end, never the machine's sound.
  if ((!options.camera.empty() || options.watch_video != 0 || options.share_sound) && options.mic.empty() &&
      options.speaker.empty()) {
    setenv("ZORVEX_AUDIO_BACKEND", "file", 1);
    FWAddComponentEntry(ZVDll_WAVDevice);
  }
  if (options.camera == "synthetic") setenv("ZORVEX_SYNTHETIC_CAMERA", "1", 1);
  FWAddComponentEntry(ZVDll_FileManager2);
  FWAddComponentEntry(ZVDll_FileMP2);
  // The room's whiteboard, for --whiteboard.
  AddWhiteboardModule();
  // The desktop-sharing components, for --share and --view.
  FWAddComponentEntry(ZVDll_AppShare);
  // The screen recorder, for --record (the device module will offer it).
  FWAddComponentEntry(ZVDll_WAVRecord);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!options.log.empty()) {
    // The story keeps the original standard output; the libraries' lines
    // (printed on standard output) go to the log file.
    const int log = open(options.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int story = log < 0 ? -1 : dup(STDOUT_FILENO);
    if (log < 0 || story < 0 || dup2(log, STDOUT_FILENO) < 0) {
      std::fprintf(stderr, "zorvex_core_client: cannot write the log %s: %s\n", options.log.c_str(),
                   std::strerror(errno));
      return 1;
    }
    close(log);
    g_Story = fdopen(story, "w");
    if (g_Story == nullptr) g_Story = stderr;
  }

  // The run folder goes inside the data folder when one is given (the test
  // command gives each run its own and removes it whole), so a driver that a
  // test had to kill leaves nothing behind in /tmp.
  const char* data_dir = std::getenv("ZORVEX_DATA_DIR");
  std::string dir = std::string(data_dir != nullptr && *data_dir != '\0' ? data_dir : "/tmp") +
                    "/zorvex_core_clientXXXXXX";
  if (mkdtemp(dir.data()) == nullptr) {
    std::fprintf(stderr, "zorvex_core_client: cannot make a run folder in %s: %s\n",
                 data_dir != nullptr && *data_dir != '\0' ? data_dir : "/tmp", std::strerror(errno));
    return 1;
  }
  const std::string folder = dir;
  const bool draws = options.whiteboard == "1" || options.whiteboard == "view" || !options.board_script.empty();
  const std::string product =
      options.product.empty() ? WriteProduct(folder, !options.camera.empty() || options.watch_video != 0, draws)
                              : options.product;

  int status = 0;
  std::string failure;  // the first step that failed, told in the last line
  std::string success;  // what the road did, told in the last line
  {
    platform::MainRunLoop loop;
    // The components post to the main loop (the file manager moves its
    // session and transfer events there).
    loop.MakeMain();
    // --show: Qt on the main thread, its events handled with every turn of
    // the main loop below.
    std::unique_ptr<platform::ui::UiApplication> ui;
    if (options.show && platform::ui::UiApplication::HasDisplay()) {
      ui = std::make_unique<platform::ui::UiApplication>(argc, argv, loop);
      if (!ui->Ok()) ui.reset();
    }
    // --show --view: the window the shared screen is drawn in. The viewer's
    // view inside it is removed through the main loop after the viewer
    // stops, so the window outlives the conference core and goes only once
    // that removal ran.
    std::unique_ptr<QWidget> view_window;
    platform::ui::ParentViewRef view_parent;
    // --show --whiteboard: the room's whiteboard in a window of its own; it
    // outlives the whiteboard component that tells it what to show.
    std::unique_ptr<WhiteboardWindow> whiteboard_window;
    auto turn = [&](std::chrono::milliseconds wait) {
      loop.RunOnce(wait);
      if (ui) QCoreApplication::processEvents();
    };
    MsgMgr bus(loop.GetHandle());
    CoreClient client(&bus, turn);
    client.SetEcho([](const std::string& line) { Tell("%s", Annotated(line).c_str()); });
    client.SetReplyTimeoutMs(options.reply_timeout_ms);
    // A stop signal ends every wait of the steps at once.
    client.SetStopped([] { return g_Stop != 0; });
    if (!client.Start(product, folder)) {
      failure = "because the conference core did not start";
      status = 1;
    } else {
      Tell("ready: core started");
      // A deployment's configuration centre switches on the asking for
      // lost media units again (on UDP links); the loopback service has no
      // such centre, so the driver sets the key as the application would,
      // before the media transport starts and reads it.
      // (The centre is asked for directly and given back at once: the
      // container's channel would hold it past the framework's release.)
      void* centre = nullptr;
      if (IComponentFactory* factory = client.Data().GetComponentFactory();
          factory != nullptr && factory->QueryInterface(IID_IConfigCenter, &centre) >= 0 && centre != nullptr) {
        static_cast<IConfigCenter*>(centre)->Set("zodivi.trans.qos.nack", "true");
        static_cast<IConfigCenter*>(centre)->Release();
      }
      client.SetLogin(options.front, options.user, options.password, options.room_password);
      std::string host;
      uint16_t port = 0;
      if (!options.socks5.empty() && SplitHostPort(options.socks5, &host, &port))
        client.SetProxy(WNET_PROXY_SOCKS5, host, port);
      if (!options.http_proxy.empty() && SplitHostPort(options.http_proxy, &host, &port))
        client.SetProxy(WNET_PROXY_HTTP, host, port);
      auto step = [&](const char* what, int result, const char* meaning = nullptr) {
        if (meaning == nullptr) meaning = ResultMeaning(result);
        Tell("step %s %d%s%s%s", what, result, meaning ? " (" : "", meaning ? meaning : "", meaning ? ")" : "");
        if (result != 0 && status == 0) {
          status = 1;
          failure = std::string("at step ") + what + ": " + std::to_string(result) +
                    (meaning ? std::string(", ") + meaning : std::string());
        }
        return result == 0;
      };
      bool ready = options.entrance.empty() || step("entrance", client.RequestEntrance(options.entrance));
      if (ready && options.direct_node.empty()) ready = step("login", client.Login()) && step("rooms", client.ListRooms());
      if (ready) {
        int entered = client.Enter(options.room, options.direct_node);
        if (entered == 8457 && !options.answer_password.empty()) {
          Tell("room %u asks for its password: typing the one given", options.room);
          entered = client.AnswerRoomPassword(options.answer_password);
        }
        // 4098: in the room without the media transport (not built yet).
        step("enter", entered == 4098 ? 0 : entered);
        if (entered == 0 || entered == 4098) {
          Tell("entered room %u as user %u", options.room, client.Users().GetLocalUserID());
          if (options.wait_user != 0)
            step("sees", client.PumpUntil([&] { return client.Sees(options.wait_user); }) ? 0 : 1);
          for (const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.settle_ms);
               !g_Stop && std::chrono::steady_clock::now() < settled;)
            loop.RunOnce(std::chrono::milliseconds(20));
          const uint32_t me = client.Users().GetLocalUserID();
          coreclient::FileWaits file_waits;
          file_waits.pump = turn;
          file_waits.stopped = [] { return g_Stop != 0; };
          file_waits.login = std::chrono::milliseconds(options.reply_timeout_ms);
          file_waits.listed = std::chrono::milliseconds(options.download_wait_ms);
          if (!options.upload.empty()) {
            const int uploaded = coreclient::UploadToRoom(client.Data(), file_waits, options.upload);
            step("upload", uploaded, coreclient::FileResultMeaning(uploaded, true));
          }
          if (!options.download_name.empty()) {
            const int downloaded = coreclient::DownloadFromRoom(client.Data(), file_waits, options.download_name,
                                                                options.download_folder);
            step("download", downloaded, coreclient::FileResultMeaning(downloaded, false));
          }
          if (!options.files_script.empty()) {
            coreclient::RoadWait wait{turn, [] { return g_Stop != 0; }, std::chrono::minutes(2)};
            step("files", coreclient::RunFilesScript(client.Data(), me, folder, wait, options.files_script,
                                                     [](const std::string& line) { Tell("%s", line.c_str()); }));
          }
          if (options.mic_on) step("mic", client.MainAction() ? client.MainAction()->UserAudioState(me, 0, 2) : 1);
          if (options.mute_user != 0) {
            // Muting is a change only once the microphone sends.
            auto sending = [&] {
              RoomUserInfo user;
              return client.Users().GetUser(options.mute_user, user) && user.audioChannel.bState == 2;
            };
            const bool heard = client.PumpUntil(sending);
            step("mute", heard && client.MainAction() ? client.MainAction()->UserAudioState(options.mute_user, 0, 0)
                                                      : 1);
          }
          if (options.request_video_param != 0) {
            const std::string answer = "main.video_param_rep " + std::to_string(options.request_video_param) + " ";
            auto answered = [&] {
              for (const std::string& line : client.Lines())
                if (line.rfind(answer, 0) == 0) return true;
              return false;
            };
            const int sent =
                client.MainAction() ? client.MainAction()->VideoParamReq(me, options.request_video_param) : 1;
            step("video_param", sent == 0 && client.PumpUntil(answered) ? 0 : 1);
          }
          if (options.whiteboard == "1" || options.whiteboard == "view") {
            // The document goes to the debug output; the result line to the story.
            auto echo = [](const std::string& line) {
              if (line.rfind("result ", 0) == 0) {
                Tell("%s", line.c_str());
              } else {
                std::printf("%s\n", line.c_str());
              }
            };
            auto pump = [&](const std::function<bool()>& done) { return client.PumpUntil(done); };
            if (ui) {
              whiteboard_window =
                  std::make_unique<WhiteboardWindow>(loop.GetHandle(), "zorvex: whiteboard of " + options.user);
              whiteboard_window->widget()->show();
            }
            auto room = [&](IMultiWhiteBoardNotify* notify) -> IWMultiWhiteBoard* {
              if (whiteboard_window) notify = whiteboard_window->Tee(notify);
              return client.Data().GetWhiteBoard() ? client.Data().CreateWhiteBoard(notify) : nullptr;
            };
            step("whiteboard", options.whiteboard == "1"
                                   ? DrawScriptedWhiteboard(room, pump, echo)
                                   : WatchWhiteboard(room, kScriptedWhiteboardShapes, pump, echo));
          }
          if (!options.board_script.empty()) {
            coreclient::RoadWait wait{turn, [] { return g_Stop != 0; }, std::chrono::minutes(2)};
            auto room = [&](IMultiWhiteBoardNotify* notify) -> IWMultiWhiteBoard* {
              return client.Data().GetWhiteBoard() ? client.Data().CreateWhiteBoard(notify) : nullptr;
            };
            auto files = [&] { return client.Data().RoomFiles(); };
            step("board", coreclient::RunBoardScript(room, files, wait, options.board_script, [](const std::string& line) {
                   Tell("%s", line.c_str());
                 }));
          }
          if (!options.share_script.empty()) {
            coreclient::RoadWait wait{turn, [] { return g_Stop != 0; }, std::chrono::seconds(45)};
            coreclient::ShareRoom share_room;
            share_room.start_host = [&](const VNCHostConfig& config) { return client.Data().StartVncHost(config); };
            share_room.stop_host = [&] { client.Data().StopVncHost(); };
            share_room.start_view = [&](uint32_t user, const VNCViewConfig_S& config) {
              vncview::CVNCViewConnection::SetPlatformWindowFactory(&MakeViewWindow);
              return dynamic_cast<vncview::CVncViewMP*>(client.Data().StartVncView(user, 0, config));
            };
            share_room.stop_view = [&] { client.Data().StopVncView(); };
            share_room.pictures = [] {
              return coreclient::ViewPictures{static_cast<uint64_t>(g_view_frames.frames.load()),
                                              g_view_frames.width.load(), g_view_frames.height.load()};
            };
            step("share_script", coreclient::RunShareScript(share_room, wait, options.share_script,
                                                             [](const std::string& line) { Tell("%s", line.c_str()); }));
          }
          if (options.invite != 0) {
            GroupRoomInfo group;
            group.strTheme = "Breakout";
            group.dwMaxUserCount = 8;
            group.bEnableJoin = 1;
            group.bEnableLeave = 1;
            group.mapUser[options.invite].bUserRight = 2;
            CConfMsgProcessor& writer = client.Data().GetMsgWriter();
            writer.SetSessionID(client.Data().GetMainSessionID());
            writer.WriteCreateGroupRoom({group});
            uint32_t created = 0;
            client.PumpUntil([&] {
              if (!client.Data().GroupRooms().empty()) created = client.Data().GroupRooms().begin()->first;
              return created != 0;
            });
            if (step("group_created", created != 0 ? 0 : 1)) {
              writer.SetSessionID(client.Data().GetMainSessionID());
              writer.WriteEnterGroupRoomReq(created, group.mapUser);
              Tell("invited %u to group room %u", options.invite, created);
            }
          }
          uint32_t group_id = 0;
          if (options.join_group > 0) {
            // An invitation names the group room's server; an announcement
            // of a new group room alone does not.
            auto invited = [&] {
              for (const auto& [id, room] : client.Data().GroupRooms())
                if (!room.strSrvAddr.empty()) group_id = id;
              return group_id != 0;
            };
            client.PumpUntil(invited);
            step("invited", group_id != 0 ? 0 : 1);
          }
          for (int round = 0; group_id != 0 && round < options.join_group && status == 0; ++round) {
            const int group = client.SwitchToGroup(group_id);
            if (!step("group", group == 4098 ? 0 : group)) break;
            if (options.leave_in_group && round + 1 == options.join_group) break;
            const int back = client.SwitchToMain();
            if (!step("main", back == 4098 ? 0 : back)) break;
            // Still working after the return: a command reaches the room.
            CConfMsgProcessor& writer = client.Data().GetMsgWriter();
            step("command", writer.WriteUserGroupState(me, 0));
          }
          IConfRecorder* recorder = nullptr;
          if (options.record) {
            // The whole screen as MP4, with the meeting's audio when the
            // audio device offers its play mix.
            RecordParam record;
            if (IConfConfig* config = client.Data().GetConfConfig()) {
              config->ReadRecordParam(record);
              record.nRecordType = confrecord::kRecordTypeMP4;
              record.nRecordRect = confrecord::kRecordRectScreen;
              config->WriteRecordParam(record);
            }
            const int started = client.Data().GetConfRecorder()->StartRecord();
            if (step("record", started == confrecord::kStartOk ? 0 : (started == 0 ? 1 : started)))
              recorder = client.Data().GetConfRecorder();
          }
          bool sharing = false;
          if (options.share) {
            // The whole screen, without the computer's sound.
            VNCHostConfig share;
            share.bShareSound = 0;
            sharing = step("share", client.Data().StartVncHost(share) != nullptr ? 0 : 1);
          }
          // --share-sound: the microphone published as the shared screen's
          // sound, and the share announced with it, as a sharer whose
          // computer plays something is.
          bool sharing_sound = false;
          if (sharing && options.share_sound) {
            IMultiAVMP* transport = client.Data().GetMultiAVMP();
            IAudioDevice* audio = client.Data().AvData().GetAudioDevice();
            const bool published = transport != nullptr && audio != nullptr &&
                                   transport->AddSource(MULTIAV_MEDIATYPE_AUDIO, kShareSoundMediaID, audio) >= 0;
            CConfMsgProcessor& writer = client.Data().GetMsgWriter();
            writer.SetSessionID(client.Data().GetMainSessionID());
            sharing_sound = step("share_sound", !published ? 1 : writer.WriteUserVNCState(me, 2, kShareSoundMediaID),
                                 published ? nullptr : "the sound could not be published");
            if (!sharing_sound && published) transport->RemoveSource(MULTIAV_MEDIATYPE_AUDIO, kShareSoundMediaID);
          }
          // --view: the shared screen in a memory window, or with --show
          // in a window of its own through the viewer's real window; the
          // watcher's keyboard and mouse go to the sharer.
          bool viewing = false;
          vncview::CVncViewMP* viewer = nullptr;
          if (options.view_user != 0) {
            VNCViewConfig_S view_config;
            view_config.bSendKeyboardEvent = 1;
            view_config.bSendPointerEvent = 1;
            if (ui) {
              view_window = std::make_unique<QWidget>();
              view_window->setWindowTitle(QString("zorvex: screen of user %1").arg(options.view_user));
              view_window->resize(960, 540);
              view_window->show();
              view_parent.Reset(platform::ui::ParentView::CreateForWidget(view_window.get()));
              view_parent.get()->Release();
              view_config.hWndParent = view_parent.get()->AsHandle();
            }
            vncview::CVNCViewConnection::SetPlatformWindowFactory(ui ? &MakeShownViewWindow : &MakeViewWindow);
            IVncViewMP* started = client.Data().StartVncView(options.view_user, 0, view_config);
            viewer = dynamic_cast<vncview::CVncViewMP*>(started);
            viewing = step("view", started != nullptr ? 0 : 1);
          }
          bool told_frame = false;
          // Camera video: this client's camera published, another's shown.
          std::unique_ptr<coreclient::PictureLog> sent_log, shown_log;
          std::unique_ptr<coreclient::SentFrames> sent_frames;
          std::unique_ptr<coreclient::PictureLog> captured_log;
          IVideoRenderManager* preview = nullptr;
          uint32_t preview_render = 0;
          IVideoDevice* sent_source = nullptr;
          IVideoRenderManager* remote = nullptr;
          uint32_t watch_render = 0;
          WBASE_NOTIFY quiet;
          std::memset(&quiet, 0, sizeof quiet);
          if (!options.camera.empty()) {
            IVideoDevice* camera = client.Data().AvData().GetVideoDevice(0);
            int index = camera != nullptr ? coreclient::FindCamera(camera, options.camera) : -1;
            if (index >= 0) {
              Video_Param param;
              camera->GetParam(&param);
              coreclient::SetCameraParam(&param, index, options.camera_width, options.camera_height, options.camera_fps);
              if (camera->SetParam(&param) < 0) index = -1;
            }
            if (step("camera", index >= 0 ? 0 : 1) && !options.video_log.empty()) {
              sent_log = std::make_unique<coreclient::PictureLog>(options.video_log, "sent", false);
              sent_frames = std::make_unique<coreclient::SentFrames>(sent_log.get());
              sent_source = camera;
              camera->AddDataSink(sent_frames.get(), 0);
              // The pictures as the camera's processing hands them to the
              // encoder, through a preview render that draws nowhere.
              captured_log = std::make_unique<coreclient::PictureLog>(options.video_log, "captured", false);
              preview = client.Data().GetLocalRenderManager(0);
              if (preview != nullptr && preview->AddRender(nullptr, &quiet, &preview_render) >= 0)
                preview->SetRawDataCallback(preview_render, captured_log.get(), &coreclient::PictureLog::OnPicture);
            }
          }
          // The watched camera is drawn into a memory target of the camera
          // size (whose window size the sender adapts to); every picture
          // drawn is logged.
          platform::ui::ParentViewRef watch_view;
          std::unique_ptr<QWidget> watch_window;
          if (options.watch_video != 0) {
            const bool present = client.PumpUntil([&] { return client.Sees(options.watch_video); });
            remote = client.Data().GetRemoteRenderManager();
            bool receiving = false;
            // With --show, a window of its own through the real view;
            // else the memory target, whose pictures are logged.
            platform::ui::ParentView* view = nullptr;
            if (ui) {
              watch_window = std::make_unique<QWidget>();
              watch_window->setWindowTitle(QString("zorvex: user %1").arg(options.watch_video));
              watch_window->resize(options.camera_width, options.camera_height);
              watch_window->show();
              view = platform::ui::ParentView::CreateForWidget(watch_window.get());
            } else {
              view = platform::ui::ParentView::CreateMemory(options.camera_width, options.camera_height);
            }
            watch_view.Reset(view);
            view->Release();
            shown_log = std::make_unique<coreclient::PictureLog>(options.video_log, "shown", true);
            if (platform::ui::MemoryTarget* target = view->memory()) {
              coreclient::PictureLog* log = shown_log.get();
              target->SetObserver([target, log](uint64_t, int, int) {
                const platform::ui::MemoryTarget::Frame frame = target->LastFrame();
                log->AddArgb(frame.pixels.data(), frame.width, frame.height);
              });
            }
            if (present && remote != nullptr && remote->AddRender(view->AsHandle(), &quiet, &watch_render) >= 0)
              receiving = client.Data().StartRecvVideo(options.watch_video, watch_render, 0);
            step("watch", receiving ? 0 : 1);
          }
          // --media-share: the camera and the microphone published as the
          // shared video and audio, the room told; over when its time is up.
          MediaShareClip media_share(&client, me);
          if (options.media_share_ms > 0) {
            const int started = media_share.Start();
            step("media_share", started, started == 0 ? nullptr : "the clip could not be published or announced");
          }
          const auto media_share_until =
              std::chrono::steady_clock::now() + std::chrono::milliseconds(options.media_share_ms);
          const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.stay_ms);
          std::map<uint32_t, std::pair<uint8_t, uint8_t>> seen;  // user: online state, group state
          auto report = [&] {
            std::vector<RoomUserInfo> users;
            client.Users().GetUserList(users, IUserManager::kWithOffline | IUserManager::kWithGroupRoom);
            for (const RoomUserInfo& user : users) {
              if (user.dwUserID == client.Users().GetLocalUserID()) continue;
              auto [it, added] = seen.try_emplace(user.dwUserID, uint8_t{255}, uint8_t{0});
              if (it->second.first != user.bUserState)
                Tell("user %u %s", user.dwUserID, user.bUserState == 0 ? "online" : "offline");
              if (it->second.second != user.bGroupState)
                Tell("user %u group_state %u", user.dwUserID, user.bGroupState);
              it->second = {user.bUserState, user.bGroupState};
            }
          };
          // Asked to stop before the stay (during a step): the road stays interrupted.
          const bool stopped_before_stay = g_Stop != 0;
          // --set-video-size: the answer's first camera at the new size, sent
          // once the watched camera was drawn at its old size for a while.
          bool size_set = false;
          auto set_video_size = [&] {
            size_set = true;
            const RemoteVideoParam& answer = client.LastVideoParamRep();
            if (answer.lsVideoParam.empty() || client.MainAction() == nullptr) return 1;
            VideoParam param = answer.lsVideoParam.front().param;
            param.nWidth = options.set_video_width;
            param.nHeigth = options.set_video_height;
            return client.MainAction()->SetVideoParam(me, options.request_video_param, param, answer.bEnableQos);
          };
          while (!g_Stop && std::chrono::steady_clock::now() < until) {
            turn(std::chrono::milliseconds(20));
            report();
            if (media_share.sharing() && std::chrono::steady_clock::now() >= media_share_until) media_share.Stop();
            if (options.set_video_width != 0 && !size_set && shown_log != nullptr && shown_log->Count() >= 10)
              step("set_video_size", set_video_size());
            if (viewing && !told_frame && g_view_frames.frames > 0) {
              told_frame = true;
              Tell("view.frame %dx%d", g_view_frames.width.load(), g_view_frames.height.load());
              if (viewer != nullptr)
                Tell("view.input %d", ClickAndType(viewer, g_view_frames.width.load(), g_view_frames.height.load()));
            }
          }
          // A signal during the stay is the ordinary way to end an open-ended
          // stay (a watcher stays until told to leave): the driver leaves the
          // room as at the stay's end and reports its result as usual. Only a
          // signal during a step that waits for something interrupts the road;
          // a second signal now interrupts the leaving.
          if (options.set_video_width != 0 && !size_set)
            step("set_video_size", 1, "the watched camera drew fewer than 10 pictures");
          if (!stopped_before_stay && g_Stop != 0) {
            Tell("stay ended by %s", g_Stop == SIGINT ? "SIGINT" : "SIGTERM");
            g_Stop = 0;
          }
          media_share.Stop();
          if (viewing) client.Data().StopVncView();
          if (recorder != nullptr) {
            const uint32_t seconds = recorder->GetRecordSeconds();
            recorder->StopRecord();
            Tell("recorded %u s into %s", seconds, recorder->GetRecordFilePath().c_str());
            Tell("result record seconds=%u path=%s", seconds, recorder->GetRecordFilePath().c_str());
          }
          if (sharing_sound) {
            // The share's end is told with its sound's (id 0: none), then
            // the sound is unpublished.
            CConfMsgProcessor& writer = client.Data().GetMsgWriter();
            writer.SetSessionID(client.Data().GetMainSessionID());
            writer.WriteUserVNCState(me, 0, 0);
            if (IMultiAVMP* transport = client.Data().GetMultiAVMP())
              transport->RemoveSource(MULTIAV_MEDIATYPE_AUDIO, kShareSoundMediaID);
            Tell("share_sound.stopped");
          }
          if (sharing) {
            client.Data().StopVncHost();
            Tell("result share input_delivered=%llu",
                 static_cast<unsigned long long>(rfb::x11::DeliveredInputEvents()));
          }
          if (watch_render != 0) {
            client.Data().StopRecvVideo(options.watch_video, 0);
            remote->RemoveRender(watch_render);
          }
          if (shown_log != nullptr) {
            if (platform::ui::MemoryTarget* target = watch_view.get()->memory()) target->SetObserver(nullptr);
            // A window's pictures are not read back: its drawing view
            // counts what it painted.
            uint64_t painted = 0;
            if (watch_window != nullptr)
              for (const platform::ui::GlVideoView* gl : watch_window->findChildren<platform::ui::GlVideoView*>())
                painted += gl->PaintedCount();
            Tell("video.shown %d", watch_window != nullptr ? static_cast<int>(painted) : shown_log->Count());
          }
          if (preview_render != 0) preview->RemoveRender(preview_render);
          if (sent_source != nullptr) {
            sent_source->RemoveDataSink(sent_frames.get());
            Tell("video.sent %d", sent_log->Count());
          }
          client.Leave();
          if (!options.mic.empty() || !options.speaker.empty()) {
            const wmultiavmp::MediaUnitCounts audio = wmultiavmp::CountedMediaUnits(MULTIAV_MEDIATYPE_AUDIO);
            Tell("result audio sent=%llu received=%llu capture_start_ns=%lld playback_start_ns=%lld",
                 static_cast<unsigned long long>(audio.sent), static_cast<unsigned long long>(audio.received),
                 static_cast<long long>(platform::audio::FileToneBackend::LastStreamStartNs(true)),
                 static_cast<long long>(platform::audio::FileToneBackend::LastStreamStartNs(false)));
          }
          success = "entered room " + std::to_string(options.room) + " as " + options.user + " and left it";
        }
      }
      client.Stop();
    }
    if (view_window != nullptr) {
      for (int i = 0; i < 100 && loop.PendingCount() > 0; ++i) loop.RunOnce(std::chrono::milliseconds(0));
      view_window.reset();
    }
    // The GL driver would be unloaded with the display; kept mapped, its few
    // process-lifetime allocations stay attributable to it in a leak report.
    if (ui)
      for (const char* library : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                                  "/usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so"})
        dlopen(library, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (g_Stop != 0) {
    Tell("The meeting road was stopped by %s%s%s.", g_Stop == SIGINT ? "SIGINT" : "SIGTERM",
         failure.empty() ? "" : ", having failed ", failure.c_str());
    return 128 + g_Stop;
  }
  if (status == 0) {
    Tell("The meeting road succeeded: %s.", success.c_str());
  } else {
    Tell("The meeting road failed %s.", failure.c_str());
  }
  return status;
}
