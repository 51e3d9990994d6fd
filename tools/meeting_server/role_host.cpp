#include "tools/meeting_server/role_host.h"

#include <tinyxml.h>

#include <cstring>

#include "baselib/wnet_helpers.h"
#include "baselib/wxml_parser.h"
#include "tools/meeting_server/meeting_log.h"
#include "vezororod/sessionmanager/isession_manager.h"

RoleHost::RoleHost(std::unique_ptr<MeetingRole> role, ISessionManager2* sessions)
    : role_(std::move(role)), sessions_(sessions), pump_(sessions, [this](uint16_t id) { Serve(id); }) {}

RoleHost::~RoleHost() { Stop(); }

bool RoleHost::Start(uint8_t security) {
  if (!codec_.Init(sessions_, 1)) return false;
  const int32_t hr = pump_.Start(role_->AppId(), security);
  if (hr != S_OK) {
    MeetingLog("%s: cannot register application %u (0x%08x)", role_->Name(), role_->AppId(), static_cast<unsigned>(hr));
    return false;
  }
  return true;
}

void RoleHost::Stop() {
  if (stopped_) return;
  stopped_ = true;
  pump_.Stop();
  // Every session that may still call the pump is closed: the ones served,
  // and the ones accepted too late to be served.
  for (uint16_t id : pump_.TakeUnserved()) open_.insert(id);
  for (uint16_t id : open_) sessions_->CloseSession(id);
  open_.clear();
}

void RoleHost::Serve(uint16_t session) {
  if (session == 0) {
    RunPostedAndDue();
    SendOutgoing();
    return;
  }
  while (SESSION_EVENT* event = sessions_->GetEvent(session)) {
    switch (event->nEventType) {
      case SESSION_EVENT_ACCEPTED: {
        SESSIONINFO info{};
        char remote[WBASELIB::kIPStringSize] = "?";
        if (sessions_->GetSessionInfo(session, &info) == S_OK) WBASELIB::IPToString(info.dwRemoteIP, remote);
        MeetingLog("%s: session %u opened from %s:%u", role_->Name(), session, remote, info.wRemotePort);
        open_.insert(session);
        role_->OnOpened(session);
        break;
      }
      case SESSION_EVENT_DATA:
        OnData(session, event->pData, event->nDataLen);
        break;
      case SESSION_EVENT_CLOSED:
        MeetingLog("%s: session %u closed", role_->Name(), session);
        role_->OnClosed(session);
        open_.erase(session);
        SendOutgoing();
        sessions_->FreeEvent(session, event);
        sessions_->CloseSession(session);
        return;
      default:
        break;
    }
    sessions_->FreeEvent(session, event);
  }
}

void RoleHost::OnData(uint16_t session, const uint8_t* data, uint32_t length) {
  TiXmlElement cmd("cmd");
  if (!codec_.ParseFrame(data, length, &cmd)) {
    MeetingLog("%s: session %u unreadable frame of %u bytes (flag %d), dropped", role_->Name(), session, length,
               length > 0 ? data[0] : -1);
    return;
  }
  uint16_t command = 0;
  if (!WXmlParser_GetCommand(&cmd, command)) {
    MeetingLog("%s: session %u command without id, dropped", role_->Name(), session);
    return;
  }
  MeetingLog("%s: session %u received %u (%u bytes, %s)", role_->Name(), session, command, length,
             data[0] == XmlMsgCodec::kFlagZlib ? "zlib" : "plain");
  std::vector<std::unique_ptr<TiXmlElement>> replies;
  role_->OnCommand(session, cmd, replies);
  for (auto& reply : replies) Send(session, reply.get());
  SendOutgoing();
}

void RoleHost::Send(uint16_t session, TiXmlElement* cmd) {
  uint16_t id = 0;
  WXmlParser_GetCommand(cmd, id);
  if (filter_ && !filter_(session, id)) {
    MeetingLog("%s: session %u %u withheld", role_->Name(), session, id);
    return;
  }
  const HRESULT hr = codec_.SendXml(cmd, session);
  MeetingLog("%s: session %u sent %u%s", role_->Name(), session, id, hr == S_OK ? "" : " FAILED");
}

void RoleHost::RunPostedAndDue() {
  std::vector<std::function<void(MeetingRole&)>> posted;
  {
    std::lock_guard<std::mutex> hold(posted_mutex_);
    posted.swap(posted_);
  }
  for (auto& work : posted) work(*role_);
  if (auto next = role_->OnWake(std::chrono::steady_clock::now())) pump_.WakeAt(*next);
}

void RoleHost::SendOutgoing() {
  std::vector<MeetingRole::Outgoing> out;
  role_->TakeOutgoing(out);
  for (auto& item : out) {
    // A session that closed meanwhile is simply skipped.
    if (open_.count(item.session)) Send(item.session, item.cmd.get());
  }
}
