/*
 * Pins how JSON is read into an Auftrag and a WartenAntwort, field by field. Two parameterized
 * suites work alike: a row holds JSON text, json() parses it, the reader under test runs, and the
 * row's own function checks the result. Auftrag::lesen throws Auftrag::Fehler naming the key at
 * fault, while WartenAntwort::lesen is expected to replace bad fields by defaults. The two meet in
 * the "auftrag" member, which the answer keeps as unread JSON until Auftrag::lesen is called on
 * it. A separate test covers the text cut that the job reader applies to long strings.
 */
#include "QuenorKern/jobs/Auftrag.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/JSONDruck.h"

namespace pontivo {
namespace {

// Reports a typo in a row's JSON as such and goes on with a default value. ADD_FAILURE is used
// because FAIL() returns without a value and so does not compile in a function that has a result.
JSONWert json(std::string_view text) {
  auto w = JSONWert::parse(text);
  if (!w) ADD_FAILURE() << "test JSON does not parse: " << text;
  return w.value_or(JSONWert{});
}

// A valid job with `extra` members appended (`extra` starts with a comma or is empty).
std::string job(std::string_view extra = "") {
  // These four members are enough for a read without failure, so a row built on them can only fail
  // through what it adds. With ,"kopien":7 the text ends in "exp":1700000000,"kopien":7}.
  return std::string(R"({"job_id":"J-1","aktion":"druck","ziel":"https://o.example/hardware/v1/auftrag/J-1","exp":1700000000)") +
         std::string(extra) + "}";
}

// Repeats whole strings, which std::string(n, c) cannot do for characters of several bytes. Zero
// or a negative n gives an empty string.
std::string wiederholt(std::string_view stueck, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += stueck;
  return s;
}

// With `fehler` set, the read must throw and `pruefen` is not used; without it, the read must
// succeed and `pruefen` looks at the job. The name becomes part of the test name, so it must be
// unique in the suite and hold only letters, digits and underscores.
struct JobFall {
  std::string name;
  std::string text;
  std::optional<std::string> fehler;             // expected key at fault
  std::function<void(const Auftrag&)> pruefen;  // checks on a read job
};

// Failure lines name the case, not its bytes.
void PrintTo(const JobFall& f, std::ostream* os) { *os << f.name; }

class AuftragLesen : public ::testing::TestWithParam<JobFall> {};

// Runs one row down one of two paths, chosen by whether the row expects a failure.
TEST_P(AuftragLesen, LiestOderNenntDenSchluessel) {
  const auto& f = GetParam();
  const JSONWert w = json(f.text);
  if (f.fehler) {
    // Caught by hand and not with EXPECT_THROW, because the key and the message inside the
    // exception are checked too.
    try {
      Auftrag::lesen(w);
      FAIL() << "read without failure";
    } catch (const Auftrag::Fehler& e) {
      EXPECT_EQ(e.schluessel(), *f.fehler);
      // For the key exp the message must read ungueltig("exp").
      EXPECT_EQ(std::string(e.what()), "ungueltig(\"" + *f.fehler + "\")");
    }
    // Without this the read below would throw the same failure again, uncaught.
    return;
  }
  const Auftrag a = Auftrag::lesen(w);
  // Calling an empty std::function would throw std::bad_function_call.
  if (f.pruefen) f.pruefen(a);
}

// 80 characters, the longest id that is accepted; the last one shows that capitals are allowed.
const std::string id80 = wiederholt("a", 79) + "Z";
// One character beyond the limit.
const std::string id81 = wiederholt("a", 81);

// A bad required member (job_id, aktion, ziel, exp) throws. Optional members are mostly clamped or
// dropped: kopien 150 becomes 99, -5 becomes 1, and text or 2.5 gives the default 1. The exception
// is formular, where a malformed text throws but a number gives "sonstiges". For quelle, a text at
// the top level decides even when it is unusable: "Einzug" leaves it unset without a look into
// optionen, whereas the number 1 there lets the value from optionen through.
INSTANTIATE_TEST_SUITE_P(
    Faelle, AuftragLesen,
    ::testing::Values(
        JobFall{"minimal", job(), {}, [](const Auftrag& a) {
                  EXPECT_EQ(a.jobId, "J-1");
                  EXPECT_EQ(a.aktion, Auftrag::Aktion::druck);
                  // From here on the members the text leaves out: formular and kopien have a
                  // default, the optional ones stay unset.
                  EXPECT_EQ(a.formular, "sonstiges");
                  EXPECT_EQ(a.kopien, 1);
                  EXPECT_EQ(a.exp, 1700000000);
                  // Tests presence, not value: for duplex this means "not given", which differs
                  // from a given false.
                  EXPECT_FALSE(a.drucker || a.duplex || a.auftragNr || a.prioritaet || a.gueltigBis ||
                               a.versuch || a.sprache || a.quelle);
                  EXPECT_TRUE(a.optionen.leer());
                  EXPECT_FALSE(a.bearbeiten);
                  EXPECT_FALSE(a.ocr);
                }},
        JobFall{"jobId80", R"({"job_id":")" + id80 + R"(","aktion":"scan","ziel":"","exp":1})", {},
                [](const Auftrag& a) {
                  EXPECT_EQ(a.jobId.size(), 80u);
                  EXPECT_EQ(a.aktion, Auftrag::Aktion::scan);
                  // An empty ziel is accepted; only a missing one or one that is not text fails.
                  EXPECT_EQ(a.ziel, "");
                }},
        JobFall{"jobId81", R"({"job_id":")" + id81 + R"(","aktion":"scan","ziel":"","exp":1})", "job_id", {}},
        JobFall{"jobIdPunkt", R"({"job_id":"a.b","aktion":"druck","ziel":"","exp":1})", "job_id", {}},
        JobFall{"jobIdLeer", R"({"job_id":"","aktion":"druck","ziel":"","exp":1})", "job_id", {}},
        JobFall{"jobIdZahl", R"({"job_id":5,"aktion":"druck","ziel":"","exp":1})", "job_id", {}},
        JobFall{"keinObjekt", R"("text")", "job_id", {}},
        JobFall{"aktionGross", R"({"job_id":"A","aktion":"Druck","ziel":"","exp":1})", "aktion", {}},
        JobFall{"zielFehltVorExp", R"({"job_id":"A","aktion":"rohdruck"})", "ziel", {}},
        JobFall{"zielZahl", R"({"job_id":"A","aktion":"rohdruck","ziel":3,"exp":1})", "ziel", {}},
        JobFall{"expMitBruch", R"({"job_id":"A","aktion":"druck","ziel":"","exp":1700000000.5})", "exp", {}},
        JobFall{"expAlsDouble", R"({"job_id":"A","aktion":"druck","ziel":"","exp":1.7e9})", "exp", {}},
        JobFall{"expAlsText", R"({"job_id":"A","aktion":"druck","ziel":"","exp":"1700000000"})", "exp", {}},
        JobFall{"formularGross", job(R"(,"formular":"Rechnung")"), "formular", {}},
        JobFall{"formularZuLang", job(R"(,"formular":")" + wiederholt("x", 41) + "\""), "formular", {}},
        JobFall{"formularLeer", job(R"(,"formular":"")"), "formular", {}},
        JobFall{"formularZahl", job(R"(,"formular":7)"), {},
                [](const Auftrag& a) { EXPECT_EQ(a.formular, "sonstiges"); }},
        JobFall{"formularFrei", job(R"(,"formular":"mein_typ-2")"), {},
                [](const Auftrag& a) { EXPECT_EQ(a.formular, "mein_typ-2"); }},
        // Error order: job_id before aktion before ziel before exp before formular.
        JobFall{"reihenfolge", R"({"job_id":"A","aktion":"x","formular":"X"})", "aktion", {}},
        JobFall{"kopienNull", job(R"(,"kopien":0)"), {}, [](const Auftrag& a) { EXPECT_EQ(a.kopien, 1); }},
        JobFall{"kopienNegativ", job(R"(,"kopien":-5)"), {}, [](const Auftrag& a) { EXPECT_EQ(a.kopien, 1); }},
        JobFall{"kopien150", job(R"(,"kopien":150)"), {}, [](const Auftrag& a) { EXPECT_EQ(a.kopien, 99); }},
        JobFall{"kopienRiesig", job(R"(,"kopien":9223372036854775807)"), {},
                [](const Auftrag& a) { EXPECT_EQ(a.kopien, 99); }},
        JobFall{"kopienText", job(R"(,"kopien":"3")"), {}, [](const Auftrag& a) { EXPECT_EQ(a.kopien, 1); }},
        JobFall{"kopienBruch", job(R"(,"kopien":2.5)"), {}, [](const Auftrag& a) { EXPECT_EQ(a.kopien, 1); }},
        JobFall{"kopien7", job(R"(,"kopien":7)"), {}, [](const Auftrag& a) { EXPECT_EQ(a.kopien, 7); }},
        JobFall{"quelleOben", job(R"(,"quelle":"einzug","optionen":{"quelle":"flachbett"})"), {},
                [](const Auftrag& a) { EXPECT_EQ(a.quelle, "einzug"); }},
        JobFall{"quelleObenFalschKeinRueckfall", job(R"(,"quelle":"Einzug","optionen":{"quelle":"flachbett"})"), {},
                [](const Auftrag& a) { EXPECT_FALSE(a.quelle); }},
        JobFall{"quelleAusOptionen", job(R"(,"optionen":{"quelle":"flachbett"})"), {},
                [](const Auftrag& a) { EXPECT_EQ(a.quelle, "flachbett"); }},
        JobFall{"quelleObenKeinText", job(R"(,"quelle":1,"optionen":{"quelle":"flachbett"})"), {},
                [](const Auftrag& a) { EXPECT_EQ(a.quelle, "flachbett"); }},
        JobFall{"auftragNrZahl", job(R"(,"auftrag_nr":4711)"), {},
                [](const Auftrag& a) { EXPECT_EQ(a.auftragNr, "4711"); }},
        JobFall{"auftragNrNegativ", job(R"(,"auftrag_nr":-12)"), {},
                [](const Auftrag& a) { EXPECT_EQ(a.auftragNr, "-12"); }},
        JobFall{"auftragNrText", job(R"(,"auftrag_nr":"SO-0042")"), {},
                [](const Auftrag& a) { EXPECT_EQ(a.auftragNr, "SO-0042"); }},
        JobFall{"auftragNrSchraegstrich", job(R"(,"auftrag_nr":"SO/42")"), {},
                [](const Auftrag& a) { EXPECT_FALSE(a.auftragNr); }},
        JobFall{"auftragNrBruch", job(R"(,"auftrag_nr":42.0)"), {},
                [](const Auftrag& a) { EXPECT_FALSE(a.auftragNr); }},
        JobFall{"optionenOben", job(R"(,"papierfach":"Fach 2","format":"A5","ausrichtung":"quer","skalierung":"original","optionen":{"format":"A4"})"),
                {}, [](const Auftrag& a) {
                  // The top level wins over optionen: format is "A5" although optionen says "A4".
                  EXPECT_EQ(a.optionen, (DruckOptionen{"Fach 2", "A5", "quer", "original"}));
                }},
        JobFall{"optionenGrossGeschrieben", job(R"(,"ausrichtung":"Quer","skalierung":"Original")"), {},
                [](const Auftrag& a) { EXPECT_TRUE(a.optionen.leer()); }},
        JobFall{"spracheKlein", job(R"(,"sprache":"ZPL")"), {},
                [](const Auftrag& a) { EXPECT_EQ(a.sprache, "zpl"); }},
        JobFall{"druckerLeer", job(R"(,"drucker":"")"), {}, [](const Auftrag& a) { EXPECT_FALSE(a.drucker); }},
        JobFall{"druckerZahl", job(R"(,"drucker":12)"), {}, [](const Auftrag& a) { EXPECT_FALSE(a.drucker); }},
        JobFall{"druckerLang", job(R"(,"drucker":")" + wiederholt("d", 400) + "\""), {},
                [](const Auftrag& a) { EXPECT_EQ(a.drucker, wiederholt("d", 300)); }},
        JobFall{"wahrheiten", job(R"(,"duplex":false,"bearbeiten":true,"ocr":1,"ocr_sprache":"deu+eng")"), {},
                [](const Auftrag& a) {
                  // Compares an optional with false, so an unset duplex would fail here.
                  EXPECT_EQ(a.duplex, false);
                  EXPECT_TRUE(a.bearbeiten);
                  // The number 1 does not count as true.
                  EXPECT_FALSE(a.ocr);
                  EXPECT_EQ(a.ocrSprache, "deu+eng");
                }},
        JobFall{"zahlen", job(R"(,"prioritaet":12,"gueltig_bis":1700000100,"versuch":-3)"), {},
                [](const Auftrag& a) {
                  // Clamped from 12; together with the 0 that becomes 1 in the next row this gives
                  // the range 1 to 9.
                  EXPECT_EQ(a.prioritaet, 9);
                  EXPECT_EQ(a.gueltigBis, 1700000100);
                  // Unlike prioritaet, versuch is taken as it stands, even when negative.
                  EXPECT_EQ(a.versuch, -3);
                }},
        JobFall{"prioritaetNull", job(R"(,"prioritaet":0,"gueltig_bis":1.5)"), {},
                [](const Auftrag& a) {
                  EXPECT_EQ(a.prioritaet, 1);
                  // A fraction leaves this optional time unset, whereas the same mistake in exp
                  // makes the whole job fail.
                  EXPECT_FALSE(a.gueltigBis);
                }}),
    [](const auto& i) { return i.param.name; });

// The limit counts characters as a reader sees them, not bytes or code points, so a cut must never
// split one. In "gemischt" the "a" and 299 families make 300, and everything from the accented e
// on is dropped.
TEST(AuftragsText, KuerztNachSichtbarenZeichen) {
  // 3 bytes and 2 code points, so 300 of them are 900 bytes and still fit.
  const std::string e_akut = "e\xCC\x81";                       // e + combining acute: one character
  // Three emoji held together by two joiners: 18 bytes and 5 code points that count as one.
  const std::string familie = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ sequence
  // Repeated flags form one long run of indicators with nothing between them. They must be paired
  // from the start: 350 flags are 700 indicators, and the cut falls after 600.
  const std::string flagge = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // regional indicators D E
  struct Fall {
    const char* name;
    std::string ein, aus;
  } faelle[] = {
      {"kurz", "abc", "abc"},
      {"genau300", wiederholt("x", 300), wiederholt("x", 300)},
      {"ascii301", wiederholt("x", 301), wiederholt("x", 300)},
      {"kombinierend", wiederholt(e_akut, 301), wiederholt(e_akut, 300)},
      {"kombinierendPasst", wiederholt(e_akut, 300), wiederholt(e_akut, 300)},
      {"emojiFolge", wiederholt(familie, 302), wiederholt(familie, 300)},
      {"flaggen", wiederholt(flagge, 350), wiederholt(flagge, 300)},
      {"umlaute", wiederholt("\xC3\xA4", 310), wiederholt("\xC3\xA4", 300)},
      {"gemischt", "a" + wiederholt(familie, 299) + e_akut + "zz", "a" + wiederholt(familie, 299)},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(AuftragsText::kuerzen(f.ein, 300), f.aus);
  }
  // The job reader applies the same cut.
  const Auftrag a = Auftrag::lesen(json(job(R"(,"dateiname":")" + wiederholt(e_akut, 305) + "\"")));
  // 305 characters go in and 300 come out, so the limit and the way of counting match the direct
  // calls above.
  EXPECT_EQ(a.dateiname, wiederholt(e_akut, 300));
}

