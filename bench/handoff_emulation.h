// Baselines for the session echo benchmarks, on real loopback sockets.
//
// EmulatedLink: the session layer's threading model with nothing of the
// session layer in it. Each end has a socket thread (epoll and recv, as the
// socket layer's work thread), which queues what it read for the socket and
// posts a thread message to a working thread (the base library's WThread and
// its WMsgQueue, as the layer's TCP working thread); the working thread cuts
// messages (a 4-byte length head), queues an event per message in a
// SimpleMsgQueue and wakes the owner through a callback (a mutex and a
// condition variable, as the benchmarks' own owners do); the owner writes
// each message with one send() on its own thread, as Send does. What the
// layer does beyond this (packets, acks, sessions, pools of its own) is what
// separates the session echo from this floor.
//
// PerMessageEcho: raw TCP with the same 4-byte head, one send() per message
// on both ends, with no hand-off between threads (the echo thread reads and
// answers itself).
//
// EmulatedLink comes in two forms: each end with its own socket thread and
// working thread (as two processes), or both ends served by one of each (as
// one session layer serves both sessions of an echo in one process). Either
// form can also acknowledge as a type-0 TCP session must: the working thread
// writes an 8-byte ack frame after every third message it received, before
// it queues that message, and the other end's socket and working threads
// take it in; that shows how much of the layer's cost its own
// acknowledgement rule explains.
//
// All are made once per run and stay until the process ends.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "baselib/welement_allocator.h"
#include "baselib/wmsg_queue.h"
#include "baselib/wthread.h"

