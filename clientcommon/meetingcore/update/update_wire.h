// The update exchange's wire format, read and written in one place.
//
// Both directions of the plain TCP connection carry one frame: the letters
// "UPDT", the frame's total length (32-bit little-endian, head included),
// then the XML text of one "cmd" element. The client sends the version
// request (10000: "ProductID", "Version") and reads one reply (10010:
// "NewVersion", "MinVersion", any number of "DownloadURL").
//
// UpdateReplyReader takes the reply as it arrives in chunks and decides the
// verdict once it is complete. It never holds more than 2048 bytes: a head
// that announces less than a head and one byte, or more than the buffer,
// fails as soon as the head is in, and so does data beyond the buffer.
//
// Threads: plain objects; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

namespace clientupdate {

// Results of an update check, as handed from the check thread to the main
// thread.
enum UpdateCode : int {
  kUpdateCurrent = 0,     // the installed version is current
  kUpdateNoAddrLink = 1,  // no address link for the login servers
  kUpdateFailed = 2,      // no server gave a valid answer
  kUpdateNewer = 3,       // a newer version exists
  kUpdateForced = 4,      // the installed version is below the minimum
};

constexpr uint16_t kCmdVersionReq = 10000;
constexpr uint16_t kCmdVersionRep = 10010;
constexpr size_t kUpdateHeadSize = 8;
constexpr size_t kUpdateBufferSize = 2048;
constexpr char kUpdateMagic[4] = {'U', 'P', 'D', 'T'};
// The installed version is compared as at most this many bytes.
constexpr size_t kMaxVersionLength = 255;

// True when version `a` is greater than `b`: each is split at "." into at
// most four decimal components (missing ones count as 0, further ones are
// ignored), compared from the left.
bool ContrastVersion(const std::string& a, const std::string& b);

// A whole frame around `xml`.
std::string BuildUpdateFrame(const std::string& xml);
// The version request frame.
std::string BuildVersionRequest(const std::string& product_id, const std::string& version);

class UpdateReplyReader {
 public:
  explicit UpdateReplyReader(std::string installed_version);

  // Appends one received chunk. True when the reply is complete (or has
  // failed); `code` then holds the verdict. Chunks after completion are
  // not looked at.
  bool OnRecvComplete(const uint8_t* data, size_t length, int* code);
  void Reset();

  const std::string& NewVersion() const { return m_strNewVersion; }
  const std::string& MinVersion() const { return m_strMinVersion; }
  const std::list<std::string>& Urls() const { return m_lsUrls; }

 private:
  bool Finish(int verdict, int* code);
  int Decide();

  std::string m_strInstalled;
  uint8_t m_Buffer[kUpdateBufferSize];
  size_t m_nFill = 0;
  bool m_bDone = false;
  int m_nCode = kUpdateFailed;
  std::string m_strNewVersion;
  std::string m_strMinVersion;
  std::list<std::string> m_lsUrls;
};

}  // namespace clientupdate
