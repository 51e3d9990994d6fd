// What a reconnection gives back to the person: their own microphone and
// cameras as asked of the room again, and the window's kept place on the
// screen.
#include <gtest/gtest.h>

#include "app/ui/meeting/frame/main_frame_window.h"
#include "app/ui/meeting/frame/reconnect_keep.h"
#include "app/ui/meeting/frame/rights_rules.h"

namespace zvframe {
namespace {

using Kind = MediaAsk::Kind;
using zvmodels::RoomUserInfoObj;

// The local participant: id 1, an attender with a microphone (channel 4)
// in `audio` state and cameras 0 and 1 in the given states (255: none).
RoomUserInfoObj Me(uint8_t audio, uint8_t camera0, uint8_t camera1, uint8_t right = kRightAttender) {
  RoomUserInfoObj u;
  u.dwUserID = 1;
  u.bUserRight = right;
  u.audioChannel.bHasAudio = 1;
  u.audioChannel.bID = 4;
  u.audioChannel.bState = audio;
  // The table is made even when both cameras are given as 255, so a record with an empty table
  // stays distinct from one with no table, which the cases get by resetting `vclMgr` or from a
  // default record.
  u.vclMgr.emplace();
  for (auto [id, state] : {std::pair<uint8_t, uint8_t>{0, camera0}, {1, camera1}}) {
    // A camera in the "none" state gets no channel at all, rather than a channel holding 255, so
    // the code under test has to cope with the id being absent from the table.
    if (state == CVideoChannelManager::kNoState) continue;
    VideoChannel ch;
    ch.bID = id;
    ch.bState = state;
    u.vclMgr->AddChannel(ch);
  }
  return u;
}

constexpr uint8_t kNone = CVideoChannelManager::kNoState;
constexpr uint8_t kSent = CVideoChannelManager::kStateDone;

// An application for the floor must count the same as speaking, and a camera counts only in state
// kSent: `Me(kAudioSpeaking, 0, kSent)` reads as {true, {1}}. The default record checks that a
// missing camera table gives an empty result.
TEST(ReconnectKeep, WhatThePersonHadIsReadFromTheirRecord) {
  struct Case {
    const char* name;
    RoomUserInfoObj local;
    OwnMedia had;
  };
  RoomUserInfoObj mute = Me(kAudioSpeaking, 0, 0);
  mute.audioChannel.bHasAudio = 0;  // a floor without a microphone is nothing to ask for
  const Case cases[] = {
      {"silent, nothing sent", Me(kAudioClosed, 0, 0), {}},
      {"speaking, camera 1 sent", Me(kAudioSpeaking, 0, kSent), {true, {1}}},
      {"applied, both sent", Me(kAudioApplied, kSent, kSent), {true, {0, 1}}},
      {"no microphone", mute, {}},
      {"no camera table", RoomUserInfoObj{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OwnMediaOf(c.local), c.had);
  }
}

// The result has two halves: the asks to send now, and the media still waiting. With cameras 0 and
// 1 had but only 0 in the record, camera 0 is asked for with kSent and {false, {1}} is left over.
// The microphone is asked for as an application, never directly as speaking.
TEST(ReconnectKeep, TheRoomIsAskedOnlyForWhatIsMissingAndListenersForNothing) {
  struct Case {
    const char* name;
    OwnMedia had;
    RoomUserInfoObj now;
    Restore expected;
  };
  RoomUserInfoObj noMicYet = Me(kAudioClosed, 0, kNone);
  noMicYet.audioChannel.bHasAudio = 0;
  RoomUserInfoObj noCamerasYet = Me(kAudioClosed, 0, 0);
  noCamerasYet.vclMgr.reset();
  const Case cases[] = {
      {"all back: an application and the camera", {true, {1}}, Me(kAudioClosed, 0, 0),
       {{{Kind::kAudio, 4, kAudioApplied}, {Kind::kVideo, 1, kSent}}, {}}},
      // What the room already gives is not asked again (a second ask would
      // be the person's toggle).
      {"already speaking and sending", {true, {0}}, Me(kAudioSpeaking, kSent, 0), {}},
      {"already applied", {true, {}}, Me(kAudioApplied, 0, 0), {}},
      {"nothing had, nothing asked", {}, Me(kAudioClosed, 0, 0), {}},
      {"a listener asks for nothing", {true, {0}}, Me(kAudioClosed, 0, 0, kRightListener), {}},
      {"camera 1 gone: waits, camera 0 asked", {false, {0, 1}}, Me(kAudioClosed, 0, kNone),
       {{{Kind::kVideo, 0, kSent}}, {false, {1}}}},
      {"no microphone reported yet: waits", {true, {0}}, noMicYet, {{{Kind::kVideo, 0, kSent}}, {true, {}}}},
      {"no cameras reported yet: wait", {true, {0, 1}}, noCamerasYet,
       {{{Kind::kAudio, 4, kAudioApplied}}, {false, {0, 1}}}},
      {"not in the room yet: all waits", {true, {0}}, RoomUserInfoObj{}, {{}, {true, {0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RestoreOwnMedia(c.had, c.now), c.expected);
  }
}

// Size and position are both corrected. At x 1200 a window 1000 wide would end at 2200 on a 1600
// screen, so x becomes 1600 - 1000 = 600. A window of 1800x1200 on 1024x768 is cut to the screen
// and put at its corner.
TEST(ReconnectKeep, TheKeptPlaceIsMovedOntoTheScreenAndFitted) {
  const QRect screen(0, 0, 1600, 1000);
  // The least size wins over a smaller kept one: 300x200 comes back as 800x520 at the same corner.
  // An empty available rectangle means there is nothing to fit to, and the place must then come
  // back unchanged.
  const QSize minimum(800, 520);
  struct Case {
    const char* name;
    MainFrameWindow::Place place;
    QRect available;
    QRect expected;
  };
  const Case cases[] = {
      {"where it was", {{40, 30}, {1000, 700}}, screen, {40, 30, 1000, 700}},
      {"a panel at the top", {{40, 0}, {1000, 700}}, QRect(0, 30, 1600, 970), {40, 30, 1000, 700}},
      {"half off the right edge", {{1200, 100}, {1000, 700}}, screen, {600, 100, 1000, 700}},
      {"off to the top left", {{-500, -300}, {1000, 700}}, screen, {0, 0, 1000, 700}},
      {"larger than a smaller screen", {{100, 100}, {1800, 1200}}, QRect(0, 0, 1024, 768), {0, 0, 1024, 768}},
      {"smaller than the least", {{100, 100}, {300, 200}}, screen, {100, 100, 800, 520}},
      {"screen not known", {{-20, 5000}, {900, 600}}, QRect(), {-20, 5000, 900, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MainFrameWindow::KeptGeometryOn(c.place, c.available, minimum), c.expected);
  }
}

}  // namespace
}  // namespace zvframe
