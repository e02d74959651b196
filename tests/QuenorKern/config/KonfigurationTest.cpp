#include "QuenorKern/config/Konfiguration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "support/KonfigUmgebung.h"

namespace pontivo {
namespace {
namespace fs = std::filesystem;
using test::KonfigUmgebung;
using D = PlistWert::Dict;
using A = PlistWert::Array;

// A source over a value held in memory, for lookups that need no file.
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

Konfiguration mit(std::vector<std::pair<KonfigRang, D>> ebenen) {
  Konfiguration::Quellen q;
  for (auto& [r, d] : ebenen) q.push_back(std::make_shared<FesteQuelle>(r, std::move(d)));
  return Konfiguration(std::move(q));
}

constexpr auto geraet = KonfigRang::verwaltetGeraet;
constexpr auto vbenutzer = KonfigRang::verwaltetBenutzer;
constexpr auto benutzer = KonfigRang::benutzer;
constexpr auto installation = KonfigRang::installation;

TEST(KonfigRang, WerteNamenSperre) {
  EXPECT_EQ(konfigRangAusZahl(0), std::nullopt);
  EXPECT_EQ(konfigRangAusZahl(6), std::nullopt);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(static_cast<int>(*konfigRangAusZahl(i)), i);
  EXPECT_TRUE(gesperrt(geraet));
  EXPECT_TRUE(gesperrt(vbenutzer));
  EXPECT_FALSE(gesperrt(benutzer));
  EXPECT_FALSE(gesperrt(installation));
  EXPECT_FALSE(gesperrt(KonfigRang::standard));
  EXPECT_EQ(name(installation), "Installation/Firma (/etc/xdg)");
}

TEST(Konfiguration, HoechsterRangGewinntAuchMitFalschemTyp) {
  // given in the wrong order: sorting by level must not depend on it
  const auto k = mit({{installation, D{{"Autostart", false}, {"LogLevel", "DEBUG"}}},
                      {benutzer, D{{"Autostart", "false"}, {"Language", "en"}}},
                      {geraet, D{{"Language", "de"}}}});
  EXPECT_TRUE(k.autostart());  // "false" is no truth value; the installation's false is not consulted
  EXPECT_EQ(k.treffer("Autostart")->rang, benutzer);
  EXPECT_EQ(k.sprache(), "de");
  EXPECT_TRUE(k.gesperrt("Language"));
  EXPECT_FALSE(k.gesperrt("Autostart"));
  EXPECT_FALSE(k.gesperrt("Fehlt"));
  EXPECT_EQ(k.logStufe(), LogStufe::info);  // upper case is not allowed
  EXPECT_EQ(k.quellen().front()->rang(), geraet);
}

TEST(Konfiguration, GleicherRangBehaeltReihenfolge) {
  const auto k = mit({{benutzer, D{{"Language", "en"}}}, {benutzer, D{{"Language", "de"}}}});
  EXPECT_EQ(k.sprache(), "en");
}

TEST(Konfiguration, Wahrheitswerte) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<PlistWert, std::optional<bool>> faelle[] = {
      {true, true},        {false, false},       {0, false},          {1, true},
      {2, std::nullopt},   {-1, std::nullopt},   {0.0, false},        {-0.5, false},
      {0.99, false},       {1.0, true},          {1.9, true},         {2.0, std::nullopt},
      {nan, std::nullopt}, {inf, std::nullopt},  {-inf, std::nullopt}, {1e300, std::nullopt},
      {-1e300, std::nullopt}, {static_cast<std::int64_t>(INT64_MIN), std::nullopt},
      {"true", std::nullopt}, {"1", std::nullopt}, {A{}, std::nullopt}, {D{}, std::nullopt},
  };
  for (const auto& [wert, erwartet] : faelle) {
    SCOPED_TRACE(wert.alsXml());
    EXPECT_EQ(Konfiguration::alsBool(wert), erwartet);
    const auto k = mit({{benutzer, D{{"UpdateCheck", wert}}}});
    EXPECT_EQ(k.updatePruefen(), erwartet.value_or(true));
  }
}

TEST(Konfiguration, TypedLeser) {
  const auto k = mit({{benutzer, D{{"ProxyUrl", ""},
                                   {"RolloutKey", " "},
                                   {"Liste", A{"a", 5, "b", D{}}},
                                   {"Zahl", 5},
                                   {"LogLevel", "debug"}}}});
  EXPECT_EQ(k.proxyUrl(), std::nullopt);       // empty counts as unset for the accessor
  EXPECT_EQ(k.text("ProxyUrl")->wert, "");     // but the reader sees the empty text
  EXPECT_EQ(k.rolloutKey(), " ");              // a blank is set
  EXPECT_EQ(k.liste("Liste")->wert, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(k.liste("Zahl"), std::nullopt);
  EXPECT_EQ(k.text("Zahl"), std::nullopt);     // a number is not a text
  EXPECT_EQ(k.auswahl("LogLevel", {"error"}), std::nullopt);
  EXPECT_EQ(k.logStufe(), LogStufe::debug);
  EXPECT_EQ(mit({{benutzer, D{{"LogLevel", "error"}}}}).logStufe(), LogStufe::fehler);
}

TEST(Konfiguration, PfadWanderung) {
  const auto k = mit({{geraet, D{{"Print", "text"}}},
                      {benutzer, D{{"Print", D{{"rechnung", D{{"Mode", "nur_speichern"}}}}}}}});
  // the walk fails at the highest level and the lower level's value is found
  EXPECT_EQ(k.treffer("Print.rechnung.Mode")->rang, benutzer);
  EXPECT_EQ(k.treffer("..Print...rechnung.Mode.")->wert, PlistWert("nur_speichern"));
  EXPECT_EQ(k.druckAblage("rechnung").modus, Konfiguration::Modus::nurSpeichern);
  EXPECT_EQ(k.treffer("Print")->rang, geraet);
  // no parts: the whole root of the first source
  EXPECT_EQ(k.treffer("")->wert, PlistWert(D{{"Print", "text"}}));
  EXPECT_EQ(k.treffer("Print.rechnung.Mode.tiefer"), std::nullopt);
}

// A value the reader cannot take costs only that value: the rest of its file and its locks stay in
// force. The value itself wins as one of the wrong type does (a managed one locks its key, the
// accessor gives its default), and the configuration names it with its file, key and reason.
TEST(Konfiguration, UnlesbarerWertKostetNurSich) {
  KonfigUmgebung u;
  const Orte& o = u.orte();
  const auto xml = [](const std::string& inhalt) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + inhalt + "</dict></plist>";
  };
  u.legeVerwaltet(o.verwaltetGeraet(), xml("<key>ManualServers</key><false/>"
                                           "<key>UpdateCheck</key><real>1,5</real>"
                                           "<key>Servers</key><array><dict><key>BaseUrl</key>"
                                           "<string>https://odoo.example.com</string><key>Seit</key>"
                                           "<date>2026-02-30</date></dict></array>"));
  KonfigUmgebung::lege(o.benutzerEbene(), xml("<key>UpdateCheck</key><false/><key>Stand</key><date>2026-13-01</date>"));
  KonfigUmgebung::lege(o.installationsEbene(),
                       xml("<key>Language</key><string>de</string>"
                           "<key>Scan</key><dict><key>Copy</key><integer>abc</integer></dict>"));
  const auto k = Konfiguration::system(o, {}, u.verwalter());
  EXPECT_TRUE(k->ignorierteQuellen().empty());
  EXPECT_FALSE(k->weitereServerErlaubt());
  EXPECT_TRUE(k->gesperrt("ManualServers"));
  EXPECT_TRUE(k->gesperrt("UpdateCheck"));
  EXPECT_TRUE(k->updatePruefen());  // the default: the user's false is not consulted
  ASSERT_EQ(k->vorgegebeneServer().size(), 1u);
  EXPECT_EQ(k->vorgegebeneServer()[0].baseUrl, "https://odoo.example.com");
  EXPECT_EQ(k->sprache(), "de");
  EXPECT_FALSE(k->scanAblage().kopie);

  const std::string g = o.verwaltetGeraet().string(), b = o.benutzerEbene().string(),
                    i = o.installationsEbene().string();
  EXPECT_EQ(k->ignorierteWerte(),
            (std::vector<Konfiguration::IgnorierterWert>{
                {g, KonfigRang::verwaltetGeraet, "Servers[0].Seit", "<date> nicht lesbar: \"2026-02-30\""},
                {g, KonfigRang::verwaltetGeraet, "UpdateCheck", "<real> nicht lesbar: \"1,5\""},
                {b, KonfigRang::benutzer, "Stand", "<date> nicht lesbar: \"2026-13-01\""},
                {i, KonfigRang::installation, "Scan.Copy", "<integer> nicht lesbar: \"abc\""},
            }));
  EXPECT_EQ(k->herkunft("UpdateCheck"), g);
  EXPECT_EQ(k->herkunft("Stand"), b);
  EXPECT_EQ(k->herkunft("Scan.Copy"), i);
  EXPECT_EQ(k->herkunft("Fehlt"), std::nullopt);
}

TEST(Konfiguration, LesezeichenGeltenAlsAbwesend) {
  const D scan{{"FolderBookmark", PlistWert::Daten{"x"}}};
  const D print{{"rechnung", D{{"FolderBookmark", "y"}}}};
  const auto k = mit({{benutzer, D{{"Scan", scan}, {"Print", print}}}});
  EXPECT_EQ(k.treffer("Scan.FolderBookmark"), std::nullopt);
  EXPECT_EQ(k.treffer("Print.rechnung.FolderBookmark"), std::nullopt);
}

TEST(Konfiguration, VorgegebeneServer) {
  using S = Konfiguration::VorgegebenerServer;
  const S pv{"https://pv.example.com", "PV", installation, true};
  struct Fall {
    const char* name;
    D wurzel;
    std::vector<S> erwartet;
  };
  const Fall faelle[] = {
      {"Liste in Reihenfolge, Name fehlt, http und kaputte Einträge übersprungen",
       D{{"Servers", A{D{{"BaseUrl", "https://B.example.com/"}, {"Name", "Bee"}},
                       D{{"BaseUrl", "http://plain.example.com"}},
                       D{{"Name", "ohne Adresse"}},
                       D{{"BaseUrl", "https://a.example.com"}, {"Name", 5}},
                       D{{"BaseUrl", "https://c.example.com"}, {"Name", ""}}}}},
       {{"https://b.example.com", "Bee", benutzer, false},
        {"https://a.example.com", "https://a.example.com", benutzer, false},
        {"https://c.example.com", "", benutzer, false}}},
      {"Dictionary nach Schlüsseln sortiert",
       D{{"Servers", D{{"b", D{{"BaseUrl", "https://b.example.com"}}},
                       {"a", D{{"BaseUrl", "https://a.example.com"}}},
                       {"c", "kein dict"}}}},
       {{"https://a.example.com", "https://a.example.com", benutzer, false},
        {"https://b.example.com", "https://b.example.com", benutzer, false}}},
      {"nur http in Servers: OdooAddress entscheidet",
       D{{"Servers", A{D{{"BaseUrl", "http://plain.example.com"}}}},
         {"OdooAddress", "https://Odoo.example.com"}},
       {{"https://odoo.example.com", "https://odoo.example.com", benutzer, false, true}}},
      {"gemischte Liste zählt nicht",
       D{{"Servers", A{D{{"BaseUrl", "https://a.example.com"}}, "text"}}}, {pv}},
      {"nur http ohne OdooAddress: pv-config", D{{"Servers", A{D{{"BaseUrl", "http://x.de"}}}}},
       {pv}},
      {"OdooAddress ungültig: pv-config", D{{"OdooAddress", "odoo.example.com"}}, {pv}},
      {"nichts gesetzt", D{}, {pv}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    auto k = mit({{benutzer, f.wurzel}});
    k.setzePvConfigServer({pv});
    EXPECT_EQ(k.vorgegebeneServer(), f.erwartet);
  }
  auto leer = mit({});
  EXPECT_TRUE(leer.vorgegebeneServer().empty());
}

TEST(Konfiguration, ErlaubteAdressenSchliessenBeiUngueltigem) {
  struct Fall {
    const char* name;
    std::optional<PlistWert> wert;
    bool eingeschraenkt;
    std::vector<std::string> liste;
  };
  const Fall faelle[] = {
      {"fehlt", std::nullopt, false, {}},
      {"leere Liste", A{}, false, {}},
      {"normalisiert, Wort verworfen",
       A{"HTTPS://Odoo.Example.com/", "kein-wort", "https://b.example.com",
         "https://odoo.example.com"},
       true,
       {"https://odoo.example.com", "https://b.example.com", "https://odoo.example.com"}},
      {"nur ungültige Einträge", A{"kein-wort", "http://x.example.com", 5}, true, {}},
      {"falscher Typ: Text", PlistWert("https://odoo.example.com"), true, {}},
      {"falscher Typ: Dictionary", D{{"a", "https://odoo.example.com"}}, true, {}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    D d;
    if (f.wert) d["AllowedBaseUrls"] = *f.wert;
    const auto erlaubt = mit({{installation, d}}).erlaubteAdressen();
    EXPECT_EQ(erlaubt.eingeschraenkt(), f.eingeschraenkt);
    EXPECT_EQ(erlaubt.liste(), f.liste);
    EXPECT_EQ(erlaubt.erlaubt("https://odoo.example.com"),
              !f.eingeschraenkt || !f.liste.empty());
    EXPECT_EQ(erlaubt.erlaubt("https://sonst.example.com"), !f.eingeschraenkt);
  }
}

TEST(Konfiguration, RohdruckDrucker) {
  EXPECT_EQ(mit({}).rohdruckDrucker(), std::nullopt);
  EXPECT_EQ(mit({{benutzer, D{{"RawPrinters", A{"Zebra"}}}}}).rohdruckDrucker(), std::nullopt);
  const auto k = mit({{benutzer, D{{"RawPrinters", D{{"Zebra_1", "zpl"},
                                                     {" Epson ", A{"escpos", 3, "zpl"}}}}}}});
  const std::map<std::string, std::vector<std::string>> erwartet = {
      {"Zebra_1", {}}, {" Epson ", {"escpos", "zpl"}}};
  EXPECT_EQ(k.rohdruckDrucker(), erwartet);
}

TEST(Konfiguration, AblagenUndSchalter) {
  const auto k = mit({{geraet, D{{"Print", D{{"rechnung", D{{"Printer", "Buero"}}}}}}},
                      {benutzer, D{{"Print", D{{"rechnung", D{{"Mode", "drucken_und_speichern"},
                                                              {"Folder", "~/Belege"},
                                                              {"SubfolderByDate", 1}}},
                                               {"etikett", D{{"Mode", "falsch"},
                                                             {"Folder", ""},
                                                             {"Printer", 4}}}}},
                                   {"Scan", D{{"Copy", true},
                                              {"OnlyLocal", 0},
                                              {"SinglePages", "ja"},
                                              {"Folder", "~/Scans"},
                                              {"DefaultScanner", ""}}},
                                   {"AutoPairing", false},
                                   {"SilentEnroll", 0},
                                   {"ManualServers", 1},
                                   {"UpdateInstall", false}}}});
  EXPECT_EQ(k.druckAblage("rechnung"),
            (Konfiguration::DruckAblage{Konfiguration::Modus::druckenUndSpeichern, "~/Belege",
                                        true, "Buero"}));
  // the lookup is per key: the managed printer does not hide the user's other rechnung keys
  EXPECT_EQ(k.treffer("Print.rechnung.Printer")->rang, geraet);
  EXPECT_EQ(k.druckAblage("etikett"), Konfiguration::DruckAblage{});
  EXPECT_EQ(k.druckAblage("gibt es nicht"), Konfiguration::DruckAblage{});
  EXPECT_EQ(k.scanAblage(),
            (Konfiguration::ScanAblage{true, "~/Scans", false, false, std::nullopt}));
  EXPECT_FALSE(k.wegAErlaubt());
  EXPECT_FALSE(k.stilleKopplungErlaubt());
  EXPECT_TRUE(k.weitereServerErlaubt());
  EXPECT_FALSE(k.updateInstallieren());
  EXPECT_TRUE(k.autostart());
}

TEST(Konfiguration, OrdnerAufloesen) {
  const std::map<std::string, std::string> jahr = {{"JAHR", "2026"}, {"HOME", "/falsch"}};
  struct {
    const char* pfad;
    const std::map<std::string, std::string>* umgebung;
    const char* erwartet;
  } const faelle[] = {
      {"~/Belege/$USER/${JAHR}", &jahr, "/home/anna/Belege/anna/2026"},
      {"~/Belege/$USER/${JAHR}", nullptr, "/home/anna/Belege/anna/"},
      {"~", nullptr, "/home/anna"},
      {"~anna/x", nullptr, "~anna/x"},
      {"/a/~/b", nullptr, "/a/~/b"},
      {"$HOME}/x", nullptr, "/home/anna/x"},
      {"${HOME/x", nullptr, "/home/anna/x"},
      {"$HOME", &jahr, "/home/anna"},
      {"$1/$/${}/$-", nullptr, "$1/$/${}/$-"},
      {"$JAHR$JAHR", &jahr, "20262026"},
      {"${_A1}", nullptr, ""},
  };
  const std::map<std::string, std::string> leer;
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.pfad);
    EXPECT_EQ(Konfiguration::ordnerAufloesen(f.pfad, f.umgebung ? *f.umgebung : leer,
                                             "/home/anna", "anna"),
              f.erwartet);
  }
}

TEST(Konfiguration, OrdnerAufloesenMitProzessDaten) {
  auto merke = [](const char* name) -> std::optional<std::string> {
    const char* w = std::getenv(name);
    return w ? std::optional<std::string>(w) : std::nullopt;
  };
  auto zurueck = [](const char* name, const std::optional<std::string>& w) {
    if (w) {
      ::setenv(name, w->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  };
  const auto heim = merke("HOME"), user = merke("USER");
  ::setenv("HOME", "/srv/heim", 1);
  ::setenv("USER", "nicht-aus-der-umgebung", 1);
  const std::string ergebnis = Konfiguration::ordnerAufloesen("~/$USER/${X}", {{"X", "y"}});
  zurueck("HOME", heim);
  zurueck("USER", user);
  // the login name comes from the password database
  EXPECT_EQ(ergebnis, "/srv/heim/" + Orte::system().wurzeln().loginName + "/y");
  EXPECT_NE(Orte::system().wurzeln().loginName, "nicht-aus-der-umgebung");
}

// The standard sources over files at the places: formats, managed-file rules, reload.
class KonfigurationSystem : public ::testing::Test {
 protected:
  KonfigUmgebung u;
  const Orte& o = u.orte();
};

TEST_F(KonfigurationSystem, EbenenAusFixtures) {
  u.legeVerwaltet(o.verwaltetGeraet(), KonfigUmgebung::fixture("geraet.plist"));
  u.legeVerwaltet(*o.verwaltetBenutzer(), KonfigUmgebung::xml(D{{"UpdateCheck", false}}));
  KonfigUmgebung::lege(o.benutzerEbene(), KonfigUmgebung::fixture("benutzer.plist"));  // binary
  KonfigUmgebung::lege(o.installationsEbene(), KonfigUmgebung::fixture("installation.plist"));

  const auto k = Konfiguration::system(o, {}, u.verwalter());
  ASSERT_EQ(k->quellen().size(), 4u);
  EXPECT_FALSE(k->autostart());
  EXPECT_TRUE(k->gesperrt("Autostart"));
  EXPECT_EQ(k->treffer("Autostart")->rang, geraet);
  EXPECT_FALSE(k->updatePruefen());
  EXPECT_EQ(k->treffer("UpdateCheck")->rang, vbenutzer);
  EXPECT_EQ(k->sprache(), "de");
  EXPECT_EQ(k->rolloutKey(), "rk-7f3a-geheim");
  EXPECT_TRUE(k->gesperrt("RolloutKey"));
  EXPECT_EQ(k->druckAblage("rechnung").modus, Konfiguration::Modus::nurSpeichern);
  EXPECT_EQ(k->druckAblage("rechnung").ordner,
            "~/Belege/Rechnungen/Grüße – 2026 € und noch mehr Text");
  EXPECT_EQ(k->treffer("OdooAddress")->rang, installation);
  EXPECT_TRUE(k->ignorierteQuellen().empty());
}

TEST_F(KonfigurationSystem, ExtraQuellenUndNeuLaden) {
  KonfigUmgebung::lege(o.benutzerEbene(), KonfigUmgebung::xml(D{{"Language", "en"}}));
  const fs::path extra = u.ordner() / "extra.plist";
  KonfigUmgebung::lege(extra, KonfigUmgebung::xml(D{{"Language", "de"}, {"LogLevel", "debug"}}));
  const auto k = Konfiguration::system(
      o, {std::make_shared<PlistDateiQuelle>(installation, extra)}, u.verwalter());
  EXPECT_EQ(k->sprache(), "en");
  EXPECT_EQ(k->logStufe(), LogStufe::debug);

  // Changes become visible only on neuLaden; pvConfigServer survives it.
  k->setzePvConfigServer({{"https://pv.example.com", "PV", installation, true}});
  KonfigUmgebung::lege(o.benutzerEbene(), KonfigUmgebung::xml(D{{"Language", "auto"}}));
  EXPECT_EQ(k->sprache(), "en");
  k->neuLaden();
  EXPECT_EQ(k->sprache(), "auto");
  EXPECT_EQ(k->pvConfigServer().size(), 1u);
}

TEST_F(KonfigurationSystem, UnlesbareQuellenSindLeer) {
  for (const char* name : {"oben-array.plist", "oben-array.bplist"}) {
    SCOPED_TRACE(name);
    KonfigUmgebung::lege(o.benutzerEbene(), KonfigUmgebung::fixture(name));
    const auto k = Konfiguration::system(o, {}, u.verwalter());
    EXPECT_EQ(k->treffer("")->wert, PlistWert(D{}));
  }
}

// A user or installation file that is present but does not count says why, like a managed one:
// otherwise its settings vanish without a trace.
// Nothing ignored when `grund` is empty; otherwise exactly the file `pfad` of level `rang`, for `grund`.
void pruefeIgnoriert(const Konfiguration& k, const std::optional<std::string>& grund, KonfigRang rang,
                     const fs::path& pfad) {
  const auto ignoriert = k.ignorierteQuellen();
  if (!grund) {
    EXPECT_TRUE(ignoriert.empty());
    return;
  }
  ASSERT_EQ(ignoriert.size(), 1u);
  EXPECT_EQ(ignoriert[0].grund, *grund);
  EXPECT_EQ(ignoriert[0].rang, rang);
  EXPECT_EQ(ignoriert[0].beschreibung, pfad.string());
}

TEST_F(KonfigurationSystem, UnbrauchbareDateienJederEbeneSagenWarum) {
  struct Fall {
    const char* name;
    std::function<void(const fs::path&)> vorbereiten;
    std::optional<std::string> grund;
  };
  const std::vector<Fall> faelle = {
      {"kaputt", [](const fs::path& p) { KonfigUmgebung::lege(p, "kaputt"); }, "keine gültige Property-Liste"},
      {"Array", [](const fs::path& p) { KonfigUmgebung::lege(p, KonfigUmgebung::fixture("oben-array.bplist")); },
       "oberste Ebene ist kein Dictionary"},
      {"Ordner", [](const fs::path& p) { fs::create_directories(p); }, "keine gewöhnliche Datei"},
      {"leer", [](const fs::path& p) { KonfigUmgebung::lege(p, ""); }, "keine gültige Property-Liste"},
      {"fehlt", [](const fs::path&) {}, std::nullopt},
      {"gültig", [](const fs::path& p) { KonfigUmgebung::lege(p, KonfigUmgebung::xml(D{{"Language", "en"}})); },
       std::nullopt},
  };
  for (const auto& [rang, pfad] : {std::pair{benutzer, o.benutzerEbene()}, std::pair{installation, o.installationsEbene()}}) {
    for (const auto& f : faelle) {
      SCOPED_TRACE(std::string(name(rang)) + ": " + f.name);
      fs::remove_all(pfad);
      f.vorbereiten(pfad);
      const auto k = Konfiguration::system(o, {}, u.verwalter());
      pruefeIgnoriert(*k, f.grund, rang, pfad);
    }
    fs::remove_all(pfad);
  }
}

TEST_F(KonfigurationSystem, VerwalteteDateiZaehltNurWennSicher) {
  const std::string inhalt = KonfigUmgebung::xml(D{{"AutoPairing", false}});
  const fs::path pfad = o.verwaltetGeraet();
  struct Fall {
    const char* name;
    std::function<void()> vorbereiten;
    std::optional<std::string> grund;
    bool nurRoot;
  };
  const std::vector<Fall> faelle = {
      {"richtig", [&] { u.legeVerwaltet(pfad, inhalt); }, std::nullopt, false},
      {"gruppenbeschreibbar",
       [&] { KonfigUmgebung::lege(pfad, inhalt, 0664, u.verwalter()); },
       "für Gruppe oder andere beschreibbar", false},
      {"weltbeschreibbar", [&] { KonfigUmgebung::lege(pfad, inhalt, 0646, u.verwalter()); },
       "für Gruppe oder andere beschreibbar", false},
      {"falscher Besitzer", [&] { KonfigUmgebung::lege(pfad, inhalt, 0644, 65534); },
       "gehört nicht root (Besitzer-uid 65534)", true},
      {"Link auf richtige Datei",
       [&] {
         const fs::path ziel = u.ordner() / "ziel.plist";
         u.legeVerwaltet(ziel, inhalt);
         fs::create_directories(pfad.parent_path());
         fs::create_symlink(ziel, pfad);
       },
       "symbolischer Link, keine Datei", false},
      {"Ordner", [&] { fs::create_directories(pfad); }, "keine gewöhnliche Datei", false},
      {"kaputt", [&] { u.legeVerwaltet(pfad, "<plist>"); }, "keine gültige Property-Liste",
       false},
      {"Array", [&] { u.legeVerwaltet(pfad, KonfigUmgebung::fixture("oben-array.plist")); },
       "oberste Ebene ist kein Dictionary", false},
      {"fehlt", [] {}, std::nullopt, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    if (f.nurRoot && !KonfigUmgebung::istRoot()) {
      std::cout << "skipped case '" << f.name << "': changing a file's owner needs root\n";
      continue;
    }
    fs::remove_all(pfad);
    f.vorbereiten();
    const auto k = Konfiguration::system(o, {}, u.verwalter());
    const bool zaehlt = std::string(f.name) == "richtig";
    EXPECT_EQ(k->wegAErlaubt(), !zaehlt);
    pruefeIgnoriert(*k, f.grund, geraet, pfad);
  }
}

TEST_F(KonfigurationSystem, BenutzerNameFuerVerwalteteDatei) {
  auto w = o.wurzeln();
  w.loginName = "..";
  const auto k = Konfiguration::system(Orte(w), {}, u.verwalter());
  for (const auto& q : k->quellen()) EXPECT_NE(q->rang(), vbenutzer);
  EXPECT_EQ(k->quellen().size(), 3u);
}

// Readers during reloads see one level's snapshot as a whole, never a torn one.
TEST_F(KonfigurationSystem, LesenWaehrendNeuLaden) {
  KonfigUmgebung::lege(o.benutzerEbene(),
                       KonfigUmgebung::xml(D{{"Language", "de"}, {"LogLevel", "debug"}}));
  const auto k = Konfiguration::system(o, {}, u.verwalter());
  std::atomic<bool> ende{false};
  std::atomic<int> zerrissen{0};
  std::vector<std::thread> leser;
  for (int i = 0; i < 3; ++i)
    leser.emplace_back([&] {
      while (!ende) {
        const auto t = k->treffer("");
        if (!t) continue;
        const auto* d = t->wert.alsDict();
        const bool de = d->count("Language") && d->at("Language") == PlistWert("de");
        const bool debug = d->count("LogLevel") && d->at("LogLevel") == PlistWert("debug");
        if (de != debug) ++zerrissen;
      }
    });
  for (int i = 0; i < 200; ++i) {
    KonfigUmgebung::lege(o.benutzerEbene(),
                         i % 2 ? KonfigUmgebung::xml(D{{"Language", "de"}, {"LogLevel", "debug"}})
                               : KonfigUmgebung::xml(D{{"Language", "en"}, {"LogLevel", "info"}}));
    k->neuLaden();
  }
  ende = true;
  for (auto& t : leser) t.join();
  EXPECT_EQ(zerrissen.load(), 0);
}

}  // namespace
}  // namespace pontivo
