// Collects the crash files, the log folder and "Report.xml" into "logDoc",
// zips it, uploads the archive to the crash-report FTP server and, once the
// server confirmed the upload, tells the analytics agent where it lies and
// asks it to post the crash. Crash files already uploaded (same name and
// content) are not sent again; a crash file is removed only after both the
// upload and the post were confirmed. When an earlier run uploaded but its
// post was not confirmed, a run without new files posts again. Only the
// program's own files go into the archive: crash files by their names and
// regular files of the log folder, never through a symbolic link nor a file
// with a second (hard) link. One upload gathers a bounded amount (see the
// limits below), oldest crash files and newest logs first; what is left
// waits for the next upload. Files are streamed, never held whole, so the
// memory an upload takes does not grow with the folder.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/analytics/ums_agent.h"
#include "app/shell/crash/crash_handler.h"
#include "ftp_upload.h"

namespace shellcrash {

// What one upload gathers at most: crash files (as many as one start
// turns pending reports into), entries of the archive in all (crash files,
// logs and "Report.xml"), and bytes copied for it. A folder of a thousand
// crash files is sent sixteen at a time over later runs.
inline constexpr size_t kMaxCrashFilesPerUpload = kMaxReportsPerStart;
inline constexpr size_t kMaxUploadFiles = 64;
inline constexpr size_t kMaxUploadBytes = 48u << 20;

struct CrashUploadConfig {
  std::string documents;              // the data folder
  std::string ftp_base;               // e.g. "ftp://host:port/mac/crash/"
  std::string user = "errorreport";
  std::string password = "plovburdank";
  std::string product_id, version;
  std::map<std::string, std::string> defaults;  // "configRoomID" ... for the run information
  std::chrono::milliseconds ftp_deadline{std::chrono::minutes(10)};
  std::chrono::seconds ftp_stall{20};
  std::chrono::milliseconds link_wait{std::chrono::seconds(5)};
  const std::atomic<bool>* cancel = nullptr;  // see KTXFtpUpload::cancel
};

struct CrashUploadOutcome {
  bool attempted = false;   // new crash files were found
  bool zipped = false;
  bool dir_created = false;
  bool uploaded = false;    // the server confirmed the archive
  bool posted = false;      // the collector confirmed the crash post
  bool reposted = false;    // no new files; the post of an earlier upload was sent again
  std::string archive_name, day, link;
  std::vector<std::string> removed;  // crash files removed after confirmation
};

// Runs the whole sequence on the calling thread (a worker, never the main
// thread: it waits for the network).
CrashUploadOutcome CrashUpload(const CrashUploadConfig& config, analytics::UMSAgent& agent);

// Zips every file under `folder` into `archive` (entries relative to the
// folder, deflate level 6). False, with no archive left, on any failure.
bool ZipFolder(const std::string& folder, const std::string& archive);

// Writes "Report.xml" of the run into `path`.
bool WriteReportXml(const std::string& path, const CrashUploadConfig& config);

// "yyyy-MM-dd-HH-mm-ss-{8 digits}.zip" for `when` (local time).
std::string ArchiveName(std::chrono::system_clock::time_point when);

}  // namespace shellcrash
