// The DNS messages of the layer's own stub resolver: building an A query
// and reading its answer (RFC 1035), and one query over UDP with a time
// limit. Answers are checked strictly: the id and the echoed question must
// match, only the queried server and port may answer, compression pointers
// are recognised by their top two bits, and an A record counts only with
// class IN and RDLENGTH 4. Names with a label over 63 bytes or over 253
// bytes in all are refused before anything is sent.
//
// Free functions without state; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace WSESSION {

// Results of reading an answer.
enum class DnsResult {
  kAddress,      // an A record was found
  kNoName,       // the server says the name does not exist (RCODE 3)
  kNoAddress,    // a valid answer without an A record for the name
  kServerError,  // another RCODE, or the truncation bit
  kMalformed,    // not an answer to this query, or cut short
};

// Appends the query for `name` (A, class IN, recursion desired) to `out`;
// false (nothing written) for an empty or over-long name or label.
bool BuildDnsQuery(const char* name, uint16_t query_id, std::vector<uint8_t>* out);
// Reads `len` bytes of a message answering `query` (the exact query bytes
// sent). On kAddress `ip` holds the first A address in network order.
DnsResult ParseDnsAnswer(const uint8_t* data, uint32_t len, const std::vector<uint8_t>& query, uint32_t* ip);
// The same, also giving the A record's TTL in seconds on kAddress.
DnsResult ParseDnsAnswer(const uint8_t* data, uint32_t len, const std::vector<uint8_t>& query, uint32_t* ip,
                         uint32_t* ttl);
// A random query id from the system's generator.
uint16_t RandomDnsId();

// Sends one query for `name` to `server`:`port` (network-order address,
// host-order port) and waits up to `limit_ms` for its answer, resending
// every `resend_ms`. Datagrams from any other source, or that do not
// answer this query, are dropped and the wait goes on. kMalformed also when
// nothing usable came in time or no socket could be had.
DnsResult DnsQueryA(uint32_t server, uint16_t port, const char* name, uint32_t limit_ms, uint32_t resend_ms,
                    uint32_t* ip);

}  // namespace WSESSION
