#pragma once
// The request signature "PV1": an HMAC-SHA256, keyed with the device secret, over six lines
// ("PV1", time, nonce, method, path, SHA-256 of the body) joined by "\n". Also the secure random
// hexadecimal texts of the system (nonces, multipart boundaries, tokens). Stateless and reentrant.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pontivo::Pv1 {

struct Kopfzeilen {
  std::string authorization;  // "PV1 " + device id + ":" + signature
  std::string zeit;           // Unix seconds in decimal
  std::string nonce;
};

// The text that is signed. The method is upper-cased (ASCII), everything else goes in unchanged;
// `pfad` is exactly what is appended to the server base, query included.
std::string signierText(std::int64_t zeit, std::string_view nonce, std::string_view methode,
                        std::string_view pfad, std::string_view body);

// 64 lower-case hexadecimal digits.
std::string signatur(std::string_view geraetSecret, std::int64_t zeit, std::string_view nonce,
                     std::string_view methode, std::string_view pfad, std::string_view body);

// The three header values with a fresh nonce.
Kopfzeilen kopfzeilen(std::string_view geraetId, std::string_view geraetSecret, std::int64_t zeit,
                      std::string_view methode, std::string_view pfad, std::string_view body);

std::string sha256Hex(std::string_view bytes);

// n bytes from the operating system's secure random source as 2n lower-case hex digits. A failing
// random source aborts the process: weak nonces or tokens are never handed out.
std::string zufallHex(std::size_t n);

// zufallHex(16): 32 hexadecimal digits.
std::string neueNonce();

}  // namespace pontivo::Pv1
