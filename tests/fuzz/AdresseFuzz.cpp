// Server addresses as a user or a profile writes them. The first byte says whether plain http is
// allowed. A normalised address keeps the scheme rule, holds no upper-case letter and has an
// origin, and normalises to itself when it is not longer than the 255 characters any input may
// have (a host of up to 253 characters is allowed, so Punycode can make the result longer); what
// passes with https only passes the same way with http allowed. The host helpers are idempotent.
#include "QuenorKern/odoo/Adresse.h"
#include "QuenorKern/odoo/ZielPruefung.h"
#include "Pruefen.h"

using namespace pontivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  if (groesse == 0) return 0;
  const bool http = daten[0] & 1;
  const std::string_view eingabe = fuzz::text(daten + 1, groesse - 1);
  const auto n = Adresse::normalisieren(eingabe, http);
  if (n) {
    if (n->size() <= 255) fuzz::muss(Adresse::normalisieren(*n, http) == n, "normalisiert bleibt gleich");
    fuzz::muss(n->rfind("https://", 0) == 0 || (http && n->rfind("http://", 0) == 0), "nur erlaubte Schemata");
    for (char c : *n) fuzz::muss(!(c >= 'A' && c <= 'Z'), "keine Grossbuchstaben");
    fuzz::muss(ZielPruefung::ursprung(*n).has_value(), "hat einen Ursprung");
    if (!http) fuzz::muss(Adresse::normalisieren(eingabe, true) == n, "mit http erlaubt gleich");
  }
  if (const auto host = Adresse::idnaAscii(eingabe)) fuzz::muss(Adresse::idnaAscii(*host) == host, "IDNA bleibt gleich");
  if (const auto v6 = Adresse::ipv6Kurz(eingabe)) fuzz::muss(Adresse::ipv6Kurz(*v6) == v6, "IPv6 bleibt gleich");
  return 0;
}
