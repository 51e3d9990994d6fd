#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_component.h"

#include <atomic>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_global_config.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_graphics_helper.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_log.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_remote_convert.h"
#include "vezororod/framework/logger_entry.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "baselib/wbasetype.h"

namespace multiwhiteboard {

namespace {
}  // namespace

// What the set hears, told to the user interface's notify in its terms.
// Runs on the dispatcher thread, mostly under the set's lock (recursive),
// so reading a whiteboard's values through the set is safe here.
class IMultiWhiteBoardImp::Adaptor : public IMultiWBNotify {
 public:
  void Bind(MultiWBContainer* set) { m_set = set; }
  void SetNotify(IMultiWhiteBoardNotify* notify) { m_notify.store(notify); }

  void OnLoginResult(uint16_t result) override {
    if (auto* n = m_notify.load()) n->OnLoginRep(result);
  }
  void OnDocumentReady() override {
    if (auto* n = m_notify.load()) n->OnGetDocRep();
  }
  void OnSessionClosed() override {
    if (auto* n = m_notify.load()) n->OnLogout(1);
  }
  void OnConnectFail() override {
    if (auto* n = m_notify.load()) n->OnConnectFail();
  }
  void OnWBCloseAll() override {
    if (auto* n = m_notify.load()) n->OnCloseAllWB();
  }
  void OnWBOpened(uint32_t id) override {
    auto* n = m_notify.load();
    if (!n) return;
    m_set->With(id, [&](WBContainer& wb) {
      n->OnAddWB(id, wb.Data().m_status.m_name.c_str(), wb.Data().m_document.m_doc_type);
      n->OnInitWB(id, &wb.Data());
    });
    n->OnWBReady(id);
  }
  void OnWBLocalOpened(uint32_t id) override {
    auto* n = m_notify.load();
    if (!n) return;
    m_set->With(id, [&](WBContainer& wb) { n->OnInitWB(id, &wb.Data()); });
    n->OnWBReady(id);
  }
  void OnWBClosed(uint32_t id) override {
    if (auto* n = m_notify.load()) n->OnCloseWB(id);
  }
  void OnWBActive(uint32_t id) override {
    if (auto* n = m_notify.load()) n->OnActiveWB(id);
  }
  void OnWBObjectAdded(uint32_t id, int32_t page, const WBGraphicsObj* obj) override {
    if (auto* n = m_notify.load()) n->OnAddWBObject(id, page, obj);
  }
  void OnWBObjectModified(uint32_t id, int32_t page, const WBGraphicsObj* obj) override {
    if (auto* n = m_notify.load()) n->OnModifyWBObject(id, page, obj);
  }
  void OnWBObjectDeleted(uint32_t id, int32_t page, uint32_t obj_id) override {
    if (auto* n = m_notify.load()) n->OnRemoveWBObject(id, page, obj_id);
  }
  void OnWBStatusChanged(uint32_t id, const char* what) override {
    auto* n = m_notify.load();
    if (!n || !what) return;
    const std::string kind = what;
    m_set->With(id, [&](WBContainer& wb) {
      const WBStatusData& s = wb.Data().m_status;
      if (kind == "Tool") {
        n->OnSetCurPage(id, s.m_page);
      } else if (kind == "Zoom") {
        n->OnSetCurZoom(id, s.m_zoom);
      } else if (kind == "Rotate") {
        n->OnSetRotateAngle(id, s.m_rotationangle);
      } else if (kind == "BkColor") {
        uint32_t color = 0;
        GetBkColorByIndex(s.m_bkcolor_index, color);
        n->OnSetWBBkColor(id, s.m_bkcolor_index, color);
      } else if (kind == "Scroll") {
        n->OnSetScrollPosition(id, s.m_lefttop_position);
      } else if (kind == "Indicator") {
        n->OnSetIndicator(id, s.m_indicator_point);
      } else if (kind == "Action" && !wb.Action().empty()) {
        n->OnAction(id, wb.Action().c_str());
      }
    });
  }
  void OnWBFile(uint32_t id, const _GUID& file, bool added) override {
    auto* n = m_notify.load();
    if (!n) return;
    if (added) {
      n->OnWillRecvFile(id, file);
    } else {
      n->OnStopRecvFile(id, file);
    }
  }
  void OnWBFileTransfer(uint32_t id, const _GUID& file, bool send, int32_t percent, bool complete) override {
    auto* n = m_notify.load();
    if (!n) return;
    if (complete) {
      send ? n->OnSendFileComplete(id, file) : n->OnRecvFileComplete(id, file);
    } else {
      send ? n->OnSendFileProgress(id, file, percent) : n->OnRecvFileProgress(id, file, percent);
    }
  }
  void OnWBCanSendFile(uint32_t id, const _GUID& file) override {
    if (auto* n = m_notify.load()) n->OnCanSendFile(id, file);
  }
  void OnWBRecvSubFile(uint32_t id, const _GUID& file, uint32_t index, const WBPictureGraphics* bg) override {
    if (auto* n = m_notify.load()) n->OnRecvSubFileComplete(id, file, index, bg);
  }

