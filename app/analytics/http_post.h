// One HTTP(S) POST with a total deadline, certificate checks on (system CAs,
// or a configured CA file for private deployments) and a bound on the reply
// size. Blocks the calling thread inside libcurl's own wait (no spinning).
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace analytics {

struct HttpRequest {
  std::string url;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds deadline{3000};
  std::string ca_file;               // empty: the system's CAs
  size_t max_reply = 8u << 20;       // larger replies fail the request
};

struct HttpReply {
  bool responded = false;  // a complete HTTP response arrived
  long status = 0;
  std::string body;
  std::string error;       // why nothing (usable) came
  std::vector<std::pair<std::string, std::string>> headers;
};

HttpReply HttpPost(const HttpRequest& request);

// Requests made on the calling thread end at once, unanswered, once `*flag`
// turns true (a sender that is shutting down); null: never. Per thread.
void SetThreadCancelFlag(const std::atomic<bool>* flag);

// A CA file used by every request that names none (empty: system CAs).
void SetDefaultCaFile(std::string path);
std::string DefaultCaFile();

}  // namespace analytics
