// The agent end to end, as a back-office print station runs it: no desktop, a managed profile with
// a preset server and a rollout key. It pairs silently on first start, prints the server's job on
// the private cupsd, reports it, and on restart keeps its pairing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/config/PlistWert.h"
#include "QuenorKern/documents/PdfWerkzeug.h"
#include "tests/support/FakeOdoo.h"
#include "tests/support/Kindprozess.h"
#include "tests/support/StationsSchluesselbund.h"
#include "tests/support/TempOrdner.h"
#include "tests/support/Testbilder.h"
#include "tests/support/Warten.h"
#include "tests/support/Umgebungsvariable.h"

namespace pontivo {
namespace {

using test::FakeAntwort;
using test::FakeOdoo;
using D = PlistWert::Dict;
using namespace std::chrono_literals;

const std::string kWarten = "/hardware/v1/warten";
const std::string kFirma = "/hardware/v1/kopplung/firma";
const std::string kStart = "/hardware/v1/kopplung/start";

// No QApplication here: the process's one application belongs to the screenshot tests' X server.
using test::warteBis;

class AgentITest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* cups = std::getenv("CUPS_SERVER");
    const char* fang = std::getenv("PONTIVO_CUPS_FANG");
    if (!cups || !fang) GTEST_SKIP() << "no private cupsd (start tests/support/start-10-cups.sh)";
    if (const auto grund = test::StationsSchluesselbund::fehlt()) GTEST_SKIP() << *grund;
    // Managed profiles count only when root owns them.
    if (::geteuid() != 0) GTEST_SKIP() << "managed profiles must be owned by root";
    fang_ = fang;

    const auto verwaltet = ordner_ / "etc" / "Sorvane" / "Managed Preferences" / "com.sorvane.pontivo.plist";
    std::filesystem::create_directories(verwaltet.parent_path());
    const PlistWert profil(D{{"RolloutKey", PlistWert(rolloutKey_)},
                             {"Servers", PlistWert(PlistWert::Array{PlistWert(D{{"BaseUrl", PlistWert(odoo_.base())},
                                                                                 {"Name", PlistWert("Zentrale")}})})}});
    test::schreibeDatei(verwaltet, profil.alsXml());
    ::chmod(verwaltet.c_str(), 0644);

