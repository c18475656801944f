// libcurl, loaded the first time a request goes out: to the cloud, for a page's title, or from the
// command-line client to the server (base/lazy_lib.h). It pulls in some twenty-five libraries (GnuTLS,
// Kerberos, LDAP, SSH and more) that a server which never reaches out would hold about 4 MiB of memory
// for. Without the library every call fails as libcurl reports a failure.
#define CURL_DISABLE_TYPECHECK  // the header's checking macros would stand in for the definitions below
#include <curl/curl.h>

#include <cstdarg>

#include "base/lazy_lib.h"

lazyLibrary("libcurl.so.4")

lazyForward(CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)
lazyForward(CURL*, curl_easy_init, (void), (), nullptr)
lazyForward(CURLcode, curl_easy_perform, (CURL * c), (c), CURLE_FAILED_INIT)
lazyForward(const char*, curl_easy_strerror, (CURLcode code), (code), "libcurl is not installed")
lazyForward(struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* s), (list, s), nullptr)
lazyForward(CURLU*, curl_url, (void), (), nullptr)
lazyForward(CURLUcode, curl_url_get, (CURLU * u, CURLUPart what, char** part, unsigned int flags), (u, what, part, flags),
        CURLUE_OUT_OF_MEMORY)
lazyForward(CURLUcode, curl_url_set, (CURLU * u, CURLUPart what, const char* part, unsigned int flags),
        (u, what, part, flags), CURLUE_OUT_OF_MEMORY)

// The multi interface: a long-lived stream that another thread must be able to end at once.
lazyForward(CURLM*, curl_multi_init, (void), (), nullptr)
lazyForward(CURLMcode, curl_multi_cleanup, (CURLM * m), (m), CURLM_INTERNAL_ERROR)
lazyForward(CURLMcode, curl_multi_add_handle, (CURLM * m, CURL* c), (m, c), CURLM_INTERNAL_ERROR)
lazyForward(CURLMcode, curl_multi_remove_handle, (CURLM * m, CURL* c), (m, c), CURLM_INTERNAL_ERROR)
lazyForward(CURLMcode, curl_multi_perform, (CURLM * m, int* running), (m, running), CURLM_INTERNAL_ERROR)
lazyForward(CURLMcode, curl_multi_poll, (CURLM * m, struct curl_waitfd* extra, unsigned int n, int ms, int* ready),
            (m, extra, n, ms, ready), CURLM_INTERNAL_ERROR)
lazyForward(CURLMcode, curl_multi_wakeup, (CURLM * m), (m), CURLM_INTERNAL_ERROR)

lazyForwardVoid(curl_easy_cleanup, (CURL * c), (c))
lazyForwardVoid(curl_free, (void* p), (p))
lazyForwardVoid(curl_slist_free_all, (struct curl_slist * list), (list))
lazyForwardVoid(curl_url_cleanup, (CURLU * u), (u))

// The two functions with a variable argument take exactly one more, whose kind the option or info
// number tells, as libcurl itself reads it. The last named parameter is an enum of int's size, which
// va_start handles as it does an int; clang warns about any enum there.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif
extern "C" CURLcode curl_easy_setopt(CURL* c, CURLoption option, ...) {
  static auto* real = vasp::lazyFind<decltype(::curl_easy_setopt)>(library(), "curl_easy_setopt");
  if (!real) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode done;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    done = real(c, option, va_arg(ap, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    done = real(c, option, va_arg(ap, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    done = real(c, option, va_arg(ap, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    done = real(c, option, va_arg(ap, curl_off_t));
  } else {
    done = real(c, option, va_arg(ap, void*));
  }
  va_end(ap);
  return done;
}

extern "C" CURLcode curl_easy_getinfo(CURL* c, CURLINFO info, ...) {
  static auto* real = vasp::lazyFind<decltype(::curl_easy_getinfo)>(library(), "curl_easy_getinfo");
  if (!real) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  CURLcode done = real(c, info, va_arg(ap, void*));  // every kind of info is written through a pointer
  va_end(ap);
  return done;
}
