/*
 * Drives the meeting core from program code: entrance lookup, login, room list, entering a room,
 * switching between group and main room, and leaving. A request names its stage, resets m_nResult
 * to kNoOutcome, starts the matching state object and pumps messages until a callback stores an
 * outcome. The stage and the result are shared by all requests, so only one may run at a time.
 * Callbacks also record a text line for each event, which forms the client's log. Start has to
 * succeed before any request, and Stop leaves the room before it releases the core.
 */
#include "tools/core_client/core_client.h"

#include <cstring>

#include "clientcommon/meetingcore/container/text_bounds.h"

// One class serves both switches, as each method here overrides the one of the same signature in
// both interfaces. The stage is fixed for each object, so a line says "group" or "main" whatever
// request the owner is running. The name is kept as a pointer and must outlive the sink; the owner
// passes literals.
class CoreClient::SwitchSink : public SwitchGroupConfStateCallback, public SwitchMainConfStateCallback {
 public:
  SwitchSink(CoreClient* owner, const char* stage) : m_pOwner(owner), m_pStage(stage) {}
  void OnActionResult(int result) override {
    m_pOwner->Record(std::string(m_pStage) + ".result " + std::to_string(result));
    m_pOwner->m_nResult = result;
  }
  // Only notes the progress; unlike the other callbacks here it leaves m_nResult alone, so the
  // wait goes on.
  void OnState(int step) override {
    m_pOwner->Record(std::string(m_pStage) + ".state " + std::to_string(step));
    m_pOwner->m_States.push_back(step);
  }
  void OnSessionClosed() override {
    m_pOwner->Record(std::string(m_pStage) + ".session_closed");
    m_pOwner->m_nResult = kSessionClosed;
  }
  void OnSessionCreateFailed() override {
    m_pOwner->Record(std::string(m_pStage) + ".session_create_failed");
    m_pOwner->m_nResult = kSessionCreateFailed;
  }

 private:
  CoreClient* m_pOwner;
  const char* m_pStage;
};

// Turns the entrance reply into an outcome for WaitResult: 0 once a configuration arrives,
// otherwise the failure code. The resolved hosts are not used.
class CoreClient::EntranceSink : public IEntranceConfigNotify {
 public:
  explicit EntranceSink(CoreClient* owner) : m_pOwner(owner) {}
  void OnEntranceConfigFailed(int code) override {
    m_pOwner->Record("entrance.failed " + std::to_string(code));
    m_pOwner->m_nResult = code;
  }
  void OnEntranceConfigRep(const char* platformType, const char* configCenterAddr, const HostResolve&) override {
    m_pOwner->Record(std::string("entrance.config ") + platformType + " " + configCenterAddr);
    m_pOwner->m_nResult = 0;
  }

 private:
  CoreClient* m_pOwner;
};

// The links and the factory get the addresses of other members, and the sinks get this object, so
// a CoreClient has to stay where it was built.
CoreClient::CoreClient(MsgMgr* bus, Pump pump)
    : m_Pump(std::move(pump)),
      m_Data(bus),
      m_WriterLink(&m_Data.GetMsgWriter(), &m_Users),
      m_Factory(&m_Data, &m_Users, &m_MainUsers),
      m_pGroupSink(std::make_unique<SwitchSink>(this, "group")),
      m_pMainSink(std::make_unique<SwitchSink>(this, "main")),
      m_pEntranceSink(std::make_unique<EntranceSink>(this)) {
  m_Data.GetStateController()->SetActionFactory(&m_Factory);
}

CoreClient::~CoreClient() { Stop(); }

// m_bStarted is set only when both initialisations succeeded, so after a failed Start, Stop
// returns without calling Release. The user managers and the command writer are attached after
// Init.
bool CoreClient::Start(const std::string& product_file, const std::string& data_folder) {
  if (!m_Data.PreInit(product_file.c_str(), data_folder.c_str())) return false;
  if (!m_Data.Init("", data_folder.c_str())) return false;
  m_bStarted = true;
  m_Data.SetUserManagers(&m_UsersLink, nullptr);
  m_Data.SetRoomCommandWriter(&m_WriterLink);
  m_Data.SetRoomUserManagers(&m_Users, &m_MainUsers);
  return true;
}

