#include "clientcommon/meetingcore/release/pointer_release_util.h"

#include <pthread.h>

#include <chrono>
#include <new>
#include <thread>

#include "clientcommon/meetingcore/bus/desktop_log.h"

std::atomic<int64_t> PointerReleaseUtil::s_nStopCount{0};

namespace {
constexpr uint32_t kPoolBlock = 100;

unsigned ThreadNumber() { return static_cast<unsigned>(pthread_self()); }
}  // namespace

PointerReleaseUtil* PointerReleaseUtil::GetInstance() {
  // Never destroyed: components may be handed over until the process ends.
  static PointerReleaseUtil* instance = new PointerReleaseUtil();
  return instance;
}

PointerReleaseUtil::PointerReleaseUtil() : m_MsgPool(kPoolBlock), m_ReleaseQueue(kQueueSize) {}

PointerReleaseUtil::~PointerReleaseUtil() {
  OnDestroy();
  DrainQueue();
}

bool PointerReleaseUtil::Check() {
  WBASELIB::WAutoLock lock(&m_StateLock);
  if (m_bRunning.load() && !m_bStopping.load()) return true;
  if (m_bStopping.load()) return false;
  if (!StartThread()) return false;
  m_bRunning.store(true);
  return true;
}

bool PointerReleaseUtil::ReleaseComoponentPointerLater(IUnknown* pointer, void (*func)(IUnknown*)) {
  if (!m_bRunning.load() || m_bStopping.load()) {
    DESKTOP_LOG("PointerReleaseUtil::ReleaseComoponentPointerLater thread did not start.\n");
    return false;
  }
  if (!pointer) {
    DESKTOP_LOG("PointerReleaseUtil::ReleaseComoponentPointerLater instance invalid.\n");
    return false;
  }
  auto* info = new (std::nothrow) ReleaseInfo<IUnknown>{pointer, func};
  if (!info) return false;
  DESKTOP_LOG("PointerReleaseUtil::ReleaseComoponentPointerLater instance 0x%p.\n", static_cast<void*>(pointer));
  if (!PushMessage(kMsgRelease, kTypeComponent, reinterpret_cast<int64_t>(info))) {
    // Not queued: the caller keeps the component, only our record goes.
    delete info;
    DESKTOP_LOG("PointerReleaseUtil::ReleaseComoponentPointerLater queue full, not taken.\n");
    return false;
  }
  return true;
}

bool PointerReleaseUtil::ReleasePointerLater(void* pointer, void (*func)(void*)) {
  if (!m_bRunning.load() || m_bStopping.load() || !pointer) return false;
  auto* info = new (std::nothrow) ReleaseInfo<void>{pointer, func};
  if (!info) return false;
  if (!PushMessage(kMsgRelease, kTypePointer, reinterpret_cast<int64_t>(info))) {
    delete info;
    return false;
  }
  return true;
}

bool PointerReleaseUtil::PushMessage(uint32_t msgId, uint64_t type, int64_t payload) {
  HandlerMsg* msg = m_MsgPool.Alloc();
  if (!msg) return false;
  msg->msgId = msgId;
  msg->p1 = type;
  msg->p2 = payload;
  msg->p3 = 0;
  if (!m_ReleaseQueue.PushMsg(msg)) {
    m_MsgPool.Free(msg);
    return false;
  }
  return true;
}

void PointerReleaseUtil::Release() {
  OnDestroy();
  DrainQueue();
}

void PointerReleaseUtil::OnDestroy() {
  WBASELIB::WAutoLock lock(&m_StateLock);
  if (!m_bRunning.load()) return;
  DESKTOP_LOG("PointerReleaseUtil::OnDestroy Ready stop thread .\n");
  m_bStopping.store(true);
  // The stop request goes behind every queued release; a full queue drains,
  // so it is taken after a short wait.
  const int64_t stop_number = s_nStopCount.fetch_add(1);
  while (!PushMessage(kMsgStop, kTypeNone, stop_number)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The worker ends on the stop record; StopThread only joins it.
  StopThread();
  m_bRunning.store(false);
  m_bStopping.store(false);
}

void PointerReleaseUtil::DrainQueue() {
  // Requests that raced with the stop, queued behind it.
  while (HandlerMsg* msg = m_ReleaseQueue.PopMsg(0)) {
    if (msg->msgId == kMsgRelease) OnReleaseInstance(msg->p1, msg->p2);
    m_MsgPool.Free(msg);
  }
}

int PointerReleaseUtil::ThreadProcEx() {
  DESKTOP_LOG("PointerReleaseUtil::ThreadProcEx thread(%u) started.\n", ThreadNumber());
  for (;;) {
    HandlerMsg* msg = m_ReleaseQueue.PopMsg(INFINITE);
    if (!msg) continue;
    const uint32_t id = msg->msgId;
    OnReleaseInstance(msg->p1, msg->p2);
    m_MsgPool.Free(msg);
    if (id == kMsgStop) break;
  }
  DESKTOP_LOG("PointerReleaseUtil::ThreadProcEx thread(%u) exited.\n", ThreadNumber());
  return 0;
}

void PointerReleaseUtil::OnReleaseInstance(uint64_t type, int64_t payload) {
  DESKTOP_LOG("PointerReleaseUtil::OnReleaseInstance start type:%d, data:%ld, thread(%u).\n", static_cast<int>(type),
              static_cast<long>(payload), ThreadNumber());
  if (type == kTypeComponent) {
    auto* info = reinterpret_cast<ReleaseInfo<IUnknown>*>(payload);
    if (info && info->pointer) {
      DESKTOP_LOG("PointerReleaseUtil::OnReleaseInstance Com Pointer(0x%p) use func(%d).\n",
                  static_cast<void*>(info->pointer), info->func ? 1 : 0);
      if (info->func) {
        info->func(info->pointer);
      } else {
        info->pointer->Release();
      }
    }
    delete info;
  } else if (type == kTypePointer) {
    auto* info = reinterpret_cast<ReleaseInfo<void>*>(payload);
    if (info && info->pointer) {
      DESKTOP_LOG("PointerReleaseUtil::OnReleaseInstance Unknown Pointer(0x%p).\n", info->pointer);
      if (info->func) info->func(info->pointer);
    }
    delete info;
  }
  DESKTOP_LOG("PointerReleaseUtil::OnReleaseInstance exit type:%d, data:%ld, thread(%u) .\n", static_cast<int>(type),
              static_cast<long>(payload), ThreadNumber());
}
