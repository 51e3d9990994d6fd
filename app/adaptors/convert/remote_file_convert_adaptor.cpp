/*
 * Sends documents for conversion through a component obtained from the room and carries the
 * component's reports back to a delegate on the main thread. Every operation goes through
 * Component, which asks the room for the component again and hands it the shared sink. A report
 * reaching that sink is turned into values and posted with the token of the registration current
 * at that moment; the posted task compares the token again before it calls the delegate. Token,
 * loop handle and delegate are used from several threads and guarded by one lock, while the
 * component pointer belongs to the main thread.
 */
#include "app/adaptors/convert/remote_file_convert_adaptor.h"

#include <utility>

#include "app/adaptors/bridge/guid_argument.h"
#include "app/adaptors/bridge/link_table.h"
#include "app/models/guid_text.h"
#include "app/models/models_log.h"
#include "app/models/text_conversions.h"
#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"

namespace zvadaptors {

using zvmodels::ModelsLog;

namespace {

constexpr int8_t kSaveInServer = 1;
constexpr char kConvertFormat[] = "jpg";
constexpr uint32_t kConvertDpiQuality = 320;

// The component's one report sink. Reports go to the registration current
// when they are made and are dropped on the main thread if it has ended
// by then.
class CRemoteFileNotifyAdaptor : public IRemoteFileConvertNotify {
 public:
  // Overwrites whatever was registered before, so the previous adaptor's token stops being current
  // at once and its reports still waiting on the main thread are dropped.
  uint64_t Register(platform::MainRunLoop::Handle main, std::weak_ptr<RemoteFileConvertDelegate> delegate) {
    WBASELIB::WAutoLock hold(&lock_);
    token_ = internal::NextLinkToken();
    main_ = std::move(main);
    delegate_ = std::move(delegate);
    return token_;
  }
  void Unregister(uint64_t token) {
    // Declared before the lock guard so that they are destroyed after it: the moved-out handle and
    // delegate reference are let go with the lock already released.
    platform::MainRunLoop::Handle main;
    std::weak_ptr<RemoteFileConvertDelegate> delegate;
    WBASELIB::WAutoLock hold(&lock_);
    // A replaced adaptor holds an old token and changes nothing here: with 4 and then 5
    // registered, Unregister(4) returns and 5 stays current.
    if (token == 0 || token != token_) return;
    token_ = 0;
    main = std::move(main_);
    delegate = std::move(delegate_);
  }
  bool IsCurrent(uint64_t token) {
    WBASELIB::WAutoLock hold(&lock_);
    return token != 0 && token == token_;
  }

  void OnFileUploadState(uint32_t task, uint32_t total, uint32_t done, uint32_t state) override {
    Deliver([=](RemoteFileConvertDelegate& d) { d.OnFileUploadState(task, total, done, static_cast<int32_t>(state)); });
  }
  void OnFileConvertState(uint32_t task, const FileConvertInfo* info) override {
    if (info == nullptr) {
      ModelsLog("RemoteFileConvertAdaptor: a conversion report without its record, dropped");
      return;
    }
    // The capture converts the record before Deliver is entered, so the posted task holds its own
    // copy and does not refer to `info`.
    Deliver([task, obj = fileConvertInfoObjFromRecord(*info)](RemoteFileConvertDelegate& d) {
      d.OnFileConvertState(task, obj);
    });
  }
  void OnFileSaveState(uint32_t task, const _GUID* file, uint32_t result) override {
    if (file == nullptr) {
      ModelsLog("RemoteFileConvertAdaptor: a save report without its GUID, dropped");
      return;
    }
    Deliver([task, guid = zvmodels::guidString(*file), result](RemoteFileConvertDelegate& d) {
      d.OnFileSaveState(task, guid, result);
    });
  }

 private:
  template <class Call>
  void Deliver(Call call) {
    // The registration is copied under the lock and the post made after its release, so the lock
    // is not held while the main loop is called. Token 0 means that nobody is registered.
    uint64_t token;
    platform::MainRunLoop::Handle main;
    std::weak_ptr<RemoteFileConvertDelegate> delegate;
    {
      WBASELIB::WAutoLock hold(&lock_);
      token = token_;
      main = main_;
      delegate = delegate_;
    }
    if (token == 0) return;
    main.Post([this, token, delegate = std::move(delegate), call = std::move(call)] {
      if (!IsCurrent(token)) return;
      // Locking the weak reference keeps the delegate alive for the length of the call; a delegate
      // already gone is skipped.
      if (std::shared_ptr<RemoteFileConvertDelegate> d = delegate.lock()) call(*d);
    });
  }

