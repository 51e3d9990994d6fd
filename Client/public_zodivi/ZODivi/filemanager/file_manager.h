// CFileManager: the file manager component ("FileManager2"). It logs in to
// the room's file server over a session of its own (file-list protocol),
// reports the room's list to its owner (IFileListNotify), asks the server
// for leave to send or receive each file and hands the data to the file
// transfer component ("FileMP2", created by class id in Initialize), whose
// events it relays to the record the caller gave with the file (event,
// lParam = detail << 16 | file id & 0xFFFF).
//
// Every session event (message 200) and transfer event (message 201) is
// moved to the main thread through the component's bridge: protocol
// parsing, owner calls and per-file events all happen there.
//
// Reply deadline: a send, receive or add-file request (8702, 8713, 8703)
// the server leaves unanswered for kAnswerDeadlineMs after it was written
// fails the file with error 14 (kErrorNoAnswer, the transfer component's
// code for the same silence) and event 4097 (4113 with hiword 5 for the
// add request of a converted file); a reply coming after that, or one for a
// file that asked nothing, is dropped, so no late reply turns the failure
// into a success. ContinuedFile asks again. While logged in, the framework's
// timer service ticks the main thread to check the deadlines; the clock is
// injectable (SetClock).
//
// Threads: list operations and Login/Logout on the main thread; per-file
// operations from any thread. The item list, the session id and the login
// data are guarded by the component lock (recursive), which is held while a
// caller's notify runs.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "Client/public_zodivi/ZODivi/filemanager/file_mgr_msg_processor.h"
#include "Client/public_zodivi/include/zodivi/ifilemp.h"
#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "baselib/thread_annotations.h"
#include "baselib/welement_allocator.h"
#include "baselib/wlock.h"
#include "logging/msg_handler.h"
#include "logging/msg_to_ui_thread.h"
#include "vezororod/framework/component_dll.h"
#include "vezororod/framework/frame_unknown.h"

struct SESSION_EVENT;
class ITimerAllocator;

namespace filemanager {

// Silence the manager bears after writing a request that expects a reply.
constexpr uint32_t kAnswerDeadlineMs = 30000;
// The local error of a request left unanswered (same code as the transfer's).
constexpr uint32_t kErrorNoAnswer = 14;
// How often the main thread checks the deadlines.
constexpr uint32_t kDeadlineTickMs = 500;

// The reply a file's request waits for.
enum class AwaitedReply : uint8_t { kNone, kSend, kRecv, kAdd };

// Server results as local error codes.
uint32_t ProtocolErrorToLocalError(uint16_t result);

// Width and height of a JPEG file (0, 0 for anything else).
void GetPictureSize(const std::string& path, uint16_t* width, uint16_t* height);

struct FileItem {
  uint32_t dwFileID = 0;
  uint32_t dwFileMPID = 0;
  uint8_t bSend = 0;
  uint8_t bDone = 0;
  uint32_t dwError = 0;
  uint8_t bSaveInServer = 0;
  std::string strExt;
  WFILELISTITEM entry{};
  WBASE_NOTIFY notify{};
  std::wstring strPath;
  std::wstring strMainFile;
  uint16_t wSubFileCount = 0;
  int8_t bCheckExist = 0;
  std::wstring strFileName;
  uint32_t dwPendingIndex = 0xFFFFFFFFu;
  uint32_t dwPendingRange = 0;
  int8_t bPendingLimit = 0;
  uint8_t bNeedConvert = 0;
  std::string strConvertFormat;
  uint16_t wDpiQuality = 0;
  std::deque<FileConvertInfo> converts;
  AwaitedReply awaiting = AwaitedReply::kNone;
  uint32_t dwAskedAt = 0;  // the manager's clock when the awaited request was written
};

class CFileManager : public IFileManager,
                     public IFileMgrMsgReader,
                     public FRAMEWORKSDK::CFrameUnknown,
                     public MsgHandler {
 public:
  CFileManager(IUnknown* outer, IComponentFactory* factory);
  ~CFileManager() override;
  static FRAMEWORKSDK::INonDelegatingUnknown* CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                              int32_t* result);
  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  // Delivers on `loop` instead of the process's main loop (tests); before Login.
  void SetMainLoop(platform::MainRunLoop::Handle loop);
  // Milliseconds of a monotonic clock (wrapping at 2^32).
  using Clock = std::function<uint32_t()>;
  // The clock of the reply deadlines; the tick count by default (tests give
  // their own). Before Login.
  void SetClock(Clock clock);

