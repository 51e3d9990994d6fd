// The file component, the whiteboard with its graphics helper and the remote
// document conversion as the conference core drives them: created by class
// id inside a room, logged in to the room's file and document servers, and
// released when the room is left.
//
// Only the operations the core calls are declared; the whiteboard and file
// subsystem adds the rest when it is built. Threads: main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "vezororod/framework/frame_unknown.h"

class ISessionManager2;

// {B54ADC65-1B1A-4E08-9A17-18689E6F15AD}
inline constexpr _GUID CLSID_FileManager2 = {
    0xb54adc65, 0x1b1a, 0x4e08, {0x9a, 0x17, 0x18, 0x68, 0x9e, 0x6f, 0x15, 0xad}};
// {4057514F-9AB9-4ED8-B593-DFC870987697}
inline constexpr _GUID IID_IFileManager = {
    0x4057514f, 0x9ab9, 0x4ed8, {0xb5, 0x93, 0xdf, 0xc8, 0x70, 0x98, 0x76, 0x97}};
// {DEEB95A4-4E68-4968-9CFE-90C3FCE6FAF4}
inline constexpr _GUID CLSID_WMultiWhiteBoard = {
    0xdeeb95a4, 0x4e68, 0x4968, {0x9c, 0xfe, 0x90, 0xc3, 0xfc, 0xe6, 0xfa, 0xf4}};
// {175FF232-B605-4B66-9704-570BE74DAF64}
inline constexpr _GUID IID_IWMultiWhiteBoard = {
    0x175ff232, 0xb605, 0x4b66, {0x97, 0x04, 0x57, 0x0b, 0xe7, 0x4d, 0xaf, 0x64}};
// {DEEB95A4-4E68-4968-9CFE-90C0F1E2F3E4}
inline constexpr _GUID CLSID_MultiWBGraphicsHelper = {
    0xdeeb95a4, 0x4e68, 0x4968, {0x9c, 0xfe, 0x90, 0xc0, 0xf1, 0xe2, 0xf3, 0xe4}};
// {175FF232-B605-4B66-9704-172B374D5F64}
inline constexpr _GUID IID_IMultiWBGraphicsHelper = {
    0x175ff232, 0xb605, 0x4b66, {0x97, 0x04, 0x17, 0x2b, 0x37, 0x4d, 0x5f, 0x64}};
// {DE2395A4-4268-4968-9CFE-90C3FCE6FAE5}
inline constexpr _GUID CLSID_RemoteFileConvert = {
    0xde2395a4, 0x4268, 0x4968, {0x9c, 0xfe, 0x90, 0xc3, 0xfc, 0xe6, 0xfa, 0xe5}};
// {235FF232-D305-4B66-9704-570BE74D2364}
inline constexpr _GUID IID_IRemoteFileConvert = {
    0x235ff232, 0xd305, 0x4b66, {0x97, 0x04, 0x57, 0x0b, 0xe7, 0x4d, 0x23, 0x64}};

// Capacities of a file entry's texts, terminator included.
constexpr int WFILE_NAME_CHARS = 1040;
constexpr int WFILE_EXT_CHARS = 16;
constexpr int WFILE_URL_CHARS = 512;
constexpr int WFILE_ADDR_BYTES = 512;

// One file or folder of the room's file list.
struct WFILELISTITEM {
  _GUID guidItem;
  _GUID guidParent;
  wchar_t szDisplayName[WFILE_NAME_CHARS];
  wchar_t szFileName[WFILE_NAME_CHARS];  // without extension
  wchar_t szFileExName[WFILE_EXT_CHARS];
  uint32_t dwFileSize;
  uint32_t dwCheckCode;  // the server's code for the stored file
  uint32_t dwCreatorID;
  uint16_t wFileType;  // 0 folder, 2 whiteboard document file
  uint16_t wFileWidth;
  uint16_t wFileHeight;
  uint16_t wSubFileCount;
  wchar_t szFileUrl[WFILE_URL_CHARS];
  uint16_t wServerAppID;
  char szServerAddrLink[WFILE_ADDR_BYTES];
};

