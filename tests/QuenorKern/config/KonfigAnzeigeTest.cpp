#include "QuenorKern/config/KonfigAnzeige.h"

#include <gtest/gtest.h>

#include "QuenorKern/config/FormularTypen.h"
#include "QuenorKern/config/KonfigSchema.h"
#include "support/KonfigUmgebung.h"

namespace pontivo {
namespace {
namespace fs = std::filesystem;
using test::KonfigUmgebung;
using D = PlistWert::Dict;
using A = PlistWert::Array;

class FesteQuelle : public KonfigQuelle {
 public:
  FesteQuelle(KonfigRang rang, D wurzel) : rang_(rang), wurzel_(std::move(wurzel)) {}
  KonfigRang rang() const override { return rang_; }
  KonfigLesung lesen() const override { return {wurzel_, std::nullopt}; }
  std::string beschreibung() const override { return "fest"; }

 private:
  KonfigRang rang_;
  D wurzel_;
};

// A real file source shown under the path it has on a real system, so the golden text does not
// depend on the temporary folder.
class UnterNamen : public KonfigQuelle {
 public:
  UnterNamen(std::shared_ptr<KonfigQuelle> innen, std::string name)
      : innen_(std::move(innen)), name_(std::move(name)) {}
  KonfigRang rang() const override { return innen_->rang(); }
  KonfigLesung lesen() const override { return innen_->lesen(); }
  std::string beschreibung() const override { return name_; }

