/*
 * Turns each window operation into one call on the matching state object of the conference core.
 * The methods ask Action for the state that setUICallback fetched; for a null state Action logs
 * the given name and returns null, which skips the call. Nothing is returned to the caller:
 * outcomes arrive through the sink the adaptor installed, so setUICallback has to run before an
 * operation can have effect, as MakeStateAdaptor ensures.
 */
#include "app/adaptors/state/state_adaptors.h"

namespace zvadaptors {

void NoneStateAdaptor::StartLoginServer() {
  // The pointer is declared in the condition, so the call runs only when it is non-null. The
  // literal is just the label for the log line and has to be changed by hand when a method is
  // renamed.
  if (NoneConfState* state = Action("NoneStateAdaptor::StartLoginServer")) state->UseAcountLogin();
}

void LoginStateAdaptor::loginServer() {
  if (LoginConfState* state = Action("LoginStateAdaptor::loginServer")) state->LoginServer();
}
void LoginStateAdaptor::checkNeedUpdate() {
  // Makes the same LoginServer call as loginServer, so using both makes the state receive it
  // twice.
  if (LoginConfState* state = Action("LoginStateAdaptor::checkNeedUpdate")) state->LoginServer();
}
void LoginStateAdaptor::cancelLogin() {
  if (LoginConfState* state = Action("LoginStateAdaptor::cancelLogin")) state->CancelLogin();
}

void SelectRoomStateAdaptor::StartSelectRoom() {
  if (SelectRoomConfState* state = Action("SelectRoomStateAdaptor::StartSelectRoom")) state->SelectRoom();
}
void SelectRoomStateAdaptor::SelectedRoom() {
  if (SelectRoomConfState* state = Action("SelectRoomStateAdaptor::SelectedRoom")) state->SelectedRoom();
}
void SelectRoomStateAdaptor::CancelSelectRoom() {
  if (SelectRoomConfState* state = Action("SelectRoomStateAdaptor::CancelSelectRoom")) state->CancelSelectRoom();
}

void StartUpRoomStateAdaptor::StartupMeetingRoom() {
  // Here auto* is StartupRoomConfState*, the State argument of the base template.
  if (auto* state = Action("StartUpRoomStateAdaptor::StartupMeetingRoom")) state->StartupMeetingRoom();
}
void StartUpRoomStateAdaptor::StartupMeetingRoomWhenUserSelectedRoom() {
  if (auto* state = Action("StartUpRoomStateAdaptor::StartupMeetingRoomWhenUserSelectedRoom"))
    state->StartupMeetingRoomWhenUserSelectedRoom();
}
void StartUpRoomStateAdaptor::StartupMeetingRoomWhenUpdateLater() {
  if (auto* state = Action("StartUpRoomStateAdaptor::StartupMeetingRoomWhenUpdateLater"))
    state->StartupMeetingRoomWhenUpdateLater();
}
void StartUpRoomStateAdaptor::StartupMeetingRoomWhenInputRoomPassWord() {
  if (auto* state = Action("StartUpRoomStateAdaptor::StartupMeetingRoomWhenInputRoomPassWord"))
    state->StartupMeetingRoomWhenInputRoomPassWord();
}
void StartUpRoomStateAdaptor::CancelStartup() {
  if (auto* state = Action("StartUpRoomStateAdaptor::CancelStartup")) state->CancelStartup();
}
void StartUpRoomStateAdaptor::ExitStartupMeetingRoom() {
  if (auto* state = Action("StartUpRoomStateAdaptor::ExitStartupMeetingRoom")) state->ExitStartupMeetingRoom();
}
void StartUpRoomStateAdaptor::StartupSuccess() {
  if (auto* state = Action("StartUpRoomStateAdaptor::StartupSuccess")) state->StartupSuccess();
}

void SwitchGroupRoomStateAdaptor::Switch() {
  // The method names match the main-room switch below, but Action yields the SwitchGroupConfState
  // fetched with CONF_STATE_SWITCH_GROUP, so the adaptor's type alone decides which switch runs.
  if (auto* state = Action("SwitchGroupRoomStateAdaptor::Switch")) state->Switch();
}
void SwitchGroupRoomStateAdaptor::CancelSwitch() {
  if (auto* state = Action("SwitchGroupRoomStateAdaptor::CancelSwitch")) state->CancelSwitch();
}
void SwitchGroupRoomStateAdaptor::SwitchSuccess() {
  if (auto* state = Action("SwitchGroupRoomStateAdaptor::SwitchSuccess")) state->SwitchSuccess();
}

void SwitchMainRoomStateAdaptor::Switch() {
  if (auto* state = Action("SwitchMainRoomStateAdaptor::Switch")) state->Switch();
}
void SwitchMainRoomStateAdaptor::CancelSwitch() {
  if (auto* state = Action("SwitchMainRoomStateAdaptor::CancelSwitch")) state->CancelSwitch();
}
void SwitchMainRoomStateAdaptor::SwitchSuccess() {
  if (auto* state = Action("SwitchMainRoomStateAdaptor::SwitchSuccess")) state->SwitchSuccess();
}

}  // namespace zvadaptors
