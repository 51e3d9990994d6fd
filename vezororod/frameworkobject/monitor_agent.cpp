/*
 * Runs the agent as a state machine on its own thread: connect to the balancer, ask for a node,
 * connect to that node, authenticate, then keep alive. Socket events and timer expiries reach the
 * thread as messages; their handlers take the lock and act according to the current status.
 * SetStatus arms the one timer to match the status, so an expiry means a step time-out, a due
 * keep-alive or a retry. Close leads back to the balancer through that timer, while Stop cancels
 * it and joins the thread. Received bytes collect in one fixed buffer until whole frames can be
 * cut from it.
 */
#include "vezororod/frameworkobject/monitor_agent.h"

#include <arpa/inet.h>
#include <rapidjson/document.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "baselib/wbase_time.h"
#include "vezororod/framework/framework_log.h"
#include "vezororod/frameworkobject/log_json.h"
#include "vezororod/sessionmanager/isession_manager.h"
#include "vezororod/wnetwork/iwnetwork.h"

namespace {

constexpr const char* kMonitorAgentLog = "monitoragent";

#define MA_LOG(...) FW_LOG(Zorvex::LogLevelTrace, kMonitorAgentLog, __VA_ARGS__)

void PutBigEndian32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

uint32_t GetBigEndian32(const uint8_t* in) {
  // Each byte is widened to 32 bits before the shift; as a plain int, a high first byte would be
  // shifted into the sign bit.
  return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | uint32_t{in[3]};
}

// A member that is missing or of another type reads as 0.
int32_t IntMember(const rapidjson::Document& doc, const char* name) {
  // FindMember may only be called on an object, and a peer can send valid JSON that is an array or
  // a number.
  if (!doc.IsObject()) return 0;
  auto it = doc.FindMember(name);
  if (it == doc.MemberEnd() || !it->value.IsInt()) return 0;
  return it->value.GetInt();
}

// A member that is missing or not a string reads as absent (null).
const char* StringMember(const rapidjson::Document& doc, const char* name) {
  if (!doc.IsObject()) return nullptr;
  auto it = doc.FindMember(name);
  if (it == doc.MemberEnd() || !it->value.IsString()) return nullptr;
  // The pointer belongs to the document and ends with it.
  return it->value.GetString();
}

}  // namespace

MonitorAgent::MonitorAgent(IUnknown* outer) : CFrameUnknown("MonitorAgent", outer, nullptr) {}

// The thread uses the members, so it has to be joined before they are destroyed.
MonitorAgent::~MonitorAgent() { Stop(); }

HRESULT MonitorAgent::NonDelegatingQueryInterface(const _GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IMonitorAgent) return GetComponentInterface(static_cast<IMonitorAgent*>(this), out);
  return CFrameUnknown::NonDelegatingQueryInterface(iid, out);
}

void MonitorAgent::SetConfig(IComponentFactory* factory) {
  WBASELIB::WAutoLock guard(&lock_);
  factory_ = factory;
}

void MonitorAgent::SetTimings(const Timings& timings) {
  WBASELIB::WAutoLock guard(&lock_);
  if (!running_) timings_ = timings;
}

void MonitorAgent::SetClock(Clock clock) {
  WBASELIB::WAutoLock guard(&lock_);
  // Ignored while running: last_ack_ms_ was read from the old clock, and an age taken across two
  // clocks would mean nothing.
  if (!running_) clock_ = std::move(clock);
}

uint64_t MonitorAgent::NowMs() const { return clock_ ? clock_() : WBASELIB::MonotonicTickMs(); }

uint64_t MonitorAgent::GetLastAckMs() {
  WBASELIB::WAutoLock guard(&lock_);
  return last_ack_ms_;
}

// Runs on the agent's thread with lock_ held. The count has its own mutex so that a waiter never
// needs lock_ and cannot hold up the handlers it is waiting for.
void MonitorAgent::NoteAck() {
  {
    std::lock_guard<std::mutex> hold(ack_mutex_);
    ++ack_count_;
  }
  ack_taken_.notify_all();
}

