// DocumentsPanel: the room's documents tree (wbui::DVNZVDocumentsViewCtrl)
// as the documents panel the meeting window reaches through the
// participant list. The room's reports (added, deleted, renamed) go to the
// tree; the tree's double click opens the document in the window's data
// area, and its rename and delete go to the room's file component; a file
// that arrives is also told to the boards (a saved local document waits
// for its entry).
//
// Under the tree, the file exchange puts a person's file into the room's
// list and fetches a listed file (wbui::DocumentsFilesView).
//
//   auto docs = MakeRoomDocuments({data, mainLoop, frame});
//   people->setDocumentsView(docs->widget(), docs->reload());
//
// Ownership: the documents view (the tree with the file exchange) is
// handed to the participant list, which deletes it with itself; the panel
// only points at it and must outlive it (it owns the file adaptor the view
// borrows). Threads: main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "app/ui/meeting/dataarea/data_area_ports.h"
#include "app/ui/meeting/frame/frame_panels.h"
#include "platform/main_run_loop.h"

namespace zvadaptors {
class ConfDataContainerAdaptor;
class FileManagerAdaptor;
}
namespace wbui {
class DVNZVDocumentsViewCtrl;
class DocumentsFilesView;
}

namespace zvframe {

class DVNZVWndMainFrameCtrl;

struct DocumentsPanelEnv {
  // The room's file list as the server gave it.
  std::function<std::vector<zvmodels::FileListItemObj>()> fileList;
  // The local participant's rights; borrowed.
  zvmeeting::DataAreaUsers* users = nullptr;
  // The room's file component; borrowed, null: rename and delete refused.
  zvadaptors::FileManagerAdaptor* files = nullptr;
  // The window whose data area opens documents.
  std::function<DVNZVWndMainFrameCtrl*()> frame;
};

class DocumentsPanel : public DVNZVDocumentsViewCtrl {
 public:
  explicit DocumentsPanel(DocumentsPanelEnv env);
  ~DocumentsPanel() override;

  // The tree; null once its owner deleted it.
  wbui::DVNZVDocumentsViewCtrl* view() const;
  // The tree with the file exchange under it: what the participant list
  // shows. Null once its owner deleted it.
  QWidget* widget() const;
  std::function<void()> reload();
  std::optional<zvmodels::FileListItemObj> findListItemWithGuid(const std::string& guid) const;

  void addDocument(const zvmodels::FileListItemObj& item, bool isDir) override;
  void deleteDocument(const std::string& guid, bool isDir) override;
  void renameRep(const std::string& guid, const std::string& displayName) override;
  void closeDocumentsMenu() override;

 private:
  DocumentsPanelEnv env_;
  QPointer<wbui::DVNZVDocumentsViewCtrl> view_;
  QPointer<wbui::DocumentsFilesView> box_;
};

// The documents of the running meeting: its file list, participants and
// file component come from the meeting data (null: none).
struct RoomDocumentsEnv {
  zvadaptors::ConfDataContainerAdaptor* data = nullptr;
  platform::MainRunLoop::Handle mainLoop;
  std::function<DVNZVWndMainFrameCtrl*()> frame;
};
std::unique_ptr<DocumentsPanel> MakeRoomDocuments(RoomDocumentsEnv env);

}  // namespace zvframe