  WBASELIB::WPlainLock lock_;
  uint64_t token_ GUARDED_BY(lock_) = 0;
  platform::MainRunLoop::Handle main_ GUARDED_BY(lock_);
  std::weak_ptr<RemoteFileConvertDelegate> delegate_ GUARDED_BY(lock_);
};

// Never deleted: the component may hold it for as long as it lives.
CRemoteFileNotifyAdaptor& Sink() {
  static auto* sink = new CRemoteFileNotifyAdaptor();
  return *sink;
}

// Main thread only: the component of the last successful initialisation.
IRemoteFileConvert* g_pRemoteFileConvert = nullptr;

}  // namespace

zvmodels::FileConvertInfoObj fileConvertInfoObjFromRecord(const FileConvertInfo& record) {
  zvmodels::FileConvertInfoObj obj;
  obj.guid = zvmodels::guidString(record.guid);
  obj.state = record.dwConvertStatus;
  obj.remainTime = record.dwRemainTime;
  obj.fileSize = record.dwFileSize;
  obj.subFileCount = record.dwSubFileCount;
  obj.width = record.dwFileWidth;
  obj.height = record.dwFileHeight;
  zvmodels::fixedUtf8ToMutableString(record.szFileExName, &obj.fileExtension);
  obj.checkCode = record.dwCheckCode;
  obj.queueFiles = record.dwQueueFiles;
  obj.fileServerAppid = record.dwServerAppID;
  zvmodels::fixedUtf8ToMutableString(record.szFileUrl, &obj.fileUrl);
  zvmodels::fixedUtf8ToMutableString(record.szServerAddrLink, &obj.serverAddr);
  return obj;
}

void ContainerConvertRoom::InitRemoteFileConvertComponent() {
  if (m_pData != nullptr) m_pData->InitRemoteFileConvertComponent();
}

IRemoteFileConvert* ContainerConvertRoom::CreateRemoteFileConvert(IRemoteFileConvertNotify* sink) {
  // Without a container the answer is null, which Component logs and the operations turn into
  // kNoComponent.
  return m_pData != nullptr ? m_pData->CreateRemoteFileConvert(sink) : nullptr;
}

RemoteFileConvertAdaptor::RemoteFileConvertAdaptor(RemoteFileConvertRoom* room, platform::MainRunLoop::Handle main,
                                                   std::weak_ptr<RemoteFileConvertDelegate> delegate)
    : m_pRoom(room) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  // Registered before the component is created, so a report made during creation already finds
  // this delegate.
  m_Registration = Sink().Register(std::move(main), std::move(delegate));
  // A failed creation leaves the pointer null, so the next adaptor constructed tries again. While
  // it is set, a new adaptor only takes over the sink.
  if (g_pRemoteFileConvert == nullptr && m_pRoom != nullptr) {
    m_pRoom->InitRemoteFileConvertComponent();
    g_pRemoteFileConvert = m_pRoom->CreateRemoteFileConvert(&Sink());
  }
}

RemoteFileConvertAdaptor::~RemoteFileConvertAdaptor() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  // Cleared by whichever adaptor is destroyed, so the next one constructed has the room initialise
  // the component again. A living adaptor's operations do not depend on it, because Component asks
  // the room instead.
  g_pRemoteFileConvert = nullptr;
  Sink().Unregister(m_Registration);
}

IRemoteFileConvert* RemoteFileConvertAdaptor::Component(const char* operation) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  IRemoteFileConvert* convert = m_pRoom != nullptr ? m_pRoom->CreateRemoteFileConvert(&Sink()) : nullptr;
  if (convert == nullptr) ModelsLog("RemoteFileConvertAdaptor::%s: no conversion component, refused", operation);
  return convert;
}

int64_t RemoteFileConvertAdaptor::convertWithParentGuid(const std::string* parentGuid, const std::string* filePath) {
  IRemoteFileConvert* convert = Component("convertWithParentGuid");
  if (convert == nullptr) return kNoComponent;
  _GUID parent{};
  // Only a null parent selects the default folder; an empty string is read as GUID text like any
  // other. The component was checked first, so its absence answers -1 even when the arguments are
  // bad too.
  if (!GuidFromArgument(parentGuid != nullptr ? std::string_view(*parentGuid) : kDefaultParentGuid, &parent))
    return 0;
  if (filePath == nullptr) return 0;
  return convert->Convert(&parent, filePath->c_str(), kSaveInServer, kConvertFormat, kConvertDpiQuality);
}

int64_t RemoteFileConvertAdaptor::cancel(uint32_t id) {
  IRemoteFileConvert* convert = Component("cancel");
  if (convert == nullptr) return kNoComponent;
  return convert->Cancel(id);
}

int64_t RemoteFileConvertAdaptor::destory() {
  IRemoteFileConvert* convert = Component("destory");
  if (convert == nullptr) return kNoComponent;
  if (g_pRemoteFileConvert == nullptr) g_pRemoteFileConvert = convert;
  convert->Destroy();
  return 0;
}

}  // namespace zvadaptors
