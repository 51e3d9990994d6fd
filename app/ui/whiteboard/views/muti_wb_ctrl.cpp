/*
 * Keeps the set of open whiteboard tabs in step with the board adaptor, and turns documents being
 * uploaded and converted into boards. User actions go to mWBCtrl_; the board's answers come back
 * through the On... methods, most of which queue their work with onMain so that widgets are
 * touched on the application's thread. Changes to mWBItems_ are made under lock_, and its entries
 * are QPointers that may have gone null. A new board passes through OnInitWB and initWB, which
 * either makes an item or takes over the placeholder that convertWithFilePath made. Two flags link
 * a request to the board that follows it: isCreateNew_ asks for activation and pictureFilePath_
 * holds a picture to place. After destroy, mWBCtrl_ is null and queued work is dropped.
 */
#include "app/ui/whiteboard/views/muti_wb_ctrl.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QImageReader>
#include <QMetaObject>
#include <QPushButton>

#include <algorithm>
#include <limits>

#include "app/ui/controls/strings/global_methods.h"
#include "app/ui/controls/strings/zv_common_string.h"
#include "app/ui/whiteboard/board/wb_board_rules.h"
#include "app/ui/whiteboard/wb_ui_log.h"
#include "platform/media_times.h"

namespace wbui {
namespace {

QString BoardText(const char* key) { return zvcontrols::ZVCommonString::getCommonStringByKey(QString::fromUtf8(key)); }

}  // namespace

std::shared_ptr<MutiWBCtrl> MutiWBCtrl::create(const MultiWBOperateAdaptor::WhiteBoardFactory& factory,
                                               std::unique_ptr<WBDocumentConverter> converter) {
  // Set up here rather than in the constructor, because the adaptor and the observer need a shared
  // owner that already exists.
  std::shared_ptr<MutiWBCtrl> ctrl(new MutiWBCtrl);
  ctrl->mWBCtrl_ = std::make_unique<MultiWBOperateAdaptor>(ctrl, factory);
  ctrl->converter_ = std::move(converter);
  ctrl->mWBCtrl_->SetWBFolder(zvcontrols::GlobalMethods::wbFolderName().toStdString());
  // The local user's rights changed: the access mode follows (inactive
  // without the application's hub).
  std::weak_ptr<MutiWBCtrl> weak = ctrl;
  // The observer holds a weak pointer, so the hub does not keep the controller alive; rightsToken_
  // holds the registration until destroy resets it.
  ctrl->rightsToken_ = platform::NotificationHub::Default().AddObserver(
      "userRightChangeNotification", [weak](const platform::Notice&) {
        if (auto self = weak.lock()) self->updateWBAccessMode();
      });
  return ctrl;
}

MutiWBCtrl::~MutiWBCtrl() {
  if (!destroyed_) destroy();
}

// Posts the work to the application object even when the caller is already on its thread, so it
// never runs inside the call and queued work keeps its order. The controller is looked up when the
// work runs: one that is gone or destroyed by then makes it a no-op, and one that is found stays
// alive until the work ends. Without an application the work is dropped.
void MutiWBCtrl::onMain(std::function<void(MutiWBCtrl&)> work) {
  std::weak_ptr<MutiWBCtrl> weak = weak_from_this();
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  QMetaObject::invokeMethod(
      app,
      [weak, work = std::move(work)] {
        if (auto self = weak.lock(); self && !self->destroyed_) work(*self);
      },
      Qt::QueuedConnection);
}

// May be called by the owner or by the destructor; the flag makes a second call do nothing. It is
// set first so that work still in the queue, and any updateWBAccessMode reached during the
// teardown, stops early.
void MutiWBCtrl::destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  rightsToken_.Reset();
  if (markToolCtrl_ != nullptr) {
    markToolCtrl_->closeWindow();
    // The tool is a shared instance that can outlast this controller, so its hook is cleared as
    // well as the pointer.
    markToolCtrl_->markToolWindowBlock = nullptr;
    markToolCtrl_ = nullptr;
  }
  std::vector<QPointer<DVNZVViewWhiteBoardItemCtrl>> items;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (mWBCtrl_) mWBCtrl_->Destroy();
    if (converter_) converter_->destroy();
    items.swap(mWBItems_);
  }
  mWBCtrl_.reset();
  converter_.reset();
  // An item placed in a parent widget is left to that parent, which owns it under Qt's rules; only
  // parentless items are deleted here.
  for (auto& item : items)
    if (item && item->parent() == nullptr) item->deleteLater();
  WBUILog("************* dealloc MultiWBCtrl ****************");
}