// One state report of a document conversion on the file server.
struct FileConvertInfo {
  _GUID guid;
  uint32_t dwConvertStatus;  // 2: done
  uint32_t dwRemainTime;
  uint32_t dwFileSize;
  uint32_t dwSubFileCount;
  uint32_t dwFileWidth;
  uint32_t dwFileHeight;
  char szFileExName[16];
  uint32_t dwCheckCode;
  uint32_t dwQueueFiles;
  uint32_t dwServerAppID;
  char szFileUrl[512];
  char szServerAddrLink[512];
};

constexpr uint32_t CONVERT_STATE_SUCCESS = 2;

struct WBASE_NOTIFY;
struct WSUBFILEITEM;

// Where the file component reports the room's file list and its login, in
// this calling order; each operation returns 0. A rename or move comes back
// with its result (0: it took place).
class IFileListNotify {
 public:
  virtual int OnAddFile(const WFILELISTITEM* item) = 0;
  virtual int OnDelFile(const _GUID* id) = 0;
  virtual int OnAddDir(const WFILELISTITEM* item) = 0;
  virtual int OnDelDir(const _GUID* id) = 0;
  virtual int OnRenameRep(const _GUID& id, const wchar_t* new_name, uint16_t result) = 0;
  virtual int OnMoveFileRep(const _GUID& id, const _GUID& new_parent, uint16_t result) = 0;
  virtual int OnLoginResult(uint32_t value1, uint8_t value2, int8_t value3, uint32_t result) = 0;
  virtual ~IFileListNotify() = default;
};
struct tagPOINT;
struct tagSIZE;
namespace multiwhiteboard {
class WBGraphicsObj;
class WBPictureGraphics;
struct WBData;
}  // namespace multiwhiteboard

// What the whiteboard tells the user interface, on the whiteboard's own
// dispatcher thread (an adaptor moves it to the main thread). Records and
// shapes passed in stay the whiteboard's and are valid only during the
// call. Pages are 1-based; a percent of -1 reports a failed transfer.
class IMultiWhiteBoardNotify {
 public:
  virtual ~IMultiWhiteBoardNotify() = default;
  virtual void OnConnectFail() {}
  virtual void OnLoginRep(uint16_t result) {}
  virtual void OnLogout(uint32_t reason) {}
  virtual void OnGetDocRep() {}
  virtual void OnCloseAllWB() {}
  virtual void OnAddWB(uint32_t id, const char* name, int32_t doc_type) {}
  virtual void OnInitWB(uint32_t id, const multiwhiteboard::WBData* data) {}
  virtual void OnWBReady(uint32_t id) {}
  virtual void OnActiveWB(uint32_t id) {}
  virtual void OnCloseWB(uint32_t id) {}
  virtual void OnSetTotalPage(uint32_t id, int32_t pages) {}
  virtual void OnSetScrollPosition(uint32_t id, const tagPOINT& pt) {}
  virtual void OnSetWBBkColor(uint32_t id, int32_t index, uint32_t color) {}
  virtual void OnSetCurZoom(uint32_t id, int32_t zoom) {}
  virtual void OnSetRotateAngle(uint32_t id, int32_t angle) {}
  virtual void OnSetCurPage(uint32_t id, int32_t page) {}
  virtual void OnMessage(uint32_t id, int32_t page, const char* text) {}
  virtual void OnAction(uint32_t id, const char* action) {}
  virtual void OnSetIndicator(uint32_t id, const tagPOINT& pt) {}
  virtual void OnWillRecvFile(uint32_t id, const _GUID& file) {}
  virtual void OnRecvFileProgress(uint32_t id, const _GUID& file, int32_t percent) {}
  virtual void OnRecvSubFileComplete(uint32_t id, const _GUID& file, uint32_t index,
                                     const multiwhiteboard::WBPictureGraphics* page) {}
  virtual void OnRecvFileComplete(uint32_t id, const _GUID& file) {}
  virtual void OnStopRecvFile(uint32_t id, const _GUID& file) {}
  virtual void OnCanSendFile(uint32_t id, const _GUID& file) {}
  virtual void OnSendFileProgress(uint32_t id, const _GUID& file, int32_t percent) {}
  virtual void OnSendFileComplete(uint32_t id, const _GUID& file) {}
  virtual void OnWBFileConvertProgress(uint32_t id, int32_t percent) {}
  virtual void OnWBFileConvertComplete(uint32_t id) {}
  virtual void OnAddWBObject(uint32_t id, int32_t page, const multiwhiteboard::WBGraphicsObj* obj) {}
  virtual void OnModifyWBObject(uint32_t id, int32_t page, const multiwhiteboard::WBGraphicsObj* obj) {}
  virtual void OnRemoveWBObject(uint32_t id, int32_t page, uint32_t obj_id) {}
};

