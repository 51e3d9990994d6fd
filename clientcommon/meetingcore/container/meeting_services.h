// MeetingServices: the meeting's services that the meeting data container
// owns beside its components: the call book, the local recorder, the
// room file list's fan-out and the update check, each with the small host
// face it needs of the container.
//
//   services.Recorder().Init(...)        // done by the container's
//                                        // InitAudioSource
//   services.FileNotify().AddNotify(&view);
//   services.Update().StartUpdate(login, network, &sink);
//
// Ownership: made and owned by the container, which outlives it; what the
// hosts return is the container's and stays valid while the container's
// room runs. Threads: main thread, except the recorder host's
// GetLocalUserID (media threads; it reads an atomic copy).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "clientcommon/meetingcore/calls/call_user_manager.h"
#include "clientcommon/meetingcore/filelist/file_notify_dispatcher.h"
#include "clientcommon/meetingcore/record/conf_recorder.h"
#include "clientcommon/meetingcore/update/client_update.h"

class CConfDataContainer;
class MsgMgr;

class MeetingServices {
 public:
  MeetingServices(CConfDataContainer* data, MsgMgr* bus);
  ~MeetingServices();
  MeetingServices(const MeetingServices&) = delete;
  MeetingServices& operator=(const MeetingServices&) = delete;

  CCallUserManager& CallUsers() { return m_CallUsers; }
  CConfRecorder& Recorder() { return m_Recorder; }
  FileNotifyDispatcher& FileNotify() { return *m_pFileNotify; }
  ClientUpdate& Update() { return *m_pUpdate; }

  // Starts the recorder on the container's engines (after the media login).
  bool InitRecorder();
  // The local user the recorder sees, kept for the media threads.
  void SetLocalUserID(uint32_t user) { m_dwLocalUserID.store(user); }

 private:
  class RecorderHost;
  class UpdateHost;
  class FileStore;

  std::atomic<uint32_t> m_dwLocalUserID{0};
  std::unique_ptr<RecorderHost> m_pRecorderHost;
  std::unique_ptr<UpdateHost> m_pUpdateHost;
  std::unique_ptr<FileStore> m_pFileStore;
  CCallUserManager m_CallUsers;
  CConfRecorder m_Recorder;
  std::unique_ptr<FileNotifyDispatcher> m_pFileNotify;
  std::unique_ptr<ClientUpdate> m_pUpdate;
};
