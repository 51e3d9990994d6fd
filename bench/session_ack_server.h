// A raw session server for the loopback benchmarks: the other end of a
// client session, speaking just enough of the session packets to accept it
// and take it back after a broken connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <thread>
#include <vector>

#include "vezororod/sessionmanager/packet/session_packet.h"

namespace benchsupport {

constexpr uint16_t kServerSessionId = 7;

// Serves sessions on 127.0.0.1 over TCP: accepts every request and
// re-request (answering the latter with the last sequence number it has
// read), reads data, and on Reset() closes every connection abortively.
// Its own thread does all the socket work; Reset and Hold take any thread.
class SessionAckServer {
 public:
  SessionAckServer() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listen_fd_, 128);
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { Run(); });
  }
  ~SessionAckServer() {
    stop_ = true;
    Wake();
    thread_.join();
    for (auto& c : conns_) close(c.first);
    close(listen_fd_);
    close(wake_[0]);
    close(wake_[1]);
  }
  uint16_t port() const { return port_; }
  // Any thread: the server thread resets every connection it holds.
  void Reset() {
    reset_ = true;
    Wake();
  }
  // Any thread: stop reading, so that what the session sends stays unread.
  void Hold() { hold_ = true; }

 private:
  struct Conn {
    std::vector<uint8_t> bytes;
  };
  void Wake() { (void)!write(wake_[1], "x", 1); }
  void Abort(int fd) {
    linger lg{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(fd);
  }
  // Cuts whole packets from the connection's bytes and answers them.
  void Consume(int fd, Conn& c) {
    size_t used = 0;
    while (c.bytes.size() - used >= SESSION_HEAD_LEN) {
      const uint8_t* p = c.bytes.data() + used;
      const uint16_t size = SessionReadU16(p);
      if (size < SESSION_HEAD_LEN || c.bytes.size() - used < size) break;
      const uint8_t type = p[4] >> 4;
      SessionReqBody req{};
      SessionRereqBody rereq{};
      uint8_t ack[SESSION_ACK_LEN];
      if (type == SESSION_PACKET_REQ && ParseSessionReq(p, size, &req)) {
        BuildSessionAck(ack, req.wSrcSessionID, kServerSessionId, SESSION_ACK_ACCEPTED, 0, 0);
        (void)!write(fd, ack, sizeof ack);
      } else if (type == SESSION_PACKET_REREQ && ParseSessionRereq(p, size, &rereq)) {
        BuildSessionAck(ack, rereq.wSrcSessionID, kServerSessionId, SESSION_ACK_ACCEPTED, 0, last_seq_);
        (void)!write(fd, ack, sizeof ack);
      } else if (type == SESSION_PACKET_DATA && size >= SESSION_SEQ_HEAD_LEN) {
        last_seq_ = SessionReadU16(p + 5);
      }
      used += size;
    }
    c.bytes.erase(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(used));
  }
  void Run() {
    while (!stop_) {
      if (reset_.exchange(false)) {
        for (auto& c : conns_) Abort(c.first);
        conns_.clear();
        hold_ = false;
      }
      std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (!hold_) {
        for (auto& c : conns_) fds.push_back({c.first, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), 50) <= 0) continue;
      if (fds[1].revents & POLLIN) {
        char buf[64];
        (void)!read(wake_[0], buf, sizeof buf);
      }
      if (fds[0].revents & POLLIN) {
        int fd = accept(listen_fd_, nullptr, nullptr);
        if (fd >= 0) {
          int one = 1;
          setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          conns_[fd] = Conn{};
        }
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        uint8_t buf[65536];
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          close(fds[i].fd);
          conns_.erase(fds[i].fd);
          continue;
        }
        Conn& c = conns_[fds[i].fd];
        c.bytes.insert(c.bytes.end(), buf, buf + n);
        Consume(fds[i].fd, c);
      }
    }
  }
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> reset_{false};
  std::atomic<bool> hold_{false};
  uint16_t last_seq_ = 0;  // server thread only
  std::thread thread_;
  std::map<int, Conn> conns_;
};

}  // namespace benchsupport
