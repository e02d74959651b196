/*
 * Covers a JSON file that names a default server, from its raw bytes to its place in the
 * configuration. Parsing is checked on bytes alone, then a search over two locations picks the
 * first usable file, and a report gives the state and reason for each location. Both walk the same
 * ordered list, in which the installation location comes before the user's. At the end a found
 * server is handed to the configuration, where a server set by OdooAddress wins over it.
 */
#include "QuenorKern/config/PvConfig.h"

#include <gtest/gtest.h>

#include "support/KonfigUmgebung.h"

namespace pontivo {
namespace {
namespace fs = std::filesystem;
using test::KonfigUmgebung;
using S = Konfiguration::VorgegebenerServer;

// Rank and flag are fixed here, so each comparison checks them too: a server found in the user's
// location is also expected with rank installation.
S server(const char* base, const char* name) { return {base, name, KonfigRang::installation, true}; }

TEST(PvConfig, LesenEinerDatei) {
  const std::pair<const char*, std::optional<S>> faelle[] = {
      {R"( {"base": "https://Odoo.Example.com/", "name": "Firma"} )",
       server("https://odoo.example.com", "Firma")},
      {R"({"base": "https://odoo.example.com", "name": 5, "x": 1})",
       server("https://odoo.example.com", "https://odoo.example.com")},
      {R"({"base": "https://odoo.example.com", "name": ""})", server("https://odoo.example.com", "")},
      {R"({"base": "http://odoo.example.com"})", std::nullopt},
      {R"({"base": 5})", std::nullopt},
      {R"({"name": "ohne"})", std::nullopt},
      {R"([{"base": "https://odoo.example.com"}])", std::nullopt},
      {R"({"base": "https://odoo.example.com"} {})", std::nullopt},
      {"", std::nullopt},
      // Editors on other systems save with a byte-order mark; it is no reason to skip the file.
      {"\xEF\xBB\xBF{\"base\": \"https://odoo.example.com\"}", server("https://odoo.example.com", "https://odoo.example.com")},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"base\": \"https://odoo.example.com\"}", std::nullopt},
  };
  for (const auto& [bytes, erwartet] : faelle) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(PvConfig::lesen(bytes), erwartet);
  }
}

TEST(PvConfig, SuchenUeberZweiOrte) {
  KonfigUmgebung u;
  const auto orte = PvConfig::suchOrte(u.orte());
  // The cases below index orte[0] and orte[1], so a wrong count has to end the test here.
  ASSERT_EQ(orte.size(), 2u);
  const std::string gutA = R"({"base": "https://a.example.com", "name": "A"})";
  const std::string gutB = R"({"base": "https://b.example.com", "name": "B"})";
  struct Fall {
    const char* name;
    std::optional<std::string> installation, support;
    std::optional<S> erwartet;
  };
  const Fall faelle[] = {
      {"beide gültig: die Installation gewinnt", gutA, gutB, server("https://a.example.com", "A")},
      {"Installation mit http: der Benutzer entscheidet",
       R"({"base": "http://a.example.com"})", gutB, server("https://b.example.com", "B")},
      {"nur Benutzer", std::nullopt, gutB, server("https://b.example.com", "B")},
      {"keine", std::nullopt, std::nullopt, std::nullopt},
      {"beide kaputt", "{", "[]", std::nullopt},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // Clears what the previous case left behind, file or folder. Otherwise a row with no file
    // would still find the old one.
    for (const auto& ort : orte) fs::remove_all(ort);
    if (f.installation) KonfigUmgebung::lege(orte[0], *f.installation);
    if (f.support) KonfigUmgebung::lege(orte[1], *f.support);
    EXPECT_EQ(PvConfig::suchen(orte), f.erwartet);
  }
  // A folder in the place of the file is skipped, not an error.
  for (const auto& ort : orte) fs::remove_all(ort);
  // The folder is created at the file's own path, so the path exists but can't be read as a file.
  fs::create_directories(orte[0]);
  KonfigUmgebung::lege(orte[1], gutB);
  EXPECT_EQ(PvConfig::suchen(orte), server("https://b.example.com", "B"));
}

// What each location holds, as the start-up log and "--show-config" report it.
TEST(PvConfig, PruefenNenntDenGrund) {
  KonfigUmgebung u;
  const auto orte = PvConfig::suchOrte(u.orte());
  using Z = PvConfig::Datei::Zustand;
  struct Fall {
    const char* name;
    std::optional<std::string> inhalt;  // nothing: a folder in the file's place
    Z zustand;
    std::string grund;
  };
  // The reasons depend on how far reading gets: "{" and empty input fail as JSON, an array is
  // valid JSON but no object, and only an object is asked for "base".
  const std::vector<Fall> faelle = {
      {"http", R"({"base": "http://a.example.com"})", Z::uebersprungen, "\"base\" ist keine https-Adresse"},
      {"Zahl", R"({"base": 5})", Z::uebersprungen, "\"base\" ist kein Text"},
      {"ohne base", R"({"name": "x"})", Z::uebersprungen, "\"base\" fehlt"},
      {"Array", R"([{"base": "https://a.example.com"}])", Z::uebersprungen, "kein JSON-Objekt"},
      {"halb", "{", Z::uebersprungen, "kein gültiges JSON"},
      {"leer", "", Z::uebersprungen, "kein gültiges JSON"},
      {"Ordner", std::nullopt, Z::uebersprungen, "keine gewöhnliche Datei"},
      {"BOM", "\xEF\xBB\xBF{\"base\": \"https://a.example.com\"}", Z::gilt, ""},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    for (const auto& ort : orte) fs::remove_all(ort);
    if (f.inhalt) KonfigUmgebung::lege(orte[0], *f.inhalt);
    else fs::create_directories(orte[0]);
    // The result has one entry per location in the order of orte, including locations where
    // nothing exists.
    const auto dateien = PvConfig::pruefen(orte);
    ASSERT_EQ(dateien.size(), 2u);
    EXPECT_EQ(dateien[0].pfad, orte[0]);
    EXPECT_EQ(dateien[0].zustand, f.zustand);
    EXPECT_EQ(dateien[0].grund, f.grund);
    EXPECT_EQ(dateien[0].server.has_value(), f.zustand == Z::gilt);
    // No row writes to the second location, so it must be reported as missing whatever the first
    // one holds.
    EXPECT_EQ(dateien[1].zustand, Z::fehlt);
  }
  // Two valid files: the second is valid but not used.
  KonfigUmgebung::lege(orte[0], R"({"base": "https://a.example.com"})");
  KonfigUmgebung::lege(orte[1], R"({"base": "https://b.example.com"})");
  const auto dateien = PvConfig::pruefen(orte);
  EXPECT_EQ(dateien[0].zustand, Z::gilt);
  EXPECT_EQ(dateien[1].zustand, Z::nichtVerwendet);
  // An unused file still carries its parsed server, so the report can show what was passed over.
  EXPECT_EQ(dateien[1].server->baseUrl, "https://b.example.com");
  EXPECT_EQ(PvConfig::suchen(orte)->baseUrl, "https://a.example.com");
}

TEST(PvConfig, OdooAddressGehtVor) {
  KonfigUmgebung u;
  KonfigUmgebung::lege(u.orte().installationsEbene(),
                       KonfigUmgebung::xml({{"OdooAddress", "https://odoo.example.com"}}));
  KonfigUmgebung::lege(u.orte().pvConfigOrte()[1], R"({"base": "https://pv.example.com"})");
  const auto k = Konfiguration::system(u.orte(), {}, u.verwalter());
  const auto pv = PvConfig::suchen(PvConfig::suchOrte(u.orte()));
  // pv is dereferenced next, which is undefined for an empty optional.
  ASSERT_TRUE(pv.has_value());
  k->setzePvConfigServer({*pv});
  // The server is stored as given even though it loses below; precedence is applied when
  // vorgegebeneServer is asked.
  EXPECT_EQ(k->pvConfigServer(), std::vector<S>{*pv});
  const auto vorgegeben = k->vorgegebeneServer();
  // One entry means the OdooAddress server replaces the one from the JSON file, rather than being
  // listed ahead of it.
  ASSERT_EQ(vorgegeben.size(), 1u);
  EXPECT_EQ(vorgegeben[0].baseUrl, "https://odoo.example.com");
  EXPECT_FALSE(vorgegeben[0].ausPvConfig);
}

}  // namespace
}  // namespace pontivo
