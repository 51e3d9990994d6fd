// One running client per user. The first start listens on a local socket
// in the user's runtime folder; a later start connects to it, hands over
// what it was started with (a launch link, or nothing: "come to the
// front") and exits. A socket file left behind by an instance that crashed
// is found dead (nobody accepts on it) and replaced, so the next start
// still becomes the instance.
//
//   SingleInstance instance(SingleInstance::DefaultFolder());
//   std::string error;
//   switch (instance.Start(InstanceMessage::Link(link), 1000, &error)) {
//     case SingleInstance::Role::kForwarded: return 0;   // the running one has it
//     case SingleInstance::Role::kFailed: ...            // error says why
//     case SingleInstance::Role::kPrimary: break;        // we are the instance
//   }
//   instance.SetReceiver([&](const InstanceMessage& m) { ... });  // main thread
//
// Starts are serialised by a lock file next to the socket, held while a
// start decides (connect, or replace the socket and listen), so two starts
// at the same moment never both become the instance. The decision comes in
// two steps, so that a later start hands over its link before it makes a
// user interface at all: Begin (no Qt needed) connects and hands over, or
// keeps the lock; Listen, once Qt's application exists, takes the socket
// and lets the lock go. Start does both.
//
// The instance listens with plain local-socket calls (Qt's network module,
// and the libraries it brings, stay out of the start) on a thread of its
// own, which reads each later start's message, answers it and posts it to
// the main thread: a later start waits a bounded time for its answer, and
// a main thread busy for longer (a start under way, a loaded machine) must
// not make it give up and run a second client beside this one.
//
// Wire format, start to instance: 4-byte big-endian length, then the
// message ("link\n<link>" or "reopen\n"); the instance answers "ok\n" once
// the message is queued. Messages over kMaxMessageBytes are refused.
//
// Threads: construct, Start and receive on the thread that runs Qt's event
// loop (the main thread); the listening thread lives from Listen to the
// destructor and touches nothing of the object but its descriptors.
#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <thread>

namespace zvshell {

struct InstanceMessage {
  enum class Kind { kReopen, kLink };
  Kind kind = Kind::kReopen;
  std::string link;

  static InstanceMessage Reopen() { return {}; }
  static InstanceMessage Link(std::string link) { return {Kind::kLink, std::move(link)}; }
  std::string Encode() const;
  // Nothing for an unknown kind.
  static bool Decode(const std::string& bytes, InstanceMessage* out);
};

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  static constexpr size_t kMaxMessageBytes = 512 * 1024;
  enum class Role { kPrimary, kForwarded, kFailed };

  // "$XDG_RUNTIME_DIR/zorvex", else "/tmp/zorvex-<uid>".
  static std::string DefaultFolder();

  explicit SingleInstance(std::string folder, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Becomes the instance, or hands `message` to the running one within
  // `timeout_ms`. kFailed (with `error`) when the folder cannot be made or
  // used, or the running instance did not take the message in time.
  Role Start(const InstanceMessage& message, int timeout_ms, std::string* error);
  // The first step: kForwarded once the running instance took `message`;
  // kPrimary when none runs (the start lock is then held until Listen or
  // destruction); kFailed as Start.
  Role Begin(const InstanceMessage& message, int timeout_ms, std::string* error);
  // The second step after Begin answered kPrimary (a QCoreApplication must
  // exist): replaces a stale socket file, listens (the socket file only
  // for this user) on the listening thread, releases the lock.
  bool Listen(std::string* error);

  // Called on the main thread with each message a later start handed over.
  void SetReceiver(std::function<void(const InstanceMessage&)> receiver) { receiver_ = std::move(receiver); }

  const std::string& socket_path() const { return socket_path_; }
  const std::string& folder() const { return folder_; }

 private:
  // The listening thread: accepts, reads, answers and posts until stop_fd_
  // is signalled.
  void ListenLoop();
  void Deliver(const InstanceMessage& message);

  std::string folder_;
  std::string socket_path_;
  int lock_fd_ = -1;    // held from Begin's kPrimary until Listen
  int listen_fd_ = -1;  // from Listen on; read by the listening thread
  int stop_fd_ = -1;    // an eventfd that ends the listening thread
  std::thread listener_;
  std::function<void(const InstanceMessage&)> receiver_;  // main thread only
};

}  // namespace zvshell
