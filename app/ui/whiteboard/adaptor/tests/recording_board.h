// Test doubles on both sides of the whiteboard adaptor: a component that
// records every request (and keeps the records it was handed), and a
// receiver that records every message as one line of text.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_graphics.h"
#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "app/ui/whiteboard/adaptor/multi_wb_operate_delegate.h"

namespace wbtest {

// Stands in for the component: requests go into one list in call order, so a test can compare a
// whole session with a list of strings. Nearly all return 0, which the adaptor passes on as
// success. The three COM base methods leave no trace in the list.
class RecordingBoard : public IWMultiWhiteBoard {
 public:
  // Offers no other interface: clears the caller's pointer and returns E_NOINTERFACE. The cast is
  // needed because the literal does not fit a signed 32-bit value.
  HRESULT QueryInterface(const _GUID&, void** out) override {
    if (out != nullptr) *out = nullptr;
    return static_cast<HRESULT>(0x80004002);
  }
  // The counts are fixed and Release deletes nothing, so the board can be a plain member of a test
  // fixture and lives as long as that does.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT SetWBFolder(const char* path) override { return Rec("SetWBFolder " + std::string(path)); }
  HRESULT Initialize(ISessionManager2*, IFileManager*) override { return Rec("Initialize"); }
  // Only the name is logged; the arguments are dropped, so a test cannot check them through
  // calls().
  HRESULT Create(int32_t, const _GUID*, uint32_t, uint32_t, uint16_t, const char*, const char*,
                 IMultiWhiteBoardNotify*) override {
    return Rec("Create");
  }
  HRESULT Destroy() override { return Rec("Destroy"); }
  HRESULT SetAccessMode(uint16_t mask) override { return Rec("SetAccessMode " + std::to_string(mask)); }
  HRESULT SetDefaultConvertDocOutType(int32_t t) override { return Rec("SetDefaultConvertDocOutType " + std::to_string(t)); }
  // Logs just the first GUID field, in decimal: 36fc4d85 appears as 922504581. Differences in the
  // other fields do not show.
  HRESULT SetParentGuid(const _GUID& g) override { return Rec("SetParentGuid " + std::to_string(g.Data1)); }
  HRESULT SetDefaultDownloadPageCount(int32_t n) override { return Rec("SetDefaultDownloadPageCount " + std::to_string(n)); }
  // The comma operator logs the request and then yields 3, a fixed count unrelated to how many
  // boards were opened.
  uint32_t GetCount() override { return Rec("GetCount"), 3; }
  HRESULT Clear() override { return Rec("Clear"); }
  HRESULT Close(uint32_t id) override { return Rec("Close " + std::to_string(id)); }
  // Returns 77 where the overload for list items returns 78, so the id a test gets back tells
  // which of the two was called. Path and size must not be null.
  uint32_t Open(const char* path, const tagSIZE* size, uint32_t length) override {
    Rec("Open " + std::string(path) + " " + std::to_string(size->cx) + "x" + std::to_string(size->cy) + " " +
        std::to_string(length));
    return 77;
  }
  uint32_t Open(const WFILELISTITEM* item) override { return Rec("OpenItem " + std::to_string(item->wFileType)), 78; }
  // to_string promotes the byte to int, so the flag prints as 0 or 1 and not as a character.
  HRESULT UploadDocument(uint32_t id, uint8_t save) override {
    return Rec("UploadDocument " + std::to_string(id) + " " + std::to_string(save));
  }
  HRESULT SetBkColorIndex(uint32_t id, int32_t i) override { return Rec("SetBkColorIndex " + P(id, i)); }
  HRESULT SetCurPage(uint32_t id, int32_t p) override { return Rec("SetCurPage " + P(id, p)); }
  HRESULT SetCurZoom(uint32_t id, int32_t z) override { return Rec("SetCurZoom " + P(id, z)); }
  HRESULT SetRotateAngle(uint32_t id, int32_t t) override { return Rec("SetRotateAngle " + P(id, t)); }
  HRESULT SetScroll(uint32_t id, const tagPOINT& pt) override { return Rec("SetScroll " + P(id, pt.x) + " " + std::to_string(pt.y)); }
  HRESULT SetActive(uint32_t id, uint8_t a) override { return Rec("SetActive " + P(id, a)); }
  HRESULT SetIndicator(uint32_t id, const tagPOINT& pt) override {
    return Rec("SetIndicator " + P(id, pt.x) + " " + std::to_string(pt.y));
  }
  // Takes ownership of obj through Keep, as ModifyObject does, so the caller must not delete it
  // afterwards.
  HRESULT AddObject(uint32_t id, int32_t page, multiwhiteboard::WBGraphicsObj* obj) override {
    return Keep("AddObject " + P(id, page), obj);
  }
  HRESULT ModifyObject(uint32_t id, int32_t page, multiwhiteboard::WBGraphicsObj* obj) override {
    return Keep("ModifyObject " + P(id, page), obj);
  }
  HRESULT DelObject(uint32_t id, int32_t page, uint32_t obj) override {
    return Rec("DelObject " + P(id, page) + " " + std::to_string(obj));
  }

