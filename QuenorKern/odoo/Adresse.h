#pragma once
// Server addresses reduced to one canonical text (scheme, lower-case ASCII host, port only when not
// the default), so that two spellings of the same server compare equal as plain texts. Stateless and
// reentrant; every refusal is an empty optional.
#include <optional>
#include <string>
#include <string_view>

namespace pontivo {

namespace Adresse {
// "https://host[:port]" (or "http://" when allowed and given); nothing when the address is refused:
// path, query, fragment, user information, blanks or controls inside, bad host or port.
std::optional<std::string> normalisieren(std::optional<std::string_view> eingabe, bool httpErlaubt);
// NFKC, lower case, labels split at "." and non-ASCII labels as "xn--" + Punycode; nothing when a
// label is empty, longer than 63, begins or ends with "-" or holds anything but a-z, 0-9, "-".
std::optional<std::string> idnaAscii(std::string_view host);
// The text between the brackets of an IPv6 literal in canonical lower-case form, or nothing.
std::optional<std::string> ipv6Kurz(std::string_view text);
}  // namespace Adresse

namespace Punycode {
// Bootstring encoding of one label's code points (lower-case digits, no "xn--" prefix).
std::string kodieren(std::u32string_view label);
}  // namespace Punycode

// The rule for Odoo servers: https only.
namespace OdooAdresse {
inline constexpr bool httpErlaubt = false;
inline std::optional<std::string> normalisieren(std::optional<std::string_view> eingabe) {
  return Adresse::normalisieren(eingabe, httpErlaubt);
}
}  // namespace OdooAdresse

}  // namespace pontivo
