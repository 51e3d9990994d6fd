#include "platform/notification_hub.h"

#include <cassert>
#include <unordered_map>
#include <utility>
#include <vector>

#include "baselib/thread_annotations.h"
#include "baselib/wlock.h"

namespace platform {

namespace internal {

struct NoticeObserver {
  std::string name;
  NotificationHub::Observer fn;
  bool active = true;  // loop's thread only
};

// The observers of one name. Shared with the deliveries running over it, so
// that ending the hub inside a delivery does not free the list under it.
struct ObserverList {
  std::vector<std::shared_ptr<NoticeObserver>> observers;
  // Deliveries running over this list (more than one when an observer runs
  // the loop). While any runs, ended registrations stay in place, marked
  // inactive, so the running loops' indexes stay valid; the last one out
  // removes them.
  int delivering = 0;
  bool has_ended = false;

  void RemoveEnded() {
    std::erase_if(observers, [](const std::shared_ptr<NoticeObserver>& o) { return !o->active; });
    has_ended = false;
  }
};

// The hub's state, shared by the hub, its tokens, its handles and the
// notices in flight. Everything but `loop` is touched on the loop's thread
// only; handles on other threads only reach `loop`.
struct NotificationHubCore {
  explicit NotificationHubCore(MainRunLoop::Handle l) : loop(std::move(l)) {}

  const MainRunLoop::Handle loop;
  bool alive = true;
  std::unordered_map<std::string, std::shared_ptr<ObserverList>> lists;

  void AssertLoopThread() const {
    assert((loop.IsLoopThread() || !loop.IsAlive()) && "the notification hub belongs to its loop's thread");
  }

  void Deliver(const Notice& notice) {
    if (!alive) return;
    auto it = lists.find(notice.name);
    if (it == lists.end()) return;
    std::shared_ptr<ObserverList> list = it->second;
    // Only those registered when the delivery starts; later ones are appended
    // behind `count`.
    const size_t count = list->observers.size();
    ++list->delivering;
    for (size_t i = 0; i < count && alive; ++i) {
      // Held for the call: the observer may end its own registration.
      std::shared_ptr<NoticeObserver> observer = list->observers[i];
      if (observer->active) observer->fn(notice);
    }
    if (--list->delivering == 0 && list->has_ended) {
      list->RemoveEnded();
      if (list->observers.empty() && alive) {
        auto again = lists.find(notice.name);
        if (again != lists.end() && again->second == list) lists.erase(again);
      }
    }
  }

  void Remove(const std::shared_ptr<NoticeObserver>& observer) {
    auto it = lists.find(observer->name);
    if (it == lists.end()) return;
    ObserverList& list = *it->second;
    if (list.delivering > 0) {
      list.has_ended = true;
      return;
    }
    std::erase(list.observers, observer);
    if (list.observers.empty()) lists.erase(it);
  }

  // A notice on its way: one allocation, which the loop's task holds by a
  // pointer small enough to be stored inside the task itself.
  struct Pending {
    std::weak_ptr<NotificationHubCore> core;
    Notice notice;
  };

  static bool Post(const MainRunLoop::Handle& loop, const std::weak_ptr<NotificationHubCore>& weak,
                   std::string name, NoticeInfo info) {
    if (weak.expired() || name.empty()) return false;
    auto pending = std::make_shared<Pending>(Pending{weak, Notice{std::move(name), std::move(info)}});
    return loop.Post([pending = std::move(pending)] {
      // The hub may have gone while the notice waited: then it is dropped.
      if (std::shared_ptr<NotificationHubCore> live = pending->core.lock()) live->Deliver(pending->notice);
    });
  }

