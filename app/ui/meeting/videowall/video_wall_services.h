// What the video wall needs of the meeting and the media side, as two small
// interfaces the wall's logic is written against: the meeting data
// (participants, their video channels, room limits) and the media (renders
// into a tile's frame sink, reception of remote video). The program gives
// implementations over the adaptors (adaptor_wall_services.h); tests give
// their own with real frame sinks.
//
// Threads: main thread only, like the wall.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zvvideowall {

class FrameSink;

// One of a participant's video channels (cameras).
struct WallChannel {
  uint8_t bID = 0;
  uint8_t bState = 0;  // 2: the user broadcasts it
  uint8_t bRecvVideo = 0;
  bool operator==(const WallChannel&) const = default;
};

// What the wall reads of a participant.
struct WallUser {
  uint64_t dwUserID = 0;
  std::string strNickName;
  uint8_t bUserRight = 0;  // 1 listener, 2 attender, 3 chair
  uint8_t bDataState = 0;  // 2 presenter
  uint8_t audioID = 0;
  uint8_t audioState = 0;  // 2 speaking
  uint8_t bHasAudio = 0;
  int32_t nDefVideoDevID = 0;
  bool hasChannelMap = true;
  std::vector<WallChannel> channels;  // in the channel map's order

  const WallChannel* channel(uint64_t id) const {
    for (const auto& c : channels)
      if (c.bID == id) return &c;
    return nullptr;
  }
};

// Room and client configuration values the wall uses.
struct WallConfig {
  int64_t dwVideoBrdCount = 0;
  int64_t dwVideoRcvCountChair = 0;
  int64_t dwVideoRcvCountAttender = 0;
  uint8_t bRoomMode = 0;
  bool bEnableMultiVideo = false;
  bool bEnableAudio = true;
  bool bEnableVideo = true;
};

// The statistics of one render.
struct RenderStats {
  int32_t nFrameRate = 0;
  int32_t nBitrate = 0;
  uint64_t dwWidth = 0;
  uint64_t dwHeight = 0;
};

class WallDirectory {
 public:
  virtual ~WallDirectory() = default;
  virtual uint64_t getLocalUserID() const = 0;
  virtual std::optional<WallUser> getUser(uint64_t userID) const = 0;
  virtual bool hasDataUser() const = 0;
  // Stores a changed channel back (channel manager, then the user record).
  virtual bool writeChannel(uint64_t userID, const WallChannel& channel) = 0;
  virtual WallConfig roomConfig() const = 0;
  virtual WallConfig clientConfig() const = 0;
  // The stored capture size of the local camera `mediaID`.
  virtual std::pair<int32_t, int32_t> captureSize(uint64_t mediaID) const = 0;
};

// A running render: the key the media side knows it by (never reused), and
// the render manager's own id (what reception is started with; the local
// and the received managers number their renders independently).
struct RenderTicket {
  uint64_t key = 0;
  uint32_t renderID = 0;
};

class WallMedia {
 public:
  virtual ~WallMedia() = default;
  // Starts a render of the local camera `mediaID` (local) or of received
  // video drawing into `sink`; `onEvent` is called on the main thread for
  // its render events while the render lives. A key of 0: no render could
  // be made.
  virtual RenderTicket addRender(bool local, uint64_t mediaID, const std::shared_ptr<FrameSink>& sink,
                                 std::function<void()> onEvent) = 0;
  virtual void removeRender(uint64_t key) = 0;
  virtual bool getState(uint64_t key, RenderStats* stats) = 0;
  virtual void startRecvMedia(uint64_t userID, uint64_t mediaID, uint32_t renderID) = 0;
  virtual void pauseRecvMedia(uint64_t userID, uint64_t mediaID, bool pause) = 0;
  virtual void stopRecvMedia(uint64_t userID, uint64_t mediaID) = 0;
};

}  // namespace zvvideowall
