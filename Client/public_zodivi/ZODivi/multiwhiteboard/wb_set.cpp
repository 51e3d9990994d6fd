#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_set.h"

#include <cstring>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_global_config.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_log.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_object_xml.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace multiwhiteboard {

// The whiteboards as the parser sees them, reporting the session-level
// replies back to the set (the parser runs under the set's lock).
class MultiWBContainer::Model : public WBContainerSet {
 public:
  Model(MultiWBContainer* owner, IWBContainerObserver* observer) : WBContainerSet(observer), m_owner(owner) {}
  void OnLoginRep(uint16_t result) override NO_THREAD_SAFETY_ANALYSIS {
    WBContainerSet::OnLoginRep(result);
    m_owner->OnLoginRep(result);
  }
  void OnGetDocRep() override NO_THREAD_SAFETY_ANALYSIS {
    WBContainerSet::OnGetDocRep();
    m_owner->OnDocumentRep();
  }

 private:
  MultiWBContainer* m_owner;
};

struct MultiWBContainer::ObjectPayload {
  int32_t page;
  uint32_t obj_id;
  WBGraphicsObj* obj;  // owned
};

namespace {

// A copy of a record of the same class as `src`.
WBGraphicsObj* CloneObject(const WBGraphicsObj* src) {
  WBGraphicsObj* copy = nullptr;
  switch (src->m_obj_type) {
    case WB_OBJ_POINT: copy = new WBPointGraphics; break;
    case WB_OBJ_LINE: copy = new WBLineGraphics; break;
    case WB_OBJ_PLANE: copy = new WBPlaneGraphics; break;
    default: copy = WBDataHelper::AllocWBGraphicsObj(src->m_obj_type);
  }
  if (copy && !WBDataHelper::AutoDeepCopy(copy, src)) {
    delete copy;
    copy = nullptr;
  }
  return copy;
}

}  // namespace

MultiWBContainer::MultiWBContainer(IMultiWBNotify* notify)
    : m_notify(notify),
      m_model_holder(std::make_unique<Model>(this, notify)),
      m_model(*m_model_holder),
      m_processor(&m_writer),
      m_handler(&m_parser) {
  WBASELIB::WAutoLock hold(&m_lock);
  m_parser.Init(&m_model);
}

MultiWBContainer::~MultiWBContainer() { Destroy(); }

bool MultiWBContainer::Create(ISessionManager2* sessions, const WBServerEntry& server, int32_t type) {
  if (!sessions || m_created.load()) return false;
  if (type != WB_OPENMODE_LOCAL && type != WB_OPENMODE_NETSHARE) {
    FRAME_LOG("MultiWBContainer::Create Fail.\n");
    return false;
  }
  const bool local = type == WB_OPENMODE_LOCAL;
  m_sessions = sessions;
  m_server = server;
  m_open_mode.store(type);
  {
    WBASELIB::WAutoLock hold(&m_lock);
    if (!m_writer.Init(sessions, 0)) return false;
  }
  m_dispatcher = std::make_unique<MsgDispatcher>();
  m_dispatcher->SetOperateMsgHandler(this);
  m_dispatcher->SetSessionMsgHandler(this);
  // A local set keeps its pictures where they are: nothing is uploaded.
  const bool with_files = m_files != nullptr && !local;
  m_file_manager.Init(with_files ? 0 : 1, this, with_files ? m_files : nullptr, m_dispatcher.get());
  {
    WBASELIB::WAutoLock hold(&m_lock);
    m_file_manager.SetFileRecvFolder(m_folder.c_str());
    m_model.SetFileManager(with_files ? &m_file_manager : nullptr);
  }
  if (!local) {
    WBASE_NOTIFY notify;
    m_dispatcher->GetSessionNotify(&notify);
    uint16_t session = sessions->CreateSession(server.link.c_str(), 0, server.app_id, &notify);
    if (session == 0) {
      FRAME_LOG("MultiWBContainer::Create CreateSession Fail.\n");
      m_dispatcher->StopDispatcher();
      m_dispatcher.reset();
      m_file_manager.Release();
      return false;
    }
    {
      WBASELIB::WAutoLock hold(&m_lock);
      m_writer.SetSessionId(session);
    }
    m_session.store(session);
    // The session connects on the session layer's threads and may have
    // announced its first events before its id was known here; those were
    // left queued (OnSessionMessage), and are taken now.
    m_dispatcher->PostMessage(WBMSG_SESSION, 0, session, 0);
  }
  m_created.store(true);
  // Everything is allowed on a board nobody else sees.
  if (local) SetAccessMode(0xFFFF);
  FRAME_LOG("MultiWBContainer::Create Success.\n");
  return true;
}

