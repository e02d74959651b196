// The agent end to end, as a back-office print station runs it: no desktop, a managed profile with
// a preset server and a rollout key. It pairs silently on first start, prints the server's job on
// the private cupsd, reports it, and on restart keeps its pairing.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <thread>

#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/config/PlistWert.h"
#include "QuenorKern/documents/PdfWerkzeug.h"
#include "tests/support/FakeOdoo.h"
#include "tests/support/TempOrdner.h"
#include "tests/support/Testbilder.h"
#include "tests/support/Warten.h"

namespace pontivo {
namespace {

using test::FakeAntwort;
using test::FakeOdoo;
using D = PlistWert::Dict;
using namespace std::chrono_literals;

const std::string kWarten = "/hardware/v1/warten";
const std::string kFirma = "/hardware/v1/kopplung/firma";
const std::string kStart = "/hardware/v1/kopplung/start";

extern "C" char** environ;

// No QApplication here: the process's one application belongs to the screenshot tests' X server.
using test::warteBis;

class AgentITest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* cups = std::getenv("CUPS_SERVER");
    const char* fang = std::getenv("PONTIVO_CUPS_FANG");
    if (!cups || !fang) GTEST_SKIP() << "no private cupsd (start tests/support/start-10-cups.sh)";
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus with a Secret Service";
    // Managed profiles count only when root owns them.
    if (::geteuid() != 0) GTEST_SKIP() << "managed profiles must be owned by root";
    fang_ = fang;
    for (const char* name : {"laufzeit", "config", "state", "data", "cache", "home"})
      std::filesystem::create_directories(ordner_ / name);
    ::chmod((ordner_ / "laufzeit").c_str(), 0700);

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

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void starten() {
    std::map<std::string, std::string> u;
    for (char** e = environ; *e; ++e) {
      const std::string z = *e;
      if (const auto gleich = z.find('='); gleich != std::string::npos) u[z.substr(0, gleich)] = z.substr(gleich + 1);
    }
    u["HOME"] = (ordner_ / "home").string();
    u["XDG_RUNTIME_DIR"] = (ordner_ / "laufzeit").string();
    u["XDG_CONFIG_HOME"] = (ordner_ / "config").string();
    u["XDG_STATE_HOME"] = (ordner_ / "state").string();
    u["XDG_DATA_HOME"] = (ordner_ / "data").string();
    u["XDG_CACHE_HOME"] = (ordner_ / "cache").string();
    // A print station: no display at all, the agent chooses the offscreen platform itself.
    for (const char* weg : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) u.erase(weg);
    std::vector<std::string> umgebung;
    for (const auto& [k, v] : u) umgebung.push_back(k + "=" + v);
    std::vector<std::string> argumente{PONTIVO_BAU "/tests/pontivo_testagent", "--etc", (ordner_ / "etc").string(),
                                       "--ca", odoo_.caDatei().string()};
    std::vector<char*> argv, envp;
    for (auto& a : argumente) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : umgebung) envp.push_back(e.data());
    envp.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  }

  // SIGTERM: the agent ends by itself, with status 0.
  void beenden() {
    ASSERT_GT(pid_, 0);
    ::kill(pid_, SIGTERM);
    int status = 0;
    const bool geendet = warteBis([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 60s);
    ASSERT_TRUE(geendet) << "still running after SIGTERM";
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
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
  std::filesystem::path fang_;
  pid_t pid_ = -1;
  const std::string rolloutKey_ = "rk-station-4711";
};

TEST_F(AgentITest, StationKoppeltStillDrucktUndBleibtGekoppelt) {
  const std::string id = neueId("STATION");
  druckAuftrag(id);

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

  starten();
  ASSERT_TRUE(warteBis([&] { return odoo_.treffer(ergebnisPfad) >= 1; }, 90s)) << log();
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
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

}  // namespace
}  // namespace pontivo
