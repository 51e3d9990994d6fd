/*
 * Shows the room's document list as a tree widget and lets people with the right rename, delete
 * and open entries. tree_ holds the model; rows_ and nodes_ link its nodes to the widget rows in
 * both directions and must change together whenever a row comes or goes. A person's actions leave
 * through the blocks (renameBlock, deleteDirBlock, deleteFileBlock, openDocumentBlock), while
 * addDocument(), deleteDocument() and renameRep() bring changes into model and rows. filling_ is
 * set while the code itself changes rows, so that textEdited() does not take that for typing.
 */
#include "app/ui/whiteboard/documents/documents_view_ctrl.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QSvgRenderer>

#include <map>

#include "app/adaptors/files/file_manager_adaptor.h"
#include "app/ui/controls/alert.h"
#include "app/ui/controls/peer_text.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/controls/zv_table_view.h"

namespace wbui {
namespace {

constexpr int kNodeRole = Qt::UserRole + 1;  // the row's GUID text
// kPresenter is compared with bDataState, the other two with bUserRight; that kPresenter and
// kAttendee are both 2 does not make them interchangeable.
constexpr uint8_t kPresenter = 2;
constexpr uint8_t kListener = 1;
constexpr uint8_t kAttendee = 2;

QString Text(const char* key) { return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromUtf8(key)); }

// What a node's row shows: its name as a peer's text. A name with nothing
// left to show (empty, or directional controls only) gives way to the
// file's own name and extension, and that to its id, so no row is blank.
QString RowText(const FileItemsModel& node) {
  QString text = zvcontrols::PeerText(node.fileName);
  if (!text.isEmpty() || !node.fileItem) return text;
  const zvmodels::FileListItemObj& item = *node.fileItem;
  text = zvcontrols::PeerText(item.strFileName);
  const QString extension = zvcontrols::PeerText(item.strFileExName);
  // With the name "report" and the extension "pdf" the row reads "report.pdf"; if both are empty,
  // the id is shown.
  if (!extension.isEmpty()) text += QLatin1Char('.') + extension;
  return text.isEmpty() ? QString::fromStdString(item.guidFile) : text;
}

}  // namespace

QIcon DVNZVDocumentsViewCtrl::RowIcon(const QString& name) {
  // Drawn once per process at one and two device pixels per point, so the
  // icon stays crisp on a doubled screen.
  static std::map<QString, QIcon> icons;
  auto it = icons.find(name);
  if (it != icons.end()) return it->second;
  QIcon icon;
  QSvgRenderer drawing(QStringLiteral(":/images/doc_icon/") + name + QStringLiteral(".svg"));
  // A drawing that cannot be loaded leaves the icon empty, and the empty icon is cached as well,
  // so it is not tried again for every row.
  if (drawing.isValid()) {
    for (int scale : {1, 2}) {
      QPixmap pixmap(kIconSize * scale, kIconSize * scale);
      pixmap.fill(Qt::transparent);
      {
        // The inner block ends the painter before the pixmap is changed and copied into the icon.
        QPainter painter(&pixmap);
        drawing.render(&painter);
      }
      // Set after drawing, so the drawing filled the pixmap in real pixels; the pixmap of scale 2
      // then counts as kIconSize points wide again.
      pixmap.setDevicePixelRatio(scale);
      // A chosen row keeps its icon's colours on the highlight.
      icon.addPixmap(pixmap, QIcon::Normal);
      icon.addPixmap(pixmap, QIcon::Selected);
    }
  }
  return icons.emplace(name, icon).first->second;
}

DVNZVDocumentsViewCtrl::DVNZVDocumentsViewCtrl(QWidget* parent, zvadaptors::FileManagerAdaptor* files)
    : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  // No click or key starts an edit; localRenameDoc() is what opens the editor.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setIconSize(QSize(kIconSize, kIconSize));
  setItemDelegate(new zvcontrols::WholeRowDelegate(this));
  // The blocks keep the bare pointer, so the adaptor must outlive their use. Without an adaptor
  // this constructor sets none of them, and the callers test each before use.
  if (files != nullptr) {
    renameBlock = [files](const std::string& guid, const std::string& name) { files->Rename(guid, name); };
    deleteDirBlock = [files](const std::string& guid) { files->DeleteDir(guid); };
    deleteFileBlock = [files](const std::string& guid) { files->DeleteFile(guid); };
  }
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* row, int) { openDocument(row); });
  connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* row, int) {
    if (auto node = nodeOf(row); node && !node->leaf) row->setExpanded(!row->isExpanded());
  });
  // This signal comes for every change of a row's data, including the code's own; textEdited()
  // sorts out which one ends a rename.
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int) { textEdited(row); });
  reloadFileList();
}

