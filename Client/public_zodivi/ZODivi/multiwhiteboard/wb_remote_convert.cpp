#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_remote_convert.h"

#include <cstring>
#include <vector>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_file_paths.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_global_config.h"
#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_log.h"
#include "Client/public_zodivi/include/zodivi/ifilemp.h"
#include "baselib/wbasetype.h"

namespace multiwhiteboard {

namespace {
constexpr size_t kMaxPath = 4096;

}  // namespace

IRemoteFileConvertImp::IRemoteFileConvertImp(IUnknown* outer, IComponentFactory* factory)
    : CFrameUnknown("RemoteFileConvert", outer, factory) {}

IRemoteFileConvertImp::~IRemoteFileConvertImp() { Destroy(); }

FRAMEWORKSDK::INonDelegatingUnknown* IRemoteFileConvertImp::CreateInstance(IUnknown* outer,
                                                                            IComponentFactory* factory,
                                                                            int32_t* result) {
  FRAME_LOG("IRemoteFileConvertImp::CreateInstance.\n");
  if (result == nullptr) return nullptr;
  if (factory == nullptr) {
    *result = E_FAIL;
    FRAME_LOG("IRemoteFileConvertImp::CreateInstance :%p.\n", static_cast<void*>(nullptr));
    return nullptr;
  }
  *result = S_OK;
  auto* convert = new IRemoteFileConvertImp(outer, factory);
  FRAME_LOG("IRemoteFileConvertImp::CreateInstance :%p.\n", static_cast<void*>(convert));
  return convert;
}

HRESULT IRemoteFileConvertImp::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IRemoteFileConvert)
    return GetComponentInterface(static_cast<IRemoteFileConvert*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT IRemoteFileConvertImp::Initialize(IFileManager* files) {
  FRAME_LOG("IRemoteFileConvertImp::Initialize :%p.\n", static_cast<void*>(files));
  if (files == nullptr) return 0;
  IFileManager* found = nullptr;
  const HRESULT hr = files->QueryInterface(IID_IFileManager, reinterpret_cast<void**>(&found));
  if (hr < 0) return hr;
  if (m_files != nullptr) m_files->Release();
  m_files = found;
  return 0;
}

HRESULT IRemoteFileConvertImp::Create(IRemoteFileConvertNotify* notify) {
  FRAME_LOG("IRemoteFileConvertImp::Create .\n");
  if (notify == nullptr) {
    FRAME_LOG("IRemoteFileConvertImp::Create m_pMultiWBCore == NULL || szWBTempFolder == NULL .\n");
    return 1;
  }
  if (!m_dispatcher) {
    m_dispatcher = std::make_unique<MsgDispatcher>();
    m_dispatcher->SetFileManagerMsgHandler(this);
  }
  m_sink.store(notify);
  return 0;
}

HRESULT IRemoteFileConvertImp::Destroy() {
  FRAME_LOG("IRemoteFileConvertImp::Destroy .\n");
  if (m_dispatcher) {
    m_dispatcher->StopDispatcher();
    m_dispatcher->DrainStopped([](HandlerMsg*) {});
    m_dispatcher.reset();
  }
  {
    WBASELIB::WAutoLock hold(&m_lock);
    if (m_files != nullptr) {
      for (const Task& task : m_tasks) m_files->StopConvertFile(task.file);
    }
    m_tasks.clear();
  }
  if (m_files != nullptr) m_files->Release();
  m_files = nullptr;
  return 0;
}

uint32_t IRemoteFileConvertImp::Convert(const _GUID* parent, const char* path, int8_t save_in_server,
                                        const char* format, uint32_t dpi_quality) {
  FRAME_LOG("IRemoteFileConvertImp::Convert .\n");
  if (path == nullptr || format == nullptr || m_files == nullptr || !m_dispatcher) {
    FRAME_LOG("IRemoteFileConvertImp::Convert Fail .\n");
    return 0;
  }
  std::string folder, name, ext;
  if (!MultiWBGlobalConfig::GetFilePathInfo(path, &folder, &name, &ext)) {
    FRAME_LOG("IRemoteFileConvertImp::Convert GetFilePathInfo Fail .\n");
    return 0;
  }
  Task task;
  {
    WBASELIB::WAutoLock hold(&m_lock);
    task.id = m_next_task;
    if (m_next_task != 0) ++m_next_task;
  }
  if (task.id == 0) return 0;
  WBASE_NOTIFY notify{};
  m_dispatcher->GetFileManagerNotify(&notify);
  const size_t length = std::strlen(path);
  FRAME_LOG("IRemoteFileConvertImp::Convert len :%d,%d.\n", static_cast<int>(length), static_cast<int>(kMaxPath));
  FRAME_LOG("IRemoteFileConvertImp::Convert file:%s .\n", path);
  if (length >= kMaxPath) {
    task.refused = 1;
    {
      WBASELIB::WAutoLock hold(&m_lock);
      m_tasks.push_back(task);
    }
    FRAME_LOG("IRemoteFileConvertImp::PostMessage %d .\n", static_cast<int>(task.id << 16));
    if (!m_dispatcher->PostMessage(notify.nMsgId, 0, task.id << 16, 0)) {
      WBASELIB::WAutoLock hold(&m_lock);
      m_tasks.remove_if([&](const Task& t) { return t.id == task.id; });
      return 0;
    }
    return task.id;
  }
  if (WBASELIB::CoCreateGuid(&task.file) != S_OK) {
    FRAME_LOG("IRemoteFileConvertImp::Convert CoCreateGuid Fail.\n");
    return 0;
  }
  if (parent != nullptr) task.parent = *parent;
  task.path = path;
  task.save_in_server = save_in_server;
  task.format = format;
  task.dpi = dpi_quality;
  const std::wstring wide_path = WBWideText(task.path, kMaxPath);
  const std::wstring wide_name = WBWideText(name, 1040);
  // Listed before the upload starts: its first event may come at once.
  WBASELIB::WAutoLock hold(&m_lock);
  m_tasks.push_back(task);
  const uint32_t file_id =
      m_files->StartSendFile3(&m_tasks.back().file, &m_tasks.back().parent, wide_path.c_str(), wide_name.c_str(),
                              static_cast<uint8_t>(save_in_server), format, dpi_quality, &notify);
  if (file_id == 0 || file_id > 0xFFFF) {
    m_tasks.pop_back();
    return 0;
  }
  m_tasks.back().file_id = file_id;
  return task.id;
}

HRESULT IRemoteFileConvertImp::Cancel(uint32_t task_id) {
  FRAME_LOG("IRemoteFileConvertImp::Cancel .\n");
  WBASELIB::WAutoLock hold(&m_lock);
  for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
    if (it->id == task_id) {
      if (m_files != nullptr) m_files->StopConvertFile(it->file);
      m_tasks.erase(it);
      break;
    }
  }
  return 0;
}

