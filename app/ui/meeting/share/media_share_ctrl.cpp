/*
 * Starts and stops the reception of one participant's shared media and keeps the look, background
 * image or video tile, in step with it. OnUserMediaShare takes the share's state and ids and
 * drives startRecvMedia and stopRecvMedia, which use the sound and tile ports and report through
 * Changed. The stored ids describe the running share, so a different share must be stopped before
 * they are overwritten.
 */
#include "app/ui/meeting/share/media_share_ctrl.h"

#include <utility>

#include "app/ui/meeting/share/meeting_ui_log.h"

namespace zvmeeting {

DVNZVViewMediaShareCtrl::DVNZVViewMediaShareCtrl(std::shared_ptr<SharedSoundPort> sound,
                                                 std::shared_ptr<MediaVideoTilePort> tile)
    : sound_(std::move(sound)), tile_(std::move(tile)) {
  initData();
}

DVNZVViewMediaShareCtrl::~DVNZVViewMediaShareCtrl() {
  // stopRecvMedia ends in Changed, so the callback has to be cleared before it.
  on_look_changed = nullptr;  // the widget may be gone already
  if (receiving()) stopRecvMedia();
}

void DVNZVViewMediaShareCtrl::initData() {
  itemType = static_cast<int32_t>(DataItemKind::kMediaShare);
  int_UserData = 0;
  int_ShareUserID = int_ShareAudioID = int_ShareVideoID = int_AudioSourceID = 0;
  int_MediaShareState = 0;
}

void DVNZVViewMediaShareCtrl::Changed() {
  if (on_look_changed) on_look_changed();
}

void DVNZVViewMediaShareCtrl::OnUserMediaShare(uint64_t user, uint8_t audio, uint8_t video, uint8_t state) {
  if (state == 0) {
    if (receiving()) stopRecvMedia();
    return;
  }
  // State 2 starts a share or replaces the running one; state 1 starts one only when nothing is
  // received and is otherwise ignored.
  if (state == 2 || (state == 1 && !receiving())) {
    if (receiving()) {
      // The same share again: it runs already.
      if (user == int_ShareUserID && audio == int_ShareAudioID && video == int_ShareVideoID) {
        int_MediaShareState = state;
        return;
      }
      // Another share: the old reception and its source go first.
      stopRecvMedia();
    }
    int_ShareUserID = user;
    int_ShareAudioID = audio;
    int_ShareVideoID = video;
    int_MediaShareState = state;
    startRecvMedia();
  }
}

void DVNZVViewMediaShareCtrl::startRecvMedia() {
  if (int_ShareUserID != 0 && int_ShareAudioID != 0 && sound_) {
    int_AudioSourceID = sound_->addSource();
    // 0 means no source was given: the sound is skipped, but a video in the same share still
    // starts.
    if (int_AudioSourceID != 0) {
      sound_->startRecvMedia(int_ShareUserID, kMediaTypeAudio, static_cast<uint8_t>(int_ShareAudioID),
                             int_AudioSourceID);
      look_.background = kMediaShareAudioImage;
      look_.backgroundHidden = false;
    } else {
      MeetingUILog("DVNZVViewMediaShareCtrl: no audio source for user %llu, its sound is not played",
                   static_cast<unsigned long long>(int_ShareUserID));
    }
  }
  // Comes after the sound part because it overrides the look: a share with both ends with the
  // background hidden and the tile shown.
  if (int_ShareUserID != 0 && int_ShareVideoID != 0 && tile_) {
    tile_->setUserVideo(int_ShareUserID, static_cast<uint8_t>(int_ShareVideoID));
    tile_->startVideo();
    video_started_ = true;
    look_.backgroundHidden = true;
    look_.tileHidden = false;
  }
  Changed();
}

void DVNZVViewMediaShareCtrl::stopRecvMedia() {
  if (int_ShareUserID != 0 && int_ShareVideoID != 0 && video_started_ && tile_) {
    tile_->stopVideo();
    video_started_ = false;
  }
  look_.tileHidden = true;
  look_.backgroundHidden = false;
  look_.background = kMediaShareDefaultImage;
  if (int_ShareUserID != 0 && int_ShareAudioID != 0 && int_AudioSourceID != 0 && sound_) {
    // Reception first, so nothing is rendered into a source already gone.
    sound_->stopRecvMedia(int_ShareUserID, kMediaTypeAudio, static_cast<uint8_t>(int_ShareAudioID));
    sound_->removeSource(static_cast<uint32_t>(int_AudioSourceID));
  }
  // Cleared last, since the stop calls above still need the ids.
  int_ShareUserID = int_ShareAudioID = int_ShareVideoID = int_AudioSourceID = 0;
  Changed();
}

void DVNZVViewMediaShareCtrl::onItemClosed() {
  if (receiving()) stopRecvMedia();
}

}  // namespace zvmeeting
