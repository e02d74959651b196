/*
 * Runs real system tools through Prozess::laufen and checks the exit status, both output streams
 * and the way the run ended. The status depends on that ending: the tool's own code after a normal
 * exit, the signal's number when a signal ended it, and 127 when it could not start. Further tests
 * cover what the child inherits, when the runner may stop waiting, and runs side by side. Several
 * rely on /proc and on shell behaviour, so they need Linux.
 */
#include "QuenorGeraete/Prozess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <thread>

namespace pontivo {
namespace {

using namespace std::chrono_literals;
using Prozess::Ende;

// As long as the longest sleep below; passed where the limit must not decide the outcome.
const auto lange = std::chrono::milliseconds(10min);

struct Fall {
  const char* name;
  std::string programm;
  std::vector<std::string> argumente;
  std::int32_t status;
  std::string aus;
  std::string fehler;
  Ende ende;
};

TEST(ProzessTest, StatusAndStreamsAsTheToolLeftThem) {
  // printf repeats its format for each argument, so seven arguments give seven lines, the empty
  // one "[]"; no shell sees them, so $(id) and * stay as they are. In the UTF-8 case, \377 is
  // never valid and \303 lacks its second byte, so each becomes one U+FFFD. Field 5 of
  // /proc/PID/stat is the process group, which equals the shell's own pid when it leads a group.
  const Fall faelle[] = {
      {"own exit status", "/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, 3, "out\n", "err\n",
       Ende::beendet},
      {"arguments arrive intact",
       "/usr/bin/printf",
       {"[%s]\\n", "a b", "it's", "x\"y", "a;b", "$(id)", "*", ""},
       0,
       "[a b]\n[it's]\n[x\"y]\n[a;b]\n[$(id)]\n[*]\n[]\n",
       "",
       Ende::beendet},
      {"invalid UTF-8 becomes U+FFFD", "/usr/bin/printf", {"a\\377b\\303"}, 0,
       "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", "", Ende::beendet},
      {"stdin is /dev/null", "/usr/bin/readlink", {"/proc/self/fd/0"}, 0, "/dev/null\n", "",
       Ende::beendet},
      {"stdin gives end of file at once", "/bin/cat", {}, 0, "", "", Ende::beendet},
      {"own process group", "/bin/sh", {"-c", "test $$ = $(cut -d' ' -f5 /proc/$$/stat) && echo ja"},
       0, "ja\n", "", Ende::beendet},
      {"death by signal", "/bin/sh", {"-c", "echo vor; kill -9 $$"}, SIGKILL, "vor\n", "",
       Ende::signal},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    auto e = Prozess::laufen(f.programm, f.argumente, lange);
    EXPECT_EQ(e.status, f.status);
    EXPECT_EQ(e.aus, f.aus);
    EXPECT_EQ(e.fehler, f.fehler);
    EXPECT_EQ(e.ende, f.ende);
  }
}

TEST(ProzessTest, AProgramThatCannotStartGives127AtOnce) {
  // A missing file, a file that is normally not executable, and a name without a directory.
  for (const char* programm : {"/nonexistent/tool", "/etc/hostname", "relative-name"}) {
    SCOPED_TRACE(programm);
    auto e = Prozess::laufen(programm, {"x"}, lange);  // a wait for the limit would hang the test
    EXPECT_EQ(e.status, 127);
    EXPECT_EQ(e.aus, "");
    EXPECT_FALSE(e.fehler.empty());
    EXPECT_EQ(e.ende, Ende::nichtGestartet);
  }
}

TEST(ProzessTest, LocaleIsCAndTheRestOfTheEnvironmentPassesUnchanged) {
  const char* altesLang = std::getenv("LANG");
  // Copied because setenv may invalidate the pointer from getenv. nullopt keeps "unset" apart from
  // "empty", so that LANG can be put back exactly.
  const std::optional<std::string> lang = altesLang ? std::optional<std::string>(altesLang) : std::nullopt;
  ::setenv("LANG", "de_DE.UTF-8", 1);
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  ::setenv("PONTIVO_PROBE", "a b=c", 1);
  auto e = Prozess::laufen("/usr/bin/env", {}, lange);
  ::unsetenv("LC_ALL");
  ::unsetenv("PONTIVO_PROBE");
  if (lang) ::setenv("LANG", lang->c_str(), 1);
  else ::unsetenv("LANG");
  // The newlines on both sides demand a whole line, so LANG=C.UTF-8 would not match.
  EXPECT_NE(e.aus.find("\nLANG=C\n"), std::string::npos);
  EXPECT_NE(e.aus.find("\nLC_ALL=C\n"), std::string::npos);
  EXPECT_EQ(e.aus.find("de_DE"), std::string::npos);
  EXPECT_NE(e.aus.find("PONTIVO_PROBE=a b=c\n"), std::string::npos);
  EXPECT_NE(e.aus.find("PATH=" + std::string(::getenv("PATH")) + "\n"), std::string::npos);
}

TEST(ProzessTest, InheritedDescriptorsAreClosedInTheChild) {
  int offen = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  // Descriptors 0 to 2 are the child's standard streams and would prove nothing here.
  ASSERT_GE(offen, 3);
  auto e = Prozess::laufen(
      "/bin/sh", {"-c", "test -e /proc/$$/fd/" + std::to_string(offen) + " && echo offen || echo zu"},
      lange);
  ::close(offen);
  EXPECT_EQ(e.aus, "zu\n");
}

// A megabyte is far more than a pipe holds by default (64 KiB on Linux), so the tool blocks unless
// both streams are drained while it runs.
TEST(ProzessTest, OneMegabyteOnEachStreamCompletes) {
  // stderr is written first: a runner that read stdout to its end first would stall forever.
  auto e = Prozess::laufen(
      "/bin/sh",
      {"-c", "head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' a"},
      lange);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.aus, std::string(1048576, 'a'));
  EXPECT_EQ(e.fehler, std::string(1048576, 'e'));
}

TEST(ProzessTest, ABackgroundGrandchildHoldingThePipesDoesNotHangTheRunner) {
  // The background sleep inherits the shell's stdout and stderr, so end of file would come only
  // after 600 seconds. The run has to end with the shell itself.
  auto e = Prozess::laufen("/bin/sh", {"-c", "sleep 600 & echo $!"}, lange);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.ende, Ende::beendet);
  int enkel = std::atoi(e.aus.c_str());
  // Also guards the kill below: atoi gives 0 for empty output, and kill(0, ...) would hit the
  // test's own process group.
  ASSERT_GT(enkel, 0);
  ::kill(enkel, SIGKILL);
}

