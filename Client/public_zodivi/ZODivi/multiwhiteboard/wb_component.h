// The whiteboard component ("MultiWhiteBoard", IWMultiWhiteBoard) and the
// module that offers it with the graphics helper and the remote document
// conversion. The component checks arguments, logs, and hands every call to
// its whiteboard set (MultiWBContainer), which queues the work for its
// dispatcher thread; what the set hears is passed to the user interface's
// IMultiWhiteBoardNotify on that thread.
//
// The set is made by Initialize (session manager and file component) and
// logged in to the room's document server by Create (type 2), or kept to
// this client alone (type 1: no session, nothing sent); Destroy ends the
// session and every whiteboard. Before Initialize, operations answer 1
// (refused) and GetCount 0.
//
// Threads: any thread for the operations; notify calls on the dispatcher.
#pragma once

#include <memory>
#include <string>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_set.h"
#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "baselib/wlock.h"
#include "vezororod/framework/component_dll.h"
#include "vezororod/framework/frame_unknown.h"

namespace multiwhiteboard {

class IMultiWhiteBoardImp : public FRAMEWORKSDK::CFrameUnknown, public IWMultiWhiteBoard {
 public:
  IMultiWhiteBoardImp(IUnknown* outer, IComponentFactory* factory);
  ~IMultiWhiteBoardImp() override;
  static FRAMEWORKSDK::INonDelegatingUnknown* CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                              int32_t* result);
  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  HRESULT SetWBFolder(const char* path) override;
  HRESULT Initialize(ISessionManager2* sessions, IFileManager* files) override;
  HRESULT Create(int32_t type, const _GUID* server, uint32_t local_user, uint32_t check_code, uint16_t app_id,
                 const char* addr_link, const char* data_folder, IMultiWhiteBoardNotify* notify) override;
  HRESULT Destroy() override;
  HRESULT SetAccessMode(uint16_t mask) override;
  HRESULT SetDefaultConvertDocOutType(int32_t type) override;
  HRESULT SetParentGuid(const _GUID& parent) override;
  const char* GetFileFilter(uint32_t kinds) override;
  HRESULT SetDefaultDownloadPageCount(int32_t count) override;
  uint32_t GetCount() override;
  HRESULT Clear() override;
  HRESULT Close(uint32_t id) override;
  uint32_t Open(const char* path, const tagSIZE* picture_size, uint32_t picture_length) override;
  uint32_t Open(const WFILELISTITEM* item) override;
  HRESULT UploadDocument(uint32_t id, uint8_t save_on_server) override;
  HRESULT SetBkColorIndex(uint32_t id, int32_t index) override;
  HRESULT SetCurPage(uint32_t id, int32_t page) override;
  HRESULT SetCurZoom(uint32_t id, int32_t zoom) override;
  HRESULT SetRotateAngle(uint32_t id, int32_t turn) override;
  HRESULT SetScroll(uint32_t id, const tagPOINT& pt) override;
  HRESULT SetActive(uint32_t id, uint8_t active) override;
  HRESULT SetIndicator(uint32_t id, const tagPOINT& pt) override;
  HRESULT AddObject(uint32_t id, int32_t page, WBGraphicsObj* obj) override;
  HRESULT ModifyObject(uint32_t id, int32_t page, WBGraphicsObj* obj) override;
  HRESULT DelObject(uint32_t id, int32_t page, uint32_t obj_id) override;

  // The set (tests and the driver read the document through it); null
  // before Initialize.
  MultiWBContainer* Set() { return m_set.get(); }

 private:
  class Adaptor;
  ISessionManager2* m_sessions = nullptr;  // counted
  IFileManager* m_files = nullptr;         // counted
  std::unique_ptr<Adaptor> m_adaptor;
  std::unique_ptr<MultiWBContainer> m_set;
  std::string m_folder;
  WBASELIB::WLock m_filter_lock;
  std::string m_filter;
};

}  // namespace multiwhiteboard

extern "C" HRESULT ZVDll_MultiWhiteBoard(ComponentDll* dll);
extern "C" HRESULT WDllGetComponentObject_MultiWhiteBoard(const ComponentTemplate** table, uint32_t* count);
