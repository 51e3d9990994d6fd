// CFileMP: the file transfer component ("FileMP2"): a thin owner of
// transfers. Each start makes one CFileSender or CFileReceiver under a new
// transfer id (1..65535, skipping ids still in use, since events carry only
// the id's low 16 bits) and keeps it until StopFile; the other operations
// find the transfer by id and forward to it under the component lock.
//
// Threads: any; the map and the id counter are guarded by the lock, which
// is held while a call is forwarded (a transfer's Stop included). The
// transfers' threads never call back into the component.
#pragma once

#include <map>

#include "Client/public_zodivi/ZODivi/filemp/file_transfer.h"
#include "Client/public_zodivi/include/zodivi/ifilemp.h"
#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"
#include "vezororod/framework/component_dll.h"
#include "vezororod/framework/frame_unknown.h"

class ISessionManager;
class IMemoryAllocator;

namespace filemp {

class CFileMP : public IFileMP2, public FRAMEWORKSDK::CFrameUnknown {
 public:
  CFileMP(IUnknown* outer, IComponentFactory* factory);
  ~CFileMP() override;
  static FRAMEWORKSDK::INonDelegatingUnknown* CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                              int32_t* result);

  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  HRESULT Initialize(IUnknown* session_manager) override;
  uint32_t StartSendFile(_GUID* guid, uint32_t user_id, uint32_t check_code, uint16_t app_id, const char* addr_link,
                         uint8_t pack_flag, const wchar_t* path, const wchar_t* main_file_name,
                         const char* temp_folder, WBASE_NOTIFY* notify) override;
  uint32_t StartRecvFile(_GUID* guid, uint32_t user_id, uint32_t check_code, uint16_t app_id, const char* addr_link,
                         const wchar_t* path, const wchar_t* file_name, int8_t check_exist, const char* temp_folder,
                         WBASE_NOTIFY* notify) override;
  uint32_t GetSubFileCount(uint32_t id) override;
  HRESULT GetSubFileInfo(uint32_t id, uint32_t index, WSUBFILEITEM* info) override;
  HRESULT TransferSubFile(uint32_t id, uint32_t index, uint32_t range, int8_t limit_range) override;
  HRESULT ContinuedFile(uint32_t id) override;
  HRESULT PauseFile(uint32_t id) override;
  HRESULT StopFile(uint32_t id) override;
  HRESULT GetProgress(uint32_t id, uint32_t* total, uint32_t* done) override;
  HRESULT GetFileUrl(uint32_t id, wchar_t* url, uint32_t size) override;
  uint32_t GetErrorCode(uint32_t id) override;

  // Tests: the clock of the transfers started after this call (see
  // CFileTransfer::SetClock).
  void SetClock(CFileTransfer::Clock clock) {
    WBASELIB::WAutoLock hold(&m_Lock);
    m_Clock = std::move(clock);
  }

 private:
  void Close();
  uint32_t NextId() REQUIRES(m_Lock);
  CFileTransfer* Find(uint32_t id) REQUIRES(m_Lock);

  ISessionManager* m_pSessions = nullptr;
  IMemoryAllocator* m_pAllocator = nullptr;
  WBASELIB::WLock m_Lock;
  uint32_t m_dwNextId GUARDED_BY(m_Lock) = 1;
  std::map<uint32_t, CFileTransfer*> m_Transfers GUARDED_BY(m_Lock);
  CFileTransfer::Clock m_Clock GUARDED_BY(m_Lock);
};

}  // namespace filemp

extern "C" HRESULT ZVDll_FileMP2(ComponentDll* dll);