std::optional<WBError> MutiWBCtrl::limitError() const {
  return WBError{"com.velmo.www", 0, BoardText("Tips_whiteBoardCount")};
}

// An empty result means that there is no limit error to show, not that a board has opened; the
// board itself arrives later through OnInitWB.
std::optional<WBError> MutiWBCtrl::newWB() {
  if (!mWBCtrl_) return std::nullopt;  // destroyed
  if (!mayOpenBoard(mWBItems_.size())) return limitError();
  const std::string name = blankBoardName(BoardText("meetingDataArea_TabBarItem_WhiteBoard").toStdString(), wbIndex_);
  mWBCtrl_->openWithFilePath(name, {0, 0}, 0);
  ++wbIndex_;
  // Makes the next initWB activate its board. OnInitWB only queues initWB, so on the main thread
  // the flag is set in time even if the adaptor answers during the open call.
  isCreateNew_ = true;
  return std::nullopt;
}

std::optional<WBError> MutiWBCtrl::newPictureWithFilePath(const std::string& path) {
  if (!mWBCtrl_) return std::nullopt;
  if (!mayOpenBoard(mWBItems_.size())) return limitError();
  pictureFilePath_ = path;
  // Asks for the dimensions without decoding the whole picture. An unreadable size leaves 0 by 0
  // and length 0, and the board is opened all the same.
  const QSize size = QImageReader(QString::fromStdString(path)).size();
  WBSize picture{0, 0};
  uint32_t length = 0;
  if (size.isValid()) {
    picture = {static_cast<double>(size.width()), static_cast<double>(size.height())};
    // The length of the picture as uncompressed 8-bit RGBA, within 32 bits.
    const uint64_t bytes = static_cast<uint64_t>(size.width()) * static_cast<uint64_t>(size.height()) * 4u;
    // For example, 1920 x 1080 gives 8294400 bytes, while 40000 x 40000 would need 6400000000 and
    // is capped at 4294967295. The product is formed in 64 bits so that it cannot wrap before the
    // cap is applied.
    length = static_cast<uint32_t>(std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max()));
  }
  mWBCtrl_->openWithFilePath(path, picture, length);
  if (layoutSwitchBlock) layoutSwitchBlock();
  isCreateNew_ = true;
  return std::nullopt;
}

std::optional<WBError> MutiWBCtrl::newDocumentWithFileListObj(const zvmodels::FileListItemObj& item,
                                                              bool isLocalDocConvert) {
  if (!mWBCtrl_) return std::nullopt;
  // A converted document already has its placeholder in mWBItems_, so the flag lets the rule tell
  // this case from a further board.
  if (!mayOpenBoard(mWBItems_.size(), isLocalDocConvert)) return limitError();
  isCreateNew_ = true;
  mWBCtrl_->openWithFileListItem(item);
  return std::nullopt;
}

void MutiWBCtrl::closeWB(uint32_t wbID) {
  if (mWBCtrl_) mWBCtrl_->close(wbID);
  onMain([wbID](MutiWBCtrl& self) { self.removeItemOf(wbID); });
  if (mWBItems_.empty()) updateWBAccessMode();
}

void MutiWBCtrl::activeWB(uint32_t wbID) {
  if (mWBCtrl_) mWBCtrl_->setActive(wbID, true);
}
void MutiWBCtrl::setWBScale(uint32_t wbID, int32_t zoom) {
  if (mWBCtrl_) mWBCtrl_->setCurZoom(wbID, zoom);
}
void MutiWBCtrl::setWBColor(uint32_t wbID, int32_t index) {
  if (mWBCtrl_) mWBCtrl_->SetBkColorIndex(wbID, index);
}
void MutiWBCtrl::setWBCurPage(uint32_t wbID, int32_t page) {
  if (mWBCtrl_) mWBCtrl_->setCurPage(wbID, page);
}