 private:
  MultiWBContainer* m_set = nullptr;
  std::atomic<IMultiWhiteBoardNotify*> m_notify{nullptr};
};

IMultiWhiteBoardImp::IMultiWhiteBoardImp(IUnknown* outer, IComponentFactory* factory)
    : CFrameUnknown("MultiWhiteBoard", outer, factory) {}

IMultiWhiteBoardImp::~IMultiWhiteBoardImp() {
  // The set goes first: its thread may still call the adaptor.
  if (m_set) m_set->Destroy();
  m_set.reset();
  m_adaptor.reset();
  if (m_files != nullptr) m_files->Release();
  if (m_sessions != nullptr) m_sessions->Release();
}

FRAMEWORKSDK::INonDelegatingUnknown* IMultiWhiteBoardImp::CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                                          int32_t* result) {
  if (result == nullptr) return nullptr;
  if (factory == nullptr) {
    *result = E_FAIL;
    return nullptr;
  }
  *result = S_OK;
  return new IMultiWhiteBoardImp(outer, factory);
}

HRESULT IMultiWhiteBoardImp::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IWMultiWhiteBoard)
    return GetComponentInterface(static_cast<IWMultiWhiteBoard*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT IMultiWhiteBoardImp::Initialize(ISessionManager2* sessions, IFileManager* files) {
  FRAME_LOG("IMultiWhiteBoardImp::Initialize :%p,%p.\n", static_cast<void*>(sessions), static_cast<void*>(files));
  if (sessions != nullptr && m_sessions == nullptr) {
    ISessionManager2* found = nullptr;
    const HRESULT hr = sessions->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&found));
    if (hr < 0) return hr;
    m_sessions = found;
  }
  if (files != nullptr && m_files == nullptr) {
    IFileManager* found = nullptr;
    const HRESULT hr = files->QueryInterface(IID_IFileManager, reinterpret_cast<void**>(&found));
    if (hr < 0) return hr;
    m_files = found;
  }
  if (m_sessions == nullptr || m_files == nullptr) {
    FRAME_LOG("IMultiWhiteBoardImp::Initialize Fail.\n");
    return 1;
  }
  if (!m_set) {
    m_adaptor = std::make_unique<Adaptor>();
    m_set = std::make_unique<MultiWBContainer>(m_adaptor.get());
    m_adaptor->Bind(m_set.get());
    m_set->SetFileManager(m_files);
    if (!m_folder.empty()) m_set->SetWBFolder(m_folder.c_str());
  }
  return 0;
}

HRESULT IMultiWhiteBoardImp::Create(int32_t type, const _GUID* server, uint32_t local_user, uint32_t check_code,
                                    uint16_t app_id, const char* addr_link, const char* data_folder,
                                    IMultiWhiteBoardNotify* notify) {
  FRAME_LOG("IMultiWhiteBoardImp::Create :%d,%u,%u,%u,%s.\n", type, local_user, check_code, app_id,
            addr_link ? addr_link : "");
  if (!m_set || data_folder == nullptr || *data_folder == '\0') {
    FRAME_LOG("IMultiWhiteBoardImp::Create m_pMultiWBCore == NULL || szWBTempFolder == NULL .\n");
    return 1;
  }
  // Type 1 is a set of this client's own whiteboards (no session); 2 is
  // shared through the room's document server.
  if ((type != WB_OPENMODE_LOCAL && type != WB_OPENMODE_NETSHARE) || server == nullptr || local_user == 0 || addr_link == nullptr || notify == nullptr) {
    FRAME_LOG("MultiWBContainer::Create Fail.\n");
    return 1;
  }
  m_set->Destroy();
  m_adaptor->SetNotify(notify);
  m_set->SetWBFolder(data_folder);
  WBServerEntry entry;
  entry.app_id = app_id;
  entry.link = addr_link;
  entry.user_id = local_user;
  entry.check_code = check_code;
  entry.doc_id = *server;
  if (!m_set->Create(m_sessions, entry, type)) {
    FRAME_LOG("MultiWBContainer::Create Fail,Create Session Failed.\n");
    return 1;
  }
  // Who may write on a shared set is the conference's decision, given
  // next; a local set allows everything.
  if (type == WB_OPENMODE_NETSHARE) m_set->SetAccessMode(0);
  FRAME_LOG("MultiWBContainer::Create Success.\n");
  return 0;
}

