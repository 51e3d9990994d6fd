#include "logging/request_task.h"

#include <algorithm>
#include <cstdio>

namespace RUDA {
namespace {

// A diagnostic for the developer: on the console of debug builds only, so
// that a release program's standard output stays its own.
void PrintTaskNotFound() {
#ifndef NDEBUG
  std::fputs("CMainThreadWndProcess::OnMessage Not Found Task .\n", stdout);
  std::fflush(stdout);
#endif
}

}  // namespace

void destroyRequestTask(IRequestTask* task) { delete task; }

CRequestTaskMgr* CRequestTaskMgr::getInstance() {
  static CRequestTaskMgr instance;
  return &instance;
}

void CRequestTaskMgr::addTask(IRequestTask* task, uint32_t key) {
  if (!task) return;
  WBASELIB::WAutoLock lock(&m_lock);
  if (key != 0) {
    m_taskKeys[task->getTaskId()] = key;
    m_keyTasks[key] = task;
  } else {
    m_tasks.push_back(task);
  }
}

IRequestTask* CRequestTaskMgr::getTask(uint32_t taskId) {
  WBASELIB::WAutoLock lock(&m_lock);
  auto key = m_taskKeys.find(taskId);
  if (key != m_taskKeys.end()) {
    auto task = m_keyTasks.find(key->second);
    if (task != m_keyTasks.end()) return task->second;
  }
  auto it = std::find_if(m_tasks.begin(), m_tasks.end(),
                         [taskId](IRequestTask* t) { return t->getTaskId() == taskId; });
  return it == m_tasks.end() ? nullptr : *it;
}

void CRequestTaskMgr::finishTask(IRequestTask* task) {
  if (!task) return;
  WBASELIB::WAutoLock lock(&m_lock);
  const uint32_t id = task->getTaskId();
  auto remove_from_list = [&] {
    auto it = std::find_if(m_tasks.begin(), m_tasks.end(), [id](IRequestTask* t) { return t->getTaskId() == id; });
    if (it != m_tasks.end()) m_tasks.erase(it);
  };
  auto key = m_taskKeys.find(id);
  if (key == m_taskKeys.end()) {
    remove_from_list();
  } else if (key->second != 0) {
    m_keyTasks.erase(key->second);
    m_taskKeys.erase(key);
  } else {
    remove_from_list();
    m_taskKeys.erase(key);
  }
}

IRequestTask* CRequestTaskMgr::takeTask(uint32_t taskId) {
  WBASELIB::WAutoLock lock(&m_lock);  // recursive: held across both steps
  IRequestTask* task = getTask(taskId);
  finishTask(task);
  return task;
}

bool CMainThreadWndProcess::OnMessage(uint32_t msgId, uint64_t wParam, int64_t lParam) {
  if (msgId != kRunRequestTaskMsg || wParam == 0) return false;
  // The task leaves the registry before it runs: a nested run loop inside
  // run() that sees the same message again then finds nothing, instead of
  // running and deleting the task a second time.
  IRequestTask* task = CRequestTaskMgr::getInstance()->takeTask(static_cast<uint32_t>(wParam));
  if (!task) {
    PrintTaskNotFound();
    return false;
  }
  if (task->getTaskState() != 0) {
    PrintTaskNotFound();
    destroyRequestTask(task);
    return false;
  }
  task->run();
  destroyRequestTask(task);
  return true;
}

}  // namespace RUDA

void RunOnUiThreadHelper::runOnUiThread(const std::vector<Value>& args) {
  if (args.size() != 3) return;
  const uint64_t* msg_id = std::get_if<uint64_t>(&args[0]);
  const uint64_t* task_id = std::get_if<uint64_t>(&args[1]);
  void* const* process = std::get_if<void*>(&args[2]);
  if (!msg_id || !task_id || !process || !*process) return;
  static_cast<RUDA::CMainThreadWndProcess*>(*process)->OnMessage(static_cast<uint32_t>(*msg_id),
                                                                 static_cast<uint32_t>(*task_id), 0);
}
