// The meeting window's pictures (tools/screenshots/frame_renderers.cpp):
// the window over its real panels and a small fixed meeting. Probes find
// the menu bar and tool bar, the whiteboard's page with its blue box in the
// data area, a camera's test picture in a video tile and the participant
// list's white; a window of placeholder panels shows none of these. In the
// Chinese pictures the whiteboard tab's title is the table's, not the
// English one. The full-screen pictures are the whole screen: the window's
// menu bar in its top corner and its status bar in the bottom one, where a
// window manager's title bar or the bare screen would show if the window
// had not been made to fill it, and the panels laid out to the screen's
// width; with the chat in its pop-out, the pop-out over the data area,
// under its tab bar (whose next-tab and full-screen buttons stay free).
// Included by screenshots_test.cpp after its Expected, Probe and Ink types.
#pragma once

#include <string>
#include <vector>

namespace meeting_frame_shots {

// Groups of three, a test case each at each scale.
inline std::vector<std::vector<Expected>> Groups() {
  constexpr uint32_t kMenuBar = 0xEFEFEF, kToolBar = 0x107ED3, kPage = 0xFFFFFF, kBox = 0x1A4DE6;
  constexpr uint32_t kSheet = 0xF6F7F9, kStatusBar = 0xF2F4F7;
  // The camera's test picture near its bottom right: no red, much green
  // and blue (its gradients), scaled into the tile.
  constexpr uint32_t kCamera = 0x60E0DD;
  const std::vector<Probe> bars = {{500, 8, kMenuBar, 3, "menu bar right of its titles"},
                                   {500, 30, kToolBar, 3, "tool bar under the menu bar"}};
  // The left-centre-right layout: the participant list and chat on the
  // left, the data area in the centre, the video column on the right.
  auto centre = [&](std::vector<Probe> more) {
    std::vector<Probe> p = bars;
    p.insert(p.end(), {{800, 500, kPage, 3, "whiteboard page in the data area"},
                       {420, 240, kBox, 12, "the board's blue box"},
                       {1250, 240, kCamera, 30, "first video tile's camera picture"},
                       {100, 400, 0xFFFFFF, 3, "participant list"}});
    p.insert(p.end(), more.begin(), more.end());
    return p;
  };
  // Text pixels of the whiteboard tab's title: the English title runs on
  // to x 384, the Chinese ones end before 366.
  constexpr uint32_t kInk = 0x000000;
  const std::vector<Ink> english = {{330, 84, 366, 104, kInk, 130, 40, kAny, "whiteboard tab's title"},
                                    {366, 84, 400, 104, kInk, 130, 20, kAny, "whiteboard tab's title, its end"}};
  const std::vector<Ink> chinese = {{330, 84, 366, 104, kInk, 130, 40, kAny, "whiteboard tab's title"},
                                    {366, 84, 400, 104, kInk, 130, 0, 0, "room after the whiteboard tab's title"}};
  // The screen's corners are the window's, and the video column stands
  // at the screen's right edge (the window started at 1024 x 640).
  const std::vector<Probe> full = centre({{1, 1, kMenuBar, 3, "screen's top left corner: the menu bar"},
                                          {1278, 1, kMenuBar, 3, "screen's top right corner: the menu bar"},
                                          {1, 798, kStatusBar, 3, "screen's bottom left corner: the status bar"},
                                          {1278, 798, kStatusBar, 3, "screen's bottom right corner: the status bar"}});
  // The window texts its tool bar again when it has entered full screen:
  // in the Chinese pictures the first item's title is the table's, and the
  // English one ("Stop Speaking") would run on past its end.
  std::vector<Ink> fullEnglish = english, fullChinese = chinese;
  fullEnglish.insert(fullEnglish.end(), {{12, 60, 64, 77, 0xFFFFFF, 90, 60, kAny, "first tool item's title"},
                                         {64, 60, 88, 77, 0xFFFFFF, 90, 20, kAny, "first tool item's title, its end"}});
  fullChinese.insert(fullChinese.end(),
                     {{12, 60, 64, 77, 0xFFFFFF, 90, 150, kAny, "first tool item's title"},
                      {64, 60, 88, 77, 0xFFFFFF, 90, 0, 0, "room after the first tool item's title"}});
  return {
      {{"meeting_frame_chair", 1280, 800, 0, centre({}), english},
       {"meeting_frame_chair_zh-Hans", 1280, 800, 0, centre({}), chinese},
       {"meeting_frame_chair_zh-Hant", 1280, 800, 0, centre({}), chinese}},
      {{"meeting_frame_chair_1920x1080", 1920, 1080, 0,
        {bars[0], bars[1],
         {1000, 500, kPage, 3, "whiteboard page in the data area"},
         {690, 240, kBox, 12, "the board's blue box"},
         {1890, 300, kCamera, 30, "first video tile's camera picture"},
         {100, 400, 0xFFFFFF, 3, "participant list"}}},
       {"meeting_frame_listener", 1280, 800, 0, centre({})},
       // The training layout: the presenter's video above the list, the
       // data area wide.
       {"meeting_frame_train", 1280, 800, 0,
        {bars[0], bars[1],
         {1000, 500, kPage, 3, "whiteboard page in the data area"},
         {530, 240, kBox, 12, "the board's blue box"},
         {140, 200, 0x60BF95, 30, "presenter's camera picture above the list"},
         {100, 440, 0xFFFFFF, 3, "participant list"}}}},
      {{"meeting_frame_no_video", 1280, 800, 0,
        {bars[0], bars[1],
         {1000, 500, kPage, 3, "whiteboard page in the data area"},
         {530, 240, kBox, 12, "the board's blue box"},
         {100, 400, 0xFFFFFF, 3, "participant list"}}},
       {"meeting_frame_quit", 1280, 800, 0, centre({{640, 116, kSheet, 3, "quit sheet under the tool bar"}})},
       {"meeting_frame_kicked", 1280, 800, 0, centre({{640, 385, kSheet, 3, "removal alert in the middle"}})}},
      {{"meeting_frame_full_screen", 1280, 800, 0, full, fullEnglish},
       {"meeting_frame_full_screen_zh-Hans", 1280, 800, 0, full, fullChinese},
       {"meeting_frame_full_screen_zh-Hant", 1280, 800, 0, full, fullChinese},
       // The data area over the whole screen and the chat in its pop-out
       // window at the right: where the participant list and the video
       // column stood, the data area's ground; the pop-out's message list
       // white over it.
       {"meeting_frame_full_screen_chat", 1280, 800, 0,
        {{1, 1, kMenuBar, 3, "screen's top left corner: the menu bar"},
         bars[1],
         {420, 240, kBox, 12, "the board's blue box"},
         {100, 400, 0xEBEBEB, 3, "the data area where the participant list stood"},
         {1100, 700, 0xEBEBEB, 3, "the data area below the chat pop-out"},
         {1100, 400, 0xFFFFFF, 3, "the chat pop-out's message list"},
         {1180, 100, 0xE9EDF2, 6, "the data area's tab bar at its right end, clear of the pop-out"}}}},
      // The window's sheets: the chair password and the message under the
      // tool bar, the tip of a Share without the data right in the middle.
      {{"meeting_frame_chair_password", 1280, 800, 0, centre({{640, 100, kSheet, 3, "password sheet under the tool bar"}})},
       {"meeting_frame_message", 1280, 800, 0, centre({{640, 90, kSheet, 3, "message sheet under the tool bar"}})},
       {"meeting_frame_share_tip", 1280, 800, 0, centre({{640, 385, kSheet, 3, "share tip in the middle"}})}},
      // The data area showing the local desktop share's picture, bob's
      // media share on its dark ground, or bob's poll: none of them the
      // board with its blue box.
      {{"meeting_frame_own_share", 1280, 800, 0,
        {bars[0], bars[1], {755, 400, 0x107ED3, 12, "the share picture's frame"},
         {420, 240, 0xFFFFFF, 3, "no board's box in the data area"}}},
       {"meeting_frame_media_share", 1280, 800, 0,
        {bars[0], bars[1], {700, 600, 0x2B2F36, 6, "the media share's ground"}}},
       {"meeting_frame_poll", 1280, 800, 0,
        {bars[0], bars[1], {420, 240, 0xFFFFFF, 3, "the poll, no board's box, in the data area"},
         {100, 400, 0xFFFFFF, 3, "participant list"}}}},
  };
}

}  // namespace meeting_frame_shots
