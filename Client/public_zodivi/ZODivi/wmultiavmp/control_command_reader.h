// The control session's reading of the media server's commands: one
// received payload is parsed, offered to the connect-mode listener, and
// turned into the media transport's actions on its control session, its
// send channels and the senders and receivers the commands name.
//
// The media transport component implements IControlCommandTarget; the
// reader owns no state. Senders and receivers are media sessions found
// under their manager's lock (the Visit operations run the given function
// with that lock held, or not at all when there is no such stream).
//
// Threads: the control session's executor thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Client/public_zodivi/ZODivi/wmultiavmp/control_commands.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_session.h"

class TiXmlElement;

namespace wmultiavmp {

class IControlCommandTarget {
 public:
  virtual ~IControlCommandTarget() = default;

  // Every command is offered here first; true: handled, nothing more is done.
  virtual bool OfferCommand(const TiXmlElement& /*command*/) { return false; }

  // The control session and the login.
  virtual int8_t GetClientVersion() = 0;
  virtual void SetClientVersion(int8_t version) = 0;
  virtual void SetMixerUserID(uint32_t mixer_user_id) = 0;
  virtual void OnLoginOK() = 0;
  virtual void CloseControlSession() = 0;
  virtual bool IsLoggedIn() = 0;
  virtual void NotifyLoginResult(bool logged_in) = 0;
  virtual CMsgWriter& GetWriter() = 0;

  // What media sessions are started with.
  virtual uint16_t GetAppID() = 0;
  virtual std::string GetMediaAddrLink() = 0;
  virtual std::string GetRoomKey() = 0;
  virtual std::string GetUserID() = 0;
  virtual std::string GetUserKey() = 0;
  // The UDP listen a media session of this type shares (0: none).
  virtual uint32_t GetListenID(uint8_t media_type) = 0;

  // The channels the server granted for publishing.
  virtual void SetSendChannel(uint8_t media_type, const std::string& media_id, uint32_t channel_id,
                              uint32_t check_code, const std::string& stream_id, const std::string& token,
                              const std::string& stream_server) = 0;
  virtual void RemoveSendChannel(uint8_t media_type, const std::string& media_id) = 0;

  using StreamVisit = std::function<void(CMediaSession&)>;
  virtual bool VisitReceiver(const std::string& src_user_id, uint8_t media_type, const std::string& media_id,
                             const StreamVisit& visit) = 0;
  virtual bool VisitSender(uint8_t media_type, const std::string& media_id, const StreamVisit& visit) = 0;

  // Receiver and sender operations beyond their media session's.
  virtual void StartRecv(CMediaSession& receiver, uint32_t channel_id, uint32_t check_code) = 0;
  virtual void HandleRecvPauseRep(CMediaSession& receiver, int8_t pause, uint16_t result, uint8_t media_type,
                                  const std::string& media_id) = 0;
  virtual void StopSender(CMediaSession& sender) = 0;
};

class CControlCommandReader {
 public:
  explicit CControlCommandReader(IControlCommandTarget* target) : target_(target) {}

  // Reads one payload received on the control session `session_id`. The
  // command's id, or 0 when the payload was no command.
  uint16_t OnSessionData(const uint8_t* data, uint32_t length, uint16_t session_id);

 private:
  void OnLoginRep(const LoginRep& rep, uint16_t session_id);
  void OnRecvRep(const RecvRep& rep, uint16_t session_id);
  void OnSendEnable(const SendEnable& cmd, uint16_t session_id);
  void OnRecvPauseRep(const RecvPauseRep& rep);
  void OnStreamRep(const StreamRep& rep, uint16_t session_id);
  void OnSelectStreamServer(const SelectStreamServer& cmd, uint16_t session_id);

  IControlCommandTarget* target_;
};

}  // namespace wmultiavmp