// Fetches the shared tool on first use and sets the hook again on each call, so the controller
// that asked last receives the tool's requests.
DVNZVMarkToolWhiteBoardCtrl* MutiWBCtrl::markToolCtrl() {
  if (markToolCtrl_ == nullptr) markToolCtrl_ = DVNZVMarkToolWhiteBoardCtrl::shareInstance();
  std::weak_ptr<MutiWBCtrl> weak = weak_from_this();
  markToolCtrl_->markToolWindowBlock = [weak] {
    if (auto self = weak.lock()) self->markToolWindow();
  };
  return markToolCtrl_;
}

// Toggles the tool at the user's request. bShowMarkTool records that wish, which
// updateWBAccessMode consults before it shows the window again; oldObjectType_ carries the chosen
// tool from the closing to the next opening.
void MutiWBCtrl::markToolWindow() {
  DVNZVMarkToolWhiteBoardCtrl* tool = markToolCtrl();
  if (tool->windowVisible) {
    tool->bShowMarkTool = false;
    tool->closeWindow();
    oldObjectType_ = tool->objectType;
  } else {
    tool->bShowMarkTool = true;
    tool->showWindow();
    tool->objectType = oldObjectType_;
  }
}

// The reported state is not used: updateWBAccessMode reads the local user afresh, so only a change
// to that user matters here.
void MutiWBCtrl::OnUserWBMarkState(uint32_t userID, uint8_t) {
  auto user = localUserBlock ? localUserBlock() : std::nullopt;
  if (user && user->dwUserID == userID) updateWBAccessMode();
}

bool MutiWBCtrl::presenter() const {
  auto user = localUserBlock ? localUserBlock() : std::nullopt;
  return user && user->bDataState == kDataStatePresenter;
}

// Applies the local user's current rights to the items, the mark tool and the adaptor in one pass.
// With no known user, the rights are those accessFor gives for all zeros. It takes lock_, a plain
// mutex, so no caller may hold that lock.
void MutiWBCtrl::updateWBAccessMode() {
  if (destroyed_ || !mWBCtrl_) return;
  const auto user = localUserBlock ? localUserBlock() : std::nullopt;
  const WBAccess access = user ? accessFor(user->bDataState, user->bWBMarkState, user->bUserRight) : accessFor(0, 0, 0);
  size_t count = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = mWBItems_.rbegin(); it != mWBItems_.rend(); ++it) {
      if (!*it) continue;
      (*it)->Btn_Mark()->setEnabled(access.marking);
      (*it)->changeToolBarAuthority(access.toolbar);
    }
    count = mWBItems_.size();
  }
  DVNZVMarkToolWhiteBoardCtrl* tool = markToolCtrl();
  const bool show = markToolShouldShow(access.marking, count, selectedItemTypeBlock ? selectedItemTypeBlock() : 1,
                                       dataAreaHiddenBlock ? dataAreaHiddenBlock() : false);
  if (!show) {
    // The tool type is saved only while the window is visible. Once it has been hidden, objectType
    // is kToolNone, and saving it on a repeated call would lose the user's tool.
    if (tool->windowVisible) {
      tool->closeWindow();
      oldObjectType_ = tool->objectType;
    }
    // bShowMarkTool is not cleared here, unlike in markToolWindow, so the window can return by
    // itself when the rights or the selected tab allow it.
    tool->objectType = kToolNone;
  } else if (!tool->windowVisible && tool->bShowMarkTool) {
    tool->showWindow();
    tool->objectType = oldObjectType_;
  }
  if (tool->resetWBGraphicsBlock)
    tool->resetWBGraphicsBlock();
  else if (makeKeyWindowBlock)
    makeKeyWindowBlock();
  mWBCtrl_->setAccessMode(access.mode);
}

// Takes the first item that still exists as the measure for all; 0 when there is none.
int32_t MutiWBCtrl::getWBHeight() const {
  for (const auto& item : mWBItems_)
    if (item) return item->view_BottomArea()->height();
  return 0;
}

void MutiWBCtrl::languageChanged() {
  for (auto it = mWBItems_.rbegin(); it != mWBItems_.rend(); ++it)
    if (*it) (*it)->languageChanged();
}

// Looks up by int_UserData, the id the tab is known by: the board's id, or the upload's id while
// the item is a placeholder. Upload and conversion reports use findWbItemById instead, because a
// retry makes the two ids differ.
DVNZVViewWhiteBoardItemCtrl* MutiWBCtrl::itemOf(uint32_t wbID) const {
  for (const auto& item : mWBItems_)
    if (item && item->int_UserData == wbID) return item;
  return nullptr;
}

