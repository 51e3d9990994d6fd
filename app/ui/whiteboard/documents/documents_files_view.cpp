/*
 * Builds the panel with the documents tree, the two transfer buttons, the progress bar and the
 * status line, and turns clicks into calls on the DocumentTransfers it owns. The chosen row gives
 * the GUID from which the upload folder or the file to download is looked up. Results come back
 * through transfers_.changed, which redraws the status and the buttons. Refusals made by the view
 * itself are kept as a text key in refusedKey_ and take precedence in showStatus() until the
 * transfers report a change.
 */
#include "app/ui/whiteboard/documents/documents_files_view.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ui/controls/file_dialog_texts.h"
#include "app/ui/controls/peer_text.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/whiteboard/documents/documents_view_ctrl.h"

namespace wbui {

namespace {

QString DocumentsText(const char* key) { return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromUtf8(key)); }
QString DocumentsText(const std::string& key) { return DocumentsText(key.c_str()); }

// Text keys of the refusals this view makes itself; the other reasons come from DocumentTransfers.
constexpr char kNoRight[] = "docReasonNoRight";
constexpr char kNothingChosen[] = "docReasonNothingChosen";
constexpr int kInset = 8;

}  // namespace

DocumentsFilesView::DocumentsFilesView(DVNZVDocumentsViewCtrl* tree, zvadaptors::FileManagerAdaptor* files,
                                       QWidget* parent)
    : QWidget(parent), tree_(tree), transfers_(files) {
  setObjectName(QStringLiteral("view_Documents"));
  upload_ = new QPushButton(this);
  upload_->setObjectName(QStringLiteral("btn_UploadDoc"));
  download_ = new QPushButton(this);
  download_->setObjectName(QStringLiteral("btn_DownloadDoc"));
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("lab_DocTransfer"));
  status_->setWordWrap(true);
  // It names files of the room: never read as markup.
  status_->setTextFormat(Qt::PlainText);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("bar_DocTransfer"));
  progress_->setRange(0, 100);
  progress_->setTextVisible(true);
  progress_->hide();

  // The list runs to the panel's edges; the buttons and the status line
  // below it keep off them, so neither a button nor a wrapped line of
  // text touches the border.
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(kInset, 0, kInset, 0);
  buttons->addWidget(upload_);
  buttons->addWidget(download_);
  buttons->addStretch(1);
  // The status line and the transfer's bar keep their place whether they
  // show something or not (room for three lines of text, and the bar's
  // height): a message coming or going never moves the buttons or the list.
  status_->setContentsMargins(kInset, 0, kInset, 0);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(kInset, 0, kInset, 0);
  bar->addWidget(progress_);
  QSizePolicy kept = progress_->sizePolicy();
  // Without this the layout would close the gap whenever the bar is hidden, and the list above
  // would jump.
  kept.setRetainSizeWhenHidden(true);
  progress_->setSizePolicy(kept);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, kInset);
  layout->setSpacing(kInset);
  // The view also works without a tree: the other methods test for null, and then there is no
  // right to upload and nothing to download.
  if (tree_ != nullptr) {
    if (tree_->objectName().isEmpty()) tree_->setObjectName(QStringLiteral("tree_Documents"));
    // From here on Qt deletes the tree together with this view.
    tree_->setParent(this);
    layout->addWidget(tree_, 1);
    // Whether a download is possible depends on the chosen row, so the buttons follow it.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { updateButtons(); });
  }
  layout->addLayout(buttons);
  layout->addLayout(bar);
  layout->addWidget(status_);

  // Only a default; an owner may set another function afterwards, as it is asked anew at each
  // download.
  downloadFolderBlock = [] {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) folder = QDir::homePath() + QStringLiteral("/Downloads");
    return folder.toStdString();
  };
  connect(upload_, &QPushButton::clicked, this, [this] { chooseUpload(); });
  connect(download_, &QPushButton::clicked, this, [this] { downloadChosen(); });
  // The refusal must be cleared first, because showStatus() would otherwise go on showing it
  // instead of the transfer's state.
  transfers_.changed = [this] {
    refusedKey_.clear();
    showStatus();
    updateButtons();
  };
  // Runs after all the widgets exist: it sets their texts, the status line's height and the first
  // status.
  languageChanged();
  updateButtons();
}

