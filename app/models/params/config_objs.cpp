/*
 * Copies login settings field by field and leaves several flags out on purpose, so a new member
 * stays uncopied until it gets its own line here.
 */
#include "app/models/params/config_objs.h"

namespace zvmodels {

void LoginParamObj::copyFrom(const LoginParamObj* source) {
  if (source == nullptr || source == this) {
    // An object copied onto itself still loses its dwMeetingModel, just as after a copy from
    // another one.
    if (source == this) dwMeetingModel = 0;
    return;
  }
  lsServerAddr = source->lsServerAddr;
  strLastServerAddr = source->strLastServerAddr;
  lsUserName = source->lsUserName;
  lsNickName = source->lsNickName;
  strLastUserName = source->strLastUserName;
  strLastNickName = source->strLastNickName;
  strUserPassword = source->strUserPassword;
  strRoomPassword = source->strRoomPassword;
  strLoginAddrLink = source->strLoginAddrLink;
  strRunSeq = source->strRunSeq;
  strLastLoginRoomName = source->strLastLoginRoomName;
  dwLoginRoomID = source->dwLoginRoomID;
  dwMeetingModel = 0;
  bLoginWithUnRegister = source->bLoginWithUnRegister;
  nUserLoginType = source->nUserLoginType;
}

}  // namespace zvmodels
