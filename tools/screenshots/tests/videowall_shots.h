// The video wall's pictures (tools/screenshots/videowall_renderers.cpp):
// sizes and a few probes. Included by screenshots_test.cpp after its
// Expected and Probe types.
#pragma once

#include <string>
#include <vector>

namespace videowall_shots {

// Two groups, a test case each at each scale.
inline std::vector<std::vector<Expected>> Groups() {
  static std::vector<std::string> names;
  names.reserve(64);
  auto name = [](std::string n) {
    names.push_back(std::move(n));
    return names.back().c_str();
  };
  constexpr uint32_t kTitle = 0x16191E;    // the video area's title band
  std::vector<Expected> splits, others;
  for (int split : {0, 1, 2, 3, 4, 6, 9, 12, 16, 25, 36, 49, 64}) {
    splits.push_back({name("videowall_split_" + std::to_string(split)), 800, 632, 0,
                      {{400, 6, kTitle, 6, "title band"}}});
  }
  // The stand-ins for the meeting window's other panels carry the
  // panels' names in the picture's language: a Chinese name is narrow, so
  // the room either side of it stays empty where an English word would run.
  constexpr uint32_t kName = 0x203040;
  auto panelNames = [&](bool chinese, int peopleY, int dataX, int dataY) {
    std::vector<Ink> inks;
    if (!chinese) {
      inks.push_back({60, peopleY - 8, 180, peopleY + 8, kName, 60, 40, kAny, "participants panel's name"});
      inks.push_back({dataX - 60, dataY - 8, dataX + 60, dataY + 8, kName, 60, 40, kAny, "data area's name"});
      return inks;
    }
    inks.push_back({100, peopleY - 8, 140, peopleY + 8, kName, 60, 30, kAny, "participants panel's name"});
    inks.push_back({60, peopleY - 8, 98, peopleY + 8, kName, 60, 0, 0, "left of the participants panel's name"});
    inks.push_back({142, peopleY - 8, 180, peopleY + 8, kName, 60, 0, 0, "right of the participants panel's name"});
    inks.push_back({dataX - 20, dataY - 8, dataX + 20, dataY + 8, kName, 60, 30, kAny, "data area's name"});
    inks.push_back({dataX - 60, dataY - 8, dataX - 18, dataY + 8, kName, 60, 0, 0, "left of the data area's name"});
    inks.push_back({dataX + 18, dataY - 8, dataX + 60, dataY + 8, kName, 60, 0, 0, "right of the data area's name"});
    return inks;
  };
  for (std::string suffix : {"", "_zh-Hans", "_zh-Hant"}) {
    const bool chinese = !suffix.empty();
    others.push_back({name("videowall_single_video" + suffix), 800, 632, 0, {{400, 6, kTitle, 6, "title band"}}});
    others.push_back({name("videowall_layout_window_64" + suffix), 528, 352, 0, {}});
    others.push_back({name("videowall_layout_window_20" + suffix), 528, 264, 0, {}});
    others.push_back({name("videowall_layout_window_16" + suffix), 528, 264, 0, {}});
    // The training layout: the tiles in a strip over the left column, the
    // participants and the chat under it; no video panel of its own
    // over them.
    others.push_back({name("videowall_centre_lr_train" + suffix), 1000, 600, 0,
                      {{20, 6, kTitle, 60, "video strip on top"},
                       {120, 250, 0xE8EEF5, 6, "participants under the strip"},
                       {360, 250, 0xFFFFFF, 6, "data area right of the participants"},
                       {40, 500, 0xF3F6F9, 6, "chat under the participants"}},
                      panelNames(chinese, 285, 620, 300)});
    others.push_back({name("videowall_centre_lcr" + suffix), 1000, 600, 0,
                      {{990, 6, kTitle, 6, "video column's title on the right"}},
                      panelNames(chinese, 149, 525, 299)});
  }
  return {splits, others};
}

}  // namespace videowall_shots