  // Returns a copy made under the lock, so the caller can go through it while requests still
  // arrive.
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  // Added and modified objects share this list in call order, so back() is the latest one sent. It
  // is public and read without the lock, so look at it only when no other thread is sending.
  std::vector<std::unique_ptr<multiwhiteboard::WBGraphicsObj>> records;  // as handed over

 private:
  // The 64-bit second parameter lets pages, zoom steps, flags and coordinates share one "id value"
  // format.
  static std::string P(uint32_t id, int64_t v) { return std::to_string(id) + " " + std::to_string(v); }
  // Returns 0 so that a request can log and report success in a single return statement.
  HRESULT Rec(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(line);
    return 0;
  }
  // Repeats Rec's body instead of calling it, because lock_ is not recursive and locking it twice
  // on one thread would be undefined. One hold also keeps the call and its record together. Each
  // call needs its own heap object: the same pointer kept twice would be deleted twice.
  HRESULT Keep(const std::string& line, multiwhiteboard::WBGraphicsObj* obj) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(line);
    records.emplace_back(obj);
    return 0;
  }
  std::mutex lock_;
  std::vector<std::string> calls_;
};

// Records each message as "Name arg arg ..." (colours as r,g,b in 0..255).
class RecordingReceiver : public wbui::MultiWBOperateDelegate {
 public:
  void OnConnectFail() override;
  void OnLoginRep(int32_t result) override;
  void OnLogout(bool flag) override;
  void OnGetDocRep() override;
  void OnCloseAllWB() override;
  // Answers with addAnswer, which a test can set to play a receiver that refuses the board.
  bool OnAddWB(uint32_t wbID, const std::string& szName, int32_t nDocType) override;
  void OnInitWB(uint32_t wbID, std::shared_ptr<wbui::WBData> pWBData) override;
  void OnWBReady(uint32_t wbID) override;
  void OnActiveWB(uint32_t wbID) override;
  void OnCloseWB(uint32_t wbID) override;
  void OnSetTotalPage(uint32_t wbID, int32_t nTotalPage) override;
  void OnSetScrollPosition(uint32_t wbID, wbui::WBPoint pt) override;
  void OnSetWBBkColor(uint32_t wbID, wbui::WBColor nColor, wbui::WBColor dwColor) override;
  void OnSetCurZoom(uint32_t wbID, int32_t nZoom) override;
  void OnSetRotateAngle(uint32_t wbID, int32_t nAngle) override;
  void OnSetCurPage(uint32_t wbID, int32_t nPage) override;
  void OnMessage(uint32_t wbID, int32_t nPage, const std::string& szMessage) override;
  void OnAction(uint32_t wbID, const std::string& szAction) override;
  void OnSetIndicator(uint32_t wbID, wbui::WBPoint pt) override;
  void OnWillRecvFile(uint32_t wbID, const std::string& file) override;
  void OnRecvFileProgress(uint32_t wbID, const std::string& file, int32_t nProgress) override;
  void OnRecvSubFileComplete(uint32_t wbID, const std::string& file, int64_t fileIndex,
                             std::shared_ptr<wbui::WBPictureGraphics> pic) override;
  void OnRecvFileComplete(uint32_t wbID, const std::string& file) override;
  void OnStopRecvFile(uint32_t wbID, const std::string& file) override;
  void OnCanSendFile(uint32_t wbID, const std::string& file) override;
  void OnSendFileProgress(uint32_t wbID, const std::string& file, int32_t nProgress) override;
  void OnSendFileComplete(uint32_t wbID, const std::string& file) override;
  void OnWBFileConvertProgress(uint32_t wbID, int32_t nProgress) override;
  void OnWBFileConvertComplete(uint32_t wbID) override;
  void OnAddWBObject(uint32_t wbID, int32_t nPage, std::shared_ptr<wbui::WBGraphicsObj> obj) override;
  void OnModifyWBObject(uint32_t wbID, int32_t nPage, std::shared_ptr<wbui::WBGraphicsObj> obj) override;
  void OnRemoveWBObject(uint32_t wbID, int32_t nPage, uint32_t dwObjID) override;

  // A copy, so indexes into it stay valid while another thread keeps adding messages.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  // With messages still arriving this is only a lower bound by the time it returns, which is
  // enough as a base for waitFor.
  size_t count() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_.size();
  }
  // Waits (bounded) until at least n messages arrived.
  bool waitFor(size_t n);
  // Holds just the latest picture, and a null one replaces it. Neither this nor lastData is
  // guarded by the lock, so read them once the calling thread has finished or the matching line
  // has been seen.
  std::shared_ptr<wbui::WBPictureGraphics> lastPicture;
  std::shared_ptr<wbui::WBData> lastData;
  // Read without the lock on the calling thread, so change it only while no callback is running.
  bool addAnswer = true;

 private:
  // The single way into lines_; going around it would leave waitFor asleep until its time runs
  // out.
  void Add(std::string line);
  std::mutex lock_;
  // Used together with lock_ and signalled after each added line.
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace wbtest
