// Every file the agent keeps in its state folder is readable by its user only, whatever the umask:
// the pairing list names the servers and devices, the open pairings hold tokens, the job files
// tell what was printed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "QuenorKern/jobs/AuftragsJournal.h"
#include "QuenorKern/jobs/Ausgangskorb.h"
#include "QuenorKern/jobs/JtiMerker.h"
#include "QuenorKern/pairing/AutoKopplungsMerker.h"
#include "QuenorKern/pairing/KopplungsListe.h"
#include "QuenorKern/pairing/OffeneKopplungen.h"
#include "fakes/FakeUhr.h"
#include "support/TempOrdner.h"

namespace pontivo {
namespace {

namespace fs = std::filesystem;

TEST(Zustandsdateien, NurFuerDenBenutzer) {
  const auto uhr = std::make_shared<test::FakeUhr>(1'700'000'000);
  struct Fall {
    const char* name;
    std::function<void(const fs::path&)> schreiben;
  };
  const std::vector<Fall> faelle{
      {"kopplungen.json",
       [](const fs::path& p) { KopplungsListe(p).hinzufuegen({"https://odoo.example", "17", "PC", std::nullopt}); }},
      {"offene-kopplungen.json",
       [&](const fs::path& p) { OffeneKopplungen(p, uhr).setzen({"https://odoo.example", "C", "pt", "lt", 1'700'000'600}); }},
      {"autokopplung.json", [](const fs::path& p) { AutoKopplungsMerker(p).vormerken("https://odoo.example"); }},
      {"auftraege.json", [](const fs::path& p) { JtiMerker(p).vormerken("k", "J-1"); }},
      {"auftragsjournal-0123456789abcdef.jsonl",
       [&](const fs::path& p) { AuftragsJournal(p, uhr).schreiben("J-1", 1, AuftragsJournal::Zustand::erhalten); }},
      {"ausgangskorb-0123456789abcdef.json",
       [&](const fs::path& p) { Ausgangskorb(p, uhr).ablegen("J-1", "/hardware/v1/auftrag/J-1/ergebnis", "{}"); }},
  };
  for (const mode_t maske : {mode_t{0}, mode_t{022}}) {
    const mode_t alt = ::umask(maske);
    for (const auto& f : faelle) {
      SCOPED_TRACE(std::string(f.name) + " umask " + std::to_string(maske));
      test::TempOrdner ordner;
      const fs::path datei = ordner / f.name;
      f.schreiben(datei);
      struct stat st {};
      ASSERT_EQ(::stat(datei.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    ::umask(alt);
  }
}

}  // namespace
}  // namespace pontivo
