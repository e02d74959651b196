// The agent's start over its state folder, with the real executable: one process per folder.
#include "SorvanePontivo/Agent.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>

#include "QuenorKern/config/OrdnerSperre.h"
#include "tests/SorvanePontivo/QtTestApp.h"
#include "tests/support/TempOrdner.h"

namespace pontivo {
namespace {

namespace fs = std::filesystem;

const QString programm = PONTIVO_BAU "/SorvanePontivo/sorvane-pontivo";

// Private XDG folders below `ordner`; `laufzeit` names the runtime folder.
QProcessEnvironment umgebung(const test::TempOrdner& ordner, const std::string& laufzeit = "laufzeit") {
  for (const std::string& name : {laufzeit, std::string("config"), std::string("state"), std::string("data")})
    fs::create_directories(ordner / name);
  ::chmod((ordner / laufzeit).c_str(), 0700);
  QProcessEnvironment u = QProcessEnvironment::systemEnvironment();
  u.insert("XDG_RUNTIME_DIR", QString::fromStdString((ordner / laufzeit).string()));
  u.insert("XDG_CONFIG_HOME", QString::fromStdString((ordner / "config").string()));
  u.insert("XDG_STATE_HOME", QString::fromStdString((ordner / "state").string()));
  u.insert("XDG_DATA_HOME", QString::fromStdString((ordner / "data").string()));
  u.insert("QT_QPA_PLATFORM", "offscreen");
  return u;
}

struct Ende {
  bool geendet = false;
  int status = -1;
  std::string fehlerAusgabe;
  std::string ausgabe;
};

Ende starteUndWarte(const QProcessEnvironment& u, int ms) {
  QProcess p;
  p.setProcessEnvironment(u);
  p.start(programm, {});
  Ende e;
  e.geendet = p.waitForFinished(ms);
  if (!e.geendet) {
    p.kill();
    p.waitForFinished(10000);
  }
  e.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  e.fehlerAusgabe = p.readAllStandardError().toStdString();
  e.ausgabe = p.readAllStandardOutput().toStdString();
  return e;
}

// While another process holds the folder, a start ends at once: status 0, a message on standard
// error naming the folder and the holder, nothing read or written but the lock.
TEST(AgentStart, BesetzterOrdnerEndetSofortMitMeldung) {
  test::qtApp();
  ASSERT_TRUE(QFile::exists(programm)) << "build the executable first";
  test::TempOrdner ordner;
  const auto u = umgebung(ordner);
  const fs::path support = ordner / "data" / "Sorvane" / "Pontivo";
  {
    OrdnerSperre erste(support);
    ASSERT_EQ(erste.ergebnis(), OrdnerSperre::Ergebnis::gesichert);
    const Ende e = starteUndWarte(u, 60000);
    ASSERT_TRUE(e.geendet);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.ausgabe, "");
    EXPECT_NE(e.fehlerAusgabe.find(support.string() + " wird schon von einem anderen Prozess benutzt (" +
                                   std::to_string(::getpid()) + " auf "),
              std::string::npos)
        << e.fehlerAusgabe;
    for (const char* name : {"config", "state"}) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(fs::is_empty(ordner / name));
    }
    std::vector<std::string> daten;
    for (const auto& d : fs::recursive_directory_iterator(ordner / "data")) daten.push_back(d.path().string());
    EXPECT_EQ(daten, (std::vector<std::string>{(ordner / "data" / "Sorvane").string(), support.string(),
                                               (support / OrdnerSperre::dateiName).string()}));
  }
  // With the folder free the same start goes on past the check: it writes its log and keeps running.
  QProcess p;
  p.setProcessEnvironment(u);
  p.start(programm, {});
  ASSERT_TRUE(p.waitForStarted(60000));
  EXPECT_TRUE(test::warteBis([&] { return !fs::is_empty(ordner / "state"); }, 60000));
  EXPECT_EQ(p.state(), QProcess::Running);
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  EXPECT_TRUE(p.waitForFinished(60000));
}

// Two agents of one user with different runtime folders (a second login, sudo -u) over the same
// state folder: the second ends, whatever runtime folder it has.
TEST(AgentStart, ZweiterProzessMitAnderemLaufzeitordnerEndet) {
  test::qtApp();
  ASSERT_TRUE(QFile::exists(programm)) << "build the executable first";
  test::TempOrdner ordner;
  QProcess erster;
  erster.setProcessEnvironment(umgebung(ordner, "laufzeit-1"));
  erster.start(programm, {});
  ASSERT_TRUE(erster.waitForStarted(60000));
  // Started means: its log has the start line, so it holds the folder.
  ASSERT_TRUE(test::warteBis([&] { return !fs::is_empty(ordner / "state"); }, 60000));

  const Ende e = starteUndWarte(umgebung(ordner, "laufzeit-2"), 30000);
  EXPECT_TRUE(e.geendet) << "a second agent over the same state folder keeps running";
  EXPECT_EQ(e.status, 0);
  EXPECT_NE(e.fehlerAusgabe.find("wird schon von einem anderen Prozess benutzt (" +
                                 std::to_string(erster.processId()) + " auf "),
            std::string::npos)
      << e.fehlerAusgabe;
  ::kill(static_cast<pid_t>(erster.processId()), SIGTERM);
  EXPECT_TRUE(erster.waitForFinished(60000));
}

// A state folder that cannot be locked is never ignored: the agent touches no job file, says why on
// standard error and in its log, and keeps running so that its menu and a notice say it too.
TEST(AgentStart, OhneSperreKeineAuftraege) {
  test::qtApp();
  ASSERT_TRUE(QFile::exists(programm)) << "build the executable first";
  test::TempOrdner ordner;
  auto u = umgebung(ordner);
  test::schreibeDatei(ordner / "keinordner", "x");  // the data home is a file: no folder below it
  u.insert("XDG_DATA_HOME", QString::fromStdString((ordner / "keinordner").string()));
  QProcess p;
  p.setProcessEnvironment(u);
  p.start(programm, {});
  ASSERT_TRUE(p.waitForStarted(60000));
  const std::string grund = (ordner / "keinordner" / "Sorvane").string() + " nicht anlegbar";
  std::string log;
  EXPECT_TRUE(test::warteBis(
      [&] {
        for (const auto& d : fs::recursive_directory_iterator(ordner / "state"))
          if (d.is_regular_file()) log = test::leseDatei(d.path());
        return log.find("Keine Aufträge: ") != std::string::npos;
      },
      60000))
      << log;
  EXPECT_NE(log.find(grund), std::string::npos) << log;
  EXPECT_EQ(p.state(), QProcess::Running) << "the agent ended instead of saying why it serves nothing";
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0);
  const std::string fehler = p.readAllStandardError().toStdString();
  EXPECT_NE(fehler.find(grund), std::string::npos) << fehler;
  EXPECT_NE(fehler.find("keine Aufträge"), std::string::npos) << fehler;
  EXPECT_EQ(test::leseDatei(ordner / "keinordner"), "x");
}

}  // namespace
}  // namespace pontivo
