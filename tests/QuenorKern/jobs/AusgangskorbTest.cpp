/*
 * Drives the outbox for job reports through its public calls and checks what it keeps in memory
 * and what it leaves on disk. Tests either file entries through the object or write a JSON array
 * to a temporary folder first and let the constructor load it. The clock is a fake one that moves
 * only by hand, so retry pauses and entry ages can be checked to the second. Results are read back
 * from the lists the object returns, from the raw file, or through a second object opened on the
 * same file, which stands for a restart.
 */
#include "QuenorKern/jobs/Ausgangskorb.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "QuenorKern/config/JSONWert.h"
#include "fakes/FakeUhr.h"
#include "support/Dateigrenze.h"
#include "support/TempOrdner.h"

namespace pontivo {
namespace {

// Built by appending: g++ 12 warns falsely (-Wrestrict) on "x" + std::to_string(i).
std::string nummeriert(std::string_view vor, long long i) {
  std::string s(vor);
  s += std::to_string(i);
  return s;
}

using test::FakeUhr;
using test::leseDatei;
using test::schreibeDatei;
using test::TempOrdner;
using P = Ausgangskorb::Posten;

constexpr std::int64_t kJetzt = 1'700'000'000;

// Pastes pfad and body64 in unescaped, so neither may hold a quote or a backslash. The default
// body is base64 for "{}".
std::string postenJSON(const std::string& pfad, std::int64_t t, std::int64_t versuche, std::int64_t letzter,
                       const std::string& body64 = "e30=") {
  return R"({"job":"j","pfad":")" + pfad + R"(","body":")" + body64 + R"(","t":)" + std::to_string(t) +
         R"(,"versuche":)" + std::to_string(versuche) + R"(,"letzter":)" + std::to_string(letzter) + "}";
}

// Yields 0 when stat fails, so a missing file cannot pass a comparison with 0600.
mode_t modus(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(Ausgangskorb, FaelligNachVersuchenUndVerstrichenerZeit) {
  // The pause after n attempts is 5 * 2^(n-1) seconds, at most 300: three attempts give 20, six
  // give 160, and seven would give 320 but stop at 300. An entry without attempts is due even when
  // its last attempt lies in the future (-1000). A count of -1 waits zero seconds, yet still not
  // before letzter. The largest 64-bit count must hit the same limit without overflowing.
  struct Fall {
    std::int64_t versuche, vergangen;
    bool faellig;
  } faelle[] = {
      {0, -1000, true}, {1, 4, false},   {1, 5, true},     {2, 9, false},   {2, 10, true},
      {3, 19, false},   {3, 20, true},   {4, 40, true},    {5, 79, false},  {5, 80, true},
      {6, 159, false},  {6, 160, true},  {7, 299, false},  {7, 300, true},  {40, 299, false},
      {40, 300, true},  {9223372036854775807, 300, true},  {-1, 0, true},   {-1, -1, false},
      {1, -10, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(::testing::Message() << "versuche " << f.versuche << ", vergangen " << f.vergangen);
    TempOrdner ordner;
    const std::int64_t letzter = kJetzt - f.vergangen;
    schreibeDatei(ordner / "a.json", std::string("[") + postenJSON("/p", kJetzt, f.versuche, letzter) + "]");
    Ausgangskorb k(ordner / "a.json", std::make_shared<FakeUhr>(kJetzt));
    EXPECT_EQ(k.faellig(20).size(), f.faellig ? 1u : 0u);
  }
}

TEST(Ausgangskorb, ZeitenAusKaputterDateiLaufenNichtUeber) {
  TempOrdner ordner;
  // Subtracting INT64_MIN from the present time, or adding a pause to INT64_MAX, would overflow a
  // signed 64-bit value. The first stamp must still count as long past and therefore due, the
  // second as future and therefore not due.
  schreibeDatei(ordner / "a.json", std::string("[") + postenJSON("/min", kJetzt, 3, INT64_MIN) + "," +
                                       postenJSON("/max", kJetzt, 3, INT64_MAX) + "]");
  Ausgangskorb k(ordner / "a.json", std::make_shared<FakeUhr>(kJetzt));
  const auto f = k.faellig(20);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].pfad, "/min");
}

TEST(Ausgangskorb, VersuchVerdoppeltDiePause) {
  auto uhr = std::make_shared<FakeUhr>(kJetzt);
  Ausgangskorb k(std::nullopt, uhr);
  k.ablegen("j", "/p", "{}");
  EXPECT_EQ(k.faellig(20).size(), 1u);  // never tried: due at once
  // Over the nine rounds the expected pause runs 5, 10, 20, 40, 80, 160, 300, 300, 300.
  std::int64_t erwartet = 5;
  for (int versuch = 1; versuch <= 9; ++versuch) {
    SCOPED_TRACE(versuch);
    k.versucht("/p");
    EXPECT_EQ(k.alle()[0].versuche, versuch);
    EXPECT_EQ(k.alle()[0].letzter, uhr->pcZeit());
    // Stops one second short of the pause, then adds the last one, so both sides of the limit are
    // checked. The clock then stands where the next attempt is recorded.
    uhr->vorstellen(std::chrono::seconds(erwartet - 1));
    EXPECT_TRUE(k.faellig(20).empty());
    uhr->vorstellen(std::chrono::seconds(1));
    EXPECT_EQ(k.faellig(20).size(), 1u);
    erwartet = std::min<std::int64_t>(erwartet * 2, 300);
  }
}

TEST(Ausgangskorb, HoechstensZweihundertUndErsetzenNachPfad) {
  auto uhr = std::make_shared<FakeUhr>(kJetzt);
  Ausgangskorb k(std::nullopt, uhr);
  for (int i = 0; i < 200; ++i) k.ablegen(nummeriert("j", i), nummeriert("/p", i), "b");
  // Gives /p5 an attempt, so that the zeros expected after its replacement prove a reset.
  k.versucht("/p5");
  uhr->vorstellen(std::chrono::seconds(3));
  k.ablegen("neu", "/p5", "ersetzt");  // same path: old entry goes, attempts start again
  auto alle = k.alle();
  ASSERT_EQ(alle.size(), 200u);
  // The replacement moves to the end of the list and takes the new filing time. The total stays at
  // 200, so replacing pushes nobody out.
  EXPECT_EQ(alle.back(), (P{"neu", "/p5", "ersetzt", kJetzt + 3, 0, 0}));
  k.ablegen("j200", "/p200", "b");  // the 201st drops the oldest
  alle = k.alle();
  ASSERT_EQ(alle.size(), 200u);
  EXPECT_EQ(alle.front().pfad, "/p1");
  EXPECT_EQ(alle.back().pfad, "/p200");
  EXPECT_EQ(k.faellig(20).size(), 20u);
  // Due entries come in filing order: /p0 was dropped, so /p1 leads.
  EXPECT_EQ(k.faellig(20).front().pfad, "/p1");
  EXPECT_TRUE(k.faellig(0).empty());
  EXPECT_EQ(k.alle(), alle);  // listing changes nothing
}

TEST(Ausgangskorb, DateiUeberlebtNeustartMitModus0600) {
  TempOrdner ordner;
  const auto datei = ordner / "neu" / "ausgangskorb-k.json";
  // Holds a zero byte, bytes that are not valid UTF-8, and a quote, none of which could stand raw
  // in a JSON string. The length of 5 is needed because the constructor would otherwise stop at
  // the zero byte.
  const std::string binaer("\x00\xff\x80{\"", 5);
  {
    Ausgangskorb k(datei, std::make_shared<FakeUhr>(kJetzt));
    EXPECT_TRUE(k.alle().empty());
    // Opening an outbox creates nothing. The folder "neu" does not exist yet either and has to
    // appear with the first save.
    EXPECT_FALSE(std::filesystem::exists(datei));
    k.ablegen("j1", "/hardware/v1/auftrag/j1/ergebnis", binaer);
    k.ablegen("j2", "/b", "{}");
    k.versucht("/b");
  }
  EXPECT_EQ(modus(datei), 0600u);
  auto gelesen = JSONWert::parse(leseDatei(datei));
  ASSERT_TRUE(gelesen && gelesen->alsListe());
  // Pins the stored form of an entry. Both times equal kJetzt because the clock did not move
  // between filing and attempt.
  EXPECT_EQ((*gelesen->alsListe())[1],
            JSONWert(JSONWert::Objekt{{"job", "j2"}, {"pfad", "/b"}, {"body", "e30="}, {"t", JSONWert(kJetzt)},
                                      {"versuche", 1}, {"letzter", JSONWert(kJetzt)}}));
  // The clock is 60 seconds further on, so the times compared below can only come from the file.
  Ausgangskorb wieder(datei, std::make_shared<FakeUhr>(kJetzt + 60));
  EXPECT_EQ(wieder.alle(), (std::vector<P>{{"j1", "/hardware/v1/auftrag/j1/ergebnis", binaer, kJetzt, 0, 0},
                                            {"j2", "/b", "{}", kJetzt, 1, kJetzt}}));
}

TEST(Ausgangskorb, LadenVerwirftAltesUndSchreibtNichtNeu) {
  TempOrdner ordner;
  const auto datei = ordner / "a.json";
  // The entry filed now proves the age of the others.
  const std::string inhalt = std::string("[") + postenJSON("/grenze", kJetzt - 604'800, 0, 0) + "," +
                             postenJSON("/alt", kJetzt - 604'801, 0, 0) + "," + postenJSON("/neu", kJetzt, 0, 0) + "]";
  schreibeDatei(datei, inhalt);
  Ausgangskorb k(datei, std::make_shared<FakeUhr>(kJetzt));
  // The limit is 7 * 86,400 = 604,800 seconds. An entry of exactly that age stays, and one a
  // second older goes.
  ASSERT_EQ(k.alle().size(), 2u);
  EXPECT_EQ(k.alle()[0].pfad, "/grenze");
  // Dropping an aged entry on load leaves the file as it was until the next save. Age is also no
  // damage, so no .defekt copy appears.
  EXPECT_EQ(leseDatei(datei), inhalt);
  EXPECT_FALSE(std::filesystem::exists(ordner / "a.json.defekt"));
  k.erledigt("/nicht-da");  // nothing removed: no save
  EXPECT_EQ(leseDatei(datei), inhalt);
  k.erledigt("/grenze");
  k.erledigt("/neu");
  // The save that follows a real removal writes the list from memory, which takes the aged entry
  // out of the file too.
  EXPECT_EQ(leseDatei(datei), "[]");
}

// The wall clock alone proves nothing about an entry's age: it may have jumped ahead, or the
// computer was off. An entry goes only when the file itself shows seven days since it was filed: a
// later attempt or a later entry.
TEST(Ausgangskorb, AlterNachDemWasDieDateiBelegt) {
  constexpr std::int64_t tag = 86'400;
  // The age a file proves runs from an entry's t to the latest stamp that counts as evidence. In
  // the first case /b is shown to be only 100 seconds old, although the clock reads 30 days later.
  // In the second, the entry's own last attempt came 604,801 seconds after filing, so it goes. In
  // the last, the file shows ten days for /alt but the clock only five, so it stays.
  struct Fall {
    const char* name;
    std::string inhalt;
    std::int64_t uhr;
    std::vector<std::string> bleiben;
  } faelle[] = {
      {"uhrSpringtEinenMonatVor",
       std::string("[") + postenJSON("/a", kJetzt, 0, 0) + "," + postenJSON("/b", kJetzt - 100, 3, kJetzt - 50) + "]",
       kJetzt + 30 * tag, {"/a", "/b"}},
      {"siebenTageVersucht", std::string("[") + postenJSON("/a", kJetzt - 7 * tag - 1, 9, kJetzt) + "]", kJetzt + 30 * tag,
       {}},
      {"sechsTageVersucht", std::string("[") + postenJSON("/a", kJetzt - 6 * tag, 9, kJetzt) + "]", kJetzt + 30 * tag,
       {"/a"}},
      {"spaeterAbgelegterBelegt",
       std::string("[") + postenJSON("/alt", kJetzt - 7 * tag - 1, 0, 0) + "," + postenJSON("/grenze", kJetzt - 7 * tag, 0, 0) + "," +
           postenJSON("/neu", kJetzt, 0, 0) + "]",
       kJetzt + 30 * tag, {"/grenze", "/neu"}},
      // Both the file and the clock must show the age: a clock set back keeps what it finds young.
      {"uhrZurueck", std::string("[") + postenJSON("/alt", kJetzt - 10 * tag, 0, 0) + "," + postenJSON("/neu", kJetzt, 0, 0) + "]",
       kJetzt - 5 * tag, {"/alt", "/neu"}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TempOrdner ordner;
    schreibeDatei(ordner / "a.json", f.inhalt);
    Ausgangskorb k(ordner / "a.json", std::make_shared<FakeUhr>(f.uhr));
    std::vector<std::string> pfade;
    for (const auto& p : k.alle()) pfade.push_back(p.pfad);
    EXPECT_EQ(pfade, f.bleiben);
  }
}

TEST(Ausgangskorb, UnlesbaresWirdAufgehobenUndEinzelnVerworfen) {
  // A bad entry costs only itself, while text that does not parse as an array costs the whole
  // list, even the complete entry in "kaputt". Base64 without its padding ("e30") counts as bad.
  struct Fall {
    const char* name;
    std::string inhalt;
    std::vector<std::string> pfade;  // entries kept
  } faelle[] = {
      {"ohneLetzter", std::string("[") + postenJSON("/a", kJetzt, 0, 0) + R"(,{"job":"j","pfad":"/b","body":"","t":1,"versuche":0}])", {"/a"}},
      {"bodyKeinBase64", std::string("[") + postenJSON("/a", kJetzt, 0, 0, "e30") + "," + postenJSON("/b", kJetzt, 0, 0) + "]", {"/b"}},
      {"bodyFalschesZeichen", std::string("[") + postenJSON("/a", kJetzt, 0, 0, "e3!=") + "]", {}},
      {"versucheAlsText", std::string("[") + postenJSON("/a", kJetzt, 0, 0) + R"(,{"job":"j","pfad":"/b","body":"","t":1,"versuche":"1","letzter":0}])", {"/a"}},
      {"keinArray", R"({"job":"j"})", {}},
      {"kaputt", std::string("[") + postenJSON("/a", kJetzt, 0, 0), {}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TempOrdner ordner;
    const auto datei = ordner / "a.json";
    schreibeDatei(datei, f.inhalt);
    Ausgangskorb k(datei, std::make_shared<FakeUhr>(kJetzt));
    std::vector<std::string> pfade;
    for (const auto& p : k.alle()) pfade.push_back(p.pfad);
    EXPECT_EQ(pfade, f.pfade);
    // One bad entry is enough to keep a byte-for-byte copy of the whole file. In the cases where
    // /b has a t of 1, it would also be too old, so this copy is what shows that it was rejected
    // as malformed.
    EXPECT_EQ(leseDatei(ordner / "a.json.defekt"), f.inhalt);
    k.ablegen("n", "/n", "x");
    EXPECT_EQ(leseDatei(ordner / "a.json.defekt"), f.inhalt);  // the copy survives the overwrite
    // Reopening finds the surviving entries plus the one just filed, so the new file is readable
    // again.
    EXPECT_EQ(Ausgangskorb(datei, std::make_shared<FakeUhr>(kJetzt)).alle().size(), f.pfade.size() + 1);
  }
}

TEST(Ausgangskorb, OhneDateiKeinZugriffAufDieFestplatte) {
  TempOrdner ordner;
  const auto vorher = std::filesystem::current_path();
  // Makes the empty folder the working directory, so a stray write under a relative name would
  // show up there.
  std::filesystem::current_path(ordner.pfad());
  {
    Ausgangskorb k(std::nullopt, std::make_shared<FakeUhr>(kJetzt));
    k.ablegen("j", "/p", "b");
    k.versucht("/p");
    k.erledigt("/p");
  }
  // The working directory belongs to the whole process, so it has to be restored for later tests
  // and before the folder is removed.
  std::filesystem::current_path(vorher);
  EXPECT_TRUE(std::filesystem::is_empty(ordner.pfad()));
}

TEST(Ausgangskorb, SchreibfehlerLaesstDieAlteDateiUndSetztDenModus) {
  TempOrdner ordner;
  const auto datei = ordner / "a.json";
  Ausgangskorb k(datei, std::make_shared<FakeUhr>(kJetzt));
  k.ablegen("j", "/p", "b");
  const std::string vorher = leseDatei(datei);
  ::chmod(datei.c_str(), 0644);
  {
    // The limit equals the size of the present file and holds until the end of this block, so
    // saves work again afterwards.
    test::Dateigrenze grenze(vorher.size());  // the longer list cannot be written
    k.ablegen("j2", "/q", "c");
  }
  EXPECT_EQ(k.alle().size(), 2u);  // memory stays the truth
  EXPECT_EQ(leseDatei(datei), vorher);
  // The mode was loosened to 0644 above. It is back to 0600 although the save failed and the
  // content is still the old one.
  EXPECT_EQ(modus(datei), 0600u);
  for (const auto& e : std::filesystem::directory_iterator(ordner.pfad()))
    EXPECT_EQ(e.path().filename(), "a.json") << "temporary file left behind";
  k.versucht("/q");  // the next save carries both
  EXPECT_EQ(Ausgangskorb(datei, std::make_shared<FakeUhr>(kJetzt)).alle(), k.alle());
}

TEST(Ausgangskorb, UnterwegsWirdNichtDoppeltGesendet) {
  TempOrdner ordner;
  const auto datei = ordner / "a.json";
  auto uhr = std::make_shared<FakeUhr>(kJetzt);
  Ausgangskorb k(datei, uhr);
  // The mark stands for this one filing, not for its path, which is what lets late results be told
  // apart below.
  const auto marke = k.ablegenVorVersand("j", "/p", "erst");
  EXPECT_TRUE(k.faellig(20).empty());  // the pass leaves it to its sender
  EXPECT_TRUE(k.abholen(20).empty());
  // Filed before the first attempt: a crash now still finds it, free to send.
  EXPECT_EQ(Ausgangskorb(datei, uhr).faellig(20).size(), 1u);
  // Ends the claim without counting an attempt, so the entry is due at once instead of after 5
  // seconds.
  k.freigeben(marke);  // first attempt failed: counts as never tried
  ASSERT_EQ(k.faellig(20).size(), 1u);
  EXPECT_EQ(k.faellig(20)[0].versuche, 0);

  const auto sendungen = k.abholen(20);
  ASSERT_EQ(sendungen.size(), 1u);
  EXPECT_TRUE(k.abholen(20).empty());  // claimed by the pass
  // Meanwhile the job files a newer report for the same path.
  const auto neu = k.ablegenVorVersand("j", "/p", "zweit");
  // This mark belongs to the replaced filing. Removing by path here would delete the newer report
  // unsent.
  k.erledigt(sendungen[0].marke);  // the pass's old report was delivered
  ASSERT_EQ(k.alle().size(), 1u);
  EXPECT_EQ(k.alle()[0].body, "zweit");  // the newer report is not lost
  // An outdated mark must not charge an attempt to the newer report either.
  k.versucht(sendungen[0].marke);
  EXPECT_EQ(k.alle()[0].versuche, 0);
  // With the current mark the attempt counts, and the claim ends as well: after the 5-second pause
  // the entry can be fetched again.
  k.versucht(neu);
  EXPECT_EQ(k.alle()[0].versuche, 1);
  EXPECT_TRUE(k.faellig(20).empty());
  uhr->vorstellen(std::chrono::seconds(5));
  const auto wieder = k.abholen(20);
  ASSERT_EQ(wieder.size(), 1u);
  k.erledigt(wieder[0].marke);
  EXPECT_TRUE(k.alle().empty());
}

}  // namespace
}  // namespace pontivo
