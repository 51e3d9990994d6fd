// The driver's --board-script: the room's whiteboard driven step by step
// through its component, as the whiteboard view drives it. A drawing
// participant opens boards and changes them; a watching participant waits
// for what the shared document shows. Steps act on the current board: the
// one this client opened last, else the newest board the room holds.
//
//   open NAME                       an empty board
//   open-picture PATH               a board whose page background is the
//                                   picture (PNG), sent to the others
//   open-file NAME                  a board of the listed (converted)
//                                   document NAME: its pages and background
//   draw KIND X1 Y1 X2 Y2 [page=N]  rect, ellipse, arrow, line, pencil,
//                                   text or hand, on page N (default 1)
//   picture PATH X1 Y1 X2 Y2 [page=N]   a picture shape, its file sent
//   erase N [page=N]                deletes the page's N-th shape
//   strokes N [PAUSE_MS]            N pen strokes on page 1, one at a time
//                                   (PAUSE_MS apart, default 100); with
//                                   media-time notes on, each is noted as
//                                   sent, and a watcher notes each pen
//                                   stroke the core tells it of
//   page N | zoom N | bkcolor N | indicator X Y | scroll X Y | turn
//                                   the board's status nodes
//   clear                           closes every board of the room
//   close                           closes the current board
//   expect WHAT VALUE...            waits until the current board shows it:
//                                   shapes N [page=N], pages N, boards N,
//                                   page N, zoom N, bkcolor N, indicator X Y,
//                                   scroll X Y, name NAME, pictures N (picture files
//                                   received), background N (pages with a
//                                   background)
//   settle                          waits until the document stops changing
//
// Each step prints "board.STEP ... result R"; the road ends with
// "result board steps=N failed=STEP|none boards=N digest=HEX", the digest
// being that of the settled document (equal for clients that converged).
// Threads: the driver's main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"

#include "tools/core_client/road_script.h"

namespace coreclient {

// 0 when every step succeeded, 2 for a script that cannot be read or has an
// unknown step, else 1. `room` logs the room's whiteboard component in for
// a notify sink and returns it (null when the room has none); `files`
// answers the room's file list (for open-file).
int RunBoardScript(const std::function<IWMultiWhiteBoard*(IMultiWhiteBoardNotify*)>& room,
                   const std::function<std::vector<WFILELISTITEM>()>& files, const RoadWait& wait,
                   const std::string& script, const std::function<void(const std::string&)>& echo);

}  // namespace coreclient