uint64_t MonitorAgent::GetAckCount() {
  std::lock_guard<std::mutex> hold(ack_mutex_);
  return ack_count_;
}

bool MonitorAgent::WaitAckCount(uint64_t seen, int limit_ms) {
  std::unique_lock<std::mutex> hold(ack_mutex_);
  // The predicate returns at once when the count has already passed `seen` and ignores spurious
  // wake-ups. With seen = 3 it waits for the fourth acknowledgement; false means the limit ran out
  // first.
  return ack_taken_.wait_for(hold, std::chrono::milliseconds(limit_ms), [&] { return ack_count_ > seen; });
}

MonitorAgent::ENUM_CONNECT_STATUS MonitorAgent::GetStatus() {
  WBASELIB::WAutoLock guard(&lock_);
  return status_;
}

uint32_t MonitorAgent::GetSocket() {
  WBASELIB::WAutoLock guard(&lock_);
  return sock_;
}

bool MonitorAgent::Start(const char* host, int32_t port, const char* appid, const char* token,
                         const char* userid) {
  WBASELIB::WAutoLock guard(&lock_);
  if (factory_ == nullptr || host == nullptr || appid == nullptr || token == nullptr || userid == nullptr) {
    return false;
  }
  // IsStarted covers a Stop on another thread that has already cleared running_ but has not yet
  // joined the old thread.
  if (running_ || IsStarted()) return false;

  bool ok = false;
  do {
    // A successful query leaves a reference that ReleaseResources gives back. After a failure the
    // pointer is set to null, so that nothing is released that was never obtained.
    if (factory_->QueryInterface(IID_IWNetwork, reinterpret_cast<void**>(&network_)) < 0 || !network_) {
      network_ = nullptr;
      MA_LOG("QueryInterface IWNetwork Component failed.\n");
      break;
    }
    if (factory_->QueryInterface(IID_ISessionManager2, reinterpret_cast<void**>(&session_manager_)) < 0 ||
        !session_manager_) {
      session_manager_ = nullptr;
      MA_LOG("QueryInterface ISessionManager2 Component failed.\n");
      break;
    }
    if (factory_->QueryInterface(IID_IZoTimerManager, reinterpret_cast<void**>(&timer_manager_)) < 0 ||
        !timer_manager_) {
      timer_manager_ = nullptr;
      MA_LOG("QueryInterface ITimerManager Component failed.\n");
      break;
    }
    timer_ = timer_manager_->CreateTimer();
    if (!timer_) {
      MA_LOG("MallocTimer failed.\n");
      break;
    }
    send_buffer_.assign(kBufferSize, 0);
    recv_buffer_.assign(kBufferSize, 0);
    received_ = 0;
    // The last step that can fail, so the failure path below never has a running thread to join.
    // Handlers on the new thread wait for lock_ until Start returns.
    if (!StartThread()) {
      MA_LOG("StartThread failed.\n");
      break;
    }
    GetThreadMsgNotify(timer_notify_.Notify, kMsgTimer);
    timer_notify_.nExtraData = 0;
    GetThreadMsgNotify(network_notify_, kMsgSocketEvent);
    ok = true;
  } while (false);

  if (!ok) {
    ReleaseResources();
    return false;
  }
  running_ = true;
  lb_addr_ = std::string("TCP:") + host + ":" + std::to_string(port);
  appid_ = appid;
  token_ = token;
  userid_ = userid;
  // A connection that cannot be opened does not fail Start: the status becomes disconnected and
  // the timer tries again.
  ConnectLB();
  return true;
}

bool MonitorAgent::Stop() {
  {
    WBASELIB::WAutoLock guard(&lock_);
    if (running_) {
      // Close arms the retry timer through SetStatus, so the timer has to be killed after it, not
      // before. Messages still queued are dropped by the handlers once running_ is false.
      Close();
      // No further expiry: the thread is about to go.
      if (timer_) timer_->KillTimer();
      status_ = STATUS_STOPPED;
      running_ = false;
    }
  }
  // Joined without the lock, so that a handler waiting for it can finish.
  StopThread();
  WBASELIB::WAutoLock guard(&lock_);
  ReleaseResources();
  return true;
}