// transfers_ is destroyed after this body and stops a running transfer then. Without the callback,
// a report raised during that stop cannot reach widgets of a view that is half gone.
DocumentsFilesView::~DocumentsFilesView() { transfers_.changed = nullptr; }

// dialog_ is a QPointer, so it turns null by itself once the picker is deleted.
QFileDialog* DocumentsFilesView::uploadDialog() const { return dialog_.data(); }

void DocumentsFilesView::languageChanged() {
  upload_->setText(DocumentsText("docUploadFile"));
  download_->setText(DocumentsText("docDownloadFile"));
  // Three lines of the language's font.
  status_->setFixedHeight(3 * status_->fontMetrics().lineSpacing() + 2);
  // The status holds text keys rather than finished texts, so drawing it again is enough to change
  // its language.
  showStatus();
}

std::string DocumentsFilesView::uploadFolder() const {
  if (tree_ == nullptr) return std::string();
  const DocumentsTree& tree = tree_->tree();
  if (QTreeWidgetItem* row = tree_->currentItem()) {
    // The role under which DVNZVDocumentsViewCtrl keeps a row's GUID text; it is empty for a row
    // without a list item.
    const std::string guid = row->data(0, Qt::UserRole + 1).toString().toStdString();
    if (auto item = guid.empty() ? std::nullopt : tree.findListItemWithGuid(guid)) {
      if (item->wFileType != kFileTypeFile) return item->guidFile;
      // A file's parent counts only if it is itself in the list; otherwise the search falls
      // through to the room's root folder.
      if (tree.findListItemWithGuid(item->guidParent)) return item->guidParent;
    }
  }
  const auto& root = tree.rootItem();
  return root && root->fileItem ? root->fileItem->guidFile : std::string();
}

void DocumentsFilesView::chooseUpload() {
  if (transfers_.status().running()) return;
  if (tree_ == nullptr || !tree_->mayManage()) {
    refusedKey_ = kNoRight;
    showStatus();
    return;
  }
  // A second click while the picker is open brings that one to the front instead of opening
  // another.
  if (dialog_ != nullptr) {
    dialog_->raise();
    return;
  }
  // Qt's own picker: the same on every desktop, and one a test can drive.
  dialog_ = new QFileDialog(window(), DocumentsText("docUploadFile"), QDir::homePath());
  dialog_->setObjectName(QStringLiteral("uploadDialog"));
  dialog_->setOption(QFileDialog::DontUseNativeDialog);
  dialog_->setFileMode(QFileDialog::ExistingFile);
  zvcontrols::UseProgramFileTexts(dialog_);
  dialog_->setAcceptMode(QFileDialog::AcceptOpen);
  dialog_->setWindowModality(Qt::WindowModal);
  dialog_->setAttribute(Qt::WA_DeleteOnClose);
  // The picker belongs to the window, not to this view. Naming this view as the receiver makes Qt
  // drop the connection if the view goes first.
  connect(dialog_, &QFileDialog::fileSelected, this, [this](const QString& path) {
    if (!path.isEmpty()) uploadPath(path.toStdString());
  });
  // Gone once answered either way (its parent window may stay for long).
  connect(dialog_, &QDialog::finished, dialog_, &QObject::deleteLater);
  // Returns at once; the answer arrives later through the signals connected above.
  dialog_->open();
}

