// FormatOldWndState: the one layout that clients which read only the older
// single-screen fields get, made from the per-screen layouts the chair
// sets (MeetingWndState, one per screen).
//
// Threads: no state; any thread.
#pragma once

#include <vector>

#include "clientcommon/meetingcore/room/meeting_wnd_state.h"

// The single state of the older form for a set of screens. One state is
// taken as it is; of several, the main screen's (the first with screen id
// 0), and when it lays videos out in mode 2 its video blocks are renumbered
// from 0 in position order with the other screens' video blocks after
// them. In either case the data area names its active block by type.
// Several screens without a main one give a new record. False (merged
// untouched) with no state.
bool FormatOldWndState(const std::vector<MeetingWndState>& states, MeetingWndState* merged);