DVNZVViewWhiteBoardItemCtrl* MutiWBCtrl::findWbItemById(uint32_t fileID) const {
  for (auto it = mWBItems_.rbegin(); it != mWBItems_.rend(); ++it)
    if (*it && (*it)->fileID == fileID) return *it;
  return nullptr;
}

// Returns false when no such item exists, so a close that is reported twice is harmless the second
// time and OnCloseWB skips its refresh.
bool MutiWBCtrl::removeItemOf(uint32_t wbID) {
  DVNZVViewWhiteBoardItemCtrl* item = itemOf(wbID);
  if (item == nullptr) return false;
  // Queued, so closeWBBlock runs after the item has left the list and receives only the id. The
  // block is tested again then because it may have been cleared meanwhile.
  if (closeWBBlock) onMain([wbID](MutiWBCtrl& self) { if (self.closeWBBlock) self.closeWBBlock(wbID); });
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Also sweeps out entries whose widgets Qt has already deleted.
    std::erase_if(mWBItems_, [&](const auto& p) { return p == item || !p; });
  }
  item->hide();
  item->setParent(nullptr);
  // Deletion waits for the event loop, since the close may have been started from one of the
  // item's own handlers.
  item->deleteLater();
  return true;
}

// Routes the item's edits to the adaptor. The hooks hold weak pointers, so an item that outlives
// the controller neither keeps it alive nor calls into it, and mWBCtrl_ is tested because destroy
// resets it while others may still hold the controller.
void MutiWBCtrl::installBlocks(DVNZVViewWhiteBoardItemCtrl* item) {
  std::weak_ptr<MutiWBCtrl> weak = weak_from_this();
  item->addObjectBlock = [weak](uint32_t wb, int32_t page, const std::shared_ptr<WBGraphicsObj>& shape) {
    if (auto self = weak.lock(); self && self->mWBCtrl_) self->mWBCtrl_->addObject(wb, page, shape);
  };
  item->modifyObjectBlock = [weak](uint32_t wb, int32_t page, const std::shared_ptr<WBGraphicsObj>& shape) {
    if (auto self = weak.lock(); self && self->mWBCtrl_) self->mWBCtrl_->modifyObject(wb, page, shape);
  };
  item->delObjectBlock = [weak](uint32_t wb, int32_t page, uint32_t id) {
    if (auto self = weak.lock(); self && self->mWBCtrl_) self->mWBCtrl_->delObject(wb, page, id);
  };
  item->setScrollBlock = [weak](uint32_t wb, double x, double y) {
    auto self = weak.lock();
    // Scrolling is passed on only while the local user is the presenter; drawing edits have no
    // such test here and rely on the buttons and access mode set by updateWBAccessMode.
    if (self && self->mWBCtrl_ && self->presenter()) self->mWBCtrl_->setScroll(wb, {x, y});
  };
  item->markToolWindowBlock = [weak] {
    if (auto self = weak.lock()) self->markToolWindow();
  };
}

void MutiWBCtrl::OnInitWB(uint32_t wbID, std::shared_ptr<WBData> data) {
  if (!data) return;
  onMain([wbID, data](MutiWBCtrl& self) { self.initWB(wbID, data); });
}

