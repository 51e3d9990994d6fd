// Rooms, participants and group rooms between the core's records and the
// data objects.
//
// Names ending in ToObj copy a record into an object, names ending in
// FromObj an object into a record; the lists are named by direction, source
// first. Every field that both sides have crosses; numbers widen into the
// objects, and on the way back a value the record's field cannot hold is
// refused (false, logged, record untouched) rather than cut. A missing
// record or object is refused with false and a log line. Texts follow
// text_conversions.h: an empty or undecodable record text leaves the
// object's text as it was.
//
// Threads: any thread; no state.
#pragma once

#include <list>
#include <vector>

#include "app/models/room/group_room_info_obj.h"
#include "app/models/room/room_info_obj.h"
#include "app/models/room/room_user_info_obj.h"
#include "clientcommon/meetingcore/protocol/front_records.h"
#include "clientcommon/meetingcore/room/room_records.h"

namespace zvmodels {

// Services of the record are appended after those the object already lists.
bool roomInfoToObj(const RoomInfo* record, RoomInfoObj* obj);
// Every field of the object; the record's service list becomes the object's.
// Fields the object does not have keep their values.
bool roomInfoFromObj(const RoomInfoObj* obj, RoomInfo* record);
// Empties the array, then one object per record in list order.
bool roomInfoListToArray(const std::list<RoomInfo>* list, std::vector<RoomInfoObj>* array);

bool audioChannelToObj(const AudioChannel* record, AudioChannelObj* obj);
bool audioChannelFromObj(const AudioChannelObj* obj, AudioChannel* record);

// With the audio channel and a copy of the user's video channel table.
bool roomUserInfoToObj(const RoomUserInfo* record, RoomUserInfoObj* obj);
// The reverse; an object without a channel table leaves the record's table.
bool roomUserInfoFromObj(const RoomUserInfoObj* obj, RoomUserInfo* record);
// Empties the array, then one object per record in order.
bool roomUserListToArray(const std::vector<RoomUserInfo>* list, std::vector<RoomUserInfoObj>* array);

bool groupRoomUserFromObj(const GroupRoomUserObj* obj, GroupRoomUser* record);
// Members are added to the record's map (which is not emptied first) under
// their user id; a member the map already holds keeps its entry. A member id
// above 32 bits has no place in the record: the conversion is refused and
// logged, never folding that member onto the user whose id equals its low
// 32 bits.
bool groupRoomInfoFromObj(const GroupRoomInfoObj* obj, GroupRoomInfo* record);

}  // namespace zvmodels
