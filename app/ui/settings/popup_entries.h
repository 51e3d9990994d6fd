// A pop-up menu as the settings models hold it: entries (title, tag) and the
// selected tag, which may be none. The windows draw it as a combo box.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zvsettings {

struct PopupEntry {
  std::string title;
  int32_t tag = 0;
  bool operator==(const PopupEntry&) const = default;
};

struct Popup {
  std::vector<PopupEntry> entries;
  std::optional<int32_t> selected;  // a tag of `entries`, or none

  void clear() {
    entries.clear();
    selected.reset();
  }
  bool hasTag(int32_t tag) const {
    for (const PopupEntry& e : entries) {
      if (e.tag == tag) return true;
    }
    return false;
  }
  // Selects the entry with `tag`; no such entry selects nothing.
  void select(int32_t tag) {
    if (hasTag(tag)) {
      selected = tag;
    } else {
      selected.reset();
    }
  }
};

}  // namespace zvsettings
