// Conversions of the room's file-list entries (the file component's
// WFILELISTITEM) and of polls (the core's CVoteInfo with its items and
// options, and the answered items VoteItemResult) to and from the user
// interface's objects.
//
// Each takes its source and its target by pointer and answers false, with
// nothing written, when either is missing. The poll conversions into an
// object or a list append to what it already holds (callers pass fresh
// ones); the file conversions replace the numbers and GUIDs and carry the
// texts by the rules of text_conversions.h.
//
// Threads: any thread; no state.
#pragma once

#include <list>
#include <vector>

#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "app/models/params/file_list_item_obj.h"
#include "app/models/params/vote_objs.h"
#include "clientcommon/meetingcore/roomops/room_ops_records.h"
#include "clientcommon/meetingcore/roomops/vote_info.h"

namespace zvmodels {

// The numbers, both GUIDs as GUID text, and the texts read from the
// entry's fixed arrays up to their terminating zero. An array without one
// is refused and logged, leaving that text of the object as it was; the
// rest is still converted and the result is false.
bool fileListItemToObj(const WFILELISTITEM* record, FileListItemObj* obj);
// The numbers, both GUIDs and the texts written into the entry's fixed
// arrays, each cut at a character boundary to fit with its terminator (a
// cut is logged; the result stays true). A GUID text that is not eleven
// hexadecimal fields refuses the whole entry: false, record untouched.
bool fileListItemFromObj(const FileListItemObj* obj, WFILELISTITEM* record);

bool voteOptionToObj(const CVoteInfo::Option* record, VoteOptionObj* obj);
bool voteOptionFromObj(const VoteOptionObj* obj, CVoteInfo::Option* record);

bool voteItemToObj(const CVoteInfo::Item* record, VoteItemObj* obj);
bool voteItemFromObj(const VoteItemObj* obj, CVoteInfo::Item* record);

// allUserCount is the server's count: it goes to the object only.
bool voteInfoToObj(const CVoteInfo* record, VoteInfoObj* obj);
bool voteInfoFromObj(const VoteInfoObj* obj, CVoteInfo* record);

bool voteResultItemToObj(const VoteItemResult* record, VoteResultItemObj* obj);
bool voteResultItemFromObj(const VoteResultItemObj* obj, VoteItemResult* record);

bool voteResultListToArray(const std::list<VoteItemResult>* list, std::vector<VoteResultItemObj>* array);
bool voteResultArrayToList(const std::vector<VoteResultItemObj>* array, std::list<VoteItemResult>* list);

}  // namespace zvmodels