// Leaving comes first because it works through a state object that m_Data's controller hands out.
// Clearing the flag makes a second call, such as the destructor's, return at once.
void CoreClient::Stop() {
  if (!m_bStarted) return;
  if (m_bInRoom) Leave();
  m_Data.Release();
  m_bStarted = false;
}

// Reads the cached login and changes only these fields, so the rest of it is kept. An empty
// password selects the login without a registered account, and the user name serves as the
// nickname too.
void CoreClient::SetLogin(const std::string& link, const std::string& user, const std::string& password,
                          const std::string& room_password) {
  LoginParam login;
  m_Data.GetLoginInfoFromCache(&login);
  login.strLoginAddrLink = link;
  login.strLastUserName = user;
  login.strLastNickName = user;
  login.strUserPassword = password;
  login.bLoginWithUnRegister = password.empty() ? 1 : 0;
  login.nUserLoginType = 1;
  login.strRoomPassword = room_password;
  m_Data.SetLoginInfoToCache(login);
}

void CoreClient::SetProxy(int type, const std::string& host, uint16_t port, const std::string& user,
                          const std::string& password) {
  NetworkParam network;
  m_Data.GetLoginNetworkParamFromCache(&network);
  network.bUserProxy = 1;
  network.strProxyAddr = host;
  network.Proxy.nProxyType = type;
  // The fixed arrays take at most their size less one, so a longer host is cut here while
  // strProxyAddr keeps it whole.
  std::strncpy(network.Proxy.szProxyHost, host.c_str(), sizeof network.Proxy.szProxyHost - 1);
  network.Proxy.wProxyPort = port;
  std::strncpy(network.Proxy.szProxyUser, user.c_str(), sizeof network.Proxy.szProxyUser - 1);
  std::strncpy(network.Proxy.szProxyPassword, password.c_str(), sizeof network.Proxy.szProxyPassword - 1);
  m_Data.SetLoginNetworkParamToCache(network);
}

void CoreClient::Record(const std::string& line) {
  m_Lines.push_back(line);
  if (m_Echo) m_Echo(line);
}

// Tests the condition before the deadline on each turn, so one that already holds returns true
// without pumping, and an outcome delivered by the last pump still counts. The limit starts afresh
// with each call. False means that the time ran out or m_Stopped asked for an end.
bool CoreClient::PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + m_Limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline || (m_Stopped && m_Stopped())) return false;
    if (m_OnTurn) m_OnTurn();
    m_Pump(std::chrono::milliseconds(10));
  }
  return true;
}

// Returns kNoOutcome when the wait ended without a callback, so callers can tell silence from a
// reported result.
int CoreClient::WaitResult() {
  PumpUntil([&] { return m_nResult != kNoOutcome; });
  return m_nResult;
}

// The request takes its address from the cached login, so the link is put there for its duration
// and the former one is restored afterwards, whatever the result.
int CoreClient::RequestEntrance(const std::string& link) {
  m_pStage = "entrance";
  m_nResult = kNoOutcome;
  LoginParam login;
  m_Data.GetLoginInfoFromCache(&login);
  const std::string front = login.strLoginAddrLink;
  login.strLoginAddrLink = link;
  m_Data.SetLoginInfoToCache(login);
  meetingcore::EntranceConfig& entrance = m_Data.GetEntranceConfig();
  entrance.StartRequestEntranceConfig(m_pEntranceSink.get());
  const int result = WaitResult();
  entrance.RequestEntranceConfigDone();
  // Read again before restoring, so that other fields changed in the cache during the request are
  // not overwritten with old values.
  m_Data.GetLoginInfoFromCache(&login);
  login.strLoginAddrLink = front;
  m_Data.SetLoginInfoToCache(login);
  return result;
}

int CoreClient::Login() {
  m_pStage = "login";
  // Reset before the action starts; done later, it could wipe out an outcome reported during the
  // call itself.
  m_nResult = kNoOutcome;
  auto* state = static_cast<LoginConfState*>(Controller().getStateObj(CONF_STATE_LOGIN));
  state->SetCallback(this);
  state->LoginServer();
  return WaitResult();
}

