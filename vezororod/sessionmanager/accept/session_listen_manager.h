// CSessionListenManager: the session manager's listen sockets and the address link
// under which this host can be reached.
//
// It opens the TCP listens (sockets of the socket layer's listen manager)
// and UDP listens (plain UDP sockets) on which peers open sessions, keeps
// which listen holds which socket, sets a listen whose socket failed aside
// and opens it again later (server listens only), and writes the address
// link: each configured or local address with the ports of the open listens.
//
// Owned by the session manager: Init at its Start, Release at its Stop.
// Every operation may be called from any thread (the manager's callers, its
// working threads for failed sockets, its thread for the periodic re-open);
// one recursive lock guards the lists. Socket-layer calls are made with the
// lock held only where the socket layer merely posts notices back.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "baselib/wbase_notify.h"
#include "baselib/wbasetype.h"
#include "baselib/wlock.h"
#include "vezororod/framework/frame_unknown.h"
#include "vezororod/wnetwork/iwnetwork.h"

class CSessionListenManager {
 public:
  // Listen types, numbered as the address types of an address link.
  static constexpr uint16_t kTypeTcp = 1;
  static constexpr uint16_t kTypeUdp = 2;

  struct ListenItem {
    uint32_t dwIP = 0;  // network byte order; 0 = any
    uint16_t wPort = 0;
    uint16_t wType = 0;
    std::list<uint32_t> lstSock;
    uint32_t dwListenID = 0;
    BOOL bServer = TRUE;
    WBASE_NOTIFY Notify{};
  };

  // Fills `out` with the host's IPv4 addresses (dotted, no loopback); false
  // when they cannot be read. Tests give their own.
  using LocalAddrSource = std::function<bool(std::vector<std::string>* out)>;

  CSessionListenManager() = default;
  virtual ~CSessionListenManager();
  CSessionListenManager(const CSessionListenManager&) = delete;
  CSessionListenManager& operator=(const CSessionListenManager&) = delete;

  bool Init(IWNetwork* network, IComponentFactory* factory);
  // Closes every listen and forgets the failed ones too, so a later Init
  // does not bring back listens of an earlier run.
  void Release();

  uint32_t AddUdpListen(uint32_t ip, uint16_t port, const WBASE_NOTIFY& notify, BOOL server);
  uint32_t CreateUdpListen(uint32_t ip, uint16_t port, const WBASE_NOTIFY& notify, BOOL server);
  HRESULT RemoveUdpListen(uint32_t listen_id);
  uint32_t AddTcpListen(uint32_t ip, uint16_t port, const WBASE_NOTIFY& notify, BOOL server);
  uint32_t CreateTcpListen(uint32_t ip, uint16_t port, const WBASE_NOTIFY& notify);
  HRESULT RemoveTcpListen(uint32_t listen_id);
  void DestroyListenItem(ListenItem& item);

  void GetLoadIpAddr();
  bool GetAddrList(std::list<std::string>& out);
  HRESULT GetAddrLink(char* buffer, uint32_t* length, BOOL tcp, BOOL udp);

  bool OnUdpSockClosed(uint32_t sock, BOOL& server);
  void OnTcpListenFail(uint32_t listen_sock);
  uint32_t GetUdpListenSock(uint32_t listen_id, BOOL& server);
  // Opens the failed server listens again, each under its old listen id.
  void CheckAbnormalListenSock();

  // ---- tests ------------------------------------------------------------
  void SetLocalAddrSource(LocalAddrSource source) { m_LocalAddrSource = std::move(source); }
  size_t GetListenCount();
  size_t GetAbnormalCount();

 private:
  uint32_t AddListen(uint16_t type, uint32_t ip, uint16_t port, const WBASE_NOTIFY& notify, BOOL server);
  // Takes `sock` out of the listen of `type` holding it; a listen left
  // without sockets moves to the abnormal list. Lock held.
  bool DetachFailedSock(uint16_t type, uint32_t sock, BOOL* server);

  std::list<ListenItem> m_lstListen;
  std::list<ListenItem> m_lstAbnormal;
  IWNetwork* m_pNetwork = nullptr;
  IComponentFactory* m_pFactory = nullptr;
  int m_nIdCounter = 1;
  WBASELIB::WLock m_Lock;
  std::list<std::string> m_lstLocalAddr;
  LocalAddrSource m_LocalAddrSource;
};
