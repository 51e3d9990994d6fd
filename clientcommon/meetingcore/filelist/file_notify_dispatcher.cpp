/*
 * Turns each callback of the file component into two steps: the store is updated, then the
 * registered views are called through FanOut. With the store first, a view that reads the room's
 * list from inside its call finds the change already made. A login result takes neither step and
 * is sent on the bus.
 */
#include "clientcommon/meetingcore/filelist/file_notify_dispatcher.h"

#include <algorithm>

#include "clientcommon/meetingcore/bus/desktop_log.h"
#include "clientcommon/meetingcore/bus/msg_ids.h"

// Null is dropped here, so FanOut can call its entries without testing them.
void FileNotifyDispatcher::AddNotify(IConfFileListNotify* notify) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (notify) m_lsNotify.push_back(notify);
}

void FileNotifyDispatcher::RmvNotify(IConfFileListNotify* notify) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  m_lsNotify.erase(std::remove(m_lsNotify.begin(), m_lsNotify.end(), notify), m_lsNotify.end());
}

template <class Call>
void FileNotifyDispatcher::FanOut(Call call) {
  // Walks a copy, since a view may change m_lsNotify from inside its call; a view added meanwhile
  // first hears the next change.
  const std::vector<IConfFileListNotify*> snapshot = m_lsNotify;
  for (size_t i = 0; i < snapshot.size(); ++i) {
    IConfFileListNotify* notify = snapshot[i];
    // Occurrences are counted so that a view registered twice still hears
    // the call twice, and a view removed meanwhile hears nothing more.
    const auto before = std::count(snapshot.begin(), snapshot.begin() + static_cast<long>(i), notify);
    // With A, B, A registered, the third turn has `before` = 1 and a live count of 2, so A is
    // called again. Had A unregistered in its first turn, the count would be 0 and the turn is
    // skipped. The pointer is only compared until this check passes.
    if (std::count(m_lsNotify.begin(), m_lsNotify.end(), notify) <= before) continue;
    call(notify);
  }
}

// A null item leaves the store alone but is still passed to the views, which must cope with it.
int FileNotifyDispatcher::OnAddFile(const WFILELISTITEM* item) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (item && m_pStore) m_pStore->AddRoomFile(item);
  FanOut([&](IConfFileListNotify* n) { n->OnAddFile(item); });
  return 0;
}

int FileNotifyDispatcher::OnDelFile(const _GUID* id) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (id && m_pStore) m_pStore->DelRoomFile(id);
  FanOut([&](IConfFileListNotify* n) { n->OnDelFile(id); });
  return 0;
}

// Directories enter the same store list as files; only the call the views get differs.
int FileNotifyDispatcher::OnAddDir(const WFILELISTITEM* item) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (item && m_pStore) m_pStore->AddRoomFile(item);
  FanOut([&](IConfFileListNotify* n) { n->OnAddDir(item); });
  return 0;
}

int FileNotifyDispatcher::OnDelDir(const _GUID* id) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (id && m_pStore) m_pStore->DelRoomFile(id);
  FanOut([&](IConfFileListNotify* n) { n->OnDelDir(id); });
  return 0;
}

int FileNotifyDispatcher::OnRenameRep(const _GUID& id, const wchar_t* new_name, uint16_t result) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  // Zero means success. After a refusal the store keeps the old name, though views are still given
  // the requested one.
  if (result == 0 && m_pStore) m_pStore->RenameRoomFile(id, new_name);
  FanOut([&](IConfFileListNotify* n) { n->OnRenameRep(id, new_name, result); });
  return 0;
}

int FileNotifyDispatcher::OnMoveFileRep(const _GUID& id, const _GUID& new_parent, uint16_t result) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (result == 0 && m_pStore) m_pStore->MoveFile(id, new_parent);
  FanOut([&](IConfFileListNotify* n) { n->OnMoveFileRep(id, new_parent, result); });
  return 0;
}

// Only `result` travels on, as the message's first value. A null m_pBus is resolved at each call
// rather than at construction.
int FileNotifyDispatcher::OnLoginResult(uint32_t, uint8_t, int8_t, uint32_t result) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  DESKTOP_LOG("FileNotifyDispatcher::OnLoginResult.\n");
  MsgMgr* bus = m_pBus ? m_pBus : MsgMgr::getInstance();
  bus->sendMsg(meetingcore::kMsgFileServerLogin, result, 0, 0);
  return 0;
}
