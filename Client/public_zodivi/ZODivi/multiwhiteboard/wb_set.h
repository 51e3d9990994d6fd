// The set of a room's shared whiteboards and its session to the room's
// whiteboard document server.
//
// The public operations may be called from any thread: each copies what it
// needs into an operate message (6004) for the set's dispatcher thread and
// returns; a message that cannot be queued is dropped and its payload freed.
// On the dispatcher thread the set applies the operation to the whiteboard
// and writes the node message; received node messages are applied there
// too, and the notify is called there.
//
// The session: Create opens it to the WBDoc server's address; once it is
// connected the set logs in (user id, the entry's check code and document
// GUID); a login reply of 0 makes the set ask for the whole document; once
// the document has arrived the set writes its selection and edits travel as
// node messages. Edits made before then are kept locally and are part of
// no document: callers wait for OnDocumentReady.
//
// Whiteboard ids: drawn like object ids, and drawn again while the set
// already holds the id.
//
// Threads: see above. The whiteboards are guarded by the set's lock, held
// while the dispatcher applies a message (and during notify calls), so
// readers on other threads (GetCount, PrintDocument) see whole states.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_container.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_dispatcher.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_doc.h"
#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"

class ISessionManager2;

namespace multiwhiteboard {

class IMultiWBNotify : public IWBContainerObserver {
 public:
  virtual void OnLoginResult(uint16_t) {}
  virtual void OnDocumentReady() {}
  virtual void OnSessionClosed() {}
};

// Operate codes of the dispatcher's 6004 messages.
enum WBOperate : uint32_t {
  WBOP_OPEN = 6,
  WBOP_CLOSEALL = 7,
  WBOP_CLOSE = 8,
  WBOP_SETBKCOLOR = 10,
  WBOP_SETPAGE = 11,
  WBOP_SETZOOM = 12,
  WBOP_SETROTATE = 13,
  WBOP_SETSCROLL = 14,
  WBOP_SETACTIVE = 15,
  WBOP_SETINDICATOR = 16,
  WBOP_ADDOBJECT = 17,
  WBOP_MODIFYOBJECT = 18,
  WBOP_DELOBJECT = 19,
};

struct WBServerEntry {
  uint16_t app_id = 0;
  std::string link;
  uint32_t user_id = 0;
  uint32_t check_code = 0;
  _GUID doc_id{};
};

class MultiWBContainer : public IOperateMsgHandler, public ISessionMsgHandler {
 public:
  explicit MultiWBContainer(IMultiWBNotify* notify);
  ~MultiWBContainer() override;
  MultiWBContainer(const MultiWBContainer&) = delete;
  MultiWBContainer& operator=(const MultiWBContainer&) = delete;

  // Starts the dispatcher and opens the session; false when the session
  // cannot be created.
  bool Create(ISessionManager2* sessions, const WBServerEntry& server);
  // Says bye, stops the dispatcher (messages still queued are freed, not
  // applied), closes the session.
  void Destroy();

  // A new empty whiteboard of `pages` pages; its id, or 0 when the set is
  // not created.
  uint32_t Open(const char* name, int32_t pages);
  bool Close(uint32_t id);
  bool CloseAll();
  // The whiteboard keeps `obj` (freed when refused).
  bool AddObject(uint32_t id, int32_t page, WBGraphicsObj* obj);
  // The attributes of `obj` are copied; the caller keeps it.
  bool ModifyObject(uint32_t id, int32_t page, const WBGraphicsObj* obj);
  bool DelObject(uint32_t id, int32_t page, uint32_t objId);
  bool SetCurPage(uint32_t id, int32_t page);
  bool SetCurZoom(uint32_t id, int32_t zoom);
  bool SetRotateAngle(uint32_t id, int32_t angle);
  bool SetBkColorIndex(uint32_t id, int32_t index);
  bool SetActive(uint32_t id);
  bool SetScroll(uint32_t id, const tagPOINT& pt);
  bool SetIndicator(uint32_t id, const tagPOINT& pt);

  // 0 before Create.
  uint32_t GetCount();
  bool DocumentReady() const { return m_ready.load(); }
  // The whole document as this client holds it (see WBContainerSet).
  std::string PrintDocument();
  // Runs `f` on the whiteboard of that id under the set's lock; false when
  // there is none.
  template <class F>
  bool With(uint32_t id, F f) {
    WBASELIB::WAutoLock hold(&m_lock);
    WBContainer* wb = m_model.Get(id);
    if (!wb) return false;
    f(*wb);
    return true;
  }
  // Runs `f(id, whiteboard)` on every whiteboard, in id order, under the
  // set's lock.
  template <class F>
  void ForEach(F f) {
    WBASELIB::WAutoLock hold(&m_lock);
    for (const auto& [id, wb] : m_model.All()) f(id, *wb);
  }

  // Dispatcher thread.
  void OnOperateMessage(HandlerMsg* msg) override;
  void OnSessionMessage(uint32_t sessionId) override;

 private:
  class Model;
  struct ObjectPayload;
  bool Post(uint32_t code, uint32_t id, uint64_t value);
  void FreePayload(uint32_t code, uint64_t value);
  void ApplyOperate(uint32_t code, uint32_t id, uint64_t value) REQUIRES(m_lock);
  void OnLoginRep(uint16_t result) REQUIRES(m_lock);
  void OnDocumentRep() REQUIRES(m_lock);

  IMultiWBNotify* m_notify;
  WBASELIB::WLock m_lock;
  std::unique_ptr<Model> m_model_holder;
  WBContainerSet& m_model GUARDED_BY(m_lock);
  XMLDocMsgWriter m_writer GUARDED_BY(m_lock);
  XMLDocMsgProcessor m_processor GUARDED_BY(m_lock);
  XMLDocMsgParser m_parser GUARDED_BY(m_lock);
  XMLDocMsgHandler m_handler GUARDED_BY(m_lock);
  std::unique_ptr<MsgDispatcher> m_dispatcher;
  ISessionManager2* m_sessions = nullptr;
  WBServerEntry m_server;
  std::atomic<uint16_t> m_session{0};
  std::atomic<bool> m_created{false};
  std::atomic<bool> m_ready{false};
};

}  // namespace multiwhiteboard
