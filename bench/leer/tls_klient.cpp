// A second anchor of the idle-core figure: the smallest client the core's transport could be, a
// program linked against libcurl alone that sends the given number of requests over one kept TLS
// connection (verified against the given CA file) and prints its resident memory then, with the
// connection still open. What it shows is what polling over TLS with this libcurl costs before
// anything else a print agent does.
//
//   tls_klient https://127.0.0.1:PORT/ ca.pem [requests, default 3]
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "VmRssZeigen.h"

namespace {

std::size_t verwerfen(char*, std::size_t groesse, std::size_t anzahl, void*) { return groesse * anzahl; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tls_klient URL CA-FILE [REQUESTS]\n");
    return 2;
  }
  const int anfragen = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  CURL* c = curl_easy_init();
  if (!c) return 1;
  curl_easy_setopt(c, CURLOPT_URL, argv[1]);
  curl_easy_setopt(c, CURLOPT_CAINFO, argv[2]);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, verwerfen);
  int fehler = 0;
  for (int i = 0; i < anfragen; ++i) {
    const CURLcode r = curl_easy_perform(c);
    if (r != CURLE_OK) {
      std::fprintf(stderr, "%s\n", curl_easy_strerror(r));
      ++fehler;
    }
  }
  if (!vmRssZeigen()) return 1;
  curl_easy_cleanup(c);
  curl_global_cleanup();
  return fehler == 0 ? 0 : 1;
}
