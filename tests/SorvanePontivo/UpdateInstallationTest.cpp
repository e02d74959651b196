// The installer's outcomes with scripted answers: the user, the download, the package tools and
// the root step are fakes; the package is a real file so its deletion can be seen.
#include "SorvanePontivo/UpdateInstallation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "QuenorKern/config/Texte.h"
#include "QuenorKern/update/UpdateFehler.h"
#include "support/TempOrdner.h"

namespace pontivo {
namespace {

namespace fs = std::filesystem;
using test::leseDatei;
using test::schreibeDatei;

const std::string kSha(64, 'a');

class FakeWerkzeuge final : public PaketWerkzeuge {
 public:
  bool signaturOk = true;
  bool schluessel = true;
  std::optional<std::string> version = "2.4.1";
  bool schluesselEingebaut() const override { return schluessel; }
  bool herausgeberOk(const fs::path& paket, std::string_view signatur, std::stop_token) const override {
    EXPECT_TRUE(fs::exists(paket));
    EXPECT_EQ(signatur, "SIG");
    return signaturOk;
  }
  std::optional<std::string> paketVersion(const fs::path&, std::stop_token) const override { return version; }
};

// Records what the user sees; the question gets the scripted answer.
class FakeOberflaeche final : public UpdateOberflaeche {
 public:
  explicit FakeOberflaeche(std::vector<std::string>& ereignisse, bool ja) : e_(ereignisse), ja_(ja) {}
  bool fragen(const std::string& titel, const std::string& text) override {
    EXPECT_EQ(text, Texte::t("upd.frageText"));
    e_.push_back("frage:" + titel);
    return ja_;
  }
  void melden(const std::string& text) override { e_.push_back("melden:" + text); }
  void hinweis(const std::string& text) override { e_.push_back("hinweis:" + text); }

 private:
  std::vector<std::string>& e_;
  bool ja_;
};

// One run of the action; every field is what a case changes.
struct Lage {
  bool erlaubt = true;
  bool ja = true;
  std::optional<UpdateInfo> angebot = UpdateInfo{"2.4.1", "https://o.example/p.deb", kSha, "https://o.example", "SIG"};
  fs::path programm = installiertesProgramm;
  std::function<void()> ladenWirft;  // throws instead of writing the package
  std::string dateiname = "Odoo-Pontivo-2.4.1.deb";
  bool signaturOk = true;
  std::optional<std::string> paketVersion = "2.4.1";
  int wurzelStatus = 0;
  std::string wurzelMeldung;
  bool schluesselEingebaut = true;
  bool neustartGelingt = true;
};

struct Fall {
  const char* name;
  std::function<void(Lage&)> aendern;
  std::vector<std::string> erwartet;  // filled with the texts of the language set in the test
  bool paketBleibt = false;
};

std::string fehler(const char* schluessel) { return "melden:" + Texte::t("upd.fehler", {Texte::t(schluessel)}); }

class UpdateInstallationTest : public ::testing::Test {
 protected:
  void SetUp() override { Texte::setzeSprache("de"); }
  void TearDown() override { Texte::setzeSprache("auto"); }

