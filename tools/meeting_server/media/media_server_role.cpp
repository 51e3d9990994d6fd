#include "tools/meeting_server/media/media_server_role.h"

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "Client/public_zodivi/ZODivi/WVncMP/vncmp/vnc_mp_msg_processor.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_msg.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/control_commands.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/media_packets.h"
#include "baselib/wbase_notify.h"
#include "vezororod/sessionmanager/isession_manager.h"

namespace meetingserver {

using namespace wmultiavmp;

namespace {

constexpr HRESULT kTryLater = static_cast<HRESULT>(0x8000000Au);
// Messages waiting for room on one session at most; more are dropped.
constexpr size_t kMaxPending = 20000;
// The control-protocol version named in stream-server mode.
constexpr const char* kCpVersion = "1";
// A sharing host's handshake: its first messages (version, security types,
// security result, ServerInit) and the viewer's answers to them (version,
// security type, ClientInit).
constexpr int kHostHandshakeMessages = 4;
constexpr int kViewerHandshakeMessages = 3;

using Bytes = std::vector<uint8_t>;

// (room, publisher, media type, media id)
using StreamKey = std::tuple<std::string, std::string, int, std::string>;

// What a QoS message is, as far as the server cares.
enum class QosKind { kOther, kState, kNack, kRttRequest, kConfig };

// A sharing unit is one framing message; a data message's piece with index
// 0 starts a message of the RFB stream.
bool StartsSharingMessage(const uint8_t* data, uint32_t length) {
  return length > vncmp::kVncDataHeadSize && (data[0] | (data[1] << 8)) == vncmp::kMsgVncData && data[5] == 0;
}
bool IsSharingData(const uint8_t* data, uint32_t length) {
  return length > vncmp::kVncDataHeadSize && (data[0] | (data[1] << 8)) == vncmp::kMsgVncData;
}
// The host's first message on a new RFB connection, its protocol version
// ("RFB 003.008\n"); no later message of the host starts with "R".
bool IsRfbVersion(const uint8_t* data, uint32_t length) {
  constexpr uint32_t kVersionLength = 12;
  return StartsSharingMessage(data, length) && data[4] == 1 && length == vncmp::kVncDataHeadSize + kVersionLength &&
         std::memcmp(data + vncmp::kVncDataHeadSize, "RFB ", 4) == 0;
}

QosKind ClassifyQos(const uint8_t* data, uint32_t length) {
  using namespace avqos_transfer;
  if (length < 1) return QosKind::kOther;
  const uint8_t kind = data[0] & 0x0f;
  const uint8_t sub = data[0] >> 4;
  if (kind == kQosKindState) return length >= 14 ? QosKind::kState : QosKind::kOther;
  if (kind != kQosKindExtended) return QosKind::kOther;
  if (sub == kQosExNack) return QosKind::kNack;
  if (sub == kQosExConfig) return QosKind::kConfig;
  if (sub == kQosExRtt && length >= 4 && data[3] == kQosRttRequest) return QosKind::kRttRequest;
  return QosKind::kOther;
}

uint64_t NowUs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

class MediaServerRole::Impl {
 public:
  // What a session is, told by its first message. A member, not a
  // file-local type: the session state holding it is a member too.
  enum class Kind { kUnknown, kControl, kMediaV0, kMediaTlv };

  explicit Impl(ISessionManager2* sessions) : sessions_(sessions) {
    notify_.nNotifyMode = WBASE_NOTIFYMODE_CALLBACK;
    notify_.pCallback = &Impl::OnNotify;
    notify_.nUserData = reinterpret_cast<uint64_t>(this);
  }

  bool Start(const MediaServerOptions& options, std::string* error);
  void Stop();
  bool started() const { return started_.load(); }
  std::string link() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return link_;
  }
  MediaServerStats stats() const {
    std::lock_guard<std::mutex> hold(mutex_);
    MediaServerStats out = stats_;
    for (const auto& [id, s] : sessions_state_) {
      if (s.kind == Kind::kControl) ++out.control_sessions;
      if (s.kind == Kind::kMediaV0 || s.kind == Kind::kMediaTlv) ++out.media_sessions;
    }
    return out;
  }
  bool EnablePublish(const std::string& room, const std::string& user, int media_type, const std::string& media_id,
                     bool send);
  void SetImpairment(const std::optional<StreamKey>& key, const StreamImpairment& impairment);

