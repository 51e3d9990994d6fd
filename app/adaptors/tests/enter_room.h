// Logs alice in through the state adaptors and starts a room up, as the
// windows before the meeting window do: login, room list, the room picked,
// start-up. Fails the calling test (and returns early) when a step does
// not arrive within 15 s.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "app/adaptors/state/state_adaptors.h"
#include "app/adaptors/tests/adaptor_core.h"
#include "app/adaptors/tests/recording_delegates.h"

namespace adaptorstest {

inline void EnterRoomAsAlice(adaptortest::Core& core, Journal& journal, const std::string& link, uint32_t roomId = 101) {
  auto wait = [&](const std::string& line) {
    return core.PumpUntil([&] { return journal.Has(line); }, std::chrono::seconds(15));
  };
  RecordingStateDelegate window(&journal);
  zvmodels::LoginParamObj login;
  core.adaptor.getLoginParamFromCache(&login);
  login.strLoginAddrLink = link;
  login.strLastUserName = login.strLastNickName = "alice";
  login.strUserPassword = "alice-pw";
  login.nUserLoginType = 1;
  core.adaptor.setLoginParamToCache(&login);
  auto loginAdaptor = zvadaptors::LoginStateAdaptor::initWithUICallback(&window, &core.data);
  ASSERT_NE(loginAdaptor, nullptr);
  loginAdaptor->loginServer();
  ASSERT_TRUE(wait("OnActionResult 0"));
  auto rooms = zvadaptors::SelectRoomStateAdaptor::initWithUICallback(&window, &core.data);
  journal.lines.clear();
  rooms->StartSelectRoom();
  ASSERT_TRUE(core.PumpUntil([&] { return journal.HasPrefix("LoadRoomList"); }));
  rooms->SelectedRoom();
  std::string node;
  for (const RoomInfo& room : core.data.RoomList())
    if (room.dwRoomID == roomId) node = room.strRoomNodeID;
  ASSERT_FALSE(node.empty());
  core.adaptor.setCurrentRoomInfo(roomId, node);
  auto startup = zvadaptors::StartUpRoomStateAdaptor::initWithUICallback(&window, &core.data);
  journal.lines.clear();
  startup->StartupMeetingRoomWhenUserSelectedRoom();
  ASSERT_TRUE(wait("OnActionResult 0"));
  startup->StartupSuccess();
}

}  // namespace adaptorstest
