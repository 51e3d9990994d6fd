// How the room's file component reports its file list: one entry record and
// the notify it calls. The file component calls these on the main thread
// (it brings its own session events there).
#pragma once

#include <cstdint>
#include <string>

#include "baselib/wguid.h"

// One entry of the room's file list; folders are entries too.
struct WFILELISTITEM {
  _GUID guidItem{};    // the entry's identity
  _GUID guidParent{};  // the folder holding it
  std::wstring strName;
};

// Operations in the file component's calling order; each returns 0.
class IFileListNotify {
 public:
  virtual int OnAddFile(const WFILELISTITEM* item) = 0;
  virtual int OnDelFile(const _GUID* id) = 0;
  virtual int OnAddDir(const WFILELISTITEM* item) = 0;
  virtual int OnDelDir(const _GUID* id) = 0;
  // `result` 0: the rename or move took place.
  virtual int OnRenameRep(const _GUID& id, const wchar_t* new_name, uint16_t result) = 0;
  virtual int OnMoveFileRep(const _GUID& id, const _GUID& new_parent, uint16_t result) = 0;
  virtual int OnLoginResult(uint32_t value1, uint8_t value2, int8_t value3, uint32_t result) = 0;
  virtual ~IFileListNotify() = default;
};

// The file-list part of the meeting notify: what a view that follows the
// room's file list hears. The meeting notify interface carries these
// operations; views register for them with the file-list fan-out.
class IConfFileListNotify {
 public:
  virtual void OnAddFile(const WFILELISTITEM* item) {}
  virtual void OnDelFile(const _GUID* id) {}
  virtual void OnAddDir(const WFILELISTITEM* item) {}
  virtual void OnDelDir(const _GUID* id) {}
  virtual void OnRenameRep(const _GUID& id, const wchar_t* new_name, uint16_t result) {}
  virtual void OnMoveFileRep(const _GUID& id, const _GUID& new_parent, uint16_t result) {}
  virtual ~IConfFileListNotify() = default;
};

// The meeting data's own copy of the room's file list, as the fan-out keeps
// it current.
class IRoomFileStore {
 public:
  virtual void AddRoomFile(const WFILELISTITEM& item) = 0;
  virtual void DelRoomFile(const _GUID& id) = 0;
  virtual void RenameRoomFile(const _GUID& id, const wchar_t* new_name) = 0;
  virtual void MoveFile(const _GUID& id, const _GUID& new_parent) = 0;
  virtual ~IRoomFileStore() = default;
};