// What a document conversion tells its owner, on the conversion's own
// thread. Upload states: 1 progress, 0 failed, 2 to 4 the server refused
// the upload (the failure's detail), 5 refused before any upload.
class IRemoteFileConvertNotify {
 public:
  virtual ~IRemoteFileConvertNotify() = default;
  virtual void OnFileUploadState(uint32_t task, uint32_t total, uint32_t done, uint32_t state) {}
  virtual void OnFileConvertState(uint32_t task, const FileConvertInfo* info) {}
  virtual void OnFileSaveState(uint32_t task, const _GUID* file, uint32_t result) {}
};

// The room's file list and the files moved through it. The list operations
// and the owner's notifications are on the main thread; the per-file
// operations (from StartSendFile on) may be called from any thread and
// report to the record given with each file. A component that keeps no
// files answers those with E_NOTIMPL.
class IFileManager : public IUnknown {
 public:
  virtual HRESULT Initialize(ISessionManager2* sessions, const char* temp_folder, const char* cache_folder) = 0;
  virtual HRESULT Login(uint16_t app_id, const char* addr_link, const char* room_node_id, uint32_t terminal_type,
                        uint32_t room_id, int32_t login_type, const char* user_node_id, const wchar_t* user_name,
                        const char* user_password, const char* room_password, IFileListNotify* notify) = 0;
  virtual HRESULT Logout() = 0;
  virtual HRESULT AddDir(_GUID* guid, const _GUID& parent, const wchar_t* name) { return kNotImpl; }
  virtual HRESULT DeleteDir(_GUID* guid) { return kNotImpl; }
  virtual HRESULT DeleteFile(_GUID* guid) { return kNotImpl; }
  virtual HRESULT Rename(_GUID* guid, const wchar_t* name) { return kNotImpl; }
  virtual HRESULT MoveFile(_GUID* guid, _GUID* parent) { return kNotImpl; }
  // The new file id, 0 when refused.
  virtual uint32_t StartSendFile(_GUID* guid, const wchar_t* path, const wchar_t* main_file, WBASE_NOTIFY* notify) {
    return 0;
  }
  virtual uint32_t StartSendFile2(WFILELISTITEM* item, const wchar_t* path, const wchar_t* main_file,
                                  WBASE_NOTIFY* notify) {
    return 0;
  }
  virtual uint32_t StartSendFile3(_GUID* guid, const _GUID* parent, const wchar_t* path, const wchar_t* display_name,
                                  uint8_t save_in_server, const char* convert_format, uint32_t dpi_quality,
                                  WBASE_NOTIFY* notify) {
    return 0;
  }
  virtual HRESULT GetFileSrvInfo(uint32_t file_id, uint32_t* check_code, uint16_t* app_id, char* addr_link,
                                 uint32_t size) {
    return kNotImpl;
  }
  virtual HRESULT GetFileConvertInfo(uint32_t file_id, FileConvertInfo* info) { return kNotImpl; }
  // The new file id (0 without a session); 0x80004003 for null arguments.
  virtual uint32_t StartRecvFile(_GUID* guid, uint32_t check_code, uint16_t app_id, const char* addr_link,
                                 const wchar_t* folder, const wchar_t* file_name, int8_t check_exist,
                                 WBASE_NOTIFY* notify) {
    return 0;
  }
  virtual uint32_t GetSubFileCount(uint32_t file_id) { return 0; }
  virtual HRESULT GetSubFileInfo(uint32_t file_id, uint32_t index, WSUBFILEITEM* info) { return kNotImpl; }
  virtual HRESULT TransferSubFile(uint32_t file_id, uint32_t index, uint32_t range, int8_t limit) { return kNotImpl; }
  virtual HRESULT ContinuedFile(uint32_t file_id) { return kNotImpl; }
  virtual HRESULT PauseFile(uint32_t file_id) { return kNotImpl; }
  virtual HRESULT StopFile(uint32_t file_id) { return kNotImpl; }
  virtual HRESULT StopConvertFile(const _GUID& guid) { return kNotImpl; }
  virtual HRESULT GetProgress(uint32_t file_id, uint32_t* total, uint32_t* done) { return kNotImpl; }
  virtual HRESULT GetFileUrl(uint32_t file_id, wchar_t* url, uint32_t size) { return kNotImpl; }
  virtual uint32_t GetErrorCode(uint32_t file_id) { return 0; }
  virtual int8_t EnableSaveFileInServer() { return 0; }
  virtual HRESULT Refresh() { return kNotImpl; }

