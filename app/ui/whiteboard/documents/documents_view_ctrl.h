// The room's whiteboard documents as a tree in the participant pane: one
// root (the room's document folder), folders and files with an icon per
// kind. A double click opens a document as a whiteboard (presenter only);
// the context menu renames or deletes through the room's file component
// (presenter or chair). The tree follows the server's reports, which the
// meeting window passes on (added, deleted, renamed).
//
// The tree's rules live in DocumentsTree (board/wb_file_tree.h); this view
// only shows it and turns clicks into requests.
//
// Threads: GUI thread only.
#pragma once

#include <QIcon>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/ui/whiteboard/board/wb_file_tree.h"

class QMenu;

namespace zvadaptors {
class FileManagerAdaptor;
}

namespace wbui {

class DVNZVDocumentsViewCtrl : public QTreeWidget {
 public:
  // What the view asks of the meeting.
  struct Rights {
    uint8_t bDataState = 0;
    uint8_t bUserRight = 0;
  };
  std::function<std::vector<zvmodels::FileListItemObj>()> fileListBlock;  // the room's file list
  std::function<Rights()> localUserBlock;
  // The data area's newDocumentWithFileListObj: true when it opened.
  std::function<bool(const zvmodels::FileListItemObj&)> openDocumentBlock;
  std::function<void()> layoutSwitchBlock;
  // Requests to the file component (default: the adaptor given, if any).
  std::function<void(const std::string& guid, const std::string& name)> renameBlock;
  std::function<void(const std::string& guid)> deleteDirBlock;
  std::function<void(const std::string& guid)> deleteFileBlock;

  // A row's icon, in points.
  static constexpr int kIconSize = 18;
  // The icon of a row image name ("doc_icon_word", "doc_icon_folder"); a
  // null icon for a name with no drawing.
  static QIcon RowIcon(const QString& name);

  explicit DVNZVDocumentsViewCtrl(QWidget* parent = nullptr, zvadaptors::FileManagerAdaptor* files = nullptr);
  ~DVNZVDocumentsViewCtrl() override;

  void reloadFileList();
  void addDocument(const zvmodels::FileListItemObj& item, bool isDir);
  void deleteDocument(const std::string& guid, bool isDir);
  void renameRep(const std::string& guid, const std::string& name);
  std::optional<zvmodels::FileListItemObj> findListItemWithGuid(const std::string& guid) const;
  void closeDocumentsMenu();
  void languageChanged();

  // The context menu of a row (null when the user may not have one).
  QMenu* menuForItem(QTreeWidgetItem* row);
  void localRenameDoc(QTreeWidgetItem* row);
  void localDeleteDocment(QTreeWidgetItem* row);
  void openDocument(QTreeWidgetItem* row);

  const DocumentsTree& tree() const { return tree_; }
  QTreeWidgetItem* rowOf(const std::string& guid) const;
  // The chair or the holder of the data right: may change the room's list.
  bool mayManage() const;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QTreeWidgetItem* makeRow(const std::shared_ptr<FileItemsModel>& node, QTreeWidgetItem* parent, int at = -1);
  void fillChildren(QTreeWidgetItem* row, const std::shared_ptr<FileItemsModel>& node);
  std::shared_ptr<FileItemsModel> nodeOf(QTreeWidgetItem* row) const;
  bool isPresenter() const;
  void textEdited(QTreeWidgetItem* row);

  DocumentsTree tree_;
  std::unordered_map<const FileItemsModel*, QTreeWidgetItem*> rows_;
  std::unordered_map<const QTreeWidgetItem*, std::shared_ptr<FileItemsModel>> nodes_;
  QMenu* menu_ = nullptr;
  QTreeWidgetItem* editing_ = nullptr;
  std::string editingOldName_;
  bool filling_ = false;
};

}  // namespace wbui
