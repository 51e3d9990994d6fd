// The HTTP client (libcurl) and the keyring's client (libsecret), opened
// the first time a request is sent or the device id is read, so that
// neither they nor the two dozen libraries they bring are loaded while the
// program starts. See baselib/late_library.h.
//
// A library that cannot be opened is reported once (stderr and the
// analytics log) and its feature degrades: requests fail unanswered and
// records are kept; the device id lives in its fall-back file.
//
// ZORVEX_TEST_LIBCURL and ZORVEX_TEST_LIBSECRET name other files (tests).
//
// Threads: any.
#pragma once

// The calls go through pointers: curl's checking macros would take them
// for its own functions.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <libsecret/secret.h>

#include "baselib/late_library.h"

namespace analytics {

struct CurlFunctions {
  decltype(&::curl_global_init) curl_global_init;
  decltype(&::curl_easy_init) curl_easy_init;
  decltype(&::curl_easy_setopt) curl_easy_setopt;
  decltype(&::curl_easy_perform) curl_easy_perform;
  decltype(&::curl_easy_getinfo) curl_easy_getinfo;
  decltype(&::curl_easy_strerror) curl_easy_strerror;
  decltype(&::curl_easy_cleanup) curl_easy_cleanup;
  decltype(&::curl_easy_escape) curl_easy_escape;
  decltype(&::curl_free) curl_free;
  decltype(&::curl_slist_append) curl_slist_append;
  decltype(&::curl_slist_free_all) curl_slist_free_all;
};

struct SecretFunctions {
  decltype(&::secret_password_lookup_sync) secret_password_lookup_sync;
  decltype(&::secret_password_store_sync) secret_password_store_sync;
  decltype(&::secret_password_free) secret_password_free;
  decltype(&::secret_service_disconnect) secret_service_disconnect;
};

// libcurl, opened and globally initialised once; null when it cannot be.
const CurlFunctions* Curl();

// Keeps OpenSSL's tables until the process is gone: its exit-time cleanup
// would free them while a request on another thread (the analytics worker,
// a crash upload) is still using them, when the process ends through exit()
// with threads running (a lost display). Call it before anything else in
// the process uses OpenSSL; it decides only on the first initialisation.
void KeepCryptoThroughExit();
// libsecret; null when it cannot be opened.
const SecretFunctions* Secret();
// libsecret when it is already open, without opening it (null otherwise).
const SecretFunctions* SecretIfOpen();

// Tests: the libraries are tried again on their next use.
void ResetLateLibrariesForTest();

}  // namespace analytics
