/*
 * Takes an address apart with libcurl's URL parser and percent-encodes text for a query. lesen
 * parses the text once on a handle that frees itself, then fetches each piece through teil; a
 * missing scheme or host ends it with nothing. queryKodieren works byte by byte without the
 * parser.
 */
#include "QuenorKern/pairing/UrlTeile.h"

#include <curl/curl.h>

#include <memory>

namespace pontivo {

namespace {

struct CurlUrlLoeschen {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextLoeschen {
  void operator()(char* t) const { curl_free(t); }
};

// An absent part and a failed call both give nothing. The text belongs to curl's allocator, so the
// holder releases it once it is copied.
std::optional<std::string> teil(CURLU* u, CURLUPart welcher) {
  char* roh = nullptr;
  if (curl_url_get(u, welcher, &roh, 0) != CURLUE_OK || roh == nullptr) return std::nullopt;
  std::unique_ptr<char, CurlTextLoeschen> halter(roh);
  return std::string(roh);
}

}  // namespace

std::optional<UrlTeile> UrlTeile::lesen(std::string_view text) {
  // Embedded NULs would be cut silently by the C API; such a text is no address.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::unique_ptr<CURLU, CurlUrlLoeschen> u(curl_url());
  if (!u) return std::nullopt;
  const std::string kopie(text);
  // The flag admits schemes this libcurl cannot transfer; a text without any scheme still fails,
  // since no guessing is requested.
  if (curl_url_set(u.get(), CURLUPART_URL, kopie.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  auto schema = teil(u.get(), CURLUPART_SCHEME);
  auto host = teil(u.get(), CURLUPART_HOST);
  if (!schema || !host || host->empty()) return std::nullopt;
  UrlTeile t{std::move(*schema), std::move(*host), std::nullopt};
  // Without CURLU_DEFAULT_PORT curl reports only a port the text names itself.
  if (auto port = teil(u.get(), CURLUPART_PORT)) {
    try {
      const unsigned long p = std::stoul(*port);
      if (p > 65535) return std::nullopt;
      t.port = static_cast<std::uint16_t>(p);
    } catch (...) {
      return std::nullopt;
    }
  }
  return t;
}

std::string UrlTeile::queryKodieren(std::string_view wert) {
  static constexpr char ziffern[] = "0123456789ABCDEF";
  std::string aus;
  // The unsigned type keeps both digit indexes within 0 to 15: a blank (0x20) becomes %20, and ü
  // in UTF-8 (C3 BC) becomes %C3%BC.
  for (unsigned char c : wert) {
    const bool frei = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (frei) {
      aus.push_back(static_cast<char>(c));
    } else {
      aus.push_back('%');
      aus.push_back(ziffern[c >> 4]);
      aus.push_back(ziffern[c & 0x0F]);
    }
  }
  return aus;
}

}  // namespace pontivo