// Needs lock_ and no running thread. It can be repeated and also cleans up a half-finished Start,
// since each pointer is tested and then cleared. The timer goes before the reference on its
// manager.
void MonitorAgent::ReleaseResources() {
  // The timer's destructor frees its slot, so it cannot fire again.
  timer_.reset();
  status_ = STATUS_STOPPED;
  received_ = 0;
  sock_ = 0;
  if (network_) network_->Release();
  network_ = nullptr;
  if (session_manager_) session_manager_->Release();
  session_manager_ = nullptr;
  if (timer_manager_) timer_manager_->Release();
  timer_manager_ = nullptr;
  std::vector<uint8_t>().swap(send_buffer_);
  std::vector<uint8_t>().swap(recv_buffer_);
}

bool MonitorAgent::Put(const char* report, const char* service) {
  if (report == nullptr || service == nullptr) return false;
  WBASELIB::WAutoLock guard(&lock_);
  // Checked under the same lock that covers the send, so the status cannot change in between and
  // the shared send buffer has one user at a time.
  if (status_ != STATUS_AUTHENTICATED) return false;
  char dest[512];
  std::snprintf(dest, sizeof(dest), "/service/analysis/%s", service);
  Zorvex::LogJson json;
  json.StartObject();
  json.AddInt("msgId", kMsgReport);
  json.AddString("dest", dest);
  // The report travels as a JSON string, not as nested JSON. Each quote or backslash in it takes
  // an extra byte, so a report well below 2040 bytes can still be too long.
  json.AddString("payload", report);
  json.EndObject();
  if (!SendMsg(kMsgReport, json.ToString(), json.Size())) {
    MA_LOG("Put:report of %zu bytes does not fit the send buffer.\n", json.Size());
    return false;
  }
  return true;
}

int MonitorAgent::ThreadProcEx() {
  WBASE_MSG msg;
  while (!IsStopRequested()) {
    // The wait is limited to a second so that the stop flag is looked at even when no message
    // comes.
    int result = WaitForThreadMsg(1000, &msg);
    if (result == WBASELIB::WTHREAD_WAIT_STOP) break;
    if (result != WBASELIB::WTHREAD_WAIT_MSG) continue;
    HandleMessage(msg);
    // Takes whatever else is queued without waiting. A stop message ends only this loop; the outer
    // condition then ends the thread.
    while (!IsStopRequested() && PeekMessage(&msg)) {
      if (msg.message == WBASELIB::WTHREAD_MSG_STOP) break;
      HandleMessage(msg);
    }
  }
  return 0;
}

void MonitorAgent::HandleMessage(const WBASE_MSG& msg) {
  if (msg.message == kMsgSocketEvent) {
    OnSocketEvents(static_cast<uint32_t>(msg.lParam));
  } else if (msg.message == kMsgTimer) {
    OnTimer();
  }
}

void MonitorAgent::OnSocketEvents(uint32_t sock) {
  IWNetwork* network;
  {
    WBASELIB::WAutoLock guard(&lock_);
    network = network_;
    if (network == nullptr) return;
    // The extra reference keeps the socket layer usable while the queue is drained without lock_;
    // OnSocketEvent takes the lock for one event at a time.
    network->AddRef();
  }
  // Drains the queue of the socket named in the message, even if the agent has since moved on, so
  // that events of an old socket are freed too.
  while (WNET_EVENT* event = network->TCP_PopupMsg(sock, 0)) {
    OnSocketEvent(*event);
    network->TCP_FreeMsg(sock, event);
  }
  network->Release();
}

