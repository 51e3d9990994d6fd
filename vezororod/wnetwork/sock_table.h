// CSockTable: the id-to-socket table of a socket manager, one slot per id
// from a first id on, in a direct array behind one reader-writer lock, so a
// lookup is an index. The TCP manager (ids from 256) and the UDP manager
// (ids from 1) each hold one; the pools, the id policy and the in-use
// counts stay theirs.
//
// Threads: any, under the table's lock as each member says. The lock is
// public so that a manager can hold it across a lookup and the call that
// follows (ForSock), and so that the manager's own members can be
// GUARDED_BY it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

#include "baselib/wlock.h"
#include "vezororod/wnetwork/wnet_types.h"

namespace WNET_NETWORK {

template <class TSock>
class CSockTable {
 public:
  explicit CSockTable(uint32_t first_id) : m_nFirstId(first_id) {}
  CSockTable(const CSockTable&) = delete;
  CSockTable& operator=(const CSockTable&) = delete;

  WBASELIB::WRWLock m_Lock;

  // Makes `capacity` empty slots, dropping any before; false when the
  // memory cannot be had (the table is then closed).
  bool OpenLocked(uint32_t capacity) REQUIRES(m_Lock) {
    m_pSlots.reset(new (std::nothrow) TSock*[capacity]());
    m_nCapacity = m_pSlots ? capacity : 0;
    return m_pSlots != nullptr;
  }
  // Drops the slots (not the sockets in them).
  void CloseLocked() REQUIRES(m_Lock) {
    m_pSlots.reset();
    m_nCapacity = 0;
  }
  bool IsOpenLocked() const REQUIRES_SHARED(m_Lock) { return m_pSlots != nullptr; }
  uint32_t CapacityLocked() const REQUIRES_SHARED(m_Lock) { return m_nCapacity; }

  // The socket of an id: WNET_OK with it, WNET_BAD_SOCK_ID for an id
  // outside the table, WNET_FAILED for a closed table or an empty slot.
  uint32_t FindLocked(uint32_t id, TSock** sock) const REQUIRES_SHARED(m_Lock) {
    *sock = nullptr;
    if (!m_pSlots) return WNET_FAILED;
    const uint32_t index = id - m_nFirstId;  // wraps for ids below the first
    if (index >= m_nCapacity) return WNET_BAD_SOCK_ID;
    *sock = m_pSlots[index];
    return *sock ? WNET_OK : WNET_FAILED;
  }
  // Fills (or, with null, empties) the slot of an id inside the table.
  void SetLocked(uint32_t id, TSock* sock) REQUIRES(m_Lock) { m_pSlots[id - m_nFirstId] = sock; }
  // Slots by position, for sweeps over the whole table.
  TSock* AtLocked(uint32_t index) const REQUIRES_SHARED(m_Lock) { return m_pSlots[index]; }
  void ClearAtLocked(uint32_t index) REQUIRES(m_Lock) { m_pSlots[index] = nullptr; }

  // Looks the socket of `id` up under the lock, taken for reading or
  // writing as `kind` says, and returns `call(sock)` with the lock still
  // held; without a socket, the lookup's result code. A manager that is not
  // `started` finds nothing (WNET_FAILED). The two modes are written out so
  // that the analysis sees which one each branch holds.
  template <class Fn>
  uint32_t ForSock(uint32_t id, WBASELIB::LockKind kind, const std::atomic<bool>& started, Fn&& call) {
    TSock* sock;
    if (kind == WBASELIB::LockKind::kRead) {
      WBASELIB::WAutoRDLock hold(&m_Lock);
      const uint32_t result = started.load() ? FindLocked(id, &sock) : WNET_FAILED;
      return result == WNET_OK ? call(sock) : result;
    }
    WBASELIB::WAutoWRLock hold(&m_Lock);
    const uint32_t result = started.load() ? FindLocked(id, &sock) : WNET_FAILED;
    return result == WNET_OK ? call(sock) : result;
  }

 private:
  const uint32_t m_nFirstId;
  std::unique_ptr<TSock*[]> m_pSlots GUARDED_BY(m_Lock);
  uint32_t m_nCapacity GUARDED_BY(m_Lock) = 0;
};

}  // namespace WNET_NETWORK
