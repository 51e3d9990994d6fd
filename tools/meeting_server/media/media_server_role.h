// The loopback meeting service's media server: answers the media
// transport's control commands and relays media between the participants
// of a room, over the project's session layer.
//
// It listens on its own TCP and/or UDP port for one application id. A
// session's first message tells what it is: an XML command opens a control
// session (login 8701 -> 8702, stream requests 8703/8715 -> 8704/8716,
// publish enable 8705/8721 and their answers 8706/8722, pause 8707 -> 8708);
// a V0 login (types 1/2 -> 17/18) or a TLV login (types 10/12 -> 11/13)
// opens a media session on a channel the server granted. Every data packet
// of a publisher's media session goes to the media sessions subscribed to
// its stream (re-framed when a subscriber speaks the other framing), and a
// subscriber's QoS packets go back to the publisher. When a user asks for a
// stream, its publisher is told to publish it (8705, or 8721 in stream-server
// mode); rooms and users are separate by the login's Guid and FrontUserID.
// Sharing data (TLV only) goes the same way, and a sharing viewer's answers
// go back to the host; as the host runs one RFB connection for all its
// viewers, the server keeps the host's handshake and replays it to every
// viewer that subscribes later, and passes on only the first viewer's
// handshake answers.
// Stop says bye (8709) on every logged-in control session before closing.
//
// QoS: the server answers the subscribers' round-trip requests itself,
// passes their NACKs and window sizes to the publisher, and passes their
// state messages on with its own leg's fields filled in (overflow of the
// rate cap as bovr and bfplr, the publisher leg's loss as bplr and bpld).
// The publisher's configuration message stays at the server. Each stream
// can be impaired on its way to the subscribers (seeded loss, bursts, delay,
// a rate cap; see media_impairment.h).
//
// Ownership and threads: the role borrows the session manager (the
// process's framework service, which must outlive the role) and runs one
// thread of its own; the session layer's notify only hands session ids to
// that thread. Every public operation may be called from any thread; the
// role's state is guarded by one mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/meeting_server/media/media_impairment.h"

class ISessionManager2;

namespace meetingserver {

struct MediaServerOptions {
  uint16_t tcp_port = 0;  // 0: no TCP listen
  uint16_t udp_port = 0;  // 0: no UDP listen
  uint16_t app_id = 1;
  uint8_t security = 0;  // 0 none, 1 XOR, 2 AES-128
  std::string bind = "127.0.0.1";
  // Log-in replies name a control-protocol version, which sends the clients'
  // streams through the stream server (8715/8716/8721, TLV) instead of
  // media-server channels (8703/8704/8705, V0).
  bool stream_servers = false;
  // What every stream without an impairment of its own goes through, and
  // the seed of the loss draws (each subscriber's copy draws from its own
  // generator, seeded from this and its channel).
  StreamImpairment impairment;
  uint32_t seed = 1;
};

struct MediaServerStats {
  uint32_t control_sessions = 0;  // open now
  uint32_t media_sessions = 0;    // open now
  uint64_t logins = 0;            // control logins answered with success
  uint64_t media_logins = 0;      // media logins answered with success
  uint64_t relayed = 0;           // packets relayed to a subscriber or publisher
  uint64_t dropped = 0;           // packets not relayed (paused, full, refused)
  uint64_t select_server_reps = 0;  // 8722 received
  uint64_t impaired = 0;      // data units (and QoS messages) the impairment dropped
  uint64_t overflowed = 0;    // data units over a rate cap
  uint64_t rtt_answers = 0;   // round-trip requests answered
  uint64_t states_passed = 0;  // subscribers' states passed to a publisher
  uint64_t nacks_passed = 0;   // subscribers' NACKs passed to a publisher
};

class MediaServerRole {
 public:
  explicit MediaServerRole(ISessionManager2* sessions);
  ~MediaServerRole();
  MediaServerRole(const MediaServerRole&) = delete;
  MediaServerRole& operator=(const MediaServerRole&) = delete;

  // Registers the application and listens. False (with LastError) when the
  // application cannot be registered or a port cannot be listened on;
  // everything taken is given back then. A started role must be stopped
  // before it is started again.
  bool Start(const MediaServerOptions& options);
  // Says bye on every control session, closes every session, stops the
  // thread and gives back the listens and the application. Idempotent.
  void Stop();
  bool IsStarted() const;
  const std::string& LastError() const { return error_; }

  // The address link clients connect to, e.g.
  // "TCP:127.0.0.1:7000;UDP:127.0.0.1:7001;" (empty when stopped).
  std::string GetAddrLink() const;
  MediaServerStats GetStats() const;

  // Tells the publisher of (media type, media id) in `room` to publish it or
  // to stop (8705 or 8721). False when the user has no logged-in control
  // session there.
  bool EnablePublish(const std::string& room, const std::string& user, int media_type, const std::string& media_id,
                     bool send);

  // Impairs every stream that has none of its own from now on.
  void SetImpairment(const StreamImpairment& impairment);
  // Impairs one stream (room, publisher, media type, media id) from now on.
  void SetStreamImpairment(const std::string& room, const std::string& user, int media_type,
                           const std::string& media_id, const StreamImpairment& impairment);

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::string error_;
};

}  // namespace meetingserver
