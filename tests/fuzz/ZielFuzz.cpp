// The check of a job's target address against the pairing's base. The input is the base, a line
// feed, and the target. An allowed target has the base's origin, no fragment, and a decoded path
// below the job area without "..". An origin is its own origin.
#include "QuenorKern/odoo/UrlTeile.h"
#include "QuenorKern/odoo/ZielPruefung.h"
#include "Pruefen.h"

using namespace pontivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  const std::string_view text = fuzz::text(daten, groesse);
  const auto trenner = text.find('\n');
  if (trenner == std::string_view::npos) return 0;
  const std::string_view base = text.substr(0, trenner), ziel = text.substr(trenner + 1);
  for (const std::string_view u : {base, ziel})
    if (const auto o = ZielPruefung::ursprung(u)) fuzz::muss(ZielPruefung::ursprung(*o) == o, "Ursprung bleibt gleich");
  if (!ZielPruefung::istErlaubt(base, ziel)) return 0;
  const auto a = ZielPruefung::ursprung(base);
  fuzz::muss(a && a == ZielPruefung::ursprung(ziel), "gleicher Ursprung");
  const auto teile = UrlTeile::zerlegen(ziel);
  fuzz::muss(teile && !teile->fragment, "ohne Fragment");
  const std::string pfad = UrlTeile::dekodieren(teile->pfad);
  fuzz::muss(pfad.rfind("/hardware/v1/auftrag/", 0) == 0, "unter dem Auftragsbereich");
  fuzz::muss(pfad.find("..") == std::string::npos, "ohne ..");
  return 0;
}
