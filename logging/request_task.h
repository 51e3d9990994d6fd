// Request tasks: units of work registered by id and run later on the main
// thread.
//
// CRequestTaskMgr is the process-wide registry. A task is found either
// through a key (task id -> key -> task) or, without a key, in a plain list.
// Registered tasks are owned by the registry's users: CMainThreadWndProcess
// takes a task out of the registry, runs it (when its state is 0) and deletes
// it. RunOnUiThreadHelper turns a boxed (message id, task id, window process)
// triple into a CMainThreadWndProcess::OnMessage call. Tasks still registered
// when the process exits are not deleted.
//
// Threads: the registry's operations may be called from any thread; each holds
// the registry's lock for its whole duration. OnMessage and runOnUiThread run
// on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <variant>
#include <vector>

#include "baselib/wlock.h"

namespace RUDA {

class IRequestTask {
 public:
  explicit IRequestTask(uint32_t taskId, int32_t taskState = 0) : m_taskId(taskId), m_taskState(taskState) {}
  virtual ~IRequestTask() = default;
  IRequestTask(const IRequestTask&) = delete;
  IRequestTask& operator=(const IRequestTask&) = delete;

  // Performs the task; main thread.
  virtual void run() = 0;

  uint32_t getTaskId() const { return m_taskId; }
  // 0: ready to run. Any thread.
  int32_t getTaskState() const { return m_taskState.load(std::memory_order_acquire); }
  void setTaskState(int32_t state) { m_taskState.store(state, std::memory_order_release); }

 protected:
  const uint32_t m_taskId;
  std::atomic<int32_t> m_taskState;
};

// Deletes the task; nothing for null.
void destroyRequestTask(IRequestTask* task);

class CRequestTaskMgr {
 public:
  // Created on first use, destroyed at process exit.
  static CRequestTaskMgr* getInstance();

  // Registers a task. With a key other than 0 it is found through the key;
  // with key 0 it goes to the list and is found by its id. Null is ignored.
  void addTask(IRequestTask* task, uint32_t key = 0);

  // The task with this id: through its key when the id has a key that names
  // a task, else the first task of the list with the id; null when none.
  IRequestTask* getTask(uint32_t taskId);

  // Removes the task's entries (not the task itself): its key's entries when
  // the id has a key other than 0, else the first list entry with its id.
  // Nothing for null.
  void finishTask(IRequestTask* task);

  // getTask and finishTask in one step: the caller alone holds the task.
  IRequestTask* takeTask(uint32_t taskId);

 private:
  CRequestTaskMgr() = default;
  ~CRequestTaskMgr() = default;

  WBASELIB::WLock m_lock;
  std::list<IRequestTask*> m_tasks;
  std::map<uint32_t, uint32_t> m_taskKeys;         // task id -> key
  std::map<uint32_t, IRequestTask*> m_keyTasks;    // key -> task
};

class CMainThreadWndProcess {
 public:
  // The message that runs a registered request task; the first value is the
  // task id.
  static constexpr uint32_t kRunRequestTaskMsg = 101;

  // Main thread. True when a task ran. A task that is missing or not ready
  // (state other than 0) is not run; the line
  // "CMainThreadWndProcess::OnMessage Not Found Task ." goes to the standard
  // output, and a task that is not ready is removed and deleted.
  bool OnMessage(uint32_t msgId, uint64_t wParam, int64_t lParam);
};

}  // namespace RUDA

class RunOnUiThreadHelper {
 public:
  // One boxed value: a number or a pointer.
  using Value = std::variant<uint64_t, void*>;

  // Main thread. Takes exactly (message id, task id, CMainThreadWndProcess*)
  // and calls OnMessage(message id, task id, 0), both numbers cut to 32 bits.
  // Any other shape, or a null window process, is ignored.
  void runOnUiThread(const std::vector<Value>& args);
};