int CoreClient::ListRooms() {
  m_pStage = "rooms";
  m_nResult = kNoOutcome;
  auto* state = static_cast<SelectRoomConfState*>(Controller().getStateObj(CONF_STATE_SELECT_ROOM));
  state->SetCallback(this);
  state->SelectRoom();
  // Ended by LoadRoomList with 0, or by an error callback with its code.
  const int result = WaitResult();
  state->SelectedRoom();
  return result;
}

int CoreClient::Enter(uint32_t room_id, const std::string& node) {
  m_pStage = "startup";
  m_nResult = kNoOutcome;
  m_States.clear();
  bool listed = false;
  // A listed room brings its own node id and the node argument is ignored. For an unlisted one the
  // argument is used, with null standing for an empty one.
  for (const RoomInfo& room : m_Data.RoomList()) listed = listed || room.dwRoomID == room_id;
  if (listed) {
    for (const RoomInfo& room : m_Data.RoomList())
      if (room.dwRoomID == room_id) m_Data.SetCurrentRoomID(room_id, room.strRoomNodeID.c_str());
  } else {
    m_Data.SetCurrentRoomID(room_id, node.empty() ? nullptr : node.c_str());
  }
  auto* state = static_cast<StartupRoomConfState*>(Controller().getStateObj(CONF_STATE_STARTUP_ROOM));
  state->SetCallback(this);
  // The route for a selected room needs both a listed room and a login session; a room entered by
  // its id alone takes the other one.
  if (listed && m_Data.GetLoginSessionID() != 0) {
    state->StartupMeetingRoomWhenUserSelectedRoom();
  } else {
    state->StartupMeetingRoom();
  }
  return FinishStartup(state);
}

// Continues an Enter that returned 8457. The state object still has this client as its callback
// from that call, so it is not set again here.
int CoreClient::AnswerRoomPassword(const std::string& password) {
  m_pStage = "startup";
  m_nResult = kNoOutcome;
  LoginParam login;
  m_Data.GetLoginInfoFromCache(&login);
  login.strRoomPassword = password;
  m_Data.SetLoginInfoToCache(login);
  auto* state = static_cast<StartupRoomConfState*>(Controller().getStateObj(CONF_STATE_STARTUP_ROOM));
  state->StartupMeetingRoomWhenInputRoomPassWord();
  return FinishStartup(state);
}

int CoreClient::FinishStartup(StartupRoomConfState* state) {
  const int result = WaitResult();
  // Both 0 and 4098 count as entered, and the value is passed on, so callers must accept both. Any
  // other result, such as the 8457 of a wanted password, returns with m_bInRoom unchanged and the
  // main room not started.
  if (result != 0 && result != 4098) return result;
  state->StartupSuccess();
  auto* main = static_cast<MainRoomConfState*>(Controller().getStateObj(CONF_STATE_MAIN_ROOM));
  main->SetCallBack(this);
  main->StartMainMeetingRoom();
  m_bInRoom = true;
  return result;
}

int CoreClient::SwitchToGroup(uint32_t group_room_id) {
  m_pStage = "group";
  m_nResult = kNoOutcome;
  m_States.clear();
  // The invitation to the group room (which names its server) arrives in
  // the main room, possibly after the room's announcement of it.
  PumpUntil([&] {
    GroupRoomInfo room;
    return m_Data.GetGroupRoomInfo(group_room_id, &room) && !room.strSrvAddr.empty();
  });
  if (!m_Data.ReadySwitchGroupRoom(group_room_id)) {
    Record("group.refused");
    return -1;
  }
  auto* state = static_cast<SwitchGroupConfState*>(Controller().getStateObj(CONF_STATE_SWITCH_GROUP));
  // The sink is used instead of this object so that the lines carry its own label.
  state->SetCallback(m_pGroupSink.get());
  state->Switch();
  const int result = WaitResult();
  state->SwitchSuccess();
  return result;
}

int CoreClient::SwitchToMain() {
  m_pStage = "main";
  m_nResult = kNoOutcome;
  m_States.clear();
  if (!m_Data.ReadySwitchMainRoom()) {
    Record("main.refused");
    return -1;
  }
  auto* state = static_cast<SwitchMainConfState*>(Controller().getStateObj(CONF_STATE_SWITCH_MAIN));
  state->SetCallback(m_pMainSink.get());
  state->Switch();
  const int result = WaitResult();
  state->SwitchSuccess();
  Controller().setCurState(CONF_STATE_MAIN_ROOM);
  return result;
}

