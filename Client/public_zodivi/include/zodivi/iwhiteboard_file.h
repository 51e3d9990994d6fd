// The file component, the whiteboard with its graphics helper and the remote
// document conversion as the conference core drives them: created by class
// id inside a room, logged in to the room's file and document servers, and
// released when the room is left.
//
// Only the operations the core calls are declared; the whiteboard and file
// subsystem adds the rest when it is built. Threads: main thread.
#pragma once

#include <cstdint>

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

// Capacity of a file entry's display name, terminator included.
constexpr int WFILE_NAME_CHARS = 256;

// One file or folder of the room's file list.
struct WFILELISTITEM {
  _GUID guidItem;
  _GUID guidParent;
  wchar_t szDisplayName[WFILE_NAME_CHARS];
};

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
class IMultiWhiteBoardNotify {
 public:
  virtual ~IMultiWhiteBoardNotify() = default;
};
class IRemoteFileConvertNotify {
 public:
  virtual ~IRemoteFileConvertNotify() = default;
};

class IFileManager : public IUnknown {
 public:
  virtual HRESULT Initialize(ISessionManager2* sessions, const char* temp_folder, const char* cache_folder) = 0;
  virtual HRESULT Login(uint16_t app_id, const char* addr_link, const char* room_node_id, uint32_t user_id,
                        uint32_t room_id, int32_t login_type, const char* front_node_id, const wchar_t* user_name,
                        const char* user_password, const char* room_password, IFileListNotify* notify) = 0;
  virtual HRESULT Logout() = 0;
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
};

class IMultiWBGraphicsHelper : public IUnknown {
 public:
  virtual HRESULT Initialize(IWMultiWhiteBoard* board) = 0;
};

class IRemoteFileConvert : public IUnknown {
 public:
  virtual HRESULT Initialize(IFileManager* files) = 0;
  virtual HRESULT Create(IRemoteFileConvertNotify* notify) = 0;
};
