// In-memory stand-ins for the settings windows' surroundings: a store that
// keeps what is written, devices and cameras given by the test, a meeting
// window that records what the windows asked of it, and a video tile that
// keeps its binding. Each records its calls as text lines in one shared
// journal, so a test reads the order in which things happened.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/ui/settings/settings_ports.h"

namespace settings_test {

using Journal = std::vector<std::string>;

// Formats one journal line. Arguments arrive as long long, so a format must use %lld; a bool
// prints as 0 or 1, and arguments the format does not use are ignored. Text beyond 159 characters
// is cut off.
inline std::string Line(const char* fmt, long long a = 0, long long b = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

// Tests fill the public fields before the code runs and read them afterwards. Audio and system
// writes leave a journal line; video writes show only in the map.
class FakeStore : public zvsettings::SettingsStore {
 public:
  // Keeps a reference, so the journal has to outlive the store, as it has to outlive the other
  // fakes.
  explicit FakeStore(Journal& j) : j_(j) {}
  zvmodels::AudioParamObj audio;
  zvmodels::AudioParamObj defaultAudio;
  std::map<int, zvmodels::VideoParamObj> video;
  zvmodels::VideoParamObj defaultVideo;
  zvmodels::RoomConfigObj room;
  zvmodels::SysParamObj sys;
  // Tells a second write of the same values from no write at all, which the stored object alone
  // could not show.
  int audioWrites = 0;

  bool ReadAudioParam(zvmodels::AudioParamObj* p) override {
    *p = audio;
    return true;
  }
  bool WriteAudioParam(const zvmodels::AudioParamObj& p) override {
    audio = p;
    ++audioWrites;
    j_.push_back(Line("store audio cap=%lld play=%lld", p.nCapDevIndex, p.nPlayDevIndex));
    return true;
  }
  void GetDefaultAudioParam(zvmodels::AudioParamObj* p) override { *p = defaultAudio; }
  bool ReadVideoParam(zvmodels::VideoParamObj* p, uint8_t id) override {
    auto it = video.find(id);
    // The one read here that can fail: a camera without an entry returns false and leaves *p
    // untouched, as on a first run.
    if (it == video.end()) return false;
    *p = it->second;
    return true;
  }
  bool WriteVideoParam(const zvmodels::VideoParamObj& p, uint8_t id) override {
    // Creates the entry when the camera had none, so the next read of that id succeeds.
    video[id] = p;
    return true;
  }
  void GetDefaultVideoParam(zvmodels::VideoParamObj* p) override { *p = defaultVideo; }
  zvmodels::RoomConfigObj ReadRoomConfig() override { return room; }
  bool ReadSysParam(zvmodels::SysParamObj* p) override {
    *p = sys;
    return true;
  }
  bool WriteSysParam(const zvmodels::SysParamObj& p) override {
    sys = p;
    j_.push_back(Line("store sys language=%lld", p.wLanguage));
    return true;
  }

 private:
  Journal& j_;
};

// Device lists and answers come from the test, and calls that would touch hardware become journal
// lines. Applied parameters are also kept whole, because their journal lines carry just two
// fields.
class FakeMedia : public zvsettings::SettingsMedia {
 public:
  explicit FakeMedia(Journal& j) : j_(j) {}
  std::vector<std::string> caps, plays, cams;
  // The names given for kDefaultAudioDevice. With caps "Mic A", "Mic B", "Mic C" and defaultCap
  // "Mic C", code that looks the name up finds row 2, not the first row.
  std::string defaultCap, defaultPlay;
  bool offerResolutions = true;
  zvmodels::RoomInfoObj room;
  bool haveServerVideo = false;
  zvmodels::VideoParamObj serverVideo;
  std::vector<zvmodels::VideoParamObj> appliedVideo;
  std::vector<zvmodels::AudioParamObj> appliedAudio;

  std::vector<std::string> CaptureDeviceNames() override { return caps; }
  std::vector<std::string> PlaybackDeviceNames() override { return plays; }
  std::string CaptureDeviceName(int32_t i) override {
    // Tested before the range check, because the default's number is a marker and not a row of
    // caps.
    if (i == zvsettings::kDefaultAudioDevice) return defaultCap;
    // The sign is checked before the cast, which would turn -1 into a huge index. With two
    // microphones, 1 gives "Mic B", while 2 and -1 give an empty name.
    return i >= 0 && static_cast<size_t>(i) < caps.size() ? caps[static_cast<size_t>(i)] : std::string();
  }
  std::string PlaybackDeviceName(int32_t i) override {
    if (i == zvsettings::kDefaultAudioDevice) return defaultPlay;
    // Same rule as for capture: an index outside plays gives an empty name.
    return i >= 0 && static_cast<size_t>(i) < plays.size() ? plays[static_cast<size_t>(i)] : std::string();
  }
  void SetCapMute(bool m) override { j_.push_back(Line("cap mute %lld", m)); }
  void SetPlayMute(bool m) override { j_.push_back(Line("play mute %lld", m)); }
  void AudioDeviceChanged() override { j_.push_back("devices changed"); }
  void StartCapture(int32_t i) override { j_.push_back(Line("start capture %lld", i)); }
  void StartPlay(int32_t i) override { j_.push_back(Line("start play %lld", i)); }
  void StopCapture() override { j_.push_back("stop capture"); }
  void StopPlay() override { j_.push_back("stop play"); }
  void ApplyAudioParam(const zvmodels::AudioParamObj& p) override {
    // Stores a copy, so later edits by the caller do not change what the test reads.
    appliedAudio.push_back(p);
    j_.push_back(Line("apply audio cap=%lld play=%lld", p.nCapDevIndex, p.nPlayDevIndex));
  }
  void StartAudioPlayer() override { j_.push_back("start player"); }
  void StartAudioCapture() override { j_.push_back("start capturer"); }
  std::vector<std::string> CameraNames() override { return cams; }
  // Device ids differ from indexes, so a test sees which one is passed.
  int64_t CameraDeviceId(int64_t i) override { return 100 + i; }
  bool CanOfferResolutions() override { return offerResolutions; }
  void SetVideoDeviceParam(uint8_t c) override { j_.push_back(Line("video device param %lld", c)); }
  void ModifyDeviceMap(int64_t d) override { j_.push_back(Line("device map %lld", d)); }
  void ModifyDefaultDevice(int64_t d) override { j_.push_back(Line("default device %lld", d)); }
  void ApplyVideoParam(const zvmodels::VideoParamObj& p) override {
    appliedVideo.push_back(p);
    j_.push_back(Line("apply video %lldx%lld", p.nWidth, p.nHeigth));
  }
  bool GetSrvVideoParam(zvmodels::VideoParamObj* p) override {
    // Without a server value *p stays as the caller left it, and the false result says so.
    if (haveServerVideo) *p = serverVideo;
    return haveServerVideo;
  }
  bool GetCurrentRoomInfo(zvmodels::RoomInfoObj* info) override {
    *info = room;
    return true;
  }
  // The previews, when a test gives them (none otherwise).
  std::function<uint64_t(int64_t, void*)> addPreview;
  std::function<void(uint64_t)> removePreview;
  uint64_t AddPreviewRender(int64_t camera, void* parent) override {
    // Without a hook the key is 0, and no preview exists; a test that cares about previews sets
    // both hooks and hands out its own keys.
    return addPreview ? addPreview(camera, parent) : 0;
  }
  void RemovePreviewRender(uint64_t key) override {
    if (removePreview) removePreview(key);
  }

 private:
  Journal& j_;
};

// Binding and running are separate states: binding does not start the tile, stopping keeps the
// binding, and removing ends both.
class FakeTile : public zvsettings::VideoTile {
 public:
  // The name starts each of the tile's lines, so "wall bound 1" and "preview bound 1" can be told
  // apart in the shared journal.
  FakeTile(Journal& j, const char* name) : j_(j), name_(name) {}
  uint64_t user = 0;
  // -1 means no camera is bound, since 0 is a valid one.
  int64_t media = -1;
  bool running = false;
  void setUserVideo(uint64_t u, int64_t m) override {
    user = u;
    media = m;
    j_.push_back(name_ + Line(" bound %lld", m));
  }
  void startVideo() override {
    running = true;
    j_.push_back(name_ + " start");
  }
  void stopVideo() override {
    running = false;
    j_.push_back(name_ + " stop");
  }
  void removeVideo() override {
    running = false;
    // Only the media id is cleared; user keeps its last value, so check media to see whether the
    // tile is bound.
    media = -1;
    j_.push_back(name_ + " removed");
  }
  int64_t mediaID() const override { return media; }

 private:
  Journal& j_;
  std::string name_;
};

class FakeHost : public zvsettings::SettingsHost {
  Journal& j_;

 public:
  // The wall tile gets the same journal, so its lines fall in order among the host's own.
  explicit FakeHost(Journal& j) : j_(j), wallTile(j, "wall") {}
  int32_t product = 0;
  // The sender in the remote requests: asking user 42 gives "ask audio 7->42".
  uint64_t me = 7;
  double volume = 0.5, micro = 0.25;
  bool fullScreen = false;
  // Governs both getLocalVideos and getLocalVideoItem, so the two cannot disagree about whether
  // there is a tile.
  bool haveWallTile = true;
  bool soundSettings = true;
  FakeTile wallTile;
  std::vector<zvmodels::AudioParamObj> statusBar;

  int32_t productType() override { return product; }
  uint64_t localUserId() override { return me; }
  void OnSetAudioParam(const zvmodels::AudioParamObj& p) override {
    statusBar.push_back(p);
    j_.push_back("status bar");
  }
  void resetVolumeSlider() override { j_.push_back("status bar re-reads levels"); }
  double systemVolume() override { return volume; }
  double systemMicphone() override { return micro; }
  std::vector<zvsettings::VideoTile*> getLocalVideos() override {
    if (!haveWallTile) return {};
    // Points at a member of this host, which keeps ownership; the pointer is good only as long as
    // the host lives.
    return {&wallTile};
  }
  zvsettings::VideoTile* getLocalVideoItem() override { return haveWallTile ? &wallTile : nullptr; }
  bool isSingleVideoFullScreen() override { return fullScreen; }
  // The user id is dropped; the line shows just the media id.
  void updateVideoItem(uint64_t, int64_t m) override { j_.push_back(Line("full screen media %lld", m)); }
  bool openSoundSettings() override { return soundSettings; }

};

// Requests are only noted and never answered, so a test delivers the reply itself and can make it
// late, foreign or absent.
class FakeCommands : public zvsettings::RemoteSettingsCommands {
 public:
  explicit FakeCommands(Journal& j) : j_(j) {}
  std::vector<zvmodels::AudioParamObj> audioSent;
  std::vector<zvmodels::VideoParamObj> videoSent;
  void AudioParamReq(uint64_t s, uint64_t d) override { j_.push_back(Line("ask audio %lld->%lld", s, d)); }
  void VideoParamReq(uint64_t s, uint64_t d) override { j_.push_back(Line("ask video %lld->%lld", s, d)); }
  void SetAudioParam(uint64_t s, uint64_t d, const zvmodels::AudioParamObj& p) override {
    // The journal line holds only the two user ids; the values are checked through this copy.
    audioSent.push_back(p);
    j_.push_back(Line("set audio %lld->%lld", s, d));
  }
  // The last flag is not recorded, so no test can check it through this fake.
  void SetVideoParam(uint64_t s, uint64_t d, const zvmodels::VideoParamObj& p, bool) override {
    videoSent.push_back(p);
    j_.push_back(Line("set video %lld->%lld", s, d));
  }

 private:
  Journal& j_;
};

}  // namespace settings_test