  HRESULT Initialize(ISessionManager2* sessions, const char* send_temp, const char* recv_temp) override;
  HRESULT Login(uint16_t app_id, const char* addr_link, const char* room_node_id, uint32_t terminal_type,
                uint32_t room_id, int32_t login_type, const char* user_node_id, const wchar_t* user_name,
                const char* user_password, const char* room_password, IFileListNotify* notify) override;
  HRESULT Logout() override;
  HRESULT AddDir(_GUID* guid, const _GUID& parent, const wchar_t* name) override;
  HRESULT DeleteDir(_GUID* guid) override;
  HRESULT DeleteFile(_GUID* guid) override;
  HRESULT Rename(_GUID* guid, const wchar_t* name) override;
  HRESULT MoveFile(_GUID* guid, _GUID* parent) override;
  uint32_t StartSendFile(_GUID* guid, const wchar_t* path, const wchar_t* main_file, WBASE_NOTIFY* notify) override;
  uint32_t StartSendFile2(WFILELISTITEM* item, const wchar_t* path, const wchar_t* main_file,
                          WBASE_NOTIFY* notify) override;
  uint32_t StartSendFile3(_GUID* guid, const _GUID* parent, const wchar_t* path, const wchar_t* display_name,
                          uint8_t save_in_server, const char* convert_format, uint32_t dpi_quality,
                          WBASE_NOTIFY* notify) override;
  HRESULT GetFileSrvInfo(uint32_t file_id, uint32_t* check_code, uint16_t* app_id, char* addr_link,
                         uint32_t size) override;
  HRESULT GetFileConvertInfo(uint32_t file_id, FileConvertInfo* info) override;
  uint32_t StartRecvFile(_GUID* guid, uint32_t check_code, uint16_t app_id, const char* addr_link,
                         const wchar_t* folder, const wchar_t* file_name, int8_t check_exist,
                         WBASE_NOTIFY* notify) override;
  uint32_t GetSubFileCount(uint32_t file_id) override;
  HRESULT GetSubFileInfo(uint32_t file_id, uint32_t index, WSUBFILEITEM* info) override;
  HRESULT TransferSubFile(uint32_t file_id, uint32_t index, uint32_t range, int8_t limit) override;
  HRESULT ContinuedFile(uint32_t file_id) override;
  HRESULT PauseFile(uint32_t file_id) override;
  HRESULT StopFile(uint32_t file_id) override;
  HRESULT StopConvertFile(const _GUID& guid) override;
  HRESULT GetProgress(uint32_t file_id, uint32_t* total, uint32_t* done) override;
  HRESULT GetFileUrl(uint32_t file_id, wchar_t* url, uint32_t size) override;
  uint32_t GetErrorCode(uint32_t file_id) override;
  int8_t EnableSaveFileInServer() override;
  HRESULT Refresh() override;

  // IFileMgrMsgReader (main thread).
  bool OnLoginRep(uint32_t user_id, uint16_t result, uint8_t right, int8_t enable_save) override;
  bool OnSendFileRep(const _GUID& guid, uint16_t result, uint32_t check_code, uint16_t app_id,
                     const char* addr_link) override;
  bool OnAddFileRep(const _GUID& guid, uint16_t result) override;
  bool OnAddFile(const WFILELISTITEM& item) override;
  bool OnDelFileRep(const _GUID& guid, uint16_t result) override { return true; }
  bool OnDelFile(const _GUID& guid) override;
  bool OnAddDir(const WFILELISTITEM& item) override;
  bool OnDelDir(const _GUID& guid) override;
  bool OnAddDirRep(const _GUID& guid, uint16_t result) override { return true; }
  bool OnDelDirRep(const _GUID& guid, uint16_t result) override { return true; }
  bool OnRenameRep(const _GUID& guid, const wchar_t* name, uint16_t result) override;
  bool OnMoveFileRep(const _GUID& guid, const _GUID& parent, uint16_t result) override;
  bool OnConvertFile(const FileConvertInfo& info) override;
  bool OnRecvFileRep(const _GUID& guid, uint16_t result, uint32_t check_code, uint16_t app_id,
                     const char* addr_link) override;

