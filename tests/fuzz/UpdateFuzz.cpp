// The update offer of a paired server. An offer is only ever a newer version, with a SHA-256 of
// 64 lower-case hex digits and a package address on the offering server's own origin; anything
// else is no offer or UpdateFehler (antwortUngueltig, adresseNichtErlaubt).
#include "QuenorKern/odoo/ZielPruefung.h"
#include "QuenorKern/update/UpdateDienst.h"
#include "QuenorKern/update/Versionen.h"
#include "Pruefen.h"

using namespace pontivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  static const std::string kBase = "https://odoo.example";
  const auto json = JSONWert::parse(fuzz::text(daten, groesse));
  if (!json) return 0;
  std::optional<UpdateInfo> angebot;
  try {
    angebot = UpdateDienst::lesen(*json, kBase, "1.0.0");
  } catch (const UpdateFehler& f) {
    fuzz::muss(f.art() == UpdateFehlerArt::antwortUngueltig || f.art() == UpdateFehlerArt::adresseNichtErlaubt,
               "nur Antwort- oder Adressfehler");
    return 0;
  }
  if (!angebot) return 0;
  fuzz::muss(Versionen::neuer(angebot->version, "1.0.0"), "nur neuere Versionen");
  fuzz::muss(!Versionen::neuer("1.0.0", angebot->version), "neuer ist nicht zugleich aelter");
  fuzz::muss(angebot->sha256.size() == 64, "SHA-256 mit 64 Zeichen");
  for (char c : angebot->sha256) fuzz::muss((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'), "klein hexadezimal");
  const auto eigen = ZielPruefung::ursprung(kBase);
  fuzz::muss(ZielPruefung::ursprung(angebot->datei) == eigen, "Paket vom eigenen Server");
  fuzz::muss(angebot->base == kBase, "Angebot nennt den eigenen Server");
  return 0;
}
