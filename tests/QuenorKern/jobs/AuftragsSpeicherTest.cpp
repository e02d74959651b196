/*
 * Checks that the store collection gives one shared journal and one outbox per pairing key, with a
 * single jti store beside them, and that their files lie next to the given main file. Without a
 * main file the same calls must work purely in memory.
 */
#include "QuenorKern/jobs/AuftragsSpeicher.h"

#include <gtest/gtest.h>

#include "fakes/FakeUhr.h"
#include "support/TempOrdner.h"

namespace pontivo {
namespace {

TEST(AuftragsSpeicher, EineInstanzJeDateiFuerDenGanzenProzess) {
  test::TempOrdner ordner;
  AuftragsSpeicher s(ordner / "auftraege.json", std::make_shared<test::FakeUhr>());
  // A replacing run of the same pairing gets the very same stores.
  EXPECT_EQ(s.journal("aaaa"), s.journal("aaaa"));
  // Equality here means the same object, not equal content.
  EXPECT_EQ(s.ausgangskorb("aaaa"), s.ausgangskorb("aaaa"));
  EXPECT_NE(s.journal("aaaa"), s.journal("bbbb"));
  EXPECT_EQ(s.journal("aaaa")->datei(), ordner / "auftragsjournal-aaaa.jsonl");
  EXPECT_EQ(s.ausgangskorbDatei("aaaa"), ordner / "ausgangskorb-aaaa.json");

  s.journal("aaaa")->schreiben("J", 1, AuftragsJournal::Zustand::erhalten);
  s.ausgangskorb("bbbb")->ablegen("J", "/p", "{}");
  s.jti()->vormerken("aaaa", "J");
  EXPECT_TRUE(std::filesystem::exists(ordner / "auftragsjournal-aaaa.jsonl"));
  EXPECT_TRUE(std::filesystem::exists(ordner / "ausgangskorb-bbbb.json"));
  EXPECT_TRUE(std::filesystem::exists(ordner / "auftraege.json"));
}

TEST(AuftragsSpeicher, OhneDateiAllesImSpeicher) {
  test::TempOrdner ordner;
  const auto vorher = std::filesystem::current_path();
  // A store that wrote to a relative path would leave its file in this empty folder, where the
  // check at the end finds it.
  std::filesystem::current_path(ordner.pfad());
  {
    AuftragsSpeicher s(std::nullopt, std::make_shared<test::FakeUhr>());
    EXPECT_FALSE(s.journal("k")->datei());
    s.journal("k")->schreiben("J", 1, AuftragsJournal::Zustand::erhalten);
    s.ausgangskorb("k")->ablegen("J", "/p", "{}");
    EXPECT_TRUE(s.jti()->vormerken("k", "J"));
    // The second call for the same pair reports false, so the duplicate is noticed without a file
    // too.
    EXPECT_FALSE(s.jti()->vormerken("k", "J"));
  }
  std::filesystem::current_path(vorher);
  EXPECT_TRUE(std::filesystem::is_empty(ordner.pfad()));
}

}  // namespace
}  // namespace pontivo
