// The whiteboard core's one notify sink in this process: each callback of
// the core becomes one message to the receiver (MultiWBOperateDelegate),
// with the core's records converted into the user interface's objects on
// the calling thread. The records stay the core's; nothing is kept.
//
// The receiver is held weakly, under a lock of its own: a callback takes a
// strong reference for its own duration, so a receiver released meanwhile
// is either called whole or not at all. (Not std::atomic<std::weak_ptr>:
// the standard library's load releases its inner spin lock without a
// release fence, which the thread sanitizer rightly reports against the
// next store.) With no receiver OnAddWB answers
// false (the core's interface carries no answer; receiverAnswerForAddWB
// tells tests and callers what it was).
//
// Ownership: shared (std::shared_ptr) by the operate adaptors, which free
// it only once the core has stopped calling it (multi_wb_operate_adaptor.h).
// Threads: callbacks on any thread; setReceiver from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "baselib/wlock.h"

#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "app/ui/whiteboard/adaptor/multi_wb_operate_delegate.h"

namespace wbui {

class CMultiWBNotifyAdaptor : public IMultiWhiteBoardNotify {
 public:
  CMultiWBNotifyAdaptor() = default;
  ~CMultiWBNotifyAdaptor() override = default;
  CMultiWBNotifyAdaptor(const CMultiWBNotifyAdaptor&) = delete;
  CMultiWBNotifyAdaptor& operator=(const CMultiWBNotifyAdaptor&) = delete;

  void setReceiver(std::weak_ptr<MultiWBOperateDelegate> receiver) EXCLUDES(receiver_lock_) {
    std::weak_ptr<MultiWBOperateDelegate> old;
    {
      WBASELIB::WAutoLock hold(&receiver_lock_);
      old = std::exchange(receiver_, std::move(receiver));
    }
    // The old receiver's last reference may go here: outside the lock.
  }
  std::shared_ptr<MultiWBOperateDelegate> receiver() const EXCLUDES(receiver_lock_) {
    WBASELIB::WAutoLock hold(&receiver_lock_);
    return receiver_.lock();
  }
  // What the last OnAddWB answered (false without a receiver).
  bool lastAddWBAnswer() const { return lastAddWBAnswer_.load(); }

  void OnConnectFail() override;
  void OnLoginRep(uint16_t result) override;
  void OnLogout(uint32_t reason) override;
  void OnGetDocRep() override;
  void OnCloseAllWB() override;
  void OnAddWB(uint32_t id, const char* name, int32_t doc_type) override;
  void OnInitWB(uint32_t id, const multiwhiteboard::WBData* data) override;
  void OnWBReady(uint32_t id) override;
  void OnActiveWB(uint32_t id) override;
  void OnCloseWB(uint32_t id) override;
  void OnSetTotalPage(uint32_t id, int32_t pages) override;
  void OnSetScrollPosition(uint32_t id, const tagPOINT& pt) override;
  void OnSetWBBkColor(uint32_t id, int32_t index, uint32_t color) override;
  void OnSetCurZoom(uint32_t id, int32_t zoom) override;
  void OnSetRotateAngle(uint32_t id, int32_t angle) override;
  void OnSetCurPage(uint32_t id, int32_t page) override;
  void OnMessage(uint32_t id, int32_t page, const char* text) override;
  void OnAction(uint32_t id, const char* action) override;
  void OnSetIndicator(uint32_t id, const tagPOINT& pt) override;
  void OnWillRecvFile(uint32_t id, const _GUID& file) override;
  void OnRecvFileProgress(uint32_t id, const _GUID& file, int32_t percent) override;
  void OnRecvSubFileComplete(uint32_t id, const _GUID& file, uint32_t index,
                             const multiwhiteboard::WBPictureGraphics* page) override;
  void OnRecvFileComplete(uint32_t id, const _GUID& file) override;
  void OnStopRecvFile(uint32_t id, const _GUID& file) override;
  void OnCanSendFile(uint32_t id, const _GUID& file) override;
  void OnSendFileProgress(uint32_t id, const _GUID& file, int32_t percent) override;
  void OnSendFileComplete(uint32_t id, const _GUID& file) override;
  void OnWBFileConvertProgress(uint32_t id, int32_t percent) override;
  void OnWBFileConvertComplete(uint32_t id) override;
  void OnAddWBObject(uint32_t id, int32_t page, const multiwhiteboard::WBGraphicsObj* obj) override;
  void OnModifyWBObject(uint32_t id, int32_t page, const multiwhiteboard::WBGraphicsObj* obj) override;
  void OnRemoveWBObject(uint32_t id, int32_t page, uint32_t obj_id) override;

  // The picture of a downloaded page, built field by field: its file GUID
  // is the transferred file's (`file`), not the record's own.
  static std::shared_ptr<WBPictureGraphics> pictureFromSubFile(const std::string& file,
                                                               const multiwhiteboard::WBPictureGraphics& record);
  // The background colour of a palette index; white for an index the
  // palette does not have.
  static WBColor paletteColor(int32_t index);

 private:
  mutable WBASELIB::WPlainLock receiver_lock_;
  std::weak_ptr<MultiWBOperateDelegate> receiver_ GUARDED_BY(receiver_lock_);
  std::atomic<bool> lastAddWBAnswer_{false};
};

}  // namespace wbui
