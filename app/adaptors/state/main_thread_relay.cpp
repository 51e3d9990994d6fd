#include "app/adaptors/state/main_thread_relay.h"

#include <utility>

#include "app/models/models_log.h"
#include "platform/main_run_loop.h"

namespace zvadaptors {

namespace {

// True where a delegate may be called at once: the main loop's thread, or
// anywhere when the process has no main loop.
bool CanCallHere(const platform::MainRunLoop::Handle& main) {
  return !main.IsAlive() || main.IsLoopThread();
}

}  // namespace

void MainThreadRelay::Deliver(std::function<void()> call, const char* what) {
  const platform::MainRunLoop::Handle main = platform::MainRunLoop::Main();
  if (CanCallHere(main) && m_pQueued->load() == 0) {
    call();
    return;
  }
  std::shared_ptr<std::atomic<size_t>> queued = m_pQueued;
  queued->fetch_add(1);
  const bool posted = main.Post([queued, call = std::move(call)] {
    queued->fetch_sub(1);
    call();
  });
  if (!posted) {
    queued->fetch_sub(1);
    zvmodels::ModelsLog("%s: the main run loop refused the report, dropped", what);
  }
}

bool MainThreadRelay::Ask(const std::function<bool()>& ask, bool fallback, const char* what) {
  if (CanCallHere(platform::MainRunLoop::Main())) return ask();
  zvmodels::ModelsLog("%s: reported off the main thread, answered %d without asking the window", what,
                      fallback ? 1 : 0);
  return fallback;
}

}  // namespace zvadaptors
