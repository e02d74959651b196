/*
 * Checks how the state shown in the settings window is computed from a user layer and a managed
 * layer of configuration, the pairings and the scanners found. The main test is a table: each case
 * carries its inputs and a function that checks the result, and the loop at its end writes the
 * layers as files into a fresh environment, loads them and builds the state. Two smaller tests
 * cover English texts without a documents folder and the values that a field writes back. Texts
 * depend on the language set through Texte, so the fixture sets it before each of its tests and
 * resets it afterwards.
 */
#include "SorvanePontivo/EinstellungenModell.h"

#include <gtest/gtest.h>

#include <functional>

#include "QuenorKern/config/Texte.h"
#include "support/KonfigUmgebung.h"

namespace pontivo {
namespace {

using D = PlistWert::Dict;
namespace fs = std::filesystem;

// Passed to every table case. The first case expects a title of its own for "rechnung" but the
// general "Dokument" for "kasse", so both kinds of title are covered.
const std::vector<std::string> formulare = {"rechnung", "gutschrift", "kasse"};

// Keeps only the visible texts, in order, so that one comparison covers the number, order and
// wording of the entries. The stored values are checked separately through wert.
std::vector<std::string> texte(const std::vector<Wahl>& w) {
  std::vector<std::string> aus;
  for (const auto& e : w) aus.push_back(e.text);
  return aus;
}

// The order is kept because it is part of what is checked: the cases also read knoepfe by
// position.
std::vector<KopplungsHandlung> handlungen(const KopplungsZeile& z) {
  std::vector<KopplungsHandlung> aus;
  for (const auto& k : z.knoepfe) aus.push_back(k.handlung);
  return aus;
}

// The reference points into s and is valid only as long as s is. An unknown form throws, which
// leaves the whole table test, so the cases after it do not run.
const FormularGruppe& gruppe(const EinstellungenStand& s, const std::string& f) {
  for (const auto& g : s.formulare)
    if (g.formular == f) return g;
  throw std::out_of_range(f);
}

// One row of the table, filled by position, so a change to the order of the fields changes what
// the rows below mean. An empty benutzer or verwaltet means that no file is written for that
// layer.
struct Fall {
  const char* name;
  D benutzer;
  D verwaltet;
  std::vector<ScannerInfo> scanner;
  std::vector<KopplungsAnzeige> zeilen;
  std::function<void(const EinstellungenStand&)> pruefe;
};

class EinstellungenModellTest : public ::testing::Test {
 protected:
  // The expected texts are German; with "auto" they would depend on the system the test runs on.
  void SetUp() override { Texte::setzeSprache("de"); }
  // Also undoes the switch to English made by the second test, so that later tests in the same
  // process do not inherit a language.
  void TearDown() override { Texte::setzeSprache("auto"); }
};

TEST_F(EinstellungenModellTest, Tabelle) {
  // Only passed on as a path: the suggested folders are built from it, and the test does not
  // create it.
  const fs::path dok = "/home/anna/Dokumente";
  using H = KopplungsHandlung;
  const KopplungEintrag a{"https://a.example", "1", "Computer", std::nullopt};
  // Has a port, unlike the first address, so the expected lines below also show that the port
  // stays visible.
  const KopplungEintrag b{"https://b.example:8443", "2", "Computer", std::nullopt};
  const std::vector<Fall> faelle = {
      {"nichts gesetzt", {}, {}, {}, {},
       [&](const EinstellungenStand& s) {
         // With no file in either layer, this case pins the defaults: autostart on, language
         // automatic, print only, no scanner chosen.
         EXPECT_EQ(s.titel, "Einstellungen");
         EXPECT_EQ(s.reiter, (std::vector<std::string>{"Allgemein", "Kopplungen", "PDF-Ablage beim Druck", "Scan"}));
         EXPECT_TRUE(s.autostart.an);
         EXPECT_TRUE(s.autostart.aktiv);
         EXPECT_FALSE(s.autostartHinweis);
         EXPECT_EQ(texte(s.sprache.eintraege),
                   (std::vector<std::string>{"Automatisch (Systemsprache)", "Deutsch", "English"}));
         EXPECT_EQ(s.sprache.gewaehlt, 0u);
         // Set here because the list of pairings is empty. In the case with one unpaired row it is
         // unset, as the row itself then says so.
         EXPECT_EQ(s.nichtGekoppelt, "Nicht gekoppelt");
         EXPECT_TRUE(s.kopplungen.empty());
         EXPECT_TRUE(s.hinzufuegenAktiv);
         EXPECT_FALSE(s.weitereNicht);
         // ASSERT_EQ returns from this lambda only, so a failure here does not keep the remaining
         // cases from running.
         ASSERT_EQ(s.formulare.size(), 3u);
         const auto& r = gruppe(s, "rechnung");
         EXPECT_EQ(r.titel, "Rechnung");
         EXPECT_EQ(texte(r.modus.eintraege),
                   (std::vector<std::string>{"Nur drucken", "Drucken und speichern", "Nur speichern"}));
         EXPECT_EQ(r.modus.gewaehlt, 0u);
         EXPECT_EQ(r.ordner.beschriftung, "Ordner:");
         // Without a folder, pfad holds a text for display and not a path; gesetzt tells the two
         // apart.
         EXPECT_EQ(r.ordner.pfad, "kein Ordner gewählt");
         EXPECT_FALSE(r.ordner.gesetzt);
         // The suggestion for the folder dialog exists although no folder is set: documents
         // folder, then "Sorvane", then the title of the form.
         EXPECT_EQ(r.ordner.start, dok / "Sorvane" / "Rechnung");
         EXPECT_FALSE(r.unterordner.an);
         EXPECT_EQ(r.drucker.text, "");
         EXPECT_EQ(r.drucker.platzhalter, "Drucker (leer = Zuordnung aus Odoo)");
         EXPECT_FALSE(r.verwaltetHinweis);
         EXPECT_EQ(gruppe(s, "kasse").titel, "Dokument");
         EXPECT_FALSE(s.scanKopie.an);
         EXPECT_EQ(s.scanOrdner.start, dok / "Sorvane" / "Scans");
         // "keiner" comes first even with no scanner found, so the first scanner found has index
         // 1.
         EXPECT_EQ(texte(s.scanner.eintraege), (std::vector<std::string>{"keiner"}));
         EXPECT_EQ(s.scanner.gewaehlt, 0u);
       }},
      {"werte der benutzerebene",
       D{{"Language", "en"},
         {"Autostart", false},
         {"Print", D{{"rechnung", D{{"Mode", "nur_speichern"}, {"Folder", "/srv/ablage"}, {"Printer", "HP"},
                                    {"SubfolderByDate", true}}}}},
         {"Scan", D{{"Copy", true}, {"OnlyLocal", true}, {"SinglePages", true}, {"DefaultScanner", "Canon"}}}},
       {}, {{"epson:0", "Epson"}, {"canon:0", "Canon"}}, {},
       [&](const EinstellungenStand& s) {
         EXPECT_FALSE(s.autostart.an);
         // The stored language moves the selection to "English" at index 2, but not the texts:
         // "keiner" below is still German, since the fixture set the language.
         EXPECT_EQ(s.sprache.gewaehlt, 2u);
         const auto& r = gruppe(s, "rechnung");
         EXPECT_EQ(r.modus.gewaehlt, 2u);
         EXPECT_EQ(r.ordner.pfad, "/srv/ablage");
         EXPECT_TRUE(r.ordner.gesetzt);
         EXPECT_TRUE(r.unterordner.an);
         EXPECT_EQ(r.drucker.text, "HP");
         // Settings count per form: the values given for "rechnung" leave this one at its default.
         EXPECT_EQ(gruppe(s, "gutschrift").modus.gewaehlt, 0u);
         EXPECT_TRUE(s.scanKopie.an);
         EXPECT_TRUE(s.nurLokal.an);
         EXPECT_TRUE(s.einzelseiten.an);
         EXPECT_EQ(texte(s.scanner.eintraege), (std::vector<std::string>{"keiner", "Epson", "Canon"}));
         // "Canon" is matched against the displayed name, not the device name "canon:0". It is the
         // second scanner found, and with "keiner" in front that gives index 2.
         EXPECT_EQ(s.scanner.gewaehlt, 2u);
       }},
      {"eingestellter scanner fehlt", D{{"Scan", D{{"DefaultScanner", "Alt"}}}}, {}, {{"epson:0", "Epson"}}, {},
       [](const EinstellungenStand& s) {
         // A stored scanner that is not among those found is added at the end, so the setting
         // stays visible and selected instead of falling back to "keiner".
         EXPECT_EQ(texte(s.scanner.eintraege), (std::vector<std::string>{"keiner", "Epson", "Alt"}));
         EXPECT_EQ(s.scanner.gewaehlt, 2u);
         EXPECT_EQ(s.scanner.eintraege[2].wert, "Alt");
         // No value, as opposed to an empty text: choosing this entry stores nothing.
         EXPECT_EQ(s.scanner.eintraege[0].wert, std::nullopt);
       }},
      // Two scanners of one model are told apart by their device names, and the choice stores the
      // device name, which the scan path matches exactly.
      {"zwei gleiche scanner", D{{"Scan", D{{"DefaultScanner", "genesys:libusb:001:007"}}}}, {},
       {{"genesys:libusb:001:004", "Canon LiDE 400"}, {"genesys:libusb:001:007", "Canon LiDE 400"}, {"epson2:net:10.0.0.9", "Epson DS-410"}},
       {},
       [](const EinstellungenStand& s) {
         EXPECT_EQ(texte(s.scanner.eintraege),
                   (std::vector<std::string>{"keiner", "Canon LiDE 400 (genesys:libusb:001:004)",
                                             "Canon LiDE 400 (genesys:libusb:001:007)", "Epson DS-410"}));
         ASSERT_EQ(s.scanner.eintraege.size(), 4u);
         EXPECT_EQ(s.scanner.eintraege[1].wert, "genesys:libusb:001:004");
         EXPECT_EQ(s.scanner.eintraege[2].wert, "genesys:libusb:001:007");
         // A model found only once stores its plain name, although its device name is known too.
         EXPECT_EQ(s.scanner.eintraege[3].wert, "Epson DS-410");
         // The stored device name ends in 007 and belongs to the second scanner: 1 for "keiner"
         // plus 1 gives 2. The model name alone would fit both.
         EXPECT_EQ(s.scanner.gewaehlt, 2u);
       }},
      {"profil setzt nur den modus", {}, D{{"Print", D{{"rechnung", D{{"Mode", "nur_speichern"}}}}}}, {}, {},
       [](const EinstellungenStand& s) {
         const auto& r = gruppe(s, "rechnung");
         // Locking goes by key: the profile sets only Mode, so the folder of the same form and the
         // mode of the other form stay editable.
         EXPECT_FALSE(r.modus.aktiv);
         EXPECT_EQ(r.modus.gewaehlt, 2u);
         EXPECT_TRUE(r.ordner.aktiv);
         EXPECT_TRUE(r.verwaltetHinweis);
         EXPECT_TRUE(gruppe(s, "gutschrift").modus.aktiv);
         EXPECT_FALSE(gruppe(s, "gutschrift").verwaltetHinweis);
       }},
      {"profil setzt nur den ordner", {}, D{{"Print", D{{"rechnung", D{{"Folder", "/srv/firma"}}}}}}, {}, {},
       [](const EinstellungenStand& s) {
         const auto& r = gruppe(s, "rechnung");
         EXPECT_TRUE(r.modus.aktiv);
         EXPECT_FALSE(r.ordner.aktiv);
         EXPECT_EQ(r.ordner.pfad, "/srv/firma");
         EXPECT_TRUE(r.verwaltetHinweis);
       }},
      {"profil setzt drucker und unterordner: gesperrt ohne hinweis", {},
       D{{"Print", D{{"rechnung", D{{"Printer", "Zentrale"}, {"SubfolderByDate", true}}}}}}, {}, {},
       [](const EinstellungenStand& s) {
         const auto& r = gruppe(s, "rechnung");
         EXPECT_FALSE(r.drucker.aktiv);
         EXPECT_EQ(r.drucker.text, "Zentrale");
         EXPECT_FALSE(r.unterordner.aktiv);
         // The hint of a form follows Mode and Folder, as the two cases above show. Printer and
         // SubfolderByDate lock their fields without raising it.
         EXPECT_FALSE(r.verwaltetHinweis);
       }},
      {"profil gewinnt gegen benutzer bei autostart und sprache", D{{"Autostart", true}, {"Language", "de"}},
       D{{"Autostart", false}, {"Language", "en"}}, {}, {},
       [](const EinstellungenStand& s) {
         // The user layer says true and the profile false; the profile's value is both shown and
         // locked.
         EXPECT_FALSE(s.autostart.an);
         EXPECT_FALSE(s.autostart.aktiv);
         EXPECT_TRUE(s.autostartHinweis);
         EXPECT_EQ(s.sprache.gewaehlt, 2u);
         EXPECT_FALSE(s.sprache.aktiv);
         EXPECT_TRUE(s.spracheHinweis);
         EXPECT_EQ(s.verwaltet, "Von Ihrer Organisation verwaltet");
       }},
      {"profil sperrt scan", {}, D{{"Scan", D{{"Folder", "/srv/scans"}, {"DefaultScanner", "Canon"}, {"Copy", true}}}},
       {}, {},
       [](const EinstellungenStand& s) {
         EXPECT_FALSE(s.scanOrdner.aktiv);
         EXPECT_FALSE(s.scanner.aktiv);
         EXPECT_FALSE(s.scanKopie.aktiv);
         EXPECT_TRUE(s.scanKopie.an);
         // OnlyLocal is not in the profile, so this field stays editable beside the locked ones.
         EXPECT_TRUE(s.nurLokal.aktiv);
       }},
      {"keine weiteren server: unten aus, vorgabe bleibt koppelbar", {}, D{{"ManualServers", false}}, {},
       {{std::nullopt, "https://neu.example", "Neu", false, LaufArt::getrennt(), std::nullopt}},
       [](const EinstellungenStand& s) {
         // ManualServers set to false blocks only new addresses typed in here. The server already
         // listed keeps its button for pairing.
         EXPECT_FALSE(s.hinzufuegenAktiv);
         EXPECT_EQ(s.weitereNicht,
                   "Weitere Server dürfen hier nicht hinzugefügt werden (Vorgabe Ihrer Organisation).");
         ASSERT_EQ(s.kopplungen.size(), 1u);
         EXPECT_EQ(handlungen(s.kopplungen[0]), (std::vector<H>{H::hinzufuegen}));
         EXPECT_EQ(s.kopplungen[0].knoepfe[0].text, "Kopplung hinzufügen …");
         EXPECT_EQ(s.kopplungen[0].unterzeile, "https://neu.example – nicht gekoppelt");
         EXPECT_FALSE(s.nichtGekoppelt);
       }},
      // The address typed first stays after a failed pairing: it can be paired again or removed.
      {"erste adresse ist entfernbar", {}, {}, {},
       {{std::nullopt, "https://tippfehler.example", "https://tippfehler.example", false, LaufArt::getrennt(),
         std::nullopt, false, true},
        {std::nullopt, "https://zentrale.example", "Zentrale", false, LaufArt::getrennt(), std::nullopt}},
       [](const EinstellungenStand& s) {
         ASSERT_EQ(s.kopplungen.size(), 2u);
         // Neither row has an entry yet. They differ in the last flag, which is true only for the
         // first one, and only that row gets the button to remove it.
         ASSERT_EQ(handlungen(s.kopplungen[0]), (std::vector<H>{H::hinzufuegen, H::entfernen}));
         EXPECT_EQ(s.kopplungen[0].knoepfe[1].text, "Entfernen (nur hier)");
         EXPECT_EQ(s.kopplungen[0].unterzeile, "https://tippfehler.example – nicht gekoppelt");
         // A server that a profile or the preset-server file gives stays.
         EXPECT_EQ(handlungen(s.kopplungen[1]), (std::vector<H>{H::hinzufuegen}));
       }},
      {"kopplungen mit zustand und knoepfen", {}, {}, {},
       {{a, a.base, "Firma", true, LaufArt::verbunden(), std::nullopt},
        {b, b.base, "<b>Lager</b>", false, LaufArt::getrennt(), std::nullopt},
        {b, b.base, "Lager", false, LaufArt::serverNichtErreichbar("timeout"), std::nullopt}},
       [&](const EinstellungenStand& s) {
         ASSERT_EQ(s.kopplungen.size(), 3u);
         EXPECT_TRUE(s.kopplungen[0].verbunden);
         EXPECT_EQ(s.kopplungen[0].unterzeile, "https://a.example – verbunden");
         EXPECT_EQ(handlungen(s.kopplungen[0]), (std::vector<H>{H::trennen, H::entfernen}));
         EXPECT_EQ(s.kopplungen[0].eintrag, a);
         // The name comes through unchanged, markup characters included; the model neither strips
         // nor escapes them.
         EXPECT_EQ(s.kopplungen[1].name, "<b>Lager</b>");
         // The same LaufArt::getrennt() reads "nicht gekoppelt" in the rows above that have no
         // entry. With an entry it asks for a new pairing and puts that button first.
         EXPECT_EQ(s.kopplungen[1].unterzeile, "https://b.example:8443 – getrennt – bitte neu koppeln");
         EXPECT_EQ(handlungen(s.kopplungen[1]), (std::vector<H>{H::neuKoppeln, H::trennen, H::entfernen}));
         EXPECT_EQ(s.kopplungen[1].knoepfe[0].text, "Neu koppeln …");
         // The server's error message is not part of the status.
         EXPECT_EQ(s.kopplungen[2].unterzeile, "https://b.example:8443 – Server nicht erreichbar");
         // An unreachable server still counts as paired, so no new pairing is offered.
         EXPECT_EQ(handlungen(s.kopplungen[2]), (std::vector<H>{H::trennen, H::entfernen}));
       }},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    // Fresh for each case, so that no file of one case is seen by the next.
    test::KonfigUmgebung u;
    // An empty dictionary writes no file at all, so "nothing set" is tested as an absent file and
    // not as an empty one.
    if (!fall.benutzer.empty()) test::KonfigUmgebung::lege(u.orte().benutzerEbene(), test::KonfigUmgebung::xml(fall.benutzer));
    if (!fall.verwaltet.empty()) u.legeVerwaltet(u.orte().verwaltetGeraet(), test::KonfigUmgebung::xml(fall.verwaltet));
    const auto konfig = Konfiguration::system(u.orte(), {}, u.verwalter());
    // Filled by position: pairings, forms, scanners, documents folder; the last value stays unset
    // in all cases.
    fall.pruefe(einstellungenStand(*konfig, {fall.zeilen, formulare, fall.scanner, dok, std::nullopt}));
  }
}

TEST_F(EinstellungenModellTest, EnglischUndOhneDokumentenordner) {
  Texte::setzeSprache("en");
  test::KonfigUmgebung u;
  const auto konfig = Konfiguration::system(u.orte(), {}, u.verwalter());
  const EinstellungenStand s = einstellungenStand(*konfig, {{}, {"rechnung"}, {}, std::nullopt, std::nullopt});
  EXPECT_EQ(s.titel, "Settings");
  EXPECT_EQ(s.reiter, (std::vector<std::string>{"General", "Pairings", "PDF storage when printing", "Scan"}));
  EXPECT_EQ(s.formulare[0].ordner.pfad, "no folder chosen");
  EXPECT_EQ(s.formulare[0].ordner.knopf, "Choose folder …");
  // Without a documents folder there is nothing to build a suggestion from, so start stays empty,
  // while pfad still carries its display text.
  EXPECT_FALSE(s.formulare[0].ordner.start);
  EXPECT_FALSE(s.scanOrdner.start);
  EXPECT_EQ(s.nichtGekoppelt, "Not paired");
}

// Needs no fixture, since no text that depends on the language is compared.
TEST(EinstellungenSchreiben, WasEinFeldSchreibt) {
  EXPECT_EQ(druckerWert(""), std::nullopt);
  EXPECT_EQ(druckerWert("HP LaserJet"), PlistWert("HP LaserJet"));
  EXPECT_EQ(druckerWert(" "), PlistWert(" "));  // only an empty field removes the key
  Auswahl a;
  a.eintraege = {{"keiner", std::nullopt}, {"Epson", "Epson"}};
  // The index counts the entries of the list. "keiner" carries no value, so the result is empty,
  // just as for an empty printer field.
  EXPECT_EQ(wahlWert(a, 0), std::nullopt);
  EXPECT_EQ(wahlWert(a, 1), PlistWert("Epson"));
}

}  // namespace
}  // namespace pontivo
