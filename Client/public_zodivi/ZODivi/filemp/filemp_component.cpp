/*
 * Gives uploads and downloads numeric ids and turns each call on an id into a call on the transfer
 * object behind it. Initialize comes first, since it fetches the session manager and allocator
 * that a start hands to its new transfer. A start converts the wide paths to UTF-8, then picks an
 * id, starts the transfer and stores it in the map, all under one hold of the component lock;
 * later calls look it up under that lock. StopFile removes one transfer, destruction the rest.
 */
#include "Client/public_zodivi/ZODivi/filemp/filemp_component.h"

#include <cstring>
#include <vector>

#include "Client/public_zodivi/ZODivi/filemp/file_receiver.h"
#include "Client/public_zodivi/ZODivi/filemp/file_sender.h"
#include "Client/public_zodivi/ZODivi/filemp/filemp_log.h"
#include "baselib/wstring_convert.h"
#include "vezororod/framework/memory_allocator.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace filemp {

namespace {
// The cast to a signed type makes codes with the top bit set negative, which is what the "< 0"
// failure tests rely on.
constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);

// Null and empty text both give an empty string. The limit counts bytes with the terminator and
// must be at least 1: 4096 leaves room for 4095 bytes of UTF-8.
std::string Utf8(const wchar_t* text, size_t limit) {
  if (text == nullptr || *text == L'\0') return std::string();
  std::vector<char> out(limit, '\0');
  WBASELIB::ConvertUnicodeToUtf8(text, out.data(), static_cast<int>(limit));
  out[limit - 1] = '\0';
  return std::string(out.data());
}
}  // namespace

CFileMP::CFileMP(IUnknown* outer, IComponentFactory* factory) : CFrameUnknown("FileMP", outer, factory) {
  OpenModuleLogger(factory);
}

CFileMP::~CFileMP() {
  FILEMP_LOG("CFileMP::~CFileMP.\n");
  // Close still writes to the log, so the logger is released after it.
  Close();
  ReleaseModuleLogger();
}

FRAMEWORKSDK::INonDelegatingUnknown* CFileMP::CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                              int32_t* result) {
  // Without a result pointer there is nowhere to report an error, so nothing is created.
  if (result == nullptr) return nullptr;
  if (factory == nullptr) {
    *result = kFail;
    return nullptr;
  }
  *result = S_OK;
  return new CFileMP(outer, factory);
}

