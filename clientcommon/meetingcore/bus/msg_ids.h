// Message ids of the conference core's message bus. Components are given
// them through their notify records, so the values are fixed.
#pragma once

#include <cstdint>

namespace meetingcore {

constexpr uint32_t kMsgSessionEvent = 200;     // session events are waiting (p2: session id)
constexpr uint32_t kMsgAVMPLogin = 203;        // media transport login (p1 non-zero: success)
constexpr uint32_t kMsgReserved204 = 204;
constexpr uint32_t kMsgReserved205 = 205;
constexpr uint32_t kMsgVNCHost = 206;          // desktop-sharing host: reaches no receiver
constexpr uint32_t kMsgVNCView = 207;          // desktop-sharing viewer: reaches no receiver
constexpr uint32_t kMsgFileServerLogin = 208;  // file component's login result (p1)
constexpr uint32_t kMsgUpdateResult = 209;     // update check result (p1)
constexpr uint32_t kMsgInternal210 = 210;
constexpr uint32_t kMsgInternal217 = 217;
constexpr uint32_t kMsgInternal218 = 218;
constexpr uint32_t kMsgInternal219 = 219;
// Session events are waiting on a session the entrance configuration opened
// (p2: session id): routed like 200 once its id is known, held until then.
constexpr uint32_t kMsgEntranceSessionEvent = 230;
// The entrance configuration's opening worker is done (p1: the request's
// generation, p2: the session id, 0 when none was made).
constexpr uint32_t kMsgEntranceSessionOpened = 231;
constexpr uint32_t kMsgStateEvent = 1125;      // conference state event (p1: event code)
constexpr uint32_t kMsgCallback = 1126;        // p1: a MsgCallbackObj to run; no receiver sees it
constexpr uint32_t kMsgTimer = 1128;           // p1: timer id

}  // namespace meetingcore
