// The wall's meeting data and media over the application's adaptors: users,
// channels and configuration from a ConfDataContainerAdaptor, renders
// through one VideoRenderManagerAdaptor per running video (the local
// camera's preview manager or the meeting's manager for received video),
// reception through a MultiAVMPAdaptor made for each call.
//
// The render and transport look-ups are injectable, so tests run the same
// code over a synthetic camera and a render manager of their own.
//
// Threads: main thread only; render events arrive there through the
// adaptor.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/adaptors/media/multi_avmp_adaptor.h"
#include "app/adaptors/media/video_render_manager_adaptor.h"
#include "app/ui/meeting/videowall/video_wall_services.h"

namespace zvvideowall {

class AdaptorWallDirectory : public WallDirectory {
 public:
  // `data` is borrowed (the process's adaptor when null).
  explicit AdaptorWallDirectory(zvadaptors::ConfDataContainerAdaptor* data = nullptr);
  uint64_t getLocalUserID() const override;
  std::optional<WallUser> getUser(uint64_t userID) const override;
  bool hasDataUser() const override;
  bool writeChannel(uint64_t userID, const WallChannel& channel) override;
  WallConfig roomConfig() const override;
  WallConfig clientConfig() const override;
  std::pair<int32_t, int32_t> captureSize(uint64_t mediaID) const override;

 private:
  zvadaptors::ConfDataContainerAdaptor* data_;
};

class AdaptorWallMedia : public WallMedia {
 public:
  using RenderFactory =
      std::function<std::unique_ptr<zvadaptors::VideoRenderManagerAdaptor>(bool local, uint64_t mediaID)>;
  using TransportLookup = zvadaptors::MultiAVMPAdaptor::Lookup;

  // Defaults: the meeting's managers and transport.
  AdaptorWallMedia(RenderFactory renders = {}, TransportLookup transport = {},
                   zvadaptors::ConfDataContainerAdaptor* data = nullptr);
  ~AdaptorWallMedia() override;

  RenderTicket addRender(bool local, uint64_t mediaID, const std::shared_ptr<FrameSink>& sink,
                         std::function<void()> onEvent) override;
  void removeRender(uint64_t key) override;
  bool getState(uint64_t key, RenderStats* stats) override;
  void startRecvMedia(uint64_t userID, uint64_t mediaID, uint32_t renderID) override;
  void pauseRecvMedia(uint64_t userID, uint64_t mediaID, bool pause) override;
  void stopRecvMedia(uint64_t userID, uint64_t mediaID) override;

  size_t renderCount() const { return renders_.size(); }

 private:
  struct Running {
    uint32_t renderID = 0;
    std::unique_ptr<zvadaptors::VideoRenderManagerAdaptor> adaptor;
    std::shared_ptr<FrameSink> sink;  // kept while the render draws into it
    std::shared_ptr<std::function<void()>> target;
  };
  std::unique_ptr<zvadaptors::MultiAVMPAdaptor> Transport() const;

  RenderFactory factory_;
  TransportLookup transport_;
  zvadaptors::ConfDataContainerAdaptor* data_;
  uint64_t nextKey_ = 0;
  std::map<uint64_t, Running> renders_;
};

}  // namespace zvvideowall