HRESULT CFileMP::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  // With two base classes, the cast picks the IFileMP2 part of the object, whose method table the
  // caller will use.
  if (iid == IID_IFileMP2) return GetComponentInterface(static_cast<IFileMP2*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CFileMP::Initialize(IUnknown* session_manager) {
  if (session_manager == nullptr) return kPointer;
  // An interface already held is kept, so a repeated call neither queries it again nor leaks a
  // reference, and a call after a failure fetches just what is still absent.
  if (m_pSessions == nullptr) {
    const HRESULT hr = session_manager->QueryInterface(IID_ISessionManager, reinterpret_cast<void**>(&m_pSessions));
    if (hr < 0) return hr;
  }
  if (m_pAllocator == nullptr && GetFactory() != nullptr) {
    const HRESULT hr = GetFactory()->QueryInterface(IID_IMemoryAllocator, reinterpret_cast<void**>(&m_pAllocator));
    if (hr < 0) return hr;
  }
  return m_pAllocator == nullptr ? kPointer : S_OK;
}

uint32_t CFileMP::NextId() {
  // Events carry the id's low 16 bits: ids stay in 1..65535 and skip live ones.
  for (uint32_t tries = 0; tries < 65535; ++tries) {
    const uint32_t id = m_dwNextId;
    // The counter moves on even when the id is taken or the start later fails, so a freed id is
    // not handed out again at once. With the counter at 5 and 5 live, the loop skips it, returns 6
    // and leaves 7; after 65535 comes 1.
    m_dwNextId = m_dwNextId >= 65535 ? 1 : m_dwNextId + 1;
    if (m_Transfers.count(id) == 0) return id;
  }
  // All 65535 ids are in use; 0 is never a valid id, so the starts treat it as failure.
  return 0;
}

// The pointer is good only while the caller holds the lock, because StopFile may delete the
// transfer once the lock is free.
CFileTransfer* CFileMP::Find(uint32_t id) {
  auto found = m_Transfers.find(id);
  return found == m_Transfers.end() ? nullptr : found->second;
}

uint32_t CFileMP::StartSendFile(_GUID* guid, uint32_t user_id, uint32_t check_code, uint16_t app_id,
                                const char* addr_link, uint8_t pack_flag, const wchar_t* path,
                                const wchar_t* main_file_name, const char* temp_folder, WBASE_NOTIFY* notify) {
  // This code lies far above 65535, so it can't be mistaken for a transfer id; a start that fails
  // later returns 0 instead.
  if (addr_link == nullptr || guid == nullptr || notify == nullptr) return static_cast<uint32_t>(kPointer);
  const std::string local = Utf8(path, 4096);
  const std::string main_name = Utf8(main_file_name, 1040);
  if (!local.empty()) FILEMP_LOG("CFileMP::StartSendFile:%s.\n", local.c_str());
  if (!main_name.empty()) FILEMP_LOG("CFileMP::StartSendFile:%s.\n", main_name.c_str());
  auto* sender = new CFileSender();
  if (temp_folder != nullptr) sender->SetWorkPath(temp_folder);
  sender->Init(m_pSessions, m_pAllocator);
  // Held from choosing the id until the map has it, so two starts can't get the same id. If the
  // owner reacts to an early event from another thread, its call waits here until the transfer can
  // be found.
  WBASELIB::WAutoLock hold(&m_Lock);
  // The clock has to be in place before Start, which sets the transfer's thread going.
  if (m_Clock) sender->SetClock(m_Clock);
  const uint32_t id = NextId();
  if (id == 0 || sender->Start(*guid, id, user_id, check_code, app_id, addr_link, pack_flag, local.c_str(),
                               main_name.c_str(), notify) < 0) {
    FILEMP_LOG("CFileMP::StartSendFile faild\n");
    // The transfer never reached the map, so neither StopFile nor Close would free it; it is
    // stopped and deleted here. This path also runs when no id was free and Start was not called.
    sender->Stop(true);
    delete sender;
    return 0;
  }
  FILEMP_LOG("CFileMP::StartSendFile success and insert filemap, dwFileID:%u\n", id);
  m_Transfers[id] = sender;
  return id;
}

uint32_t CFileMP::StartRecvFile(_GUID* guid, uint32_t user_id, uint32_t check_code, uint16_t app_id,
                                const char* addr_link, const wchar_t* path, const wchar_t* file_name,
                                int8_t check_exist, const char* temp_folder, WBASE_NOTIFY* notify) {
  if (addr_link == nullptr || guid == nullptr || notify == nullptr) return static_cast<uint32_t>(kPointer);
  const std::string local = Utf8(path, 4096);
  const std::string name = Utf8(file_name, 1040);
  if (!local.empty()) FILEMP_LOG("CFileMP::StartRecvFile %s.\n", local.c_str());
  if (!name.empty()) FILEMP_LOG("CFileMP::StartRecvFile %s.\n", name.c_str());
  auto* receiver = new CFileReceiver();
  if (temp_folder != nullptr) receiver->SetWorkPath(temp_folder);
  receiver->Init(m_pSessions, m_pAllocator);
  WBASELIB::WAutoLock hold(&m_Lock);
  if (m_Clock) receiver->SetClock(m_Clock);
  const uint32_t id = NextId();
  // An absent and an empty file name look the same to the receiver: both arrive as null.
  if (id == 0 || receiver->Start(*guid, id, user_id, check_code, app_id, addr_link, local.c_str(),
                                 name.empty() ? nullptr : name.c_str(), check_exist, notify) < 0) {
    receiver->Stop(true);
    delete receiver;
    return 0;
  }
  m_Transfers[id] = receiver;
  return id;
}

uint32_t CFileMP::GetSubFileCount(uint32_t id) {
  FILEMP_LOG("CFileMP::GetSubFileCount %d .\n", id);
  WBASELIB::WAutoLock hold(&m_Lock);
  CFileTransfer* transfer = Find(id);
  return transfer == nullptr ? 0 : transfer->GetSubFileCount();
}

HRESULT CFileMP::GetSubFileInfo(uint32_t id, uint32_t index, WSUBFILEITEM* info) {
  FILEMP_LOG("CFileMP::GetSubFileInfo %d %d.\n", id, index);
  WBASELIB::WAutoLock hold(&m_Lock);
  CFileTransfer* transfer = Find(id);
  return transfer == nullptr ? kFail : transfer->GetSubFileInfo(index, info);
}

HRESULT CFileMP::TransferSubFile(uint32_t id, uint32_t index, uint32_t range, int8_t limit_range) {
  FILEMP_LOG("CFileMP::TransferSubFile dwFileID %d,dwFileIndex %d,dwRange %d,bLimitRange %d .\n", id, index, range,
             limit_range);
  WBASELIB::WAutoLock hold(&m_Lock);
  CFileTransfer* transfer = Find(id);
  if (transfer == nullptr) return kFail;
  FILEMP_LOG("CFileMP::TransferSubFile Find Result\n");
  return transfer->TransferSubFile(index, range, limit_range);
}

HRESULT CFileMP::ContinuedFile(uint32_t id) {
  WBASELIB::WAutoLock hold(&m_Lock);
  CFileTransfer* transfer = Find(id);
  if (transfer == nullptr) return kFail;
  // S_OK tells the caller that the id was found; the outcome of the restart itself is not passed
  // on.
  transfer->Restart();
  return S_OK;
}

HRESULT CFileMP::PauseFile(uint32_t id) {
  WBASELIB::WAutoLock hold(&m_Lock);
  CFileTransfer* transfer = Find(id);
  if (transfer == nullptr) return kFail;
  // The paused transfer stays in the map under its id, so ContinuedFile can find it again.
  transfer->Stop(false);
  return S_OK;
}

HRESULT CFileMP::StopFile(uint32_t id) {
  FILEMP_LOG("CFileMP::StopFile dwFileID %d.\n", id);
  CFileTransfer* transfer = nullptr;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    auto found = m_Transfers.find(id);
    // An unknown or already stopped id counts as success, so stopping twice is harmless.
    if (found == m_Transfers.end()) return S_OK;
    transfer = found->second;
    transfer->Stop(true);
    m_Transfers.erase(found);
  }
  // Once erased, the transfer can't be found by another call, so it is deleted without holding up
  // calls for other ids.
  delete transfer;
  return S_OK;
}

