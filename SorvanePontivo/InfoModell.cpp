/*
 * Fills the InfoStand that the about window shows, combining looked-up labels with the version,
 * the build, an optional offer and the contact data and addresses fixed here.
 */
#include "SorvanePontivo/InfoModell.h"

#include "QuenorKern/config/Texte.h"

namespace pontivo {

InfoStand infoStand(const std::string& version, const std::string& build, const std::optional<std::string>& angebot,
                    bool installierbar) {
  InfoStand s;
  s.titel = Texte::t("info.titel");
  s.produkt = Texte::produkt();
  s.version = Texte::t("info.version", {version, build});
  // Without an offer this stays empty and InfoFenster builds no update row, so the button's text
  // and flag below then have no effect.
  if (angebot) s.update = Texte::t("upd.info", {*angebot});
  s.updateKnopf = Texte::t("upd.jetzt");
  s.updateKnopfAktiv = installierbar;
  s.hersteller = Texte::t("info.hersteller");
  s.kontakt = Texte::t("info.kontakt");
  // The maker's support: mail, the support line and the switchboard (international form).
  s.kontakte = {{"support@sorvane.example", "mailto:support@sorvane.example"},
                {"+49 30 23125 100", "tel:+493023125100"},
                {"+49 30 23125 000", "tel:+493023125000"}};
  s.webseiten = Texte::t("info.webseiten");
  s.seiten = {{"sorvane.example", "https://www.sorvane.example/"},
              {"Pontivo – Hilfe / Help", "https://www.sorvane.example/pontivo/hilfe"}};
  s.odoo = Texte::t("info.odoo");
  s.schliessen = Texte::t("info.schliessen");
  return s;
}

}  // namespace pontivo