void MonitorAgent::OnSocketEvent(const WNET_EVENT& event) {
  WBASELIB::WAutoLock guard(&lock_);
  // Drops late events of a socket that was closed or replaced; they must not change the state of
  // the current connection.
  if (!running_ || event.nSockID != sock_ || sock_ == 0) return;
  switch (event.nEventType) {
    case WNET_EVENT_TCP_CONNECTED:
      // The status tells which of the two connections came up: the balancer gets a node request,
      // the node gets the authentication.
      if (status_ == STATUS_CONNECTING_LB) {
        SendNodeRequest();
        SetStatus(STATUS_REQUESTING_NODE);
      } else if (status_ == STATUS_CONNECTING_NODE) {
        SendAuth();
        SetStatus(STATUS_AUTHENTICATING);
      }
      break;
    // Close is not used here because it would try to send a logout over a connection that is
    // already gone. SetStatus starts the retry delay.
    case WNET_EVENT_TCP_CONNECT_FAILED:
    case WNET_EVENT_TCP_CLOSED:
      // Give the socket id back at once rather than leaving it to the
      // socket layer's idle sweep.
      network_->TCP_Close(sock_);
      sock_ = 0;
      SetStatus(STATUS_DISCONNECTED);
      received_ = 0;
      break;
    case WNET_EVENT_TCP_RECV_COMPLETE:
      if (event.pData == nullptr || event.nDataLen == 0) break;
      OnData(event.pData, event.nDataLen);
      break;
    default:
      break;
  }
}

void MonitorAgent::OnData(const uint8_t* data, uint32_t length) {
  // Whole frames are never larger than the buffer (longer lengths close the
  // connection), so a chunk that does not fit at once is taken in parts,
  // the frames completed so far processed in between: frames merged with
  // the tail of a large one are not lost.
  const uint32_t sock = sock_;
  while (length > 0) {
    // With 2000 bytes held and 100 arriving, 48 are taken first, frames are processed, and the
    // other 52 follow in the next round. The largest accepted frame is 2044 + 4 = 2048 bytes, so a
    // full buffer holds at least one whole frame.
    const uint32_t room = kBufferSize - received_;
    if (room == 0) {
      MA_LOG("OnData:receive buffer full,close.\n");
      Close();
      return;
    }
    const uint32_t take = length < room ? length : room;
    std::memcpy(recv_buffer_.data() + received_, data, take);
    received_ += take;
    data += take;
    length -= take;
    ProcessFrames();
    // A frame may have closed this connection or moved to another one.
    if (sock_ != sock || sock_ == 0) return;
  }
}

// Walks the buffer with an offset and moves the unfinished rest to the front once at the end,
// instead of after each frame.
void MonitorAgent::ProcessFrames() {
  uint32_t offset = 0;
  while (received_ - offset >= kHeadSize) {
    const uint8_t* head = recv_buffer_.data() + offset;
    const uint32_t length = GetBigEndian32(head);
    // A length that cannot hold the type, or a frame that can never fit the
    // buffer, would stall the stream for good: close instead.
    if (length < 4 || length > kBufferSize - 4) {
      MA_LOG("ProcessFrames:bad frame length %u,close.\n", length);
      Close();
      return;
    }
    // The length field does not count itself. The 12-byte body {"action":9} has length 16 and
    // takes 20 bytes; until all 20 are there the frame stays in the buffer.
    if (received_ - offset < length + 4) break;
    const uint32_t type = GetBigEndian32(head + 4);
    if (type == kMsgAck) {
      rapidjson::Document doc;
      // Parse copies the strings, so `ip` stays valid while OnAck resets the buffer. A length of 4
      // means an empty body, which fails to parse and becomes an empty object; its action reads as
      // 0 and OnAck ignores it.
      doc.Parse(reinterpret_cast<const char*>(head + kHeadSize), length - 4);
      if (doc.HasParseError()) doc.SetObject();
      const int32_t action = IntMember(doc, "action");
      const int32_t result = IntMember(doc, "result");
      const char* ip = StringMember(doc, "ip");
      const int32_t port = IntMember(doc, "port");
      offset += length + 4;
      OnAck(action, result, ip, port);
      // The acknowledgement may have closed the connection and emptied
      // the buffer.
      if (received_ == 0) return;
    } else {
      // Frames of other types are skipped whole, which keeps the stream aligned on the next head.
      offset += length + 4;
    }
  }
  if (offset > 0) {
    // The ranges may overlap, hence memmove. With 30 bytes held and 20 used up, the last 10 move
    // to the front and received_ becomes 10.
    std::memmove(recv_buffer_.data(), recv_buffer_.data() + offset, received_ - offset);
    received_ -= offset;
  }
}

