// What the file-list fan-out passes the room's file list on to: the views
// that follow it and the meeting data's own copy. The file component's side
// (WFILELISTITEM, IFileListNotify) is in iwhiteboard_file.h.
#pragma once

#include <cstdint>

#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"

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

// The meeting data's own copy of the room's file list (the meeting data
// container's operations of the same names).
class IRoomFileStore {
 public:
  virtual void AddRoomFile(const WFILELISTITEM* item) = 0;
  virtual void DelRoomFile(const _GUID* id) = 0;
  virtual void RenameRoomFile(const _GUID& id, const wchar_t* new_name) = 0;
  virtual void MoveFile(const _GUID& id, const _GUID& new_parent) = 0;
  virtual ~IRoomFileStore() = default;
};
