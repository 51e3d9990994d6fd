// A session manager that records what is sent and hands out events queued
// by the test, for the golden-byte and routing tests of the XML command
// protocols: the frame codec's own and the conference core's (the
// end-to-end tests use the real one against the loopback meeting service).
#pragma once

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "vezororod/sessionmanager/isession_manager.h"

namespace meetingtest {

// Events go in through Queue, wait in events_ under their session id, come out of GetEvent and end
// in FreeEvent, while frames given to Send pile up in sent. Results are public fields that a test
// sets before the call. Nothing here locks, so a test that shares the object between threads must
// order the calls itself.
class RecordingSessions : public ISessionManager2 {
 public:
  struct Sent {
    uint16_t session;
    std::vector<uint8_t> frame;
  };

  // Queues an event for GetEvent of `session`.
  void Queue(uint16_t session, uint32_t type, const std::vector<uint8_t>& data = {}) {
    // The braces zero the event, so one queued without data keeps a null pData and a zero
    // nDataLen. FreeEvent matches this new and the new[] below.
    auto* event = new SESSION_EVENT{};
    event->nEventType = type;
    event->wSessionID = session;
    if (!data.empty()) {
      event->pData = new uint8_t[data.size()];
      std::memcpy(event->pData, data.data(), data.size());
      event->nDataLen = static_cast<uint32_t>(data.size());
    }
    events_[session].push_back(event);
  }
  // Frees only events still queued: one that GetEvent handed out has left its queue and belongs to
  // the caller. FreeEvent does not touch events_, so the loop may call it while iterating.
  ~RecordingSessions() override {
    for (auto& [id, queue] : events_)
      for (SESSION_EVENT* e : queue) FreeEvent(id, e);
  }

  std::vector<Sent> sent;
  // Any value but 0 makes Send return it before recording, so a refused frame is absent from sent.
  HRESULT send_result = 0;
  size_t freed = 0;
  // Starts as a failure, so GetSessionInfo leaves its output alone until a test sets this to 0 and
  // fills info.
  HRESULT info_result = static_cast<HRESULT>(0x80004005u);
  SESSIONINFO info{};

  HRESULT Send(uint16_t session_id, const uint8_t* data, uint32_t length) override {
    if (send_result != 0) return send_result;
    // Copies the bytes: the codec passes a pointer into its send buffer, which its next packed
    // frame overwrites.
    sent.push_back({session_id, std::vector<uint8_t>(data, data + length)});
    return 0;
  }
  HRESULT GetSessionInfo(uint16_t, SESSIONINFO* out) override {
    if (info_result == 0) *out = info;
    return info_result;
  }
  SESSION_EVENT* GetEvent(uint16_t session_id) override {
    // Looking up an unknown session makes an empty queue, so it reads as having no event.
    auto& queue = events_[session_id];
    if (queue.empty()) return nullptr;
    SESSION_EVENT* event = queue.front();
    queue.pop_front();
    return event;
  }
  void FreeEvent(uint16_t, SESSION_EVENT* event) override {
    ++freed;
    delete[] event->pData;
    delete event;
  }

  // Not used by these tests.
  HRESULT QueryInterface(const _GUID&, void**) override { return static_cast<HRESULT>(0x80004002u); }
  // The count is constant and Release deletes nothing: the object lives as long as the test's own
  // variable.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT Start(IComponentFactory*, BOOL) override { return 0; }
  HRESULT Stop() override { return 0; }
  uint32_t AddUdpListen2(uint32_t, uint16_t, BOOL) override { return 0; }
  HRESULT RemoveUdpListen(uint32_t) override { return 0; }
  uint32_t AddTcpListen2(uint32_t, uint16_t, BOOL) override { return 0; }
  HRESULT RemoveTcpListen(uint32_t) override { return 0; }
  HRESULT GetAddrLink(char*, uint32_t*, BOOL, BOOL) override { return 0; }
  HRESULT RegisterApplication(uint16_t, WBASE_NOTIFY*, uint8_t) override { return 0; }
  HRESULT UnRegisterApplication(uint16_t) override { return 0; }
  uint32_t RegisterRawApplication(SESSIONRAWAPP*, WBASE_NOTIFY*) override { return 0; }
  HRESULT UnRegisterRawApplication(uint32_t) override { return 0; }
  WNET_EVENT* GetRawEvent(uint32_t) override { return nullptr; }
  void FreeRawEvent(uint32_t, WNET_EVENT*) override {}
  uint16_t CreateSession(const char*, uint32_t, uint16_t, WBASE_NOTIFY*) override { return 0; }
  HRESULT SetSessionNotify(uint16_t, WBASE_NOTIFY*) override { return 0; }
  HRESULT SetUserData(uint16_t, uint64_t, uint64_t) override { return 0; }
  HRESULT SetSessionTimeout(uint16_t, uint32_t) override { return 0; }
  HRESULT SetSessionParam(uint16_t, uint32_t, void*, uint32_t) override { return 0; }
  HRESULT GetSessionParam(uint16_t, uint32_t, void*, uint32_t*) override { return 0; }
  HRESULT CloseSession(uint16_t) override { return 0; }
  void SetPreferAddr(uint32_t) override {}
  uint16_t CreateSession2(const char*, uint32_t, uint16_t, WBASE_NOTIFY*, uint32_t) override { return 0; }
  uint16_t CreateSession3(const char*, uint32_t, uint16_t, WBASE_NOTIFY*, uint32_t, BOOL) override { return 0; }
  uint32_t ParseAndSortAddrLink(const char*, uint32_t, uint32_t, void*, SESSIONSRVADDRITEM**) override { return 0; }
  void FreeSrvAddrItem(SESSIONSRVADDRITEM*) override {}
  uint32_t InitPacedCtr(BOOL, uint32_t) override { return 0; }
  uint16_t GetNetcardType() override { return 0; }
  HRESULT AddNetcardTypeNotify(void*, WBASE_NOTIFY) override { return 0; }
  HRESULT RemoveNetcardTypeNotify(void*, WBASE_NOTIFY) override { return 0; }

 private:
  std::map<uint16_t, std::deque<SESSION_EVENT*>> events_;
};

// A plain frame around `text`.
inline std::vector<uint8_t> PlainFrame(const std::string& text) {
  // The braces make one element of value 0, the plain flag, not an empty vector. An empty text
  // therefore gives a one-byte frame, which the codec refuses as too short.
  std::vector<uint8_t> frame{0};
  frame.insert(frame.end(), text.begin(), text.end());
  return frame;
}

}  // namespace meetingtest