void MultiWBContainer::Destroy() {
  if (!m_dispatcher) return;
  m_dispatcher->StopDispatcher();
  // Operations still queued are dropped with their payloads.
  m_dispatcher->DrainStopped([this](HandlerMsg* msg) {
    if (msg->msgId == WBMSG_OPERATE) FreePayload(static_cast<uint32_t>(msg->p1), static_cast<uint64_t>(msg->p3));
  });
  {
    WBASELIB::WAutoLock hold(&m_lock);
    m_writer.WriteBye();
    m_writer.SetLogin(false);
  }
  if (uint16_t session = m_session.exchange(0)) m_sessions->CloseSession(session);
  // Transfers stop and download folders go with the whiteboards.
  {
    WBASELIB::WAutoLock hold(&m_lock);
    m_model.SetFileManager(nullptr);
    m_model.Clear();
    m_pending_files.clear();
  }
  m_file_manager.Release();
  m_dispatcher.reset();
  m_created.store(false);
  m_ready.store(false);
}

bool MultiWBContainer::Post(uint32_t code, uint32_t id, uint64_t value) {
  if (!m_created.load() || !m_dispatcher || !m_dispatcher->PostMessage(WBMSG_OPERATE, code, id, value)) {
    FreePayload(code, value);
    return false;
  }
  return true;
}

void MultiWBContainer::FreePayload(uint32_t code, uint64_t value) {
  switch (code) {
    case WBOP_OPEN: {
      auto* wb = reinterpret_cast<WBContainer*>(value);
      if (wb) wb->CloseFiles();
      delete wb;
      break;
    }
    case WBOP_SETFOLDER: delete[] reinterpret_cast<char*>(value); break;
    case WBOP_SETPARENT: delete reinterpret_cast<_GUID*>(value); break;
    case WBOP_SETSCROLL:
    case WBOP_SETINDICATOR: delete reinterpret_cast<tagPOINT*>(value); break;
    case WBOP_ADDOBJECT:
    case WBOP_MODIFYOBJECT:
    case WBOP_DELOBJECT: {
      auto* payload = reinterpret_cast<ObjectPayload*>(value);
      if (payload) delete payload->obj;
      delete payload;
      break;
    }
    default: break;
  }
}

uint32_t MultiWBContainer::NewId() {
  WBASELIB::WAutoLock hold(&m_lock);
  uint32_t id;
  do {
    id = NextObjectId();
  } while (id == 0 || m_model.Get(id));
  return id;
}

uint32_t MultiWBContainer::PostOpen(WBContainer* wb, const char* what) {
  const uint32_t id = wb->GetId();
  if (!Post(WBOP_OPEN, id, reinterpret_cast<uint64_t>(wb))) return 0;
  FRAME_LOG("MultiWBContainer::%s Success :%u.\n", what, id);
  return id;
}

uint32_t MultiWBContainer::Open(const char* name, int32_t pages) {
  if (!m_created.load()) return 0;
  auto* wb = new WBContainer(NewId(), m_notify, m_model_holder.get());
  wb->OnLocalOpenEmpty(name && *name ? name : "Whiteboard", pages);
  return PostOpen(wb, "Open2");
}

uint32_t MultiWBContainer::Open(const char* path, const tagSIZE* size, uint32_t length) {
  if (!path) {
    FRAME_LOG("MultiWBContainer::Open2 Fail, szFilePath == NULL.\n");
    return 0;
  }
  if (!m_created.load()) return 0;
  if (!(m_access.load() & WB_ACCESS_DOC)) {
    FRAME_LOG("MultiWBContainer::Open2 Fail, !(m_access_mode & WB_ACCESS_DOC ).\n");
    return 0;
  }
  auto wb = std::make_unique<WBContainer>(NewId(), m_notify, m_model_holder.get());
  std::string folder, base, ext;
  const bool split = MultiWBGlobalConfig::GetFilePathInfo(path, &folder, &base, &ext);
  bool opened = false;
  if (split && MultiWBGlobalConfig::IsSurpportPictureFile(path) && size && size->cx > 0 && size->cy > 0 &&
      length != 0) {
    opened = wb->OnLocalOpenWithPicture(base.c_str(), path, *size, length);
  } else if (split && (MultiWBGlobalConfig::IsSurpportWWBFile(path) || MultiWBGlobalConfig::IsSurpportWebFile(path))) {
    // Whiteboard files cannot be opened, and documents are converted on
    // the file server first.
    opened = false;
  } else {
    wb->OnLocalOpenEmpty(path, 1);
    opened = true;
  }
  if (!opened) {
    wb->CloseFiles();
    return 0;
  }
  return PostOpen(wb.release(), "Open2");
}

