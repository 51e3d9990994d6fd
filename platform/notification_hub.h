// The application's notification hub: named notices ("AppLanguageChanged",
// "ZVAudioOutputVolumeChangeNofication", ...) posted from any thread and
// delivered to the observers of that name on the main run loop's thread.
//
//   platform::NotificationHub hub(loop.GetHandle());   // on the loop's thread
//   hub.MakeDefault();
//   platform::NotificationHub::Token token = hub.AddObserver(
//       "AppLanguageChanged", [this](const platform::Notice&) { languageChanged(); });
//   ...
//   platform::NotificationHub::Default().Post("AppLanguageChanged");  // any thread
//
// Delivery: every post is queued on the loop and delivered on a later pass,
// also when posted on the loop's thread, so an observer never runs inside
// the poster's call and never on the poster's thread. Notices from one
// thread are delivered in the order that thread posted them (the loop is
// FIFO); notices of different threads interleave in the order they reached
// the loop. A notice goes to the observers registered for its name when its
// delivery starts, in the order they registered; one registered during a
// delivery sees the next notice, not this one.
//
// Ownership and lifetime: the hub owns its observers; a Token owns one
// registration, and destroying (or Reset()) the token ends it at once, also
// from inside a delivery (its own included): from then on that observer is
// never called, not even for the rest of a delivery already under way. A
// Handle is a copyable reference for posting that may outlive the hub: once
// the hub is destroyed its posts are refused, and notices already queued are
// dropped when their turn comes. Observers' functions are destroyed on the
// loop's thread.
//
// Threads: construct and destroy the hub, add observers and destroy tokens
// on the loop's thread (asserted in debug builds). Post() and every Handle
// operation except AddObserver are for any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/main_run_loop.h"

namespace platform {

// The application's activity, posted by the user-interface layer when the
// application stops, or starts again, being the one the person works in
// (its windows lose or gain the keyboard focus of the desktop).
inline constexpr char kApplicationWillResignActive[] = "ApplicationWillResignActive";
inline constexpr char kApplicationDidBecomeActive[] = "ApplicationDidBecomeActive";

namespace internal {
struct NotificationHubCore;
struct NoticeObserver;
}  // namespace internal

// One value of a notice's payload: small values only, copied with the
// notice, so nothing of the poster's is shared with the main thread.
using NoticeValue = std::variant<bool, int64_t, double, std::string>;
// A notice's payload, by key (the role of a user-information dictionary).
using NoticeInfo = std::map<std::string, NoticeValue, std::less<>>;

struct Notice {
  std::string name;
  NoticeInfo info;

  // The value of `key` when it is there and holds a T; nullptr otherwise.
  template <typename T>
  const T* Get(std::string_view key) const {
    auto it = info.find(key);
    return it == info.end() ? nullptr : std::get_if<T>(&it->second);
  }
};

class NotificationHub {
 public:
  using Observer = std::function<void(const Notice&)>;

  // One observer's registration; ends when destroyed. Move-only. Loop's
  // thread only. May outlive the hub (then it does nothing).
  class Token {
   public:
    Token() = default;
    ~Token() { Reset(); }
    Token(Token&& other) noexcept = default;
    Token& operator=(Token&& other) noexcept;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

    // Ends the registration now; the observer is never called again.
    void Reset();
    // True while the registration holds (false after Reset() or once the hub
    // is destroyed).
    bool active() const;

   private:
    friend struct internal::NotificationHubCore;
    Token(std::weak_ptr<internal::NotificationHubCore> core, std::shared_ptr<internal::NoticeObserver> observer)
        : core_(std::move(core)), observer_(std::move(observer)) {}
    std::weak_ptr<internal::NotificationHubCore> core_;
    std::shared_ptr<internal::NoticeObserver> observer_;
  };

  // A reference to a hub that may outlive it. Empty (default-constructed)
  // handles and handles of a destroyed hub refuse everything.
  class Handle {
   public:
    Handle() = default;
    // Queues `name` with `info` for delivery on the hub's loop. False (and
    // nothing delivered) when the hub or its loop is gone. Any thread.
    bool Post(std::string name, NoticeInfo info = {}) const;
    // As NotificationHub::AddObserver; an inactive token when the hub is
    // gone. Loop's thread only.
    [[nodiscard]] Token AddObserver(std::string name, Observer observer) const;
    bool IsAlive() const { return !core_.expired(); }

   private:
    friend class NotificationHub;
    Handle(std::weak_ptr<internal::NotificationHubCore> core, MainRunLoop::Handle loop)
        : core_(std::move(core)), loop_(std::move(loop)) {}
    std::weak_ptr<internal::NotificationHubCore> core_;
    // The hub's loop, kept here so that posting takes no hold on the hub.
    MainRunLoop::Handle loop_;
  };

  // A hub delivering on `loop`'s thread; construct it on that thread.
  explicit NotificationHub(MainRunLoop::Handle loop);
  // Ends every registration and drops notices not yet delivered; gives up
  // the default role. Loop's thread only; allowed inside a delivery.
  ~NotificationHub();
  NotificationHub(const NotificationHub&) = delete;
  NotificationHub& operator=(const NotificationHub&) = delete;

  // Calls `observer` on the loop's thread for every notice named `name`
  // delivered while the returned token lives. An empty name or observer
  // gives an inactive token. Loop's thread only.
  [[nodiscard]] Token AddObserver(std::string name, Observer observer);
  // See Handle::Post. Any thread.
  bool Post(std::string name, NoticeInfo info = {});

  Handle GetHandle() const;

  // Makes this hub the process-wide one that Default() returns. False when
  // another living hub holds the role. The role ends with the hub.
  bool MakeDefault();
  // The process-wide hub; an empty handle when there is none. Any thread.
  static Handle Default();

 private:
  std::shared_ptr<internal::NotificationHubCore> core_;
};

}  // namespace platform