 private:
  std::shared_ptr<KonfigQuelle> innen_;
  std::string name_;
};

Konfiguration mit(std::vector<std::pair<KonfigRang, D>> ebenen) {
  Konfiguration::Quellen q;
  for (auto& [r, d] : ebenen) q.push_back(std::make_shared<FesteQuelle>(r, std::move(d)));
  return Konfiguration(std::move(q));
}

std::vector<std::string> zeilen(const std::string& text) {
  std::vector<std::string> aus;
  std::size_t anfang = 0;
  while (true) {
    const auto nl = text.find('\n', anfang);
    aus.push_back(text.substr(anfang, nl == std::string::npos ? std::string::npos : nl - anfang));
    if (nl == std::string::npos) return aus;
    anfang = nl + 1;
  }
}

std::string zeileFuer(const std::string& text, const std::string& schluessel) {
  for (const auto& z : zeilen(text))
    if (z.rfind(schluessel + " ", 0) == 0) return z;
  return "";
}

const std::string kKopf =
    "Wirksame Konfiguration (Domain com.sorvane.pontivo); höchster Rang gewinnt: verwaltet > "
    "Benutzer > Installation > Standard";

TEST(KonfigAnzeige, Golden) {
  KonfigUmgebung u;
  const Orte& o = u.orte();
  u.legeVerwaltet(o.verwaltetGeraet(), KonfigUmgebung::fixture("geraet.plist"));
  // group-writable, so it does not count (the same for every test user)
  KonfigUmgebung::lege(*o.verwaltetBenutzer(), KonfigUmgebung::fixture("verwaltet-benutzer.plist"),
                       0664, u.verwalter());
  KonfigUmgebung::lege(o.benutzerEbene(), KonfigUmgebung::fixture("benutzer.plist"));
  KonfigUmgebung::lege(o.installationsEbene(), KonfigUmgebung::fixture("installation.plist"));
  auto datei = [&](KonfigRang r, const fs::path& p, std::optional<uid_t> verwalter,
                   const char* name) {
    return std::make_shared<UnterNamen>(std::make_shared<PlistDateiQuelle>(r, p, verwalter), name);
  };
  const Konfiguration k({
      datei(KonfigRang::installation, o.installationsEbene(), std::nullopt,
            "/etc/xdg/Sorvane/com.sorvane.pontivo.plist"),
      datei(KonfigRang::benutzer, o.benutzerEbene(), std::nullopt,
            "~/.config/Sorvane/com.sorvane.pontivo.plist"),
      datei(KonfigRang::verwaltetBenutzer, *o.verwaltetBenutzer(), u.verwalter(),
            "/etc/Sorvane/Managed Preferences/anna/com.sorvane.pontivo.plist"),
      datei(KonfigRang::verwaltetGeraet, o.verwaltetGeraet(), u.verwalter(),
            "/etc/Sorvane/Managed Preferences/com.sorvane.pontivo.plist"),
  });
  for (const auto& [nurGesetzte, name] :
       {std::pair{false, "anzeige.txt"}, std::pair{true, "anzeige-nur-gesetzte.txt"}}) {
    SCOPED_TRACE(name);
    const std::string ist = KonfigAnzeige::text(k, nurGesetzte);
    const std::string soll = KonfigUmgebung::fixture(name);
    if (ist != soll) test::schreibeDatei(fs::path(PONTIVO_BAU) / name, ist);
    EXPECT_EQ(ist, soll) << "written to " << (fs::path(PONTIVO_BAU) / name);
  }
  // The secret and the proxy password never appear.
  const std::string alles = KonfigAnzeige::text(k, false);
  EXPECT_EQ(alles.find("rk-7f3a"), std::string::npos);
  EXPECT_EQ(alles.find("geheim"), std::string::npos);
}

TEST(KonfigAnzeige, LeereKonfiguration) {
  const auto k = mit({});
  const auto z = zeilen(KonfigAnzeige::text(k, false));
  ASSERT_EQ(z.size(), 2u + KonfigSchema::schluessel(KonfigSchema::formulare(k)).size());
  EXPECT_EQ(z[0], kKopf);
  EXPECT_EQ(z[1], "");
  for (std::size_t i = 2; i < z.size(); ++i) EXPECT_NE(z[i].find(" Standardwert"), std::string::npos);
  EXPECT_EQ(KonfigAnzeige::text(k, true), kKopf + "\n");
  EXPECT_TRUE(KonfigAnzeige::ungueltige(k).empty());
}

TEST(KonfigAnzeige, Zeilen) {
  const D servers{{"Servers", A{D{{"BaseUrl", "https://odoo.example-firma.com"}},
                                D{{"Name", "ohne"}}, D{{"BaseUrl", "x"}}}}};
  struct Fall {
    KonfigRang rang;
    D wurzel;
    const char* schluessel;
    std::string zeile;
  };
  const Fall faelle[] = {
      {KonfigRang::verwaltetGeraet, D{{"Autostart", false}}, "Autostart",
       "Autostart                        0                                  Profil (Gerät, "
       "verwaltet)  [gesperrt]"},
      {KonfigRang::benutzer, D{{"Autostart", "ja"}}, "Autostart",
       "Autostart                        ja                                 Benutzer (Einstellungen "
       "der App)"},
      {KonfigRang::benutzer, D{{"RolloutKey", "s3cr3t"}}, "RolloutKey",
       "RolloutKey                       gesetzt                            Benutzer (Einstellungen "
       "der App)"},
      {KonfigRang::benutzer, D{}, "RolloutKey",
       "RolloutKey                       (leer)                             Standardwert"},
      {KonfigRang::benutzer, servers, "Servers",
       "Servers                          https://odoo.example-firma.com, {… Benutzer "
       "(Einstellungen der App)"},
      {KonfigRang::benutzer, D{{"RawPrinters", D{{"Zebra", A{"zpl"}}, {"Epson", A{"escpos"}}}}},
       "RawPrinters",
       "RawPrinters                      Epson, Zebra                       Benutzer "
       "(Einstellungen der App)"},
      {KonfigRang::benutzer, D{{"ProxyUrl", "http://u:p/w@proxy:3128"}}, "ProxyUrl",
       "ProxyUrl                         http://[verborgen]@proxy:3128      Benutzer "
       "(Einstellungen der App)"},
      {KonfigRang::benutzer, D{{"Print", D{{"kasse", D{}}}}}, "Print.kasse.SubfolderByDate",
       "Print.kasse.SubfolderByDate      0                                  Standardwert"},
      {KonfigRang::benutzer, D{}, "Print.lieferschein.SubfolderByDa",
       "Print.lieferschein.SubfolderByDa 0                                  Standardwert"},
      {KonfigRang::benutzer, D{{"Scan", D{{"Folder", "~/Zeile\nzwei"}}}}, "Scan.Folder",
       "Scan.Folder                      ~/Zeile\xEF\xBF\xBDzwei                       Benutzer "
       "(Einstellungen der App)"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.schluessel);
    EXPECT_EQ(zeileFuer(KonfigAnzeige::text(mit({{f.rang, f.wurzel}}), false), f.schluessel),
              f.zeile);
  }
}

TEST(KonfigAnzeige, Formulare) {
  const auto k = mit({{KonfigRang::installation, D{{"Print", D{{"zweite", D{}}, {"kasse", D{}}}}}},
                      {KonfigRang::benutzer, D{{"Print", D{{"kasse", D{}},
                                                           {"Gross", D{}},
                                                           {std::string(41, 'x'), D{}},
                                                           {std::string(40, 'y'), D{}},
                                                           {"a_b-1", D{}}}}}}});
  std::vector<std::string> erwartet(FormularTypen::fest.begin(), FormularTypen::fest.end());
  // level order first (user, then installation), sorted names within a level
  for (const std::string& f : {std::string("a_b-1"), std::string("kasse"), std::string(40, 'y'),
                               std::string("zweite")})
    erwartet.push_back(f);
  EXPECT_EQ(KonfigSchema::formulare(k), erwartet);
  const auto schluessel = KonfigSchema::schluessel({"kasse"});
  ASSERT_EQ(schluessel.size(), 14u + 4u + 5u);
  EXPECT_EQ(schluessel[14].pfad, "Print.kasse.Mode");
  EXPECT_EQ(schluessel[17].pfad, "Print.kasse.Printer");
  EXPECT_TRUE(schluessel[12].geheim);
}

TEST(KonfigAnzeige, Ungueltige) {
  const auto k = mit({{KonfigRang::benutzer, D{{"Autostart", "ja"},
                                               {"LogLevel", "verbose"},
                                               {"ProxyUrl", 5},
                                               {"Servers", "https://x.example.com"},
                                               {"RawPrinters", D{}},
                                               {"Print", D{{"rechnung", D{{"Mode", "nur_drucken"},
                                                                          {"Folder", A{}}}}}}}},
                      {KonfigRang::installation, D{{"AllowedBaseUrls", A{"wort", 3}},
                                                   {"Language", "fr"}}}});
  const std::string B = "Benutzer (Einstellungen der App)";
  const std::string I = "Installation/Firma (/etc/xdg)";
  EXPECT_EQ(KonfigAnzeige::ungueltige(k),
            (std::vector<std::string>{
                "Language (" + I + "): erlaubt auto|de|en",
                "Autostart (" + B + "): erwartet 0/1",
                "LogLevel (" + B + "): erlaubt error|info|debug",
                "ProxyUrl (" + B + "): erwartet Text",
                "AllowedBaseUrls (" + I + "): kein gültiger Eintrag – keine Adresse erlaubt",
                "Servers (" + B + "): erwartet Liste",
                "Print.rechnung.Folder (" + B + "): erwartet Text",
            }));
  const auto falscherTyp = mit({{KonfigRang::benutzer, D{{"AllowedBaseUrls", D{}}}}});
  EXPECT_EQ(KonfigAnzeige::ungueltige(falscherTyp),
            std::vector<std::string>{
                "AllowedBaseUrls (" + B + "): erwartet Liste – keine Adresse erlaubt"});
  const auto gut = mit({{KonfigRang::benutzer, D{{"AllowedBaseUrls", A{"wort", "https://a.de"}}}}});
  EXPECT_TRUE(KonfigAnzeige::ungueltige(gut).empty());
}

// A value the reader could not take is listed like one of the wrong type, once, with the reader's
// reason; for the log every ignored value also names its file.
TEST(KonfigAnzeige, IgnorierteWerteMitDatei) {
  const PlistWert komma(PlistWert::Unlesbar{"real", "1,5", "<real> nicht lesbar: \"1,5\""});
  Konfiguration::Quellen q;
  q.push_back(std::make_shared<UnterNamen>(
      std::make_shared<FesteQuelle>(KonfigRang::verwaltetGeraet,
                                    D{{"ManualServers", false}, {"Stand", komma}, {"UpdateCheck", komma}}),
      "/etc/profil.plist"));
  q.push_back(std::make_shared<UnterNamen>(
      std::make_shared<FesteQuelle>(KonfigRang::benutzer, D{{"Autostart", "ja"}, {"UpdateCheck", false}}),
      "/home/anna/benutzer.plist"));
  const Konfiguration k(std::move(q));
  const std::string G = "Profil (Gerät, verwaltet)", B = "Benutzer (Einstellungen der App)";
  const std::string text = KonfigAnzeige::text(k, true);
  EXPECT_EQ(zeileFuer(text, "UpdateCheck"),
            "UpdateCheck                      (nicht lesbar)                     " + G + "  [gesperrt]");
  EXPECT_NE(text.find("\n\nIgnoriert (falscher Typ oder Wert):"
                      "\n  Stand (" + G + "): <real> nicht lesbar: \"1,5\""
                      "\n  UpdateCheck (" + G + "): <real> nicht lesbar: \"1,5\""
                      "\n  Autostart (" + B + "): erwartet 0/1"),
            std::string::npos)
      << text;
  EXPECT_EQ(KonfigAnzeige::ungueltige(k), std::vector<std::string>{"Autostart (" + B + "): erwartet 0/1"});
  EXPECT_EQ(KonfigAnzeige::ignorierteWerte(k),
            (std::vector<std::string>{
                "/etc/profil.plist (" + G + "): Stand: <real> nicht lesbar: \"1,5\"",
                "/etc/profil.plist (" + G + "): UpdateCheck: <real> nicht lesbar: \"1,5\"",
                "/home/anna/benutzer.plist (" + B + "): Autostart: erwartet 0/1",
            }));
}

TEST(KonfigAnzeige, SpalteSchneidetNurAnZeichengrenzen) {
  const std::string emoji = "\xF0\x9F\x93\x9A";  // U+1F4DA: two UTF-16 units
  struct {
    std::string text;
    std::size_t breite;
    std::string erwartet;
  } const faelle[] = {
      {"abc", 5, "abc  "},
      {"abcdef", 3, "abc"},
      {"äöü", 3, "äöü"},
      {"äöüß", 3, "äöü"},
      {"ab" + emoji, 4, "ab" + emoji},
      {"abc" + emoji, 4, "abc "},  // the pair does not fit: left out, gap filled
      {"abc" + emoji + "d", 5, "abc" + emoji},
      {"a\tb\x7F", 4, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"a\xC3", 3, "a\xEF\xBF\xBD "},       // cut UTF-8 sequence in the input
      {"\xE2\x80", 1, "\xEF\xBF\xBD"},
      {"", 2, "  "},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.text);
    EXPECT_EQ(KonfigAnzeige::spalte(f.text, f.breite), f.erwartet);
  }
}

TEST(KonfigAnzeige, ProxyOhneZugangsdaten) {
  const std::pair<const char*, const char*> faelle[] = {
      {"http://proxy:3128", "http://proxy:3128"},
      {"http://max:geheim@proxy:3128", "http://[verborgen]@proxy:3128"},
      {"http://max@proxy:3128/", "http://[verborgen]@proxy:3128/"},
      {"max:ge@heim@proxy:3128", "[verborgen]@proxy:3128"},
      {"socks5://a:b#c/d@proxy", "socks5://[verborgen]@proxy"},
  };
  for (const auto& [ein, aus] : faelle) {
    SCOPED_TRACE(ein);
    EXPECT_EQ(KonfigAnzeige::proxyVerborgen(ein), aus);
  }
}

}  // namespace
}  // namespace pontivo
