// The room's whiteboard documents as a tree: one root (the room's
// document folder, file type 4), folders and files below it, built from
// the room's flat file list and kept up to date with the server's reports
// (added, deleted, renamed). Plus the file kinds the whiteboard knows.
//
// The list comes from the server and is not trusted: a node is linked
// under at most one parent and only once, so parent loops and duplicate
// GUIDs give a finite tree; look-ups go through a GUID map, not a scan of
// every pair, so large lists build in linear time. Deleting a folder takes
// its whole subtree out of the look-ups.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/models/params/file_list_item_obj.h"

namespace wbui {

inline constexpr char kNullGuidText[] = "00000000,0000,0000,00,00,00,00,00,00,00,00";
inline constexpr uint16_t kFileTypeFolder = 0;
inline constexpr uint16_t kFileTypeFile = 2;
inline constexpr uint16_t kFileTypeRoot = 4;

struct FileItemsModel {
  std::string fileName;
  std::optional<zvmodels::FileListItemObj> fileItem;  // none: a root of a room without a document folder
  bool leaf = false;
  std::vector<std::shared_ptr<FileItemsModel>> childNodes;  // display order
};

namespace ZVFileModel {
// 2 for a document extension, 1 for a picture, 0 otherwise (case matters).
int isSupportFile(const std::string& extension);
// "picture", "txt", "pdf", "word", "ppt", "excel" or "unknown".
std::string imageStringFromFile(const std::string& extension);
std::vector<std::string> allowedFiles();
std::vector<std::string> allowedImg();
// The row image of a node: "doc_icon_<kind>" for a file, else "doc_icon_folder".
std::string rowImageName(const FileItemsModel& node);
}  // namespace ZVFileModel

// A rename is cut to 30 UTF-16 units, never between the two halves of a
// character outside the basic plane.
std::u16string cutRenameText(const std::u16string& text, size_t maxUnits = 30);

class DocumentsTree {
 public:
  // initFileListModel: the tree of the list; `rootName` names the root.
  void build(const std::vector<zvmodels::FileListItemObj>& list, const std::string& rootName);
  // addDocument:isDir: the parent node whose children changed, or null
  // when nothing visible changed.
  std::shared_ptr<FileItemsModel> addDocument(const zvmodels::FileListItemObj& item, bool isDir,
                                              const std::string& rootName);
  // deleteDocument: the parent whose children changed, or null.
  std::shared_ptr<FileItemsModel> deleteDocument(const std::string& guid);
  // renameRep:withDisplayName: the renamed node, or null (also for an
  // empty name, which leaves the node's name as it is).
  std::shared_ptr<FileItemsModel> renameRep(const std::string& guid, const std::string& name);
  std::optional<zvmodels::FileListItemObj> findListItemWithGuid(const std::string& guid) const;
  std::shared_ptr<FileItemsModel> findNode(const std::string& guid) const;

  std::shared_ptr<FileItemsModel> rootItem() const { return root_; }
  // Every node that can be looked up, root included (arrival order).
  const std::vector<std::shared_ptr<FileItemsModel>>& fileListModel() const { return flat_; }

 private:
  void reindex();
  std::shared_ptr<FileItemsModel> root_ = std::make_shared<FileItemsModel>();
  std::vector<std::shared_ptr<FileItemsModel>> flat_;
  // GUID -> the last node in arrival order with that GUID.
  std::unordered_map<std::string, std::shared_ptr<FileItemsModel>> byGuid_;
};

}  // namespace wbui
