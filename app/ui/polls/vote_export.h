// A finished poll's results as the text file its creator exports: the
// topic, description, duration and voting method, then each sub-topic with
// its options, their vote counts and shares, one field per tab pair. The
// file is UTF-8 without a byte-order mark, lines end with a line feed, and
// it goes to "<Documents>/Zorvex Vote/" under the name
// "投票结果-<yyyy-MM-dd HH:mm:ss>.txt" (local time), written through a
// temporary file and a rename so a reader never sees half of it.
//
//   VoteExportResult done = ExportVoteResults(poll, platform::DocumentsFolder(), time(nullptr));
//   if (done.status != VoteExportStatus::kSaved) ShowAlert(...);
//
// Threads: any; the file work is short (a few kilobytes).
#pragma once

#include <ctime>
#include <string>

#include "app/models/params/vote_objs.h"

namespace zvpolls {

inline constexpr const char* kVoteExportFolderName = "Zorvex Vote";

// The whole text of the export file. Control characters in the poll's
// texts are written as blanks, so every field stays on its line.
std::string BuildVoteExportText(const zvmodels::VoteInfoObj& poll);
// "投票结果-2026-12-14 02:19:47.txt" for that local time.
std::string VoteExportFileName(std::time_t when);

enum class VoteExportStatus {
  kSaved,
  kFolderError,  // the folder could not be made
  kFileError,    // the file could not be created
  kWriteError,   // the text could not be written
};

struct VoteExportResult {
  VoteExportStatus status = VoteExportStatus::kFolderError;
  std::string folder;  // "<documents>/Zorvex Vote/", with the trailing "/"
  std::string path;    // the file, when one was created
};

// Creates the folder (and its parents) under `documents`, creates the file
// empty, then replaces it with the text. Stops at the first failure.
VoteExportResult ExportVoteResults(const zvmodels::VoteInfoObj& poll, const std::string& documents,
                                   std::time_t when);

}  // namespace zvpolls