uint32_t MultiWBContainer::Open(const WFILELISTITEM& item) {
  if (!m_created.load()) return 0;
  {
    WBASELIB::WAutoLock hold(&m_lock);
    for (const auto& [id, held] : m_model.All()) {
      if (held->Data().m_document.m_file_guid == item.guidItem) {
        FRAME_LOG("MultiWBContainer::Open Fail, IsHaveSameWB.\n");
        return 0;
      }
    }
  }
  if (!(m_access.load() & WB_ACCESS_DOC)) {
    FRAME_LOG("MultiWBContainer::Open Fail, !(m_access_mode & WB_ACCESS_DOC ).\n");
    return 0;
  }
  auto wb = std::make_unique<WBContainer>(NewId(), m_notify, m_model_holder.get());
  // A second open of the same item is refused by the file manager, which
  // already holds the item's download.
  if (!wb->OnLocalOpenWithRemoteFile(item)) {
    wb->CloseFiles();
    return 0;
  }
  return PostOpen(wb.release(), "Open");
}

bool MultiWBContainer::UploadDocument(uint32_t id, uint8_t save_on_server) {
  return Post(WBOP_UPLOAD, id, save_on_server);
}
bool MultiWBContainer::SetAccessMode(uint32_t mode) {
  m_access.store(mode);
  return Post(WBOP_SETACCESS, 0, mode);
}
bool MultiWBContainer::SetWBFolder(const char* folder) {
  if (!folder || !*folder) return false;
  const size_t length = std::strlen(folder);
  auto* copy = new char[length + 1];
  std::memcpy(copy, folder, length + 1);
  if (!m_created.load()) {
    // Kept for Create, which starts the file manager with it.
    WBASELIB::WAutoLock hold(&m_lock);
    m_folder = copy;
    delete[] copy;
    return true;
  }
  return Post(WBOP_SETFOLDER, 0, reinterpret_cast<uint64_t>(copy));
}
bool MultiWBContainer::SetConvertDocOutType(int32_t type) {
  return Post(WBOP_SETCONVERT, 0, static_cast<uint32_t>(type));
}
bool MultiWBContainer::SetParentGuid(const _GUID& guid) {
  return Post(WBOP_SETPARENT, 0, reinterpret_cast<uint64_t>(new _GUID(guid)));
}
bool MultiWBContainer::SetDefaultDownloadPageCount(int32_t count) {
  return Post(WBOP_SETPAGECOUNT, 0, static_cast<uint32_t>(count));
}
bool MultiWBContainer::TurnRotateAngle(uint32_t id, int32_t turn) {
  return Post(WBOP_SETROTATE, id, (uint64_t{1} << 32) | static_cast<uint32_t>(turn));
}

XMLDocMsgProcessor* MultiWBContainer::Sharing() {
  if (m_open_mode.load() != WB_OPENMODE_NETSHARE) return nullptr;
  return (m_access.load() & (WB_ACCESS_WRITE | WB_ACCESS_DOC)) ? &m_processor : nullptr;
}

bool MultiWBContainer::Close(uint32_t id) { return Post(WBOP_CLOSE, id, 0); }
bool MultiWBContainer::CloseAll() { return Post(WBOP_CLOSEALL, 0, 0); }

bool MultiWBContainer::AddObject(uint32_t id, int32_t page, WBGraphicsObj* obj) {
  if (!obj) return false;
  return Post(WBOP_ADDOBJECT, id, reinterpret_cast<uint64_t>(new ObjectPayload{page, obj->m_id, obj}));
}

bool MultiWBContainer::ModifyObject(uint32_t id, int32_t page, const WBGraphicsObj* obj) {
  WBGraphicsObj* copy = obj ? CloneObject(obj) : nullptr;
  if (!copy) return false;
  return Post(WBOP_MODIFYOBJECT, id, reinterpret_cast<uint64_t>(new ObjectPayload{page, copy->m_id, copy}));
}

bool MultiWBContainer::DelObject(uint32_t id, int32_t page, uint32_t objId) {
  return Post(WBOP_DELOBJECT, id, reinterpret_cast<uint64_t>(new ObjectPayload{page, objId, nullptr}));
}

