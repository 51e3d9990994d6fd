#include "app/adaptors/share/vnc_view_mp_adaptor.h"

#include <atomic>
#include <limits>
#include <utility>

#include "app/adaptors/bridge/link_table.h"
#include "app/models/models_log.h"

namespace zvadaptors {

using zvmodels::ModelsLog;

namespace {

struct ViewLink {
  platform::MainRunLoop::Handle main;
  std::weak_ptr<VncViewMPAdaptor*> adaptor;
};

// Left to the end of the process: a viewer thread may still report while
// static objects are destroyed.
LinkTable<ViewLink>& ViewLinks() {
  static auto* table = new LinkTable<ViewLink>();
  return *table;
}

}  // namespace

VncViewMPAdaptor::VncViewMPAdaptor(VncShareRoom* room, platform::MainRunLoop::Handle main)
    : m_pRoom(room), m_Main(std::move(main)), m_pSelf(std::make_shared<VncViewMPAdaptor*>(this)) {}

VncViewMPAdaptor::~VncViewMPAdaptor() { Unregister(); }

void VncViewMPAdaptor::Unregister() {
  if (m_Token == 0) return;
  ViewLinks().Remove(m_Token);
  m_Token = 0;
}

IVncViewMP* VncViewMPAdaptor::Live(const char* operation) {
  if (m_pViewer == nullptr) return nullptr;
  if (m_pRoom == nullptr || m_pRoom->CurrentVncView() != m_pViewer) {
    ModelsLog("VncViewMPAdaptor::%s: the viewer has ended, refused", operation);
    m_pViewer = nullptr;
    Unregister();
  }
  return m_pViewer;
}

IVncViewMP* VncViewMPAdaptor::vncViewMP() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  return Live("vncViewMP");
}

int64_t VncViewMPAdaptor::startView(uint64_t user, const VNCViewConfigObj* config,
                                    std::weak_ptr<VNCViewDelegate> delegate) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  m_Delegate = std::move(delegate);
  VNCViewConfig_S record{};
  if (m_pRoom == nullptr || !OCTOCPP(config, &record)) return 0;
  if (user > std::numeric_limits<uint32_t>::max()) {
    ModelsLog("VncViewMPAdaptor::startView: user id %llu is above the room's 32-bit ids, refused",
              static_cast<unsigned long long>(user));
    return 0;
  }
  // Reports of an earlier viewer of this adaptor stop here.
  Unregister();
  m_pViewer = nullptr;
  m_bNeedResetVnc = false;
  auto link = std::make_shared<ViewLink>();
  link->main = m_Main;
  link->adaptor = m_pSelf;
  m_Token = ViewLinks().Add(std::move(link));

  WBASE_NOTIFY notify{};
  notify.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
  notify.pCallback = &VncViewMPAdaptor::VncViewNotifyCallBack;
  notify.nMsgId = kViewNotifyMsg;
  notify.nUserData = m_Token;
  m_pViewer = m_pRoom->StartVncViewEx(static_cast<uint32_t>(user), record, notify);
  if (m_pViewer == nullptr) {
    Unregister();
    return 0;
  }
  return 1;
}

int64_t VncViewMPAdaptor::stopView() {
  std::function<void()> rest = detachView();
  if (rest) rest();
  return 0;
}

std::function<void()> VncViewMPAdaptor::detachView() {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  // First no report can find us any more; then the room may join the
  // viewer's thread (in what it returns), with nothing of ours locked.
  Unregister();
  std::function<void()> rest;
  if (Live("stopView") != nullptr) rest = m_pRoom->DetachVncView();
  m_pViewer = nullptr;
  return rest;
}

int64_t VncViewMPAdaptor::setConfig(const VNCViewConfigObj* config) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  IVncViewMP* viewer = Live("setConfig");
  VNCViewConfig_S record{};
  if (viewer == nullptr || !OCTOCPP(config, &record)) return 0;
  return static_cast<int64_t>(viewer->SetConfig(&record));
}

bool VncViewMPAdaptor::getConfig(VNCViewConfigObj* config) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  IVncViewMP* viewer = Live("getConfig");
  if (viewer == nullptr || config == nullptr) return false;
  VNCViewConfig_S record{};
  if (viewer->GetConfig(&record) < 0) return false;
  return CPPTOOC(&record, config);
}

bool VncViewMPAdaptor::isNeedResetVnc() const {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  return m_bNeedResetVnc;
}

void VncViewMPAdaptor::onVncNotifyCallBack(const std::vector<uint64_t>& size) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  if (size.size() != 2) return;
  std::shared_ptr<VNCViewDelegate> delegate = m_Delegate.lock();
  if (!delegate) return;
  delegate->onVNCCallBack(ZVSize{static_cast<double>(size[0]), static_cast<double>(size[1])});
}

void VncViewMPAdaptor::OnReport(uint64_t token, uint32_t code, uint64_t view_size) {
  MEETINGCORE_DCHECK_THREAD(m_Thread);
  // A report of a viewer that was stopped or replaced after it was posted.
  if (token == 0 || token != m_Token) return;
  const bool need = code == kEventReconnecting;
  m_bNeedResetVnc = need;
  if (std::shared_ptr<VNCViewDelegate> delegate = m_Delegate.lock()) delegate->onVNCNeedReset(need);
  if (need || view_size == 0) return;
  const auto packed = static_cast<uint32_t>(view_size);
  onVncNotifyCallBack({packed >> 16, packed & 0xFFFFu});
}

int VncViewMPAdaptor::VncViewNotifyCallBack(uint32_t msg, uint64_t /*window_size*/, int64_t view_size, uint32_t code,
                                            uint64_t token) {
  if (msg != kViewNotifyMsg) return 0;
  if (code < kEventLoggedIn || code > kEventReconnecting) {
    // Once: a viewer gone wrong may repeat it at its full rate.
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) ModelsLog("VncViewMPAdaptor: viewer event %u is not one it sends, ignored", code);
    return 0;
  }
  // Log-in, failure and close change nothing here.
  if (code != kEventSizeChanged && code != kEventReconnecting) return 1;
  std::shared_ptr<ViewLink> link = ViewLinks().Find(token);
  if (!link) return 0;
  // Only a size report carries a size; the reconnection report's second
  // value is the viewer's own data, never read as a size.
  const uint64_t size = code == kEventSizeChanged ? static_cast<uint64_t>(view_size) : 0;
  link->main.Post([adaptor = link->adaptor, token, code, size] {
    if (std::shared_ptr<VncViewMPAdaptor*> self = adaptor.lock()) (*self)->OnReport(token, code, size);
  });
  return 1;
}

}  // namespace zvadaptors