  bool handleMsg(HandlerMsg* msg) override;
  // The notify of the file-server session and of every transfer.
  static int FileManagerNotify(uint32_t msg, uint64_t wparam, int64_t lparam, uint32_t value, uint64_t user);

 private:
  void ProcessSessionEvent(const SESSION_EVENT* event);
  void ProcessFileMPNotify(uint32_t event, uint32_t transfer_id, uint16_t hiword);
  uint32_t SendFile(FileItem* item, const wchar_t* path, const wchar_t* main_file, const WBASE_NOTIFY* notify,
                    uint32_t existing_id);
  bool ReadMainFileInfo(FileItem* item, const std::string& path);
  void NotifyItem(FileItem* item, uint32_t event, uint16_t hiword);
  FileItem* ItemById(uint32_t file_id) REQUIRES(m_Lock);
  FileItem* ItemByGuid(const _GUID& guid, bool sending_only, bool receiving_only) REQUIRES(m_Lock);
  FileItem* ItemByTransfer(uint32_t transfer_id) REQUIRES(m_Lock);
  // The first file with this Guid whose request waits for `reply`.
  FileItem* ItemAwaiting(const _GUID& guid, AwaitedReply reply) REQUIRES(m_Lock);
  void RemoveItem(FileItem* item) REQUIRES(m_Lock);
  void Clear();
  WBASE_NOTIFY TransferNotify();
  void StartTransfer(FileItem* item) REQUIRES(m_Lock);
  // The request of `item` was written: its reply is owed from now.
  void Await(FileItem* item, AwaitedReply reply) REQUIRES(m_Lock);
  // Fails every file whose reply is overdue (main thread).
  void CheckDeadlines();
  void StartDeadlineTimer();
  void StopDeadlineTimer();
  static void OnDeadlineTimer(uint32_t timer_id, uint64_t user);
  uint32_t Now() const { return m_Clock(); }

  ISessionManager2* m_pSessions = nullptr;
  IFileMP2* m_pFileMP = nullptr;
  IFileListNotify* m_pOwner = nullptr;
  CFileMgrMsgProcessor m_Processor;
  WBASELIB::WLock m_Lock;
  uint16_t m_wSessionID GUARDED_BY(m_Lock) = 0;
  uint32_t m_dwNextFileID GUARDED_BY(m_Lock) = 1;
  uint16_t m_wAppID = 0;
  std::string m_strAddrLink, m_strRoomNodeID, m_strUserNodeID, m_strUserPassword, m_strRoomPassword;
  std::wstring m_strUserName;
  uint32_t m_dwTerminalType = 0, m_dwRoomID = 0, m_dwLoginNameType = 0;
  uint32_t m_dwUserID = 0;
  uint8_t m_bRight = 0;
  int8_t m_bEnableSaveFile = 0;
  std::string m_strSendTemp, m_strRecvTemp;
  std::list<FileItem*> m_Items GUARDED_BY(m_Lock);
  WBASELIB::WElementAllocator<HandlerMsg> m_MsgPool{100};
  std::unique_ptr<MsgToUIThread> m_pBridge;
  Clock m_Clock;
  ITimerAllocator* m_pTimers = nullptr;  // owned reference; main thread
  uint32_t m_dwTimerId = 0;              // main thread; 0: none
  std::atomic<bool> m_bTickQueued{false};
};

}  // namespace filemanager

extern "C" HRESULT ZVDll_FileManager2(ComponentDll* dll);
