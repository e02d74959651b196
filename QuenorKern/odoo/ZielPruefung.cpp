/*
 * Decides whether a target URL may be used with a given base by reducing both to a normalised
 * origin text, comparing these, and then checking the target's path.
 */
#include "QuenorKern/odoo/ZielPruefung.h"

#include "QuenorKern/odoo/UrlTeile.h"

namespace pontivo::ZielPruefung {

namespace {

std::string klein(std::string_view text) {
  std::string aus(text);
  for (char& c : aus)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return aus;
}

}  // namespace

std::optional<std::string> ursprung(std::string_view url) {
  const auto teile = UrlTeile::zerlegen(url);
  if (!teile || !teile->schema) return std::nullopt;
  const std::string schema = klein(*teile->schema);
  if (schema != "https" && schema != "http") return std::nullopt;
  // The host is compared as written: an escaped spelling of the same name is refused, never matched.
  if (!teile->host || teile->host->empty()) return std::nullopt;
  // An empty user name counts too, since zerlegen sets benutzer whenever there is an "@".
  if (teile->benutzer || teile->passwort) return std::nullopt;
  // Filling in the default makes an https URL without a port equal to one with ":443".
  const int port = teile->port ? *teile->port : (schema == "https" ? 443 : 80);
  return schema + "://" + klein(*teile->host) + ":" + std::to_string(port);
}

bool istErlaubt(std::string_view base, std::string_view ziel) {
  const auto a = ursprung(base);
  const auto b = ursprung(ziel);
  // A relative target has no scheme, hence no origin, and is refused here.
  if (!a || !b || *a != *b) return false;
  const auto teile = UrlTeile::zerlegen(ziel);
  if (!teile || teile->fragment) return false;
  // Decoding comes before both path checks, so "%2E%2E" is seen as "..".
  const std::string pfad = UrlTeile::dekodieren(teile->pfad);
  if (pfad.rfind("/hardware/v1/auftrag/", 0) != 0) return false;
  return pfad.find("..") == std::string::npos;
}

}  // namespace pontivo::ZielPruefung
