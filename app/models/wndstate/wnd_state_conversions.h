// The meeting-window state and the video-polling state between the core's
// records and the data objects. Same conventions as room_conversions.h:
// ToObj copies a record into an object, FromObj the reverse; a missing
// record or object is refused with false and a log line; a number the
// record's field cannot hold (an item id above 32 bits, a full-screen id
// above 255) is refused, never cut, and the record is left as it was.
//
// An empty item list (or full-screen id list) on the source side leaves the
// target's list as it was; a non-empty one replaces it. Items converted into
// an area are new item objects.
//
// Threads: any thread; no state.
#pragma once

#include "app/models/wndstate/area_data_obj.h"
#include "app/models/wndstate/data_block_obj.h"
#include "app/models/wndstate/full_area_obj.h"
#include "app/models/wndstate/room_wnd_state_obj.h"
#include "app/models/wndstate/video_polling_state_obj.h"
#include "clientcommon/meetingcore/room/meeting_wnd_state.h"
#include "clientcommon/meetingcore/roomops/room_ops_records.h"

namespace zvmodels {

bool dataBlockToObj(const MeetingWndState::DataBlock* record, DataBlockObj* obj);
bool dataBlockFromObj(const DataBlockObj* obj, MeetingWndState::DataBlock* record);

bool areaDataToObj(const MeetingWndState::AreaData* record, AreaDataObj* obj);
// A missing (null) item in the object's list is skipped and logged.
bool areaDataFromObj(const AreaDataObj* obj, MeetingWndState::AreaData* record);

// The full-screen area of a state: its style, value and id list.
bool fullAreaToObj(const MeetingWndState* record, FullAreaObj* obj);
bool fullAreaFromObj(const FullAreaObj* obj, MeetingWndState* record);

// The tab area is the record's data area, the split area its video area.
bool wndStateToObj(const MeetingWndState* record, RoomWndStateObj* obj);
bool wndStateFromObj(const RoomWndStateObj* obj, MeetingWndState* record);

bool videoPollingStateToObj(const VideoPollingState* record, VideoPollingStateObj* obj);

}  // namespace zvmodels