    odoo_.standardFuerAlle(FakeAntwort::json(200, "{}"));
    odoo_.standard(kFirma, FakeAntwort::json(200, R"({"geraet_secret":"station-sek","geraet_id":81,"geraet_name":"Lager","base":")" +
                                                      odoo_.base() + R"("})"));
    FakeAntwort ruhe = FakeAntwort::json(200, "{}");
    ruhe.verzoegerung = 300ms;
    odoo_.standard(kWarten, ruhe);
  }

  // Started as the station's user manager starts it: home, runtime folder and session bus are the
  // ones the Secret Service of the recipe uses, whether that service runs yet or not.
  void starten() {
    auto u = test::umgebungJetzt();
    u["HOME"] = station_.heim().string();
    u["XDG_RUNTIME_DIR"] = station_.laufzeit().string();
    u["DBUS_SESSION_BUS_ADDRESS"] = station_.busAdresse();
    test::xdgOrdnerSetzen(u, ordner_.pfad());
    // A print station: no display at all, the agent chooses the offscreen platform itself.
    for (const char* weg : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) u.erase(weg);
    test::KindAusgaben ausgaben;
    ausgaben.aus = ordner_ / "ausgabe.txt";
    ausgaben.ausAnhaengen = true;
    agent_.emplace(PONTIVO_BAU "/tests/pontivo_testagent",
                   std::vector<std::string>{"--etc", (ordner_ / "etc").string(), "--ca", odoo_.caDatei().string()}, u,
                   ausgaben);
  }

  // What the agent wrote to standard output, over all its starts.
  std::string ausgabe() const { return test::leseDatei(ordner_ / "ausgabe.txt"); }

  // The recipe's Secret Service: started as the administrator sets it up.
  void schluesselbundStarten() { ASSERT_TRUE(station_.starten()) << station_.protokoll(); }

  // SIGTERM: the agent ends by itself, with status 0.
  void beenden() {
    ASSERT_TRUE(agent_);
    const auto status = agent_->beenden(60s);
    ASSERT_TRUE(status) << "no exit of its own within 60 s of SIGTERM: " << agent_->ende();
    EXPECT_EQ(*status, 0);
  }

  std::string log() const {
    for (const auto& e : std::filesystem::recursive_directory_iterator(ordner_.pfad()))
      if (e.path().filename() == "pontivo.log") return test::leseDatei(e.path());
    return {};
  }

  std::size_t signiertePolls() const {
    std::size_t n = 0;
    for (const auto& a : odoo_.anfragen(kWarten)) n += FakeOdoo::pv1Gueltig(a, "81", "station-sek") ? 1 : 0;
    return n;
  }

  // The captured jobs whose title names `teil`.
  std::size_t gedruckt(const std::string& teil) const {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(fang_))
      if (e.path().extension() == ".args" && test::leseDatei(e.path()).find(teil) != std::string::npos) ++n;
    return n;
  }

  // Queues job `id` (print on the capture queue) as the next poll's answer and its document.
  void druckAuftrag(const std::string& id) {
    const std::string ziel = odoo_.base() + "/hardware/v1/auftrag/" + id;
    odoo_.antworte(kWarten, FakeAntwort::json(200, R"({"auftrag":{"job_id":")" + id + R"(","aktion":"druck","ziel":")" +
                                                       ziel + R"(","exp":)" + std::to_string(std::time(nullptr) + 600) +
                                                       R"(,"drucker":"Buero_PDF"}})"));
    FakeAntwort dokument;
    dokument.body = *PdfWerkzeug::pdf({test::testJpeg(400, 560, 72, false, 31)}, 72);
    dokument.inhaltstyp = "application/pdf";
    odoo_.standard("/hardware/v1/auftrag/" + id + "/dokument", dokument);
  }

  static std::string neueId(const std::string& art) {
    return art + "-" + std::to_string(::getpid()) + "-" + std::to_string(std::time(nullptr));
  }

  FakeOdoo odoo_;
  test::TempOrdner ordner_;
  test::StationsSchluesselbund station_{ordner_ / "station"};
  std::filesystem::path fang_;
  std::optional<test::Kindprozess> agent_;
  const std::string rolloutKey_ = "rk-station-4711";
};

TEST_F(AgentITest, StationKoppeltStillDrucktUndBleibtGekoppelt) {
  const std::string id = neueId("STATION");
  druckAuftrag(id);

  schluesselbundStarten();
  starten();
  const std::string ergebnisPfad = "/hardware/v1/auftrag/" + id + "/ergebnis";
  ASSERT_TRUE(warteBis([&] { return odoo_.treffer(ergebnisPfad) >= 1; }, 90s)) << log();
  const auto ergebnis = JSONWert::parse(odoo_.anfragen(ergebnisPfad).front().body);
  ASSERT_TRUE(ergebnis);
  const JSONWert* state = ergebnis->finde("state");
  ASSERT_TRUE(state && state->alsText());
  EXPECT_EQ(*state->alsText(), "fertig") << log();
  EXPECT_TRUE(FakeOdoo::pv1Gueltig(odoo_.anfragen(ergebnisPfad).front(), "81", "station-sek"));
  EXPECT_EQ(odoo_.treffer(kFirma), 1u);
  EXPECT_EQ(odoo_.treffer(kStart), 0u) << "no interactive pairing on a managed station";
  ASSERT_TRUE(warteBis([&] { return gedruckt(id) >= 1; }, 30s));
  beenden();

  // Restarted, it keeps its pairing (secret from the Secret Service) and asks nothing new.
  const std::size_t vorher = signiertePolls();
  starten();
  ASSERT_TRUE(warteBis([&] { return signiertePolls() > vorher; }, 60s)) << log();
  beenden();
  EXPECT_EQ(odoo_.treffer(kFirma), 1u);
  warteBis([&] { return gedruckt(id) > 1; }, 3s);
  EXPECT_EQ(gedruckt(id), 1u);

  const std::string text = log();
  EXPECT_NE(text.find("Keine Anzeige gefunden"), std::string::npos) << text;
  EXPECT_NE(text.find("Ende"), std::string::npos) << text;
  EXPECT_EQ(text.find(rolloutKey_), std::string::npos) << "the rollout key must never be logged";
  EXPECT_EQ(text.find("station-sek"), std::string::npos) << "the device secret must never be logged";
}

