// MeetingWndState: one screen's layout of the meeting window as the chair
// imposes it on the room. Which area (data or video) is shown full, the
// layout mode, and which video or data block sits at which position.
//
// Two encodings carry it (see room_ops_writer.cpp): one element per screen,
// and an older single-screen form that older clients read; GetFullType and
// FormatFullType translate between the full-area list and that older form's
// mode and "full" value. FormatOldWndState merges several screens into the
// one state of the older form.
//
// Threads: plain data.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

struct MeetingWndState {
  static constexpr uint8_t kDataAreaID = 1;
  static constexpr uint8_t kVideoAreaID = 2;
  static constexpr int32_t kStyleData = 1;
  static constexpr int32_t kStyleVideo = 2;
  static constexpr int32_t kBlockTypeVideo = 6;  // a user's video

  struct DataBlock {
    uint8_t bPos = 0;
    int32_t nType = 0;
    int32_t nDataID = 0;    // a video block: the user id
    int32_t nUserData = 0;  // a video block: the media id
    bool operator==(const DataBlock&) const = default;
  };
  struct AreaData {
    uint8_t bAreaID = 0;
    uint8_t bScreenID = 0;
    int32_t nStyle = 0;
    // The data area: position of the active data block; the video area:
    // the video relay id.
    int32_t nUserData = 0;
    std::list<DataBlock> lsBlock;
    bool operator==(const AreaData&) const = default;
  };

  uint8_t bScreenID = 0;  // 0 = the main screen
  int32_t nLayoutMode = 1;
  int32_t nFullStyle = 0;
  int32_t nFullUserData = 0;
  std::vector<uint8_t> vFullAreaID;  // areas shown full, in order
  AreaData dataArea{kDataAreaID, 0, kStyleData, 0, {}};
  AreaData videoArea{kVideoAreaID, 0, kStyleVideo, 4, {}};
  DataBlock fullData{0, kBlockTypeVideo, 0, 0};

  bool operator==(const MeetingWndState&) const = default;

  // Derives the layout mode (and the video relay id) from the full-area
  // list, as the older form states it.
  void GetFullType();
  // Builds the layout mode, full-area style and list from the older form's
  // "Mode" and "Full" values.
  void FormatFullType(int32_t mode, int32_t fullType);
  // The order of blocks by position.
  static bool CompareBlockPos(const DataBlock& first, const DataBlock& second) { return first.bPos < second.bPos; }
};

// The single state of the older form for a set of screens. One state is
// taken as it is; of several, the main screen's (the first with screen id
// 0), and when it lays videos out in mode 2 its video blocks are renumbered
// from 0 in position order with the other screens' video blocks after
// them. In either case the data area names its active block by type.
// Several screens without a main one give a new record. False (merged
// untouched) with no state.
bool FormatOldWndState(const std::vector<MeetingWndState>& states, MeetingWndState* merged);
