// The job stores over a disk that fails: a file that cannot be read is never overwritten, and a
// save reports whether the file holds what was saved.
#include "QuenorKern/jobs/DauerDatei.h"

#include <gtest/gtest.h>

#include "QuenorKern/jobs/AuftragsJournal.h"
#include "QuenorKern/jobs/Ausgangskorb.h"
#include "QuenorKern/jobs/JtiMerker.h"
#include "fakes/FakeUhr.h"
#include "support/SpeicherDateisystem.h"
#include "support/TempOrdner.h"

namespace pontivo {
namespace {

namespace fs = std::filesystem;
using test::FakeUhr;
using test::SpeicherDateisystem;
using Aufruf = SpeicherDateisystem::Aufruf;

const fs::path kOrdner = "/daten";

std::optional<std::string> inhalt(const SpeicherDateisystem::Abbild& a, const std::string& pfad) {
  const auto it = a.dateien.find(pfad);
  if (it == a.dateien.end()) return std::nullopt;
  return it->second;
}

// One store: its file, and one write through it that tells whether it reached the file.
struct Speicher {
  std::string name;
  std::string datei;
  struct Ergebnis {
    bool geschrieben;
    std::optional<std::string> ladeFehler;
  };
  std::function<Ergebnis(std::shared_ptr<DateiSystem>)> schreiben;
};

std::vector<Speicher> speicher() {
  auto uhr = std::make_shared<FakeUhr>();
  return {
      {"journal", "auftragsjournal-k.jsonl",
       [uhr](std::shared_ptr<DateiSystem> ds) -> Speicher::Ergebnis {
         AuftragsJournal j(kOrdner / "auftragsjournal-k.jsonl", uhr, ds);
         return {j.schreiben("NEU", 1, AuftragsJournal::Zustand::erhalten), j.ladeFehler()};
       }},
      {"outbox", "ausgangskorb-k.json",
       [uhr](std::shared_ptr<DateiSystem> ds) -> Speicher::Ergebnis {
         Ausgangskorb k(kOrdner / "ausgangskorb-k.json", uhr, ds);
         return {k.ablegenVorVersand("NEU", "/p", "{}").gesichert, k.ladeFehler()};
       }},
      // The replay memory reports no write result: its file shows what happened.
      {"replay memory", "auftraege.json",
       [](std::shared_ptr<DateiSystem> ds) -> Speicher::Ergebnis {
         JtiMerker m(kOrdner / "auftraege.json", ds);
         m.vormerken("k", "NEU");
         return {true, m.ladeFehler()};
       }},
  };
}

TEST(DauerDatei, UnlesbareDateiWirdNieUeberschrieben) {
  const std::string alt = "das Alte, das keiner lesen kann";
  for (const auto& s : speicher()) {
    for (const bool wegstellbar : {true, false}) {
      SCOPED_TRACE(s.name + (wegstellbar ? ", moved aside" : ", cannot be moved either"));
      const std::string pfad = (kOrdner / s.datei).string();
      auto ds = std::make_shared<SpeicherDateisystem>(SpeicherDateisystem::Abbild{{{pfad, alt}}, {}});
      bool erstesLesen = true;
      ds->stoerung([&](Aufruf a, const std::string& p) {
        if (p != pfad) return 0;
        if (a == Aufruf::lesen && erstesLesen) {
          erstesLesen = false;
          return EIO;
        }
        return a == Aufruf::umbenennen && !wegstellbar ? EIO : 0;
      });
      const auto [geschrieben, fehler] = s.schreiben(ds);
      const auto jetzt = ds->jetzt();
      ASSERT_TRUE(fehler);
      EXPECT_NE(fehler->find(pfad + " nicht lesbar"), std::string::npos) << *fehler;
      if (wegstellbar) {
        // Put aside durably before anything was written under the name.
        EXPECT_EQ(inhalt(ds->nurSicher(), pfad + ".defekt"), alt);
        EXPECT_EQ(inhalt(jetzt, pfad + ".defekt"), alt);
        EXPECT_NE(inhalt(jetzt, pfad).value_or("").find("NEU"), std::string::npos) << inhalt(jetzt, pfad).value_or("");
        EXPECT_TRUE(geschrieben);
      } else {
        EXPECT_EQ(inhalt(jetzt, pfad), alt);
        EXPECT_EQ(inhalt(jetzt, pfad + ".defekt"), std::nullopt);
        EXPECT_NE(fehler->find("wird nicht überschrieben"), std::string::npos) << *fehler;
        EXPECT_TRUE(!geschrieben || s.name == "replay memory");
      }
    }
  }
}

// On the real disk: a folder where the outbox file should be cannot be read as a file.
TEST(DauerDatei, OrdnerStattDateiWirdBeiseitegestellt) {
  test::TempOrdner ordner;
  const auto datei = ordner / "ausgangskorb-k.json";
  fs::create_directories(datei / "drin");
  Ausgangskorb k(datei, std::make_shared<FakeUhr>());
  ASSERT_TRUE(k.ladeFehler());
  EXPECT_TRUE(fs::is_directory(ordner / "ausgangskorb-k.json.defekt" / "drin"));
  EXPECT_TRUE(k.ablegenVorVersand("j", "/p", "{}").gesichert);
  EXPECT_EQ(Ausgangskorb(datei, std::make_shared<FakeUhr>()).alle().size(), 1u);
}

// The outbox says whether its file holds a report; a report it could not save stays in memory.
TEST(DauerDatei, AblageSagtObDieDateiDenBerichtHaelt) {
  const std::string pfad = (kOrdner / "ausgangskorb-k.json").string();
  struct Fall {
    std::string name;
    Aufruf aufruf;
    bool ordner;  // the call on the folder, not on the file
    int fehler;
  } faelle[] = {
      {"disk full", Aufruf::schreiben, false, ENOSPC},
      {"fsync of the data fails", Aufruf::syncen, false, EIO},
      {"rename fails", Aufruf::umbenennen, false, EIO},
      {"fsync of the folder fails", Aufruf::syncen, true, EIO},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    auto ds = std::make_shared<SpeicherDateisystem>(SpeicherDateisystem::Abbild{{}, {kOrdner.string()}});
    Ausgangskorb k(pfad, std::make_shared<FakeUhr>(), ds);
    EXPECT_TRUE(k.ablegenVorVersand("a", "/a", "{}").gesichert);
    ds->stoerung([&](Aufruf a, const std::string& p) {
      const bool trifft = f.ordner ? p == kOrdner.string() : p.find("ausgangskorb-k.json") != std::string::npos;
      return a == f.aufruf && trifft ? f.fehler : 0;
    });
    EXPECT_FALSE(k.ablegenVorVersand("b", "/b", "{}").gesichert);
    EXPECT_EQ(k.alle().size(), 2u);
    ds->stoerung(nullptr);
    // The durable file holds only what was saved before.
    EXPECT_EQ(Ausgangskorb(pfad, std::make_shared<FakeUhr>(), std::make_shared<SpeicherDateisystem>(ds->nurSicher())).alle().size(),
              1u);
    EXPECT_TRUE(k.ablegenVorVersand("c", "/c", "{}").gesichert);
  }
}

}  // namespace
}  // namespace pontivo
