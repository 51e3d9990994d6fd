#include "clientcommon/meetingcore/room/video_channel_manager.h"

#include "clientcommon/meetingcore/room/room_msg_writer.h"

uint8_t CVideoChannelManager::IsRecvVideo(uint8_t id) const {
  auto found = m_mapChannel.find(id);
  return found == m_mapChannel.end() ? 0 : found->second.bRecvVideo;
}

bool CVideoChannelManager::IsRecvVideo() const {
  for (const auto& [id, channel] : m_mapChannel)
    if (channel.bRecvVideo != 0) return true;
  return false;
}

void CVideoChannelManager::AddChannel(const VideoChannel& channel) { m_mapChannel[channel.bID] = channel; }

bool CVideoChannelManager::RemoveChannel(uint8_t id) { return m_mapChannel.erase(id) != 0; }

int CVideoChannelManager::Clear() {
  m_mapChannel.clear();
  return 0;
}

void CVideoChannelManager::ClearStateDone(uint32_t userId, IRoomMsgWriter& writer) const {
  for (const auto& [id, channel] : m_mapChannel)
    if (channel.bState == kStateDone) writer.WriteUserVideoState(userId, id, 0);
}

bool CVideoChannelManager::ModifyChannel(uint8_t id, const VideoChannel& channel) {
  auto found = m_mapChannel.find(id);
  if (found == m_mapChannel.end()) return false;
  found->second = channel;
  return true;
}

bool CVideoChannelManager::GetChannel(uint8_t id, VideoChannel& out) const {
  auto found = m_mapChannel.find(id);
  if (found == m_mapChannel.end()) return false;
  out = found->second;
  return true;
}

uint8_t CVideoChannelManager::GetChannelState(uint8_t id) const {
  auto found = m_mapChannel.find(id);
  return found == m_mapChannel.end() ? kNoState : found->second.bState;
}

bool CVideoChannelManager::SetChannelState(uint8_t id, uint8_t state) {
  auto found = m_mapChannel.find(id);
  if (found == m_mapChannel.end()) return false;
  found->second.bState = state;
  return true;
}

bool CVideoChannelManager::SetChannelDevIndex(uint8_t id, int index) {
  auto found = m_mapChannel.find(id);
  if (found == m_mapChannel.end()) return false;
  found->second.nCapDevIndex = index;
  return true;
}

bool CVideoChannelManager::HasStateDone() const {
  for (const auto& [id, channel] : m_mapChannel)
    if (channel.bState == kStateDone) return true;
  return false;
}
