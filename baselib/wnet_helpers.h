// IPv4 address text, name lookup, the non-blocking switch of a socket, the
// options of a session's TCP connection, the local IPv4 addresses and the
// kind of network card that owns an address.
//
// Addresses are 32-bit values in network byte order, as the socket layer
// keeps them. The card kind is read from the system's interface information
// (getifaddrs and /sys/class/net/<interface>), without starting a program:
// an interface with "wireless" or "phy80211" is Wi-Fi (2), an Ethernet-type
// interface backed by a device is Ethernet (1), anything else is 0. The
// sysfs root can be pointed elsewhere for tests with SetNetSysfsRoot.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "baselib/wbasetype.h"

namespace WBASELIB {

// Network card kinds.
constexpr int kNetCardUnknown = 0;
constexpr int kNetCardEthernet = 1;
constexpr int kNetCardWifi = 2;

// Room for the longest dotted address and its terminator.
constexpr int kIPStringSize = 16;

// Writes the address as "a.b.c.d" (bytes in memory order) into `buffer`, at
// least 16 bytes, and returns the character count; 0 for a null buffer.
int IPToString(uint32_t address, char* buffer);
// Parses the first line of `text` (at most its first 64 characters) as a
// dotted address by inet_aton rules; 0 for null or text that does not parse.
uint32_t IPtoInt(const char* text);
// Writes the IPv4 address of `name` as dotted text into `buffer` (at least 16
// bytes): a name that already is an address is written in its canonical
// form, any other name is resolved (getaddrinfo, IPv4, first answer). False
// when a pointer is null or the name does not resolve. Blocks while the
// resolver works.
BOOL DNSToIPString(const char* name, char* buffer);

// Sets (`non_blocking` true) or clears O_NONBLOCK on the descriptor. False for
// a negative descriptor or when the flags cannot be read or set.
BOOL SetSockNonBlocking(int socket, BOOL non_blocking);

// The longest wait between two retransmissions of a TCP connection's data,
// in ms, where the kernel lets it be capped (Linux 6.15 and later).
constexpr int kTcpMaxRetransmitGapMs = 1000;
// Options of every TCP connection of the socket layer: Nagle's algorithm
// off, and the retransmission back-off capped at kTcpMaxRetransmitGapMs.
// Without the cap, a connection that lost its packets for 10 s retransmits
// next up to 6 s after the network came back (the gaps double from 0.2 s),
// and its session's data waits behind that although the path works again;
// with it, each end sends again within a second of the return. The kernel
// then gives up on data left unacknowledged after about 15 s (its 15
// retransmissions) instead of many minutes: the sessions' heartbeat
// time-out, which reconnects them, is 15 s too.
// Returns whether the cap is in force: false for a negative descriptor, a
// socket that is not TCP, or a kernel without the option (Nagle is still
// switched off where it can be).
BOOL SetTcpSessionOptions(int socket);

// True when the interface owning `address` is of kind `type` (2 Wi-Fi, any
// other value Ethernet).
BOOL GetNetStatus(int type, uint32_t address);
// Kind of the card owning the address (low 32 bits used): 2, 1 or 0.
int GetNetType(uint64_t address);
// GetNetType(address); `module` is not used.
int GetNetCardTypeByIp(uint32_t address, void* module);

// Kind of interface `name` according to the sysfs tree `sysfs_net_root`
// (normally "/sys/class/net"). An alias label ("eth0:1") is read as its
// interface; names that could leave the tree give 0.
int ClassifyNetInterface(const std::string& sysfs_net_root, const std::string& name);
// Root that GetNetType reads; "" restores "/sys/class/net".
void SetNetSysfsRoot(const std::string& root);
std::string GetNetSysfsRoot();

// Fills up to `count` strings with the host's IPv4 addresses in dotted form,
// each address once, leaving out "255.255.255.255" and, unless
// `include_loopback`, "127.0.0.1"; `count` becomes the number filled. False
// when `list` is null, `count` is 0 or the interfaces cannot be listed.
BOOL GetPhysicalIPList(char (*list)[kIPStringSize], uint32_t& count, BOOL include_loopback);

}  // namespace WBASELIB
