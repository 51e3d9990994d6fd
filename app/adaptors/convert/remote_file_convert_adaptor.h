// RemoteFileConvertAdaptor: how the multi-whiteboard view has the server
// turn a local document into page images. It uploads a file for
// conversion, cancels a conversion and shuts the conversion component
// down; the component's reports (upload progress, conversion state, the
// saved result) reach the adaptor's delegate as values on the main thread.
//
//   RemoteFileConvertAdaptor convert(&room, loop.GetHandle(), delegate);
//   int64_t id = convert.convertWithParentGuid(nullptr, &path);  // > 0: started
//   ... delegate->OnFileConvertState(id, info) on the main thread ...
//   convert.destory();
//
// The component keeps one report sink for the whole process. That sink is
// never deleted, so the component can never call a freed one; it sends
// each report to the delegate registered when the report was made (the
// newest adaptor's), and an adaptor's destruction ends only its own
// registration. Reports are copied out of the component's records on its
// thread (texts bounded by their fields) before they are posted.
//
// Ownership: borrows the room, which owns the component. The delegate is
// held weakly. Threads: main thread only (debug builds check it); reports
// arrive on the component's dispatcher thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Client/public_zodivi/include/zodivi/iwhiteboard_file.h"
#include "app/models/file_convert_info_obj.h"
#include "clientcommon/meetingcore/bus/thread_checker.h"
#include "platform/main_run_loop.h"

class CConfDataContainer;

namespace zvadaptors {

class RemoteFileConvertDelegate {
 public:
  virtual ~RemoteFileConvertDelegate() = default;
  virtual void OnFileUploadState(uint32_t id, uint32_t totalBytes, uint32_t transferedBytes, int32_t state) = 0;
  virtual void OnFileConvertState(uint32_t id, const zvmodels::FileConvertInfoObj& info) = 0;
  virtual void OnFileSaveState(uint32_t id, const std::string& guid, uint32_t result) = 0;
};

// What the adaptor needs of the room, which creates and owns the
// conversion component.
class RemoteFileConvertRoom {
 public:
  virtual ~RemoteFileConvertRoom() = default;
  virtual void InitRemoteFileConvertComponent() = 0;
  // Registers `sink` with the component (its Create) and answers the
  // component; null when there is none or the registration failed.
  virtual IRemoteFileConvert* CreateRemoteFileConvert(IRemoteFileConvertNotify* sink) = 0;
};

// The room of the meeting data container (borrowed).
class ContainerConvertRoom : public RemoteFileConvertRoom {
 public:
  explicit ContainerConvertRoom(CConfDataContainer* data) : m_pData(data) {}
  void InitRemoteFileConvertComponent() override;
  IRemoteFileConvert* CreateRemoteFileConvert(IRemoteFileConvertNotify* sink) override;

 private:
  CConfDataContainer* m_pData;
};

// The record as the delegate receives it: the GUID as GUID text, the texts
// read up to their terminator and never past their fields.
zvmodels::FileConvertInfoObj fileConvertInfoObjFromRecord(const FileConvertInfo& record);

class RemoteFileConvertAdaptor {
 public:
  // The folder documents go to when no parent is given.
  static constexpr char kDefaultParentGuid[] = "36fc4d85,5ee6,4b86,8e,44,31,a8,96,fd,4c,de";
  static constexpr int64_t kNoComponent = -1;

  // initWithFileConvertDelegate: takes over the process's report sink for
  // `delegate` and, the first time, has the room create the component.
  RemoteFileConvertAdaptor(RemoteFileConvertRoom* room, platform::MainRunLoop::Handle main,
                           std::weak_ptr<RemoteFileConvertDelegate> delegate);
  // Ends this adaptor's registration (a newer adaptor's stays) and forgets
  // the component; the owner calls destory first.
  ~RemoteFileConvertAdaptor();
  RemoteFileConvertAdaptor(const RemoteFileConvertAdaptor&) = delete;
  RemoteFileConvertAdaptor& operator=(const RemoteFileConvertAdaptor&) = delete;

  // The new conversion's id; 0 when nothing started or `filePath` is null;
  // -1 without a component. A null parent: kDefaultParentGuid. A parent
  // text that does not read is refused with 0.
  int64_t convertWithParentGuid(const std::string* parentGuid, const std::string* filePath);
  // The component's result, or -1.
  int64_t cancel(uint32_t id);
  // Stops the component's reports and conversions: 0, or -1.
  int64_t destory();

 private:
  IRemoteFileConvert* Component(const char* operation);

  RemoteFileConvertRoom* m_pRoom;
  uint64_t m_Registration = 0;
  meetingcore::ThreadChecker m_Thread;
};

}  // namespace zvadaptors
