#include "QuenorGeraete/ScanProtokoll.h"

#include <gtest/gtest.h>

namespace pontivo {
namespace {

using ScanProtokoll::Einheit;

TEST(ScanProtokollTest, EinheitNachQuelleUndDuplex) {
  struct Fall {
    std::optional<std::string> quelle;
    std::optional<bool> duplex;
    bool hatEinzug;
    std::optional<Einheit> einheit;
  } faelle[] = {
      {"einzug", std::nullopt, true, Einheit::einzug},
      {"einzug", std::nullopt, false, std::nullopt},
      {"flachbett", true, true, Einheit::flachbett},
      {std::nullopt, std::nullopt, true, Einheit::flachbett},
      {std::nullopt, false, true, Einheit::einzug},
      {std::nullopt, true, true, Einheit::einzug},
      {std::nullopt, true, false, Einheit::flachbett},
      {"Einzug", true, true, Einheit::einzug},       // not the exact text: chosen by the rule
      {"Einzug", std::nullopt, true, Einheit::flachbett},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.quelle.value_or("-") + " " + (f.duplex ? (*f.duplex ? "ja" : "nein") : "-") + " " +
                 (f.hatEinzug ? "mit Einzug" : "ohne Einzug"));
    EXPECT_EQ(ScanProtokoll::einheitWahl(f.quelle, f.duplex, f.hatEinzug), f.einheit);
  }
}

TEST(ScanProtokollTest, AufloesungAbZweihundert) {
  using L = std::vector<double>;
  const std::pair<L, std::optional<double>> listen[] = {
      {{75, 150, 300, 600}, 300}, {{75, 100, 150}, 150}, {{200, 400}, 200}, {{600, 75, 300}, 300}, {{}, std::nullopt}};
  for (const auto& [liste, dpi] : listen) {
    EXPECT_EQ(ScanProtokoll::aufloesungAusListe(liste), dpi);
  }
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
  const auto z = ScanProtokoll::zeile({"geraet", "net:1\t2", "Name\nmit Umbruch", ""});
  EXPECT_EQ(z, "geraet\tnet:1 2\tName mit Umbruch\t\n");
  const auto f = ScanProtokoll::felder(z.substr(0, z.size() - 1));
  EXPECT_EQ(f, (std::vector<std::string>{"geraet", "net:1 2", "Name mit Umbruch", ""}));
}

}  // namespace
}  // namespace pontivo