// Gives the board an item, on the main thread. Both m_document and m_status must be set, as they
// are read without a test.
void MutiWBCtrl::initWB(uint32_t wbID, const std::shared_ptr<WBData>& data) {
  const WBDocData& doc = *data->m_document;
  const WBStatusData& status = *data->m_status;
  if (itemOf(wbID) != nullptr) {
    WBUILog("OnInitWB: whiteboard %u is already open; the repeat is ignored", wbID);
    return;
  }
  DVNZVViewWhiteBoardItemCtrl* item = nullptr;
  // Looks for the placeholder of a converted document: OnFileSaveState gave it the GUID, and its
  // fileID is not 0. An empty GUID is excluded, or a blank board could take over a placeholder
  // whose upload has not finished.
  for (auto it = mWBItems_.rbegin(); it != mWBItems_.rend(); ++it)
    if (*it && (*it)->fileGuid == doc.m_file_guid && (*it)->fileID != 0 && !doc.m_file_guid.empty()) {
      item = *it;
      break;
    }
  const bool isNew = item == nullptr;
  if (isNew) {
    WBUILog("Not Local Doc Tab");
    item = new DVNZVViewWhiteBoardItemCtrl;
  }
  // Read before the item is given the board's id, since the tab may still be known by the old one.
  const uint64_t oldUserData = item->int_UserData;
  item->update();
  item->setItemWithWBID(wbID, doc.m_page_size, doc.m_page_count, status.m_page, status.m_zoom, status.m_name, 0,
                        nullptr, status.m_indicator_point);
  item->name = status.m_name;
  item->fileGuid = doc.m_file_guid;
  item->initItemCtrlView();
  installBlocks(item);
  if (!doc.m_file_name.empty()) item->startLoading();
  // A reused item already has its tab, so only a new one is announced and filled with the shapes
  // the document brings.
  if (isNew) {
    if (addWBBlock) addWBBlock(item, wbID, status.m_name, doc.m_doc_type);
    for (const auto& page : doc.m_page_vector) {
      if (!page) continue;
      for (const auto& shape : page->m_graphicsobj_list) item->onDraw(shape, page->m_page_index);
    }
  }
  // Used up by the first board that arrives, so boards opened later by others do not take the
  // focus.
  if (isCreateNew_) {
    isCreateNew_ = false;
    mWBCtrl_->setActive(wbID, true);
    if (!isNew && retagTabBlock) retagTabBlock(item->fileID != 0 ? item->fileID : oldUserData, wbID);
    if (isNew) onMain([wbID](MutiWBCtrl& self) { if (self.activeWBBlock) self.activeWBBlock(wbID); });
  }
  if (isNew) {
    // The lock ends with this block because updateWBAccessMode takes it again. The item must be in
    // the list by then to get its rights and to be counted.
    std::lock_guard<std::mutex> hold(lock_);
    mWBItems_.emplace_back(item);
  }
  updateWBAccessMode();
  if (pictureFilePath_) placePicture(item, *data);
}

// Copies the chosen picture into the board's own folder and draws it on page 1. Each early return
// leaves the board open without the picture.
void MutiWBCtrl::placePicture(DVNZVViewWhiteBoardItemCtrl* item, const WBData& data) {
  // Whatever happens here, the path is used once: the next board must not
  // get this picture.
  const std::string path = *pictureFilePath_;
  pictureFilePath_.reset();
  // Comes before the checks, so that the loading display started in initWB ends on every way out.
  item->stopLoading();
  const WBDocData& doc = *data.m_document;
  const QFileInfo source(QString::fromStdString(path));
  const QString name = QFileInfo(QString::fromStdString(doc.m_file_name)).fileName();
  if (name.isEmpty() || !QFileInfo::exists(source.dir().filePath(name))) return;
  const std::optional<std::string> braced = WBPictureGraphics::formatGuidString(doc.m_file_guid);
  if (!braced) {
    WBUILog("newPicture: the document GUID \"%.64s\" does not read; picture not placed", doc.m_file_guid.c_str());
    return;
  }
  const QString folder = zvcontrols::GlobalMethods::wbFolderName() + "/" + QString::fromStdString(*braced);
  // QFile::copy does not overwrite, so a file of that name already in the folder counts as a
  // failure too.
  if (!QDir().mkpath(folder) || !QFile::copy(source.filePath(), folder + "/" + source.fileName())) {
    WBUILog("newPicture: copying %s into the whiteboard folder failed; picture not placed", path.c_str());
    return;
  }
  if (auto picture = item->pictureGraphicsWithFilePath(path, doc.m_file_guid)) item->onDraw(picture, 1);
}

// Only tells the tabs; it does not call setActive, so the report cannot set off another
// activation.
void MutiWBCtrl::OnActiveWB(uint32_t wbID) {
  onMain([wbID](MutiWBCtrl& self) { if (self.activeWBBlock) self.activeWBBlock(wbID); });
}

void MutiWBCtrl::OnCloseWB(uint32_t wbID) {
  onMain([wbID](MutiWBCtrl& self) {
    if (self.removeItemOf(wbID)) self.updateWBAccessMode();
  });
}

