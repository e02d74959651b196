#pragma once
// A strict RFC 3986 splitter. Refuses raw blanks, controls, non-ASCII bytes, characters a component
// may not hold and broken %-escapes; never decodes, normalises or removes dot-segments, so the parts
// are exactly the bytes of the text. Reentrant.
#include <optional>
#include <string>
#include <string_view>

namespace pontivo {

struct UrlTeile {
  std::optional<std::string> schema;
  std::optional<std::string> benutzer;  // present whenever the authority holds "@"
  std::optional<std::string> passwort;
  std::optional<std::string> host;      // present whenever there is an authority ("//"); IPv6 with brackets
  std::optional<int> port;              // 0..65535; an empty port after ":" counts as none
  std::string pfad;                     // percent-encoded, as written
  std::optional<std::string> query;     // without "?"; present (maybe empty) when "?" is there
  std::optional<std::string> fragment;  // without "#"; present (maybe empty) when "#" is there

  // A URI reference (absolute or relative); nothing when it does not follow the grammar.
  static std::optional<UrlTeile> zerlegen(std::string_view text);
  // %XX decoded to bytes; the input was checked by zerlegen.
  static std::string dekodieren(std::string_view text);
  // Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as %XX, so the text
  // stays one path segment or query value.
  static std::string kodieren(std::string_view text);
};

}  // namespace pontivo
