// The documents panel as the participant pane shows it: the room's
// documents tree and, under it, the file exchange: "Upload File..." puts a
// file the person picks into the room's list (into the chosen folder, or
// the room's document folder), "Download" fetches the chosen file into the
// person's download folder; a line tells what runs, how far it is and how
// it ended.
//
// Uploading changes the room's list, so it takes the same right as
// renaming and deleting (the chair or the holder of the data right);
// everybody may download.
//
// Ownership: owns the tree and the transfers; borrows the file adaptor.
// Threads: GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "app/ui/whiteboard/documents/document_transfers.h"

class QFileDialog;
class QLabel;
class QProgressBar;
class QPushButton;

namespace zvadaptors {
class FileManagerAdaptor;
}

namespace wbui {

class DVNZVDocumentsViewCtrl;

class DocumentsFilesView : public QWidget {
 public:
  // `tree` is adopted (made a child of this view).
  DocumentsFilesView(DVNZVDocumentsViewCtrl* tree, zvadaptors::FileManagerAdaptor* files, QWidget* parent = nullptr);
  ~DocumentsFilesView() override;

  // Where downloads go (default: the person's download folder).
  std::function<std::string()> downloadFolderBlock;

  DVNZVDocumentsViewCtrl* tree() const { return tree_; }
  DocumentTransfers& transfers() { return transfers_; }
  QPushButton* uploadButton() const { return upload_; }
  QPushButton* downloadButton() const { return download_; }
  QLabel* statusLabel() const { return status_; }
  // The running transfer's share (hidden when none runs).
  QProgressBar* progressBar() const { return progress_; }
  // The open file picker of an upload, or null.
  QFileDialog* uploadDialog() const;

  // The folder an upload goes to: the chosen folder, the chosen file's
  // folder, else the room's document folder ("" when the room has none).
  std::string uploadFolder() const;
  // Uploads `path` (what the picker does once a file is chosen).
  void uploadPath(const std::string& path);
  void chooseUpload();
  void downloadChosen();
  void languageChanged();

 private:
  void updateButtons();
  void showStatus();

  DVNZVDocumentsViewCtrl* tree_;
  DocumentTransfers transfers_;
  QPushButton* upload_ = nullptr;
  QPushButton* download_ = nullptr;
  QLabel* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPointer<QFileDialog> dialog_;
  // A refusal of this view's own (no right, nothing chosen), shown until
  // the next transfer.
  std::string refusedKey_;
};

}  // namespace wbui
