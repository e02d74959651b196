/*
 * Feeds hand-built option sets, resolution offers, source names and text fields to the
 * ScanProtokoll functions and compares the results, with no scanner or helper process involved.
 * The device-type and plan tests share one builder for their option sets; otherwise the tests hold
 * no common state and can run in any order. Apart from the round trip of a protocol line at the
 * end, they walk through tables, so a new case is usually one more row.
 */
#include "QuenorGeraete/ScanProtokoll.h"

#include <gtest/gtest.h>

#include <tuple>
#include <variant>

namespace pontivo {
namespace {

using ScanProtokoll::Einheit;

// Small option sets as backends offer them; the helper reads the same from SANE.
ScanProtokoll::OptionSatz satz(std::vector<std::string> quellen, bool schalter = false, bool modus = false) {
  // `schalter` only says that the device has a boolean duplex option, not how it is set. Without
  // `modus` the name and values of the mode option keep their defaults, which stands for a device
  // that has none.
  ScanProtokoll::OptionSatz o;
  o.quellen = std::move(quellen);
  o.duplexSchalter = schalter;
  if (modus) {
    o.modus = "adf-mode";
    o.modusWerte = {"Simplex", "Duplex"};
  }
  return o;
}

// Duplex needs a feeder: the last row offers both a boolean and a mode option, yet expects no
// duplex because its only source is a flatbed. An empty source list counts as a flatbed, and "ADF
// Front" beside "ADF Back" does not add up to duplex.
TEST(ScanProtokollTest, GeraeteartNachDenOptionen) {
  const struct Fall {
    const char* name;
    ScanProtokoll::OptionSatz satz;
    bool einzug, duplex, flachbett;
  } faelle[] = {
      {"no source option", satz({}), false, false, true},
      {"flatbed and feeder", satz({"Flatbed", "ADF"}), true, false, true},
      {"duplex source", satz({"Flatbed", "ADF", "ADF Duplex"}), true, true, true},
      {"boolean duplex", satz({"Flatbed", "ADF"}, true), true, true, true},
      {"adf-mode", satz({"Flatbed", "Automatic Document Feeder"}, false, true), true, true, true},
      {"sheet-fed", satz({"ADF Front", "ADF Back"}), true, false, false},
      {"switch without feeder", satz({"Flatbed"}, true, true), false, false, true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const auto a = ScanProtokoll::geraeteart(f.satz);
    EXPECT_EQ(std::tuple(a.einzug, a.duplex, a.flachbett), std::tuple(f.einzug, f.duplex, f.flachbett));
  }
  // Neither the option's name nor its values may mislead: a source list containing "ADF Duplex"
  // and a colour option called "mode" are both refused.
  EXPECT_TRUE(ScanProtokoll::istModusOption("adf-mode", {"Simplex", "Duplex"}));
  EXPECT_FALSE(ScanProtokoll::istModusOption("source", {"ADF", "ADF Duplex"}));
  EXPECT_FALSE(ScanProtokoll::istModusOption("mode", {"Color", "Gray"}));
}

TEST(ScanProtokollTest, PlanNachQuelleUndDuplex) {
  using ScanProtokoll::Plan;
  using ScanProtokoll::PlanFehler;
  const PlanFehler keinEinzug{"KEIN_EINZUG", "Der Scanner hat keinen automatischen Einzug"};
  const PlanFehler keinFlachbett{"KEIN_FLACHBETT", "Scaneinheit nicht verfügbar"};
  const PlanFehler keinDuplex{"KEIN_DUPLEX", "Der Scanner kann nicht beidseitig scannen"};
  const auto beides = satz({"Flatbed", "ADF"});
  // `duplex` has three states. With a flatbed and a feeder, unset plans the flatbed, while an
  // explicit false plans the feeder. The source text must match exactly, so "Einzug" is treated as
  // if nothing had been asked.
  const struct Fall {
    const char* name;
    ScanProtokoll::OptionSatz satz;
    std::optional<std::string> quelle;
    std::optional<bool> duplex;
    std::variant<Plan, PlanFehler> erwartet;
  } faelle[] = {
      {"nothing asked: flatbed", beides, std::nullopt, std::nullopt,
       Plan{Einheit::flachbett, "Flatbed", std::nullopt, std::nullopt}},
      {"duplex false: feeder", beides, std::nullopt, false, Plan{Einheit::einzug, "ADF", std::nullopt, std::nullopt}},
      {"feeder asked", beides, "einzug", std::nullopt, Plan{Einheit::einzug, "ADF", std::nullopt, std::nullopt}},
      {"other text chooses by the rule", beides, "Einzug", std::nullopt,
       Plan{Einheit::flachbett, "Flatbed", std::nullopt, std::nullopt}},
      {"no feeder", satz({"Flatbed"}), "einzug", std::nullopt, keinEinzug},
      {"flatbed only, no source option", satz({}), std::nullopt, std::nullopt,
       Plan{Einheit::flachbett, std::nullopt, std::nullopt, std::nullopt}},
      {"sheet-fed, nothing asked", satz({"ADF Front", "ADF Duplex"}), std::nullopt, std::nullopt,
       Plan{Einheit::einzug, "ADF Front", std::nullopt, std::nullopt}},
      {"sheet-fed, flatbed asked", satz({"ADF"}), "flachbett", std::nullopt, keinFlachbett},
      {"two-sided without switch", beides, "einzug", true, keinDuplex},
      {"two-sided on a flatbed", satz({}), std::nullopt, true, keinDuplex},
      {"two-sided, flatbed asked", satz({"Flatbed", "ADF Duplex"}), "flachbett", true, keinDuplex},
      {"two-sided by source", satz({"Flatbed", "ADF", "ADF Duplex"}), std::nullopt, true,
       Plan{Einheit::einzug, "ADF Duplex", std::nullopt, std::nullopt}},
      {"two-sided by boolean", satz({"Flatbed", "ADF"}, true), std::nullopt, true,
       Plan{Einheit::einzug, "ADF", true, std::nullopt}},
      {"one-sided by boolean", satz({"Flatbed", "ADF"}, true), "einzug", false,
       Plan{Einheit::einzug, "ADF", false, std::nullopt}},
      {"two-sided by adf-mode", satz({"ADF"}, false, true), std::nullopt, true,
       Plan{Einheit::einzug, "ADF", std::nullopt, "Duplex"}},
      {"one-sided by adf-mode", satz({"ADF"}, false, true), std::nullopt, std::nullopt,
       Plan{Einheit::einzug, "ADF", std::nullopt, "Simplex"}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const auto p = ScanProtokoll::planen(f.satz, f.quelle, f.duplex);
    // Stops the test at a plan where an error was expected, or the reverse; the std::get calls
    // below would otherwise throw on the wrong alternative.
    ASSERT_EQ(p.index(), f.erwartet.index());
    if (const auto* fehler = std::get_if<PlanFehler>(&p)) {
      EXPECT_EQ(*fehler, std::get<PlanFehler>(f.erwartet));
      continue;
    }
    const auto& ist = std::get<Plan>(p);
    const auto& soll = std::get<Plan>(f.erwartet);
    EXPECT_EQ(ist.einheit, soll.einheit);
    EXPECT_EQ(ist.quelle, soll.quelle);
    // Unset and false differ here: unset means the plan leaves the boolean option alone, false
    // means it is to be switched off for a one-sided scan.
    EXPECT_EQ(ist.schalter, soll.schalter);
    EXPECT_EQ(ist.modusWert, soll.modusWert);
  }
}

TEST(ScanProtokollTest, AufloesungAbZweihundert) {
  using L = std::vector<double>;
  // The smallest value of at least 200 wins, else the largest: 75, 150, 300, 600 gives 300
  // although 150 is nearer. The order of the list does not matter.
  const std::pair<L, std::optional<double>> listen[] = {
      {{75, 150, 300, 600}, 300}, {{75, 100, 150}, 150}, {{200, 400}, 200}, {{600, 75, 300}, 300}, {{}, std::nullopt}};
  for (const auto& [liste, dpi] : listen) {
    EXPECT_EQ(ScanProtokoll::aufloesungAusListe(liste), dpi);
  }
  // A result must lie on the steps counted from `min`: 75 in steps of 50 reaches 175, then 225. If
  // the next step passes `max`, `max` is taken: 100 plus 150 is 250, so 210. Step 0 allows any
  // value in the range, and a minimum above the maximum gives none.
  struct Bereich {
    double min, max, schritt;
    std::optional<double> dpi;
  } bereiche[] = {
      {1, 1200, 1, 200}, {50, 150, 1, 150}, {75, 1200, 50, 225}, {300, 600, 0, 300}, {100, 1200, 0, 200},
      {100, 210, 150, 210}, {5, 1, 1, std::nullopt},
  };
  for (const auto& b : bereiche) {
    SCOPED_TRACE(std::to_string(b.min) + ".." + std::to_string(b.max) + "/" + std::to_string(b.schritt));
    EXPECT_EQ(ScanProtokoll::aufloesungAusBereich(b.min, b.max, b.schritt), b.dpi);
  }
}

TEST(ScanProtokollTest, QuellenNamenDerBackends) {
  // The columns are name, feeder, duplex. "Duplex" alone already implies a feeder, while "Document
  // Table" is none despite the word it shares with "Automatic Document Feeder".
  const std::tuple<const char*, bool, bool> faelle[] = {
      {"Flatbed", false, false},
      {"Automatic Document Feeder", true, false},
      {"ADF", true, false},
      {"ADF Duplex", true, true},
      {"Duplex", true, true},
      {"Document Table", false, false},
      {"Sheetfed", true, false},
  };
  for (const auto& [name, einzug, duplex] : faelle) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ScanProtokoll::quellenArt(name).einzug, einzug);
    EXPECT_EQ(ScanProtokoll::quellenArt(name).duplex, duplex);
  }
}

TEST(ScanProtokollTest, FelderUeberlebenSteuerzeichen) {
  // A tab or line break inside a field would split it or end the line early, so each becomes one
  // space and does not come back on reading.
  const auto z = ScanProtokoll::zeile({"geraet", "net:1\t2", "Name\nmit Umbruch", ""});
  EXPECT_EQ(z, "geraet\tnet:1 2\tName mit Umbruch\t\n");
  // felder() gets the line without its closing line break. The empty last field must still come
  // back as a fourth entry.
  const auto f = ScanProtokoll::felder(z.substr(0, z.size() - 1));
  EXPECT_EQ(f, (std::vector<std::string>{"geraet", "net:1 2", "Name mit Umbruch", ""}));
}

}  // namespace
}  // namespace pontivo
