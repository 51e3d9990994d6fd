/*
 * Builds the documents tree, wraps it with the file exchange and passes the room's file events on
 * to it. The constructor gives the tree callbacks that look up the file list, the local rights and
 * the window's data area at the moment of use. Tree and box are held through QPointers, so calls
 * to the tree are skipped once it has been deleted. MakeRoomDocuments fills the callbacks from the
 * meeting data and keeps the objects they borrow in a base that outlives the panel part.
 */
#include "app/ui/meeting/assembly/documents_panel.h"

#include <utility>

#include "app/adaptors/container/conf_data_container_adaptor.h"
#include "app/adaptors/files/file_manager_adaptor.h"
#include "app/ui/meeting/assembly/data_area_panel.h"
#include "app/ui/meeting/frame/main_frame_ctrl.h"
#include "app/ui/whiteboard/documents/documents_files_view.h"
#include "app/ui/whiteboard/documents/documents_view_ctrl.h"
#include "app/ui/whiteboard/views/muti_wb_ctrl.h"

namespace zvframe {

namespace {

// The data area of the window, when it is the real one.
DataAreaPanel* DataAreaOf(const std::function<DVNZVWndMainFrameCtrl*()>& frame) {
  DVNZVWndMainFrameCtrl* f = frame ? frame() : nullptr;
  if (!f || f->destroyed()) return nullptr;
  // The cast gives null for an empty slot as well as for a panel of another class, so callers have
  // one pointer to test.
  return dynamic_cast<DataAreaPanel*>(f->panels().viewCtrl_MeetingDataArea.get());
}

}  // namespace

DocumentsPanel::DocumentsPanel(DocumentsPanelEnv env) : env_(std::move(env)) {
  auto* view = new wbui::DVNZVDocumentsViewCtrl(nullptr, env_.files);
  view_ = view;
  view->fileListBlock = env_.fileList;
  zvmeeting::DataAreaUsers* users = env_.users;
  view->localUserBlock = [users] {
    wbui::DVNZVDocumentsViewCtrl::Rights rights;
    // Without a user source or a local user, the rights keep their default values.
    if (auto local = users ? users->getLocalUser() : std::nullopt) {
      rights.bDataState = local->bDataState;
      rights.bUserRight = local->bUserRight;
    }
    return rights;
  };
  auto frame = env_.frame;
  view->openDocumentBlock = [frame](const zvmodels::FileListItemObj& item) {
    DataAreaPanel* area = DataAreaOf(frame);
    return area && area->area() && area->area()->newDocumentWithFileListObj(item);
  };
  box_ = new wbui::DocumentsFilesView(view, env_.files);
}

// The view belongs to the participant list; one never handed over is ours.
DocumentsPanel::~DocumentsPanel() {
  // The box deletes itself from the QPointer when its owner goes first, so it is not deleted
  // twice.
  if (box_ && box_->parent() == nullptr) delete box_.data();
}

wbui::DVNZVDocumentsViewCtrl* DocumentsPanel::view() const { return view_.data(); }

QWidget* DocumentsPanel::widget() const { return box_.data(); }

std::function<void()> DocumentsPanel::reload() {
  // Captures the QPointer instead of this, so the function may still be called after the panel or
  // the tree has gone.
  QPointer<wbui::DVNZVDocumentsViewCtrl> view = view_;
  return [view] {
    if (view) view->reloadFileList();
  };
}

std::optional<zvmodels::FileListItemObj> DocumentsPanel::findListItemWithGuid(const std::string& guid) const {
  if (!view_) return std::nullopt;
  return view_->findListItemWithGuid(guid);
}

void DocumentsPanel::addDocument(const zvmodels::FileListItemObj& item, bool isDir) {
  if (view_) view_->addDocument(item, isDir);
  // A folder concerns the tree alone; a file goes on to the boards even when the tree is already
  // deleted.
  if (isDir) return;
  if (DataAreaPanel* area = DataAreaOf(env_.frame); area && area->boards()) area->boards()->fileListItemArrived(item);
}

void DocumentsPanel::deleteDocument(const std::string& guid, bool isDir) {
  if (view_) view_->deleteDocument(guid, isDir);
}

void DocumentsPanel::renameRep(const std::string& guid, const std::string& displayName) {
  if (view_) view_->renameRep(guid, displayName);
}

void DocumentsPanel::closeDocumentsMenu() {
  if (view_) view_->closeDocumentsMenu();
}

namespace {

struct RoomFiles {
  explicit RoomFiles(const RoomDocumentsEnv& env)
      : userMgr(env.data ? env.data->userMgr() : nullptr),
        users(userMgr.get()),
        files(env.data ? std::make_unique<zvadaptors::FileManagerAdaptor>(
                             zvadaptors::FileManagerAdaptor::ContainerFiles(env.data->container()), env.mainLoop)
                       : nullptr) {}
  // Must stay declared before users, which is built from its raw pointer: the manager is then
  // ready first and released last.
  std::shared_ptr<zvadaptors::UserMgrAdaptor> userMgr;
  UserMgrDataAreaUsers users;
  std::unique_ptr<zvadaptors::FileManagerAdaptor> files;
};

DocumentsPanelEnv RoomDocumentsPanelEnv(RoomFiles& room, const RoomDocumentsEnv& env) {
  DocumentsPanelEnv out;
  zvadaptors::ConfDataContainerAdaptor* data = env.data;
  out.fileList = [data] {
    std::vector<zvmodels::FileListItemObj> files;
    if (data) data->getRooFilemList(&files);
    return files;
  };
  out.users = &room.users;
  out.files = room.files.get();
  out.frame = env.frame;
  return out;
}

// RoomFiles has to be the first base: the panel's environment points into it, and bases are
// destroyed in reverse, so the file adaptor is still alive when ~DocumentsPanel deletes a box
// nobody took.
class RoomDocuments : private RoomFiles, public DocumentsPanel {
 public:
  explicit RoomDocuments(const RoomDocumentsEnv& env)
      : RoomFiles(env), DocumentsPanel(RoomDocumentsPanelEnv(*this, env)) {}
};

}  // namespace

std::unique_ptr<DocumentsPanel> MakeRoomDocuments(RoomDocumentsEnv env) {
  return std::make_unique<RoomDocuments>(env);
}

}  // namespace zvframe