DVNZVDocumentsViewCtrl::~DVNZVDocumentsViewCtrl() = default;

QTreeWidgetItem* DVNZVDocumentsViewCtrl::makeRow(const std::shared_ptr<FileItemsModel>& node, QTreeWidgetItem* parent,
                                                 int at) {
  auto* row = new QTreeWidgetItem;
  // File names are their uploaders' text: plain, and the tooltip escaped.
  row->setText(0, RowText(*node));
  row->setToolTip(0, zvcontrols::PeerToolTip(RowText(*node)));
  const QString image = QString::fromStdString(ZVFileModel::rowImageName(*node));
  row->setData(0, Qt::UserRole, image);
  row->setIcon(0, RowIcon(image));
  // A node without a list item gets an empty GUID, which lookups by row treat as nothing chosen.
  row->setData(0, kNodeRole, node->fileItem ? QString::fromStdString(node->fileItem->guidFile) : QString());
  row->setSizeHint(0, QSize(0, 40));
  // `at` counts only below a parent: 0 or more is the position to insert at, a negative value
  // appends.
  if (parent == nullptr)
    addTopLevelItem(row);
  else if (at >= 0)
    parent->insertChild(at, row);
  else
    parent->addChild(row);
  // rows_ is keyed by the node's bare address. The shared pointer in nodes_ keeps that node alive,
  // so the address cannot be reused while its entry exists.
  rows_[node.get()] = row;
  nodes_[row] = node;
  return row;
}

void DVNZVDocumentsViewCtrl::fillChildren(QTreeWidgetItem* row, const std::shared_ptr<FileItemsModel>& node) {
  // Goes down depth first and keeps the model's order; the parent's row has to exist before its
  // children's rows.
  for (const auto& child : node->childNodes) fillChildren(makeRow(child, row), child);
}

void DVNZVDocumentsViewCtrl::reloadFileList() {
  filling_ = true;
  // This deletes all rows, so both maps, which point to them, are emptied before anything looks
  // into them. The selection and the folders' open state are lost as well; only the root is opened
  // again.
  clear();
  rows_.clear();
  nodes_.clear();
  tree_.build(fileListBlock ? fileListBlock() : std::vector<zvmodels::FileListItemObj>{}, Text("wbDoc").toStdString());
  QTreeWidgetItem* root = makeRow(tree_.rootItem(), nullptr);
  fillChildren(root, tree_.rootItem());
  root->setExpanded(true);
  filling_ = false;
}

QTreeWidgetItem* DVNZVDocumentsViewCtrl::rowOf(const std::string& guid) const {
  // Goes from GUID to node to row, and gives null if either step finds nothing.
  auto node = tree_.findNode(guid);
  if (!node) return nullptr;
  auto it = rows_.find(node.get());
  return it == rows_.end() ? nullptr : it->second;
}

std::shared_ptr<FileItemsModel> DVNZVDocumentsViewCtrl::nodeOf(QTreeWidgetItem* row) const {
  auto it = nodes_.find(row);
  return it == nodes_.end() ? nullptr : it->second;
}

void DVNZVDocumentsViewCtrl::addDocument(const zvmodels::FileListItemObj& item, bool isDir) {
  auto parent = tree_.addDocument(item, isDir, Text("wbDoc").toStdString());
  // No parent means there is nowhere to show the entry, so no row is made.
  if (!parent) return;
  auto rowIt = rows_.find(parent.get());
  if (rowIt == rows_.end()) return;
  auto node = tree_.findNode(item.guidFile);
  filling_ = true;
  // A new folder goes to the top of its parent, a new file to the end.
  makeRow(node, rowIt->second, isDir ? 0 : -1);
  filling_ = false;
}

