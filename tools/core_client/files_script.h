// The driver's --files-script: the room's file list and its transfers
// driven step by step through the file manager that the room start-up
// logged in to the file server, as the file list view drives it. Entries
// are named by their display names (names without blanks); FOLDER "/" is
// the list's top.
//
//   mkdir NAME [in=FOLDER]          a folder, waited for in the list
//   upload PATH [in=FOLDER] [pause] a file or folder; pause: paused once
//                                   data moved, resumed where it stopped
//   download NAME DIR [pause]       the listed entry into DIR
//   rename NAME NEW                 the server's answer, then the list
//   move NAME FOLDER
//   delete NAME                     a file or a folder
//   refresh                         the whole list is pushed again
//   convert PATH [FORMAT]           uploaded for conversion into pictures
//                                   (png by default), listed with its pages
//   packed PATH DIR                 through the transfer component alone:
//                                   uploaded gzip-packed to the transfer
//                                   server of a listed file, downloaded
//                                   (unpacked) into DIR
//   listed NAME [in=FOLDER]         waits until the list shows it (there)
//   absent NAME                     waits until the list no longer shows it
//
// Each step prints "files.STEP ... result R" (0: done); the road ends with
// "result files steps=N failed=STEP|none".
// Threads: the driver's main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tools/core_client/road_script.h"

class CConfDataContainer;

namespace coreclient {

// `work_folder`: where packed copies are made (the driver's run folder).
// 0 when every step succeeded; 2 for a script that cannot be read or has an
// unknown step (nothing is run then); else 1.
int RunFilesScript(CConfDataContainer& data, uint32_t me, const std::string& work_folder, const RoadWait& wait,
                   const std::string& script,
                   const std::function<void(const std::string&)>& echo);

}  // namespace coreclient
