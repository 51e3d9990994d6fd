// The whiteboards of the meeting window's data area: the list of open
// boards with one tab (DVNZVViewWhiteBoardItemCtrl) each, between the data
// area and the whiteboard component. The user's requests (new blank board,
// picture, room document, local document to convert, close, activate,
// page, zoom, background, shapes) go down through the operate adaptor; the
// component's reports come up through the sink on its own threads and are
// applied to the tabs on the GUI thread, in the order they came.
//
// It also decides from the local user's rights the access mode sent to the
// component, whether the tabs may be drawn on, and whether the mark-tool
// window shows; and it keeps the tabs of documents on their way (upload,
// conversion, page downloads) informed.
//
// What the data area provides is a set of blocks (add, activate and close
// a tab; the selected item type; whether it is hidden; re-keying a tab;
// the layout switch; the documents view's look-up), each optional.
//
//   auto boards = MutiWBCtrl::create();         // the room's component
//   boards->addWBBlock = [&](auto* item, uint32_t id, auto& name, int32_t type) { ... };
//   boards->newWB();
//   ...
//   boards->destroy();
//
// Ownership: shared (the sink holds it weakly); it owns its tabs until the
// data area takes their widgets. Threads: requests on the GUI thread; the
// MultiWBOperateDelegate messages on any thread.
#pragma once

#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/adaptors/convert/remote_file_convert_adaptor.h"
#include "app/models/params/file_list_item_obj.h"
#include "app/ui/whiteboard/adaptor/multi_wb_operate_adaptor.h"
#include "app/ui/whiteboard/board/wb_transfer_progress.h"
#include "app/ui/whiteboard/mark_tool.h"
#include "app/ui/whiteboard/views/wb_item_view_ctrl.h"
#include "platform/notification_hub.h"