void DocumentsFilesView::uploadPath(const std::string& path) {
  // The right is asked again: it may have gone while the picker was open.
  if (tree_ == nullptr || !tree_->mayManage()) {
    refusedKey_ = kNoRight;
    showStatus();
    return;
  }
  // The result can be ignored: a start or a refusal sets the transfers' status, and `changed`
  // brings it to the label. A call made during another transfer leaves that one's status alone.
  transfers_.upload(path, uploadFolder());
}

void DocumentsFilesView::downloadChosen() {
  if (transfers_.status().running()) return;
  QTreeWidgetItem* row = tree_ != nullptr ? tree_->currentItem() : nullptr;
  const std::string guid = row != nullptr ? row->data(0, Qt::UserRole + 1).toString().toStdString() : std::string();
  // Looked up at the moment of the click, so an entry that has left the list is refused rather
  // than fetched from old data. A GUID that is not empty came from a row, which means tree_ is not
  // null here.
  auto item = guid.empty() ? std::nullopt : tree_->findListItemWithGuid(guid);
  if (!item || item->wFileType != kFileTypeFile) {
    refusedKey_ = kNothingChosen;
    showStatus();
    return;
  }
  // With no function set the folder is empty, which download() refuses with kReasonLocalFolder.
  transfers_.download(*item, downloadFolderBlock ? downloadFolderBlock() : std::string());
}

void DocumentsFilesView::updateButtons() {
  const bool running = transfers_.status().running();
  // The button stays enabled without the right to manage; the click then explains the refusal in
  // the status line.
  upload_->setEnabled(!running);
  QTreeWidgetItem* row = tree_ != nullptr ? tree_->currentItem() : nullptr;
  const std::string guid = row != nullptr ? row->data(0, Qt::UserRole + 1).toString().toStdString() : std::string();
  auto item = guid.empty() || tree_ == nullptr ? std::nullopt : tree_->findListItemWithGuid(guid);
  download_->setEnabled(!running && item && item->wFileType == kFileTypeFile);
}

void DocumentsFilesView::showStatus() {
  if (!refusedKey_.empty()) {
    progress_->hide();
    status_->setText(DocumentsText(refusedKey_));
    return;
  }
  using Kind = DocumentTransferStatus::Kind;
  const DocumentTransferStatus& s = transfers_.status();
  const QString name = zvcontrols::IsolatedPeerText(s.name);
  // A running transfer names its file on one line, its share on the bar.
  const bool running = s.kind == Kind::kUploading || s.kind == Kind::kDownloading;
  progress_->setVisible(running);
  // QProgressBar ignores a value outside its range, hence the clamp.
  if (running) progress_->setValue(std::clamp(s.percent, 0, 100));
  QString text;
  switch (s.kind) {
    case Kind::kIdle:
      break;
    case Kind::kUploading:
      // Both values go into a single arg() call, which fills the places in one pass. With two
      // chained calls, a "%2" in the first value would be taken for a place to fill.
      text = QStringLiteral("%1 %2").arg(DocumentsText("uploading"), name);
      break;
    case Kind::kDownloading:
      text = QStringLiteral("%1 %2").arg(DocumentsText("downloadFile"), name);
      break;
    case Kind::kUploaded:
      text = QStringLiteral("%1: %2").arg(DocumentsText("docUploadDone"), name);
      break;
    case Kind::kDownloaded:
      // Shows the path instead of the name, as the saved file may have got a number, such as
      // "notes (2).pdf".
      text = QStringLiteral("%1: %2").arg(DocumentsText("downloadDone"), zvcontrols::IsolatedPeerText(s.path));
      break;
    case Kind::kUploadFailed:
      text = QStringLiteral("%1: %2 (%3)").arg(DocumentsText("uploadFail"), name, DocumentsText(s.reason));
      break;
    case Kind::kDownloadFailed:
      text = QStringLiteral("%1: %2 (%3)").arg(DocumentsText("downloadError"), name, DocumentsText(s.reason));
      break;
  }
  status_->setText(text);
}

}  // namespace wbui
