/*
 * Opens, reads and closes the socket of one connection attempt, on the thread that runs it. The
 * caller opens a socket and then calls PumpAttemptEvents in a loop; each call waits once, drains
 * the thread's queue and hands events to the caller's function, which can pass them to
 * ReadAttemptEvent. TCP data goes on to GatherTcpAck, and the caller's ack reader settles the
 * attempt. All steps share one SessionAttemptResult, whose bSucceeded and bFailed decide where the
 * next event goes.
 */
#include "vezororod/sessionmanager/core/session_log.h"
#include "vezororod/sessionmanager/connect/session_attempt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "baselib/wbase_time.h"
#include "baselib/wnet_helpers.h"

uint32_t OpenAttemptSocket(WBASELIB::WThread* thread, IWNetwork* network, const ServerAddrItem& item,
                           uint32_t udp_listen_sock, uint16_t session_id, uint32_t tcp_msg, uint32_t udp_msg,
                           bool seed_ports) {
  uint32_t sock = 0;
  if (item.wAddrType == SESSION_ADDR_TCP) {
    WBASE_NOTIFY notify;
    thread->GetThreadMsgNotify(notify, tcp_msg);
    sock = network->TCP_Connect(item.dwIP, item.wPort, 0, &notify, 0);
    if (sock != 0) network->TCP_SetUserData(sock, session_id);
  } else if (udp_listen_sock != 0) {
    // No notify is set up here, so udp_msg does not announce this socket's events; they reach the
    // thread through CForwardedEvents.
    sock = udp_listen_sock;
  } else {
    WBASE_NOTIFY notify;
    thread->GetThreadMsgNotify(notify, udp_msg);
    if (seed_ports) srand(WBASELIB::GetTickCount());
    uint16_t port = static_cast<uint16_t>(10000 + static_cast<uint32_t>(rand()) % 10000);
    // A result of 0 moves on to the next port, for at most 200 ports in a row: a start of 19999
    // can reach 20198.
    for (int i = 0; i < 200 && sock == 0; ++i, ++port) sock = network->UDP_Create(0, port, FALSE, &notify, 0);
  }
  return sock;
}

void CloseAttemptSocket(IWNetwork* network, const ServerAddrItem& item, uint32_t udp_listen_sock, uint32_t sock) {
  if (item.wAddrType == SESSION_ADDR_TCP) {
    network->TCP_Close(sock);
  } else if (udp_listen_sock == 0) {
    // The shared socket stays the session's.
    network->UDP_Close(sock);
  }
}

void ReadAttemptEvent(WNET_EVENT* event, SessionAttemptResult* info, const std::function<void()>& on_connected,
                      const std::function<void(const uint8_t* ack)>& read_ack) {
  switch (event->nEventType) {
    case WNET_EVENT_TCP_CLOSED:
    case WNET_EVENT_TCP_CONNECT_FAILED:
    case WNET_EVENT_UDP_CLOSED:
      info->bFailed = 1;
      return;
    case WNET_EVENT_TCP_CONNECTED:
      // Set before any ack arrives, so a server that takes the connection and then stays silent
      // still counts as having answered.
      info->bAnswered = 1;
      on_connected();
      return;
    case WNET_EVENT_TCP_DATA:
      GatherTcpAck(event, info, read_ack);
      return;
    case WNET_EVENT_UDP_DATA:
      if (event->pData != nullptr && event->nDataLen == SESSION_ACK_LEN) read_ack(event->pData);
      return;
    default:
      return;
  }
}

void GatherTcpAck(const WNET_EVENT* event, SessionAttemptResult* info,
                  const std::function<void(const uint8_t* ack)>& read_ack) {
  if (event->pData == nullptr || event->nDataLen == 0) return;
  uint32_t used = 0;
  // With a ten-byte ack, a read of 4 bytes leaves ack_len at 4. A following read of 14 gives 6 to
  // complete the ack, and if that one is accepted the other 8 go to early.
  while (used < event->nDataLen && !info->bSucceeded && !info->bFailed) {
    const uint32_t take = std::min<uint32_t>(SESSION_ACK_LEN - info->ack_len, event->nDataLen - used);
    std::memcpy(info->ack + info->ack_len, event->pData + used, take);
    info->ack_len += take;
    used += take;
    if (info->ack_len == SESSION_ACK_LEN) {
      // Reset before the call, so an ack that settles nothing leaves the buffer ready for the next
      // one.
      info->ack_len = 0;
      read_ack(info->ack);
    }
  }
  if (info->bSucceeded && used < event->nDataLen)
    info->early.insert(info->early.end(), event->pData + used, event->pData + event->nDataLen);
}

void KeepEarlyEvent(const WNET_EVENT* event, SessionAttemptResult* info) {
  if (event->nEventType == WNET_EVENT_TCP_DATA && event->pData != nullptr && event->nDataLen != 0) {
    info->early.insert(info->early.end(), event->pData, event->pData + event->nDataLen);
  } else if (event->nEventType == WNET_EVENT_TCP_CLOSED) {
    info->early_closed = true;
  }
}

bool PumpAttemptEvents(WBASELIB::WThread* thread, IWNetwork* network, CForwardedEvents* forwarded,
                       uint32_t wait_ms, uint32_t own_msg, uint32_t sock, bool tcp, SessionAttemptResult* info,
                       const std::function<void(WNET_EVENT* event)>& process) {
  const auto on_event = [&](WNET_EVENT* event) {
    // Checked for each event, because an earlier one in the same batch may have settled the
    // attempt. After a failure events are ignored here but still freed below.
    if (!info->bSucceeded && !info->bFailed) {
      process(event);
    } else if (info->bSucceeded) {
      KeepEarlyEvent(event, info);
    }
  };
  WBASE_MSG msg{};
  const int rc = thread->WaitForThreadMsg(wait_ms, &msg);
  if (rc == WBASELIB::WTHREAD_WAIT_STOP) return false;
  if (rc != WBASELIB::WTHREAD_WAIT_MSG) return true;
  do {
    if (msg.message == WBASELIB::WTHREAD_MSG_STOP) return false;
    if (msg.message == own_msg && static_cast<uint32_t>(msg.lParam) == sock) {
      // One message may stand for several events, so the socket's table is emptied; a later
      // message that finds it empty does no harm.
      for (;;) {
        WNET_EVENT* event = tcp ? network->TCP_PopupMsg(sock, 0) : network->UDP_PopupMsg(sock, 0);
        if (event == nullptr) break;
        on_event(event);
        if (tcp) {
          network->TCP_FreeMsg(sock, event);
        } else {
          network->UDP_FreeMsg(sock, event);
        }
      }
    } else if (msg.message == CForwardedEvents::kMsgForwarded) {
      auto* event = reinterpret_cast<WNET_EVENT*>(msg.wParam);
      auto* hold = reinterpret_cast<IUnknown*>(msg.lParam);
      if (event != nullptr && forwarded->Take(event)) {
        if (event->nSockID == sock) on_event(event);
        // It came from the UDP receive path: back to the UDP table.
        network->UDP_FreeMsg(event->nSockID, event);
      }
      // Released only after the event has been freed, and also when Take refuses the event.
      if (hold != nullptr) hold->Release();
    }
  } while (thread->PeekMessage(&msg));
  return true;
}
