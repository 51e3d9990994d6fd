// FileNotifyDispatcher: the one IFileListNotify the room's file component is
// given. Every change of the room's file list first updates the meeting
// data's own copy, then reaches each registered view in registration order
// (a view registered twice hears it twice). Renames and moves change the
// copy only when they succeeded, but views hear them with their result
// either way. The file-server login result goes to the message bus
// (message 208) instead, where the current state's action takes it.
//
//   FileNotifyDispatcher fan_out(&store);
//   fan_out.AddNotify(&view);
//   file_manager->Login(..., &fan_out);
//
// Ownership: the store, the bus and the views are borrowed; a view
// unregisters before it goes away (it may do so from inside a call).
// Threads: main thread only, like the file component's calls; no lock.
// Debug builds report a call from another thread.
#pragma once

#include <vector>

#include "clientcommon/meetingcore/bus/msg_mgr.h"
#include "clientcommon/meetingcore/bus/thread_checker.h"
#include "clientcommon/meetingcore/filelist/file_list_notify.h"

class FileNotifyDispatcher : public IFileListNotify {
 public:
  // `bus` null: the process-wide bus.
  explicit FileNotifyDispatcher(IRoomFileStore* store, MsgMgr* bus = nullptr) : m_pStore(store), m_pBus(bus) {}

  void AddNotify(IConfFileListNotify* notify);
  // Removes every occurrence.
  void RmvNotify(IConfFileListNotify* notify);

  int OnAddFile(const WFILELISTITEM* item) override;
  int OnDelFile(const _GUID* id) override;
  int OnAddDir(const WFILELISTITEM* item) override;
  int OnDelDir(const _GUID* id) override;
  int OnRenameRep(const _GUID& id, const wchar_t* new_name, uint16_t result) override;
  int OnMoveFileRep(const _GUID& id, const _GUID& new_parent, uint16_t result) override;
  int OnLoginResult(uint32_t value1, uint8_t value2, int8_t value3, uint32_t result) override;

 private:
  // Calls `call` on every view registered when the fan-out began and still
  // registered when its turn comes, so a view may unregister itself or
  // another from inside a call.
  template <class Call>
  void FanOut(Call call);

  IRoomFileStore* m_pStore;
  MsgMgr* m_pBus;
  std::vector<IConfFileListNotify*> m_lsNotify;
  meetingcore::ThreadChecker m_Thread;
};