// Killed after the print while its result is on the way: the restarted agent sends the result
// from its outbox, and the job the server hands out again is not printed a second time.
TEST_F(AgentITest, AbsturzNachDemDruckDrucktNichtDoppeltUndVerliertKeinErgebnis) {
  const std::string id = neueId("ABSTURZ");
  const std::string ergebnisPfad = "/hardware/v1/auftrag/" + id + "/ergebnis";
  druckAuftrag(id);
  FakeAntwort gehalten = FakeAntwort::json(200, "{}");
  gehalten.halten = true;
  odoo_.antworte(ergebnisPfad, gehalten);

  schluesselbundStarten();
  starten();
  ASSERT_TRUE(warteBis([&] { return odoo_.treffer(ergebnisPfad) >= 1; }, 90s)) << log();
  agent_->toeten();
  odoo_.freigeben();

  // The server has no result yet, so it hands the job out again.
  druckAuftrag(id);
  const std::size_t polls = odoo_.treffer(kWarten);
  starten();
  ASSERT_TRUE(warteBis([&] { return odoo_.treffer(ergebnisPfad) >= 2; }, 90s)) << log();
  // The poll after the one that handed the job out again: that delivery has been dealt with.
  ASSERT_TRUE(warteBis([&] { return odoo_.treffer(kWarten) >= polls + 2; }, 60s)) << log();
  beenden();
  // The print service hands jobs to its backend on its own time: give a second copy the chance to
  // show up before counting.
  ASSERT_TRUE(warteBis([&] { return gedruckt(id) >= 1; }, 30s));
  warteBis([&] { return gedruckt(id) > 1; }, 3s);
  EXPECT_EQ(gedruckt(id), 1u) << log();
  for (const auto& a : odoo_.anfragen(ergebnisPfad)) {
    const auto e = JSONWert::parse(a.body);
    ASSERT_TRUE(e) << a.body;
    const JSONWert* state = e->finde("state");
    ASSERT_TRUE(state && state->alsText()) << a.body;
    EXPECT_EQ(*state->alsText(), "fertig") << a.body;
  }
}

// The station's keyring is not up yet when the agent starts (the session bus does not even exist):
// the company pairing registers nothing, and a stored pairing waits for the keyring instead of
// counting as "getrennt". Once the recipe's Secret Service runs, both go on by themselves.
TEST_F(AgentITest, SchluesselbundKommtErstNachDemAgenten) {
  starten();
  ASSERT_TRUE(warteBis([&] { return log().find("Schlüsselbund nicht erreichbar") != std::string::npos; }, 60s)) << log();
  beenden();
  EXPECT_EQ(odoo_.treffer(kFirma), 0u) << "no device may be registered whose secret cannot be kept";

  schluesselbundStarten();
  starten();
  ASSERT_TRUE(warteBis([&] { return signiertePolls() >= 1; }, 60s)) << log();
  beenden();
  EXPECT_EQ(odoo_.treffer(kFirma), 1u);

  // Restarted while the keyring is down: the pairing waits and comes back with its secret.
  station_.stoppen();
  const std::size_t vorher = signiertePolls();
  const std::size_t zeilenVorher = log().size();
  starten();
  ASSERT_TRUE(warteBis([&] {
    return log().find("Kopplung " + odoo_.base() + "/81: Schlüsselbund nicht erreichbar", zeilenVorher) != std::string::npos;
  }, 60s)) << log();
  schluesselbundStarten();
  ASSERT_TRUE(warteBis([&] { return signiertePolls() > vorher; }, 60s)) << log();
  beenden();
  const std::string text = log().substr(zeilenVorher);
  EXPECT_EQ(text.find("Secret fehlt"), std::string::npos) << text;
  EXPECT_EQ(text.find("getrennt"), std::string::npos) << text;
  EXPECT_EQ(odoo_.treffer(kFirma), 1u);
}