namespace wbui {

// The error a request answers: "errorInfo" is the text shown.
struct WBError {
  std::string domain = "com.velmo.www";
  int code = 0;
  QString errorInfo;
};

// The local user's record, as far as the boards need it.
struct WBLocalUser {
  uint32_t dwUserID = 0;
  uint8_t bDataState = 0;
  uint8_t bWBMarkState = 0;
  uint8_t bUserRight = 0;
};

// Starts and cancels the upload and conversion of a local document.
class WBDocumentConverter {
 public:
  virtual ~WBDocumentConverter() = default;
  // The room file id of the upload; 0 when it did not start.
  virtual int64_t convert(const std::string& path) = 0;
  virtual int64_t cancel(uint32_t fileID) = 0;
  virtual int64_t destroy() = 0;
};

class MutiWBCtrl : public MultiWBOperateDelegate,
                   public zvadaptors::RemoteFileConvertDelegate,
                   public std::enable_shared_from_this<MutiWBCtrl> {
 public:
  // init: `factory` makes the component (the room's by default); the
  // converter may be null (no local documents then).
  static std::shared_ptr<MutiWBCtrl> create(
      const MultiWBOperateAdaptor::WhiteBoardFactory& factory = MultiWBOperateAdaptor::roomWhiteBoardFactory(),
      std::unique_ptr<WBDocumentConverter> converter = nullptr);
  ~MutiWBCtrl() override;
  // The converter when it needs the boards themselves as its delegate
  // (they are made first); main thread, before any document is converted.
  void setDocumentConverter(std::unique_ptr<WBDocumentConverter> converter) { converter_ = std::move(converter); }

  // Data area blocks.
  std::function<void(DVNZVViewWhiteBoardItemCtrl*, uint32_t, const std::string&, int32_t)> addWBBlock;
  std::function<void(uint32_t)> activeWBBlock;
  std::function<void(uint32_t)> closeWBBlock;
  std::function<int32_t()> selectedItemTypeBlock;             // 1 while a whiteboard tab is selected
  std::function<bool()> dataAreaHiddenBlock;
  std::function<void(uint64_t oldUserData, uint64_t newUserData)> retagTabBlock;
  std::function<void()> layoutSwitchBlock;                    // the meeting window's switch to a data layout
  std::function<std::optional<zvmodels::FileListItemObj>(const std::string& guid)> findListItemWithGuidBlock;
  std::function<std::optional<WBLocalUser>()> localUserBlock;
  std::function<void()> makeKeyWindowBlock;
  std::function<void()> dontSupportPictureTypeBlock;         // "DontSupportPictureType"

  // Requests of the data area (GUI thread).
  void destroy();
  std::optional<WBError> newWB();
  std::optional<WBError> newPictureWithFilePath(const std::string& path);
  std::optional<WBError> newDocumentWithFileListObj(const zvmodels::FileListItemObj& item, bool isLocalDocConvert);
  std::optional<WBError> convertWithFilePath(const std::string& path);
  void cancelFileConvert(uint32_t fileID);
  void closeWB(uint32_t wbID);
  void activeWB(uint32_t wbID);
  void setWBScale(uint32_t wbID, int32_t zoom);
  void setWBColor(uint32_t wbID, int32_t index);
  void setWBCurPage(uint32_t wbID, int32_t page);
  void markToolWindow();
  DVNZVMarkToolWhiteBoardCtrl* markToolCtrl();
  void setMarkToolCtrl(DVNZVMarkToolWhiteBoardCtrl* tool) { markToolCtrl_ = tool; }
  void OnUserWBMarkState(uint32_t userID, uint8_t state);
  void updateWBAccessMode();
  int32_t getWBHeight() const;
  void languageChanged();
  // A room file appeared in the documents view: opens a saved local
  // document that was waiting for it.
  void fileListItemArrived(const zvmodels::FileListItemObj& item);

  const std::vector<QPointer<DVNZVViewWhiteBoardItemCtrl>>& items() const { return mWBItems_; }
  DVNZVViewWhiteBoardItemCtrl* itemOf(uint32_t wbID) const;
  DVNZVViewWhiteBoardItemCtrl* findWbItemById(uint32_t fileID) const;
  MultiWBOperateAdaptor* operateAdaptor() const { return mWBCtrl_.get(); }
  int64_t wbIndex() const { return wbIndex_; }
  const std::optional<std::string>& pictureFilePath() const { return pictureFilePath_; }
  int64_t oldObjectType() const { return oldObjectType_; }

  // MultiWBOperateDelegate (any thread).
  bool OnAddWB(uint32_t wbID, const std::string& szName, int32_t nDocType) override { return true; }
  void OnInitWB(uint32_t wbID, std::shared_ptr<WBData> pWBData) override;
  void OnActiveWB(uint32_t wbID) override;
  void OnCloseWB(uint32_t wbID) override;
  void OnCloseAllWB() override;
  void OnSetScrollPosition(uint32_t wbID, WBPoint pt) override;
  void OnSetWBBkColor(uint32_t wbID, WBColor nColor, WBColor dwColor) override;
  void OnSetRotateAngle(uint32_t wbID, int32_t nAngle) override;
  void OnSetCurPage(uint32_t wbID, int32_t nPage) override;
  void OnSetIndicator(uint32_t wbID, WBPoint pt) override;
  void OnAddWBObject(uint32_t wbID, int32_t nPage, std::shared_ptr<WBGraphicsObj> obj) override;
  void OnModifyWBObject(uint32_t wbID, int32_t nPage, std::shared_ptr<WBGraphicsObj> obj) override;
  void OnRemoveWBObject(uint32_t wbID, int32_t nPage, uint32_t dwObjID) override;
  void OnRecvFileProgress(uint32_t wbID, const std::string& file, int32_t nProgress) override;
  void OnRecvSubFileComplete(uint32_t wbID, const std::string& file, int64_t fileIndex,
                             std::shared_ptr<WBPictureGraphics> pic) override;
  void OnRecvFileComplete(uint32_t wbID, const std::string& file) override;
  void OnCanSendFile(uint32_t wbID, const std::string& file) override;

  // RemoteFileConvertDelegate (GUI thread).
  void OnFileUploadState(uint32_t id, uint32_t totalBytes, uint32_t transferedBytes, int32_t state) override;
  void OnFileConvertState(uint32_t id, const zvmodels::FileConvertInfoObj& info) override;
  void OnFileSaveState(uint32_t id, const std::string& guid, uint32_t result) override;

 private:
  MutiWBCtrl() = default;
  // Runs `work` on the GUI thread after what is queued already, unless the
  // controller is gone by then.
  void onMain(std::function<void(MutiWBCtrl&)> work);
  void initWB(uint32_t wbID, const std::shared_ptr<WBData>& data);
  bool removeItemOf(uint32_t wbID);
  void installBlocks(DVNZVViewWhiteBoardItemCtrl* item);
  void placePicture(DVNZVViewWhiteBoardItemCtrl* item, const WBData& data);
  std::optional<WBError> limitError() const;
  bool presenter() const;

  std::unique_ptr<MultiWBOperateAdaptor> mWBCtrl_;
  std::unique_ptr<WBDocumentConverter> converter_;
  mutable std::mutex lock_;  // guards changes of mWBItems_ against the access-mode walk
  std::vector<QPointer<DVNZVViewWhiteBoardItemCtrl>> mWBItems_;
  bool isCreateNew_ = false;
  int64_t wbIndex_ = 1;
  DVNZVMarkToolWhiteBoardCtrl* markToolCtrl_ = nullptr;
  int64_t oldObjectType_ = 3;
  std::optional<std::string> pictureFilePath_;
  std::map<uint32_t, std::string> pictureType_;  // touched on the reporting thread only
  std::mutex pictureTypeLock_;
  UploadJobs uploads_;
  std::map<std::string, uint32_t> savedAwaitingList_;  // GUID -> file id of a saved document not yet listed
  // Entries the room's list announced that no save was waiting for, the
  // newest few: the save's report and the list's announcement reach the
  // main thread in either order, and a save reported second opens its
  // entry from here.
  std::deque<zvmodels::FileListItemObj> arrivedUnclaimed_;
  bool destroyed_ = false;
  platform::NotificationHub::Token rightsToken_;  // "userRightChangeNotification"
};

}  // namespace wbui
