/*
 * Maps the configuration and the facts in `EinstellungenLage` to plain data for the settings
 * window, and maps a picked entry or a typed printer name back to the value to store.
 * einstellungenStand() fills the result tab by tab with the helpers above it and writes no
 * setting. Texts come out in the language set at the time of the call, so a language switch needs
 * a new call. A locked key shows up as `aktiv` false on its control.
 */
#include "SorvanePontivo/EinstellungenModell.h"

#include <algorithm>

#include "QuenorKern/config/Texte.h"
#include "QuenorKern/documents/Dateiname.h"
#include "SorvanePontivo/ScannerNamen.h"
#include "SorvanePontivo/StatusMenue.h"

namespace pontivo {

namespace {

// `standard` applies when the configuration gives no boolean for the key: "Autostart" then shows
// as on, "Scan.Copy" as off. The key is moved into the result last, because the lookups before
// still read it.
Schalter schalter(const Konfiguration& k, std::string schluessel, std::string_view text, bool standard) {
  Schalter s;
  const auto b = k.boolWert(schluessel);
  s.an = b ? b->wert : standard;
  s.aktiv = !k.gesperrt(schluessel);
  s.text = Texte::t(text);
  s.schluessel = std::move(schluessel);
  return s;
}

OrdnerZeile ordnerZeile(const Konfiguration& k, std::string schluessel, const std::optional<std::string>& pfad,
                        const std::optional<std::filesystem::path>& dokumente, const std::string& unterordner) {
  OrdnerZeile o;
  o.beschriftung = Texte::t("set.ordner") + ":";
  // Kept apart from `pfad`, which holds a display text when no folder is set and so cannot tell
  // whether there is one.
  o.gesetzt = pfad.has_value();
  o.pfad = pfad ? *pfad : Texte::t("set.keinOrdner");
  o.knopf = Texte::t("set.ordnerWaehlen");
  o.aktiv = !k.gesperrt(schluessel);
  // Only a suggestion for where the folder dialog starts: documents folder "/home/a/Documents" and
  // "Scans" give "/home/a/Documents/Sorvane/Scans". Nothing is created here, and without a
  // documents folder `start` stays empty.
  if (dokumente) o.start = *dokumente / "Sorvane" / unterordner;
  o.schluessel = std::move(schluessel);
  return o;
}

// The entry whose value is `wert`; the first one when none is.
std::size_t index(const std::vector<Wahl>& eintraege, const std::optional<std::string>& wert) {
  // Optionals are compared, so an unset `wert` matches the entry that has no value.
  for (std::size_t i = 0; i < eintraege.size(); ++i)
    if (eintraege[i].wert == wert) return i;
  return 0;
}

// Values come from druckAblage(), while locks are asked for key by key, so a group can be partly
// editable.
FormularGruppe gruppe(const Konfiguration& k, const std::string& formular,
                      const std::optional<std::filesystem::path>& dokumente) {
  const Konfiguration::DruckAblage a = k.druckAblage(formular);
  const std::string p = "Print." + formular + ".";
  FormularGruppe g;
  g.formular = formular;
  g.titel = Dateiname::formularname(formular);

  g.modus.schluessel = p + "Mode";
  g.modus.text = Texte::t("set.modus");
  for (const auto m : {Konfiguration::Modus::nurDrucken, Konfiguration::Modus::druckenUndSpeichern,
                       Konfiguration::Modus::nurSpeichern}) {
    // The same word is the stored value, the end of the text key and what the selection below is
    // matched by, so the three cannot drift apart.
    const std::string wert(Konfiguration::modusText(m));
    g.modus.eintraege.push_back({Texte::t("set.modus." + wert), wert});
  }
  g.modus.gewaehlt = index(g.modus.eintraege, std::string(Konfiguration::modusText(a.modus)));
  g.modus.aktiv = !k.gesperrt(g.modus.schluessel);

  g.ordner = ordnerZeile(k, p + "Folder", a.ordner, dokumente, g.titel);

  g.unterordner = schalter(k, p + "SubfolderByDate", "set.unterordner", false);

  g.drucker.schluessel = p + "Printer";
  g.drucker.text = a.drucker.value_or("");
  g.drucker.platzhalter = Texte::t("set.drucker");
  g.drucker.aktiv = !k.gesperrt(g.drucker.schluessel);

  // Mode and folder decide about the hint; a locked subfolder or printer key shows as a disabled
  // control alone.
  g.verwaltetHinweis = !g.modus.aktiv || !g.ordner.aktiv;
  return g;
}

KopplungsZeile kopplungsZeile(const KopplungsAnzeige& z) {
  KopplungsZeile r;
  r.verbunden = z.verbunden;
  r.name = z.name;
  r.unterzeile = z.base + " – " + zeilenStatus(z);
  r.eintrag = z.eintrag;
  r.base = z.base;
  // The buttons appear in the order they are added. A pairing has two, or three when it is
  // `getrennt`, with pairing anew in front; a bare address has the add button, plus remove when
  // `ersteAdresse` is set.
  if (z.eintrag) {
    if (z.art.fall() == LaufArt::Fall::getrennt) r.knoepfe.push_back({KopplungsHandlung::neuKoppeln, Texte::t("menu.neu")});
    r.knoepfe.push_back({KopplungsHandlung::trennen, Texte::t("menu.trennen")});
    r.knoepfe.push_back({KopplungsHandlung::entfernen, Texte::t("menu.entfernen")});
  } else {
    r.knoepfe.push_back({KopplungsHandlung::hinzufuegen, Texte::t("menu.hinzufuegen")});
    r.ersteAdresse = z.ersteAdresse;
    if (z.ersteAdresse) r.knoepfe.push_back({KopplungsHandlung::entfernen, Texte::t("menu.entfernen")});
  }
  return r;
}

// The place that tells why a change of `n.schluessel` was not stored: its form group, the scan
// or pairings tab, else the general tab.
void nichtGespeichertZeigen(EinstellungenStand& s, const NichtGespeichert& n) {
  std::string text = Texte::t("set.nichtGespeichert", {n.grund});
  for (auto& g : s.formulare) {
    // The closing dot keeps forms apart whose names begin alike: "Print.AB.Mode" starts with
    // "Print.A" but not with "Print.A.". A print key of a form that is not listed ends up on the
    // general tab.
    if (n.schluessel.starts_with("Print." + g.formular + ".")) {
      g.nichtGespeichert = std::move(text);
      return;
    }
  }
  if (n.schluessel.starts_with("Scan."))
    s.scanNichtGespeichert = std::move(text);
  else if (n.schluessel == "OdooAddress")
    s.kopplungenNichtGespeichert = std::move(text);
  else
    s.allgemeinNichtGespeichert = std::move(text);
}

}  // namespace

EinstellungenStand einstellungenStand(const Konfiguration& k, const EinstellungenLage& lage) {
  EinstellungenStand s;
  s.titel = Texte::t("set.titel");
  s.reiter = {Texte::t("set.allgemein"), Texte::t("set.kopplungen"), Texte::t("set.pdf"), Texte::t("set.scan")};
  s.verwaltet = Texte::t("set.verwaltet");

  // General.
  s.autostart = schalter(k, "Autostart", "set.autostart", true);
  s.autostartHinweis = !s.autostart.aktiv;
  s.sprache.schluessel = "Language";
  s.sprache.text = Texte::t("set.sprache");
  s.sprache.eintraege = {{Texte::t("set.sprache.auto"), "auto"}, {"Deutsch", "de"}, {"English", "en"}};
  s.sprache.gewaehlt = index(s.sprache.eintraege, k.sprache());
  s.sprache.aktiv = !k.gesperrt("Language");
  s.spracheHinweis = !s.sprache.aktiv;

  // Pairings.
  if (lage.zeilen.empty()) s.nichtGekoppelt = Texte::t("menu.nichtGekoppelt");
  for (const auto& z : lage.zeilen) s.kopplungen.push_back(kopplungsZeile(z));
  s.hinzufuegen = Texte::t("menu.hinzufuegen");
  s.hinzufuegenAktiv = k.weitereServerErlaubt();
  if (!s.hinzufuegenAktiv) s.weitereNicht = Texte::t("kopp.weitereNicht");

  // PDF storage.
  s.hinweisOrdner = Texte::t("set.hinweisOrdner");
  for (const auto& f : lage.formulare) s.formulare.push_back(gruppe(k, f, lage.dokumente));

  // Scan.
  const Konfiguration::ScanAblage scan = k.scanAblage();
  s.scanKopie = schalter(k, "Scan.Copy", "set.scanKopie", false);
  s.scanOrdner = ordnerZeile(k, "Scan.Folder", scan.ordner, lage.dokumente, "Scans");
  s.nurLokal = schalter(k, "Scan.OnlyLocal", "set.nurLokal", false);
  s.einzelseiten = schalter(k, "Scan.SinglePages", "set.einzelseiten", false);
  s.scanner.schluessel = "Scan.DefaultScanner";
  s.scanner.text = Texte::t("set.standardScanner");
  // Stands first and has no value: it is selected when no scanner is configured, and picking it
  // removes the key.
  s.scanner.eintraege.push_back({Texte::t("set.keiner"), std::nullopt});
  bool bekannt = false;
  for (const ScannerInfo& gefunden : lage.scanner) {
    // Two of one model are told apart by their device names, and the choice keeps the device name
    // (a job's scanner is matched by device name or by name).
    const std::string& wert = nameDoppelt(lage.scanner, gefunden) ? gefunden.id : gefunden.name;
    s.scanner.eintraege.push_back({scannerAnzeigename(lage.scanner, gefunden), wert});
    // Compares the value to be stored, not the name shown. If "X" is configured and two devices
    // named X are found, both are offered by device name, neither matches, and "X" is added below
    // as an entry of its own.
    bekannt = bekannt || wert == scan.standardScanner;
  }
  // A configured scanner that is not connected stays visible as the current value.
  if (scan.standardScanner && !bekannt) s.scanner.eintraege.push_back({*scan.standardScanner, scan.standardScanner});
  // The configured scanner is in the list by now: with "X" found and "Y" configured the entries
  // are none, X, Y and the index is 2.
  s.scanner.gewaehlt = index(s.scanner.eintraege, scan.standardScanner);
  s.scanner.aktiv = !k.gesperrt(s.scanner.schluessel);

  // Comes last because the reason may go into a form group, and those have to exist first.
  if (lage.nichtGespeichert) nichtGespeichertZeigen(s, *lage.nichtGespeichert);
  return s;
}

// The text is not trimmed: a single space is a value, and just the empty text gives nothing.
std::optional<PlistWert> druckerWert(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return PlistWert(std::string(text));
}

// An index past the end and an entry without a value give the same answer, so the caller removes
// the key in both cases.
std::optional<PlistWert> wahlWert(const Auswahl& auswahl, std::size_t index) {
  if (index >= auswahl.eintraege.size() || !auswahl.eintraege[index].wert) return std::nullopt;
  return PlistWert(*auswahl.eintraege[index].wert);
}

}  // namespace pontivo
