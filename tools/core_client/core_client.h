// CoreClient: the conference core without windows, driven through its state
// objects exactly as the user interface drives them, with recording sinks.
// The headless driver, the end-to-end tests and the benchmark use it.
//
//   CoreClient client(&bus, pump);
//   client.Start(product_file, data_folder);
//   client.SetLogin("TCP:127.0.0.1:1089;", "alice", "alice-pw");
//   client.Login() && client.ListRooms() && client.Enter(101);
//   client.Leave();
//
// Every step waits for its outcome (pumping the bus) up to the step limit
// and answers whether it succeeded; every sink call is recorded as one line
// ("startup.state 3", "startup.result 0", ...) and, with an echo set, printed.
//
// Ownership: owns the meeting data container, the user lists and the
// action factory; the bus and the pump are borrowed. One per process (the
// container starts the process's framework). Threads: main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clientcommon/meetingcore/actions/entrance_config_action.h"
#include "clientcommon/meetingcore/actions/live_actions.h"
#include "clientcommon/meetingcore/container/conf_data_container.h"
#include "clientcommon/meetingcore/room/meeting_room_adapters.h"
#include "clientcommon/meetingcore/users/user_manager.h"

class CoreClient : public LoginConfStateCallback,
                   public SelectRoomConfStateCallback,
                   public StartuptRoomConfStateCallback,
                   public MainRoomConfStateCallback {
 public:
  // Runs the main loop for at most the given time (one turn or a few).
  using Pump = std::function<void(std::chrono::milliseconds)>;

  CoreClient(MsgMgr* bus, Pump pump);
  ~CoreClient() override;
  CoreClient(const CoreClient&) = delete;
  CoreClient& operator=(const CoreClient&) = delete;

  bool Start(const std::string& product_file, const std::string& data_folder);
  void Stop();
  void SetLogin(const std::string& link, const std::string& user, const std::string& password,
                const std::string& room_password = "");
  void SetProxy(int type, const std::string& host, uint16_t port, const std::string& user = "",
                const std::string& password = "");
  void SetReplyTimeoutMs(uint32_t ms) {
    m_Factory.SetReplyTimeoutMs(ms);
    m_Data.GetEntranceConfig().SetReplyTimeoutMs(ms);
  }
  void SetStepLimit(std::chrono::milliseconds limit) { m_Limit = limit; }
  void SetEcho(std::function<void(const std::string&)> echo) { m_Echo = std::move(echo); }
  // Called after each start-up or switch stage is recorded (tests).
  void SetOnState(std::function<void(int)> on_state) { m_OnState = std::move(on_state); }
  // Called on every turn of a step's wait (tests).
  void SetOnTurn(std::function<void()> on_turn) { m_OnTurn = std::move(on_turn); }
  // Once `stopped` answers true (a stop signal), every step's wait ends at
  // once as if its limit had passed.
  void SetStopped(std::function<bool()> stopped) { m_Stopped = std::move(stopped); }
  // Whether this user lets another participant set its camera's parameters
  // (none: refused, as without a person to ask); the core applies them only
  // on a yes.
  void SetVideoParamConsent(std::function<bool(VideoParam&)> consent) { m_VideoParamConsent = std::move(consent); }
  // The last camera parameters another participant answered with.
  const RemoteVideoParam& LastVideoParamRep() const { return m_LastVideoParamRep; }

  // Each answers the action's result (0 success); kNoOutcome when the step
  // limit passed first.
  static constexpr int kNoOutcome = -9999;
  // What the sinks' session calls count as (they carry no code).
  static constexpr int kSessionCreateFailed = -4098;
  static constexpr int kSessionClosed = -4099;
  // Asks the entrance at `link` for the platform type and the
  // configuration center ("entrance.config TYPE ADDRESS"), then ends the
  // request; the login link set before is kept for the login.
  int RequestEntrance(const std::string& link);
  int Login();
  int ListRooms();
  // From the room list when it holds the room, else with a login of its own.
  // `node`: the room's node when the room is not taken from the list.
  int Enter(uint32_t room_id, const std::string& node = "");
  // After the room asked for its password (Enter answered 8457): the user
  // types `password`, and the start-up logs in to the room again with it.
  // The start-up's result, as for Enter.
  int AnswerRoomPassword(const std::string& password);
  int SwitchToGroup(uint32_t group_room_id);
  int SwitchToMain();
  void Leave();
  // Pumps until `done`, the step limit or a stop; the result of `done`.
  bool PumpUntil(const std::function<bool()>& done);

  const std::vector<std::string>& Lines() const { return m_Lines; }
  std::vector<int> States() const { return m_States; }
  CConfDataContainer& Data() { return m_Data; }
  CUserManager& Users() { return m_Users; }
  ConfStateController& Controller() { return *m_Data.GetStateController(); }
  bool Sees(uint32_t user);
  // The running meeting's commands; null outside a meeting.
  IConfMainAction* MainAction();

 private:
  class SwitchSink;
  class EntranceSink;
  void Record(const std::string& line);
  int WaitResult();
  // Waits for the start-up's result; once in the room, starts the meeting.
  int FinishStartup(StartupRoomConfState* state);

  // LoginConfStateCallback / SelectRoom / Startup (shared slots)
  void OnActionResult(int result) override;
  void OnSessionClosed() override;
  void OnSessionCreateFailed() override;
  void LoadRoomList(const std::list<RoomInfo>& rooms, bool topNode) override;
  void OnState(int step) override;
  void InputRoomPassword() override;
  void OnMainRoomExited() override;
  // MainRoomConfStateCallback: what the meeting reports ("main.audio ...").
  void OnUserAudioState(uint32_t user, uint8_t audioId, uint8_t state) override;
  void OnVideoParamRep(uint32_t source, uint32_t destination, RemoteVideoParam& param) override;
  bool OnSetVideoParam(VideoParam& param) override;
  void OnSessionClosed(uint16_t session) override;

  Pump m_Pump;
  CConfDataContainer m_Data;
  CUserManager m_Users;
  CUserManager m_MainUsers;
  MeetingUsersAdapter m_UsersLink{&m_Users};
  RoomCommandWriterAdapter m_WriterLink;
  meetingcore::LiveActionFactory m_Factory;
  std::unique_ptr<SwitchSink> m_pGroupSink;
  std::unique_ptr<SwitchSink> m_pMainSink;
  std::unique_ptr<EntranceSink> m_pEntranceSink;
  std::function<void(const std::string&)> m_Echo;
  std::function<void(int)> m_OnState;
  std::function<void()> m_OnTurn;
  std::function<bool()> m_Stopped;
  std::function<bool(VideoParam&)> m_VideoParamConsent;
  RemoteVideoParam m_LastVideoParamRep;
  std::chrono::milliseconds m_Limit{20000};
  std::vector<std::string> m_Lines;
  std::vector<int> m_States;
  const char* m_pStage = "none";
  int m_nResult = kNoOutcome;
  bool m_bStarted = false;
  bool m_bInRoom = false;
};