bool MultiWBContainer::SetCurPage(uint32_t id, int32_t page) {
  return Post(WBOP_SETPAGE, id, static_cast<uint32_t>(page));
}
bool MultiWBContainer::SetCurZoom(uint32_t id, int32_t zoom) {
  return Post(WBOP_SETZOOM, id, static_cast<uint32_t>(zoom));
}
bool MultiWBContainer::SetRotateAngle(uint32_t id, int32_t angle) {
  return Post(WBOP_SETROTATE, id, static_cast<uint32_t>(angle));
}
bool MultiWBContainer::SetBkColorIndex(uint32_t id, int32_t index) {
  return Post(WBOP_SETBKCOLOR, id, static_cast<uint32_t>(index));
}
bool MultiWBContainer::SetActive(uint32_t id) { return Post(WBOP_SETACTIVE, id, 1); }
bool MultiWBContainer::SetScroll(uint32_t id, const tagPOINT& pt) {
  return Post(WBOP_SETSCROLL, id, reinterpret_cast<uint64_t>(new tagPOINT(pt)));
}
bool MultiWBContainer::SetIndicator(uint32_t id, const tagPOINT& pt) {
  return Post(WBOP_SETINDICATOR, id, reinterpret_cast<uint64_t>(new tagPOINT(pt)));
}

uint32_t MultiWBContainer::GetCount() {
  if (!m_created.load()) return 0;
  WBASELIB::WAutoLock hold(&m_lock);
  return static_cast<uint32_t>(m_model.All().size());
}

std::string MultiWBContainer::PrintDocument() {
  WBASELIB::WAutoLock hold(&m_lock);
  return m_model.PrintDocument();
}

void MultiWBContainer::OnOperateMessage(HandlerMsg* msg) {
  WBASELIB::WAutoLock hold(&m_lock);
  ApplyOperate(static_cast<uint32_t>(msg->p1), static_cast<uint32_t>(msg->p2), static_cast<uint64_t>(msg->p3));
}