void MutiWBCtrl::OnCloseAllWB() {
  onMain([](MutiWBCtrl& self) {
    std::vector<QPointer<DVNZVViewWhiteBoardItemCtrl>> items;
    // Here closeWBBlock runs at once, while the items are still listed, so it must not change
    // mWBItems_ during this loop.
    for (const auto& item : self.mWBItems_)
      if (item && self.closeWBBlock) self.closeWBBlock(item->int_UserData);
    {
      std::lock_guard<std::mutex> hold(self.lock_);
      // The list is emptied under the lock and the widgets are handled after it, so no widget code
      // runs while lock_ is held.
      items.swap(self.mWBItems_);
    }
    for (auto& item : items)
      if (item) {
        item->hide();
        item->setParent(nullptr);
        item->deleteLater();
      }
    if (self.markToolCtrl_ != nullptr) self.markToolCtrl_->closeWindow();
  });
}

// As in the setters below, the item is looked up when the work runs, so a change for a board that
// has closed in the meantime is dropped.
void MutiWBCtrl::OnSetScrollPosition(uint32_t wbID, WBPoint pt) {
  onMain([wbID, pt](MutiWBCtrl& self) {
    if (auto* item = self.itemOf(wbID)) item->SetScrollPosition(wbID, pt.x, pt.y);
  });
}

void MutiWBCtrl::OnSetWBBkColor(uint32_t wbID, WBColor nColor, WBColor) {
  onMain([wbID, nColor](MutiWBCtrl& self) {
    if (auto* item = self.itemOf(wbID)) item->setBackGroundColor(nColor);
  });
}

void MutiWBCtrl::OnSetRotateAngle(uint32_t wbID, int32_t angle) {
  onMain([wbID, angle](MutiWBCtrl& self) {
    if (auto* item = self.itemOf(wbID)) item->RotateWithAngle(angle);
  });
}

void MutiWBCtrl::OnSetCurPage(uint32_t wbID, int32_t page) {
  onMain([wbID, page](MutiWBCtrl& self) {
    if (auto* item = self.itemOf(wbID)) item->SetCurPage(page);
  });
}

void MutiWBCtrl::OnSetIndicator(uint32_t wbID, WBPoint pt) {
  onMain([wbID, pt](MutiWBCtrl& self) {
    if (auto* item = self.itemOf(wbID)) item->setIndicator(pt.x, pt.y);
  });
}

void MutiWBCtrl::OnAddWBObject(uint32_t wbID, int32_t page, std::shared_ptr<WBGraphicsObj> obj) {
  onMain([wbID, page, obj](MutiWBCtrl& self) {
    // Noted inside the queued work, so the time includes the wait in the event queue.
    if (obj && platform::MediaTimesOn()) platform::NoteMediaTime("stroke-main", obj->m_id, platform::SteadyNowNs());
    if (auto* item = self.itemOf(wbID)) item->onDraw(obj, page);
  });
}

void MutiWBCtrl::OnModifyWBObject(uint32_t wbID, int32_t page, std::shared_ptr<WBGraphicsObj> obj) {
  // Changed shapes take the same route as new ones, so additions and changes to a board are drawn
  // in the order they were reported.
  OnAddWBObject(wbID, page, std::move(obj));
}

void MutiWBCtrl::OnRemoveWBObject(uint32_t wbID, int32_t page, uint32_t objectID) {
  onMain([wbID, page, objectID](MutiWBCtrl& self) {
    if (auto* item = self.itemOf(wbID)) item->onDelete(objectID, page);
  });
}

// ---- documents on their way ----