 private:
  struct Channel {
    uint32_t id = 0;
    uint32_t check = 0;
    std::string token;
    StreamKey key;
    std::string user;
    bool publisher = false;
    bool paused = false;
    uint16_t media_session = 0;
    // A subscriber's copy of an impaired stream; made at its first unit.
    std::shared_ptr<UnitImpairer> impairer;
    // Sharing data that came before this subscriber's media session: a
    // sharing stream opens with a handshake the viewer cannot do without,
    // and the publisher is told to send when the subscriber asks, so its
    // first units race the subscriber's own login.
    std::vector<Bytes> held_sharing;
    size_t held_bytes = 0;
    // Sharing data messages this subscriber sent since the host began its
    // present handshake.
    int sharing_messages = 0;
  };
  struct Stream {
    uint32_t publisher_channel = 0;
    std::string stream_id;
    std::map<std::string, uint32_t> subscribers;  // user -> channel
    bool enabled = false;
    LegStats leg;
    // A sharing host runs one RFB connection for all its viewers and starts
    // its handshake at its login, with whoever subscribed by then. So the
    // pieces of its handshake (from its version message on) are kept and
    // replayed to every subscriber that comes later; the first subscriber
    // to answer drives the handshake, and the handshake answers of every
    // other one are dropped, as they would confuse the host's one
    // connection.
    std::vector<Bytes> sharing_handshake;
    int sharing_handshake_messages = 0;
    bool storing_handshake = false;
    uint32_t sharing_driver = 0;  // channel
  };
  struct SessionState {
    Kind kind = Kind::kUnknown;
    // Control sessions.
    bool logged_in = false;
    std::string room, user;
    // Media sessions.
    uint32_t channel = 0;
    std::deque<Bytes> pending;
  };

  static int OnNotify(uint32_t, uint64_t, int64_t session_id, uint32_t, uint64_t user) {
    auto* self = reinterpret_cast<Impl*>(user);
    {
      std::lock_guard<std::mutex> hold(self->ready_mutex_);
      self->ready_.insert(static_cast<uint16_t>(session_id));
      self->known_.insert(static_cast<uint16_t>(session_id));
    }
    self->wake_.notify_one();
    return 1;
  }

  void Run();
  void Serve(uint16_t id);
  void HandleData(uint16_t id, SessionState& state, const uint8_t* data, uint32_t length);
  void HandleControl(uint16_t id, SessionState& state, const ReadCommand& read);
  void HandleV0(uint16_t id, SessionState& state, const uint8_t* data, uint32_t length);
  void HandleTlv(uint16_t id, SessionState& state, const uint8_t* data, uint32_t length);
  void Relay(Channel& from, uint8_t unit_type, const uint8_t* data, uint32_t length);
  // The host's version message: a new RFB connection, a new handshake.
  void StartSharingHandshake(Stream& stream);
  void RelayFromSubscriber(Stream& stream, Channel& from, const uint8_t* data, uint32_t length);
  void SendUnit(uint16_t to, uint8_t unit_type, const uint8_t* data, uint32_t length, uint32_t delay_ms = 0);
  UnitImpairer* ImpairerOf(Channel& channel);
  // Sends the delayed messages that are due; returns how long until the
  // next one (or `idle` when none waits). Requires mutex_.
  std::chrono::microseconds SendDueLocked(std::chrono::microseconds idle);
  void Closed(uint16_t id);

  // Requires mutex_.
  void SendBytes(uint16_t id, const uint8_t* data, uint32_t length);
  void SendBytesAfter(uint16_t id, const uint8_t* data, uint32_t length, uint32_t delay_ms);
  void SendCommand(uint16_t id, uint16_t cmd, const std::vector<CommandField>& fields);
  bool Flush(uint16_t id, SessionState& state);
  Stream& GetStream(const StreamKey& key);
  Channel& NewChannel(const StreamKey& key, const std::string& user, bool publisher);
  uint16_t ControlOf(const std::string& room, const std::string& user) const;
  bool TellPublisher(const StreamKey& key, bool send);

  ISessionManager2* sessions_;
  WBASE_NOTIFY notify_{};
  MediaServerOptions options_;
  std::atomic<bool> started_{false};
  uint32_t tcp_listen_ = 0;
  uint32_t udp_listen_ = 0;
  bool registered_ = false;

  std::mutex ready_mutex_;
  std::condition_variable wake_;
  std::set<uint16_t> ready_;
  // Every session ever announced, so that Stop closes also those the thread
  // never served.
  std::set<uint16_t> known_;
  bool stop_ = false;
  std::thread thread_;

