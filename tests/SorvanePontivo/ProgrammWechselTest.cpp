// A program file replaced or removed under a running process, as an update or a purge does it.
#include "SorvanePontivo/ProgrammWechsel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempOrdner.h"

extern char** environ;

namespace pontivo {
namespace {

namespace fs = std::filesystem;

TEST(ProgrammWechsel, ErsetztUndEntferntUnterEinemLaufendenProzess) {
  test::TempOrdner ordner;
  const fs::path programm = ordner.pfad() / "sorvane-pontivo";
  fs::copy_file("/bin/sleep", programm);
  pid_t pid = 0;
  std::vector<char*> argv{const_cast<char*>(programm.c_str()), const_cast<char*>("60"), nullptr};
  ASSERT_EQ(::posix_spawn(&pid, programm.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  const fs::path link = "/proc/" + std::to_string(pid) + "/exe";
  EXPECT_EQ(ProgrammWechsel::eigener(link), ProgrammWechsel::Zustand::unveraendert);
  // dpkg puts the new file beside the old one and renames it over it.
  const fs::path neu = ordner.pfad() / "sorvane-pontivo.dpkg-new";
  fs::copy_file("/bin/sleep", neu);
  fs::rename(neu, programm);
  EXPECT_EQ(ProgrammWechsel::eigener(link), ProgrammWechsel::Zustand::ersetzt);
  fs::remove(programm);
  EXPECT_EQ(ProgrammWechsel::eigener(link), ProgrammWechsel::Zustand::entfernt);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);

  EXPECT_EQ(ProgrammWechsel::eigener(), ProgrammWechsel::Zustand::unveraendert);
  EXPECT_EQ(ProgrammWechsel::eigener(ordner.pfad() / "kein-verweis"), ProgrammWechsel::Zustand::unveraendert);
  EXPECT_EQ(ProgrammWechsel::text(ProgrammWechsel::Zustand::unveraendert), "");
  EXPECT_NE(ProgrammWechsel::text(ProgrammWechsel::Zustand::ersetzt),
            ProgrammWechsel::text(ProgrammWechsel::Zustand::entfernt));
}

}  // namespace
}  // namespace pontivo
