/*
 * Passes one event to a callback, a timer sink or a System V queue, chosen by the record's mode,
 * and turns their different success values into one bool. The queue message is built on the stack,
 * so calls share no state here.
 */
#include "baselib/wbase_notify.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <cstring>

namespace WBASELIB {

namespace {

// The System V message of mode 6: the type fills the whole type field.
struct NotifyQueueMsg {
  long mtype;
  char mtext[WBASE_NOTIFY_MSGTEXT_SIZE];
};

bool SendToQueue(uint32_t queue_id, uint32_t msg_type, uint32_t first_value,
                 int64_t second_value) {
  NotifyQueueMsg msg;
  std::memset(&msg, 0, sizeof(msg));
  msg.mtype = static_cast<long>(msg_type);
  // Widened to eight bytes so that the second value starts at offset 8; bytes 16 to 19 stay zero
  // from the memset.
  const int64_t first = first_value;
  std::memcpy(msg.mtext, &first, sizeof(first));
  std::memcpy(msg.mtext + sizeof(first), &second_value, sizeof(second_value));
  int rc;
  do {
    // A full queue fails at once with EAGAIN; only a call interrupted by a signal is repeated.
    rc = msgsnd(static_cast<int>(queue_id), &msg, WBASE_NOTIFY_MSGTEXT_SIZE, IPC_NOWAIT);
  } while (rc == -1 && errno == EINTR);
  return rc == 0;
}

}  // namespace

bool DeliverNotify(const WBASE_NOTIFY* notify, uint32_t first_value, int64_t second_value) {
  if (!notify) return false;
  switch (notify->nNotifyMode) {
    case WBASE_NOTIFYMODE_CALLBACK:
      return notify->pCallback &&
             notify->pCallback(notify->nMsgId, first_value, second_value, 0,
                               notify->nUserData) != 0;
    case WBASE_NOTIFYMODE_MSGQUEUE:
      return notify->nQueueId != WBASE_NOTIFY_NOQUEUE &&
             SendToQueue(notify->nQueueId, notify->nMsgType, first_value, second_value);
    case WBASE_NOTIFYMODE_TIMER:
      return notify->pTimer && notify->pTimer->OnTimer(first_value) == 0;
    default:
      return false;
  }
}

}  // namespace WBASELIB