void DVNZVDocumentsViewCtrl::deleteDocument(const std::string& guid, bool) {
  auto node = tree_.findNode(guid);
  if (!node) return;
  // The row is looked up before the model drops the node, because afterwards the GUID no longer
  // leads to it.
  auto rowIt = rows_.find(node.get());
  QTreeWidgetItem* row = rowIt == rows_.end() ? nullptr : rowIt->second;
  if (!tree_.deleteDocument(guid)) return;
  if (row != nullptr) {
    // The rows below go with it; forget them all.
    std::vector<QTreeWidgetItem*> stack{row};
    while (!stack.empty()) {
      QTreeWidgetItem* r = stack.back();
      stack.pop_back();
      if (auto n = nodes_.find(r); n != nodes_.end()) {
        // rows_ goes first, since its key is read from the nodes_ entry that the next line
        // removes.
        rows_.erase(n->second.get());
        nodes_.erase(n);
      }
      // The children are still reachable here, as the rows are deleted only after the walk.
      for (int i = 0; i < r->childCount(); ++i) stack.push_back(r->child(i));
    }
    if (editing_ == row) editing_ = nullptr;
    // Takes the row out of the tree and deletes the rows below it too.
    delete row;
  }
}

void DVNZVDocumentsViewCtrl::renameRep(const std::string& guid, const std::string& name) {
  auto node = tree_.renameRep(guid, name);
  if (!node) return;
  if (auto it = rows_.find(node.get()); it != rows_.end()) {
    // Without the flag, a new name arriving while this row is being edited would be handled as the
    // person's own input.
    filling_ = true;
    it->second->setText(0, RowText(*node));
    it->second->setToolTip(0, zvcontrols::PeerToolTip(RowText(*node)));
    filling_ = false;
  }
}

std::optional<zvmodels::FileListItemObj> DVNZVDocumentsViewCtrl::findListItemWithGuid(const std::string& guid) const {
  return tree_.findListItemWithGuid(guid);
}

void DVNZVDocumentsViewCtrl::closeDocumentsMenu() {
  if (menu_ != nullptr && menu_->isVisible()) menu_->close();
}

void DVNZVDocumentsViewCtrl::languageChanged() {
  if (menu_ != nullptr) {
    const auto actions = menu_->actions();
    if (actions.size() >= 2) {
      // The positions are those in which menuForItem() adds the actions: rename first, delete
      // second.
      actions[0]->setText(Text("Rename"));
      actions[1]->setText(Text("DeleteDoc"));
    }
  }
  // The root's name is a translated text rather than a file's name, so the model has to change
  // with the language too.
  tree_.rootItem()->fileName = Text("wbDoc").toStdString();
  if (auto it = rows_.find(tree_.rootItem().get()); it != rows_.end() && tree_.rootItem()->fileItem) {
    filling_ = true;
    it->second->setText(0, Text("wbDoc"));
    filling_ = false;
  }
}

bool DVNZVDocumentsViewCtrl::isPresenter() const { return localUserBlock && localUserBlock().bDataState == kPresenter; }

bool DVNZVDocumentsViewCtrl::mayManage() const {
  if (!localUserBlock) return false;
  // Asked once, so that both fields come from the same answer.
  const Rights r = localUserBlock();
  // bDataState 2 is enough whatever the other field says. Otherwise bUserRight 1 or 2 is turned
  // down and another value, such as 0, is accepted.
  return r.bDataState == kPresenter || (r.bUserRight != kListener && r.bUserRight != kAttendee);
}

QMenu* DVNZVDocumentsViewCtrl::menuForItem(QTreeWidgetItem* row) {
  // The first top-level row is the documents root, which can be neither renamed nor deleted.
  if (row == nullptr || row == topLevelItem(0) || !mayManage()) return nullptr;
  setCurrentItem(row);
  if (menu_ == nullptr) {
    menu_ = new QMenu(this);
    menu_->addAction(Text("Rename"));
    menu_->addAction(Text("DeleteDoc"));
  }
  const auto actions = menu_->actions();
  // The menu is reused for all rows. Without disconnecting, the handlers of earlier rows would
  // stay, and one click would act on those rows as well.
  actions[0]->disconnect();
  actions[1]->disconnect();
  connect(actions[0], &QAction::triggered, this, [this, row] { localRenameDoc(row); });
  connect(actions[1], &QAction::triggered, this, [this, row] { localDeleteDocment(row); });
  return menu_;
}

