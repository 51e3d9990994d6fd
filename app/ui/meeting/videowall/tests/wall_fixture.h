// The wall's tests' meeting: participants and their channels kept in memory
// (written back as the meeting data would be), and a media side whose
// renders are real frame sinks that a test draws pictures into, with the
// render statistics the test sets. Records the reception calls in order.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/controls/tests/fake_clock.h"
#include "app/ui/meeting/videowall/frame_sink.h"
#include "app/ui/meeting/videowall/video_area_ctrl.h"
#include "app/ui/meeting/videowall/video_item.h"
#include "app/ui/meeting/videowall/video_wall_services.h"
#include "platform/main_run_loop.h"

namespace videowall_test {

using namespace zvvideowall;

// Supplies the three interfaces a tile or video area depends on, so tests run with no engine or
// server. A Meeting wires the directory, the media, the clock and the timers into the context each
// tile gets; a RecordingHost is made separately where a video area needs one. Code under test
// reads users and writes channels through the directory, then asks the media for a render. A test
// then draws into that render, runs the posted work and checks the tile, the recorded calls or the
// stored channels.
class MemoryDirectory : public WallDirectory {
 public:
  uint64_t local = 1;
  std::map<uint64_t, WallUser> users;
  WallConfig room;
  WallConfig client{0, 100, 100};
  bool dataUser = false;
  std::pair<int32_t, int32_t> capture{640, 480};

  // Numbers the channels from 0, all in the same state: channels = 2 gives 0 and 1. Adding an id
  // again replaces that user whole. The returned reference is to the stored user, so edits through
  // it are seen by later getUser calls, which hand out copies.
  WallUser& Add(uint64_t id, std::string nick, uint8_t right = 2, int channels = 1, uint8_t state = 2) {
    WallUser u;
    u.dwUserID = id;
    u.strNickName = std::move(nick);
    u.bUserRight = right;
    for (int c = 0; c < channels; ++c) u.channels.push_back({static_cast<uint8_t>(c), state, 0});
    return users[id] = u;
  }
  uint64_t getLocalUserID() const override { return local; }
  std::optional<WallUser> getUser(uint64_t id) const override {
    auto it = users.find(id);
    if (it == users.end()) return std::nullopt;
    return it->second;
  }
  bool hasDataUser() const override { return dataUser; }
  // Overwrites the whole stored channel with the same bID. An unknown user or channel gives false
  // and is not added.
  bool writeChannel(uint64_t id, const WallChannel& channel) override {
    auto it = users.find(id);
    if (it == users.end()) return false;
    for (auto& c : it->second.channels) {
      if (c.bID == channel.bID) {
        c = channel;
        return true;
      }
    }
    return false;
  }
  WallConfig roomConfig() const override { return room; }
  WallConfig clientConfig() const override { return client; }
  std::pair<int32_t, int32_t> captureSize(uint64_t) const override { return capture; }
  // Gives 255 when the user lacks that channel; an unknown user makes at() throw, which fails the
  // test.
  uint8_t Recv(uint64_t id, uint8_t channel) const {
    const WallChannel* c = users.at(id).channel(channel);
    return c ? c->bRecvVideo : 255;
  }
};

class SinkMedia : public WallMedia {
 public:
  struct Render {
    bool local = false;
    uint64_t mediaID = 0;
    std::shared_ptr<FrameSink> sink;
    std::function<void()> onEvent;
    RenderStats stats;
  };
  std::map<uint32_t, Render> renders;
  std::vector<std::string> calls;
  uint32_t next = 100;
  bool failRenders = false;
  // Copied into a render when it is added, so changing this affects later renders only; for a live
  // one, set stats in its renders entry.
  RenderStats defaultStats{15, 999, 640, 360};

