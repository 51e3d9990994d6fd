// MeetingWndState: one screen's layout of the meeting window as the chair
// imposes it on the room — the layout mode, which areas fill the window
// ("full areas"), the data area with its blocks and the video area.
//
// The layout commands carry either the full-area list (newer senders) or
// the old single-screen "Mode" and full type; GetFullType derives the mode
// from the list, FormatFullType builds the list from the old fields.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

struct MeetingWndState {
  static constexpr uint8_t kDataAreaId = 1;
  static constexpr uint8_t kVideoAreaId = 2;
  static constexpr int kBlockUserVideo = 6;

  struct DataBlock {
    uint8_t bPos = 0;
    int32_t nType = 0;
    int32_t nDataID = 0;
    int32_t nUserData = 0;
    bool operator==(const DataBlock&) const = default;
  };

  struct AreaData {
    uint8_t bAreaID = 0;
    uint8_t bScreenID = 0;
    int32_t nStyle = 0;
    // Data area: the position of the active block; video area: the video
    // relay id.
    int32_t nUserData = 0;
    std::list<DataBlock> lsBlock;
    bool operator==(const AreaData&) const = default;
  };

  uint8_t bScreenID = 0;
  int32_t nLayoutMode = 1;
  int32_t nFullStyle = 0;
  int32_t nFullUserData = 0;
  std::vector<uint8_t> vFullIDs;
  AreaData dataArea{kDataAreaId, 0, 1, 0, {}};
  AreaData videoArea{kVideoAreaId, 0, 2, 4, {}};
  DataBlock fullData{0, kBlockUserVideo, 0, 0};

  // Sets the layout mode (and the video relay id) from the full-area ids.
  void GetFullType();
  // Sets the layout mode, full-area style and full-area ids from the old
  // single-screen mode and full type.
  void FormatFullType(int32_t mode, int32_t fullType);
  // The order of data blocks: by position.
  static bool CompareBlockPos(const DataBlock& first, const DataBlock& second) { return first.bPos < second.bPos; }

  bool operator==(const MeetingWndState&) const = default;
};
