// A media session for tests: a sender or a receiver that logs in as the
// real ones do (V0 with its channel, or TLV with its stream-server
// information) and records the payloads and login results handed up,
// raising the change signal for each.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Client/public_zodivi/ZODivi/wmultiavmp/media_session.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/tests/changes.h"

namespace mttest {

class TestMediaSession : public wmultiavmp::CMediaSession {
 public:
  explicit TestMediaSession(bool sender)
      : CMediaSession(sender ? wmultiavmp::kUsageSender : wmultiavmp::kUsageReceiver, wmultiavmp::kSessionTcp),
        sender_role_(sender) {}
  ~TestMediaSession() override { Stop(); }

  void SendLoginReq() override {
    const uint16_t id = GetSessionID();
    if (GetClientVersion() != 0) {
      if (sender_role_) {
        msg_writer_.WriteSendLoginReqNC(GetStreamServerStreamID().c_str(), GetStreamServerToken().c_str(),
                                        GetUserKey().c_str(), id);
      } else {
        msg_writer_.WriteRecvLoginReqNC(GetStreamServerStreamID().c_str(), GetStreamServerToken().c_str(),
                                        GetUserKey().c_str(), id);
      }
    } else if (sender_role_) {
      msg_writer_.WriteSendLoginReq(GetChannelID(), GetChannelCheckCode(), id);
    } else {
      msg_writer_.WriteRecvLoginReq(GetChannelID(), GetChannelCheckCode(), id);
    }
    // Counted once the request is written, so a test that saw the count
    // also sees the message.
    logins.fetch_add(1);
    NoteChange();
  }
  void OnNetAVData(const uint8_t* data, uint32_t length) override { Note("av", data, length); }
  void OnNetQosData(const uint8_t* data, uint32_t length) override { Note("qos", data, length); }
  void OnLoginResult(int8_t logged_in) override {
    {
      std::lock_guard<std::mutex> hold(mutex);
      results.push_back(logged_in);
    }
    NoteChange();
  }
  std::vector<std::string> Got() {
    std::lock_guard<std::mutex> hold(mutex);
    return got;
  }
  std::vector<int> Results() {
    std::lock_guard<std::mutex> hold(mutex);
    return results;
  }

  std::atomic<int> logins{0};
  std::atomic<int> received{0};  // payloads handed up

 private:
  void Note(const char* kind, const uint8_t* data, uint32_t length) {
    {
      std::lock_guard<std::mutex> hold(mutex);
      got.push_back(std::string(kind) + ":" + std::string(reinterpret_cast<const char*>(data), length));
      received.fetch_add(1);
    }
    NoteChange();
  }
  const bool sender_role_;
  std::mutex mutex;
  std::vector<std::string> got;
  std::vector<int> results;
};

}  // namespace mttest