namespace benchsupport {

// A connected loopback pair without Nagle delay: {client, server}.
inline bool LoopbackPair(int* client, int* server) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bool ok = bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && listen(listener, 1) == 0;
  *client = ok ? socket(AF_INET, SOCK_STREAM, 0) : -1;
  ok = ok && *client >= 0 && connect(*client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  *server = ok ? accept(listener, nullptr, nullptr) : -1;
  close(listener);
  if (*server < 0) return false;
  const int on = 1;
  setsockopt(*client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(*server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return true;
}

inline bool SendWhole(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

inline bool RecvWhole(int fd, uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t n = recv(fd, data, length, 0);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// The top bit of a frame's length head marks an ack frame.
constexpr uint32_t kAckFrame = 0x80000000u;

// One message with its head in one buffer, written with one send().
class Framer {
 public:
  bool Send(int fd, const uint8_t* data, uint32_t length, uint32_t flags = 0) {
    std::lock_guard<std::mutex> hold(mutex_);
    buffer_.resize(4 + static_cast<size_t>(length));
    const uint32_t head = htonl(length | flags);
    std::memcpy(buffer_.data(), &head, 4);
    std::memcpy(buffer_.data() + 4, data, length);
    return SendWhole(fd, buffer_.data(), buffer_.size());
  }
  // An 8-byte ack frame (as a session's data ack) carrying `number`.
  bool SendAck(int fd, uint32_t number) {
    const uint32_t value = htonl(number);
    return Send(fd, reinterpret_cast<const uint8_t*>(&value), 4, kAckFrame);
  }

 private:
  std::mutex mutex_;
  std::vector<uint8_t> buffer_;
};

// Cuts a byte stream into messages; `on_message` gets (data, size) or, when
// it takes a third argument, (data, size, is_ack).
class Cutter {
 public:
  template <class OnMessage>
  void Feed(const uint8_t* data, size_t length, OnMessage&& on_message) {
    held_.insert(held_.end(), data, data + length);
    size_t used = 0;
    while (held_.size() - used >= 4) {
      uint32_t head = 0;
      std::memcpy(&head, held_.data() + used, 4);
      head = ntohl(head);
      const size_t size = head & ~kAckFrame;
      if (held_.size() - used - 4 < size) break;
      if constexpr (std::is_invocable_v<OnMessage, const uint8_t*, size_t, bool>) {
        on_message(held_.data() + used + 4, size, (head & kAckFrame) != 0);
      } else {
        on_message(held_.data() + used + 4, size);
      }
      used += 4 + size;
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(used));
  }

 private:
  std::vector<uint8_t> held_;
};

class EmulatedHub;

// One end of a connection: the socket's queue of what was read, the cutter,
// the event queue and the owner's doorbell. Its hub reads and cuts for it.
class EmulatedEnd {
 public:
  struct Chunk {
    uint32_t length;
    uint8_t bytes[64 * 1024];
  };
  struct Event {
    std::vector<uint8_t> data;
  };
  using OnReady = void (*)(void* owner);

  // `acked`: acknowledge every third message received (see the top).
  EmulatedEnd(int fd, OnReady on_ready, void* owner, bool acked = false)
      : fd_(fd), on_ready_(on_ready), owner_(owner), acked_(acked) {}
  ~EmulatedEnd() {
    while (Chunk* c = chunks_.PopMsg()) chunk_pool_.Free(c);
    while (Event* e = events_.PopMsg()) event_pool_.Free(e);
  }
  int fd() const { return fd_; }

  // The owner's side.
  bool Send(const uint8_t* data, uint32_t length) { return framer_.Send(fd_, data, length); }
  Event* TakeEvent() { return events_.PopMsg(); }
  void FreeEvent(Event* event) { event_pool_.Free(event); }

  // The socket thread: one read into the socket's queue; false when the
  // connection ended.
  bool Read() {
    Chunk* chunk = chunk_pool_.Alloc();
    const ssize_t n = recv(fd_, chunk->bytes, sizeof chunk->bytes, MSG_DONTWAIT);
    if (n <= 0) {
      chunk_pool_.Free(chunk);
      return n < 0;
    }
    chunk->length = static_cast<uint32_t>(n);
    while (!chunks_.PushMsg(chunk)) std::this_thread::yield();
    return true;
  }
  // The working thread: cuts what was read into events for the owner.
  void Work() {
    while (Chunk* chunk = chunks_.PopMsg()) {
      cutter_.Feed(chunk->bytes, chunk->length, [this](const uint8_t* data, size_t size, bool ack) {
        // An ack frame only frees the sender's buffer: nothing for the owner.
        if (ack) return;
        if (acked_ && ++unacked_ == 3) {
          unacked_ = 0;
          framer_.SendAck(fd_, ++received_);
        }
        Event* event = event_pool_.Alloc();
        event->data.assign(data, data + size);
        uint32_t count = 0;
        while (!events_.PushMsg(event, &count)) std::this_thread::yield();
        on_ready_(owner_);
      });
      chunk_pool_.Free(chunk);
    }
  }

 private:
  int fd_;
  OnReady on_ready_;
  void* owner_;
  bool acked_;
  // Working thread only.
  int unacked_ = 0;
  uint32_t received_ = 0;
  WBASELIB::WElementAllocator<Chunk> chunk_pool_{16};
  WBASELIB::SimpleMsgQueue<Chunk> chunks_{1000};
  WBASELIB::WElementAllocator<Event> event_pool_{64};
  WBASELIB::SimpleMsgQueue<Event> events_{1000};
  Cutter cutter_;
  Framer framer_;
};

// A socket thread (epoll and recv, as the socket layer's work thread) and a
// working thread (a WThread told by thread messages) serving the ends
// added to it.
class EmulatedHub {
 public:
  EmulatedHub() : worker_(this) { epoll_ = epoll_create1(EPOLL_CLOEXEC); }
  // Before Start only.
  void Add(EmulatedEnd* end) {
    ends_.push_back(end);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u32 = static_cast<uint32_t>(ends_.size() - 1);
    epoll_ctl(epoll_, EPOLL_CTL_ADD, end->fd(), &ev);
  }
  void Start() {
    worker_.StartThread();
    socket_thread_ = std::thread([this] { SocketLoop(); });
  }

 private:
  static constexpr uint32_t kMsgSocket = 300;

  class Worker : public WBASELIB::WThread {
   public:
    explicit Worker(EmulatedHub* hub) : hub_(hub) {}
    int ThreadProcEx() override {
      WBASE_MSG msg{};
      for (;;) {
        const int wait = WaitForThreadMsg(50, &msg);
        if (wait == WBASELIB::WTHREAD_WAIT_STOP) return 0;
        if (wait != WBASELIB::WTHREAD_WAIT_MSG) continue;
        do {
          if (msg.message == WBASELIB::WTHREAD_MSG_STOP) return 0;
          hub_->ends_[static_cast<size_t>(msg.lParam)]->Work();
        } while (PeekMessage(&msg));
      }
    }

   private:
    EmulatedHub* hub_;
  };

  void SocketLoop() {
    for (;;) {
      epoll_event ev[4];
      const int n = epoll_wait(epoll_, ev, 4, 50);
      for (int i = 0; i < n; ++i) {
        const uint32_t index = ev[i].data.u32;
        // The working thread is told per read, as the socket layer
        // announces each of its events.
        if (ends_[index]->Read()) WBASELIB::WThread::PostThreadMessage(&worker_, kMsgSocket, 0, index);
      }
    }
  }

  int epoll_ = -1;
  std::vector<EmulatedEnd*> ends_;
  Worker worker_;
  std::thread socket_thread_;
};

// An owner that sleeps until its end announces events.
class Doorbell {
 public:
  static void Ring(void* self) {
    auto* bell = static_cast<Doorbell*>(self);
    {
      std::lock_guard<std::mutex> hold(bell->mutex_);
      bell->rung_ = true;
    }
    bell->cv_.notify_one();
  }
  // Waits up to `limit` for a ring since the last call.
  void Wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    cv_.wait_for(hold, limit, [this] { return rung_; });
    rung_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool rung_ = false;
};

// Two emulated ends on one loopback connection; the server end's owner
// sends every message back. `shared`: one socket thread and one working
// thread serve both ends, as one session layer serves both sessions of an
// echo in one process; otherwise each end has its own, as two processes.
class EmulatedLink {
 public:
  static EmulatedLink& Get(bool shared, bool acked = false) {
    if (acked) {
      static EmulatedLink* own = new EmulatedLink(false, true);
      static EmulatedLink* one = new EmulatedLink(true, true);
      return shared ? *one : *own;
    }
    static EmulatedLink* own = new EmulatedLink(false, false);
    static EmulatedLink* one = new EmulatedLink(true, false);
    return shared ? *one : *own;
  }
  bool ok() const { return client_ != nullptr; }
  // The client's owner side.
  bool Send(const uint8_t* data, uint32_t length) { return client_->Send(data, length); }
  // Takes `count` echoes; false on a 10 s stall. Adds their bytes.
  bool Receive(int count, uint64_t* bytes) {
    auto last = std::chrono::steady_clock::now();
    while (count > 0) {
      bool got = false;
      while (count > 0) {
        EmulatedEnd::Event* event = client_->TakeEvent();
        if (event == nullptr) break;
        *bytes += event->data.size();
        client_->FreeEvent(event);
        --count;
        got = true;
      }
      if (got) {
        last = std::chrono::steady_clock::now();
      } else if (count > 0) {
        if (std::chrono::steady_clock::now() - last > std::chrono::seconds(10)) return false;
        client_bell_.Wait(std::chrono::milliseconds(1));
      }
    }
    return true;
  }

 private:
  EmulatedLink(bool shared, bool acked) {
    int client = -1;
    int server = -1;
    if (!LoopbackPair(&client, &server)) return;
    server_ = new EmulatedEnd(server, &Doorbell::Ring, &server_bell_, acked);
    client_ = new EmulatedEnd(client, &Doorbell::Ring, &client_bell_, acked);
    EmulatedHub* server_hub = new EmulatedHub();
    EmulatedHub* client_hub = shared ? server_hub : new EmulatedHub();
    server_hub->Add(server_);
    client_hub->Add(client_);
    server_hub->Start();
    if (!shared) client_hub->Start();
    std::thread([this] {
      for (;;) {
        server_bell_.Wait(std::chrono::milliseconds(50));
        while (EmulatedEnd::Event* event = server_->TakeEvent()) {
          server_->Send(event->data.data(), static_cast<uint32_t>(event->data.size()));
          server_->FreeEvent(event);
        }
      }
    }).detach();
  }
  Doorbell server_bell_;
  Doorbell client_bell_;
  EmulatedEnd* server_ = nullptr;
  EmulatedEnd* client_ = nullptr;
};

// Raw TCP, 4-byte heads, one send() per message on both ends.
class PerMessageEcho {
 public:
  static PerMessageEcho& Get() {
    static PerMessageEcho* echo = new PerMessageEcho();
    return *echo;
  }
  bool ok() const { return client_ >= 0; }
  bool Send(const uint8_t* data, uint32_t length) { return framer_.Send(client_, data, length); }
  // Reads `count` whole messages of `size` bytes.
  bool Receive(int count, uint32_t size) {
    in_.resize(4 + static_cast<size_t>(size));
    for (int i = 0; i < count; ++i) {
      if (!RecvWhole(client_, in_.data(), in_.size())) return false;
    }
    return true;
  }

 private:
  PerMessageEcho() {
    int server = -1;
    if (!LoopbackPair(&client_, &server)) {
      client_ = -1;
      return;
    }
    std::thread([server] {
      Framer framer;
      Cutter cutter;
      std::vector<uint8_t> buf(256 * 1024);
      for (;;) {
        const ssize_t n = recv(server, buf.data(), buf.size(), 0);
        if (n <= 0) return;
        cutter.Feed(buf.data(), static_cast<size_t>(n), [&](const uint8_t* data, size_t size) {
          framer.Send(server, data, static_cast<uint32_t>(size));
        });
      }
    }).detach();
  }
  int client_ = -1;
  Framer framer_;
  std::vector<uint8_t> in_;
};

}  // namespace benchsupport
