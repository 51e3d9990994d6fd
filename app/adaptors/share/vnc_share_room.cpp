/*
 * Forwards the room's calls to the meeting data container. Without a container, starts and lookups
 * return null and stops do nothing. DetachVncView is not overridden, so it runs StopVncView at
 * once and returns an empty function.
 */
#include "app/adaptors/share/vnc_share_room.h"

#include "clientcommon/meetingcore/container/conf_data_container.h"

namespace zvadaptors {

IVncHostMP* ContainerShareRoom::StartVncHost(const VNCHostConfig& config) {
  return m_pData != nullptr ? m_pData->StartVncHost(config) : nullptr;
}

void ContainerShareRoom::StopVncHost() {
  if (m_pData != nullptr) m_pData->StopVncHost();
}

IVncViewMP* ContainerShareRoom::StartVncViewEx(uint32_t user, const VNCViewConfig_S& config,
                                               const WBASE_NOTIFY& notify) {
  // The address is that of the caller's notify, a local in startView, so it is valid only during
  // this call.
  return m_pData != nullptr ? m_pData->StartVncViewEx(user, config, &notify) : nullptr;
}

void ContainerShareRoom::StopVncView() {
  if (m_pData != nullptr) m_pData->StopVncView();
}

IVncHostMP* ContainerShareRoom::CurrentVncHost() { return m_pData != nullptr ? m_pData->GetVncHost() : nullptr; }

IVncViewMP* ContainerShareRoom::CurrentVncView() { return m_pData != nullptr ? m_pData->GetVncView() : nullptr; }

}  // namespace zvadaptors
