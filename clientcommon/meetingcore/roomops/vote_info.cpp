/*
 * Gives a poll record its start values and id, and compares records by content.
 */
#include "clientcommon/meetingcore/roomops/vote_info.h"

#include <atomic>

#include "baselib/wbase_time.h"

namespace {
// Shared by every record of the process: the low bits of the poll ids.
std::atomic<uint32_t> g_dwVoteIDBase{1};

uint32_t Seed() {
  std::random_device source;
  return source();
}
}  // namespace

// The generator must be seeded before Initialize, which draws from it for the id.
CVoteInfo::CVoteInfo() : m_Random(Seed()) { Initialize(); }

uint32_t CVoteInfo::NewVoteID() {
  const uint32_t base = g_dwVoteIDBase.fetch_add(1, std::memory_order_relaxed);
  // Only the low 16 bits of this sum survive the shift, so its overflow is harmless: base 3 and
  // sum 0x12345 give 0x23450003. A copied record repeats the same random draws; the counter still
  // tells the ids apart.
  const uint32_t high = WBASELIB::GetTickCount() + static_cast<uint32_t>(m_Random());
  return base + (high << 16);
}

void CVoteInfo::Initialize() {
  m_dwAllUserCount = 0;
  m_nDura = 15;
  m_bRemember = 0;
  m_dwVoteID = NewVoteID();
  m_dwCreatorID = 0;
  m_bFlag = 0;
  m_dwValue = 0;
  m_dwVotedUserCount = 0;
  m_dwGiveupUserCount = 0;
}

bool CVoteInfo::SameContent(const CVoteInfo& o) const {
  // The id counts too, so two polls built alike differ.
  return m_dwAllUserCount == o.m_dwAllUserCount && m_dwCreatorID == o.m_dwCreatorID && m_dwVoteID == o.m_dwVoteID &&
         m_strName == o.m_strName && m_strDesc == o.m_strDesc && m_nDura == o.m_nDura &&
         m_bRemember == o.m_bRemember && m_lsItem == o.m_lsItem && m_bFlag == o.m_bFlag && m_dwValue == o.m_dwValue &&
         m_dwVotedUserCount == o.m_dwVotedUserCount && m_lsUser == o.m_lsUser &&
         m_dwGiveupUserCount == o.m_dwGiveupUserCount && m_lsUser2 == o.m_lsUser2;
}
