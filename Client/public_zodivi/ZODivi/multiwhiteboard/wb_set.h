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
// A set created as local (WB_OPENMODE_LOCAL) has no session: its
// whiteboards are this client's alone, every operation is applied here and
// nothing is written to any server.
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
#include <map>
#include <memory>
#include <string>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_container.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_dispatcher.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_doc.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_file_manager.h"
#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"

class ISessionManager2;

namespace multiwhiteboard {

class IMultiWBNotify : public IWBContainerObserver {
 public:
  virtual void OnLoginResult(uint16_t) {}
  virtual void OnDocumentReady() {}
  virtual void OnSessionClosed() {}
  // The document session could not be made.
  virtual void OnConnectFail() {}
};

// Access bits: either allows a whiteboard to send its changes; the second
// also allows opening documents and pictures.
constexpr uint32_t WB_ACCESS_WRITE = 1;
constexpr uint32_t WB_ACCESS_DOC = 2;

// What a set's whiteboards are: this client's alone, or shared through the
// room's document server.
constexpr int32_t WB_OPENMODE_LOCAL = 1;
constexpr int32_t WB_OPENMODE_NETSHARE = 2;

// Operate codes of the dispatcher's 6004 messages.
enum WBOperate : uint32_t {
  WBOP_SETACCESS = 1,
  WBOP_SETFOLDER = 2,
  WBOP_SETCONVERT = 3,
  WBOP_SETPARENT = 4,
  WBOP_SETPAGECOUNT = 5,
  WBOP_OPEN = 6,
  WBOP_CLOSEALL = 7,
  WBOP_CLOSE = 8,
  WBOP_UPLOAD = 9,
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

class MultiWBContainer : public IOperateMsgHandler, public ISessionMsgHandler, public IMultiWBFileNotify {
 public:
  explicit MultiWBContainer(IMultiWBNotify* notify);
  ~MultiWBContainer() override;
  MultiWBContainer(const MultiWBContainer&) = delete;
  MultiWBContainer& operator=(const MultiWBContainer&) = delete;

  // The room's file component, for documents and pictures; before Create.
  // Without one the set works with local files only.
  void SetFileManager(IFileManager* files) { m_files = files; }
  // Starts the dispatcher and, for a shared set, opens the session; false
  // when the session cannot be created or the type is neither local nor
  // shared. A local set opens no session and sends nothing.
  bool Create(ISessionManager2* sessions, const WBServerEntry& server, int32_t type = WB_OPENMODE_NETSHARE);
  // Says bye, stops the dispatcher (messages still queued are freed, not
  // applied), closes the session.
  void Destroy();

  // A new empty whiteboard of `pages` pages; its id, or 0 when the set is
  // not created.
  uint32_t Open(const char* name, int32_t pages);
  // A whiteboard for a local file: a supported picture with its size and
  // length becomes the background of a one-page document; another file
  // (or a picture without size) an empty whiteboard named after the path;
  // documents and whiteboard files are refused. The id, or 0.
  uint32_t Open(const char* path, const tagSIZE* size, uint32_t length);
  // A whiteboard showing a document of the room's file list; 0 when a
  // whiteboard shows it already or it cannot be opened.
  uint32_t Open(const WFILELISTITEM& item);
  bool Close(uint32_t id);
  bool CloseAll();
  bool UploadDocument(uint32_t id, uint8_t save_on_server);
  bool SetAccessMode(uint32_t mode);
  uint32_t AccessMode() const { return m_access.load(); }
  bool SetWBFolder(const char* folder);
  bool SetConvertDocOutType(int32_t type);
  bool SetParentGuid(const _GUID& guid);
  bool SetDefaultDownloadPageCount(int32_t count);
  // Turns by one step: 0 right, 1 left (other values keep the angle).
  bool TurnRotateAngle(uint32_t id, int32_t turn);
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
  // WB_OPENMODE_LOCAL or WB_OPENMODE_NETSHARE, as created.
  int32_t OpenMode() const { return m_open_mode.load(); }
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
  void OnGetSubFile(uint32_t wb, const _GUID& guid, uint32_t index, WSUBFILEITEM* item) override;
  void OnFileError(uint32_t wb, const _GUID& guid, int8_t local) override;
  void OnFileFinished(uint32_t wb, const _GUID& guid, int8_t local) override;
  void OnFileProgress(uint32_t wb, const _GUID& guid, int8_t local, uint32_t total, uint32_t done) override;
  void OnSendFileRep(uint32_t wb, const _GUID& guid, uint32_t check_code, uint16_t app_id,
                     const char* link) override;
  MultiWBFileManager& Files() { return m_file_manager; }

 private:
  class Model;
  struct ObjectPayload;
  bool Post(uint32_t code, uint32_t id, uint64_t value);
  void FreePayload(uint32_t code, uint64_t value);
  void ApplyOperate(uint32_t code, uint32_t id, uint64_t value) REQUIRES(m_lock);
  void OnLoginRep(uint16_t result) REQUIRES(m_lock);
  void OnDocumentRep() REQUIRES(m_lock);
  uint32_t NewId();
  uint32_t PostOpen(WBContainer* wb, const char* what);
  // The processor when local changes are to be sent, else null.
  XMLDocMsgProcessor* Sharing() REQUIRES(m_lock);

  IMultiWBNotify* m_notify;
  WBASELIB::WLock m_lock;
  std::unique_ptr<Model> m_model_holder;
  WBContainerSet& m_model GUARDED_BY(m_lock);
  XMLDocMsgWriter m_writer GUARDED_BY(m_lock);
  XMLDocMsgProcessor m_processor GUARDED_BY(m_lock);
  XMLDocMsgParser m_parser GUARDED_BY(m_lock);
  XMLDocMsgHandler m_handler GUARDED_BY(m_lock);
  std::unique_ptr<MsgDispatcher> m_dispatcher;
  MultiWBFileManager m_file_manager;
  IFileManager* m_files = nullptr;
  std::atomic<uint32_t> m_access{0xFFFF};
  std::string m_folder GUARDED_BY(m_lock);
  int32_t m_convert_type GUARDED_BY(m_lock) = 0;
  // Uploads the file server accepted, shared once they finish (by GUID text).
  std::map<std::string, WBContainer::FileEntry> m_pending_files GUARDED_BY(m_lock);
  ISessionManager2* m_sessions = nullptr;
  WBServerEntry m_server;
  std::atomic<uint16_t> m_session{0};
  std::atomic<bool> m_created{false};
  std::atomic<int32_t> m_open_mode{WB_OPENMODE_NETSHARE};
  std::atomic<bool> m_ready{false};
};

}  // namespace multiwhiteboard
