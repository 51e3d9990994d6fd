/*
 * Builds and maintains a folder tree over a flat file list, and sorts file extensions into kinds.
 * build makes shared nodes for the entries, indexes them by GUID and then links children from the
 * root down; the add, delete and rename calls find their node through that index and patch the
 * same objects in place. The arrival-order list, the GUID index and the child lists share
 * ownership of the nodes, so a change of membership has to reach all three.
 */
#include "app/ui/whiteboard/board/wb_file_tree.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

namespace wbui {
namespace {

const std::vector<std::string>& Pictures() {
  static const std::vector<std::string> list = {"jpg", "jpeg", "png", "bmp", "ico", "gif"};
  return list;
}
const std::vector<std::string>& Documents() {
  static const std::vector<std::string> list = {"txt", "pdf", "doc", "docx", "ppt", "pptx", "xls", "xlsx"};
  return list;
}
bool In(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::shared_ptr<FileItemsModel> NodeOf(const zvmodels::FileListItemObj& item, bool leaf) {
  auto node = std::make_shared<FileItemsModel>();
  node->fileName = item.strFileDisplayName;
  node->fileItem = item;
  node->leaf = leaf;
  return node;
}

}  // namespace

namespace ZVFileModel {

int isSupportFile(const std::string& extension) {
  if (In(Documents(), extension)) return 2;
  if (In(Pictures(), extension)) return 1;
  return 0;
}

std::string imageStringFromFile(const std::string& extension) {
  if (In(Pictures(), extension)) return "picture";
  if (extension == "txt") return "txt";
  if (extension == "pdf") return "pdf";
  if (extension == "doc" || extension == "docx") return "word";
  if (extension == "ppt" || extension == "pptx") return "ppt";
  if (extension == "xls" || extension == "xlsx") return "excel";
  return "unknown";
}

std::vector<std::string> allowedFiles() {
  std::vector<std::string> out = Pictures();
  out.insert(out.end(), Documents().begin(), Documents().end());
  return out;
}

std::vector<std::string> allowedImg() { return Pictures(); }

std::string rowImageName(const FileItemsModel& node) {
  if (node.fileItem && node.fileItem->wFileType == kFileTypeFile)
    return "doc_icon_" + imageStringFromFile(node.fileItem->strFileExName);
  return "doc_icon_folder";
}

}  // namespace ZVFileModel

std::u16string cutRenameText(const std::u16string& text, size_t maxUnits) {
  if (text.size() <= maxUnits) return text;
  // With the default limit of 30, a leading half at unit 29 (counting from 0) would lose its
  // partner at unit 30, so the cut moves to 29.
  size_t cut = maxUnits;
  // Do not keep a leading half without its trailing half.
  if (cut > 0 && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
  return text.substr(0, cut);
}

void DocumentsTree::build(const std::vector<zvmodels::FileListItemObj>& list, const std::string& rootName) {
  flat_.clear();
  root_ = std::make_shared<FileItemsModel>();
  for (const auto& item : list) {
    if (item.wFileType == kFileTypeRoot) {
      // A second root entry replaces the first, as the list's order says.
      root_->fileItem = item;
      root_->fileName = rootName;
      root_->leaf = false;
      flat_.push_back(root_);
    } else {
      // Anything that is not a folder becomes a leaf, so the walk below never looks for children
      // under it.
      flat_.push_back(NodeOf(item, item.wFileType != kFileTypeFolder));
    }
  }
  // The index covers flat_, not the tree, so an entry whose parent is never reached can still be
  // looked up although it hangs nowhere.
  reindex();
  if (!root_->fileItem) return;  // no document folder: one empty root row

  // Children by parent GUID, in list order.
  std::unordered_map<std::string, std::vector<std::shared_ptr<FileItemsModel>>> byParent;
  for (const auto& node : flat_)
    if (node != root_) byParent[node->fileItem->guidParent].push_back(node);
  // Breadth-first from the root: each node is linked once, under the first
  // folder that reaches it, so loops and repeated GUIDs end.
  std::unordered_set<const FileItemsModel*> linked{root_.get()};
  std::unordered_set<std::string> expanded;
  std::deque<std::shared_ptr<FileItemsModel>> queue{root_};
  while (!queue.empty()) {
    auto folder = queue.front();
    queue.pop_front();
    // Expansion is tracked by GUID, not by node: of two folders with the same GUID, only the first
    // one dequeued gets the children.
    if (folder->leaf || !expanded.insert(folder->fileItem->guidFile).second) continue;
    auto it = byParent.find(folder->fileItem->guidFile);
    if (it == byParent.end()) continue;
    for (const auto& child : it->second) {
      if (!linked.insert(child.get()).second) continue;
      folder->childNodes.push_back(child);
      if (!child->leaf) queue.push_back(child);
    }
  }
}

void DocumentsTree::reindex() {
  byGuid_.clear();
  for (const auto& node : flat_)
    if (node->fileItem) byGuid_[node->fileItem->guidFile] = node;  // later ones win
}

std::shared_ptr<FileItemsModel> DocumentsTree::findNode(const std::string& guid) const {
  auto it = byGuid_.find(guid);
  return it == byGuid_.end() ? nullptr : it->second;
}

// Hands out a copy, so editing the result does not change the tree.
std::optional<zvmodels::FileListItemObj> DocumentsTree::findListItemWithGuid(const std::string& guid) const {
  auto node = findNode(guid);
  if (!node) return std::nullopt;
  return node->fileItem;
}

std::shared_ptr<FileItemsModel> DocumentsTree::addDocument(const zvmodels::FileListItemObj& item, bool isDir,
                                                           const std::string& rootName) {
  // A GUID already known is refused, so a repeated report cannot add a second row.
  if (findNode(item.guidFile)) return nullptr;
  auto node = NodeOf(item, !isDir);
  if (item.guidParent == kNullGuidText && item.wFileType == kFileTypeRoot) {
    node->leaf = false;
    node->fileName = rootName;
    // Only the list and the index learn of this node; root_ stays the one rootItem hands out.
    flat_.push_back(node);
    byGuid_[item.guidFile] = node;
    return nullptr;  // shown at the next build
  }
  auto parent = findNode(item.guidParent);
  // An unknown parent drops the item entirely; nothing is stored for later.
  if (!parent) return nullptr;
  // New folders go in front of their siblings, new files behind them.
  if (isDir)
    parent->childNodes.insert(parent->childNodes.begin(), node);
  else
    parent->childNodes.push_back(node);
  flat_.push_back(node);
  byGuid_[item.guidFile] = node;
  return parent;
}

std::shared_ptr<FileItemsModel> DocumentsTree::deleteDocument(const std::string& guid) {
  auto node = findNode(guid);
  if (!node || !node->fileItem) return nullptr;
  auto parent = findNode(node->fileItem->guidParent);
  // A node whose parent is unknown stays where it is, together with its subtree.
  if (!parent) return nullptr;
  std::erase(parent->childNodes, node);
  // The node and everything below it leave the look-ups.
  std::unordered_set<const FileItemsModel*> gone;
  // Raw pointers are enough here, because node keeps the removed subtree alive until the function
  // returns.
  std::vector<const FileItemsModel*> stack{node.get()};
  while (!stack.empty()) {
    const FileItemsModel* n = stack.back();
    stack.pop_back();
    if (!gone.insert(n).second) continue;
    for (const auto& c : n->childNodes) stack.push_back(c.get());
  }
  std::erase_if(flat_, [&](const auto& n) { return gone.count(n.get()) != 0; });
  // Rebuilding the index, rather than erasing GUIDs from it, lets an earlier surviving node with
  // the same GUID be found again.
  reindex();
  return parent;
}

std::shared_ptr<FileItemsModel> DocumentsTree::renameRep(const std::string& guid, const std::string& name) {
  auto node = findNode(guid);
  // An empty name is no name: the file keeps the one it has.
  if (!node || name.empty()) return nullptr;
  // The name is held twice, in the list item and in the node; both change so that
  // findListItemWithGuid and the node agree.
  if (node->fileItem) node->fileItem->strFileDisplayName = name;
  node->fileName = name;
  return node;
}

}  // namespace wbui
