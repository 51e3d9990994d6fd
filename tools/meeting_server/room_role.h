// The room role of the loopback meeting service: what a room server answers
// once the front server admitted a user to a room.
//
// It keeps the participants of every room (the demo's rooms and the group
// rooms created at run time), logs users in with the front server's token
// (6501 → 6601 followed by the user list 6602; a room with a password asks
// for it with 8457), tells the others who came
// and went (6602, 6605; a closed session counts as leaving), keeps every
// participant's channels and states as they report them (6508 → 6608,
// 6509 → 6609) so that later arrivals see them, relays transparent data
// (6700) to the users it names, runs the group rooms (6523–6526) and, when
// told to, video polling (6633, video_polling.h).
//
// Commands are dispatched through a table keyed by command id. Handlers of
// other commands live in files of their own and register themselves in the
// constructor (see RegisterHandlers in room_role.cpp), using the helpers
// below to answer, relay and broadcast:
//
//   void RegisterChatHandlers(RoomRole& room) {
//     room.Register(6510, [](RoomRole& r, RoomMember& from, const TiXmlElement& cmd) {
//       r.Broadcast(from.room_id, *RoomRole::Renumbered(cmd, 6610), from.session);
//     });
//   }
//
// Ownership: the role owns its rooms and members; RoomMember pointers stay
// valid until the member leaves (logout, kick, close, session closed).
// Threads: every operation runs on the host's thread, like any role.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/meeting_server/demo_data.h"
#include "tools/meeting_server/meeting_role.h"
#include "tools/meeting_server/room_tokens.h"
#include "tools/meeting_server/video_polling.h"

// One audio or video channel as its owner reported it.
struct RoomChannel {
  int operation = 1;
  int id = 0;
  std::string name;
  int state = 0;
};

// One logged-in participant.
struct RoomMember {
  uint16_t session = 0;
  uint32_t user_id = 0;
  uint32_t room_id = 0;
  std::string name;
  std::string nick;
  int right = 2;  // 1: listener, 2: attendee, 3: chair; any other value as given
  int level = 0;
  int user_type = 1;  // 0: logged in without registration
  int terminal_type = 1;
  // Scalar states by wire name ("DataState", "VNCState", "GroupState", ...),
  // written into the user list as they are.
  std::map<std::string, std::string> states;
  // Personal details by wire name ("Sex", "Tel", "Mobile", "EMail").
  std::map<std::string, std::string> details;
  std::optional<RoomChannel> audio;
  std::map<int, RoomChannel> video;  // by channel id
  int def_video_dev = 0;
  uint32_t private_talk_dst = 0;
  int private_talk_state = 0;

  // Only the chair's own value: a member given an odd right (a test's
  // 300, say) must not gain the chair's powers with it.
  bool IsChair() const { return right == 3; }
};

// A group room made by a chair inside a room.
struct GroupRoom {
  uint32_t id = 0;
  uint32_t parent = 0;
  uint32_t creator = 0;
  std::string theme;
  uint32_t max_users = 0xFFFFFFFFu;
  int enable_join = 1;
  int enable_leave = 1;
};

class RoomRole : public MeetingRole {
 public:
  // Failure results of the room login. A room with a password that was
  // given none answers kResultPasswordWanted, upon which the client asks its
  // user and logs in again; a wrong one is kResultBadPassword.
  static constexpr int kResultBadRequest = 8195;
  static constexpr int kResultUnknownRoom = 8450;
  static constexpr int kResultBadToken = 8452;
  static constexpr int kResultBadPassword = 8453;
  static constexpr int kResultPasswordWanted = 8457;
  // This service's own code: the client gives no meaning to it.
  static constexpr int kResultRoomFull = 8470;
  // Most destinations one relayed message may name; more are refused.
  static constexpr size_t kMaxDestinations = 1000;

  // `link` is this role's own address link ("TCP:127.0.0.1:port;"): the
  // address given for the group rooms and the room's servers. `tokens` is
  // shared with the front role that admits users to the rooms; the room
  // role draws the group rooms' tokens from it too.
  RoomRole(const DemoData& data, uint16_t app_id, std::string link, RoomTokens& tokens);
  ~RoomRole() override;

  // Where the room's media server is (6601's "AVServer"); without one the
  // entry names this role's own address.
  // The file server the room's login reply names (none by default).
  void SetFileServer(std::string link, uint16_t app) {
    file_link_ = std::move(link);
    file_app_ = app;
  }
  void SetMediaServer(std::string link, uint16_t app) {
    media_link_ = std::move(link);
    media_app_ = app;
  }
  // For tests: a member who is not the room's chair enters with this
  // right instead of the attendee's 2, whatever the value (a negative one,
  // 0, one past a byte): the login reply, the room's user list at entry and
  // the others' join notice all carry it, as they carry any right. `user`
  // 0 sets it for every such member; a user's own setting comes first.
  void SetMemberRight(uint32_t user, int right) { member_rights_[user] = right; }

  const char* Name() const override { return "room"; }
  uint16_t AppId() const override { return app_id_; }
  void OnClosed(uint16_t session) override;
  void OnCommand(uint16_t session, const TiXmlElement& cmd,
                 std::vector<std::unique_ptr<TiXmlElement>>& replies) override;
  void TakeOutgoing(std::vector<Outgoing>& out) override;
  std::optional<std::chrono::steady_clock::time_point> OnWake(std::chrono::steady_clock::time_point now) override;

