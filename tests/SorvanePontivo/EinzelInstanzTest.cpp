/*
 * Checks the lock file by which a second start notices that the program is already running. The
 * first tests use the lock object directly: taken, free again, impossible to open, and the default
 * path. The last one starts the built executable in folders of its own, first while the test holds
 * the lock, then with the lock free.
 */
#include "SorvanePontivo/EinzelInstanz.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QFile>
#include <sys/stat.h>
#include <csignal>
#include <cstdlib>
#include <memory>

#include "tests/SorvanePontivo/QtTestApp.h"
#include "tests/support/TempOrdner.h"

namespace pontivo {
namespace {

using Ergebnis = EinzelInstanz::Ergebnis;

TEST(EinzelInstanz, ZweiteInstanzFindetDieSperreBesetzt) {
  test::TempOrdner ordner;
  const auto datei = ordner / "com.sorvane.pontivo.lock";
  // Held by pointer so that the lock can be released in the middle of the test.
  auto erste = std::make_unique<EinzelInstanz>(datei);
  EXPECT_EQ(erste->ergebnis(), Ergebnis::gesichert);
  // Refused even within the same process, so the lock belongs to the object and not to the
  // process. The temporary is gone at the end of the statement.
  EXPECT_EQ(EinzelInstanz(datei).ergebnis(), Ergebnis::besetzt);
  erste.reset();  // as when the process ends, however it ends
  EXPECT_EQ(EinzelInstanz(datei).ergebnis(), Ergebnis::gesichert);
}

TEST(EinzelInstanz, UnoeffnbareDateiIstUnmoeglichMitGrund) {
  test::TempOrdner ordner;
  // The folder "fehlt" is not created, so the file cannot be opened. That must be told apart from
  // a lock held by someone else.
  EinzelInstanz instanz(ordner / "fehlt" / "x.lock");
  EXPECT_EQ(instanz.ergebnis(), Ergebnis::unmoeglich);
  EXPECT_NE(instanz.grund().find("x.lock"), std::string::npos);
}

TEST(EinzelInstanz, SperrdateiLiegtImLaufzeitordner) {
  const char* alt = std::getenv("XDG_RUNTIME_DIR");
  // Copied because the setenv calls below may invalidate the pointer from getenv; alt then only
  // tells whether the variable was set.
  const std::string gemerkt = alt ? alt : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/4711", 1);
  EXPECT_EQ(EinzelInstanz::standardDatei(), std::filesystem::path("/run/user/4711/com.sorvane.pontivo.lock"));
  ::setenv("XDG_RUNTIME_DIR", "relativ", 1);  // not absolute: ignored, as the base directory rules say
  const auto ersatz = EinzelInstanz::standardDatei();
  ASSERT_TRUE(ersatz);
  // The user id in the name keeps the users apart in the shared /tmp.
  EXPECT_EQ(ersatz->parent_path(), "/tmp/sorvane-pontivo-" + std::to_string(::getuid()));
  if (alt) ::setenv("XDG_RUNTIME_DIR", gemerkt.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

// The real executable, started while this test holds the user's lock.
TEST(EinzelInstanz, ZweiterProzessEndetSofortOhneEinstellungenOderProtokoll) {
  test::qtApp();
  const QString programm = PONTIVO_BAU "/SorvanePontivo/sorvane-pontivo";
  ASSERT_TRUE(QFile::exists(programm)) << "build the executable first";
  test::TempOrdner ordner;
  for (const char* name : {"laufzeit", "config", "state", "data"}) std::filesystem::create_directories(ordner / name);
  ::chmod((ordner / "laufzeit").c_str(), 0700);
  // Starts from the current environment and replaces only the folders, so the child neither meets
  // the user's real lock nor touches the real settings.
  QProcessEnvironment umgebung = QProcessEnvironment::systemEnvironment();
  umgebung.insert("XDG_RUNTIME_DIR", QString::fromStdString((ordner / "laufzeit").string()));
  umgebung.insert("XDG_CONFIG_HOME", QString::fromStdString((ordner / "config").string()));
  umgebung.insert("XDG_STATE_HOME", QString::fromStdString((ordner / "state").string()));
  umgebung.insert("XDG_DATA_HOME", QString::fromStdString((ordner / "data").string()));
  umgebung.insert("QT_QPA_PLATFORM", "offscreen");
  const auto starte = [&] {
    QProcess p;
    p.setProcessEnvironment(umgebung);
    p.start(programm, {});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    return p.readAllStandardOutput();
  };

  {
    // The same file name that standardDatei gives for this runtime folder, so the child runs into
    // this lock. The end of the block releases it.
    EinzelInstanz erste(ordner / "laufzeit" / "com.sorvane.pontivo.lock");
    ASSERT_EQ(erste.ergebnis(), Ergebnis::gesichert);
    EXPECT_EQ(starte(), QByteArray());
    for (const char* name : {"config", "state", "data"}) {
      SCOPED_TRACE(name);
      // Still empty, so the second process ended before it wrote anything.
      EXPECT_TRUE(std::filesystem::is_empty(ordner / name));
    }
  }
  // With the lock free the same start goes on past the check: it writes its log and keeps running.
  QProcess p;
  p.setProcessEnvironment(umgebung);
  p.start(programm, {});
  ASSERT_TRUE(p.waitForStarted(60000));
  EXPECT_TRUE(test::warteBis([&] { return !std::filesystem::is_empty(ordner / "state"); }, 60000));
  EXPECT_EQ(p.state(), QProcess::Running);
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  EXPECT_TRUE(p.waitForFinished(60000));
}

}  // namespace
}  // namespace pontivo
