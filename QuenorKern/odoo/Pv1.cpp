/*
 * Builds the signed header values of a request and the random texts it needs. kopfzeilen draws a
 * nonce, and signatur then has signierText lay out the request as text and runs a keyed hash over
 * it. The body enters that text only as its own hash. Raw digests and random bytes all leave
 * through Hex::kodieren, and any failure in OpenSSL ends the process in kryptoVersagt, so callers
 * have no error result to check.
 */
#include "QuenorKern/odoo/Pv1.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "QuenorKern/config/Hex.h"

namespace pontivo::Pv1 {

namespace {

// Changes only a to z, independent of the locale; other bytes stay as they are.
std::string grossbuchstaben(std::string_view text) {
  std::string aus(text);
  for (char& c : aus)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return aus;
}

[[noreturn]] void kryptoVersagt(const char* was) {
  // Without working hashing or randomness no request may be signed; a weak fallback would be worse.
  std::fprintf(stderr, "pontivo: %s failed\n", was);
  std::abort();
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  unsigned char code[EVP_MAX_MD_SIZE];
  unsigned int laenge = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), code, &laenge, EVP_sha256(), nullptr) != 1)
    kryptoVersagt("SHA-256");
  // laenge holds the digest size that OpenSSL wrote, 32 for SHA-256, so the result has 64 digits.
  return Hex::kodieren(std::string_view(reinterpret_cast<const char*>(code), laenge));
}

std::string signierText(std::int64_t zeit, std::string_view nonce, std::string_view methode,
                        std::string_view pfad, std::string_view body) {
  // The order of the parts and the single "\n" between them are part of the signature: any change
  // here yields another HMAC. No newline follows the last line.
  std::string text = "PV1\n";
  text += std::to_string(zeit);
  text += '\n';
  text += nonce;
  text += '\n';
  text += grossbuchstaben(methode);
  text += '\n';
  text += pfad;
  text += '\n';
  // Hashing keeps this line at 64 digits whatever the body holds, newlines included; an empty body
  // still contributes its hash.
  text += sha256Hex(body);
  return text;
}

std::string signatur(std::string_view geraetSecret, std::int64_t zeit, std::string_view nonce,
                     std::string_view methode, std::string_view pfad, std::string_view body) {
  const std::string text = signierText(zeit, nonce, methode, pfad, body);
  unsigned char code[EVP_MAX_MD_SIZE];
  unsigned int laenge = 0;
  // HMAC with an empty key is still defined; OpenSSL wants a non-null pointer for it.
  static const unsigned char leer = 0;
  const void* schluessel = geraetSecret.empty() ? static_cast<const void*>(&leer) : geraetSecret.data();
  if (HMAC(EVP_sha256(), schluessel, static_cast<int>(geraetSecret.size()),
           reinterpret_cast<const unsigned char*>(text.data()), text.size(), code, &laenge) == nullptr)
    kryptoVersagt("HMAC-SHA256");
  return Hex::kodieren(std::string_view(reinterpret_cast<const char*>(code), laenge));
}

Kopfzeilen kopfzeilen(std::string_view geraetId, std::string_view geraetSecret, std::int64_t zeit,
                      std::string_view methode, std::string_view pfad, std::string_view body) {
  Kopfzeilen k;
  // The nonce comes first because the signature covers it; the same nonce and the same time must
  // go into the signed text and into the header values.
  k.nonce = neueNonce();
  k.authorization = "PV1 " + std::string(geraetId) + ":" + signatur(geraetSecret, zeit, k.nonce, methode, pfad, body);
  k.zeit = std::to_string(zeit);
  return k;
}

std::string zufallHex(std::size_t n) {
  // Zero bytes give an empty text without asking the random source.
  if (n == 0) return {};
  std::vector<unsigned char> bytes(n);
  if (RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) kryptoVersagt("RAND_bytes");
  return Hex::kodieren(std::string_view(reinterpret_cast<const char*>(bytes.data()), n));
}

std::string neueNonce() { return zufallHex(16); }

}  // namespace pontivo::Pv1