HRESULT IMultiWhiteBoardImp::Destroy() {
  FRAME_LOG("IMultiWhiteBoardImp::Destroy .\n");
  if (m_set) m_set->Destroy();
  return 0;
}

HRESULT IMultiWhiteBoardImp::SetWBFolder(const char* path) {
  if (path == nullptr || *path == '\0') {
    FRAME_LOG("IMultiWhiteBoardImp::SetWBFolder Fail.\n");
    return 1;
  }
  FRAME_LOG("IMultiWhiteBoardImp::SetWBFolder :%s.\n", path);
  m_folder = path;
  if (!m_set) return 1;
  return m_set->SetWBFolder(path) ? 0 : 1;
}

HRESULT IMultiWhiteBoardImp::SetAccessMode(uint16_t mask) {
  FRAME_LOG("IMultiWhiteBoardImp::SetAccessMode :%u.\n", mask);
  if (!m_set) return 1;
  m_set->SetAccessMode(mask);
  return 0;
}

HRESULT IMultiWhiteBoardImp::SetDefaultConvertDocOutType(int32_t type) {
  FRAME_LOG("IMultiWhiteBoardImp::SetDefaultConvertDocOutType :%d.\n", type);
  if (!m_set) return 1;
  m_set->SetConvertDocOutType(type);
  return 0;
}

HRESULT IMultiWhiteBoardImp::SetParentGuid(const _GUID& parent) {
  FRAME_LOG("IMultiWhiteBoardImp::SetParentGuid .\n");
  if (!m_set) return 1;
  m_set->SetParentGuid(parent);
  return 0;
}

const char* IMultiWhiteBoardImp::GetFileFilter(uint32_t kinds) {
  if (!m_set) return nullptr;
  WBASELIB::WAutoLock hold(&m_filter_lock);
  m_filter.clear();
  MultiWBGlobalConfig::GetSurpportFile(kinds, m_filter);
  return m_filter.c_str();
}

HRESULT IMultiWhiteBoardImp::SetDefaultDownloadPageCount(int32_t count) {
  FRAME_LOG("IMultiWhiteBoardImp::SetDefaultDownloadPageCount :%d.\n", count);
  if (!m_set) return 1;
  m_set->SetDefaultDownloadPageCount(count);
  return 0;
}

uint32_t IMultiWhiteBoardImp::GetCount() { return m_set ? m_set->GetCount() : 0; }

HRESULT IMultiWhiteBoardImp::Clear() {
  FRAME_LOG("IMultiWhiteBoardImp::Clear .\n");
  if (!m_set) return 1;
  m_set->CloseAll();
  return 0;
}

HRESULT IMultiWhiteBoardImp::Close(uint32_t id) {
  FRAME_LOG("IMultiWhiteBoardImp::Close :%u.\n", id);
  if (!m_set) return 1;
  m_set->Close(id);
  return 0;
}

uint32_t IMultiWhiteBoardImp::Open(const char* path, const tagSIZE* picture_size, uint32_t picture_length) {
  FRAME_LOG("IMultiWhiteBoardImp::Open :%s,%u.\n", path ? path : "", picture_length);
  if (!m_set || path == nullptr || *path == '\0') return 0;
  return m_set->Open(path, picture_size, picture_length);
}

uint32_t IMultiWhiteBoardImp::Open(const WFILELISTITEM* item) {
  FRAME_LOG("IMultiWhiteBoardImp::Open item.\n");
  if (!m_set || item == nullptr) return 0;
  return m_set->Open(*item);
}

HRESULT IMultiWhiteBoardImp::UploadDocument(uint32_t id, uint8_t save_on_server) {
  FRAME_LOG("IMultiWhiteBoardImp::UploadDocument :%u,%u.\n", id, save_on_server);
  if (!m_set) return 1;
  m_set->UploadDocument(id, save_on_server);
  return 0;
}

HRESULT IMultiWhiteBoardImp::SetBkColorIndex(uint32_t id, int32_t index) {
  FRAME_LOG("IMultiWhiteBoardImp::SetBkColorIndex :%u,%d.\n", id, index);
  if (!m_set) return 1;
  m_set->SetBkColorIndex(id, index);
  return 0;
}

HRESULT IMultiWhiteBoardImp::SetCurPage(uint32_t id, int32_t page) {
  FRAME_LOG("IMultiWhiteBoardImp::SetCurPage :%u,%d.\n", id, page);
  if (!m_set) return 1;
  m_set->SetCurPage(id, page);
  return 0;
}