  // Video polling (video_polling.h): starts a slot, showing its first user
  // at once, or ends one (false when none such runs).
  void StartVideoPolling(const meetingserver::PollingPlan& plan, std::chrono::steady_clock::time_point now);
  bool EndVideoPolling(uint32_t room, uint8_t id);

  // --- The dispatch table -------------------------------------------------
  // A handler of a logged-in participant's command.
  using Handler = std::function<void(RoomRole& room, RoomMember& from, const TiXmlElement& cmd)>;
  // A handler of a command that may come before the room login (6501).
  using SessionHandler = std::function<void(RoomRole& room, uint16_t session, const TiXmlElement& cmd)>;
  // A later registration of the same id replaces the earlier (logged, since
  // it is usually a mistake).
  void Register(uint16_t command, Handler handler);
  void RegisterSession(uint16_t command, SessionHandler handler);
  // Replaces a pre-login handler on purpose, e.g. a handler that wraps the
  // room login; not logged.
  void ReplaceSession(uint16_t command, SessionHandler handler);

  // --- Helpers for handlers -----------------------------------------------
  const DemoData& data() const { return data_; }
  const std::string& link() const { return link_; }
  RoomTokens& tokens() { return tokens_; }
  RoomMember* MemberOf(uint16_t session);
  RoomMember* FindUser(uint32_t room, uint32_t user);
  // The participants of a room in the order they entered.
  std::vector<RoomMember*> MembersOf(uint32_t room);
  // A room of the demo or a group room; null when unknown.
  const DemoRoom* FindDemoRoom(uint32_t room) const { return data_.FindRoom(room); }
  GroupRoom* FindGroupRoom(uint32_t room);
  std::map<uint32_t, GroupRoom>& group_rooms() { return group_rooms_; }
  // Free-form state of one room by name (settings, locks, ...), for
  // handlers that keep room-wide values; empty until written.
  std::map<std::string, std::string>& RoomValues(uint32_t room) { return room_values_[room]; }
  uint32_t NextGroupRoomId() { return next_group_room_++; }

  // Queues `cmd` for one session.
  void SendTo(uint16_t session, std::unique_ptr<TiXmlElement> cmd);
  // A copy of `cmd` to one user of the room; false (logged) when the user
  // is not in it.
  bool SendToUser(uint32_t room, uint32_t user, const TiXmlElement& cmd);
  // A copy of `cmd` to every participant of the room but `except` (0: all).
  void Broadcast(uint32_t room, const TiXmlElement& cmd, uint16_t except_session = 0);
  // Relays `cmd` to the users it names: a "DstUserList" gives one copy per
  // listed user, the list replaced by that user's "DstUserID"; otherwise
  // "DstUserID" names the one user, and 0 the whole room but the sender.
  // "SrcUserID" is always the sender's own id. Unknown users, -1 and lists
  // longer than kMaxDestinations are logged and skipped or refused.
  void RelayToDestinations(const RoomMember& from, const TiXmlElement& cmd);
  // A deep copy of `cmd` with another command id.
  static std::unique_ptr<TiXmlElement> Renumbered(const TiXmlElement& cmd, uint16_t command);

  // Removes a participant and tells the room (6605); `why` goes to the log.
  void Leave(uint16_t session, const char* why);
  // The room login (6501 → 6601, 6602): checks the request and lets the
  // user in, or refuses it. Public so that a handler that holds a login
  // back (a knock on a locked room) can complete it later.
  void Login(uint16_t session, const TiXmlElement& cmd);
  // Called with every closed session, after a participant's own leaving,
  // for handlers that keep state of sessions that are not (yet) members.
  void AddCloseListener(std::function<void(uint16_t session)> listener) {
    close_listeners_.push_back(std::move(listener));
  }
  // The user list entry of one participant (a "User" element of 6602).
  static void WriteUser(const RoomMember& member, TiXmlElement* user);

 private:
  void RegisterHandlers();
  std::unique_ptr<TiXmlElement> LoginReply(const RoomMember& member, const std::string& room_name, bool enable_record);

  const DemoData& data_;
  uint16_t app_id_;
  std::string link_;
  RoomTokens& tokens_;
  std::string file_link_;
  uint16_t file_app_ = 35;
  std::string media_link_;
  uint16_t media_app_ = 0;
  std::map<uint32_t, int> member_rights_;  // by user id, 0: everybody
  std::map<uint16_t, Handler> handlers_;
  std::map<uint16_t, SessionHandler> session_handlers_;
  std::map<uint16_t, std::unique_ptr<RoomMember>> members_;  // by session
  std::vector<uint16_t> order_;                               // sessions in order of entry
  std::map<uint32_t, GroupRoom> group_rooms_;
  std::map<uint32_t, std::map<std::string, std::string>> room_values_;
  uint32_t next_group_room_ = 90001;
  uint16_t current_session_ = 0;
  std::vector<Outgoing> outgoing_;
  std::vector<std::function<void(uint16_t)>> close_listeners_;
  meetingserver::VideoPolling polling_{*this};
};

// Handlers of the users' own commands: logout, offline list, kick, close,
// channels, states, transparent data, department list, invitation code.
void RegisterRoomUserHandlers(RoomRole& room);
// Handlers of the group rooms (6523–6526).
void RegisterGroupRoomHandlers(RoomRole& room);
// Handlers of the running room: settings, chair right, captions, mixing and
// overlay, chat and its check, knocking on a locked room, file offers,
// watermark statistics, layouts and calls (room_ops_handlers.cpp).
void RegisterRoomOpsHandlers(RoomRole& room);
