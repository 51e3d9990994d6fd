/*
 * Carries one file at a time between the local disk and the room's document list through the
 * borrowed file adaptor. upload() and download() check the request step by step; the first check
 * that fails ends in refuse(), and when all pass the adaptor's id goes into transfer_ and a fresh
 * running status is set. From then on the adaptor's reports reach onEvent(), which either updates
 * the percentage or hands over to finish(). transfer_ and status_ belong together: a non-zero id
 * goes with a running kind, and finish() ends both before it notifies.
 */
#include "app/ui/whiteboard/documents/document_transfers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "Client/public_zodivi/include/zodivi/ifilemp.h"
#include "app/adaptors/files/file_manager_adaptor.h"
#include "app/models/guid_text.h"
#include "app/ui/whiteboard/board/wb_file_tree.h"
#include "baselib/wguid.h"
#include "app/ui/whiteboard/wb_ui_log.h"

namespace wbui {

namespace {

using Kind = DocumentTransferStatus::Kind;

// The last part of a path ("" for a path ending in a slash).
std::string LastPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Extension(const std::string& name) {
  // A dot in first place does not start an extension: ".profile" has none, "archive.tar.gz" has
  // "gz".
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// A listed name as a file name of its own in the download folder: no
// folder parts, never "." or "..", no control characters.
std::string LocalName(const std::string& listed) {
  std::string name;
  // Each bad byte becomes one "_", so "a/b\c.pdf" turns into "a_b_c.pdf". The cast matters where
  // char is signed: the bytes of a UTF-8 letter would be negative there, compare as less than 0x20
  // and be replaced too.
  for (char c : listed) name += (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
  if (name.empty() || name == "." || name == "..") name = "download";
  return name;
}

// `name` in `folder`, or "name (2).ext", "name (3).ext", ... when taken:
// a download never writes over a file already there.
std::string FreePath(const std::string& folder, const std::string& name) {
  std::error_code error;
  std::filesystem::path first = std::filesystem::path(folder) / name;
  if (!std::filesystem::exists(first, error)) return first.string();
  const std::string ext = Extension(name);
  // The 1 is the dot. For "notes.pdf" the stem is the first 9 - 3 - 1 = 5 characters, "notes", and
  // the first candidate is "notes (2).pdf". A name without an extension gets the number at its
  // very end.
  const std::string stem = ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
  for (int n = 2; n < 10000; ++n) {
    const std::string candidate = stem + " (" + std::to_string(n) + ")" + (ext.empty() ? "" : "." + ext);
    std::filesystem::path path = std::filesystem::path(folder) / candidate;
    if (!std::filesystem::exists(path, error)) return path.string();
  }
  // Reached when the plain name and the numbers 2 to 9999 are all taken; download() turns the
  // empty path into a refusal.
  return std::string();
}

}  // namespace

DocumentTransfers::DocumentTransfers(zvadaptors::FileManagerAdaptor* files) : files_(files) {}

DocumentTransfers::~DocumentTransfers() {
  // A transfer still running is stopped with its owner; transfer_ is 0 once finish() has run, so
  // an ended one is not stopped twice.
  if (transfer_ != 0 && files_ != nullptr) files_->StopFile(transfer_);
}

void DocumentTransfers::notify() {
  if (changed) changed();
}

void DocumentTransfers::refuse(Kind kind, const std::string& name, const char* reason) {
  WBUILog("documents: %s of \"%s\" refused: %s", kind == Kind::kUploadFailed ? "upload" : "download",
            name.c_str(), reason);
  // Starting from an empty status drops the percentage, path and error code of the transfer
  // before. Both callers test running() first, so a running transfer's status is never overwritten
  // here.
  status_ = DocumentTransferStatus{};
  status_.kind = kind;
  status_.name = name;
  status_.reason = reason;
  notify();
}

bool DocumentTransfers::upload(const std::string& path, const std::string& folderGuid) {
  // Trailing slashes go, so that LastPart() finds a name: "/tmp/a.pdf/" is read as "/tmp/a.pdf". A
  // lone "/" is kept, yields an empty name and is refused below.
  std::string local = path;
  while (local.size() > 1 && local.back() == '/') local.pop_back();
  const std::string name = LastPart(local);
  if (status_.running()) {
    // The running transfer's status stays; only this request is refused.
    WBUILog("documents: upload of \"%s\" refused: a transfer runs", name.c_str());
    return false;
  }
  struct stat st{};
  if (local.empty() || name.empty() || stat(local.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      access(local.c_str(), R_OK) != 0 || st.st_size <= 0) {
    refuse(Kind::kUploadFailed, name.empty() ? local : name, kReasonUnreadable);
    return false;
  }
  // st_size is signed, but known to be above 0 here, so the cast keeps its value. 4294967295 bytes
  // still pass, one more is refused.
  if (static_cast<uint64_t>(st.st_size) > kMaxDocumentTransferBytes) {
    refuse(Kind::kUploadFailed, name, kReasonTooLarge);
    return false;
  }
  // Parsed just to check that the text is a GUID; the item below takes the text itself.
  _GUID parent{};
  if (!zvmodels::guidFromString(folderGuid, &parent) || folderGuid == kNullGuidText) {
    refuse(Kind::kUploadFailed, name, kReasonNoFolder);
    return false;
  }
  if (files_ == nullptr || !files_->EnableSaveFileInServer()) {
    refuse(Kind::kUploadFailed, name, kReasonRefused);
    return false;
  }
  // The new entry's id is made here, before the adaptor is asked to send, and is the one the log
  // line names.
  _GUID guid{};
  WBASELIB::CoCreateGuid(&guid);
  zvadaptors::WFILELISTITEMObj item;
  item.guidFile = zvmodels::guidString(guid);
  item.guidParent = folderGuid;
  item.fileDisplayName = name;
  item.fileType = kFileTypeFile;
  item.fileSize = st.st_size;
  // The report's third value carries the transfer's id in its low 16 bits, the second value the
  // event. The start's result comes back as an id, 0 meaning that nothing was started.
  const uint32_t id = files_->StartSendFile2(&item, local, "", alive_, [this](const zvadaptors::FileNotifyValues& v) {
    onEvent(static_cast<uint32_t>(v[2] & 0xFFFF), v[1]);
  });
  if (id == 0) {
    refuse(Kind::kUploadFailed, name, kReasonRefused);
    return false;
  }
  WBUILog("documents: uploading \"%s\" (%lld bytes) as %s", name.c_str(), static_cast<long long>(st.st_size),
            item.guidFile.c_str());
  // Set only after the start gave an id, so a failed start never leaves a running status behind.
  // onEvent() drops reports for as long as transfer_ is 0.
  transfer_ = id;
  status_ = DocumentTransferStatus{};
  status_.kind = Kind::kUploading;
  status_.name = name;
  notify();
  return true;
}

bool DocumentTransfers::download(const zvmodels::FileListItemObj& item, const std::string& folder) {
  const std::string name = item.strFileDisplayName.empty() ? item.strFileName : item.strFileDisplayName;
  if (status_.running()) {
    WBUILog("documents: download of \"%s\" refused: a transfer runs", name.c_str());
    return false;
  }
  // Folders and entries without a server link cannot be fetched.
  if (item.wFileType != kFileTypeFile || item.strFileServerAddrLink.empty()) {
    refuse(Kind::kDownloadFailed, name, kReasonRefused);
    return false;
  }
  std::error_code error;
  // The result of making the folder is not looked at; the checks on the next line decide, and they
  // also cover a folder that was there before.
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  if (folder.empty() || !std::filesystem::is_directory(folder, error) || access(folder.c_str(), W_OK) != 0) {
    refuse(Kind::kDownloadFailed, name, kReasonLocalFolder);
    return false;
  }
  const std::string path = FreePath(folder, LocalName(name));
  if (path.empty()) {
    refuse(Kind::kDownloadFailed, name, kReasonLocalFolder);
    return false;
  }
  if (files_ == nullptr) {
    refuse(Kind::kDownloadFailed, name, kReasonRefused);
    return false;
  }
  // Taken from the path, not from the listed name, since LocalName() and FreePath() may have
  // changed it.
  const std::string fileName = LastPart(path);
  const uint32_t id = files_->StartRecvFile(
      item.guidFile, item.dwCheckCode, item.wFileServerAppID, item.strFileServerAddrLink, folder, &fileName, 0,
      alive_, [this](const zvadaptors::FileNotifyValues& v) { onEvent(static_cast<uint32_t>(v[2] & 0xFFFF), v[1]); });
  // Besides 0, an id with its top bit set counts as a failed start here; the largest id accepted
  // is 0x7FFFFFFF.
  if (id == 0 || id >= 0x80000000u) {
    refuse(Kind::kDownloadFailed, name, kReasonRefused);
    return false;
  }
  WBUILog("documents: downloading \"%s\" into %s", name.c_str(), path.c_str());
  transfer_ = id;
  target_ = path;
  status_ = DocumentTransferStatus{};
  status_.kind = Kind::kDownloading;
  status_.name = name;
  notify();
  return true;
}

void DocumentTransfers::onEvent(uint32_t id, uint64_t event) {
  // Reports carry 16 bits of the id, so both sides are compared in that width: a transfer
  // 0x00012345 answers to 0x2345. A late report after the end finds transfer_ at 0 and is dropped.
  if (transfer_ == 0 || id != (transfer_ & 0xFFFF)) return;
  if (event == FILEMP_EVENT_FINISHED) {
    finish(true, 0);
  } else if (event == FILEMP_EVENT_FAILED) {
    // The error code is read before finish() stops the transfer and forgets its id.
    finish(false, files_->GetErrorCode(transfer_));
  } else if (event == FILEMP_EVENT_PROGRESS) {
    uint64_t total = 0, done = 0;
    if (files_->GetProgress(transfer_, &total, &done) == 0 && total > 0) {
      // Rounded down: 1500 of 4000 bytes give 37. A count at or beyond the total gives 100, and
      // the test for a total above 0 keeps the division defined. Listeners are told only when the
      // whole number changes.
      const int percent = static_cast<int>(done >= total ? 100 : done * 100 / total);
      if (percent != status_.percent) {
        status_.percent = percent;
        notify();
      }
    }
  }
}

void DocumentTransfers::finish(bool ok, uint32_t error) {
  const uint32_t id = transfer_;
  // Cleared before the stop, so a report raised while stopping is ignored and finish() is not
  // entered again.
  transfer_ = 0;
  files_->StopFile(id);
  // Read before the kind is overwritten, as the direction is kept nowhere else. On failure the
  // percentage stays at the last value reached.
  const bool up = status_.kind == Kind::kUploading;
  status_.percent = ok ? 100 : status_.percent;
  status_.error = error;
  if (ok) {
    status_.kind = up ? Kind::kUploaded : Kind::kDownloaded;
    if (!up) status_.path = target_;
  } else {
    status_.kind = up ? Kind::kUploadFailed : Kind::kDownloadFailed;
    status_.reason = kReasonBroke;
  }
  WBUILog("documents: %s of \"%s\" %s (error %u)%s%s", up ? "upload" : "download", status_.name.c_str(),
            ok ? "done" : "failed", error, ok && !up ? " into " : "", ok && !up ? target_.c_str() : "");
  target_.clear();
  // Comes last: the status is final and no longer running, so a listener may start the next
  // transfer from inside the callback.
  notify();
}

}  // namespace wbui