  // The seams of one run; `e` records what happens.
  UpdateInstallation::Umgebung umgebung(const Lage& l, std::vector<std::string>& e) {
    auto werkzeuge = std::make_shared<FakeWerkzeuge>();
    werkzeuge->signaturOk = l.signaturOk;
    werkzeuge->version = l.paketVersion;
    werkzeuge->schluessel = l.schluesselEingebaut;
    UpdateInstallation::Umgebung u;
    u.programm = l.programm;
    u.laufendeVersion = "2.4.0";
    u.installierenErlaubt = [&] { return l.erlaubt; };
    u.angebot = [&] { return l.angebot; };
    u.herunterladen = [&](const UpdateInfo& angebot, std::stop_token) {
      geladenesAngebot_ = angebot;
      e.push_back("laden");
      if (l.ladenWirft) l.ladenWirft();
      paket_ = ordner_.pfad() / l.dateiname;
      schreibeDatei(paket_, "deb");
      return paket_;
    };
    u.werkzeuge = werkzeuge;
    u.wurzelSchritt = [&](const std::vector<std::string>& a, std::stop_token, const std::function<void()>&) {
      wurzelArgumente_ = a;
      // The signature file exists only while the step runs.
      if (a.size() == 4) signaturInhalt_ = leseDatei(a[1]);
      e.push_back("wurzel");
      return UpdateInstallation::WurzelAntwort(l.wurzelStatus, l.wurzelMeldung);
    };
    u.protokoll = [&](const std::string& zeile) { protokoll_.push_back(zeile); };
    u.versionMerken = [&](const std::optional<std::string>& v) { e.push_back("merken:" + v.value_or("-")); };
    u.neuStarten = [&] {
      e.push_back("neustart");
      return l.neustartGelingt;
    };
    u.beenden = [&] { e.push_back("beenden"); };
    u.nebenher = [&](std::function<void(std::stop_token)> arbeit, std::function<void()> danach) {
      arbeit({});
      danach();
    };
    return u;
  }

  // Runs the action with the work done in place (the worker is a fake too).
  std::vector<std::string> ausfuehren(const Lage& l) {
    std::vector<std::string> e;
    UpdateInstallation::aktion(umgebung(l, e), std::make_shared<FakeOberflaeche>(e, l.ja));
    return e;
  }