  mutable std::mutex mutex_;  // everything below
  std::string link_;
  MediaServerStats stats_;
  std::map<uint16_t, SessionState> sessions_state_;
  std::map<StreamKey, Stream> streams_;
  std::map<uint32_t, Channel> channels_;
  std::map<std::string, StreamKey> stream_ids_;
  uint32_t next_channel_ = 1;
  uint32_t next_stream_ = 1;
  StreamImpairment impairment_;
  std::map<StreamKey, StreamImpairment> stream_impairments_;
  // Messages held back by a delay: due time (µs) -> (session, bytes), kept
  // in sending order for equal times.
  std::multimap<uint64_t, std::pair<uint16_t, Bytes>> delayed_;
};

// ---------------------------------------------------------------- start/stop

bool MediaServerRole::Impl::Start(const MediaServerOptions& options, std::string* error) {
  if (started_.load()) {
    *error = "already started";
    return false;
  }
  if (sessions_ == nullptr) {
    *error = "no session manager";
    return false;
  }
  if (options.tcp_port == 0 && options.udp_port == 0) {
    *error = "neither a TCP nor a UDP port";
    return false;
  }
  options_ = options;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    impairment_ = options.impairment;
    stream_impairments_.clear();
  }
  const HRESULT hr = sessions_->RegisterApplication(options.app_id, &notify_, options.security);
  if (hr != S_OK) {
    char text[96];
    std::snprintf(text, sizeof text, "cannot register application %u (0x%08x)", options.app_id,
                  static_cast<unsigned>(hr));
    *error = text;
    return false;
  }
  registered_ = true;
  const uint32_t ip = inet_addr(options.bind.c_str());
  std::string link;
  if (options.tcp_port != 0) {
    tcp_listen_ = sessions_->AddTcpListen2(ip, options.tcp_port, TRUE);
    if (tcp_listen_ == 0) {
      *error = "cannot listen on TCP " + options.bind + ":" + std::to_string(options.tcp_port);
      Stop();
      return false;
    }
    link += "TCP:" + options.bind + ":" + std::to_string(options.tcp_port) + ";";
  }
  if (options.udp_port != 0) {
    udp_listen_ = sessions_->AddUdpListen2(ip, options.udp_port, TRUE);
    if (udp_listen_ == 0) {
      *error = "cannot listen on UDP " + options.bind + ":" + std::to_string(options.udp_port);
      Stop();
      return false;
    }
    link += "UDP:" + options.bind + ":" + std::to_string(options.udp_port) + ";";
  }
  {
    std::lock_guard<std::mutex> hold(mutex_);
    link_ = link;
  }
  {
    std::lock_guard<std::mutex> hold(ready_mutex_);
    stop_ = false;
  }
  thread_ = std::thread([this] { Run(); });
  started_.store(true);
  return true;
}