 protected:
  static constexpr HRESULT kNotImpl = static_cast<HRESULT>(0x80004001u);
};

class IWMultiWhiteBoard : public IUnknown {
 public:
  virtual HRESULT SetWBFolder(const char* path) = 0;
  virtual HRESULT Initialize(ISessionManager2* sessions, IFileManager* files) = 0;
  virtual HRESULT Create(int32_t type, const _GUID* server, uint32_t local_user, uint32_t check_code,
                         uint16_t app_id, const char* addr_link, const char* data_folder,
                         IMultiWhiteBoardNotify* notify) = 0;
  virtual HRESULT Destroy() = 0;
  virtual HRESULT SetAccessMode(uint16_t mask) = 0;
  virtual HRESULT SetDefaultConvertDocOutType(int32_t type) = 0;
  // The rest answer 1 when refused (or the component has no whiteboard
  // set); the Open operations answer the new whiteboard's id, 0 when
  // refused. Everything but Create, Open, GetCount and GetFileFilter is
  // queued for the whiteboard's thread.
  virtual HRESULT SetParentGuid(const _GUID& parent) { return 1; }
  // The extensions of the kinds asked (1 documents, 2 pictures, 4
  // whiteboard files), each followed by ";"; valid until the next call.
  virtual const char* GetFileFilter(uint32_t kinds) { return nullptr; }
  virtual HRESULT SetDefaultDownloadPageCount(int32_t count) { return 1; }
  virtual uint32_t GetCount() { return 0; }
  virtual HRESULT Clear() { return 1; }
  virtual HRESULT Close(uint32_t id) { return 1; }
  virtual uint32_t Open(const char* path, const tagSIZE* picture_size, uint32_t picture_length) { return 0; }
  virtual uint32_t Open(const WFILELISTITEM* item) { return 0; }
  virtual HRESULT UploadDocument(uint32_t id, uint8_t save_on_server) { return 1; }
  virtual HRESULT SetBkColorIndex(uint32_t id, int32_t index) { return 1; }
  virtual HRESULT SetCurPage(uint32_t id, int32_t page) { return 1; }
  virtual HRESULT SetCurZoom(uint32_t id, int32_t zoom) { return 1; }
  // 0 turns right by a step, 1 turns left.
  virtual HRESULT SetRotateAngle(uint32_t id, int32_t turn) { return 1; }
  virtual HRESULT SetScroll(uint32_t id, const tagPOINT& pt) { return 1; }
  virtual HRESULT SetActive(uint32_t id, uint8_t active) { return 1; }
  virtual HRESULT SetIndicator(uint32_t id, const tagPOINT& pt) { return 1; }
  // The component takes the shape over (also when it refuses it).
  virtual HRESULT AddObject(uint32_t id, int32_t page, multiwhiteboard::WBGraphicsObj* obj) { return 1; }
  virtual HRESULT ModifyObject(uint32_t id, int32_t page, multiwhiteboard::WBGraphicsObj* obj) { return 1; }
  virtual HRESULT DelObject(uint32_t id, int32_t page, uint32_t obj_id) { return 1; }
};

