/*
 * Gives the video wall its users, channels, configuration, renders and reception by translating
 * between the wall's own types and the application's adaptors. The directory class looks the data
 * container up on each call and answers with a neutral value when a manager or record is absent.
 * The media class keeps a table of running renders, each with its own adaptor, under keys it hands
 * out; a render stays until its key is removed or the object is destroyed. Reception calls keep no
 * state here and go through a transport adaptor made for that call.
 */
#include "app/ui/meeting/videowall/adaptor_wall_services.h"

#include <algorithm>
#include <cstdio>

#include "app/adaptors/config/conf_config_adaptor.h"
#include "app/adaptors/users/user_mgr_adaptor.h"
#include "app/models/params/av_param_objs.h"
#include "app/models/params/config_objs.h"
#include "app/models/params/media_param_objs.h"
#include "app/models/room/room_info_obj.h"
#include "app/ui/meeting/videowall/frame_sink.h"

namespace zvvideowall {
namespace {

constexpr uint8_t kMediaVideo = 2;
constexpr int32_t kDisplayMode = 3;

// Null stands for the process's container, fetched at each use and not stored. The result can
// still be null, so callers test it.
zvadaptors::ConfDataContainerAdaptor* Data(zvadaptors::ConfDataContainerAdaptor* data) {
  return data ? data : zvadaptors::ConfDataContainerAdaptor::getInstance();
}

WallConfig FromRoomConfig(const zvmodels::RoomConfigObj& c) {
  WallConfig out;
  // Server values beyond what a signed count holds read as the largest.
  const auto clamp = [](uint64_t v) { return static_cast<int64_t>(std::min<uint64_t>(v, INT64_MAX)); };
  // Without the clamp a count of 2^63 would turn negative; with it the result is 2^63 - 1, while 5
  // stays 5.
  out.dwVideoBrdCount = clamp(c.dwVideoBrdCount);
  out.dwVideoRcvCountChair = clamp(c.dwVideoRcvCountChair);
  out.dwVideoRcvCountAttender = clamp(c.dwVideoRcvCountAttender);
  out.bEnableMultiVideo = c.bEnableMultiVideo != 0;
  out.bEnableAudio = c.bEnableAudio != 0;
  out.bEnableVideo = c.bEnableVideo != 0;
  return out;
}

}  // namespace

AdaptorWallDirectory::AdaptorWallDirectory(zvadaptors::ConfDataContainerAdaptor* data) : data_(data) {}

// Returns 0 when there is no user manager; `getUser` treats 0 as nobody.
uint64_t AdaptorWallDirectory::getLocalUserID() const {
  auto* data = Data(data_);
  auto users = data ? data->userMgr() : nullptr;
  return users ? users->getLocalUserID() : 0;
}

// Builds a copy, so changing the result does not change the meeting's record; `writeChannel` is
// the way back.
std::optional<WallUser> AdaptorWallDirectory::getUser(uint64_t userID) const {
  auto* data = Data(data_);
  auto users = data ? data->userMgr() : nullptr;
  if (!users || userID == 0) return std::nullopt;
  zvmodels::RoomUserInfoObj record;
  if (!users->getUser(userID, &record)) return std::nullopt;
  WallUser u;
  u.dwUserID = record.dwUserID;
  u.strNickName = record.strNickName;
  u.bUserRight = record.bUserRight;
  u.bDataState = record.bDataState;
  u.audioID = record.audioChannel.bID;
  u.audioState = record.audioChannel.bState;
  u.bHasAudio = record.audioChannel.bHasAudio;
  u.nDefVideoDevID = record.nDefVideoDevID;
  // Tells a user without a channel table from one whose table is empty, as `channels` is empty in
  // both cases.
  u.hasChannelMap = record.vclMgr.has_value();
  if (record.vclMgr) {
    for (const auto& [id, ch] : record.vclMgr->GetChannelMap()) u.channels.push_back({ch.bID, ch.bState, ch.bRecvVideo});
  }
  return u;
}

bool AdaptorWallDirectory::hasDataUser() const {
  auto* data = Data(data_);
  auto users = data ? data->userMgr() : nullptr;
  return users && users->hasDataUser();
}

// Reads the stored channel, replaces only its state and receive flag, and writes it back, so its
// other fields survive. Returns false if the user, the channel table or the channel is not found,
// or if either write fails.
bool AdaptorWallDirectory::writeChannel(uint64_t userID, const WallChannel& channel) {
  auto* data = Data(data_);
  auto users = data ? data->userMgr() : nullptr;
  if (!users) return false;
  zvmodels::RoomUserInfoObj record;
  if (!users->getUser(userID, &record) || !record.vclMgr) return false;
  VideoChannel stored;
  if (!record.vclMgr->GetChannel(channel.bID, stored)) return false;
  stored.bState = channel.bState;
  stored.bRecvVideo = channel.bRecvVideo;
  // Both steps: the channel into the user's channel table, the record into
  // the user manager; either alone is lost.
  if (!record.vclMgr->ModifyChannel(channel.bID, stored)) return false;
  return users->modifyUser(userID, &record);
}

WallConfig AdaptorWallDirectory::roomConfig() const {
  auto* data = Data(data_);
  zvmodels::RoomConfigObj config;
  if (!data || !data->getRoomConfig(&config)) return {};
  WallConfig out = FromRoomConfig(config);
  zvmodels::RoomInfoObj room;
  // The room mode comes from the room's information, not its configuration; if that read fails,
  // the configuration is still returned with the mode at its default.
  if (data->getCurrentRoomInfo(&room)) out.bRoomMode = room.bRoomMode;
  return out;
}

// The same fields from the client's stored settings, or defaults if they can't be read. The room
// mode is not filled in here.
WallConfig AdaptorWallDirectory::clientConfig() const {
  auto* data = Data(data_);
  auto config = data ? data->config() : nullptr;
  zvmodels::ClientConfigObj client;
  if (!config || !config->ReadClientConfig(&client)) return {};
  return FromRoomConfig(client.config);
}

std::pair<int32_t, int32_t> AdaptorWallDirectory::captureSize(uint64_t mediaID) const {
  auto* data = Data(data_);
  auto config = data ? data->config() : nullptr;
  zvmodels::VideoParamObj param;
  // The range test must come before the cast: 256 would become 0 and read another device's size. A
  // size of 0 by 0 means it is not known.
  if (!config || mediaID > 255 || !config->ReadVideoParam(&param, static_cast<uint8_t>(mediaID))) return {0, 0};
  return {param.nWidth, param.nHeigth};
}

AdaptorWallMedia::AdaptorWallMedia(RenderFactory renders, TransportLookup transport,
                                   zvadaptors::ConfDataContainerAdaptor* data)
    : factory_(std::move(renders)), transport_(std::move(transport)), data_(data) {
  // Tests the member because the argument has already been moved from. In the default factory only
  // local video uses the media ID.
  if (!factory_) {
    factory_ = [](bool local, uint64_t mediaID) {
      return local ? zvadaptors::VideoRenderManagerAdaptor::initForLocalRenderManagerWithIndex(mediaID)
                   : zvadaptors::VideoRenderManagerAdaptor::initForRemoteRenderManager();
    };
  }
}

AdaptorWallMedia::~AdaptorWallMedia() {
  // Each render is taken off its adaptor before the adaptor is destroyed. The sinks live in the
  // table, which is released after this body, so they outlast both steps.
  for (auto& [key, running] : renders_) {
    running.adaptor->removeRender(running.renderID);
    running.adaptor->destroy();
  }
}

// Makes an adaptor for this one video, attaches the sink, sets the display mode and records
// everything under a new key. An empty ticket means that there was no sink, no adaptor or no
// render.
RenderTicket AdaptorWallMedia::addRender(bool local, uint64_t mediaID, const std::shared_ptr<FrameSink>& sink,
                                         std::function<void()> onEvent) {
  if (!sink) return {};
  std::unique_ptr<zvadaptors::VideoRenderManagerAdaptor> adaptor = factory_(local, mediaID);
  if (!adaptor) return {};
  auto target = std::make_shared<std::function<void()>>(std::move(onEvent));
  std::weak_ptr<std::function<void()>> weak = target;
  uint32_t id = 0;
  // The callback holds the event function weakly, so an event that comes after its owners have let
  // go does nothing. The locked pointer keeps the function alive while it runs, even if it removes
  // its own render.
  adaptor->addRender(sink->handle(), &id, target, [weak](const zvadaptors::RenderMessageObj&) {
    if (auto fire = weak.lock(); fire && *fire) (*fire)();
  });
  // The ID was set to 0 beforehand, so 0 here means no render was made. Nothing is in the table
  // yet, so the adaptor must be destroyed here.
  if (id == 0) {
    adaptor->destroy();
    return {};
  }
  // The stored display mode is kept at 3 and given to the render.
  if (auto* data = Data(data_)) {
    if (auto config = data->config()) {
      zvmodels::AVParamObj av;
      // Written only when the stored mode differs, which spares a write for each further render.
      // The render gets the mode below even if the settings can't be read.
      if (config->ReadAVParam(&av) && av.nVideoDispMode != kDisplayMode) {
        av.nVideoDispMode = kDisplayMode;
        config->WriteAVParam(&av);
      }
    }
  }
  adaptor->setDisplayMode(id, kDisplayMode);
  // Keys start at 1 and count up without reuse, so an old key can't reach a later render.
  const uint64_t key = ++nextKey_;
  renders_[key] = Running{id, std::move(adaptor), sink, std::move(target)};
  return {key, id};
}

// An unknown or already removed key is ignored. Erasing the entry last releases the sink only
// after the render has stopped using it.
void AdaptorWallMedia::removeRender(uint64_t key) {
  auto it = renders_.find(key);
  if (it == renders_.end()) return;
  it->second.adaptor->removeRender(it->second.renderID);
  it->second.adaptor->destroy();
  renders_.erase(it);
}

// Returns false and leaves `stats` untouched for an unknown key. True means the render is in the
// table, not that frames have arrived.
bool AdaptorWallMedia::getState(uint64_t key, RenderStats* stats) {
  auto it = renders_.find(key);
  if (it == renders_.end() || !stats) return false;
  zvadaptors::VideoRender_StateObj state;
  it->second.adaptor->getState(it->second.renderID, &state);
  stats->nFrameRate = state.nFrameRate;
  stats->nBitrate = state.nBitrate;
  stats->dwWidth = state.dwWidth;
  stats->dwHeight = state.dwHeight;
  return true;
}

// The caller owns the adaptor for a single call. The reception methods below drop their request
// silently when this returns null.
std::unique_ptr<zvadaptors::MultiAVMPAdaptor> AdaptorWallMedia::Transport() const {
  return zvadaptors::MultiAVMPAdaptor::Create(transport_);
}

void AdaptorWallMedia::startRecvMedia(uint64_t userID, uint64_t mediaID, uint32_t renderID) {
  if (auto t = Transport()) t->startRecvMedia(userID, kMediaVideo, static_cast<uint8_t>(mediaID), renderID);
}

void AdaptorWallMedia::pauseRecvMedia(uint64_t userID, uint64_t mediaID, bool pause) {
  if (auto t = Transport()) t->pauseRecvMedia(userID, kMediaVideo, static_cast<uint8_t>(mediaID), pause);
}

void AdaptorWallMedia::stopRecvMedia(uint64_t userID, uint64_t mediaID) {
  if (auto t = Transport()) t->stopRecvMedia(userID, kMediaVideo, static_cast<uint8_t>(mediaID));
}

}  // namespace zvvideowall