  static NotificationHub::Token Add(const std::shared_ptr<NotificationHubCore>& core, std::string name,
                                    NotificationHub::Observer fn);
};

}  // namespace internal

namespace {

using internal::NotificationHubCore;
using internal::NoticeObserver;
using internal::ObserverList;

// The process-wide hub. Never destroyed, so threads still posting while the
// process exits find it intact.
struct DefaultRole {
  WBASELIB::WPlainLock mu;
  std::weak_ptr<NotificationHubCore> core GUARDED_BY(mu);
};
DefaultRole& HubRole() {
  static DefaultRole* role = new DefaultRole;
  return *role;
}

}  // namespace

NotificationHub::Token internal::NotificationHubCore::Add(const std::shared_ptr<NotificationHubCore>& core,
                                                          std::string name, NotificationHub::Observer fn) {
  if (!core || !core->alive || name.empty() || !fn) return {};
  core->AssertLoopThread();
  auto observer = std::make_shared<NoticeObserver>(NoticeObserver{name, std::move(fn)});
  std::shared_ptr<ObserverList>& list = core->lists[std::move(name)];
  if (!list) list = std::make_shared<ObserverList>();
  list->observers.push_back(observer);
  return NotificationHub::Token(core, std::move(observer));
}

// ---- Token ----

NotificationHub::Token& NotificationHub::Token::operator=(Token&& other) noexcept {
  if (this != &other) {
    Reset();
    core_ = std::move(other.core_);
    observer_ = std::move(other.observer_);
  }
  return *this;
}

void NotificationHub::Token::Reset() {
  if (!observer_) return;
  std::shared_ptr<NoticeObserver> observer = std::move(observer_);
  observer->active = false;
  if (std::shared_ptr<NotificationHubCore> core = core_.lock()) {
    core->AssertLoopThread();
    if (core->alive) core->Remove(observer);
  }
  core_.reset();
  // The observer's function dies here unless a delivery still holds it; then
  // it dies when that delivery lets go, on this same thread.
}

bool NotificationHub::Token::active() const {
  return observer_ && observer_->active && !core_.expired();
}

// ---- Handle ----

bool NotificationHub::Handle::Post(std::string name, NoticeInfo info) const {
  return NotificationHubCore::Post(loop_, core_, std::move(name), std::move(info));
}

NotificationHub::Token NotificationHub::Handle::AddObserver(std::string name, Observer observer) const {
  return NotificationHubCore::Add(core_.lock(), std::move(name), std::move(observer));
}

// ---- NotificationHub ----

NotificationHub::NotificationHub(MainRunLoop::Handle loop)
    : core_(std::make_shared<NotificationHubCore>(std::move(loop))) {
  core_->AssertLoopThread();
}

NotificationHub::~NotificationHub() {
  core_->AssertLoopThread();
  {
    DefaultRole& role = HubRole();
    WBASELIB::WAutoLock lock(&role.mu);
    if (role.core.lock() == core_) role.core.reset();
  }
  core_->alive = false;
  // Every registration ends here, on the loop's thread, so the observers'
  // functions die here too (unless a delivery under way holds one; it lets go
  // on this thread). A handle holding the core for a moment on another
  // thread then only ever frees empty lists.
  std::unordered_map<std::string, std::shared_ptr<ObserverList>> lists;
  lists.swap(core_->lists);
  for (auto& [name, list] : lists) {
    for (auto& observer : list->observers) observer->active = false;
  }
  lists.clear();
}

NotificationHub::Token NotificationHub::AddObserver(std::string name, Observer observer) {
  return NotificationHubCore::Add(core_, std::move(name), std::move(observer));
}

bool NotificationHub::Post(std::string name, NoticeInfo info) {
  return NotificationHubCore::Post(core_->loop, core_, std::move(name), std::move(info));
}

NotificationHub::Handle NotificationHub::GetHandle() const { return Handle(core_, core_->loop); }

bool NotificationHub::MakeDefault() {
  DefaultRole& role = HubRole();
  WBASELIB::WAutoLock lock(&role.mu);
  std::shared_ptr<NotificationHubCore> current = role.core.lock();
  if (current && current != core_) return false;
  role.core = core_;
  return true;
}

NotificationHub::Handle NotificationHub::Default() {
  DefaultRole& role = HubRole();
  std::shared_ptr<NotificationHubCore> core;
  {
    WBASELIB::WAutoLock lock(&role.mu);
    core = role.core.lock();
  }
  return core ? Handle(core, core->loop) : Handle();
}

}  // namespace platform