// `action` is the frame type of the request being answered. Called with lock_ held.
void MonitorAgent::OnAck(int32_t action, int32_t result, const char* ip, int32_t port) {
  switch (action) {
    case kMsgNodeRequest:
      if (result == 0 && ip != nullptr) {
        if (sock_ != 0) network_->TCP_Close(sock_);
        // Drops whatever the balancer sent after this frame and tells ProcessFrames to stop, so
        // that the node's stream starts on an empty buffer.
        received_ = 0;
        sock_ = network_->TCP_Connect(inet_addr(ip), static_cast<uint16_t>(port), 0, &network_notify_, 0);
        SetStatus(sock_ != 0 ? STATUS_CONNECTING_NODE : STATUS_DISCONNECTED);
      } else {
        MA_LOG("OnAck:node request refused,result = %d.\n", result);
        Close();
      }
      break;
    case kMsgAuth:
      if (result == 0) {
        SetStatus(STATUS_AUTHENTICATED);
        // Starts the silence count afresh; a reading left from an earlier connection could be past
        // the limit at the first keep-alive.
        last_ack_ms_ = NowMs();
        NoteAck();
      } else {
        MA_LOG("OnAck:authentication refused,result = %d.\n", result);
        Close();
      }
      break;
    case kMsgKeepalive:
      last_ack_ms_ = NowMs();
      NoteAck();
      break;
    default:
      break;
  }
}

void MonitorAgent::OnTimer() {
  WBASELIB::WAutoLock guard(&lock_);
  if (!running_) return;
  switch (status_) {
    case STATUS_CONNECTING_LB:
    case STATUS_REQUESTING_NODE:
    case STATUS_CONNECTING_NODE:
    case STATUS_AUTHENTICATING:
      MA_LOG("OnTimer:step timed out,status = %u.\n", status_);
      Close();
      break;
    case STATUS_AUTHENTICATED:
      Keepalive();
      break;
    case STATUS_DISCONNECTED:
      ConnectLB();
      break;
    default:
      break;
  }
}

// Resolves the address again at each attempt and uses only the first entry of the sorted list. The
// list must be freed here, after the connect has read it. A socket id of 0 means that no
// connection was begun, and the disconnected status then schedules the next attempt.
void MonitorAgent::ConnectLB() {
  SESSIONSRVADDRITEM* items = nullptr;
  const uint32_t count = session_manager_->ParseAndSortAddrLink(lb_addr_.c_str(), 1, 0, nullptr, &items);
  if (count == 0 || items == nullptr) {
    SetStatus(STATUS_DISCONNECTED);
    return;
  }
  received_ = 0;
  sock_ = network_->TCP_Connect(items[0].dwIP, items[0].wPort, 0, &network_notify_, 0);
  session_manager_->FreeSrvAddrItem(items);
  SetStatus(sock_ != 0 ? STATUS_CONNECTING_LB : STATUS_DISCONNECTED);
}

// Setting the same status again is meaningful: it restarts the timer, which is how Keepalive
// schedules its next run. By default connecting steps and the retry delay get 10 s, the
// authenticated state 30 s.
void MonitorAgent::SetStatus(ENUM_CONNECT_STATUS status) {
  status_ = status;
  if (!timer_) return;
  switch (status) {
    case STATUS_CONNECTING_LB:
    case STATUS_REQUESTING_NODE:
    case STATUS_CONNECTING_NODE:
    case STATUS_AUTHENTICATING:
    case STATUS_DISCONNECTED:
      timer_->SetTimer(ZO_TIMER_ONCE, static_cast<int32_t>(timings_.step_timeout_ms), &timer_notify_);
      break;
    case STATUS_AUTHENTICATED:
      timer_->SetTimer(ZO_TIMER_ONCE, static_cast<int32_t>(timings_.keepalive_ms), &timer_notify_);
      break;
    default:
      timer_->KillTimer();
      break;
  }
}

