// The driver's --share-script: desktop sharing driven step by step through
// the sharing host and viewer components, as the share panel and the
// share view drive them. A sharing participant starts the host in a share
// mode, changes its configuration while it runs, feeds its own H.264 and
// sound in the caller-supplied mode and waits for what the host tells; a
// watching participant starts the viewer, waits for pictures and pastes
// clipboard text to the host.
//
//   share MODE [L T R B] [sound=0|1]   starts the host and waits for its
//                                   login: 0 the screen, 1 this process,
//                                   2 a window, 3 the rectangle, 4 the
//                                   caller's H.264 for the rectangle
//   config KEY=VALUE...             the running host's configuration:
//                                   mode, rect=L,T,R,B, sound, keys,
//                                   pointer, clip-accept, clip-send, quality
//   h264 FILE FPS                   the access units of an H.264 (Annex B)
//                                   file, FPS a second (mode 4)
//   pcm MS                          MS milliseconds of a tone as 10 ms
//                                   blocks of 16 kHz mono (mode 4, sound on)
//   unshare                         stops the host
//   view USER [clip=1]              watches USER's desktop (clip=1: the
//                                   viewer sends clipboard text)
//   clip TEXT | clip-size N         pastes TEXT (or N bytes) to the host
//   unview                          stops the viewer
//   wait MS                         stays MS milliseconds
//   expect WHAT VALUE...            waits until it holds: frame WxH (a
//                                   picture of that size after this step
//                                   began), pictures N (exactly N drawn
//                                   so far), clipboard N (texts the host
//                                   received), logged N TEXT... (N lines of
//                                   the sharing components holding TEXT),
//                                   audio-sent N (audio units sent)
//
// Each step prints "share.STEP ... result R"; the road ends with
// "result share steps=N failed=STEP|none clipboard=N audio_sent=N".
// Threads: the driver's main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Client/public_zodivi/include/zodivi/ivnc_mp.h"

#include "tools/core_client/road_script.h"

namespace vncview {
class CVncViewMP;
}

namespace coreclient {

// What the driver's viewer window has drawn so far.
struct ViewPictures {
  uint64_t count = 0;
  int width = 0;
  int height = 0;
};

// The room's sharing components, as the driver reaches them.
struct ShareRoom {
  std::function<IVncHostMP*(const VNCHostConfig&)> start_host;
  std::function<void()> stop_host;
  std::function<vncview::CVncViewMP*(uint32_t user, const VNCViewConfig_S&)> start_view;
  std::function<void()> stop_view;
  std::function<ViewPictures()> pictures;
};

// 0 when every step succeeded, 2 for a script that cannot be read or has an
// unknown step, else 1. The host and the viewer still running at the end
// are stopped.
int RunShareScript(const ShareRoom& room, const RoadWait& wait, const std::string& script,
                   const std::function<void(const std::string&)>& echo);

// The H.264 access units of an Annex B stream, in order: a unit begins at
// a parameter set, delimiter or SEI that follows a slice, or at a slice
// whose first macroblock is 0 that follows a slice.
std::vector<std::string> SplitAccessUnits(const std::string& stream);

}  // namespace coreclient
