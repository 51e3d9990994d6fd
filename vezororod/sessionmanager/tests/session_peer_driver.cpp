/*
 * Runs the scripted peer as a child process and talks to it in lines of JSON, commands through its
 * standard input and replies and events from its standard output. The reader thread cuts the
 * output into lines and queues them in lines_ under mutex_; the test's thread takes them out
 * through ReadLine and NextMessage. Command and WaitEvent both draw on that one stream, so events
 * met while waiting for a reply are parked in events_, which the test's thread alone touches and
 * which needs no lock. Start has to succeed before commands are sent.
 */
#include "vezororod/sessionmanager/tests/session_peer_driver.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

// POSIX leaves it to the program to declare this; the child is given the same environment.
extern char** environ;

namespace sessiontest {
namespace {

// Deadlines are points on the steady clock, so setting the system time does not move them.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string SessionPeer::Python() {
  for (const char* candidate : {"/usr/bin/python3", "/bin/python3"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return "";
}

std::string SessionPeer::Script() { return std::string(ZORVEX_SOURCE_DIR) + "/tools/session_peer.py"; }

SessionPeer::~SessionPeer() {
  if (pid_ > 0) {
    if (to_peer_ >= 0) {
      const char quit[] = "{\"cmd\":\"quit\"}\n";
      ssize_t ignored = write(to_peer_, quit, sizeof quit - 1);
      (void)ignored;
      // Closing the pipe ends the peer's input, which it can notice even if the quit line was not
      // written.
      close(to_peer_);
    }
    // Give it a moment to leave on its own, then make it.
    const int64_t deadline = NowMs() + 3000;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (NowMs() > deadline) {
        kill(pid_, SIGKILL);
        // The blocking wait after SIGKILL reaps the child, so no zombie is left.
        waitpid(pid_, &status, 0);
        break;
      }
      usleep(2000);
    }
  } else if (to_peer_ >= 0) {
    // A failed spawn leaves pid_ at -1 with both pipe ends already stored, so they still have to
    // be closed.
    close(to_peer_);
  }
  // The peer is gone, so its output ends and the reader returns.
  if (reader_.joinable()) reader_.join();
  // Closed after the join, because the reader thread uses this descriptor until its last read
  // returns.
  if (from_peer_ >= 0) close(from_peer_);
}

void SessionPeer::ReaderLoop() {
  std::string pending;
  char chunk[65536];
  for (;;) {
    ssize_t got = read(from_peer_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(chunk, static_cast<size_t>(got));
    size_t newline;
    // Taken after the read, so a read that blocks does not keep the test's thread from the queue.
    // A line cut by the chunk's end stays in pending until the rest arrives.
    std::lock_guard<std::mutex> hold(mutex_);
    while ((newline = pending.find('\n')) != std::string::npos) {
      lines_.push_back(pending.substr(0, newline));
      pending.erase(0, newline + 1);
    }
    arrived_.notify_all();
  }
  std::lock_guard<std::mutex> hold(mutex_);
  ended_ = true;
  arrived_.notify_all();
}

bool SessionPeer::Start(int timeout_ms) {
  // A peer that has already left must cost a failed write (EPIPE), not the
  // whole test binary: the "quit" written by the destructor, or a command
  // after the peer died, would otherwise end the process with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  const std::string python = Python();
  if (python.empty()) {
    error_ = "python3 is not installed";
    return false;
  }
  int in_pipe[2];
  int out_pipe[2];
  // With O_CLOEXEC the child keeps just the copies made by dup2 as descriptors 0 and 1. If it
  // inherited the write end of its own input, it would not see the end of that input when the
  // driver closes its side.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  const std::string script = Script();
  // The -u switch stops Python from buffering its output, so each line can be read as soon as it
  // is written.
  char* argv[] = {const_cast<char*>(python.c_str()), const_cast<char*>("-u"), const_cast<char*>(script.c_str()),
                  nullptr};
  int rc = posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  // If this process kept the child's write end open, the reader would not see the end of the
  // output and the destructor's join would hang.
  close(out_pipe[1]);
  to_peer_ = in_pipe[1];
  from_peer_ = out_pipe[0];
  if (rc != 0) {
    pid_ = -1;
    error_ = std::string("spawn failed: ") + std::strerror(rc);
    return false;
  }
  reader_ = std::thread(&SessionPeer::ReaderLoop, this);
  Json listening = WaitEvent("listening", timeout_ms);
  if (!listening) {
    error_ = "the peer did not start listening";
    return false;
  }
  port_ = static_cast<uint16_t>(JsonInt(*listening, "port"));
  udp_port_ = static_cast<uint16_t>(JsonInt(*listening, "udp_port"));
  return port_ != 0;
}

// The queue is looked at before the deadline and ended_, so lines that already arrived are handed
// out even after the time is up or the peer has gone.
bool SessionPeer::ReadLine(std::string* line, int64_t deadline_ms) {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    if (!lines_.empty()) {
      *line = std::move(lines_.front());
      lines_.pop_front();
      return true;
    }
    const int64_t left = deadline_ms - NowMs();
    if (ended_ || left <= 0) return false;
    arrived_.wait_for(hold, std::chrono::milliseconds(left));
  }
}

// Lines that are not JSON objects are skipped. The deadline is a fixed point in time, so skipping
// does not lengthen the wait.
SessionPeer::Json SessionPeer::NextMessage(int64_t deadline_ms) {
  std::string line;
  while (ReadLine(&line, deadline_ms)) {
    auto doc = std::make_shared<rapidjson::Document>();
    doc->Parse(line.c_str());
    if (!doc->HasParseError() && doc->IsObject()) return doc;
  }
  return nullptr;
}

SessionPeer::Json SessionPeer::Command(const std::string& json_object, int timeout_ms) {
  if (to_peer_ < 0 || json_object.empty() || json_object[0] != '{') return nullptr;
  const int id = next_id_++;
  // With id 1, {"cmd":"quit"} becomes {"id":1,"cmd":"quit"}; the bare {} gets no comma and becomes
  // {"id":1}.
  std::string text = "{\"id\":" + std::to_string(id) + (json_object.size() > 2 ? "," : "") + json_object.substr(1);
  text += "\n";
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(to_peer_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return nullptr;
    done += static_cast<size_t>(n);
  }
  const int64_t deadline = NowMs() + timeout_ms;
  while (Json message = NextMessage(deadline)) {
    if (message->HasMember("reply")) {
      if (JsonInt(*message, "reply") == id) {
        if (!(*message)["ok"].GetBool()) error_ = JsonString(*message, "error");
        return message;
      }
      // A reply with another id belongs to an earlier command that timed out, and is dropped.
      continue;
    }
    events_.push_back(message);
  }
  return nullptr;
}

bool SessionPeer::Ok(const std::string& json_object, int timeout_ms) {
  Json reply = Command(json_object, timeout_ms);
  return reply && (*reply)["ok"].GetBool();
}

SessionPeer::Json SessionPeer::WaitEvent(const std::string& name, int timeout_ms) {
  const int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    while (!events_.empty()) {
      Json event = events_.front();
      events_.pop_front();
      if (JsonString(*event, "event") == name) return event;
    }
    Json message = NextMessage(deadline);
    if (!message) return nullptr;
    // events_ is empty here, so the new event is the next one the inner loop tests. A late reply
    // is dropped.
    if (!message->HasMember("reply")) events_.push_back(message);
  }
}

// Packets of other types, and other events before the match, are used up on the way, so a test has
// to wait for things in the order they happen. Each turn passes on the time left, which keeps the
// total within timeout_ms.
SessionPeer::Json SessionPeer::WaitPacket(const std::string& type, int timeout_ms) {
  const int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    int64_t left = deadline - NowMs();
    if (left <= 0) return nullptr;
    Json event = WaitEvent("packet", static_cast<int>(left));
    if (!event) return nullptr;
    if (JsonString(*event, "type") == type) return event;
  }
}

std::string JsonString(const rapidjson::Value& object, const char* key) {
  if (!object.IsObject() || !object.HasMember(key) || !object[key].IsString()) return "";
  return object[key].GetString();
}

int64_t JsonInt(const rapidjson::Value& object, const char* key) {
  if (!object.IsObject() || !object.HasMember(key) || !object[key].IsInt64()) return -1;
  return object[key].GetInt64();
}

}  // namespace sessiontest