void MultiWBContainer::ApplyOperate(uint32_t code, uint32_t id, uint64_t value) {
  XMLDocMsgProcessor* send = Sharing();
  switch (code) {
    case WBOP_SETACCESS: return;  // already in force for the callers' checks
    case WBOP_SETFOLDER: {
      std::unique_ptr<char[]> folder(reinterpret_cast<char*>(value));
      m_folder = folder.get();
      m_file_manager.SetFileRecvFolder(folder.get());
      return;
    }
    case WBOP_SETCONVERT:
      // Documents are converted on the file server; the type is only kept.
      m_convert_type = static_cast<int32_t>(value);
      return;
    case WBOP_SETPARENT: {
      std::unique_ptr<_GUID> guid(reinterpret_cast<_GUID*>(value));
      m_file_manager.SetParentGuid(*guid);
      return;
    }
    case WBOP_SETPAGECOUNT:
      m_file_manager.SetDefaultDownloadPageCount(static_cast<int32_t>(value));
      return;
    case WBOP_OPEN: {
      std::unique_ptr<WBContainer> wb(reinterpret_cast<WBContainer*>(value));
      // A whiteboard of this id that arrived from the document meanwhile
      // stays; the local one is dropped instead of left orphaned.
      if (!wb || m_model.Get(id)) {
        if (wb) wb->CloseFiles();
        return;
      }
      WBContainer* raw = wb.get();
      m_model.Adopt(std::move(wb));
      if (send) send->OnDocOpened(id, 0, raw->GetWBData());
      if (m_notify) m_notify->OnWBLocalOpened(id);
      const _GUID file = raw->Data().m_document.m_file_guid;
      if (raw->HowToDo() == 2) {
        raw->DownLoadDocument(0);
        if (const WBContainer::FileEntry* remote = raw->RemoteFile(); remote && send) {
          send->OnAddFileItem(id, file, remote->check_code, remote->app_id, remote->link.c_str());
          raw->NoteSharedFile(file, *remote);
        }
      } else if (raw->HowToDo() == 1 && m_notify && m_open_mode.load() == WB_OPENMODE_NETSHARE) {
        // Only a shared set has anywhere to upload to.
        m_notify->OnWBCanSendFile(id, file);
      }
      return;
    }
    case WBOP_CLOSEALL: {
      std::vector<uint32_t> ids;
      for (const auto& [wb_id, wb] : m_model.All()) ids.push_back(wb_id);
      if (send) send->OnClearWB(ids.data(), static_cast<uint32_t>(ids.size()));
      for (uint32_t wb_id : ids) m_model.FreeWBContainer(m_model.Get(wb_id));
      return;
    }
    default: break;
  }
  WBContainer* wb = m_model.Get(id);
  if (!wb) {
    FreePayload(code, value);
    return;
  }
  WBStatusData& status = wb->GetWBData()->m_status;
  switch (code) {
    case WBOP_CLOSE:
      if (send) send->OnCloseWB(id);
      m_model.FreeWBContainer(wb);
      break;
    case WBOP_UPLOAD:
      wb->OnLocalUploadDocument(static_cast<uint8_t>(value));
      break;
    case WBOP_SETBKCOLOR:
      status.m_bkcolor_index = static_cast<int32_t>(value);
      GetBkColorByIndex(status.m_bkcolor_index, status.m_bkcolor);
      if (send) send->OnSetViewBkColor(id, status.m_bkcolor_index);
      break;
    case WBOP_SETPAGE:
      status.m_page = static_cast<int32_t>(value);
      if (send) send->OnModifyTool(id, status.m_zoom, status.m_page);
      if (wb->HasRemoteFile() && status.m_page >= 1) wb->DownLoadDocument(status.m_page - 1);
      break;
    case WBOP_SETZOOM:
      status.m_zoom = static_cast<int32_t>(value);
      if (send) send->OnModifyTool(id, status.m_zoom, status.m_page);
      break;
    case WBOP_SETROTATE:
      if (value >> 32) {
        const int32_t step = MultiWBGlobalConfig::GetAngle();
        int32_t angle = status.m_rotationangle;
        const int32_t turn = static_cast<int32_t>(static_cast<uint32_t>(value));
        if (turn == 0) {
          angle += step;
          if (angle > 359) angle %= 360;
        } else if (turn == 1) {
          angle -= step;
          if (angle < -359) angle %= 360;
        }
        status.m_rotationangle = angle;
      } else {
        wb->SetRotate(static_cast<int32_t>(value));
      }
      if (send) send->OnRotateDoc(id, status.m_rotationangle);
      break;
    case WBOP_SETACTIVE:
      m_model.SetActive(id);
      if (send) send->OnActiveWB(id);
      break;
    case WBOP_SETSCROLL: {
      std::unique_ptr<tagPOINT> pt(reinterpret_cast<tagPOINT*>(value));
      if (status.m_lefttop_position == *pt) break;
      status.m_lefttop_position = *pt;
      if (send) send->OnModifyScroll(id, status.m_page, *pt);
      break;
    }
    case WBOP_SETINDICATOR: {
      std::unique_ptr<tagPOINT> pt(reinterpret_cast<tagPOINT*>(value));
      status.m_indicator_point = *pt;
      if (send) send->OnModifyIndicator(id, pt->x, pt->y);
      break;
    }
    case WBOP_ADDOBJECT: {
      std::unique_ptr<ObjectPayload> p(reinterpret_cast<ObjectPayload*>(value));
      auto* picture = p->obj && p->obj->m_obj_type == WB_OBJ_PICTURE ? As<WBPictureGraphics>(p->obj) : nullptr;
      // A picture is registered for upload only once it is sure to be drawn.
      const bool drawable =
          wb->GetWBData()->m_document.Page(p->page) != nullptr && XMLProtocolParser::CheckPointCount(p->obj);
      if (picture && (!drawable || !wb->PrepareLocalPicture(picture))) {
        delete p->obj;
      } else if (wb->OnLocalAddObject(p->page, p->obj)) {
        if (send) send->OnAddObject(id, p->page, p->obj);
      } else {
        delete p->obj;  // refused: nobody else holds it
      }
      break;
    }
    case WBOP_MODIFYOBJECT: {
      std::unique_ptr<ObjectPayload> p(reinterpret_cast<ObjectPayload*>(value));
      std::unique_ptr<WBGraphicsObj> obj(p->obj);
      if (wb->OnLocalModifyObject(p->page, obj.get()) && send) send->OnModifyObject(id, p->page, obj.get());
      break;
    }
    case WBOP_DELOBJECT: {
      std::unique_ptr<ObjectPayload> p(reinterpret_cast<ObjectPayload*>(value));
      WBPageData* page = wb->GetWBData()->m_document.Page(p->page);
      if (WBGraphicsObj* held = page ? page->Find(p->obj_id) : nullptr) {
        if (send) send->OnRemoveObject(id, p->page, held);
        wb->OnLocalDelObject(p->page, p->obj_id);
      }
      break;
    }
    default: FreePayload(code, value); break;
  }
}