IRemoteFileConvertImp::Task* IRemoteFileConvertImp::FindByFile(uint32_t file_id) {
  for (Task& task : m_tasks) {
    if (task.file_id == file_id) return &task;
  }
  return nullptr;
}

void IRemoteFileConvertImp::OnFileManagerMessage(HandlerMsg* msg) {
  const uint32_t event = static_cast<uint32_t>(msg->p1);
  const uint32_t param = static_cast<uint32_t>(msg->p2);
  const uint32_t file_id = param & 0xFFFF;
  const uint32_t detail = param >> 16;
  IRemoteFileConvertNotify* sink = m_sink.load();
  if (file_id == 0) {
    std::vector<uint32_t> refused;
    {
      WBASELIB::WAutoLock hold(&m_lock);
      for (const Task& task : m_tasks) {
        if (task.id == detail && task.refused) refused.push_back(task.id);
      }
      // Reported once: the task has nothing more to follow.
      m_tasks.remove_if([&](const Task& task) { return task.id == detail && task.refused; });
    }
    for (uint32_t id : refused) {
      if (sink != nullptr) sink->OnFileUploadState(id, 0, 0, 5);
    }
    return;
  }
  Task task;
  {
    WBASELIB::WAutoLock hold(&m_lock);
    Task* found = FindByFile(file_id);
    if (found == nullptr) {
      FRAME_LOG("Invalid Event,id = %d,Event = %d.\n", file_id, event);
      return;
    }
    task = *found;
    if (event == FILEMP_EVENT_FAILED) {
      if (m_files != nullptr) m_files->StopConvertFile(task.file);
      m_tasks.remove_if([&](const Task& t) { return t.id == task.id; });
    }
  }
  if (m_files == nullptr) return;
  switch (event) {
    case FILEMP_EVENT_PROGRESS: {
      uint32_t total = 0, done = 0;
      m_files->GetProgress(file_id, &total, &done);
      if (sink != nullptr) sink->OnFileUploadState(task.id, total, done, 1);
      break;
    }
    case FILEMP_EVENT_CONVERTSTATE: {
      FRAME_LOG("IRemoteFileConvertImp:: FILEMP_EVENT_CONVERTSTATE:%u.\n", task.id);
      if (sink == nullptr) break;
      FRAME_LOG("FILEMP_EVENT_CONVERTSTATE state:%u.\n", detail);
      if (detail == 2 || detail == 5) {
        sink->OnFileSaveState(task.id, &task.file, detail == 2 ? 0 : 1);
        m_files->StopFile(file_id);
        break;
      }
      FileConvertInfo info{};
      if (m_files->GetFileConvertInfo(file_id, &info) < 0) break;
      sink->OnFileConvertState(task.id, &info);
      if (info.dwConvertStatus == CONVERT_STATE_SUCCESS && !task.save_in_server) {
        FRAME_LOG("FILEMP_EVENT_CONVERTSTATE CONVERT_STATE_SUCCESS:%u.\n", task.id);
        m_files->StopFile(file_id);
      }
      break;
    }
    case FILEMP_EVENT_FAILED: {
      FRAME_LOG("IRemoteFileConvertImp FILEMP_EVENT_FAILED:%u.\n", task.id);
      const uint32_t state = detail >= 2 && detail <= 4 ? detail : 0;
      if (sink != nullptr) sink->OnFileUploadState(task.id, 0, 0, state);
      break;
    }
    case FILEMP_EVENT_FINISHED:
      FRAME_LOG("IRemoteFileConvertImp:: FILEMP_EVENT_FINISHED: %u.\n", task.id);
      break;
    default: break;
  }
}

}  // namespace multiwhiteboard
