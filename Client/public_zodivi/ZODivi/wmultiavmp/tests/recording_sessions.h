// A session manager double for the writer and media-session tests: it
// records every message sent (session id and bytes), answers Send with a
// settable result and hands out queued events. Each message sent, event
// given back (its delivery is over then), creation and close raises the
// change signal. Any thread.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/changes.h"
#include "baselib/wbase_notify.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace mttest {

// Stands in for the session layer by keeping logs and an event queue behind one mutex. A test
// queues an event with PushEvent, which announces it through the session's notify; the code under
// test then takes it with GetEvent and must give it back through FreeEvent, which deletes it. In
// the other direction, sends, creations, closes and timeouts are appended to logs that tests read
// as copies, while other threads may go on calling. Running totals show whether anything is still
// pending.
struct SentMessage {
  uint16_t session_id;
  std::vector<uint8_t> bytes;
  std::string Text() const { return std::string(bytes.begin(), bytes.end()); }
};

class RecordingSessions : public ISessionManager2 {
 public:
  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IID_ISessionManager2) return E_NOINTERFACE;
    *out = static_cast<ISessionManager2*>(this);
    return S_OK;
  }
  // References are not counted and Release does not destroy the object, so it must outlive whoever
  // holds the pointer.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT Start(IComponentFactory*, BOOL) override { return S_OK; }
  HRESULT Stop() override { return S_OK; }
  uint32_t AddUdpListen2(uint32_t, uint16_t, BOOL) override { return 0; }
  HRESULT RemoveUdpListen(uint32_t) override { return S_OK; }
  uint32_t AddTcpListen2(uint32_t, uint16_t, BOOL) override { return 0; }
  HRESULT RemoveTcpListen(uint32_t) override { return S_OK; }
  HRESULT GetAddrLink(char*, uint32_t*, BOOL, BOOL) override { return E_FAIL; }
  HRESULT RegisterApplication(uint16_t, WBASE_NOTIFY*, uint8_t) override { return S_OK; }
  HRESULT UnRegisterApplication(uint16_t) override { return S_OK; }
  uint32_t RegisterRawApplication(SESSIONRAWAPP*, WBASE_NOTIFY*) override { return 0; }
  HRESULT UnRegisterRawApplication(uint32_t) override { return S_OK; }
  WNET_EVENT* GetRawEvent(uint32_t) override { return nullptr; }
  void FreeRawEvent(uint32_t, WNET_EVENT*) override {}
  uint16_t CreateSession(const char* link, uint32_t type, uint16_t app, WBASE_NOTIFY* notify) override {
    return CreateSession2(link, type, app, notify, 0);
  }
  HRESULT Send(uint16_t session_id, const uint8_t* data, uint32_t length) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // The bytes are copied, so the caller may reuse its buffer. The message is recorded even when
    // send_result is a failure.
    sent_.push_back({session_id, std::vector<uint8_t>(data, data + length)});
    ++sent_total_;
    NoteChange();
    return send_result;
  }
  HRESULT GetSessionInfo(uint16_t, SESSIONINFO*) override { return E_FAIL; }
  HRESULT SetSessionNotify(uint16_t, WBASE_NOTIFY*) override { return S_OK; }
  HRESULT SetUserData(uint16_t, uint64_t, uint64_t) override { return S_OK; }
  // Hands out the oldest event of this session and leaves those of other sessions in their order;
  // null when there is none. The caller holds the event until FreeEvent.
  SESSION_EVENT* GetEvent(uint16_t session_id) override {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto it = events_.begin(); it != events_.end(); ++it) {
      if ((*it)->wSessionID == session_id) {
        Held* held = *it;
        events_.erase(it);
        return held;
      }
    }
    return nullptr;
  }
  void FreeEvent(uint16_t, SESSION_EVENT* event) override {
    if (event == nullptr) return;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ++freed_;
    }
    // Events handed out by GetEvent are Held objects, and the cast back lets delete free their
    // payload too. The count is raised before the signal, so a test woken by it already sees the
    // new value.
    delete static_cast<Held*>(event);
    NoteChange();
  }
  HRESULT SetSessionTimeout(uint16_t session_id, uint32_t ms) override {
    std::lock_guard<std::mutex> hold(mutex_);
    timeouts_.push_back({session_id, ms});
    return S_OK;
  }
  HRESULT SetSessionParam(uint16_t, uint32_t, void*, uint32_t) override { return S_OK; }
  HRESULT GetSessionParam(uint16_t, uint32_t, void*, uint32_t*) override { return E_FAIL; }
  // Only logs the id. The notify and queued events stay, so PushEvent can still announce events
  // for a closed session.
  HRESULT CloseSession(uint16_t session_id) override {
    std::lock_guard<std::mutex> hold(mutex_);
    closed_.push_back(session_id);
    NoteChange();
    return S_OK;
  }
  void SetPreferAddr(uint32_t) override {}
  uint16_t CreateSession2(const char* link, uint32_t type, uint16_t, WBASE_NOTIFY* notify, uint32_t) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // Logged before the failure check, so a failed creation shows up in Created() as well.
    created_.push_back({link != nullptr ? link : "", type});
    if (next_session_id == 0) return 0;
    // Ids count up from the starting value: 100, then 101. After 65535 the 16-bit value wraps to
    // 0, and creation fails until a test sets a new one.
    const uint16_t id = next_session_id++;
    if (notify != nullptr) notifies_[id] = *notify;
    if (created_at_once) {
      // The session layer may announce the session before this call
      // returns to its creator.
      auto* held = new Held{};
      held->nEventType = SESSION_EVENT_CREATED;
      held->wSessionID = id;
      events_.push_back(held);
      ++queued_;
      // The event is queued first, so that whoever is notified can find it. Another thread that
      // reacts waits in GetEvent until this call lets go of mutex_.
      WBASELIB::DeliverNotify(&notifies_[id], SESSION_EVENT_CREATED, id);
    }
    return id;
  }
  uint16_t CreateSession3(const char* link, uint32_t type, uint16_t app, WBASE_NOTIFY* notify, uint32_t udp,
                          BOOL) override {
    return CreateSession2(link, type, app, notify, udp);
  }
  uint32_t ParseAndSortAddrLink(const char*, uint32_t, uint32_t, void*, SESSIONSRVADDRITEM**) override { return 0; }
  void FreeSrvAddrItem(SESSIONSRVADDRITEM*) override {}
  uint32_t InitPacedCtr(BOOL, uint32_t) override { return 0; }
  uint16_t GetNetcardType() override { return 0; }
  HRESULT AddNetcardTypeNotify(void* key, WBASE_NOTIFY) override {
    std::lock_guard<std::mutex> hold(mutex_);
    netcard_keys_.push_back(key);
    return 1;
  }
  // Removes one registration per call, so a key added twice must be removed twice. Gives 1 when
  // the key was found and 0 when not.
  HRESULT RemoveNetcardTypeNotify(void* key, WBASE_NOTIFY) override {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto it = netcard_keys_.begin(); it != netcard_keys_.end(); ++it) {
      if (*it == key) {
        netcard_keys_.erase(it);
        return 1;
      }
    }
    return 0;
  }

  // Queues an event for the session and announces it through the notify
  // the session was created with, as the session layer does.
  void PushEvent(uint16_t session_id, uint32_t type, std::vector<uint8_t> data = {}) {
    auto* held = new Held{};
    held->bytes = std::move(data);
    held->nEventType = type;
    held->wSessionID = session_id;
    // Points into the event's own bytes, so it is set after the data has moved in and stays valid
    // until FreeEvent. An empty payload gives a null pointer and length 0.
    held->pData = held->bytes.empty() ? nullptr : held->bytes.data();
    held->nDataLen = static_cast<uint32_t>(held->bytes.size());
    WBASE_NOTIFY notify{};
    {
      std::lock_guard<std::mutex> hold(mutex_);
      events_.push_back(held);
      ++queued_;
      auto it = notifies_.find(session_id);
      if (it != notifies_.end()) notify = it->second;
    }
    // Called on a copy of the notify and without mutex_, so the receiver may call GetEvent from
    // inside it.
    WBASELIB::DeliverNotify(&notify, type, session_id);
  }
  // Events taken and given back so far.
  int Freed() {
    std::lock_guard<std::mutex> hold(mutex_);
    return freed_;
  }
  // Frees only what is still queued. Events already handed out must come back through FreeEvent
  // before this, and no other thread may still be calling.
  ~RecordingSessions() {
    for (Held* held : events_) delete held;
  }

  // A copy that leaves the log as it is; these messages do not count as taken.
  std::vector<SentMessage> Sent() {
    std::lock_guard<std::mutex> hold(mutex_);
    return sent_;
  }
  // The messages sent since the last call, taken out.
  std::vector<SentMessage> TakeSent() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<SentMessage> out;
    // The swap empties the log under the same lock, so a message sent meanwhile is in this result
    // or the next, not lost between them.
    out.swap(sent_);
    taken_ += out.size();
    return out;
  }
  void ClearSent() {
    std::lock_guard<std::mutex> hold(mutex_);
    // Discarded messages count as taken, or the totals would stay apart: with 3 sent, 2 taken out
    // and 1 cleared, both end at 3.
    taken_ += sent_.size();
    sent_.clear();
  }
  // Running counts, read together: messages sent and taken out, events
  // queued and given back. A test that moves time by hand compares them to
  // know that nothing is on its way any more.
  struct Counts {
    uint64_t sent = 0, taken = 0, queued = 0, freed = 0;
    bool operator==(const Counts&) const = default;
  };
  // One lock covers the four values, so they belong to the same moment. Queued above freed means
  // that an event still waits or is being handled; sent above taken means that messages are still
  // in the log.
  Counts Totals() {
    std::lock_guard<std::mutex> hold(mutex_);
    return Counts{sent_total_, taken_, queued_, static_cast<uint64_t>(freed_)};
  }
  std::vector<std::pair<std::string, uint32_t>> Created() {
    std::lock_guard<std::mutex> hold(mutex_);
    return created_;
  }
  std::vector<uint16_t> Closed() {
    std::lock_guard<std::mutex> hold(mutex_);
    return closed_;
  }
  size_t NetcardNotifies() {
    std::lock_guard<std::mutex> hold(mutex_);
    return netcard_keys_.size();
  }
  std::vector<std::pair<uint16_t, uint32_t>> Timeouts() {
    std::lock_guard<std::mutex> hold(mutex_);
    return timeouts_;
  }

  // Plain fields without a lock: set them while no other thread is calling in.
  HRESULT send_result = S_OK;
  // Queue and announce 4097 inside CreateSession2.
  bool created_at_once = false;
  // The id the next CreateSession2 gives (0: creation fails).
  uint16_t next_session_id = 100;

 private:
  // Carries the payload along with the event, so both live and die together.
  struct Held : SESSION_EVENT {
    std::vector<uint8_t> bytes;
  };
  std::mutex mutex_;
  // Owned here until GetEvent hands them out.
  std::deque<Held*> events_;
  // Entries are not erased. Adding sessions does not move existing map entries, so a pointer to
  // one stays valid.
  std::map<uint16_t, WBASE_NOTIFY> notifies_;
  int freed_ = 0;
  uint64_t queued_ = 0;
  uint64_t sent_total_ = 0;
  uint64_t taken_ = 0;
  std::vector<SentMessage> sent_;
  std::vector<std::pair<std::string, uint32_t>> created_;
  std::vector<uint16_t> closed_;
  std::vector<void*> netcard_keys_;
  std::vector<std::pair<uint16_t, uint32_t>> timeouts_;
};

}  // namespace mttest