void MediaServerRole::Impl::Stop() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto& [id, state] : sessions_state_) {
      if (state.kind == Kind::kControl && state.logged_in) {
        const std::string bye = PrintCommand(kCmdBye, {});
        sessions_->Send(id, reinterpret_cast<const uint8_t*>(bye.data()), static_cast<uint32_t>(bye.size()));
      }
    }
  }
  {
    std::lock_guard<std::mutex> hold(ready_mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // No new sessions arrive once the listens and the application are gone.
  if (tcp_listen_ != 0) sessions_->RemoveTcpListen(tcp_listen_);
  if (udp_listen_ != 0) sessions_->RemoveUdpListen(udp_listen_);
  tcp_listen_ = udp_listen_ = 0;
  if (registered_) sessions_->UnRegisterApplication(options_.app_id);
  registered_ = false;
  std::set<uint16_t> known;
  {
    std::lock_guard<std::mutex> hold(ready_mutex_);
    known.swap(known_);
    ready_.clear();
  }
  std::lock_guard<std::mutex> hold(mutex_);
  for (auto& [id, state] : sessions_state_) known.insert(id);
  for (uint16_t id : known) sessions_->CloseSession(id);
  sessions_state_.clear();
  streams_.clear();
  channels_.clear();
  stream_ids_.clear();
  delayed_.clear();
  link_.clear();
  started_.store(false);
}

// ---------------------------------------------------------------- the thread

void MediaServerRole::Impl::Run() {
  std::chrono::microseconds wait(5000);
  for (;;) {
    std::set<uint16_t> ready;
    {
      std::unique_lock<std::mutex> hold(ready_mutex_);
      // Messages waiting for room are tried again every few milliseconds,
      // delayed ones when they are due.
      wake_.wait_for(hold, wait, [this] { return stop_ || !ready_.empty(); });
      if (stop_) return;
      ready.swap(ready_);
    }
    {
      std::lock_guard<std::mutex> hold(mutex_);
      for (auto& [id, state] : sessions_state_) {
        if (!state.pending.empty()) ready.insert(id);
      }
    }
    for (uint16_t id : ready) Serve(id);
    std::lock_guard<std::mutex> hold(mutex_);
    wait = SendDueLocked(std::chrono::microseconds(5000));
  }
}

std::chrono::microseconds MediaServerRole::Impl::SendDueLocked(std::chrono::microseconds idle) {
  const uint64_t now = NowUs();
  while (!delayed_.empty() && delayed_.begin()->first <= now) {
    auto node = delayed_.extract(delayed_.begin());
    const auto& [to, bytes] = node.mapped();
    SendBytes(to, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  if (delayed_.empty()) return idle;
  const uint64_t due = delayed_.begin()->first;
  return std::min(idle, std::chrono::microseconds(std::max<uint64_t>(due - now, 100)));
}

void MediaServerRole::Impl::Serve(uint16_t id) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto found = sessions_state_.find(id);
  if (found != sessions_state_.end() && !Flush(id, found->second)) {
    // A session whose messages wait takes no more events; its peer's data
    // then stays in the socket, which slows the peer down.
    return;
  }
  while (SESSION_EVENT* event = sessions_->GetEvent(id)) {
    const uint32_t type = event->nEventType;
    if (type == SESSION_EVENT_ACCEPTED) {
      sessions_state_[id];
    } else if (type == SESSION_EVENT_DATA) {
      SessionState& state = sessions_state_[id];
      HandleData(id, state, event->pData, event->nDataLen);
    } else if (type == SESSION_EVENT_CLOSED) {
      sessions_->FreeEvent(id, event);
      Closed(id);
      return;
    }
    sessions_->FreeEvent(id, event);
  }
}

void MediaServerRole::Impl::Closed(uint16_t id) {
  sessions_->CloseSession(id);
  {
    std::lock_guard<std::mutex> hold(ready_mutex_);
    known_.erase(id);
  }
  auto it = sessions_state_.find(id);
  if (it == sessions_state_.end()) return;
  if (it->second.channel != 0) {
    auto channel = channels_.find(it->second.channel);
    if (channel != channels_.end() && channel->second.media_session == id) channel->second.media_session = 0;
  }
  sessions_state_.erase(it);
  for (auto d = delayed_.begin(); d != delayed_.end();) {
    d = d->second.first == id ? delayed_.erase(d) : std::next(d);
  }
}

bool MediaServerRole::Impl::Flush(uint16_t id, SessionState& state) {
  while (!state.pending.empty()) {
    const Bytes& msg = state.pending.front();
    const HRESULT hr = sessions_->Send(id, msg.data(), static_cast<uint32_t>(msg.size()));
    if (hr == kTryLater) return false;
    if (hr != S_OK) ++stats_.dropped;
    state.pending.pop_front();
  }
  return true;
}

void MediaServerRole::Impl::SendBytes(uint16_t id, const uint8_t* data, uint32_t length) {
  auto it = sessions_state_.find(id);
  if (it != sessions_state_.end() && !it->second.pending.empty()) {
    if (it->second.pending.size() >= kMaxPending) {
      ++stats_.dropped;
      return;
    }
    it->second.pending.emplace_back(data, data + length);
    return;
  }
  const HRESULT hr = sessions_->Send(id, data, length);
  if (hr == kTryLater && it != sessions_state_.end()) {
    it->second.pending.emplace_back(data, data + length);
  } else if (hr != S_OK) {
    ++stats_.dropped;
  }
}

void MediaServerRole::Impl::SendBytesAfter(uint16_t id, const uint8_t* data, uint32_t length, uint32_t delay_ms) {
  if (delay_ms == 0) {
    SendBytes(id, data, length);
    return;
  }
  // Only the server's thread relays, and it looks at this queue after every
  // round, so nobody has to be woken.
  delayed_.emplace(NowUs() + static_cast<uint64_t>(delay_ms) * 1000, std::make_pair(id, Bytes(data, data + length)));
}

void MediaServerRole::Impl::SendCommand(uint16_t id, uint16_t cmd, const std::vector<CommandField>& fields) {
  const std::string text = PrintCommand(cmd, fields);
  SendBytes(id, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

// ---------------------------------------------------------------- dispatch

void MediaServerRole::Impl::HandleData(uint16_t id, SessionState& state, const uint8_t* data, uint32_t length) {
  if (data == nullptr || length == 0) return;
  if (state.kind == Kind::kUnknown) {
    if (data[0] == '<') {
      state.kind = Kind::kControl;
    } else if (data[0] == kV0SendLogin || data[0] == kV0RecvLogin) {
      state.kind = Kind::kMediaV0;
    } else if (data[0] == kTagMsgType) {
      state.kind = Kind::kMediaTlv;
    } else {
      std::fprintf(stderr, "media server: session %u opened with an unknown message, ignored\n", id);
      return;
    }
  }
  switch (state.kind) {
    case Kind::kControl: {
      std::optional<ReadCommand> read = ReadControlCommand(data, length);
      if (read) HandleControl(id, state, *read);
      return;
    }
    case Kind::kMediaV0:
      HandleV0(id, state, data, length);
      return;
    case Kind::kMediaTlv:
      HandleTlv(id, state, data, length);
      return;
    default:
      return;
  }
}

MediaServerRole::Impl::Stream& MediaServerRole::Impl::GetStream(const StreamKey& key) {
  auto [it, made] = streams_.try_emplace(key);
  if (made) {
    it->second.stream_id = "st" + std::to_string(next_stream_++);
    stream_ids_[it->second.stream_id] = key;
    it->second.publisher_channel = NewChannel(key, std::get<1>(key), true).id;
  }
  return it->second;
}

MediaServerRole::Impl::Channel& MediaServerRole::Impl::NewChannel(const StreamKey& key, const std::string& user,
                                                                  bool publisher) {
  const uint32_t id = next_channel_++;
  Channel& channel = channels_[id];
  channel.id = id;
  // Check codes and tokens only have to differ between channels and be
  // hard to guess by accident on loopback.
  channel.check = (id * 2654435761u + 0x5bd1e995u) & 0x7fffffffu;
  channel.token = (publisher ? "p" : "s") + std::to_string(id) + "-" + std::to_string(channel.check);
  channel.key = key;
  channel.user = user;
  channel.publisher = publisher;
  return channel;
}

uint16_t MediaServerRole::Impl::ControlOf(const std::string& room, const std::string& user) const {
  for (const auto& [id, s] : sessions_state_) {
    if (s.kind == Kind::kControl && s.logged_in && s.room == room && s.user == user) return id;
  }
  return 0;
}

bool MediaServerRole::Impl::TellPublisher(const StreamKey& key, bool send) {
  const auto& [room, user, media_type, media_id] = key;
  const uint16_t control = ControlOf(room, user);
  if (control == 0) return false;
  Stream& stream = GetStream(key);
  const Channel& channel = channels_[stream.publisher_channel];
  stream.enabled = send;
  if (options_.stream_servers) {
    SendCommand(control, kCmdSelectStreamServer,
                {{"StreamID", stream.stream_id},
                 {"PublishToken", channel.token},
                 {"StreamServer", link_},
                 {"MediaID", media_id},
                 {"MediaType", media_type},
                 {"Send", send ? 1 : 0}});
  } else {
    SendCommand(control, kCmdSendEnable,
                {{"Guid", room},
                 {"FrontUserID", user},
                 {"MediaID", media_id},
                 {"MediaType", media_type},
                 {"Send", send ? 1 : 0},
                 {"ChannelID", channel.id},
                 {"ChannelCheckCode", channel.check}});
  }
  return true;
}

bool MediaServerRole::Impl::EnablePublish(const std::string& room, const std::string& user, int media_type,
                                          const std::string& media_id, bool send) {
  std::lock_guard<std::mutex> hold(mutex_);
  return TellPublisher(StreamKey{room, user, media_type, media_id}, send);
}

void MediaServerRole::Impl::HandleControl(uint16_t id, SessionState& state, const ReadCommand& read) {
  if (const auto* login = std::get_if<LoginReq>(&read.command)) {
    const bool ok = !login->guid.empty() && !login->front_user_id.empty();
    if (ok) {
      state.logged_in = true;
      state.room = login->guid;
      state.user = login->front_user_id;
      ++stats_.logins;
    }
    SendCommand(id, kCmdLoginRep,
                {{"Result", ok ? 0 : 1},
                 {"Guid", login->guid},
                 {"FrontUserID", login->front_user_id},
                 {"MixerUserID", 0},
                 {"CpVersion", options_.stream_servers ? kCpVersion : ""}});
    if (!ok) return;
    // Streams others already asked this user for.
    for (auto& [key, stream] : streams_) {
      if (std::get<0>(key) == state.room && std::get<1>(key) == state.user && !stream.subscribers.empty()) {
        TellPublisher(key, true);
      }
    }
    return;
  }
  if (!state.logged_in) return;
  if (const auto* req = std::get_if<RecvReq>(&read.command)) {
    const StreamKey key{state.room, req->src_user_id, req->media_type, req->media_id};
    Stream& stream = GetStream(key);
    uint32_t channel_id = 0;
    if (req->recv != 0) {
      auto sub = stream.subscribers.find(state.user);
      if (sub != stream.subscribers.end()) {
        channel_id = sub->second;
      } else {
        Channel& made = NewChannel(key, state.user, false);
        channel_id = made.id;
        // What the host said of its handshake so far reaches the newcomer
        // first, with its media login.
        made.held_sharing = stream.sharing_handshake;
        for (const Bytes& piece : made.held_sharing) made.held_bytes += piece.size();
      }
      stream.subscribers[state.user] = channel_id;
    } else {
      auto sub = stream.subscribers.find(state.user);
      if (sub != stream.subscribers.end()) {
        channel_id = sub->second;
        stream.subscribers.erase(sub);
      }
    }
    const Channel* channel = channel_id != 0 ? &channels_[channel_id] : nullptr;
    if (req->stream_mode) {
      SendCommand(id, kCmdStreamRep,
                  {{"SrcUserID", req->src_user_id},
                   {"UserID", state.user},
                   {"MediaID", req->media_id},
                   {"MediaType", req->media_type},
                   {"Result", 0},
                   {"Recv", req->recv != 0 ? 1 : 0},
                   {"StreamID", stream.stream_id},
                   {"GroupID", "0"},
                   {"SubscribeToken", channel != nullptr ? channel->token : ""},
                   {"StreamServer", link_}});
    } else {
      SendCommand(id, kCmdRecvRep,
                  {{"Guid", state.room},
                   {"FrontUserID", state.user},
                   {"MediaID", req->media_id},
                   {"MediaType", req->media_type},
                   {"SrcUserID", req->src_user_id},
                   {"ChannelID", channel != nullptr ? channel->id : 0u},
                   {"ChannelCheckCode", channel != nullptr ? channel->check : 0u},
                   {"Recv", req->recv != 0 ? 1 : 0}});
    }
    if (req->recv != 0 && !stream.enabled) TellPublisher(key, true);
    if (req->recv == 0 && stream.subscribers.empty() && stream.enabled) TellPublisher(key, false);
    if (req->recv == 0 && channel_id != 0) {
      channels_[channel_id].media_session = 0;
      channels_.erase(channel_id);
    }
    return;
  }
  if (const auto* pause = std::get_if<RecvPauseReq>(&read.command)) {
    const StreamKey key{state.room, pause->src_user_id, pause->media_type, pause->media_id};
    int result = 1;
    auto stream = streams_.find(key);
    if (stream != streams_.end()) {
      auto sub = stream->second.subscribers.find(state.user);
      if (sub != stream->second.subscribers.end()) {
        channels_[sub->second].paused = pause->pause != 0;
        result = 0;
      }
    }
    SendCommand(id, kCmdRecvPauseRep,
                {{"Guid", state.room},
                 {"SrcUserID", pause->src_user_id},
                 {"MediaID", pause->media_id},
                 {"MediaType", pause->media_type},
                 {"Pause", pause->pause},
                 {"Result", result}});
    return;
  }
  if (std::holds_alternative<SelectServerRep>(read.command)) {
    ++stats_.select_server_reps;
    return;
  }
  // 8706 and 8739 need no answer.
}

void MediaServerRole::Impl::HandleV0(uint16_t id, SessionState& state, const uint8_t* data, uint32_t length) {
  std::optional<V0Packet> packet = ParseV0Packet(data, length);
  if (!packet) return;
  switch (packet->type) {
    case kV0SendLogin:
    case kV0RecvLogin: {
      const bool publisher = packet->type == kV0SendLogin;
      auto channel = channels_.find(packet->channel_id);
      const bool ok = channel != channels_.end() && channel->second.check == packet->check_code &&
                      channel->second.publisher == publisher;
      if (ok) {
        channel->second.media_session = id;
        state.channel = channel->first;
        ++stats_.media_logins;
      }
      uint8_t reply[kV0LoginRepLength];
      BuildV0LoginRep(publisher ? kV0SendLoginRep : kV0RecvLoginRep, ok ? 0 : 1, reply);
      SendBytes(id, reply, sizeof reply);
      return;
    }
    case kV0SendBye:
    case kV0RecvBye: {
      auto channel = channels_.find(state.channel);
      if (channel != channels_.end() && channel->second.media_session == id) channel->second.media_session = 0;
      state.channel = 0;
      return;
    }
    case kV0AvData:
    case kV0QosData: {
      auto channel = channels_.find(state.channel);
      if (channel == channels_.end() || channel->second.media_session != id) {
        ++stats_.dropped;
        return;
      }
      const uint8_t unit = packet->type == kV0AvData ? kTlvAvData : kTlvQosData;
      Relay(channel->second, unit, packet->payload, packet->payload_length);
      return;
    }
    default:
      return;
  }
}

void MediaServerRole::Impl::HandleTlv(uint16_t id, SessionState& state, const uint8_t* data, uint32_t length) {
  CTlvPacket packet;
  if (!packet.Parse(data, length)) return;
  uint8_t type = 0;
  if (!SSProtocol::GetMsgType(packet, &type)) return;
  switch (type) {
    case kTlvSendLogin:
    case kTlvRecvLogin: {
      const bool publisher = type == kTlvSendLogin;
      const uint8_t* stream_id = nullptr;
      const uint8_t* token = nullptr;
      uint32_t stream_len = 0, token_len = 0;
      bool ok = packet.GetBytesPtr(kTagStreamId, &stream_id, &stream_len) &&
                packet.GetBytesPtr(kTagToken, &token, &token_len);
      Channel* channel = nullptr;
      if (ok) {
        // Texts end with their zero byte, which the length counts.
        const std::string sid(reinterpret_cast<const char*>(stream_id), stream_len - 1);
        const std::string tok(reinterpret_cast<const char*>(token), token_len - 1);
        auto key = stream_ids_.find(sid);
        ok = false;
        if (key != stream_ids_.end()) {
          for (auto& [cid, c] : channels_) {
            if (c.key == key->second && c.token == tok && c.publisher == publisher) {
              channel = &c;
              ok = true;
              break;
            }
          }
        }
      }
      if (ok) {
        channel->media_session = id;
        state.channel = channel->id;
        ++stats_.media_logins;
      }
      CTlvPacket reply;
      SSProtocol::SerializeLoginRep(publisher ? kTlvSendLoginRep : kTlvRecvLoginRep, ok ? 0 : 1, reply);
      SendBytes(id, reply.GetSerializedBuffer(), reply.GetSerializedLength());
      if (ok && !publisher) {
        std::vector<Bytes> held;
        held.swap(channel->held_sharing);
        channel->held_bytes = 0;
        for (const Bytes& unit : held) SendUnit(id, kTlvVncData, unit.data(), static_cast<uint32_t>(unit.size()));
      }
      return;
    }
    case kTlvAvData:
    case kTlvQosData:
    case kTlvVncData: {
      auto channel = channels_.find(state.channel);
      if (channel == channels_.end() || channel->second.media_session != id) {
        ++stats_.dropped;
        return;
      }
      const uint8_t tag = type == kTlvAvData ? kTagAvData : type == kTlvQosData ? kTagQosData : kTagVncData;
      const uint8_t* unit = nullptr;
      uint32_t unit_len = 0;
      if (!packet.GetBytesPtr(tag, &unit, &unit_len)) return;
      Relay(channel->second, type, unit, unit_len);
      return;
    }
    default:
      return;
  }
}

UnitImpairer* MediaServerRole::Impl::ImpairerOf(Channel& channel) {
  if (!channel.impairer) {
    auto own = stream_impairments_.find(channel.key);
    const StreamImpairment& impairment = own != stream_impairments_.end() ? own->second : impairment_;
    if (!impairment.Any()) return nullptr;
    channel.impairer = std::make_shared<UnitImpairer>(impairment, options_.seed * 2654435761u + channel.id);
  }
  return channel.impairer.get();
}

void MediaServerRole::Impl::SetImpairment(const std::optional<StreamKey>& key, const StreamImpairment& impairment) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (key) {
    stream_impairments_[*key] = impairment;
  } else {
    impairment_ = impairment;
  }
  // Every copy draws afresh under the new conditions.
  for (auto& [id, channel] : channels_) {
    if (!key || channel.key == *key) channel.impairer.reset();
  }
}

void MediaServerRole::Impl::StartSharingHandshake(Stream& stream) {
  stream.sharing_handshake.clear();
  stream.sharing_handshake_messages = 0;
  stream.storing_handshake = false;
  stream.sharing_driver = 0;
  for (const auto& [user, channel_id] : stream.subscribers) {
    auto channel = channels_.find(channel_id);
    if (channel != channels_.end()) channel->second.sharing_messages = 0;
  }
}

void MediaServerRole::Impl::Relay(Channel& from, uint8_t unit_type, const uint8_t* data, uint32_t length) {
  auto found = streams_.find(from.key);
  if (found == streams_.end()) return;
  Stream& stream = found->second;
  if (!from.publisher) {
    if (unit_type == kTlvVncData) {
      // A sharing viewer's answers and input go back to the sharing host,
      // except the handshake answers of all but the viewer driving the
      // host's handshake.
      if (IsSharingData(data, length)) {
        if (StartsSharingMessage(data, length)) ++from.sharing_messages;
        if (stream.sharing_driver == 0) stream.sharing_driver = from.id;
        if (from.sharing_messages <= kViewerHandshakeMessages && from.id != stream.sharing_driver) {
          ++stats_.dropped;
          return;
        }
      }
      auto publisher = channels_.find(stream.publisher_channel);
      if (publisher != channels_.end() && publisher->second.media_session != 0)
        SendUnit(publisher->second.media_session, kTlvVncData, data, length);
      return;
    }
    if (unit_type != kTlvQosData) return;
    auto me = channels_.find(from.id);
    if (me != channels_.end()) RelayFromSubscriber(stream, me->second, data, length);
    return;
  }
  if (unit_type == kTlvQosData) {
    // The publisher's configuration is for the server; so is a round-trip
    // request, which the server answers at once.
    const QosKind kind = ClassifyQos(data, length);
    if (kind == QosKind::kConfig) return;
    if (kind == QosKind::kRttRequest) {
      Bytes reply(data, data + length);
      reply[3] = avqos_transfer::kQosRttReply;
      ++stats_.rtt_answers;
      SendUnit(from.media_session, kTlvQosData, reply.data(), length);
      return;
    }
  }
  if (unit_type == kTlvAvData && length >= 4 && (data[0] & 0x0f) == avqos_transfer::kQosKindDataUnit) {
    stream.leg.OnPublisherUnit(static_cast<uint16_t>(data[2] | (data[3] << 8)));
  }
  if (unit_type == kTlvVncData && IsSharingData(data, length)) {
    if (IsRfbVersion(data, length)) StartSharingHandshake(stream);
    if (StartsSharingMessage(data, length)) {
      stream.storing_handshake = stream.sharing_handshake_messages < kHostHandshakeMessages;
      if (stream.storing_handshake) ++stream.sharing_handshake_messages;
    }
    if (stream.storing_handshake) stream.sharing_handshake.emplace_back(data, data + length);
  }
  const uint64_t now = NowUs();
  // Media and QoS from the publisher go to every subscriber.
  for (const auto& [user, channel_id] : stream.subscribers) {
    auto channel = channels_.find(channel_id);
    if (channel == channels_.end()) continue;
    if (channel->second.media_session == 0) {
      constexpr size_t kHeldSharingLimit = 8u << 20;
      Channel& waiting = channel->second;
      if (unit_type == kTlvVncData && waiting.held_bytes + length <= kHeldSharingLimit) {
        waiting.held_sharing.emplace_back(data, data + length);
        waiting.held_bytes += length;
      }
      continue;
    }
    if (channel->second.paused) {
      ++stats_.dropped;
      continue;
    }
    uint32_t delay = 0;
    UnitImpairer* impairer = ImpairerOf(channel->second);
    if (unit_type == kTlvAvData) {
      const UnitImpairer::Verdict verdict =
          impairer != nullptr ? impairer->OnUnit(length, now) : UnitImpairer::Verdict::kPass;
      stream.leg.OnOffered(length, verdict == UnitImpairer::Verdict::kOverflow);
      if (verdict == UnitImpairer::Verdict::kLost) {
        ++stats_.impaired;
        continue;
      }
      if (verdict == UnitImpairer::Verdict::kOverflow) {
        ++stats_.overflowed;
        continue;
      }
    } else if (impairer != nullptr && impairer->DropQos()) {
      ++stats_.impaired;
      continue;
    }
    if (impairer != nullptr) delay = impairer->delay_ms();
    SendUnit(channel->second.media_session, unit_type, data, length, delay);
  }
}

void MediaServerRole::Impl::RelayFromSubscriber(Stream& stream, Channel& from, const uint8_t* data,
                                                uint32_t length) {
  UnitImpairer* impairer = ImpairerOf(from);
  const uint32_t delay = impairer != nullptr ? impairer->delay_ms() : 0;
  const QosKind kind = ClassifyQos(data, length);
  if (kind == QosKind::kRttRequest) {
    // The subscriber measures its own link to the server: the answer comes
    // back over that link, delay included.
    Bytes reply(data, data + length);
    reply[3] = avqos_transfer::kQosRttReply;
    ++stats_.rtt_answers;
    SendUnit(from.media_session, kTlvQosData, reply.data(), length, delay);
    return;
  }
  if (impairer != nullptr && impairer->DropQos()) {
    ++stats_.impaired;
    return;
  }
  // Feedback goes back to the publisher.
  auto publisher = channels_.find(stream.publisher_channel);
  if (publisher == channels_.end() || publisher->second.media_session == 0) return;
  if (kind == QosKind::kState) {
    // The publisher learns the server's own leg from the state it gets.
    Bytes state(data, data + length);
    stream.leg.FillState(state.data());
    ++stats_.states_passed;
    SendUnit(publisher->second.media_session, kTlvQosData, state.data(), length);
    return;
  }
  if (kind == QosKind::kNack) ++stats_.nacks_passed;
  SendUnit(publisher->second.media_session, kTlvQosData, data, length);
}

void MediaServerRole::Impl::SendUnit(uint16_t to, uint8_t unit_type, const uint8_t* data, uint32_t length,
                                     uint32_t delay_ms) {
  auto target = sessions_state_.find(to);
  if (target == sessions_state_.end()) return;
  ++stats_.relayed;
  if (target->second.kind == Kind::kMediaTlv) {
    CTlvPacket packet;
    const uint8_t tag = unit_type == kTlvAvData ? kTagAvData : unit_type == kTlvQosData ? kTagQosData : kTagVncData;
    packet.PutZoUint8(kTagMsgType, unit_type);
    packet.PutBytes(tag, data, length, true);
    packet.Serialize();
    SendBytesAfter(to, packet.GetSerializedBuffer(), packet.GetSerializedLength(), delay_ms);
    return;
  }
  if (length > kV0MaxPayload || unit_type == kTlvVncData) {
    ++stats_.dropped;  // V0 carries no sharing data and nothing longer
    --stats_.relayed;
    return;
  }
  uint8_t buffer[kV0MaxPacket];
  buffer[0] = unit_type == kTlvAvData ? kV0AvData : kV0QosData;
  std::memcpy(buffer + 1, data, length);
  SendBytesAfter(to, buffer, length + 1, delay_ms);
}

// ---------------------------------------------------------------- the role

MediaServerRole::MediaServerRole(ISessionManager2* sessions) : impl_(std::make_unique<Impl>(sessions)) {}

MediaServerRole::~MediaServerRole() { Stop(); }

bool MediaServerRole::Start(const MediaServerOptions& options) {
  error_.clear();
  return impl_->Start(options, &error_);
}

void MediaServerRole::Stop() {
  if (impl_->started()) impl_->Stop();
}

bool MediaServerRole::IsStarted() const { return impl_->started(); }
std::string MediaServerRole::GetAddrLink() const { return impl_->link(); }
MediaServerStats MediaServerRole::GetStats() const { return impl_->stats(); }

bool MediaServerRole::EnablePublish(const std::string& room, const std::string& user, int media_type,
                                    const std::string& media_id, bool send) {
  return impl_->EnablePublish(room, user, media_type, media_id, send);
}

void MediaServerRole::SetImpairment(const StreamImpairment& impairment) {
  impl_->SetImpairment(std::nullopt, impairment);
}

void MediaServerRole::SetStreamImpairment(const std::string& room, const std::string& user, int media_type,
                                          const std::string& media_id, const StreamImpairment& impairment) {
  impl_->SetImpairment(StreamKey{room, user, media_type, media_id}, impairment);
}

}  // namespace meetingserver
