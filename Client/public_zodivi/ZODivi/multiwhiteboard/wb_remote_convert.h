// Remote document conversion ("RemoteFileConvert"): a local document is
// uploaded through the file manager with a conversion request; the upload,
// the file server's conversion reports and the adding of the converted
// document to the room's file list are followed on the component's own
// dispatcher thread and reported to the owner's sink there.
//
// A task keeps its file GUID, the file manager's file id and what was
// asked; it leaves the list through Cancel, a failed upload or Destroy. A
// path of 4096 bytes or more is refused before any upload: the task id is
// still returned and the refusal reported (state 5) on the dispatcher.
//
// Threads: Convert, Cancel and Destroy on any thread; events on the
// dispatcher thread. The task list is guarded by the component lock, which
// is not held while the owner's sink runs.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <string>

#include "Client/public_zodivi/ZODivi/multiwhiteboard/wb_dispatcher.h"
#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"
#include "vezororod/framework/frame_unknown.h"

namespace multiwhiteboard {

class IRemoteFileConvertImp : public FRAMEWORKSDK::CFrameUnknown,
                              public IFileMangerMsgHandler,
                              public IRemoteFileConvert {
 public:
  IRemoteFileConvertImp(IUnknown* outer, IComponentFactory* factory);
  ~IRemoteFileConvertImp() override;
  static FRAMEWORKSDK::INonDelegatingUnknown* CreateInstance(IUnknown* outer, IComponentFactory* factory,
                                                              int32_t* result);
  DECLARE_FRAME_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  HRESULT Initialize(IFileManager* files) override;
  HRESULT Create(IRemoteFileConvertNotify* notify) override;
  HRESULT Destroy() override;
  uint32_t Convert(const _GUID* parent, const char* path, int8_t save_in_server, const char* format,
                   uint32_t dpi_quality) override;
  HRESULT Cancel(uint32_t task) override;

  // Dispatcher thread.
  void OnFileManagerMessage(HandlerMsg* msg) override;

 private:
  struct Task {
    _GUID file{};
    _GUID parent{};
    uint32_t id = 0;
    uint32_t refused = 0;
    uint32_t file_id = 0;
    std::string path;
    int8_t save_in_server = 0;
    std::string format;
    uint32_t dpi = 0;
  };
  Task* FindByFile(uint32_t file_id) REQUIRES(m_lock);

  IFileManager* m_files = nullptr;
  std::unique_ptr<MsgDispatcher> m_dispatcher;
  std::atomic<IRemoteFileConvertNotify*> m_sink{nullptr};
  WBASELIB::WLock m_lock;
  uint32_t m_next_task GUARDED_BY(m_lock) = 1;
  std::list<Task> m_tasks GUARDED_BY(m_lock);
};

}  // namespace multiwhiteboard