// There is no expected failure here, unlike in JobFall: each row describes an answer that can be
// read.
struct WartenFall {
  std::string name;
  std::string text;
  // Must be set in every row, since the test calls it without a check.
  std::function<void(const WartenAntwort&)> pruefen;
};

// Failure lines name the case, not its bytes.
void PrintTo(const WartenFall& f, std::ostream* os) { *os << f.name; }

class WartenLesen : public ::testing::TestWithParam<WartenFall> {};

TEST_P(WartenLesen, LiestJedesFeldFuerSich) { GetParam().pruefen(WartenAntwort::lesen(json(GetParam().text))); }

// A bad field falls back alone and does not spoil the answer. The interval defaults to 3 when it
// is missing or text, loses its fraction (2.9 gives 2) and is held between 0 and 60 (-4 gives 0,
// 120 gives 60). The row with 1e300 matters because converting a double that large to an integer
// is undefined in C++, so the limit has to apply before the conversion.
INSTANTIATE_TEST_SUITE_P(
    Faelle, WartenLesen,
    ::testing::Values(
        WartenFall{"leer", "{}", [](const WartenAntwort& w) {
                     EXPECT_FALSE(w.auftrag);
                     EXPECT_EQ(w.naechsterAufrufIn, 3);
                     EXPECT_FALSE(w.geraeteInfoAnfordern);
                     EXPECT_TRUE(w.abgebrochen.empty());
                     EXPECT_FALSE(w.proto);
                     EXPECT_TRUE(w.features.empty());
                   }},
        WartenFall{"keinObjekt", "[1,2]", [](const WartenAntwort& w) {
                     EXPECT_FALSE(w.auftrag);
                     // An array has no members to read, so the result is the same as for an empty
                     // object.
                     EXPECT_EQ(w.naechsterAufrufIn, 3);
                   }},
        WartenFall{"intervall120", R"({"naechster_aufruf_in":120})",
                   [](const WartenAntwort& w) { EXPECT_EQ(w.naechsterAufrufIn, 60); }},
        WartenFall{"intervallNegativ", R"({"naechster_aufruf_in":-4})",
                   [](const WartenAntwort& w) { EXPECT_EQ(w.naechsterAufrufIn, 0); }},
        WartenFall{"intervallBruch", R"({"naechster_aufruf_in":2.9})",
                   [](const WartenAntwort& w) { EXPECT_EQ(w.naechsterAufrufIn, 2); }},
        WartenFall{"intervallGrosserBruch", R"({"naechster_aufruf_in":1e300})",
                   [](const WartenAntwort& w) { EXPECT_EQ(w.naechsterAufrufIn, 60); }},
        WartenFall{"intervallText", R"({"naechster_aufruf_in":"5"})",
                   [](const WartenAntwort& w) { EXPECT_EQ(w.naechsterAufrufIn, 3); }},
        WartenFall{"auftragNull", R"({"auftrag":null})", [](const WartenAntwort& w) { EXPECT_FALSE(w.auftrag); }},
        WartenFall{"auftragText", R"({"auftrag":"x"})",
                   [](const WartenAntwort& w) {
                     // Fatal on purpose: the next lines dereference the optional.
                     ASSERT_TRUE(w.auftrag);
                     // A value other than null is kept even when it is no object, so a malformed
                     // job is not mistaken for "no job".
                     EXPECT_EQ(*w.auftrag, JSONWert("x"));
                     // The failure comes only when the kept value is read as a job.
                     EXPECT_THROW(Auftrag::lesen(*w.auftrag), Auftrag::Fehler);
                   }},
        WartenFall{"infoNurBeiTrue", R"({"geraete_info_anfordern":1})",
                   [](const WartenAntwort& w) { EXPECT_FALSE(w.geraeteInfoAnfordern); }},
        WartenFall{"infoTrue", R"({"geraete_info_anfordern":true})",
                   [](const WartenAntwort& w) { EXPECT_TRUE(w.geraeteInfoAnfordern); }},
        WartenFall{"abgebrochenGemischt", R"({"abgebrochen":["a",3,"b"]})",
                   [](const WartenAntwort& w) { EXPECT_EQ(w.abgebrochen, (std::vector<std::string>{"a", "b"})); }},
        WartenFall{"abgebrochenText", R"({"abgebrochen":"a"})",
                   [](const WartenAntwort& w) { EXPECT_TRUE(w.abgebrochen.empty()); }},
        WartenFall{"protoLeer", R"({"proto":""})", [](const WartenAntwort& w) { EXPECT_EQ(w.proto, ""); }},
        WartenFall{"features", R"({"features":{"quittung":true,"puffer":false,"x":"1","druckoptionen":2,"z":1.0}})",
                   [](const WartenAntwort& w) {
                     // true is stored as 1 and a whole number as itself. false is left out, not
                     // stored as 0, and so are the text "1" and the fraction 1.0.
                     EXPECT_EQ(w.features, (std::map<std::string, std::int64_t>{{"quittung", 1}, {"druckoptionen", 2}}));
                   }},
        WartenFall{"featuresListe", R"({"features":["quittung"]})",
                   [](const WartenAntwort& w) { EXPECT_TRUE(w.features.empty()); }}),
    [](const auto& i) { return i.param.name; });

}  // namespace
}  // namespace pontivo
