// A child process appends journal lines and is killed with SIGKILL at random moments. After every
// kill the journal must hold each line whose write had returned, exactly once, and no line may be
// glued to another.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "QuenorKern/jobs/AuftragsJournal.h"
#include "fakes/FakeUhr.h"
#include "support/TempOrdner.h"

extern char** environ;

namespace pontivo {
namespace {

using test::leseDatei;

std::vector<long long> zahlenIn(const std::string& text) {
  std::vector<long long> zahlen;
  std::istringstream ein(text);
  long long n;
  while (ein >> n) zahlen.push_back(n);
  return zahlen;
}

TEST(AuftragsJournalAbsturz, SigkillVerliertKeineBestaetigteZeile) {
  const std::string programm = std::string(PONTIVO_BAU) + "/tests/journal_schreiber";
  ASSERT_EQ(::access(programm.c_str(), X_OK), 0) << programm;
  test::TempOrdner ordner;
  const auto journal = ordner / "auftragsjournal-k.jsonl";
  const auto quittung = ordner / "quittung";

  const unsigned saat = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << saat);
  std::mt19937 zufall(saat);
  long long naechste = 1;

  for (int runde = 0; runde < 40; ++runde) {
    SCOPED_TRACE(::testing::Message() << "round " << runde);
    // Every fourth round starts on a line torn off by an earlier power cut.
    if (runde % 4 == 3) {
      const std::string alt = leseDatei(journal);
      test::schreibeDatei(journal, alt + R"({"job":"zerrissen","nr":1,"z":"uebe)");
    }
    const std::string start = std::to_string(naechste);
    const char* argumente[] = {programm.c_str(), journal.c_str(), quittung.c_str(), start.c_str(), nullptr};
    const auto quittiertVorher = leseDatei(quittung).size();
    pid_t kind = 0;
    ASSERT_EQ(::posix_spawn(&kind, programm.c_str(), nullptr, nullptr, const_cast<char**>(argumente), environ), 0);
    // Odd rounds kill while the child may still be starting and loading; even rounds once it writes
    // (a slow start, as under the sanitizers, must not keep it from ever writing).
    if (runde % 2 == 0) {
      for (int i = 0; i < 20'000 && leseDatei(quittung).size() == quittiertVorher; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40'000)(zufall)));
    ::kill(kind, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(kind, &status, 0), kind);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own with " << WEXITSTATUS(status);

    // No glued lines: every line holds at most one entry, and only the last may be torn.
    const std::string roh = leseDatei(journal);
    std::istringstream zeilen(roh);
    bool zerrissen = false;
    for (std::string z; std::getline(zeilen, z);) {
      if (z.find("\"job\"") != z.rfind("\"job\"")) ADD_FAILURE() << "glued line: " << z;
      EXPECT_FALSE(zerrissen) << "a torn line is followed by more lines";
      zerrissen = !z.empty() && !AuftragsJournal::zeileLesen(z);
    }

    AuftragsJournal geladen(journal, std::make_shared<test::FakeUhr>(1'700'000'000));
    std::map<long long, int> vorhanden;
    for (const auto& e : geladen.eintraege()) {
      ASSERT_EQ(e.job.rfind("J-", 0), 0u) << e.job;
      const long long n = std::stoll(e.job.substr(2));
      ++vorhanden[n];
      EXPECT_EQ(e.spool, e.job);  // never altered
      if (n >= naechste) naechste = n + 1;
    }
    for (const auto& [n, anzahl] : vorhanden) EXPECT_EQ(anzahl, 1) << "J-" << n << " appears twice";
    for (long long n : zahlenIn(leseDatei(quittung)))
      ASSERT_TRUE(vorhanden.count(n)) << "acknowledged line J-" << n << " is missing";
  }
  EXPECT_GT(naechste, 1) << "the child never wrote a line";
}

}  // namespace
}  // namespace pontivo