  // Ids count up from 101, since next is raised before use, and are not reused after removal. Both
  // ticket fields carry the same id, so it finds the render whichever one the caller keeps. With
  // failRenders set, the ticket is empty and nothing is stored.
  RenderTicket addRender(bool local, uint64_t mediaID, const std::shared_ptr<FrameSink>& sink,
                         std::function<void()> onEvent) override {
    if (failRenders) return {};
    const uint32_t id = ++next;
    renders[id] = Render{local, mediaID, sink, std::move(onEvent), defaultStats};
    return {id, id};
  }
  void removeRender(uint64_t id) override {
    // Logged before the lookup, so removing an unknown or already removed id still shows in calls.
    calls.push_back("removeRender " + std::to_string(id));
    renders.erase(id);
  }
  // For an unknown id the caller's stats are left untouched.
  bool getState(uint64_t id, RenderStats* stats) override {
    auto it = renders.find(id);
    if (it == renders.end()) return false;
    *stats = it->second.stats;
    return true;
  }
  void startRecvMedia(uint64_t user, uint64_t media, uint32_t render) override {
    // User 2, media 7 on render 101 reads "start 2/7 r101"; tests compare these strings exactly.
    calls.push_back("start " + std::to_string(user) + "/" + std::to_string(media) + " r" + std::to_string(render));
  }
  void pauseRecvMedia(uint64_t user, uint64_t media, bool pause) override {
    calls.push_back(std::string(pause ? "pause " : "resume ") + std::to_string(user) + "/" + std::to_string(media));
  }
  void stopRecvMedia(uint64_t user, uint64_t media) override {
    calls.push_back("stop " + std::to_string(user) + "/" + std::to_string(media));
  }
  // The render draws one solid picture into its sink and reports an event.
  void Draw(uint64_t id, uint8_t r, uint8_t g, uint8_t b, int w = 16, int h = 9) {
    auto it = renders.find(id);
    if (it == renders.end()) return;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    // Four bytes a pixel, alpha first and fully opaque; the default 16 x 9 picture is 576 bytes.
    for (size_t i = 0; i < px.size(); i += 4) {
      px[i] = 255;
      px[i + 1] = r;
      px[i + 2] = g;
      px[i + 3] = b;
    }
    // The picture goes in before the event, so a listener that reads the sink at once finds the
    // new one. The buffer lives only until this method returns.
    it->second.sink->target()->Draw(px.data(), px.size(), w, h);
    if (it->second.onEvent) it->second.onEvent();
  }
  // Reports an event without drawing, for a test that has filled the sink itself.
  void Event(uint64_t id) {
    auto it = renders.find(id);
    if (it != renders.end() && it->second.onEvent) it->second.onEvent();
  }
};

class RecordingHost : public VideoAreaHost {
 public:
  zvmodels::RoomWndStateObj current;
  std::vector<zvmodels::RoomWndStateObj> applied;
  std::vector<zvmodels::RoomWndStateObj> distributed;
  std::vector<zvmodels::RoomWndStateObj> layoutWindow;
  std::vector<std::string> commands;
  bool fullScreen = false;
  int exits = 0;
  int32_t product = 0;
  bool modelChanged = false;

  zvmodels::RoomWndStateObj& MainframeWndState() override { return current; }
  // Keeps a copy and leaves current as it was; a test that wants the new state in force must set
  // current itself.
  void meetingRoomWndStateChanged(const zvmodels::RoomWndStateObj& s) override {
    zvmodels::RoomWndStateObj copy;
    copy.copy(s);
    applied.push_back(copy);
  }
  void onWndStateChanged(const zvmodels::RoomWndStateObj& s) override {
    zvmodels::RoomWndStateObj copy;
    copy.copy(s);
    distributed.push_back(copy);
  }
  bool wndStateModelChanged(const zvmodels::RoomWndStateObj&) override { return modelChanged; }
  bool isMainframeFullScreen() override { return fullScreen; }
  void exitFullScreen() override { ++exits; }
  int32_t productType() override { return product; }
  void UserAudioState(uint64_t u, uint64_t a, uint8_t s) override {
    commands.push_back("audio " + std::to_string(u) + "/" + std::to_string(a) + "=" + std::to_string(s));
  }
  void UserVideoState(uint64_t u, uint64_t m, uint8_t s) override {
    commands.push_back("video " + std::to_string(u) + "/" + std::to_string(m) + "=" + std::to_string(s));
  }
  void layoutSetWndState(const zvmodels::RoomWndStateObj& s) override {
    zvmodels::RoomWndStateObj copy;
    copy.copy(s);
    layoutWindow.push_back(copy);
  }
  void showLocalSystemSet() override { commands.push_back("localSettings"); }
  void hideMarkToolWindow() override { commands.push_back("hideMarkTool"); }
};

// A meeting: directory, media, clocks and the context tiles get.
struct Meeting {
  // Work posted to this loop waits until RunPosted, which repeats passes until one runs nothing,
  // so tasks posted by other tasks run too.
  platform::MainRunLoop loop;
  // Declared before named, which is built on it and must be destroyed first.
  controls_test::FakeClock clock;
  zvcontrols::NamedTimers named{clock};
  MemoryDirectory directory;
  SinkMedia media;
  // Hands out pointers into this Meeting, so it must stay in place and outlive every tile made
  // with the context.
  VideoItemContext Context() { return {&directory, &media, &named, &clock, loop.GetHandle()}; }
  void RunPosted() {
    while (loop.RunOnce(std::chrono::milliseconds(0)) > 0) {
    }
  }
};

}  // namespace videowall_test
