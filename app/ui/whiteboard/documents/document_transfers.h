// DocumentTransfers: a person's own files to and from the room's document
// list. An upload puts a local file into a folder of the list (the room's
// file server stores it and every participant's list shows it); a
// download fetches a listed file into a local folder. One transfer at a
// time; its state (what runs, how far, how it ended and why) is what the
// documents view shows under its tree.
//
//   DocumentTransfers transfers(&files);
//   transfers.changed = [&] { label->setText(...transfers.status()...); };
//   transfers.upload("/home/alice/notes.pdf", folderGuid);
//   transfers.download(listItem, "/home/bob/Downloads");
//
// What the transfer cannot carry is refused before anything is sent: a
// path that is no readable regular file, an empty file (the file
// component describes a file by its content), a file of more than
// 4 GiB - 1 bytes (the transfer's sizes are 32-bit), a target folder that
// is not the room's, a download folder that cannot be made or written.
//
// Ownership: borrows the file adaptor, which must outlive it. Threads: main
// thread only (the adaptor reports there).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/models/params/file_list_item_obj.h"

namespace zvadaptors {
class FileManagerAdaptor;
}

namespace wbui {

// The most bytes one transfer carries: its sizes are 32-bit.
inline constexpr uint64_t kMaxDocumentTransferBytes = 0xFFFFFFFFull;

struct DocumentTransferStatus {
  enum class Kind { kIdle, kUploading, kUploaded, kUploadFailed, kDownloading, kDownloaded, kDownloadFailed };
  Kind kind = Kind::kIdle;
  std::string name;    // the file's name as listed
  int percent = 0;     // while running
  std::string path;    // a finished download: where the file is
  // Why it failed: a key of the string table (see DocumentTransfers).
  std::string reason;
  uint32_t error = 0;  // the file component's error code, when it named one

  bool running() const { return kind == Kind::kUploading || kind == Kind::kDownloading; }
};

class DocumentTransfers {
 public:
  // The reasons a transfer is refused or fails (string table keys).
  static constexpr const char* kReasonUnreadable = "docReasonUnreadable";
  static constexpr const char* kReasonTooLarge = "docReasonTooLarge";
  static constexpr const char* kReasonNoFolder = "docReasonNoFolder";
  static constexpr const char* kReasonRefused = "docReasonRefused";
  static constexpr const char* kReasonLocalFolder = "docReasonLocalFolder";
  static constexpr const char* kReasonBroke = "docReasonBroke";

  explicit DocumentTransfers(zvadaptors::FileManagerAdaptor* files);
  ~DocumentTransfers();
  DocumentTransfers(const DocumentTransfers&) = delete;
  DocumentTransfers& operator=(const DocumentTransfers&) = delete;

  // Puts the local file `path` into the room's folder `folderGuid` (GUID
  // text of a listed folder) under the file's own name. False, with the
  // status saying why, when it did not start.
  bool upload(const std::string& path, const std::string& folderGuid);
  // Fetches the listed file `item` into `folder` (made when missing).
  bool download(const zvmodels::FileListItemObj& item, const std::string& folder);

  const DocumentTransferStatus& status() const { return status_; }
  // Called on every change of the status.
  std::function<void()> changed;

 private:
  void refuse(DocumentTransferStatus::Kind kind, const std::string& name, const char* reason);
  void onEvent(uint32_t id, uint64_t event);
  void finish(bool ok, uint32_t error);
  void notify();

  zvadaptors::FileManagerAdaptor* files_;
  DocumentTransferStatus status_;
  uint32_t transfer_ = 0;   // the running transfer's id, 0: none
  std::string target_;      // a download's folder
  // Held weakly by the adaptor's reports: none arrives once this is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace wbui
