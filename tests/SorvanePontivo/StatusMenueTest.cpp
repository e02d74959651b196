/*
 * Checks what the status menu, symbol and tooltip show for a given state. For the menu, each case
 * fills a MenueStand, statusMenue turns it into a tree of entries, and zeichne flattens that tree
 * into text lines that are compared with the expected list as a whole. The remaining tests call
 * merkeDatei, alleVerbunden and tooltipZeilen directly on small inputs. Expected texts are German,
 * so the language is set to "de" before any text is produced and goes back to "auto" afterwards
 * for the tests that follow in the same process.
 */
#include "SorvanePontivo/StatusMenue.h"

#include <gtest/gtest.h>

#include "QuenorKern/config/Texte.h"

namespace pontivo {
namespace {

using namespace std::chrono_literals;

// There is no default branch, so a compiler that warns about unhandled enumerators points at a
// newly added action. Until it gets a case here it prints as "?".
std::string aktionsName(MenueAktion a) {
  switch (a) {
    case MenueAktion::keine: return "";
    case MenueAktion::updateInstallieren: return "update";
    case MenueAktion::einstellungen: return "einstellungen";
    case MenueAktion::info: return "info";
    case MenueAktion::trennen: return "trennen";
    case MenueAktion::entfernen: return "entfernen";
    case MenueAktion::neuKoppeln: return "neu";
    case MenueAktion::hinzufuegen: return "hinzufuegen";
    case MenueAktion::dateiZeigen: return "datei";
    case MenueAktion::testDruck: return "testDruck";
    case MenueAktion::testScan: return "testScan";
    case MenueAktion::logOeffnen: return "log";
    case MenueAktion::beenden: return "beenden";
  }
  return "?";
}

// One line per entry: title, "[aus]" when disabled, "→action(data)"; submenus indented.
void zeichne(const std::vector<MenueEintrag>& menue, const std::string& einzug, std::vector<std::string>& aus) {
  for (const auto& e : menue) {
    // A separator prints only its dashes at the current depth; its title, action and children are
    // not looked at.
    if (e.trenner) {
      aus.push_back(einzug + "---");
      continue;
    }
    std::string z = einzug + e.titel;
    if (!e.aktiv) z += " [aus]";
    // The action is printed for disabled entries too, so a case can expect "Kopplung hinzufügen …
    // [aus] →hinzufuegen". The data is printed only together with an action; data on an entry
    // without one stays invisible to these tests.
    if (e.aktion != MenueAktion::keine) {
      z += " →" + aktionsName(e.aktion);
      if (const auto* k = std::get_if<KopplungEintrag>(&e.daten)) z += "(" + k->id() + ")";
      if (const auto* b = std::get_if<std::string>(&e.daten)) z += "(" + *b + ")";
      if (const auto* p = std::get_if<std::filesystem::path>(&e.daten)) z += "(" + p->string() + ")";
    }
    aus.push_back(z);
    // Children follow their parent directly, two spaces deeper, so indentation alone carries the
    // nesting in the flat list. An entry without children ends the recursion, because the loop
    // then has nothing to visit.
    zeichne(e.unter, einzug + "  ", aus);
  }
}

std::vector<std::string> zeichne(const MenueStand& s) {
  std::vector<std::string> aus;
  zeichne(statusMenue(s), "", aus);
  return aus;
}

const KopplungEintrag a{"https://a.example", "1", "Computer", std::nullopt};
const KopplungEintrag b{"https://b.example", "2", "Computer", std::nullopt};

// A row for an existing pairing. The connected flag and the run state are passed separately and
// may disagree, which the symbol test uses.
KopplungsAnzeige zeile(const KopplungEintrag& e, std::string name, bool verbunden, LaufArt art) {
  return {e, e.base, std::move(name), verbunden, std::move(art), std::nullopt};
}
// A row for an address without a pairing: the entry is empty, so there is no id, and the row can
// only offer to pair with the base address.
KopplungsAnzeige vorgabe(std::string base, std::string name) {
  return {std::nullopt, base, std::move(name), false, LaufArt::getrennt(), std::nullopt};
}

// The part below the pairings is the same in every case.
const std::vector<std::string> fuss = {"---", "Test drucken →testDruck", "Testscan … →testScan",
                                       "Protokolldatei öffnen →log", "---", "Beenden →beenden"};
const std::vector<std::string> kopf = {"Einstellungen … →einstellungen", "Info →info"};
const std::vector<std::string> keineDateien = {"Letzte Dateien", "  Keine [aus]"};

// Joins the blocks in the order given, without adding separators between them; a "---" has to be
// part of one of the blocks.
std::vector<std::string> verbinde(std::initializer_list<std::vector<std::string>> teile) {
  std::vector<std::string> alle;
  for (const auto& t : teile) alle.insert(alle.end(), t.begin(), t.end());
  return alle;
}

struct Fall {
  // Becomes part of the test name through the lambda at the end of the case list, so GoogleTest
  // needs it to be unique and made of letters, digits and underscores only.
  std::string name;
  MenueStand stand;
  std::vector<std::string> menue;
};

// Failure lines name the case, not its bytes.
void PrintTo(const Fall& f, std::ostream* os) { *os << f.name; }

class StatusMenueTest : public ::testing::TestWithParam<Fall> {
 protected:
  void SetUp() override { Texte::setzeSprache("de"); }
  void TearDown() override { Texte::setzeSprache("auto"); }
};

// Comparing the whole list at once also checks the order, the separators and that no extra entry
// appears.
TEST_P(StatusMenueTest, EintraegeInIhrerOrdnung) { EXPECT_EQ(zeichne(GetParam().stand), GetParam().menue); }

// Starts from a default MenueStand, so each case names only the fields that matter to it. The
// parameter is a plain function pointer: lambdas without captures convert to it, one with a
// capture would not compile.
MenueStand stand(void (*setze)(MenueStand&)) {
  MenueStand s;
  setze(s);
  return s;
}

// Oldest first, the order in which merkeDatei keeps its list. The menu is expected to turn it
// round and stop after ten: scan-11 comes first, scan-2 last, and scan-1 is left out.
std::vector<std::filesystem::path> elfDateien() {
  std::vector<std::filesystem::path> d;
  for (int i = 1; i <= 11; ++i) d.push_back("/home/u/Scans/scan-" + std::to_string(i) + ".pdf");
  return d;
}

INSTANTIATE_TEST_SUITE_P(
    Faelle, StatusMenueTest,
    ::testing::Values(
        Fall{"ohneKopplungen",
             {},
             verbinde({kopf,
                       {"Kopplungen", "  Nicht gekoppelt [aus]", "  ---", "  Kopplung hinzufügen … →hinzufuegen"},
                       keineDateien, fuss})},
        Fall{"ohneKopplungenTrotzManualServersFalse",
             stand([](MenueStand& s) { s.manuelleServer = false; }),
             verbinde({kopf,
                       {"Kopplungen", "  Nicht gekoppelt [aus]", "  ---", "  Kopplung hinzufügen … →hinzufuegen"},
                       keineDateien, fuss})},
        Fall{"getrenntMitNeuKoppelnZuerst",
             stand([](MenueStand& s) { s.zeilen = {zeile(a, "Zentrale", false, LaufArt::getrennt())}; }),
             verbinde({kopf,
                       {"Kopplungen", "  ✕ Zentrale: getrennt – bitte neu koppeln",
                        "    Neu koppeln … →neu(https://a.example)", "    Trennen →trennen(https://a.example/1)",
                        "    Entfernen (nur hier) →entfernen(https://a.example/1)", "  ---",
                        "  Kopplung hinzufügen … →hinzufuegen"},
                       keineDateien, fuss})},
        // Pairing again would not help while the keyring cannot be asked.
        Fall{"schluesselbundNichtErreichbarOhneNeuKoppeln",
             stand([](MenueStand& s) {
               // Differs from the previous case only in the flag below. The run state is still
               // "getrennt", yet the flag must win: it replaces the status text and removes the
               // entry for pairing again.
               KopplungsAnzeige z = zeile(a, "Zentrale", false, LaufArt::getrennt());
               z.schluesselbundNichtErreichbar = true;
               s.zeilen = {z};
             }),
             verbinde({kopf,
                       {"Kopplungen", "  ✕ Zentrale: Schlüsselbund nicht erreichbar",
                        "    Trennen →trennen(https://a.example/1)",
                        "    Entfernen (nur hier) →entfernen(https://a.example/1)", "  ---",
                        "  Kopplung hinzufügen … →hinzufuegen"},
                       keineDateien, fuss})},
        // The agent serves no jobs at all: the first line says why.
        Fall{"ohneKernMitGrund",
             stand([](MenueStand& s) { s.kernFehler = "Ordner /srv/p ist nicht privat"; }),
             verbinde({{"Keine Aufträge: Ordner /srv/p ist nicht privat [aus]", "---"},
                       kopf,
                       {"Kopplungen", "  Nicht gekoppelt [aus]", "  ---", "  Kopplung hinzufügen … →hinzufuegen"},
                       keineDateien, fuss})},
        Fall{"verbundenUndNichtErreichbarOhneNeuKoppeln",
             stand([](MenueStand& s) {
               s.zeilen = {zeile(a, "A", true, LaufArt::verbunden()),
                           zeile(b, "B", false, LaufArt::serverNichtErreichbar("Zeitüberschreitung"))};
               // With rows present this disables the entry for adding a pairing. Without any row
               // the same setting leaves it enabled, as the second case expects, since otherwise
               // there would be no way to pair from the menu.
               s.manuelleServer = false;
             }),
             verbinde({kopf,
                       {"Kopplungen", "  ● A: verbunden", "    Trennen →trennen(https://a.example/1)",
                        "    Entfernen (nur hier) →entfernen(https://a.example/1)", "  ✕ B: Server nicht erreichbar",
                        "    Trennen →trennen(https://b.example/2)",
                        "    Entfernen (nur hier) →entfernen(https://b.example/2)", "  ---",
                        "  Kopplung hinzufügen … [aus] →hinzufuegen"},
                       keineDateien, fuss})},
        Fall{"vorgabeZeileKoppeltSelbst",
             stand([](MenueStand& s) {
               // A row without a pairing has no submenu, as there is nothing to disconnect or
               // remove; the row itself carries the action, with the address as its data.
               s.zeilen = {vorgabe("https://preset.example", "Firma & Co")};
               s.manuelleServer = false;
             }),
             verbinde({kopf,
                       {"Kopplungen", "  ✕ Firma & Co: nicht gekoppelt →neu(https://preset.example)", "  ---",
                        "  Kopplung hinzufügen … [aus] →hinzufuegen"},
                       keineDateien, fuss})},
        Fall{"elfDateienZeigenDieZehnNeuesten",
             stand([](MenueStand& s) { s.letzteDateien = elfDateien(); }),
             verbinde({kopf,
                       {"Kopplungen", "  Nicht gekoppelt [aus]", "  ---", "  Kopplung hinzufügen … →hinzufuegen"},
                       {"Letzte Dateien", "  scan-11.pdf →datei(/home/u/Scans/scan-11.pdf)",
                        "  scan-10.pdf →datei(/home/u/Scans/scan-10.pdf)", "  scan-9.pdf →datei(/home/u/Scans/scan-9.pdf)",
                        "  scan-8.pdf →datei(/home/u/Scans/scan-8.pdf)", "  scan-7.pdf →datei(/home/u/Scans/scan-7.pdf)",
                        "  scan-6.pdf →datei(/home/u/Scans/scan-6.pdf)", "  scan-5.pdf →datei(/home/u/Scans/scan-5.pdf)",
                        "  scan-4.pdf →datei(/home/u/Scans/scan-4.pdf)", "  scan-3.pdf →datei(/home/u/Scans/scan-3.pdf)",
                        "  scan-2.pdf →datei(/home/u/Scans/scan-2.pdf)"},
                       fuss})},
        Fall{"aktualisiertUndAngebot",
             stand([](MenueStand& s) { s.aktualisiertAuf = "1.2.0"; s.updateVersion = "1.3.0"; }),
             verbinde({{"Aktualisiert auf Version 1.2.0 [aus]", "Update verfügbar: 1.3.0 →update", "---"},
                       kopf,
                       {"Kopplungen", "  Nicht gekoppelt [aus]", "  ---", "  Kopplung hinzufügen … →hinzufuegen"},
                       keineDateien, fuss})},
        Fall{"programmErsetzt",
             stand([](MenueStand& s) {
               // Both notices are set to fix their order: the program change comes first, then the
               // reason for serving no jobs, each followed by its own separator. The note about a
               // finished update, alone in the last case, gets no separator.
               s.programmWechsel = "Das Programm wurde aktualisiert – bitte neu starten";
               s.kernFehler = "x";
             }),
             verbinde({{"Das Programm wurde aktualisiert – bitte neu starten [aus]", "---",
                        "Keine Aufträge: x [aus]", "---"},
                       kopf,
                       {"Kopplungen", "  Nicht gekoppelt [aus]", "  ---", "  Kopplung hinzufügen … →hinzufuegen"},
                       keineDateien, fuss})},
        Fall{"nurAktualisiertOhneTrenner",
             stand([](MenueStand& s) { s.aktualisiertAuf = "1.2.0"; }),
             verbinde({{"Aktualisiert auf Version 1.2.0 [aus]"},
                       kopf,
                       {"Kopplungen", "  Nicht gekoppelt [aus]", "  ---", "  Kopplung hinzufügen … →hinzufuegen"},
                       keineDateien, fuss})}),
    [](const auto& info) { return info.param.name; });

TEST(StatusMenue, MerkeDateiBehaeltDieZehnNeuestenAuchDoppelte) {
  std::vector<std::filesystem::path> d;
  // The eleventh call pushes out the oldest entry, f1, which leaves f2 at the front and f11 at the
  // back.
  for (int i = 1; i <= 11; ++i) merkeDatei(d, "f" + std::to_string(i));
  ASSERT_EQ(d.size(), 10u);
  EXPECT_EQ(d.front(), "f2");
  EXPECT_EQ(d.back(), "f11");
  // A repeated file is appended again rather than moved. The list becomes f3 to f10, then f11
  // twice, so indexes 8 and 9 both hold f11 and f2 has dropped out.
  merkeDatei(d, "f11");
  EXPECT_EQ(d.back(), "f11");
  EXPECT_EQ(d[8], "f11");
}

TEST(StatusSymbol, NurVerbundenWennAlleZeilenVerbunden) {
  const auto an = zeile(a, "A", true, LaufArt::verbunden());
  // The run state says connected but the flag says no. The mixed case expects false, so the flag
  // has to decide.
  const auto aus = zeile(b, "B", false, LaufArt::verbunden());
  struct Fall { const char* name; std::vector<KopplungsAnzeige> zeilen; bool verbunden; };
  // The address typed first and never paired: beside a pairing it does not hold the symbol red;
  // alone, or beside a pairing that is not connected, the symbol stays red.
  auto erste = vorgabe("https://tippfehler.example", "https://tippfehler.example");
  erste.ersteAdresse = true;
  // The empty list is a case of its own: "all rows connected" would hold trivially for no rows,
  // but without a pairing the symbol must not look connected.
  for (const Fall& f : {Fall{"keine", {}, false}, Fall{"eineVerbunden", {an}, true}, Fall{"gemischt", {an, aus}, false},
                        Fall{"vorgabeAllein", {vorgabe("https://p.example", "P")}, false},
                        Fall{"vorgabeNebenVerbundener", {an, vorgabe("https://p.example", "P")}, false},
                        Fall{"ersteAdresseAllein", {erste}, false},
                        Fall{"ersteAdresseNebenVerbundener", {an, erste}, true},
                        Fall{"ersteAdresseNebenGetrennter", {aus, erste}, false}}) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(alleVerbunden(f.zeilen), f.verbunden);
  }
}

TEST(StatusTooltip, ZeilenFuerProduktKopplungenUndLetzteAktivitaet) {
  Texte::setzeSprache("de");
  const Zeitpunkt t0 = Zeitpunkt{} + 1000000s;
  // The clock text is passed in as a function, so the result does not depend on time zone or
  // locale: t0 + 9s prints as "T+9".
  const auto uhr = [&](Zeitpunkt t) { return "T+" + std::to_string((t - t0) / 1s); };
  const std::string produkt = Texte::produkt() + " 1.4.0";
  auto a1 = zeile(a, "A", true, LaufArt::verbunden());
  a1.letzteAktivitaet = t0 + 5s;
  auto b1 = zeile(b, "B", false, LaufArt::start());
  // The newer activity belongs to the row that is not connected, so the last line must take the
  // latest time over all rows (9 s rather than 5 s), not that of the first or the connected one.
  b1.letzteAktivitaet = t0 + 9s;
  struct Fall { const char* name; std::vector<KopplungsAnzeige> zeilen; std::vector<std::string> tip; };
  const Fall faelle[] = {
      {"keine", {}, {produkt, "Nicht gekoppelt", "Letzte Aktivität: keine"}},
      {"ohneAktivitaet",
       {zeile(a, "A", false, LaufArt::uhrPruefen()), vorgabe("https://p.example", "P")},
       {produkt, "A: Uhr des Computers prüfen", "P: nicht gekoppelt", "Letzte Aktivität: keine"}},
      {"neuesteAktivitaet",
       {a1, b1},
       {produkt, "A: verbunden", "B: wird verbunden …", "Letzte Aktivität: T+9"}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(tooltipZeilen(f.zeilen, "1.4.0", uhr), f.tip);
  }
  Texte::setzeSprache("auto");
}

}  // namespace
}  // namespace pontivo
