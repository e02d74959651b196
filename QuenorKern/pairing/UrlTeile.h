#pragma once
// The few URL pieces the pairing code needs: scheme, host and an explicitly written port of an
// absolute address, parsed by libcurl's URL parser. Pure and thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pontivo {

struct UrlTeile {
  std::string schema;                  // as written (not lower-cased)
  std::string host;                    // as the parser gives it; IPv6 keeps its brackets
  std::optional<std::uint16_t> port;   // only when the address writes one

  // Nothing when the text is no absolute URL with a host.
  static std::optional<UrlTeile> lesen(std::string_view text);
  // Percent-encodes everything outside the unreserved set, so the value is safe in a query.
  static std::string queryKodieren(std::string_view wert);
};

}  // namespace pontivo
