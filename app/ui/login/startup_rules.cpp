/*
 * Stateless decisions on a start-up's progress text, window width and way back, computed from the
 * arguments alone.
 */
#include "app/ui/login/startup_rules.h"

#include <algorithm>

namespace zvlogin {

QString StartupStateKey(int64_t state) {
  return QStringLiteral("startupMeetingRoomWnd_StartupState_%1").arg(state);
}

int64_t WidenedWindowWidth(int64_t windowWidth, int64_t labelX, int64_t oldLabelWidth, int64_t newLabelWidth) {
  // Width 400, x 20, label 300 to 420: 440 overflows, so the result is 520.
  if (labelX + newLabelWidth <= windowWidth) return windowWidth;
  // A label that shrank but still overflows never narrows the window.
  return windowWidth + std::max<int64_t>(0, newLabelWidth - oldLabelWidth);
}

BackTarget BackToRoomListTarget(const zvmodels::LoginParamObj& loginParam) {
  // A command-line start with room number 0 does not count here.
  if (loginParam.bLoginWithUnRegister || (loginParam.bRunFromCmdLine && loginParam.dwLoginRoomID != 0))
    return BackTarget::kShowLogin;
  return BackTarget::kLoginAgain;
}

// Codes 1 and 2 with `custom` false still log in again.
bool LogInAgainAfterStartupError(bool custom, int64_t code) { return !(custom && (code == 1 || code == 2)); }

}  // namespace zvlogin
