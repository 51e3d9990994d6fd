/*
 * Opens libcurl and libsecret on first use and hands their functions to callers as tables of
 * pointers. Curl() and Secret() each ask a LateLibrary held in a function-local static, which C++
 * builds once even when several threads arrive together. Curl() adds the global initialisation
 * before it returns the table, and Secret() records a successful open so that SecretIfOpen() can
 * answer without starting one. Callers must check for null, which both pass on when the library is
 * not available.
 */
#include "app/analytics/late_libraries.h"

#include <atomic>
#include <mutex>

#include <openssl/crypto.h>

#include "app/analytics/record_store.h"

namespace analytics {
namespace {

WBASELIB::LateLibrary<CurlFunctions>& CurlLibrary() {
  static auto* library = [] {
    auto* l = new WBASELIB::LateLibrary<CurlFunctions>(
        {"libcurl.so.4", "ZORVEX_TEST_LIBCURL",
         "requests to the analytics service and crash uploads fail; records are kept"},
        [](CurlFunctions* f) {
          return std::vector<WBASELIB::LateSymbol>{
              ZV_LATE_SYMBOL(f, curl_global_init),   ZV_LATE_SYMBOL(f, curl_easy_init),
              ZV_LATE_SYMBOL(f, curl_easy_setopt),   ZV_LATE_SYMBOL(f, curl_easy_perform),
              ZV_LATE_SYMBOL(f, curl_easy_getinfo),  ZV_LATE_SYMBOL(f, curl_easy_strerror),
              ZV_LATE_SYMBOL(f, curl_easy_cleanup),  ZV_LATE_SYMBOL(f, curl_easy_escape),
              ZV_LATE_SYMBOL(f, curl_free),          ZV_LATE_SYMBOL(f, curl_slist_append),
              ZV_LATE_SYMBOL(f, curl_slist_free_all)};
        });
    l->SetLog(AnalyticsLog);
    return l;
  }();  // kept for the process: requests may run on threads that outlive main
  return *library;
}

WBASELIB::LateLibrary<SecretFunctions>& SecretLibrary() {
  static auto* library = [] {
    auto* l = new WBASELIB::LateLibrary<SecretFunctions>(
        {"libsecret-1.so.0", "ZORVEX_TEST_LIBSECRET", "the device id is kept in its file instead of the keyring"},
        [](SecretFunctions* f) {
          return std::vector<WBASELIB::LateSymbol>{
              ZV_LATE_SYMBOL(f, secret_password_lookup_sync), ZV_LATE_SYMBOL(f, secret_password_store_sync),
              ZV_LATE_SYMBOL(f, secret_password_free), ZV_LATE_SYMBOL(f, secret_service_disconnect)};
        });
    l->SetLog(AnalyticsLog);
    return l;
  }();
  return *library;
}

std::atomic<bool> g_secret_open{false};
std::mutex g_curl_init_mutex;
bool g_curl_initialised = false;

}  // namespace

const CurlFunctions* Curl() {
  const CurlFunctions* curl = CurlLibrary().Get();
  if (curl == nullptr) return nullptr;
  // The lock covers both the test and the call, so a second thread waits here and gets the table
  // only after curl_global_init has returned.
  std::lock_guard<std::mutex> lock(g_curl_init_mutex);
  if (!g_curl_initialised) {
    curl->curl_global_init(CURL_GLOBAL_DEFAULT);
    g_curl_initialised = true;
  }
  return curl;
}

void KeepCryptoThroughExit() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

const SecretFunctions* Secret() {
  const SecretFunctions* secret = SecretLibrary().Get();
  // Set only after a successful open; a failed one leaves SecretIfOpen() answering null.
  if (secret != nullptr) g_secret_open = true;
  return secret;
}

const SecretFunctions* SecretIfOpen() { return g_secret_open.load() ? SecretLibrary().Get() : nullptr; }

void ResetLateLibrariesForTest() {
  CurlLibrary().ResetForTest();
  SecretLibrary().ResetForTest();
  // SecretIfOpen() answers null again until Secret() next succeeds.
  g_secret_open = false;
}

}  // namespace analytics