struct tagLOGFONTA;

// Shapes for code outside the whiteboard module: allocated, copied, changed
// and freed here, with the drawing defaults. Each Modify operation returns
// the shape it was given (null for a null pointer-to-shape) and changes only
// a shape of its kind, with the values given (null: left as it is).
class IMultiWBGraphicsHelper : public IUnknown {
 public:
  virtual HRESULT Initialize(IWMultiWhiteBoard* board) = 0;
  virtual HRESULT Destroy() { return 0; }
  virtual multiwhiteboard::WBGraphicsObj* AllocEmptyWBGraphicsObj(int32_t type) { return nullptr; }
  virtual multiwhiteboard::WBGraphicsObj* AllocWBGraphicsObj(const multiwhiteboard::WBGraphicsObj* src) {
    return nullptr;
  }
  virtual HRESULT FreeWBGraphincsObj(multiwhiteboard::WBGraphicsObj** obj) { return 0; }
  virtual multiwhiteboard::WBGraphicsObj* ModifyPointAttributes(multiwhiteboard::WBGraphicsObj** obj,
                                                                const std::vector<tagPOINT>* points,
                                                                const uint8_t* width, const uint32_t* color) {
    return nullptr;
  }
  virtual multiwhiteboard::WBGraphicsObj* ModifyLineAttributes(multiwhiteboard::WBGraphicsObj** obj,
                                                               const int32_t* line_style) {
    return nullptr;
  }
  virtual multiwhiteboard::WBGraphicsObj* ModifyPlaneAttributes(multiwhiteboard::WBGraphicsObj** obj,
                                                                const int32_t* fill_mode, const uint32_t* fill_color,
                                                                const int32_t* brush_style) {
    return nullptr;
  }
  virtual multiwhiteboard::WBGraphicsObj* ModifyTextAttributes(multiwhiteboard::WBGraphicsObj** obj, const char* text,
                                                               const uint32_t* color, const tagLOGFONTA* font) {
    return nullptr;
  }
  virtual multiwhiteboard::WBGraphicsObj* ModifyPictureAttributes(multiwhiteboard::WBGraphicsObj** obj,
                                                                  const char* file_name, const uint32_t* pos,
                                                                  const uint32_t* length) {
    return nullptr;
  }
  virtual int32_t GetDefaultLineStyle() { return 0; }
  virtual uint8_t GetDefaultLineWidth() { return 0; }
  virtual HRESULT GetDefaultLineColor(uint32_t* color) { return 0; }
  virtual int32_t GetDefaultFillMode() { return 0; }
  virtual int32_t GetDefaultFillStyle() { return 0; }
  virtual HRESULT GetDefaultFillColor(uint32_t* color) { return 0; }
  virtual HRESULT GetDefaultTextColor(uint32_t* color) { return 0; }
  virtual HRESULT GetDefaultFont(tagLOGFONTA* font) { return 0; }
};

class IRemoteFileConvert : public IUnknown {
 public:
  virtual HRESULT Initialize(IFileManager* files) = 0;
  virtual HRESULT Create(IRemoteFileConvertNotify* notify) = 0;
  virtual HRESULT Destroy() { return 0; }
  // The task id, 0 when no conversion was started.
  virtual uint32_t Convert(const _GUID* parent, const char* path, int8_t save_in_server, const char* format,
                           uint32_t dpi_quality) {
    return 0;
  }
  virtual HRESULT Cancel(uint32_t task) { return 0; }
};