TEST(ProzessTest, TheTimeLimitTerminatesTheToolAndKeepsItsOutput) {
  // The limit leaves a loaded machine ample time to reach the echo.
  auto e = Prozess::laufen("/bin/sh", {"-c", "echo vor; exec sleep 600"}, 1500ms);
  EXPECT_EQ(e.ende, Ende::zeitlimit);
  EXPECT_EQ(e.status, SIGTERM);
  EXPECT_EQ(e.aus, "vor\n");
}

TEST(ProzessTest, AToolIgnoringTermIsKilledAfterTheGrace) {
  // The ignored TERM is inherited by sleep, so only KILL ends the group. The limit leaves a loaded
  // machine ample time to set the trap.
  auto e = Prozess::laufen("/bin/sh", {"-c", "trap '' TERM; echo vor; sleep 600; echo nach"}, 1500ms);
  EXPECT_EQ(e.ende, Ende::zeitlimit);
  EXPECT_EQ(e.status, SIGKILL);
  // "nach" is absent, so the shell was ended along with its sleep; had only the sleep died, the
  // shell would have gone on to the second echo.
  EXPECT_EQ(e.aus, "vor\n");
}

TEST(ProzessTest, StopEndsTheRunAndSaysSo) {
  std::stop_source quelle;
  // Stops the run from another thread, since laufen blocks this one. The source is declared first
  // and so outlives the thread that refers to it.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(100ms);
    quelle.request_stop();
  });
  auto e = Prozess::laufen("/bin/sleep", {"600"}, lange, quelle.get_token());
  EXPECT_EQ(e.ende, Ende::gestoppt);
  EXPECT_EQ(e.status, SIGTERM);

  // A stop requested before the start must count too, not just one that arrives during the run.
  std::stop_source schonGestoppt;
  schonGestoppt.request_stop();
  EXPECT_EQ(Prozess::laufen("/bin/sleep", {"600"}, lange, schonGestoppt.get_token()).ende,
            Ende::gestoppt);
}

TEST(ProzessTest, ManyRunsAtOnceEachGetTheirOwnResult) {
  std::vector<std::jthread> faeden;
  // Sized before the threads start and never resized, so each thread writes its own element
  // without a lock.
  std::vector<Prozess::Ergebnis> ergebnisse(16);
  for (size_t i = 0; i < ergebnisse.size(); ++i)
    faeden.emplace_back([&, i] {
      // With sh -c, the first argument after the script becomes $0, here the run's index, which
      // comes back both as output and as exit status.
      ergebnisse[i] = Prozess::laufen("/bin/sh", {"-c", "echo $0; exit $0", std::to_string(i)}, lange);
    });
  // Destroying the jthreads joins them, so every result is complete before it is read.
  faeden.clear();
  for (size_t i = 0; i < ergebnisse.size(); ++i) {
    EXPECT_EQ(ergebnisse[i].status, static_cast<int>(i));
    EXPECT_EQ(ergebnisse[i].aus, std::to_string(i) + "\n");
  }
}

}  // namespace
}  // namespace pontivo