HRESULT CFileMP::GetProgress(uint32_t id, uint32_t* total, uint32_t* done) {
  WBASELIB::WAutoLock hold(&m_Lock);
  CFileTransfer* transfer = Find(id);
  if (transfer == nullptr) return kFail;
  transfer->GetProgress(total, done);
  return S_OK;
}

HRESULT CFileMP::GetFileUrl(uint32_t id, wchar_t* url, uint32_t size) {
  FILEMP_LOG("CFileMP::GetFileUrl dwFileID %d.\n", id);
  WBASELIB::WAutoLock hold(&m_Lock);
  CFileTransfer* transfer = Find(id);
  if (transfer == nullptr) return kFail;
  char text[512] = {};
  if (url == nullptr || size == 0 || !transfer->GetFileUrl(text, sizeof text)) return static_cast<HRESULT>(0x8007000Eu);
  std::vector<wchar_t> wide(512, L'\0');
  if (WBASELIB::ConvertUtf8ToUnicode(text, wide.data(), 512) <= 0) return static_cast<HRESULT>(0x8007000Eu);
  // The size counts wide characters with the terminator. A URL of 25 characters and a size of 10
  // give 9 characters and a zero, still with S_OK; size 0 was refused above, so the subtraction
  // can't wrap.
  const size_t n = std::min<size_t>(std::wcslen(wide.data()), size - 1);
  std::wmemcpy(url, wide.data(), n);
  url[n] = L'\0';
  return S_OK;
}

uint32_t CFileMP::GetErrorCode(uint32_t id) {
  FILEMP_LOG("CFileMP::GetErrorCode dwFileID %d.\n", id);
  WBASELIB::WAutoLock hold(&m_Lock);
  CFileTransfer* transfer = Find(id);
  // An unknown id gives 0, the same value as a transfer without an error.
  return transfer == nullptr ? 0 : transfer->GetErrorCode();
}

void CFileMP::Close() {
  FILEMP_LOG("CFileMP::Close.\n");
  std::map<uint32_t, CFileTransfer*> transfers;
  {
    WBASELIB::WAutoLock hold(&m_Lock);
    // Taking the whole map in one step leaves it empty for other calls, and the slow stopping is
    // done outside the lock.
    transfers.swap(m_Transfers);
  }
  for (auto& [id, transfer] : transfers) {
    transfer->Stop(true);
    delete transfer;
  }
  // Released after the loop, since the transfers were given these raw pointers in Init and may use
  // them until they are deleted. Clearing them makes a second Close do nothing here.
  if (m_pAllocator != nullptr) m_pAllocator->Release();
  m_pAllocator = nullptr;
  if (m_pSessions != nullptr) m_pSessions->Release();
  m_pSessions = nullptr;
}

}  // namespace filemp

const ComponentTemplate g_ComponentTemplates_FileMP2[] = {
    {"FileMP2", &CLSID_FileMP2, nullptr, &filemp::CFileMP::CreateInstance},
};
// Must match the number of rows in the table above, because the lookup by class id receives the
// count separately.
const uint32_t g_cComponentTemplates_FileMP2 = 1;

ZV_DEFINE_COMPONENT_MODULE(FileMP2)

extern "C" HRESULT WDllCreateComponent_FileMP2(const _GUID& clsid, const _GUID& iid, IUnknown* outer,
                                               IComponentFactory* factory, void** out) {
  return CPDllCreateComponent2(clsid, iid, outer, factory, out, g_ComponentTemplates_FileMP2,
                               static_cast<int32_t>(g_cComponentTemplates_FileMP2));
}