// A first start with neither a display nor a managed profile says how to pair, on standard output
// and in the log, instead of waiting for a dialog nobody can see.
TEST_F(AgentITest, ErsterStartOhneAnzeigeUndProfilSagtWieKoppeln) {
  std::filesystem::remove_all(ordner_ / "etc");
  schluesselbundStarten();
  starten();
  const std::string hinweis = "Nicht gekoppelt und keine Anzeige";
  ASSERT_TRUE(warteBis([&] { return log().find(hinweis) != std::string::npos; }, 60s)) << log();
  beenden();
  const std::string aus = ausgabe();
  ASSERT_NE(aus.find(hinweis), std::string::npos) << aus;
  const std::string zeile = aus.substr(aus.find(hinweis), aus.find('\n', aus.find(hinweis)) - aus.find(hinweis));
  EXPECT_NE(zeile.find("RolloutKey"), std::string::npos) << zeile;
  EXPECT_NE(zeile.find("mit Anzeige"), std::string::npos) << zeile;
  EXPECT_NE(log().find(zeile), std::string::npos) << "the same line in the log\n" << log();
  EXPECT_EQ(odoo_.treffer(kStart), 0u);
}

// A support folder made by an administrator's `mkdir -p` (mode 0755) is the user's own: the agent
// narrows it and serves. One that belongs to someone else is refused, and the log (as the menu and
// a notice) says why the agent serves no jobs.
TEST_F(AgentITest, SupportOrdnerNichtPrivat) {
  const auto support = ordner_ / "data" / "Sorvane" / "Pontivo";
  std::filesystem::create_directories(support);
  ::chmod(support.c_str(), 0755);
  schluesselbundStarten();
  starten();
  ASSERT_TRUE(warteBis([&] { return signiertePolls() >= 1; }, 60s)) << log();
  beenden();
  struct stat st {};
  ASSERT_EQ(::stat(support.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  ASSERT_EQ(::chown(support.c_str(), 65534, 65534), 0);
  const std::size_t vorher = log().size();
  starten();
  const std::string grund = "Keine Aufträge: Ordner " + support.string() + " gehört einem anderen Benutzer";
  ASSERT_TRUE(warteBis([&] { return log().find(grund, vorher) != std::string::npos; }, 60s)) << log();
  beenden();
}

// The recipe's unit is one systemd accepts, where systemd's own checker is installed.
TEST(StationsRezept, UnitIstGueltig) {
  if (::access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  test::TempOrdner ordner;
  ::chmod(ordner.pfad().c_str(), 0700);
  const auto kopie = ordner / "pontivo-schluesselbund.service";
  std::filesystem::copy_file(test::StationsSchluesselbund::unitDatei(), kopie);
  const std::string befehl = "XDG_RUNTIME_DIR='" + ordner.pfad().string() + "' /usr/bin/systemd-analyze verify --user '" +
                             kopie.string() + "' 2>&1";
  std::string aus;
  FILE* rohr = ::popen(befehl.c_str(), "r");
  ASSERT_NE(rohr, nullptr);
  char puffer[512];
  while (std::fgets(puffer, sizeof puffer, rohr)) aus += puffer;
  EXPECT_EQ(::pclose(rohr), 0) << aus;
  EXPECT_EQ(aus, "");
  const auto befehlTeile = test::unitBefehl(test::leseDatei(kopie), "/home/kasse", "/run/user/1000");
  ASSERT_TRUE(befehlTeile);
  EXPECT_EQ(befehlTeile->eingabe, "/home/kasse/.config/Sorvane/schluesselbund-passwort");
  EXPECT_EQ(befehlTeile->argumente.front(), "/usr/bin/gnome-keyring-daemon");
}

}  // namespace
}  // namespace pontivo
