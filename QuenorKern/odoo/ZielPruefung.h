#pragma once
// Keeps the signed requests about a job on the pairing's own server and below its job area: a
// server-chosen target must have exactly the origin of the base. Stateless and reentrant.
#include <optional>
#include <string>
#include <string_view>

namespace pontivo::ZielPruefung {

// "scheme://host:port", scheme and host lower-cased, the port explicit or the scheme's default
// (443 https, 80 http); nothing without scheme or host, for another scheme, or with user information.
std::optional<std::string> ursprung(std::string_view url);

// Same origin as the base, no fragment, and a decoded path below "/hardware/v1/auftrag/" that holds
// no ".." anywhere. The query is not examined.
bool istErlaubt(std::string_view base, std::string_view ziel);

}  // namespace pontivo::ZielPruefung
