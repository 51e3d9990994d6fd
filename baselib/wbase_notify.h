// How a component (a socket, a session, a timer, a file transfer) tells its
// owner of an event.
//
// The owner fills a WBASE_NOTIFY and hands a copy to the component; the
// component later calls DeliverNotify with two event values. Mode 5 calls a
// function, mode 6 sends a message to a System V message queue without
// waiting, mode 4 calls an IWTimer sink (framework timers only). Whatever a
// record points to (the callback's user value, the IWTimer sink) must outlive
// every component that holds the record: owners take their records back
// before they go away.
//
// Thread safety: DeliverNotify may be called from any thread; mode-5 callbacks
// and IWTimer sinks must therefore be thread-safe.
#pragma once

#include <cstdint>

#include "baselib/wbasetype.h"

// The sink that mode 4 calls. Plain interface: OnTimer is its first virtual
// operation.
class IWTimer {
 public:
  // 0 when the event was taken.
  virtual int OnTimer(unsigned int nTimerId) = 0;
  virtual ~IWTimer() = default;
};

// The mode-5 callback: (message id, first value, second value, reserved 0,
// user value). Non-zero when the event was taken.
typedef int (*WBASE_NOTIFY_CALLBACK)(uint32_t nMsgId, uint64_t wParam, int64_t lParam,
                                     uint32_t nReserved, uint64_t nUserData);

// Notify modes.
constexpr uint32_t WBASE_NOTIFYMODE_TIMER = 4;
constexpr uint32_t WBASE_NOTIFYMODE_CALLBACK = 5;
constexpr uint32_t WBASE_NOTIFYMODE_MSGQUEUE = 6;
// nQueueId of a mode-6 record that names no queue.
constexpr uint32_t WBASE_NOTIFY_NOQUEUE = 0xFFFFFFFFu;
// Size of the text of a mode-6 message: the two values as 64-bit integers,
// then 4 bytes that are sent as zero.
constexpr uint32_t WBASE_NOTIFY_MSGTEXT_SIZE = 20;

// Owners compare these records byte for byte: zero the whole record (padding
// included) before filling it.
struct WBASE_NOTIFY {
  uint32_t nNotifyMode;
  union {
    IWTimer* pTimer;                    // mode 4
    WBASE_NOTIFY_CALLBACK pCallback;    // mode 5
    struct {                            // mode 6
      uint32_t nQueueId;
      uint32_t nMsgType;
    };
  };
  uint32_t nMsgId;     // mode 5: handed to the callback
  uint64_t nUserData;  // mode 5: handed to the callback
};

namespace WBASELIB {

// Delivers one event to the owner the record names. True when it was taken:
// mode 5 when the callback returned non-zero, mode 6 when the message was
// queued, mode 4 when OnTimer returned 0. A null record, a null target, a
// queue id of WBASE_NOTIFY_NOQUEUE or any other mode deliver nothing and give
// false; errno then tells why a mode-6 send failed. Nothing is retried or
// logged here: the deliverer logs in its own words.
bool DeliverNotify(const WBASE_NOTIFY* notify, uint32_t first_value, int64_t second_value);

}  // namespace WBASELIB
