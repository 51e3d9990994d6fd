// DVNZVViewMediaShareCtrl: the data-area tab that plays what another
// participant shares as a media share: the audio into a mixing source of
// its own, the video in a tile; with audio only an audio picture shows,
// with nothing a default one.
//
// Reception is kept tied to the share that started it: a stop ends the
// reception before it removes the source the audio plays into, a new share
// with other ids stops the old one first, and closing the tab stops what
// is still received, as does the item's end.
//
// Owned by the data area's table. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/ui/meeting/share/meeting_data_item.h"
#include "app/ui/meeting/share/share_ports.h"

namespace zvmeeting {

inline constexpr const char* kMediaShareDefaultImage = "tarno-img-mediashare-default";
inline constexpr const char* kMediaShareAudioImage = "tarno-img-mediashare-audio";

struct MediaShareLook {
  std::string background = kMediaShareDefaultImage;
  bool backgroundHidden = false;
  bool tileHidden = true;
};

class DVNZVViewMediaShareCtrl : public ZVViewMeetingDataItemCtrl {
 public:
  DVNZVViewMediaShareCtrl(std::shared_ptr<SharedSoundPort> sound, std::shared_ptr<MediaVideoTilePort> tile);
  // Stops what is still received: the item's source and reception end
  // with it.
  ~DVNZVViewMediaShareCtrl() override;

  void initData() override;
  // User, audio media id, video media id, share state (0 stop, 1 start
  // when idle, 2 start).
  void OnUserMediaShare(uint64_t user, uint8_t audio, uint8_t video, uint8_t state);
  void startRecvMedia();
  void stopRecvMedia();
  void onItemClosed() override;

  uint64_t getMediaShareUserID() const { return int_ShareUserID; }
  uint64_t audioSourceID() const { return int_AudioSourceID; }
  uint64_t shareState() const { return int_MediaShareState; }
  bool receiving() const { return int_ShareUserID != 0; }
  const MediaShareLook& look() const { return look_; }
  std::function<void()> on_look_changed;

 private:
  void Changed();

  std::shared_ptr<SharedSoundPort> sound_;
  std::shared_ptr<MediaVideoTilePort> tile_;
  uint64_t int_ShareUserID = 0;
  uint64_t int_ShareAudioID = 0;
  uint64_t int_ShareVideoID = 0;
  uint64_t int_AudioSourceID = 0;
  uint64_t int_MediaShareState = 0;
  bool video_started_ = false;
  MediaShareLook look_;
};

}  // namespace zvmeeting
