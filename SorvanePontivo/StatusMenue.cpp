/*
 * Builds the tray's contents as plain values from a snapshot of the state. statusMenue() puts
 * notices and the update offer on top, followed by the fixed entries and the two submenus from
 * kopplungen() and letzteDateien(); small helpers make an ordinary, a greyed or a dividing entry.
 * Menu and tooltip take a row's wording from the same zeilenStatus(), so they agree.
 */
#include "SorvanePontivo/StatusMenue.h"

#include <algorithm>
#include <ctime>

#include "QuenorKern/config/Texte.h"

namespace pontivo {

namespace {

// Limits both what merkeDatei() keeps and what the menu shows.
constexpr std::size_t hoechstensDateien = 10;

MenueEintrag eintrag(std::string titel, MenueAktion aktion, MenueEintrag::Daten daten = {}) {
  MenueEintrag e;
  e.titel = std::move(titel);
  e.aktion = aktion;
  e.daten = std::move(daten);
  return e;
}

MenueEintrag aus(std::string titel) {
  MenueEintrag e = eintrag(std::move(titel), MenueAktion::keine);
  e.aktiv = false;
  return e;
}

MenueEintrag trenner() {
  MenueEintrag e;
  e.trenner = true;
  return e;
}

MenueEintrag kopplungen(const MenueStand& s) {
  MenueEintrag k = eintrag(Texte::t("menu.kopplungen"), MenueAktion::keine);
  for (const KopplungsAnzeige& z : s.zeilen) {
    MenueEintrag zeile = eintrag((z.verbunden ? "●" : "✕") + std::string(" ") + z.name + ": " + zeilenStatus(z),
                                 MenueAktion::keine);
    // A paired row does nothing when clicked and keeps its actions in a submenu. Disconnecting and
    // removing carry the pairing entry, pairing again only the base.
    if (z.eintrag) {
      // Pairing again cannot help while the keyring cannot be asked.
      if (z.art.fall() == LaufArt::Fall::getrennt && !z.schluesselbundNichtErreichbar) {
        zeile.unter.push_back(eintrag(Texte::t("menu.neu"), MenueAktion::neuKoppeln, z.base));
      }
      zeile.unter.push_back(eintrag(Texte::t("menu.trennen"), MenueAktion::trennen, *z.eintrag));
      zeile.unter.push_back(eintrag(Texte::t("menu.entfernen"), MenueAktion::entfernen, *z.eintrag));
    } else {
      // Without a pairing there is nothing to disconnect or remove, so the row itself starts the
      // pairing with its base.
      zeile.aktion = MenueAktion::neuKoppeln;
      zeile.daten = z.base;
    }
    k.unter.push_back(std::move(zeile));
  }
  if (s.zeilen.empty()) k.unter.push_back(aus(Texte::t("menu.nichtGekoppelt")));
  k.unter.push_back(trenner());
  MenueEintrag neu = eintrag(Texte::t("menu.hinzufuegen"), MenueAktion::hinzufuegen);
  // Greyed only when there is a row already and manual servers are switched off; with no row at
  // all it stays usable, as it is the only way to pair from this menu.
  neu.aktiv = s.zeilen.empty() || s.manuelleServer;
  k.unter.push_back(std::move(neu));
  return k;
}

MenueEintrag letzteDateien(const MenueStand& s) {
  MenueEintrag d = eintrag(Texte::t("menu.letzteDateien"), MenueAktion::keine);
  const std::size_t n = std::min(s.letzteDateien.size(), hoechstensDateien);
  // Walks from the back, so the newest file comes first. With three files n is 3 and the end is
  // rend(); with twelve it stops after the tenth, leaving out the two oldest.
  for (auto it = s.letzteDateien.rbegin(); it != s.letzteDateien.rbegin() + static_cast<std::ptrdiff_t>(n); ++it) {
    d.unter.push_back(eintrag(it->filename().string(), MenueAktion::dateiZeigen, *it));
  }
  if (d.unter.empty()) d.unter.push_back(aus(Texte::t("menu.keineDateien")));
  return d;
}

}  // namespace

std::vector<MenueEintrag> statusMenue(const MenueStand& s) {
  std::vector<MenueEintrag> m;
  if (s.programmWechsel) {
    m.push_back(aus(*s.programmWechsel));
    m.push_back(trenner());
  }
  if (s.kernFehler) {
    m.push_back(aus(Texte::t("menu.keinKern", {*s.kernFehler})));
    m.push_back(trenner());
  }
  // Gets no divider of its own, so it stands directly above the update offer or the settings
  // entry.
  if (s.aktualisiertAuf) m.push_back(aus(Texte::t("upd.aktualisiert", {*s.aktualisiertAuf})));
  if (s.updateVersion) {
    m.push_back(eintrag(Texte::t("upd.menu", {*s.updateVersion}), MenueAktion::updateInstallieren));
    m.push_back(trenner());
  }
  m.push_back(eintrag(Texte::t("menu.einstellungen"), MenueAktion::einstellungen));
  m.push_back(eintrag(Texte::t("menu.info"), MenueAktion::info));
  m.push_back(kopplungen(s));
  m.push_back(letzteDateien(s));
  m.push_back(trenner());
  m.push_back(eintrag(Texte::t("menu.testDruck"), MenueAktion::testDruck));
  m.push_back(eintrag(Texte::t("menu.testScan"), MenueAktion::testScan));
  m.push_back(eintrag(Texte::t("menu.log"), MenueAktion::logOeffnen));
  m.push_back(trenner());
  m.push_back(eintrag(Texte::t("menu.beenden"), MenueAktion::beenden));
  return m;
}

std::string zeilenStatus(const KopplungsAnzeige& zeile) {
  // The order decides: a row without a pairing is never reported as a keyring problem, and an
  // unreachable keyring hides the run's state.
  if (!zeile.eintrag) return Texte::t("st.ohneKopplung");
  return zeile.schluesselbundNichtErreichbar ? Texte::t("st.schluesselbund") : Texte::laufArt(zeile.art);
}

bool alleVerbunden(const std::vector<KopplungsAnzeige>& zeilen) {
  // An address typed first that never paired does not hold the symbol red once a pairing exists.
  const bool gekoppelt = std::any_of(zeilen.begin(), zeilen.end(), [](const auto& z) { return z.eintrag.has_value(); });
  // Stays false only for an empty list, since a row is skipped solely when another one is paired.
  // A connected pairing beside an unpaired first address gives true; that address alone, not
  // connected, gives false.
  bool eine = false;
  for (const auto& z : zeilen) {
    if (gekoppelt && !z.eintrag && z.ersteAdresse) continue;
    if (!z.verbunden) return false;
    eine = true;
  }
  return eine;
}

std::vector<std::string> tooltipZeilen(const std::vector<KopplungsAnzeige>& zeilen, const std::string& version,
                                       const std::function<std::string(Zeitpunkt)>& uhrzeit) {
  std::vector<std::string> t{Texte::produkt() + " " + version};
  if (zeilen.empty()) t.push_back(Texte::t("tip.ohneKopplung"));
  std::optional<Zeitpunkt> zuletzt;
  for (const KopplungsAnzeige& z : zeilen) {
    t.push_back(z.name + ": " + zeilenStatus(z));
    // Keeps the latest time over all rows; rows without activity are passed over, and if none has
    // any, the last line says so.
    if (z.letzteAktivitaet && (!zuletzt || *z.letzteAktivitaet > *zuletzt)) zuletzt = z.letzteAktivitaet;
  }
  t.push_back(Texte::t("tip.zuletzt", {zuletzt ? uhrzeit(*zuletzt) : Texte::t("tip.keine")}));
  return t;
}

std::string uhrzeitText(Zeitpunkt t) {
  const std::time_t sekunden = std::chrono::system_clock::to_time_t(t);
  std::tm lokal{};
  if (!::localtime_r(&sekunden, &lokal)) return {};
  char puffer[64];
  // "%X" follows the process's time locale. strftime returns 0 when the text does not fit, and the
  // buffer's contents are then undefined; building the string with n gives an empty text in that
  // case.
  const std::size_t n = std::strftime(puffer, sizeof puffer, "%X", &lokal);
  return std::string(puffer, n);
}

void merkeDatei(std::vector<std::filesystem::path>& dateien, std::filesystem::path datei) {
  dateien.push_back(std::move(datei));
  // One file is added per call, so dropping one is enough as long as the list is changed only
  // through this function. An eleventh file pushes out the first.
  if (dateien.size() > hoechstensDateien) dateien.erase(dateien.begin());
}

}  // namespace pontivo