HRESULT IMultiWhiteBoardImp::SetCurZoom(uint32_t id, int32_t zoom) {
  FRAME_LOG("IMultiWhiteBoardImp::SetCurZoom :%u,%d.\n", id, zoom);
  if (!m_set) return 1;
  m_set->SetCurZoom(id, zoom);
  return 0;
}

HRESULT IMultiWhiteBoardImp::SetRotateAngle(uint32_t id, int32_t turn) {
  FRAME_LOG("IMultiWhiteBoardImp::SetRotateAngle :%u,%d.\n", id, turn);
  if (!m_set) return 1;
  m_set->TurnRotateAngle(id, turn);
  return 0;
}

HRESULT IMultiWhiteBoardImp::SetScroll(uint32_t id, const tagPOINT& pt) {
  FRAME_LOG("IMultiWhiteBoardImp::SetScroll :%u,%d,%d.\n", id, pt.x, pt.y);
  if (!m_set) return 1;
  m_set->SetScroll(id, pt);
  return 0;
}

HRESULT IMultiWhiteBoardImp::SetActive(uint32_t id, uint8_t active) {
  FRAME_LOG("IMultiWhiteBoardImp::SetActive :%u,%u.\n", id, active);
  if (!m_set) return 1;
  if (active) m_set->SetActive(id);
  return 0;
}

HRESULT IMultiWhiteBoardImp::SetIndicator(uint32_t id, const tagPOINT& pt) {
  if (!m_set) return 1;
  m_set->SetIndicator(id, pt);
  return 0;
}

HRESULT IMultiWhiteBoardImp::AddObject(uint32_t id, int32_t page, WBGraphicsObj* obj) {
  if (!m_set || obj == nullptr || page < 0) {
    FRAME_LOG("IMultiWhiteBoardImp::AddObject Fail.\n");
    delete obj;  // taken over even when refused, so it never leaks
    return 1;
  }
  FRAME_LOG("IMultiWhiteBoardImp::AddObject :%u,%d,%u.\n", id, page, obj->m_id);
  m_set->AddObject(id, page, obj);
  return 0;
}

HRESULT IMultiWhiteBoardImp::ModifyObject(uint32_t id, int32_t page, WBGraphicsObj* obj) {
  std::unique_ptr<WBGraphicsObj> owned(obj);
  if (!m_set || obj == nullptr || page < 0) {
    FRAME_LOG("IMultiWhiteBoardImp::ModifyObject Fail.\n");
    return 1;
  }
  FRAME_LOG("IMultiWhiteBoardImp::ModifyObject :%u,%d,%u.\n", id, page, obj->m_id);
  m_set->ModifyObject(id, page, obj);
  return 0;
}

HRESULT IMultiWhiteBoardImp::DelObject(uint32_t id, int32_t page, uint32_t obj_id) {
  if (!m_set || obj_id == 0 || page < 0) {
    FRAME_LOG("IMultiWhiteBoardImp::DelObject Fail.\n");
    return 1;
  }
  FRAME_LOG("IMultiWhiteBoardImp::DelObject :%u,%d,%u.\n", id, page, obj_id);
  m_set->DelObject(id, page, obj_id);
  return 0;
}

}  // namespace multiwhiteboard

const ComponentTemplate g_ComponentTemplates_MultiWhiteBoard[] = {
    {"MultiWhiteBoard", &CLSID_WMultiWhiteBoard, nullptr, &multiwhiteboard::IMultiWhiteBoardImp::CreateInstance},
    {"MultiWBGraphicsHelper", &CLSID_MultiWBGraphicsHelper, nullptr,
     &multiwhiteboard::IMultiWBGraphicsHelperImp::CreateInstance},
    {"RemoteFileConvert", &CLSID_RemoteFileConvert, nullptr, &multiwhiteboard::IRemoteFileConvertImp::CreateInstance},
};
const uint32_t g_cComponentTemplates_MultiWhiteBoard = 3;

ZV_DEFINE_COMPONENT_MODULE(MultiWhiteBoard)

extern "C" HRESULT WDllCreateComponent_MultiWhiteBoard(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                                       IComponentFactory* factory, void** out) {
  // One logger per module; one set up already (the framework's) is kept.
  FWInitLogger(factory, L"ZVWB", 3, 3);
  return CPDllCreateComponent2(clsid, iid, outer, factory, out, g_ComponentTemplates_MultiWhiteBoard,
                               static_cast<int32_t>(g_cComponentTemplates_MultiWhiteBoard));
}