void MultiWBContainer::OnGetSubFile(uint32_t id, const _GUID& guid, uint32_t index, WSUBFILEITEM* item) {
  WBASELIB::WAutoLock hold(&m_lock);
  if (WBContainer* wb = m_model.Get(id)) wb->OnGetSubFile(guid, index, item);
}
void MultiWBContainer::OnFileError(uint32_t id, const _GUID& guid, int8_t local) {
  WBASELIB::WAutoLock hold(&m_lock);
  m_pending_files.erase(GuidText(guid));
  if (WBContainer* wb = m_model.Get(id)) wb->OnFileError(guid, local != 0);
}
void MultiWBContainer::OnFileFinished(uint32_t id, const _GUID& guid, int8_t local) {
  WBASELIB::WAutoLock hold(&m_lock);
  WBContainer* wb = m_model.Get(id);
  auto pending = m_pending_files.find(GuidText(guid));
  if (pending != m_pending_files.end()) {
    const WBContainer::FileEntry entry = pending->second;
    m_pending_files.erase(pending);
    XMLDocMsgProcessor* send = Sharing();
    if (wb && send) {
      send->OnAddFileItem(id, guid, entry.check_code, entry.app_id, entry.link.c_str());
      wb->NoteSharedFile(guid, entry);
    }
  }
  if (wb) wb->OnFileFinished(guid, local != 0);
}
void MultiWBContainer::OnFileProgress(uint32_t id, const _GUID& guid, int8_t local, uint32_t total, uint32_t done) {
  WBASELIB::WAutoLock hold(&m_lock);
  if (WBContainer* wb = m_model.Get(id)) wb->OnFileProgress(guid, local != 0, total, done);
}
void MultiWBContainer::OnSendFileRep(uint32_t id, const _GUID& guid, uint32_t check_code, uint16_t app_id,
                                     const char* link) {
  WBASELIB::WAutoLock hold(&m_lock);
  if (!m_model.Get(id) || !link) return;
  // Peers are told of the file (and fetch it from the address the file
  // server gave) once it is stored: one told while the upload runs would
  // ask for a file the server does not hold yet and lose it for good.
  m_pending_files[GuidText(guid)] = WBContainer::FileEntry{link, app_id, check_code};
}

void MultiWBContainer::OnLoginRep(uint16_t result) {
  m_writer.SetLogin(result == 0);
  if (result == 0) m_writer.WriteGetDocReq();
  if (m_notify) m_notify->OnLoginResult(result);
}

void MultiWBContainer::OnDocumentRep() {
  m_processor.OnInitServerDoc(m_model.Active());
  m_ready.store(true);
  if (m_notify) m_notify->OnDocumentReady();
}

void MultiWBContainer::OnSessionMessage(uint32_t sessionId) {
  uint16_t own = m_session.load();
  // Create has not stored the id yet: the events wait in the session's
  // queue until Create posts for them. Taken now, the session's creation
  // would be lost (the login never sent), or the session closed as foreign.
  if (own == 0) return;
  while (SESSION_EVENT* event = m_sessions->GetEvent(static_cast<uint16_t>(sessionId))) {
    if (sessionId != own) {
      m_sessions->FreeEvent(static_cast<uint16_t>(sessionId), event);
      m_sessions->CloseSession(static_cast<uint16_t>(sessionId));
      return;
    }
    {
      WBASELIB::WAutoLock hold(&m_lock);
      switch (event->nEventType) {
        case SESSION_EVENT_CREATED:
          m_writer.WriteLoginReq(m_server.user_id, m_server.check_code, m_server.doc_id);
          break;
        case SESSION_EVENT_DATA:
          m_handler.ProcessMsg(event->pData, event->nDataLen);
          break;
        case SESSION_EVENT_CLOSED:
        case SESSION_EVENT_CREATE_FAILED:
          m_writer.SetLogin(false);
          m_handler.ResetDocument();
          if (m_notify) {
            if (event->nEventType == SESSION_EVENT_CREATE_FAILED) m_notify->OnConnectFail();
            m_notify->OnSessionClosed();
          }
          break;
        default: break;
      }
    }
    m_sessions->FreeEvent(static_cast<uint16_t>(sessionId), event);
  }
}

}  // namespace multiwhiteboard
