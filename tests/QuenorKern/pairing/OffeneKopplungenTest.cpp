/*
 * Checks the store of open pairings, which keeps one entry per base address until its expiry time
 * and optionally mirrors the entries to a JSON file. The tests drive it with a fake clock and
 * compare both what the object returns and what the file holds, building a second object on the
 * same path to stand for a restart.
 */
#include "QuenorKern/pairing/OffeneKopplungen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fakes/FakeUhr.h"
#include "support/TempOrdner.h"

namespace pontivo {
namespace {

using test::FakeUhr;
using test::leseDatei;
using test::schreibeDatei;
using test::TempOrdner;

constexpr std::int64_t jetzt = 1'700'000'000;

OffeneKopplung o(std::string base, std::int64_t ablauf, std::string code = "C1") {
  return {std::move(base), std::move(code), "poll", "lokal", ablauf};
}

// 9999 marks a file that is not a JSON list; the tests expect small counts, so it makes them fail
// visibly.
std::size_t eintraegeInDatei(const std::filesystem::path& p) {
  const auto w = JSONWert::parse(leseDatei(p));
  return w && w->alsListe() ? w->alsListe()->size() : 9999;
}

TEST(OffeneKopplungen, AblaufIstExklusiv) {
  auto uhr = std::make_shared<FakeUhr>(jetzt);
  OffeneKopplungen s(std::nullopt, uhr);
  // An entry whose expiry equals the current second is already gone, while one second more keeps
  // it. Advancing the clock by that second removes the other one too.
  s.setzen(o("https://jetzt", jetzt));
  s.setzen(o("https://spaeter", jetzt + 1));
  const auto alle = s.alle();
  ASSERT_EQ(alle.size(), 1u);
  EXPECT_EQ(alle[0].base, "https://spaeter");
  uhr->vorstellen(std::chrono::seconds(1));
  EXPECT_FALSE(s.fuer("https://spaeter"));
}

TEST(OffeneKopplungen, SetzenErsetztGleicheBaseUndFuerVergleichtTextGenau) {
  TempOrdner t;
  const auto pfad = t / "offene-kopplungen.json";
  OffeneKopplungen s(pfad, std::make_shared<FakeUhr>(jetzt));
  s.setzen(o("https://a", jetzt + 60, "alt"));
  s.setzen(o("https://b", jetzt + 60));
  s.setzen(o("https://a", jetzt + 90, "neu"));
  const auto alle = s.alle();
  ASSERT_EQ(alle.size(), 2u);
  EXPECT_EQ(alle[1], o("https://a", jetzt + 90, "neu"));
  EXPECT_EQ(s.fuer("https://a")->code, "neu");
  EXPECT_FALSE(s.fuer("https://A"));
  EXPECT_FALSE(s.fuer("https://a/"));
  // Survives a restart, the tokens included.
  EXPECT_EQ(OffeneKopplungen(pfad, std::make_shared<FakeUhr>(jetzt)).alle(), alle);
}

TEST(OffeneKopplungen, DateiIstNurFuerDenBesitzerLesbar) {
  TempOrdner t;
  const auto pfad = t / "offene-kopplungen.json";
  const mode_t alt = ::umask(0);  // even a careless umask must not open the tokens to others
  OffeneKopplungen s(pfad, std::make_shared<FakeUhr>(jetzt));
  s.setzen(o("https://a", jetzt + 60));
  ::umask(alt);
  struct stat st {};
  ASSERT_EQ(::stat(pfad.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(OffeneKopplungen, LadenVerwirftAbgelaufeneUndSchreibtNeu) {
  TempOrdner t;
  const auto pfad = t / "offene-kopplungen.json";
  {
    OffeneKopplungen s(pfad, std::make_shared<FakeUhr>(jetzt));
    s.setzen(o("https://a", jetzt + 10));
  }
  // The clock stands exactly on the expiry, so loading drops the entry and must also rewrite the
  // file, or the tokens would stay on disk.
  OffeneKopplungen spaeter(pfad, std::make_shared<FakeUhr>(jetzt + 10));
  EXPECT_TRUE(spaeter.alle().empty());
  EXPECT_EQ(leseDatei(pfad), "[]");
}

TEST(OffeneKopplungen, EntfernenSchreibtAuchOhneTreffer) {
  TempOrdner t;
  const auto pfad = t / "offene-kopplungen.json";
  OffeneKopplungen s(pfad, std::make_shared<FakeUhr>(jetzt));
  s.setzen(o("https://a", jetzt + 60));
  // With the file deleted, its reappearance proves that removing an unknown base still writes the
  // remaining entry.
  std::filesystem::remove(pfad);
  s.entfernen("https://zzz");
  EXPECT_EQ(eintraegeInDatei(pfad), 1u);
  s.entfernen("https://a");
  EXPECT_EQ(leseDatei(pfad), "[]");
}

TEST(OffeneKopplungen, KaputteEintraegeWerdenAufbewahrt) {
  TempOrdner t;
  const auto pfad = t / "offene-kopplungen.json";
  // The second entry lacks `lokalToken`, so one of the two loads. The next write would lose the
  // unreadable one, hence the unchanged copy in the ".defekt" file.
  const std::string inhalt =
      R"([{"base":"https://a","code":"c","pollToken":"p","lokalToken":"l","ablauf":1700000060},)"
      R"({"base":"https://b","code":"c","pollToken":"p","ablauf":1700000060}])";
  schreibeDatei(pfad, inhalt);
  OffeneKopplungen s(pfad, std::make_shared<FakeUhr>(jetzt));
  ASSERT_EQ(s.alle().size(), 1u);
  s.setzen(o("https://c", jetzt + 60));
  EXPECT_EQ(leseDatei(t / "offene-kopplungen.json.defekt"), inhalt);
  EXPECT_EQ(eintraegeInDatei(pfad), 2u);
}

TEST(OffeneKopplungen, OhneDateiBereinigtTrotzdem) {
  auto uhr = std::make_shared<FakeUhr>(jetzt);
  OffeneKopplungen s(std::nullopt, uhr);
  s.setzen(o("https://a", jetzt + 5));
  // Five seconds reach the expiry exactly; cleaning up has to work in memory alone.
  uhr->vorstellen(std::chrono::seconds(5));
  s.bereinigen();
  EXPECT_TRUE(s.alle().empty());
}

}  // namespace
}  // namespace pontivo
