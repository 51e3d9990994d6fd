// The start-up window's rules apart from its widgets: the key of each
// progress text, how a progress text that no longer fits widens the window,
// and where "back" leads after a cancelled or failed start-up.
//
// Plain functions; any thread.
#pragma once

#include <QString>

#include <cstdint>

#include "app/models/params/config_objs.h"

namespace zvlogin {

// The text key of progress state `state` ("startupMeetingRoomWnd_StartupState_3").
QString StartupStateKey(int64_t state);

// The window's new width after the progress label went from `oldLabelWidth`
// to `newLabelWidth` at `labelX`: it grows by the label's growth when the
// label's right edge passes the window's width (never narrower), else stays.
int64_t WidenedWindowWidth(int64_t windowWidth, int64_t labelX, int64_t oldLabelWidth, int64_t newLabelWidth);

// Where going back from the start-up window leads: the login window itself
// for a room login or a launch link with a room number, else a new account
// login with the login window's form (which leads to the room list).
enum class BackTarget { kShowLogin, kLoginAgain };
BackTarget BackToRoomListTarget(const zvmodels::LoginParamObj& loginParam);

// Whether going back after the start-up's error `code` (custom: the
// program's own errors) logs in again with the login window's form, as a
// cancelled start-up of an account login does. Not after the server could
// not be reached or closed the connection (custom errors 2 and 1): a new
// login at once would only end in the same message a second time, with no
// window on the screen while it tries; the login window shows instead.
bool LogInAgainAfterStartupError(bool custom, int64_t code);

// The password sheet's hint ("wrong password") shows from the second
// prompt of one start-up on.
inline bool ShowWrongPasswordHint(uint64_t inputPsdCount) { return inputPsdCount != 0; }

}  // namespace zvlogin
