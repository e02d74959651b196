/*
 * Checks how the journal of job states behaves in memory, on disk and after damage. A test
 * typically builds a journal on a fake clock, with a file in a temporary folder or with none,
 * feeds it through schreiben or a prepared file, and then compares the entries it holds with the
 * bytes on disk. Persistence is shown by opening a second journal on the same path, because a
 * journal reads its file when it is constructed. Expected file contents mostly come from the
 * journal's own line writer, so the literal strings in ZeileUndRueckweg are what ties the other
 * tests to the real format.
 */
#include "QuenorKern/jobs/AuftragsJournal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fakes/FakeUhr.h"
#include "support/Dateigrenze.h"
#include "support/TempOrdner.h"

namespace pontivo {
namespace {

using test::FakeUhr;
using test::leseDatei;
using test::schreibeDatei;
using test::TempOrdner;
using Z = AuftragsJournal::Zustand;
using E = AuftragsJournal::Eintrag;

// Some raw JSON lines below spell this value out as 1700000000, so a change here must be made
// there too.
constexpr std::int64_t kJetzt = 1'700'000'000;

// Each call makes a separate clock. A test that moves time has to keep the pointer it handed to
// the journal, as UnklareAeltesteZuerst does.
std::shared_ptr<FakeUhr> uhr() { return std::make_shared<FakeUhr>(kJetzt); }

// The journal's own zeile ends without a newline; it is added here so that the pieces can be
// joined into a file's content.
std::string zeile(const E& e) { return AuftragsJournal::zeile(e) + "\n"; }

TEST(AuftragsJournal, OhneDateiNurImSpeicher) {
  // Without a path schreiben still returns true: success means that nothing failed, not that
  // something reached a disk.
  AuftragsJournal j(std::nullopt, uhr());
  EXPECT_TRUE(j.schreiben("a", 1, Z::erhalten));
  EXPECT_TRUE(j.schreiben("a", 1, Z::uebergeben, "cups-7", "SO-1"));
  EXPECT_EQ(j.stand("a", 1), (E{"a", 1, Z::uebergeben, kJetzt, "cups-7", "SO-1"}));
  // The question is asked on behalf of job "b". Job "a" was handed over with SO-1, so the number
  // counts as used by another job.
  EXPECT_TRUE(j.uebergebenMit("SO-1", "b"));
}

TEST(AuftragsJournal, ZeileUndRueckweg) {
  // Empty optional members are left out rather than written as null or "", and the members come
  // out in alphabetical order.
  EXPECT_EQ(AuftragsJournal::zeile({"J-1", 1, Z::erhalten, 5, {}, {}}), R"({"job":"J-1","nr":1,"t":5,"z":"erhalten"})");
  EXPECT_EQ(AuftragsJournal::zeile({"J-1", 1, Z::uebergeben, 5, "lp/3", "A1"}),
            R"({"anr":"A1","job":"J-1","nr":1,"spool":"lp/3","t":5,"z":"uebergeben"})");
  // Any member order, escaped slashes and unknown members are read.
  EXPECT_EQ(AuftragsJournal::zeileLesen(R"({"z":"quittiert","t":9,"x":[1],"nr":2,"job":"q","spool":"a\/b"})"),
            (E{"q", 2, Z::quittiert, 9, "a/b", {}}));
  // In order: state missing, state unknown, number given as text, fractional time, job given as a
  // number, an array instead of an object, and no JSON. Wrong types are refused, not converted.
  for (const char* schlecht : {R"({"job":"q","nr":1,"t":9})", R"({"job":"q","nr":1,"t":9,"z":"gedruckt"})",
                               R"({"job":"q","nr":"1","t":9,"z":"erhalten"})", R"({"job":"q","nr":1,"t":9.5,"z":"erhalten"})",
                               R"({"job":5,"nr":1,"t":9,"z":"erhalten"})", "[]", "kein json"}) {
    SCOPED_TRACE(schlecht);
    EXPECT_FALSE(AuftragsJournal::zeileLesen(schlecht));
  }
}

TEST(AuftragsJournal, NeueDateiMitModus0600UndEineZeileJeSchreiben) {
  TempOrdner ordner;
  // The folder "unter" does not exist yet; the journal has to create it before its first line.
  const auto datei = ordner / "unter" / "auftragsjournal-k.jsonl";
  AuftragsJournal j(datei, uhr());
  ASSERT_TRUE(j.schreiben("a", 1, Z::erhalten));
  ASSERT_TRUE(j.schreiben("a", 1, Z::start_bestaetigt));
  struct stat st {};
  ASSERT_EQ(::stat(datei.c_str(), &st), 0);
  // The mask drops the file type bits that stat puts in the same field, leaving the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(leseDatei(datei), zeile({"a", 1, Z::erhalten, kJetzt, {}, {}}) + zeile({"a", 1, Z::start_bestaetigt, kJetzt, {}, {}}));
}

TEST(AuftragsJournal, LadenVerwirftUnlesbaresUndAltesUndSchreibtNeu) {
  TempOrdner ordner;
  const auto datei = ordner / "j.jsonl";
  const E gut{"gut", 1, Z::uebergeben, kJetzt - 10, "s", "n"};
  // Exactly as old as the retention time and therefore kept; the entry "alt" below is one second
  // older and goes. The age is measured from the newest readable line, here "z" at kJetzt.
  const E grenze{"grenze", 1, Z::erhalten, kJetzt - AuftragsJournal::aufbewahren, {}, {}};
  const std::string inhalt = "kein json\n" + zeile({"z", 1, Z::erhalten, kJetzt, {}, {}}).replace(0, 0, "") +
                             R"({"job":"x","nr":1,"t":1700000000,"z":"gedruckt"})" "\n" +
                             zeile({"alt", 1, Z::erhalten, kJetzt - AuftragsJournal::aufbewahren - 1, {}, {}}) +
                             "\n" + zeile(grenze) + zeile(gut);
  schreibeDatei(datei, inhalt);
  AuftragsJournal j(datei, uhr());
  const std::vector<E> erwartet{{"z", 1, Z::erhalten, kJetzt, {}, {}}, grenze, gut};
  EXPECT_EQ(j.eintraege(), erwartet);
  // The rewritten file holds the three survivors in their old order, without the blank line.
  EXPECT_EQ(leseDatei(datei), zeile(erwartet[0]) + zeile(grenze) + zeile(gut));
  std::filesystem::path defekt = datei;
  defekt += ".defekt";
  // The copy is the whole file as it was found, readable and expired lines included, not just the
  // rejected ones.
  EXPECT_EQ(leseDatei(defekt), inhalt);  // what could not be read is kept for a person to look at
}

TEST(AuftragsJournal, NurAltesWirdOhneDefektKopieEntfernt) {
  TempOrdner ordner;
  const auto datei = ordner / "j.jsonl";
  // The second line is needed: it is the later entry that proves the first one old. With each line
  // readable, the file is shortened but no copy is set aside.
  schreibeDatei(datei, zeile({"alt", 1, Z::quittiert, 5, {}, {}}) + zeile({"neu", 1, Z::erhalten, kJetzt, {}, {}}));
  AuftragsJournal j(datei, uhr());
  EXPECT_EQ(leseDatei(datei), zeile({"neu", 1, Z::erhalten, kJetzt, {}, {}}));
  EXPECT_FALSE(std::filesystem::exists(ordner / "j.jsonl.defekt"));
}

// The wall clock alone proves nothing about a line's age: it may have jumped ahead, or the computer
// was off. A line goes only when a later line of the same file is seven days newer, and a job whose
// hand-over was cut off stays until restart recovery has settled it.
TEST(AuftragsJournal, AlterNachDemWasDieDateiBelegt) {
  constexpr std::int64_t tag = 86'400;
  const E a1{"a", 1, Z::erhalten, kJetzt, {}, {}};
  const E a2{"a", 1, Z::uebergeben, kJetzt, "s", "SO-1"};
  const E alt{"alt", 1, Z::quittiert, kJetzt - 7 * tag - 1, {}, {}};
  // Nine days old and so past the limit, but its newest state is a begun hand-over, which exempts
  // it from ageing.
  const E offen{"offen", 1, Z::uebergabe_begonnen, kJetzt - 9 * tag, {}, {}};
  const E grenze{"grenze", 1, Z::quittiert, kJetzt - 7 * tag, {}, {}};
  struct Fall {
    const char* name;
    std::vector<E> datei;
    // The clock alone must not decide. Thirty days ahead, a1 and a2 look expired, yet no line in
    // their file is newer than they are, so both stay.
    std::int64_t uhr;
    std::vector<E> bleiben;
  } faelle[] = {
      {"uhrSpringtEinenMonatVor", {a1, a2}, kJetzt + 30 * tag, {a1, a2}},
      {"spaetereZeileBelegt", {offen, alt, grenze, a1, a2}, kJetzt + 30 * tag, {offen, grenze, a1, a2}},
      // Both the file and the clock must show the age: a clock set back keeps what it finds young.
      {"uhrZurueck", {offen, a1, a2}, kJetzt - 5 * tag, {offen, a1, a2}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TempOrdner ordner;
    std::string inhalt;
    for (const auto& e : f.datei) inhalt += zeile(e);
    schreibeDatei(ordner / "j.jsonl", inhalt);
    AuftragsJournal j(ordner / "j.jsonl", std::make_shared<FakeUhr>(f.uhr));
    EXPECT_EQ(j.eintraege(), f.bleiben);
    EXPECT_EQ(j.stand("a", 1), a2);
    // Losing a2 would make this false, and the order number SO-1 would no longer be recognised as
    // already handed over.
    EXPECT_TRUE(j.uebergebenMit("SO-1", "b"));
  }
}

TEST(AuftragsJournal, GueltigeDateiBleibtUnberuehrt) {
  TempOrdner ordner;
  const auto datei = ordner / "j.jsonl";
  // A foreign but valid member order and an escaped slash: a rewrite would change these bytes.
  const std::string inhalt = R"({"z":"uebergeben","job":"a","nr":1,"t":1700000000,"spool":"p\/1"})" "\n";
  schreibeDatei(datei, inhalt);
  AuftragsJournal j(datei, uhr());
  // The escape is resolved in memory while the file keeps it, so the byte comparison below shows
  // that loading alone does not rewrite a file without expired or unreadable lines.
  EXPECT_EQ(j.stand("a", 1)->spool, "p/1");
  EXPECT_EQ(leseDatei(datei), inhalt);
}

TEST(AuftragsJournal, StandIstDerNeuesteEintrag) {
  AuftragsJournal j(std::nullopt, uhr());
  j.schreiben("a", 1, Z::erhalten);
  j.schreiben("b", 1, Z::uebergabe_begonnen);
  j.schreiben("a", 1, Z::start_bestaetigt);
  j.schreiben("a", 2, Z::verworfen);
  // Job and number together form the key: the later "verworfen" of number 2 leaves number 1 at its
  // own last state.
  EXPECT_EQ(j.stand("a", 1)->z, Z::start_bestaetigt);
  EXPECT_EQ(j.stand("a", 2)->z, Z::verworfen);
  EXPECT_FALSE(j.stand("c", 1));
  EXPECT_FALSE(j.stand("b", 2));
}

TEST(AuftragsJournal, UebergebenMit) {
  struct Fall {
    const char* name;
    std::vector<E> eintraege;
    // True needs three things at once: another job, exactly the same order number including case,
    // and a state of handed over or later. A begun hand-over does not count.
    bool erwartet;
  } faelle[] = {
      {"andererAuftragUebergeben", {{"x", 1, Z::uebergeben, 1, "s", "N1"}}, true},
      {"andererAuftragQuittiert", {{"x", 1, Z::quittiert, 1, {}, "N1"}}, true},
      {"andererAuftragErgebnis", {{"x", 1, Z::ergebnis_gesendet, 1, {}, "N1"}}, true},
      {"derselbeAuftrag", {{"a", 1, Z::uebergeben, 1, "s", "N1"}}, false},
      {"nurBegonnen", {{"x", 1, Z::uebergabe_begonnen, 1, {}, "N1"}}, false},
      {"nurErhalten", {{"x", 1, Z::erhalten, 1, {}, "N1"}}, false},
      {"andereNummer", {{"x", 1, Z::uebergeben, 1, "s", "N2"}}, false},
      {"grossKlein", {{"x", 1, Z::uebergeben, 1, "s", "n1"}}, false},
      {"ohneNummer", {{"x", 1, Z::uebergeben, 1, "s", {}}}, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TempOrdner ordner;
    std::string inhalt;
    for (const auto& e : f.eintraege) inhalt += zeile(e);
    schreibeDatei(ordner / "j.jsonl", inhalt);
    // The clock stands at 1, the same second as the entries, so age plays no part in these cases.
    AuftragsJournal j(ordner / "j.jsonl", std::make_shared<FakeUhr>(1));
    EXPECT_EQ(j.uebergebenMit("N1", "a"), f.erwartet);
  }
}

TEST(AuftragsJournal, UnklareAeltesteZuerst) {
  auto u = uhr();
  AuftragsJournal j(std::nullopt, u);
  j.schreiben("spaet", 1, Z::erhalten);
  // "spaet" gets its begun hand-over at kJetzt + 5. The time of that entry decides its place in
  // the list, not the earlier "erhalten".
  u->vorstellen(std::chrono::seconds(5));
  j.schreiben("spaet", 1, Z::uebergabe_begonnen);
  j.schreiben("gedruckt", 1, Z::uebergabe_begonnen);
  j.schreiben("gedruckt", 1, Z::uebergeben);
  // A begun hand-over is settled by any later state shown here: "gedruckt" moved on to handed over
  // and "zurueck" went back to received, so neither is listed.
  j.schreiben("zurueck", 1, Z::uebergabe_begonnen);
  j.schreiben("zurueck", 1, Z::erhalten);
  // Setting the clock back makes the order of writing differ from the order of time: "frueh" is
  // written after "spaet" but must be listed before it.
  u->setzeSekunden(kJetzt - 100);
  j.schreiben("frueh", 1, Z::uebergabe_begonnen);
  u->setzeSekunden(kJetzt + 5);
  j.schreiben("gleichzeitig", 1, Z::uebergabe_begonnen);
  const auto unklar = j.unklare();
  ASSERT_EQ(unklar.size(), 3u);
  EXPECT_EQ(unklar[0].job, "frueh");
  EXPECT_EQ(unklar[1].job, "spaet");  // same second: written first, listed first
  EXPECT_EQ(unklar[2].job, "gleichzeitig");
}

// A crash can cut the file at any byte. Loading must keep exactly the complete lines before the
// cut, and the next line written must not be glued to the torn rest.
TEST(AuftragsJournal, AbbruchAnJederStelleVerliertNurDasEnde) {
  const std::vector<E> alle{{"a", 1, Z::erhalten, kJetzt, {}, {}},
                            {"a", 1, Z::uebergabe_begonnen, kJetzt, {}, {}},
                            {"a", 1, Z::uebergeben, kJetzt, "cups-12", "SO-9"}};
  std::string voll;
  for (const auto& e : alle) voll += zeile(e);
  TempOrdner ordner;
  // The bound is inclusive: length 0 is an empty file and the last round is the uncut one.
  for (std::size_t laenge = 0; laenge <= voll.size(); ++laenge) {
    SCOPED_TRACE(laenge);
    // A file of its own per length keeps lines and set-aside copies of one round out of the next.
    const auto datei = ordner / (std::string("j") + std::to_string(laenge) + ".jsonl");
    schreibeDatei(datei, voll.substr(0, laenge));
    std::vector<E> gelesen;
    {
      AuftragsJournal j(datei, uhr());
      gelesen = j.eintraege();
      // This must stop the test first: std::equal takes its length from gelesen and would
      // otherwise read past the end of alle. The comparison asks for a prefix, so it holds whether
      // or not a cut just before a newline leaves a readable line.
      ASSERT_LE(gelesen.size(), alle.size());
      EXPECT_TRUE(std::equal(gelesen.begin(), gelesen.end(), alle.begin()));
      ASSERT_TRUE(j.schreiben("b", 1, Z::erhalten));
    }
    AuftragsJournal wieder(datei, uhr());
    auto erwartet = gelesen;
    erwartet.push_back({"b", 1, Z::erhalten, kJetzt, {}, {}});
    // If "b" had been glued to the torn rest, both would be unreadable now and the last entry
    // would be missing.
    EXPECT_EQ(wieder.eintraege(), erwartet);
  }
}

// The same without a reload in between: a torn line left by a failed write of this process.
TEST(AuftragsJournal, AnhaengenNachAbgerissenerZeileBeginntNeueZeile) {
  TempOrdner ordner;
  const auto datei = ordner / "j.jsonl";
  AuftragsJournal j(datei, uhr());
  ASSERT_TRUE(j.schreiben("a", 1, Z::erhalten));
  {
    std::string inhalt = leseDatei(datei);
    // The file changes behind the open journal, so schreiben has to look at how the file really
    // ends; what it remembers of its own last write would mislead it.
    schreibeDatei(datei, inhalt + R"({"job":"kaputt","nr")");
  }
  ASSERT_TRUE(j.schreiben("a", 1, Z::uebergabe_begonnen));
  AuftragsJournal wieder(datei, uhr());
  EXPECT_EQ(wieder.eintraege(), (std::vector<E>{{"a", 1, Z::erhalten, kJetzt, {}, {}},
                                                 {"a", 1, Z::uebergabe_begonnen, kJetzt, {}, {}}}));
}

TEST(AuftragsJournal, SchreibfehlerMeldetFalschUndBehaeltDenEintrag) {
  TempOrdner ordner;
  const auto datei = ordner / "j.jsonl";
  AuftragsJournal j(datei, uhr());
  ASSERT_TRUE(j.schreiben("a", 1, Z::erhalten));
  const auto groesse = std::filesystem::file_size(datei);
  {
    // The limit ends with this block, so the later writes can succeed again.
    test::Dateigrenze grenze(groesse + 10);  // the next line is torn after 10 bytes
    EXPECT_FALSE(j.schreiben("a", 1, Z::uebergabe_begonnen));
  }
  // Memory runs ahead of the file after a failed write: the state counts for this process,
  // although a reload would not find it.
  EXPECT_EQ(j.stand("a", 1)->z, Z::uebergabe_begonnen);
  EXPECT_EQ(std::filesystem::file_size(datei), groesse + 10);
  // The next line starts on a line of its own; the torn rest is the only loss.
  ASSERT_TRUE(j.schreiben("a", 1, Z::erhalten));
  EXPECT_EQ(AuftragsJournal(datei, uhr()).eintraege(),
            (std::vector<E>{{"a", 1, Z::erhalten, kJetzt, {}, {}}, {"a", 1, Z::erhalten, kJetzt, {}, {}}}));
  // A folder that cannot be made fails the same way.
  test::schreibeDatei(ordner / "datei", "");
  // The parent path is a regular file, so no folder can be made there. The constructor must accept
  // that; the failure shows in schreiben.
  AuftragsJournal ohneOrdner(ordner / "datei" / "j.jsonl", uhr());
  EXPECT_FALSE(ohneOrdner.schreiben("b", 1, Z::erhalten));
  EXPECT_EQ(ohneOrdner.stand("b", 1)->z, Z::erhalten);
}

}  // namespace
}  // namespace pontivo