  test::TempOrdner ordner_;
  fs::path paket_;
  std::optional<UpdateInfo> geladenesAngebot_;
  std::vector<std::string> wurzelArgumente_;
  std::string signaturInhalt_;
  std::vector<std::string> protokoll_;
};

TEST_F(UpdateInstallationTest, Ergebnisse) {
  const std::string frage = "frage:" + Texte::t("upd.frage", {"2.4.1"});
  const std::string laedt = "hinweis:" + Texte::t("upd.laedt");
  const std::vector<Fall> faelle = {
      {"kein angebot", [](Lage& l) { l.angebot.reset(); }, {}},
      {"nur hinweis", [](Lage& l) { l.erlaubt = false; }, {"melden:" + Texte::t("upd.nurHinweis", {"2.4.1"})}},
      {"spaeter", [](Lage& l) { l.ja = false; }, {frage}},
      {"nicht installiert", [](Lage& l) {
         l.programm = "/home/x/Downloads/sorvane-pontivo";
         l.signaturOk = false;
       }, {frage, laedt, fehler("upd.f.nichtInstalliert")}},
      {"pruefsumme", [](Lage& l) { l.ladenWirft = [] { throw UpdateFehler::pruefsummeFalsch(); }; },
       {frage, laedt, "laden", fehler("upd.f.pruefsumme")}},
      {"netz", [](Lage& l) { l.ladenWirft = [] { throw UpdateFehler::netz("weg"); }; },
       {frage, laedt, "laden", fehler("upd.f.netz")}},
      {"abgelehnt", [](Lage& l) { l.ladenWirft = [] { throw UpdateFehler::abgelehnt(404); }; },
       {frage, laedt, "laden", fehler("upd.f.netz")}},
      {"dateisystem", [](Lage& l) {
         l.ladenWirft = [] {
           throw fs::filesystem_error("Ordner", "/x", std::make_error_code(std::errc::permission_denied));
         };
       }, {frage, laedt, "laden",
           "melden:" + Texte::t("upd.fehler", {fs::filesystem_error("Ordner", "/x",
                                                   std::make_error_code(std::errc::permission_denied)).what()})}},
      {"signatur falsch", [](Lage& l) { l.signaturOk = false; },
       {frage, laedt, "laden", fehler("upd.f.signatur")}},
      {"ohne signatur", [](Lage& l) { l.angebot->signatur.reset(); },
       {frage, laedt, "laden", fehler("upd.f.signatur")}},
      {"andere version", [](Lage& l) { l.paketVersion = "2.4.2"; },
       {frage, laedt, "laden", fehler("upd.f.version")}},
      {"gleich anders geschrieben", [](Lage& l) { l.paketVersion = "2.04.1"; },
       {frage, laedt, "laden", fehler("upd.f.version")}},
      {"nicht neuer", [](Lage& l) {
         l.angebot->version = "2.4.0";
         l.paketVersion = "2.4.0";
       }, {"frage:" + Texte::t("upd.frage", {"2.4.0"}), laedt, "laden", fehler("upd.f.version")}},
      {"unlesbare version", [](Lage& l) { l.paketVersion.reset(); },
       {frage, laedt, "laden", fehler("upd.f.version")}},
      {"pfad mit richtungszeichen", [](Lage& l) { l.dateiname = "Odoo\xe2\x80\xae" "bed.deb"; },
       {frage, laedt, "laden", fehler("upd.f.installation")}, true},
      {"pfad mit umlaut", [](Lage& l) { l.dateiname = "Pr\xc3\xbc" "fung.deb"; },
       {frage, laedt, "laden", "wurzel", "merken:2.4.1", "neustart", "beenden"}},
      {"pfad mit at und anfuehrungszeichen", [](Lage& l) { l.dateiname = "anna.berg@firma.example'$(x).deb"; },
       {frage, laedt, "laden", "wurzel", "merken:2.4.1", "neustart", "beenden"}},
      {"pruefsumme unbrauchbar", [](Lage& l) { l.angebot->sha256 = std::string(63, 'a') + "g"; },
       {frage, laedt, "laden", fehler("upd.f.installation")}, true},
      {"wurzelschritt scheitert", [](Lage& l) { l.wurzelStatus = 1; },
       {frage, laedt, "laden", "wurzel", fehler("upd.f.installation")}},
      {"ohne herausgeberschluessel", [](Lage& l) { l.schluesselEingebaut = false; },
       {frage, laedt, fehler("upd.f.keinSchluessel")}},
      {"erfolg", [](Lage&) {}, {frage, laedt, "laden", "wurzel", "merken:2.4.1", "neustart", "beenden"}},
      {"neustart scheitert", [](Lage& l) { l.neustartGelingt = false; },
       {frage, laedt, "laden", "wurzel", "merken:2.4.1", "neustart", "melden:" + Texte::t("upd.f.neustart")}},
  };
  for (const Fall& fall : faelle) {
    SCOPED_TRACE(fall.name);
    Lage l;
    fall.aendern(l);
    paket_.clear();
    EXPECT_EQ(ausfuehren(l), fall.erwartet);
    if (!paket_.empty()) {
      EXPECT_EQ(fs::exists(paket_), fall.paketBleibt);
      EXPECT_FALSE(fs::exists(fs::path(paket_.string() + ".asc")));
      fs::remove(paket_);
    }
  }
}

// Why the root step did not install reaches the alert and the log in the same words: an
// administrator tells a cancelled password prompt from a refused version from a missing dependency.
TEST_F(UpdateInstallationTest, GrundDesWurzelschrittsInMeldungUndProtokoll) {
  struct Grund {
    const char* name;
    int status;
    std::string meldung;
    std::string detail;
  };
  const std::vector<Grund> gruende = {
      {"kennwortabfrage abgebrochen", 126, "Error executing command as another user: Request dismissed\n",
       Texte::t("upd.f.kennwort")},
      {"aeltere version", 1, "pontivo-update-installieren: nicht neuer als die installierte Version 2.4.2\n",
       Texte::t("upd.f.abgelehnt", {"nicht neuer als die installierte Version 2.4.2"})},
      {"abhaengigkeit fehlt", 1,
       "pontivo-update-installieren: Abh\xc3\xa4ngigkeiten nicht erf\xc3\xbcllbar: sorvane-pontivo : Depends: x (>= 2) "
       "but 1 is to be installed\n",
       Texte::t("upd.f.abgelehnt",
                {"Abh\xc3\xa4ngigkeiten nicht erf\xc3\xbcllbar: sorvane-pontivo : Depends: x (>= 2) but 1 is to be installed"})},
      // The checked package stays for an administrator, and both name it.
      // pkexec of Debian 12 without an agent, started as the agent starts it and without that
      // option; both with no controlling terminal (a user service), both exit 127.
      {"kein authentifizierungsagent", 127,
       "Error executing command as another user: No authentication agent found.\n",
       Texte::t("upd.f.keinAgentPaket", {(ordner_.pfad() / "Odoo-Pontivo-2.4.1.deb").string()})},
      {"kein authentifizierungsagent, kein terminal", 127,
       "Error creating textual authentication agent: Error opening current controlling terminal for the process "
       "(`/dev/tty'): No such device or address\n",
       Texte::t("upd.f.keinAgentPaket", {(ordner_.pfad() / "Odoo-Pontivo-2.4.1.deb").string()})},
      {"abgeschnitten", 1, "", Texte::t("upd.f.installation")},
  };
  for (const Grund& g : gruende) {
    SCOPED_TRACE(g.name);
    Lage l;
    l.wurzelStatus = g.status;
    l.wurzelMeldung = g.meldung;
    protokoll_.clear();
    const auto e = ausfuehren(l);
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back(), "melden:" + Texte::t("upd.fehler", {g.detail}));
    EXPECT_EQ(protokoll_, std::vector<std::string>{"Update auf 2.4.1 nicht installiert: " + g.detail});
    const bool bleibt = g.status == 127;
    EXPECT_EQ(fs::exists(paket_), bleibt);
    EXPECT_EQ(fs::exists(paket_.string() + ".asc"), bleibt);
    if (bleibt) {
      EXPECT_EQ(leseDatei(paket_.string() + ".asc"), "SIG");
    }
  }
}

// Kept packages do not pile up in the update folder: keeping a checked package for an
// administrator, or installing one, removes the packages of older versions kept before (with their
// signatures); a newer one and other files stay, and a refusal removes nothing else.
TEST_F(UpdateInstallationTest, AeltereBehaltenePaketeGehen) {
  const std::vector<std::string> vorher = {"Odoo-Pontivo-2.3.9.deb", "Odoo-Pontivo-2.4.0.deb",
                                           "Odoo-Pontivo-2.4.0.deb.asc", "Odoo-Pontivo-2.5.0.deb",
                                           "Odoo-Pontivo-2.5.0.deb.asc", "notizen.txt"};
  struct Fall {
    const char* name;
    int status;
    std::string meldung;
    std::vector<std::string> bleiben;
  };
  const std::vector<Fall> faelle = {
      {"behalten", 127, "Error executing command as another user: No authentication agent found.\n",
       {"Odoo-Pontivo-2.4.1.deb", "Odoo-Pontivo-2.4.1.deb.asc", "Odoo-Pontivo-2.5.0.deb", "Odoo-Pontivo-2.5.0.deb.asc",
        "notizen.txt"}},
      {"installiert", 0, "", {"Odoo-Pontivo-2.5.0.deb", "Odoo-Pontivo-2.5.0.deb.asc", "notizen.txt"}},
      {"abgelehnt", 1, "pontivo-update-installieren: nicht neuer als die installierte Version 2.4.2\n", vorher},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    for (const auto& e : fs::directory_iterator(ordner_.pfad())) fs::remove_all(e.path());
    for (const auto& name : vorher) schreibeDatei(ordner_.pfad() / name, name);
    Lage l;
    l.wurzelStatus = f.status;
    l.wurzelMeldung = f.meldung;
    ausfuehren(l);
    std::vector<std::string> namen;
    for (const auto& e : fs::directory_iterator(ordner_.pfad())) namen.push_back(e.path().filename().string());
    std::sort(namen.begin(), namen.end());
    EXPECT_EQ(namen, f.bleiben);
  }
}

// pkexec is started so that it never tries a password prompt of its own on a terminal: the agent
// has none to offer, and without an authentication agent it must hear so.
TEST_F(UpdateInstallationTest, PkexecOhneEigeneKennwortabfrage) {
  const fs::path pkexec = ordner_.pfad() / "pkexec";
  const fs::path aufruf = ordner_.pfad() / "aufruf";
  schreibeDatei(pkexec, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + aufruf.string() + "'\n");
  fs::permissions(pkexec, fs::perms::owner_all);
  UpdateInstallation::WurzelAufruf wie;
  wie.programm = pkexec.string();
  const auto antwort =
      UpdateInstallation::wurzelSchrittAusfuehren({"/a.deb", "/a.deb.asc", kSha, "2.4.1"}, {}, {}, wie);
  EXPECT_EQ(antwort.status, 0);
  EXPECT_EQ(leseDatei(aufruf), std::string("--disable-internal-agent\n") + updateHelfer + "\n/a.deb\n/a.deb.asc\n" +
                                   kSha + "\n2.4.1\n");
}

// The offer may change while an installation runs (a later check stores another one): the
// installation goes on with the one the user agreed to, read once.
TEST_F(UpdateInstallationTest, EinAngebotFuerDieGanzeInstallation) {
  Lage l;
  std::vector<std::string> e;
  auto u = umgebung(l, e);
  int gelesen = 0;
  u.angebot = [&]() -> std::optional<UpdateInfo> {
    ++gelesen;
    if (gelesen == 1) return UpdateInfo{"2.4.1", "https://o.example/p.deb", kSha, "https://o.example", "SIG"};
    return UpdateInfo{"2.4.2", "https://o.example/q.deb", std::string(64, 'c'), "https://o.example", "SIG2"};
  };
  UpdateInstallation::aktion(u, std::make_shared<FakeOberflaeche>(e, true));
  EXPECT_EQ(gelesen, 1);
  EXPECT_EQ(e, (std::vector<std::string>{"frage:" + Texte::t("upd.frage", {"2.4.1"}), "hinweis:" + Texte::t("upd.laedt"),
                                         "laden", "wurzel", "merken:2.4.1", "neustart", "beenden"}));
  ASSERT_TRUE(geladenesAngebot_);
  EXPECT_EQ(geladenesAngebot_->datei, "https://o.example/p.deb");
  ASSERT_EQ(wurzelArgumente_.size(), 4u);
  EXPECT_EQ(wurzelArgumente_[2], kSha);
  EXPECT_EQ(wurzelArgumente_[3], "2.4.1");
  EXPECT_EQ(signaturInhalt_, "SIG");
}

// While one installation runs, choosing the offer again only says so; once it has ended, the
// offer can be chosen again.
TEST_F(UpdateInstallationTest, ZweiteInstallationWaehrendEinerLaeuft) {
  Lage l;
  l.wurzelStatus = 1;
  std::vector<std::string> e;
  auto u = umgebung(l, e);
  std::vector<std::pair<std::function<void(std::stop_token)>, std::function<void()>>> wartend;
  u.nebenher = [&](std::function<void(std::stop_token)> arbeit, std::function<void()> danach) {
    wartend.emplace_back(std::move(arbeit), std::move(danach));
  };
  auto ui = std::make_shared<FakeOberflaeche>(e, true);
  const std::string frage = "frage:" + Texte::t("upd.frage", {"2.4.1"});
  const std::string laedt = "hinweis:" + Texte::t("upd.laedt");
  UpdateInstallation::aktion(u, ui);
  UpdateInstallation::aktion(u, ui);
  EXPECT_EQ(e, (std::vector<std::string>{frage, laedt, "hinweis:" + Texte::t("upd.laeuft")}));
  ASSERT_EQ(wartend.size(), 1u);
  wartend[0].first({});
  wartend[0].second();
  EXPECT_EQ(e.back(), fehler("upd.f.installation"));
  e.clear();
  UpdateInstallation::aktion(u, ui);
  EXPECT_EQ(e, (std::vector<std::string>{frage, laedt}));
  EXPECT_EQ(wartend.size(), 2u);
}

// The root step through the real runner, a stand-in for pkexec and the step, with a short dialog
// limit: a step that has started is waited for past the limit (the user hears it still runs) and
// its real outcome counts; one that never started (the password dialog still open) is ended.
TEST_F(UpdateInstallationTest, SchrittUeberDieFristHinaus) {
  const std::string frage = "frage:" + Texte::t("upd.frage", {"2.4.1"});
  const std::string laedt = "hinweis:" + Texte::t("upd.laedt");
  const std::string dauert = "hinweis:" + Texte::t("upd.dauert");
  struct Fall {
    const char* name;
    std::string rumpf;  // the stand-in's shell text
    std::vector<std::string> erwartet;
  };
  // A started stand-in ends only once the limit has passed and the runner has said so.
  const fs::path vorbei = ordner_.pfad() / "vorbei";
  const std::string warten = "printf 'gestartet\\n'; while [ ! -e '" + vorbei.string() + "' ]; do sleep 0.05; done; ";
  const std::vector<Fall> faelle = {
      {"installs after the limit", warten + "exit 0",
       {frage, laedt, "laden", dauert, "merken:2.4.1", "neustart", "beenden"}},
      {"refuses after the limit",
       warten + "echo 'pontivo-update-installieren: nicht neuer als die installierte Version 2.4.1' >&2; exit 1",
       {frage, laedt, "laden", dauert,
        "melden:" + Texte::t("upd.fehler", {Texte::t("upd.f.abgelehnt",
                                                     {"nicht neuer als die installierte Version 2.4.1"})})}},
      {"still at the password dialog", "exec sleep 30", {frage, laedt, "laden", fehler("upd.f.installation")}},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    const fs::path schritt = ordner_.pfad() / "schritt";
    fs::remove(vorbei);
    schreibeDatei(schritt, "#!/bin/sh\n" + f.rumpf + "\n");
    fs::permissions(schritt, fs::perms::owner_all);
    Lage l;
    std::vector<std::string> e;
    auto u = umgebung(l, e);
    u.wurzelSchritt = [&](const std::vector<std::string>& a, std::stop_token stopp,
                          const std::function<void()>& dauertLaenger) {
      return UpdateInstallation::wurzelSchrittAusfuehren(
          a, stopp,
          [&] {
            dauertLaenger();
            schreibeDatei(vorbei, "");
          },
          {schritt.string(), {}, std::chrono::seconds(2)});
    };
    u.aufGui = [](std::function<void()> schritt) { schritt(); };
    UpdateInstallation::aktion(u, std::make_shared<FakeOberflaeche>(e, true));
    EXPECT_EQ(e, f.erwartet);
  }
}

TEST_F(UpdateInstallationTest, WurzelSchrittBekommtPaketSignaturUndGefilterteWerte) {
  Lage l;
  l.angebot->version = "+2.4.1";
  l.paketVersion = "+2.4.1";
  l.angebot->sha256 = std::string(64, 'A');
  const auto e = ausfuehren(l);
  ASSERT_FALSE(e.empty());
  // The setting gets the version as the server sent it, the root step its digits and dots.
  EXPECT_EQ(e.at(e.size() - 3), "merken:+2.4.1");
  ASSERT_EQ(wurzelArgumente_.size(), 4u);
  EXPECT_EQ(wurzelArgumente_[0], paket_.string());
  EXPECT_EQ(wurzelArgumente_[1], paket_.string() + ".asc");
  EXPECT_EQ(wurzelArgumente_[2], std::string(64, 'a'));
  EXPECT_EQ(wurzelArgumente_[3], "2.4.1");
  EXPECT_EQ(signaturInhalt_, "SIG");
}

}  // namespace
}  // namespace pontivo