std::optional<WBError> MutiWBCtrl::convertWithFilePath(const std::string& path) {
  if (!mayOpenBoard(mWBItems_.size())) return limitError();
  if (!converter_) return std::nullopt;
  const int64_t started = converter_->convert(path);
  // Item ids are 32 bits wide, so a result outside 1 to 4294967295 counts as not started and no
  // tab is made.
  if (started <= 0 || started > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  const auto fileID = static_cast<uint32_t>(started);
  uploads_.started(fileID, path);
  auto* item = DVNZVViewWhiteBoardItemCtrl::initWithFileId(fileID);
  const std::string name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
  item->name = name;
  if (addWBBlock) addWBBlock(item, fileID, name, 1);
  item->showTip("uploading", true);
  item->setProgressText(QStringLiteral("0"));
  item->startLoading();
  item->fileConverting = true;
  {
    std::lock_guard<std::mutex> hold(lock_);
    mWBItems_.emplace_back(item);
  }
  // Set before activeWBBlock runs, so that a handler looking the tab up by this id finds it.
  item->int_UserData = fileID;
  if (activeWBBlock) activeWBBlock(fileID);
  if (layoutSwitchBlock) layoutSwitchBlock();
  return std::nullopt;
}

// Ends the job and its record only; the placeholder tab stays until it is closed by its id.
void MutiWBCtrl::cancelFileConvert(uint32_t fileID) {
  if (converter_) converter_->cancel(fileID);
  uploads_.forget(fileID);
}

// Updates the item directly instead of through onMain, so it must be called on the GUI thread.
// Reports for an id that no item carries are ignored.
void MutiWBCtrl::OnFileUploadState(uint32_t id, uint32_t total, uint32_t done, int32_t state) {
  DVNZVViewWhiteBoardItemCtrl* item = findWbItemById(id);
  if (item == nullptr) return;
  item->showTip("uploading", true);
  if (state == kUploadFailed) {
    item->showTip("uploadFail", true);
    WBUILog("OnFileUploadState: failed id:%d", static_cast<int>(id));
    // The first failure starts one retry and leaves the loading display running; from the second
    // on, the display stops.
    const int failures = uploads_.failed(id);
    if (failures == 1 && converter_) {
      // One automatic second attempt, of this job's own file.
      if (auto path = uploads_.pathOf(id)) {
        const int64_t again = converter_->convert(*path);
        if (again > 0 && again <= std::numeric_limits<uint32_t>::max()) {
          uploads_.retried(id, static_cast<uint32_t>(again));
          // If upload 7 fails and the retry is job 9, fileID becomes 9, so later reports for 9
          // find this item, while int_UserData stays 7 and the tab is still reached by 7.
          item->fileID = static_cast<uint32_t>(again);
          item->int_UserData = id;  // the tab keeps the id it was added with
          if (activeWBBlock) activeWBBlock(id);
        } else {
          WBUILog("OnFileUploadState: the retry of id:%d did not start", static_cast<int>(id));
          item->stopLoading();
        }
      }
    }
    if (failures >= 2) item->stopLoading();
    return;
  }
  // These states end the upload without a retry.
  if (state >= kUploadRefusedA && state <= kUploadBrokeOff) {
    item->showTip("uploadFail", true);
    item->stopLoading();
    WBUILog("OnFileUploadState: failed id:%d", static_cast<int>(id));
  }
  // With no percentage to show, the previous text stays.
  if (auto text = uploadPercentText(total, done)) {
    item->setProgressText(QString::fromStdString(*text));
    WBUILog("fileUPloadProgress:%s id:%d", text->c_str(), static_cast<int>(id));
  }
}

// A state without a row changes nothing on the item. Like the upload reports, this touches the
// widget directly.
void MutiWBCtrl::OnFileConvertState(uint32_t id, const zvmodels::FileConvertInfoObj& info) {
  DVNZVViewWhiteBoardItemCtrl* item = findWbItemById(id);
  if (item != nullptr) {
    if (auto row = convertRowForState(info.state)) {
      item->showTip(row->key, true);
      item->setProgressText(QString::fromUtf8(row->progress));
      if (row->stopsLoading) item->stopLoading();
    }
  }
  WBUILog("OnFileConvertState fileid:%d", static_cast<int>(id));
}

// A board can be opened only when both the saved result and the room's list entry are known, and
// they may come in either order. This method handles the result, and fileListItemArrived the
// entry; whichever comes second opens the document.
void MutiWBCtrl::OnFileSaveState(uint32_t id, const std::string& guid, uint32_t result) {
  WBUILog("OnFileSaveState fileid:%d guid:%.64s", static_cast<int>(id), guid.c_str());
  if (result != 0) return;
  if (DVNZVViewWhiteBoardItemCtrl* item = findWbItemById(id)) {
    // This is the GUID by which initWB later recognises the placeholder and reuses its tab.
    item->fileGuid = guid;
    // The item may be deleted before the queued call runs; the QPointer then reads null.
    QPointer<DVNZVViewWhiteBoardItemCtrl> p(item);
    onMain([p](MutiWBCtrl&) { if (p) p->stopLoading(); });
  }
  uploads_.forget(id);
  auto entry = findListItemWithGuidBlock ? findListItemWithGuidBlock(guid) : std::nullopt;
  if (!entry) {
    // The entry may have come before this result, in which case fileListItemArrived put it aside.
    auto arrived = std::find_if(arrivedUnclaimed_.begin(), arrivedUnclaimed_.end(),
                                [&](const zvmodels::FileListItemObj& e) { return e.guidFile == guid; });
    if (arrived != arrivedUnclaimed_.end()) {
      entry = *arrived;
      arrivedUnclaimed_.erase(arrived);
    }
  }
  if (!entry) {
    // Not in the room's list yet: opened when it arrives, never as an
    // empty record.
    savedAwaitingList_[guid] = id;
    return;
  }
  newDocumentWithFileListObj(*entry, true);
}

void MutiWBCtrl::fileListItemArrived(const zvmodels::FileListItemObj& item) {
  auto it = savedAwaitingList_.find(item.guidFile);
  // No saved conversion is waiting for this entry, so it is kept in case its result is still to
  // come. A 17th unclaimed entry pushes out the oldest.
  if (it == savedAwaitingList_.end()) {
    constexpr size_t kKept = 16;
    arrivedUnclaimed_.push_back(item);
    if (arrivedUnclaimed_.size() > kKept) arrivedUnclaimed_.pop_front();
    return;
  }
  // Erased before opening, so the same entry arriving again does not open the document twice.
  savedAwaitingList_.erase(it);
  newDocumentWithFileListObj(item, true);
}

void MutiWBCtrl::OnRecvFileProgress(uint32_t wbID, const std::string&, int32_t progress) {
  WBUILog("OnRecvFileProgress:....");
  onMain([wbID, progress](MutiWBCtrl& self) {
    auto* item = self.itemOf(wbID);
    if (item == nullptr) return;
    // -1 reports a failed download; other values are shown as they are.
    if (progress == -1) {
      item->showTip("downloadError", true);
    } else {
      item->showTip("downloadFile", true);
      item->setProgressText(QString::number(progress));
    }
  });
}

void MutiWBCtrl::OnRecvSubFileComplete(uint32_t wbID, const std::string&, int64_t index,
                                       std::shared_ptr<WBPictureGraphics> pic) {
  if (!pic) return;
  // Indexes count from 0 and pages from 1: index 0 is drawn on page 1, index -1 would give page 0
  // and is dropped, and so is 2147483647, whose page no longer fits in 32 bits.
  const int64_t page = index + 1;
  if (page < 1 || page > std::numeric_limits<int32_t>::max()) {
    WBUILog("OnRecvSubFileComplete: page index %lld out of range, dropped", static_cast<long long>(index));
    return;
  }
  // Set before the work is queued, so the drawing sees it.
  pic->m_zIndex = 0;
  onMain([wbID, page, pic](MutiWBCtrl& self) {
    auto* item = self.itemOf(wbID);
    if (item == nullptr) return;
    item->onDraw(pic, static_cast<int32_t>(page));
    item->showTip("downloadDone", true);
    item->setProgressText(QStringLiteral("100"));
    item->stopLoading();
  });
  // The first downloaded page of a board decides whether its type shows.
  bool unsupported = false;
  {
    std::lock_guard<std::mutex> hold(pictureTypeLock_);
    // The type is recorded even when it is unsupported, so the notice comes at most once for each
    // board id, however many pages follow.
    if (pictureType_.count(wbID) == 0) {
      const std::string ext = fileExtension(pic->m_file_name);
      pictureType_[wbID] = ext;
      unsupported = !isSupportPictureType(ext);
    }
  }
  // Done after pictureTypeLock_ is released, which keeps logging and posting out of the locked
  // section.
  if (unsupported) {
    WBUILog("不支持的图片类型");
    onMain([](MutiWBCtrl& self) { if (self.dontSupportPictureTypeBlock) self.dontSupportPictureTypeBlock(); });
  }
}

void MutiWBCtrl::OnRecvFileComplete(uint32_t wbID, const std::string&) {
  onMain([wbID](MutiWBCtrl& self) {
    auto* item = self.itemOf(wbID);
    if (item == nullptr) return;
    item->onDraw(nullptr, -1);
    item->showTip("downloadDone", true);
    item->setProgressText(QStringLiteral("100"));
    item->stopLoading();
  });
}

void MutiWBCtrl::OnCanSendFile(uint32_t wbID, const std::string&) {
  if (mWBCtrl_) mWBCtrl_->uploadDocument(wbID, false);
}

}  // namespace wbui
