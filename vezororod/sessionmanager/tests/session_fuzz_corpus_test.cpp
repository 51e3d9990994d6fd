// Runs the session receive-path fuzz entry over a fixed corpus: well-formed
// streams of every packet type for each session type, security and
// transport, and their truncations, mutations and random bytes, so the entry
// stays built and exercised under the sanitizers in the normal test build.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vezororod/sessionmanager/fuzz/session_fuzz_entry.h"
#include "vezororod/sessionmanager/packet/session_packet.h"
#include "vezororod/sessionmanager/security/session_security.h"

namespace {

using SessionFuzzCorpusBytes = std::vector<uint8_t>;

// Yields a packet that is nothing but the common head, addressed to session 1 like the other
// packets here.
SessionFuzzCorpusBytes SessionFuzzCorpusHeadOnly(uint8_t type) {
  SessionFuzzCorpusBytes out(SESSION_HEAD_LEN);
  BuildSessionHeadOnly(out.data(), type, 1, 3);
  return out;
}

// A data packet to session 1, secured and numbered as the session expects.
SessionFuzzCorpusBytes Data(uint32_t session_type, uint8_t security, uint16_t seq, const SessionFuzzCorpusBytes& plain) {
  ISessionSecurity* cipher = CSessionSecurityFacroty::CreateSecurity(security);
  // The spare byte keeps the buffer non-empty, so its pointer can stand in below when the plain
  // text is empty and its own data() may be null.
  SessionFuzzCorpusBytes body(CSessionSecurityAesEcb::EncryptedLength(plain.size()) + 1);
  uint32_t consumed = 0;
  uint32_t used = 0;
  cipher->Encrypt(plain.empty() ? body.data() : plain.data(), static_cast<uint32_t>(plain.size()), consumed,
                  body.data(), static_cast<uint32_t>(body.size()), used);
  // Drop the unused tail, because the length written into the head is taken from this size.
  body.resize(used);
  // Type 0 has a longer head with the sequence number right behind the common part. The other
  // types have no such field, so seq is ignored for them.
  const uint32_t head = session_type == 0 ? SESSION_SEQ_HEAD_LEN : SESSION_HEAD_LEN;
  SessionFuzzCorpusBytes out(head);
  WriteSessionHead(out.data(), static_cast<uint16_t>(head + body.size()), 1, SESSION_PACKET_DATA, 3);
  if (session_type == 0) SessionWriteU16(out.data() + SESSION_HEAD_LEN, seq);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

SessionFuzzCorpusBytes DataAck(uint16_t seq) {
  SessionFuzzCorpusBytes out(SESSION_DATAACK_LEN);
  BuildSessionDataAck(out.data(), 1, 3, seq);
  return out;
}

// Input for the entry: flags, then each packet as one chunk (or, for TCP,
// the stream cut at random).
SessionFuzzCorpusBytes Input(uint8_t flags, const std::vector<SessionFuzzCorpusBytes>& packets, std::mt19937& rng) {
  SessionFuzzCorpusBytes in = {flags};
  SessionFuzzCorpusBytes stream;
  for (const SessionFuzzCorpusBytes& p : packets) stream.insert(stream.end(), p.begin(), p.end());
  const bool udp = (flags & 0x10) != 0;
  if (udp) {
    for (const SessionFuzzCorpusBytes& p : packets) {
      // The chunk length is a single byte, so a longer packet is cut to 255 bytes to keep length
      // and contents in step.
      in.push_back(static_cast<uint8_t>(std::min<size_t>(p.size(), 255)));
      in.insert(in.end(), p.begin(), p.begin() + std::min<size_t>(p.size(), 255));
    }
    return in;
  }
  size_t at = 0;
  while (at < stream.size()) {
    // A chunk holds 1 to 60 bytes, capped by what is left: with 8 bytes remaining and a draw of 41
    // it is 8. Cuts ignore packet borders, so a head may be split over two chunks.
    const size_t chunk = std::min<size_t>(stream.size() - at, 1 + rng() % 60);
    in.push_back(static_cast<uint8_t>(chunk));
    in.insert(in.end(), stream.begin() + at, stream.begin() + at + chunk);
    at += chunk;
  }
  return in;
}

TEST(SessionFuzzCorpusTest, SessionInputEntry) {
  // The fixed seed repeats the same draws on each run, so a failing input can be reproduced.
  std::mt19937 rng(5);
  std::vector<SessionFuzzCorpusBytes> corpus;
  for (uint8_t flags = 0; flags < 64; ++flags) {
    // Two bits give 0 to 3 and the remainder folds 3 back to 0. Flags 23, for example, means type
    // 0, security 1 and UDP.
    const uint32_t type = (flags & 3) % 3;
    const uint8_t security = static_cast<uint8_t>(((flags >> 2) & 3) % 3);
    // Sequence numbers run 0, 1, 2, then jump to 5 to leave a gap. The 17-byte body is one byte
    // over an AES block, and one data packet follows the BYE.
    std::vector<SessionFuzzCorpusBytes> packets = {SessionFuzzCorpusHeadOnly(SESSION_PACKET_HEARTBEAT),
                                  Data(type, security, 0, {'a', 'b', 'c'}),
                                  Data(type, security, 1, SessionFuzzCorpusBytes(17, 'x')),
                                  Data(type, security, 2, {}),
                                  DataAck(0),
                                  SessionFuzzCorpusHeadOnly(SESSION_PACKET_HEARTBEATACK),
                                  Data(type, security, 5, SessionFuzzCorpusBytes(40, 'y')),
                                  DataAck(65535),
                                  SessionFuzzCorpusHeadOnly(SESSION_PACKET_BYE),
                                  Data(type, security, 6, {'z'})};
    const SessionFuzzCorpusBytes whole = Input(flags, packets, rng);
    corpus.push_back(whole);
    // Prefixes of 1, 8, 15 and so on bytes; the shortest is the flags byte alone.
    for (size_t len = 1; len < whole.size(); len += 7) corpus.emplace_back(whole.begin(), whole.begin() + len);
    for (int i = 0; i < 6; ++i) {
      SessionFuzzCorpusBytes mutated = whole;
      // One to three bytes change per copy. Index 0 is left out so the flags stay as they were,
      // but chunk lengths can be hit.
      for (int k = 0; k < 1 + i % 3; ++k) mutated[1 + rng() % (mutated.size() - 1)] = static_cast<uint8_t>(rng());
      corpus.push_back(mutated);
    }
  }
  for (int i = 0; i < 60; ++i) {
    // Lengths run from 0 to 399, so an empty input is possible.
    SessionFuzzCorpusBytes in(rng() % 400);
    for (auto& b : in) b = static_cast<uint8_t>(rng());
    corpus.push_back(in);
  }
  // Nothing is asserted on results; an input fails the test by crashing or tripping a sanitizer.
  for (const SessionFuzzCorpusBytes& input : corpus) sessionfuzz::FuzzSessionInput(input.data(), input.size());
}

}  // namespace