void DVNZVDocumentsViewCtrl::contextMenuEvent(QContextMenuEvent* event) {
  // A click beside the rows gives a null item, for which menuForItem() returns no menu.
  if (QMenu* menu = menuForItem(itemAt(event->pos()))) menu->popup(event->globalPos());
}

void DVNZVDocumentsViewCtrl::localRenameDoc(QTreeWidgetItem* row) {
  closeDocumentsMenu();
  auto node = nodeOf(row);
  if (!node || !node->fileItem) return;
  // Marks the one row whose next change counts as a rename; the old name is kept in case the new
  // one is turned down.
  editing_ = row;
  editingOldName_ = node->fileName;
  // Changing the flags raises itemChanged too. As editing_ is already this row, textEdited() would
  // otherwise end the rename before the editor opens.
  filling_ = true;
  row->setFlags(row->flags() | Qt::ItemIsEditable);
  filling_ = false;
  editItem(row, 0);
}

void DVNZVDocumentsViewCtrl::textEdited(QTreeWidgetItem* row) {
  // Lets through just the change that ends the running rename; clearing editing_ next means that
  // it is handled once.
  if (filling_ || row != editing_) return;
  editing_ = nullptr;
  auto node = nodeOf(row);
  // From here to the end the flags and the text are set by code, and each of these raises
  // itemChanged again.
  filling_ = true;
  row->setFlags(row->flags() & ~Qt::ItemIsEditable);
  const std::u16string typed = row->text(0).toStdU16String();
  const std::u16string cut = cutRenameText(typed);
  const QString name = QString::fromStdU16String(cut);
  // The trimmed text serves only for this test; what is shown and sent further down is `name`
  // itself.
  if (name.trimmed().isEmpty() || !node || !node->fileItem) {
    row->setText(0, QString::fromStdString(editingOldName_));  // nothing is sent
  } else if (!zvadaptors::FileManagerAdaptor::IsListableName(name.toStdString())) {
    // A "/" (or another character the list cannot hold): nothing is sent,
    // and the person learns why the old name came back.
    row->setText(0, QString::fromStdString(editingOldName_));
    zvcontrols::AlertSpec spec;
    spec.informative = Text("RenameNameRefused");
    spec.buttons = {Text("Common_String_Ok")};
    zvcontrols::ShowAlert(window(), spec, nullptr);
  } else {
    // The row shows the new name at once, while the model keeps the old one until renameRep() is
    // called.
    row->setText(0, name);
    if (renameBlock) renameBlock(node->fileItem->guidFile, name.toStdString());
  }
  filling_ = false;
}

void DVNZVDocumentsViewCtrl::localDeleteDocment(QTreeWidgetItem* row) {
  closeDocumentsMenu();
  auto node = nodeOf(row);
  if (!node || !node->fileItem) return;
  // Folders and files are deleted through different calls, and another type does nothing. The row
  // stays for now; it is deleteDocument() that removes it.
  if (node->fileItem->wFileType == kFileTypeFolder && deleteDirBlock) deleteDirBlock(node->fileItem->guidFile);
  if (node->fileItem->wFileType == kFileTypeFile && deleteFileBlock) deleteFileBlock(node->fileItem->guidFile);
}

void DVNZVDocumentsViewCtrl::openDocument(QTreeWidgetItem* row) {
  if (!isPresenter()) return;
  auto node = nodeOf(row);
  if (!node || !node->fileItem || !node->leaf || !openDocumentBlock) return;
  // The layout changes only if the document was really opened, that is, if the block returned
  // true.
  if (openDocumentBlock(*node->fileItem) && layoutSwitchBlock) layoutSwitchBlock();
}

}  // namespace wbui