void MonitorAgent::Keepalive() {
  const uint64_t age = NowMs() - last_ack_ms_;
  // With the default limit an age of 90000 ms still sends and 90001 closes. The age counts from
  // the last acknowledgement, so one lost answer does not end the connection.
  if (age <= timings_.ack_limit_ms) {
    // The next one is due before this one goes out, so that its interval
    // never depends on how soon the node answers.
    SetStatus(STATUS_AUTHENTICATED);
    SendKeepalive();
  } else {
    MA_LOG("Keepalive:no acknowledgement for %llu ms,close.\n", static_cast<unsigned long long>(age));
    Close();
  }
}

void MonitorAgent::Close() {
  // The logout must go out first: SendMsg needs the open socket, and the status still shows that
  // authentication was sent to this node.
  if (status_ == STATUS_AUTHENTICATING || status_ == STATUS_AUTHENTICATED) SendLogout();
  if (sock_ != 0 && network_ != nullptr) {
    network_->TCP_Close(sock_);
    sock_ = 0;
  }
  SetStatus(STATUS_DISCONNECTED);
  received_ = 0;
}

// Needs lock_, since all senders share one buffer. The body may have up to 2048 - 8 = 2040 bytes.
// The 11-byte keep-alive {"msgId":9} gets length 15 and goes out as 19 bytes. True means the frame
// was handed to the socket layer, not that it arrived.
bool MonitorAgent::SendMsg(uint32_t type, const char* body, size_t length) {
  if (send_buffer_.size() < kBufferSize || length > kBufferSize - kHeadSize) return false;
  if (sock_ == 0 || network_ == nullptr) return false;
  uint8_t* out = send_buffer_.data();
  PutBigEndian32(out, static_cast<uint32_t>(length + 4));
  PutBigEndian32(out + 4, type);
  std::memcpy(out + kHeadSize, body, length);
  network_->TCP_Send(sock_, out, static_cast<int>(length + kHeadSize));
  return true;
}

void MonitorAgent::SendNodeRequest() {
  Zorvex::LogJson json;
  json.StartObject();
  json.AddInt("msgId", kMsgNodeRequest);
  json.AddString("appid", appid_.c_str());
  json.AddString("userid", userid_.c_str());
  json.AddInt("type", 3);
  json.EndObject();
  // Nothing is sent in this case; the status moves on regardless, and the step time-out closes the
  // connection and leads to a retry.
  if (!SendMsg(kMsgNodeRequest, json.ToString(), json.Size())) MA_LOG("SendNodeRequest:frame too long.\n");
}

void MonitorAgent::SendAuth() {
  Zorvex::LogJson json;
  json.StartObject();
  json.AddInt("msgId", kMsgAuth);
  json.AddString("appid", appid_.c_str());
  json.AddString("token", token_.c_str());
  json.AddString("userid", userid_.c_str());
  json.AddInt("type", 3);
  json.EndObject();
  if (!SendMsg(kMsgAuth, json.ToString(), json.Size())) MA_LOG("SendAuth:frame too long.\n");
}

void MonitorAgent::SendLogout() {
  Zorvex::LogJson json;
  json.StartObject();
  json.AddInt("msgId", kMsgLogout);
  json.AddString("appid", appid_.c_str());
  json.EndObject();
  // The result is ignored because Close shuts the socket next in either case.
  SendMsg(kMsgLogout, json.ToString(), json.Size());
}

void MonitorAgent::SendKeepalive() {
  Zorvex::LogJson json;
  json.StartObject();
  json.AddInt("msgId", kMsgKeepalive);
  json.EndObject();
  // A frame that is not sent needs no handling here: without an acknowledgement the age keeps
  // growing until Keepalive closes the connection.
  SendMsg(kMsgKeepalive, json.ToString(), json.Size());
}
