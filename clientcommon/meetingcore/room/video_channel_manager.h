// CVideoChannelManager: one participant's video channels (cameras), keyed
// by channel id, and the virtual video device the participant currently
// sends (-1: none). Every participant record holds one; the table stores and
// hands out whole copies.
//
// Threads: main thread only, like the records that hold it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class IRoomMsgWriter;

// One of a user's video channels.
struct VideoChannel {
  int nCapDevIndex = 0;
  int nOperation = 0;
  uint8_t bID = 0;
  uint8_t bState = 0;
  uint8_t bHasVideo = 0;
  uint8_t bRecvVideo = 0;
  std::string strName;
  std::string strReserved;
  bool operator==(const VideoChannel&) const = default;
};

class CVideoChannelManager {
 public:
  static constexpr uint8_t kStateDone = 2;  // the channel is being sent
  static constexpr uint8_t kNoState = 255;
  static constexpr int kNoVirtualDev = -1;

  CVideoChannelManager() = default;
  CVideoChannelManager(const CVideoChannelManager&) = default;
  CVideoChannelManager& operator=(const CVideoChannelManager&) = default;
  virtual ~CVideoChannelManager() = default;

  virtual uint8_t IsRecvVideo(uint8_t id) const;
  virtual bool IsRecvVideo() const;
  // Stores a copy under its bID, replacing a channel of that id.
  virtual void AddChannel(const VideoChannel& channel);
  virtual bool RemoveChannel(uint8_t id);
  virtual int Clear();
  // Announces every channel in state 2 as stopped (user video state 0),
  // in channel-id order; the table itself is not changed.
  virtual void ClearStateDone(uint32_t userId, IRoomMsgWriter& writer) const;
  virtual bool ModifyChannel(uint8_t id, const VideoChannel& channel);
  virtual bool GetChannel(uint8_t id, VideoChannel& out) const;
  // bState, or 255 when absent.
  virtual uint8_t GetChannelState(uint8_t id) const;
  virtual bool SetChannelState(uint8_t id, uint8_t state);
  virtual bool SetChannelDevIndex(uint8_t id, int index);
  virtual bool HasStateDone() const;
  virtual size_t GetChannelCount() const { return m_mapChannel.size(); }
  virtual const std::map<uint8_t, VideoChannel>& GetChannelMap() const { return m_mapChannel; }
  virtual void SetCurVirtualDev(int device) { m_nCurVirtualDev = device; }
  virtual int GetCurVirtualDev() const { return m_nCurVirtualDev; }

  bool operator==(const CVideoChannelManager& other) const { return m_mapChannel == other.m_mapChannel; }

 private:
  int m_nCurVirtualDev = kNoVirtualDev;
  std::map<uint8_t, VideoChannel> m_mapChannel;
};
