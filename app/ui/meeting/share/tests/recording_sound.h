// A mixing-source and reception port that records its calls in order, for
// the share views' and the data area's tests.
#pragma once

#include <string>
#include <vector>

#include "app/ui/meeting/share/share_ports.h"

namespace share_test {

// Writes each call as one string so that tests can compare whole sequences; receiving user 5, type
// 1, id 9 into source 1 gives start:5/1/9->1.
class RecordingSound : public zvmeeting::SharedSoundPort {
 public:
  uint32_t addSource() override {
    if (!has_device) {
      calls.push_back("addSource:0");
      return 0;
    }
    // Ids count up from 1 and are not reused after a removal, which keeps 0 free to mean no
    // device.
    const uint32_t id = ++next_source;
    calls.push_back("addSource:" + std::to_string(id));
    live_sources.push_back(id);
    return id;
  }
  void removeSource(uint32_t source) override {
    calls.push_back("removeSource:" + std::to_string(source));
    // An id that is not live is still recorded above, but changes nothing here.
    std::erase(live_sources, source);
  }
  void startRecvMedia(uint64_t user, uint8_t type, uint8_t id, uint64_t render) override {
    calls.push_back("start:" + std::to_string(user) + "/" + std::to_string(type) + "/" + std::to_string(id) + "->" +
                    std::to_string(render));
  }
  void stopRecvMedia(uint64_t user, uint8_t type, uint8_t id) override {
    calls.push_back("stop:" + std::to_string(user) + "/" + std::to_string(type) + "/" + std::to_string(id));
  }
  bool has_device = true;
  uint32_t next_source = 0;
  std::vector<uint32_t> live_sources;
  std::vector<std::string> calls;
};

}  // namespace share_test
