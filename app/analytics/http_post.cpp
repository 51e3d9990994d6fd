/*
 * Runs one blocking libcurl transfer per HttpPost call and reports failure as a reply with
 * responded false and a text in error. During the transfer libcurl calls OnData, which fills the
 * reply through a Sink, and, when a stop flag applies, CancelCheck; either can end it early. The
 * default CA path is shared by all threads under a mutex, while the cancel flag is set per thread.
 */
#include "http_post.h"

#include <mutex>

#include "app/analytics/late_libraries.h"
#include "platform/background_work.h"

namespace analytics {
namespace {

std::mutex g_ca_mutex;
std::string g_ca_file;

struct Sink {
  std::string* body;
  size_t max;
  bool overflow = false;
};

size_t OnData(char* ptr, size_t size, size_t nmemb, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * nmemb;
  // Exactly max bytes still pass: with max 10 and 8 held, 2 more are taken but 3 are refused.
  // Returning fewer bytes than were given makes libcurl fail the transfer.
  if (sink->body->size() + n > sink->max) {
    sink->overflow = true;
    return 0;  // aborts the transfer
  }
  sink->body->append(ptr, n);
  return n;
}

}  // namespace

void SetDefaultCaFile(std::string path) {
  std::lock_guard<std::mutex> lock(g_ca_mutex);
  g_ca_file = std::move(path);
}

std::string DefaultCaFile() {
  std::lock_guard<std::mutex> lock(g_ca_mutex);
  return g_ca_file;
}

namespace {
// Only the pointer is kept, so the flag must outlive the requests made on its thread.
thread_local const std::atomic<bool>* t_cancel = nullptr;

int CancelCheck(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}
}  // namespace

void SetThreadCancelFlag(const std::atomic<bool>* flag) { t_cancel = flag; }

HttpReply HttpPost(const HttpRequest& request) {
  // A sender's own flag, else, on a background work thread, the program's
  // end (platform::StopBackgroundWork).
  const std::atomic<bool>* cancel = t_cancel != nullptr ? t_cancel : platform::StopFlagOfThisThread();
  if (cancel != nullptr && cancel->load()) return HttpReply{false, 0, {}, "cancelled: shutting down", {}};
  HttpReply reply;
  const CurlFunctions* api = Curl();
  if (api == nullptr) {
    reply.error = "no HTTP client library";
    return reply;
  }
  CURL* curl = api->curl_easy_init();
  if (!curl) {
    reply.error = "cannot create a transfer";
    return reply;
  }
  Sink sink{&reply.body, request.max_reply};
  curl_slist* headers = nullptr;
  for (const auto& [k, v] : request.headers) headers = api->curl_slist_append(headers, (k + ": " + v).c_str());
  // No "Expect: 100-continue" pause on larger bodies.
  headers = api->curl_slist_append(headers, "Expect:");
  const std::string ca = request.ca_file.empty() ? DefaultCaFile() : request.ca_file;
  char errbuf[CURL_ERROR_SIZE] = {0};
  api->curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  if (cancel != nullptr) {
    api->curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CancelCheck);
    api->curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    api->curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  api->curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying the body, which stays alive because the call blocks
  // until the transfer ends. The explicit size lets the body contain zero bytes.
  api->curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  api->curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  api->curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  api->curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.deadline.count()));
  api->curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  api->curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  api->curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca.empty()) api->curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  api->curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  api->curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
  api->curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  api->curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  const CURLcode rc = api->curl_easy_perform(curl);
  // A 404 or 500 lands here too, so callers must check status as well as responded.
  if (rc == CURLE_OK) {
    reply.responded = true;
    api->curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  } else {
    // Part of a body may have arrived before the failure; it is dropped so it cannot pass for an
    // answer. Overflow is tested first because libcurl itself would report just a write error.
    reply.body.clear();
    reply.error = sink.overflow ? std::string("reply larger than ") + std::to_string(request.max_reply) + " bytes"
                                : (errbuf[0] ? std::string(errbuf) : std::string(api->curl_easy_strerror(rc)));
  }
  // The handle refers to this list during the transfer, so it is freed only afterwards.
  api->curl_slist_free_all(headers);
  api->curl_easy_cleanup(curl);
  return reply;
}

}  // namespace analytics
