/*
 * Runs queued tasks on one thread: Post appends under the lock and wakes Run, which takes the
 * front task and calls it with the lock released, so a task may itself Post.
 */
#include "app/ui/meeting/share/serial_worker.h"

#include <pthread.h>

#include <utility>

namespace zvmeeting {

SerialWorker::SerialWorker(std::string name) : name_(std::move(name)) {
  thread_ = std::thread([this] { Run(); });
}

SerialWorker::~SerialWorker() {
  {
    WBASELIB::WAutoLock hold(&lock_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SerialWorker::Post(std::function<void()> task) {
  {
    WBASELIB::WAutoLock hold(&lock_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void SerialWorker::Run() {
  // Linux refuses thread names longer than 15 characters plus the terminator.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  for (;;) {
    std::function<void()> task;
    {
      WBASELIB::WAutoLock hold(&lock_);
      while (tasks_.empty() && !quit_) wake_.wait(lock_);
      if (tasks_.empty()) return;  // quitting, nothing left
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace zvmeeting
