// The QoS layer's entry points and the process-wide manager behind them.
//
// The media transport component starts the layer with AVQosInit and ends
// it with AVQosRelease (calls are counted; the last release tears down).
// Media senders and receivers create and destroy one QoS client per stream.
// CAVQosManager owns the layer's 10 ms timer thread, the "AVQuality"
// logger, the NACK switch given to new clients (the init flag, or the
// configuration property "zodivi.trans.qos.nack" when the flag is 0), the
// lists of live clients, and the QoS parameter file's load and save.
//
// Every 10 ms the timer thread runs OnTimer of every receiving client, in
// list order, holding the receiving list's lock, so destroying a receiving
// client waits for a running round before the client leaves the list; then
// it lets every video sending client hand on a sample tail held back by a
// paused stream, holding the sending list's lock. The timer is held only
// while a client exists: a layer without streams (an idle meeting) does not
// wake a hundred times a second for nothing.
//
// Threads: the entry points from any thread. Init, Release and the timer's
// arming on a client's creation or destruction are serialised by a lock of
// their own; none of them may be called from a QoS callback (Release joins
// the timer thread, and ending the timer waits for a running round).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>

#include "Client/public_zodivi/ZODivi/avqostransfer/avqos_clock.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/client/avqos_client_r.h"
#include "Client/public_zodivi/ZODivi/avqostransfer/client/avqos_client_s.h"
#include "baselib/wbasetype.h"
#include "baselib/wlock.h"

class IComponentFactory;
namespace WBASELIB {
class WTimerManager;
}

namespace avqos_transfer {

inline constexpr const char* kQosNackProperty = "zodivi.trans.qos.nack";

class CAVQosManager {
 public:
  static constexpr uint32_t kTimerMs = 10;

  static bool Init(IComponentFactory* framework, void* module, int8_t use_nack);
  static void Release();
  static IAVQosClientS* CreateClientS(int media_type, const char* channel_id, const char* session_id);
  static void DestroyClientS(IAVQosClientS* client);
  static IAVQosClientR* CreateClientR(int media_type, const char* channel_id, const char* session_id);
  static void DestroyClientR(IAVQosClientR* client);

  // The timer's work for one tick; ignores ids other than the running
  // timer's.
  static int TimerCallback(uint32_t timer_id, uint64_t user_data);
  // Runs one round of the clients' timer work now, on the calling thread;
  // nothing while the layer is not started. Rounds are serialised by the
  // client lists' locks, so once this returns every round begun before it
  // has finished with the clients. For tests and simulations that move
  // time through SetClientClock: the timer's own rounds find nothing due
  // while that clock stands still, so the caller decides when time-driven
  // work (NACK repeats, give-ups, states, round trips, held tails) runs.
  static void RunRound();

  static bool Initialized();
  // Whether the layer's timer is held now (started, with a client).
  static bool TimerRunning();
  static int InitCount();
  static bool UseNack();
  static size_t ClientCountS();
  static size_t ClientCountR();
  // Clients created from now on read time from `clock` (null: the system
  // clock). For tests and simulations.
  static void SetClientClock(IAVQosClock* clock);
  // Called on the timer thread after each round (null removes it); for
  // measuring the timer's regularity.
  using RoundObserver = void (*)(void* context);
  static void SetRoundObserver(RoundObserver observer, void* context);

 private:
  static WBASELIB::WPlainLock m_initlock;
  static int m_nInitCount GUARDED_BY(m_initlock);
  static bool m_bInitialized GUARDED_BY(m_initlock);
  static bool m_bUseNack GUARDED_BY(m_cslock);
  static WBASELIB::WTimerManager* m_pTimerManager GUARDED_BY(m_initlock);
  static std::atomic<uint32_t> m_nCheckTimerID;
  static WBASELIB::WPlainLock m_cslock ACQUIRED_AFTER(m_initlock);
  static std::list<CAVQosClientS*> m_lsClientS GUARDED_BY(m_cslock);
  static WBASELIB::WPlainLock m_crlock;
  static std::list<CAVQosClientR*> m_lsClientR GUARDED_BY(m_crlock);

  static void RunClients();
  // Holds the timer while the layer is started and a client exists, and
  // ends it otherwise.
  static void UpdateTimerLocked() REQUIRES(m_initlock);
  static void UpdateTimer() EXCLUDES(m_initlock);
};

// The layer's entry points.
bool AVQosInit(IComponentFactory* framework, void* module, int8_t use_nack);
void AVQosRelease();
IAVQosClientS* AVQosCreateClientS(int media_type, const char* channel_id, const char* session_id);
void AVQosDestroyClientS(IAVQosClientS* client);
IAVQosClientR* AVQosCreateClientR(int media_type, const char* channel_id, const char* session_id);
void AVQosDestroyClientR(IAVQosClientR* client);

}  // namespace avqos_transfer