// Works through the main room's state object, so it belongs after a successful entry. The single
// pump at the end gives messages queued by the exit a turn before the caller goes on.
void CoreClient::Leave() {
  auto* main = static_cast<MainRoomConfState*>(Controller().getStateObj(CONF_STATE_MAIN_ROOM));
  main->ExitMainMeetingRoom();
  m_bInRoom = false;
  Record("left");
  m_Pump(std::chrono::milliseconds(10));
}

// Being in the list is not enough: a user still listed but no longer online is not seen.
bool CoreClient::Sees(uint32_t user) {
  RoomUserInfo record;
  return m_Users.GetUser(user, record) && record.bUserState == RoomUserInfo::kOnline;
}

// The line is labelled with the latest request's stage, so a late callback appears under that one.
void CoreClient::OnActionResult(int result) {
  Record(std::string(m_pStage) + ".result " + std::to_string(result));
  m_nResult = result;
}
void CoreClient::OnSessionClosed() {
  Record(std::string(m_pStage) + ".session_closed");
  m_nResult = kSessionClosed;
}
void CoreClient::OnSessionCreateFailed() {
  Record(std::string(m_pStage) + ".session_create_failed");
  m_nResult = kSessionCreateFailed;
}
void CoreClient::LoadRoomList(const std::list<RoomInfo>& rooms, bool topNode) {
  for (const RoomInfo& room : rooms)
    Record("rooms.room " + std::to_string(room.dwRoomID) + " " + room.strRoomName);
  Record("rooms.loaded " + std::to_string(rooms.size()) + (topNode ? " top" : ""));
  // The arrival of a list is the success, even when it is empty.
  m_nResult = 0;
}
void CoreClient::OnState(int step) {
  Record(std::string(m_pStage) + ".state " + std::to_string(step));
  m_States.push_back(step);
  if (m_OnState) m_OnState(step);
}
void CoreClient::InputRoomPassword() {
  Record(std::string(m_pStage) + ".password_wanted");
  // Ends the wait, so that Enter returns this value and the caller can go on with
  // AnswerRoomPassword.
  m_nResult = 8457;
}
void CoreClient::OnMainRoomExited() { Record("room.exited"); }

IConfMainAction* CoreClient::MainAction() {
  auto* main = static_cast<MainRoomConfState*>(Controller().getStateObj(CONF_STATE_MAIN_ROOM));
  // Null outside a room, so callers have to check it before use.
  return m_bInRoom ? main->GetAction() : nullptr;
}
// With the state the user list holds by then: the meeting data changes
// before the user interface hears of it.
void CoreClient::OnUserAudioState(uint32_t user, uint8_t audioId, uint8_t state) {
  RoomUserInfo record;
  const std::string stored = m_Users.GetUser(user, record) ? std::to_string(record.audioChannel.bState) : "none";
  Record("main.audio " + std::to_string(user) + " " + std::to_string(audioId) + " " + std::to_string(state) +
         " stored " + stored);
}
void CoreClient::OnVideoParamRep(uint32_t source, uint32_t, RemoteVideoParam& param) {
  Record("main.video_param_rep " + std::to_string(source) + " items " + std::to_string(param.lsVideoParam.size()));
  for (const RemoteVideoParamItem& item : param.lsVideoParam)
    Record("main.video_param_camera " + std::to_string(source) + " " + std::to_string(item.param.nWidth) + "x" +
           std::to_string(item.param.nHeigth) + " " + meetingcore::WideToUtf8(item.strCapDevice, 256));
  // Only the latest reply is kept, whichever user it came from.
  m_LastVideoParamRep = param;
}
bool CoreClient::OnSetVideoParam(VideoParam& param) {
  // Without a consent function the request is refused.
  const bool yes = m_VideoParamConsent && m_VideoParamConsent(param);
  Record("main.set_video_param " + std::to_string(param.nWidth) + "x" + std::to_string(param.nHeigth) +
         (yes ? " accepted" : " refused"));
  return yes;
}
// Differs from the overload without an argument: it is only recorded and does not end a wait.
void CoreClient::OnSessionClosed(uint16_t session) { Record("main.session_closed " + std::to_string(session)); }
