// One running client per user. The first start listens on a local socket
// in the user's runtime folder; a later start connects to it, hands over
// what it was started with (a launch link, or nothing: "come to the
// front") and exits. A socket file left behind by an instance that crashed
// is found dead (nobody accepts on it) and replaced, so the next start
// still becomes the instance.
//
//   SingleInstance instance(SingleInstance::DefaultFolder());
//   std::string error;
//   switch (instance.Start(InstanceMessage::Link(link), kInstanceHandOverMs, &error)) {
//     case SingleInstance::Role::kForwarded: return 0;   // the running one has it
//     case SingleInstance::Role::kNotTaken: return 1;    // one runs but took nothing; error says why
//     case SingleInstance::Role::kFailed: ...            // no check possible; error says why
//     case SingleInstance::Role::kPrimary: break;        // we are the instance
//   }
//   instance.SetReceiver([&](const InstanceMessage& m) { ... });  // main thread
//
// A start becomes the instance only when nobody listens and it holds the
// lock file next to the socket, which it keeps while it decides and until
// it listens, so two starts at the same moment never both become the
// instance; a later start that finds the lock held waits for the listening
// one and hands over to it (see instance_hand_over.h). The decision comes
// in two steps, so that a later start hands over its link before it makes a
// user interface at all: Begin (no Qt needed) connects and hands over, or
// keeps the lock; Listen, once Qt's application exists, takes the socket
// and lets the lock go. Start does both.
//
// The instance takes later starts on a thread of its own, which answers
// each as soon as its message is queued for the main thread: however busy
// the main thread is (a login under way, a message being shown), a burst of
// starts is answered at once and none is left to time out.
//
// Wire format, start to instance: 4-byte big-endian length, then the
// message ("link\n<link>" or "reopen\n"); the instance answers "ok\n" once
// the message is queued. Messages over kMaxMessageBytes are refused.
//
// A start that comes once the program has begun to quit must not be told
// "ok": the ending program would take its link into its shutdown and lose
// it. StopListeningOnQuit stops listening as soon as the application
// carries out a quit request; a start from then on becomes the next
// program and acts on its link itself.
//
// Threads: construct, Start, Listen, StopListening, StopListeningOnQuit
// and receive on the thread that runs Qt's event loop (the main thread);
// the accepting thread is the object's own.
#pragma once

#include <QObject>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/instance_hand_over.h"
#include "baselib/wlock.h"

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
  static constexpr size_t kMaxMessageBytes = kMaxInstanceMessageBytes;
  // kNotTaken: an instance runs (or starts), but did not take the message
  // in time; this start must not become a second one. kFailed: the folder
  // cannot be used, so no start can check for an instance.
  enum class Role { kPrimary, kForwarded, kNotTaken, kFailed };

  // "$XDG_RUNTIME_DIR/zorvex", else "/tmp/zorvex-<uid>".
  static std::string DefaultFolder();

  explicit SingleInstance(std::string folder, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Becomes the instance, or hands `message` to the running one, trying
  // for up to `timeout_ms`. kNotTaken or kFailed (with `error`) as above.
  Role Start(const InstanceMessage& message, int timeout_ms, std::string* error);
  // The first step: kForwarded once the running instance took `message`;
  // kPrimary when none runs (the start lock is then held until Listen or
  // destruction); kNotTaken and kFailed as Start.
  Role Begin(const InstanceMessage& message, int timeout_ms, std::string* error);
  // The second step after Begin answered kPrimary (a QCoreApplication must
  // exist): replaces a stale socket file, listens (the socket file only
  // for this user), releases the lock.
  bool Listen(std::string* error);
  // Takes no more starts: removes the socket (a later start then becomes
  // the next instance) and ends the accepting thread; messages it already
  // took reach the receiver (or wait for one) before it returns, also
  // when the loop they were queued on has ended. The destructor does it too.
  void StopListening();
  // Stops listening (as StopListening) the moment the application carries
  // out a quit request (QEvent::Quit: quit(), the session or platform
  // ending it, the last window closing), before its loop ends. While the
  // application weighs the request, later starts are refused without "ok"
  // and try again; a refused quit (a window that will not close) leaves the
  // instance listening. A loop ended by QCoreApplication::exit does not
  // pass here: call StopListening before it.
  void StopListeningOnQuit();

  // Messages taken before a receiver is set wait for it.
  void SetReceiver(std::function<void(const InstanceMessage&)> receiver);

  const std::string& socket_path() const { return socket_path_; }
  const std::string& folder() const { return folder_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Acceptor;
  void Deliver(const InstanceMessage& message);
  void DeliverWaiting();

  std::string folder_;
  std::string socket_path_;
  int lock_fd_ = -1;    // held from Begin's kPrimary until Listen
  int listen_fd_ = -1;  // from Listen on
  std::unique_ptr<Acceptor> acceptor_;
  std::function<void(const InstanceMessage&)> receiver_;
  // Taken and not yet handed to the receiver, oldest first.
  std::deque<InstanceMessage> waiting_;
  bool flush_pending_ = false;  // SetReceiver's hand-over of waiting_ is due
  bool weighing_quit_ = false;  // a quit request is being carried out or refused
  // Set on the main thread from the moment quitting may begin; the
  // accepting thread then answers no start. Set and read under
  // answering_: every "ok" is sent before quitting begins or not at all.
  WBASELIB::WPlainLock answering_;
  bool refusing_ GUARDED_BY(answering_) = false;
  void SetRefusing(bool refusing) EXCLUDES(answering_);
};

}  // namespace zvshell
