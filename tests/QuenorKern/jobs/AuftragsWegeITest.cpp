// The print, raw-print and scan paths end to end: jobs from the fake Odoo server over real HTTPS
// through the executor, printed by the real print service on the private cupsd
// (tests/support/start-10-cups.sh) and scanned on SANE's test backend (start-30-sane.sh) with
// Tesseract.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "QuenorKern/documents/JpegBild.h"
#include "QuenorKern/documents/PdfWerkzeug.h"
#include "QuenorKern/documents/SeitenBearbeitung.h"
#include "QuenorKern/jobs/ScanPfad.h"
#include "support/Testbilder.h"
#include "support/WegeUmgebung.h"

namespace pontivo {
namespace {

using test::FakeAntwort;
using Z = AuftragsJournal::Zustand;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The capture backend's record of one job.
struct Fang {
  // The "name=value" lines of the record, keyed by name.
  std::map<std::string, std::string> felder;
  // The bytes as they arrived at the backend, kept in a file of the same stem with the ending
  // ".data".
  std::string daten;
};

// Each line is cut at its first '=', so a value may itself contain '='. Lines without one are
// skipped.
Fang lesen(const fs::path& args) {
  Fang f;
  std::ifstream ein(args);
  for (std::string zeile; std::getline(ein, zeile);)
    if (auto g = zeile.find('='); g != std::string::npos) f.felder[zeile.substr(0, g)] = zeile.substr(g + 1);
  f.daten = test::leseDatei(fs::path(args).replace_extension(".data"));
  return f;
}

// Every captured job with this title.
std::vector<Fang> mitTitel(const fs::path& fang, const std::string& titel) {
  // Counts how often a job was really printed. Titles have the form "PV-<job>-<nr>", so a test
  // needs job ids of its own for the count to mean anything. The order of the result is that of
  // the directory and is not defined.
  std::vector<Fang> aus;
  for (const auto& e : fs::directory_iterator(fang))
    if (e.path().extension() == ".args") {
      auto f = lesen(e.path());
      if (f.felder["title"] == titel) aus.push_back(std::move(f));
    }
  return aus;
}

// Waits for the record of spool id "Queue-17".
std::optional<Fang> warteAuf(const fs::path& fang, const std::string& spool) {
  // For "Buero_PDF-17" this gives "17.args"; taking the last '-' lets queue names contain one.
  // Callers without a spool id pass "x-0", which looks for "0.args", so a missing id ends as a
  // missing record instead of a crash.
  const auto args = fang / (spool.substr(spool.rfind('-') + 1) + ".args");
  // Printing runs in cupsd after the executor has returned, so the record may come late. The wait
  // lasts at most 600 times 50 ms, about 30 seconds, and relies on the record being complete once
  // its ".args" file exists.
  for (int i = 0; i < 600 && !fs::exists(args); ++i) std::this_thread::sleep_for(50ms);
  if (!fs::exists(args)) return std::nullopt;
  return lesen(args);
}

// Splitting at white space lets options be compared as whole words: "PageSize=A5" does not match
// inside a longer value.
std::vector<std::string> woerter(const std::string& text) {
  std::vector<std::string> aus;
  std::istringstream ein(text);
  for (std::string w; ein >> w;) aus.push_back(w);
  return aus;
}

// A PDF of `n` generated pages.
std::string pdfMitSeiten(int n) {
  std::vector<std::string> seiten;
  // The last argument differs from page to page.
  for (int i = 0; i < n; ++i) seiten.push_back(test::testJpeg(400, 560, 72, false, 20 + i));
  return *PdfWerkzeug::pdf(seiten, 72);
}

// "dauer_ms" differs per run: the result without it, and whether it was there.
std::string ohneDauer(const std::string& body, bool* hatteDauer = nullptr) {
  // The pattern includes the comma behind the number, which works because another member follows
  // "dauer_ms" in the results compared here. Without that comma the remaining text would not match
  // the expected JSON.
  static const std::regex dauer(R"("dauer_ms":\d+,)");
  if (hatteDauer) *hatteDauer = std::regex_search(body, dauer);
  return std::regex_replace(body, dauer, "");
}

// Needs the private cupsd. Skipping in SetUp keeps the test body from running, so fang_ is set
// whenever a body reads it.
class DruckWege : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fang = test::WegeUmgebung::cupsFang();
    if (!fang) GTEST_SKIP() << "no private cupsd (start tests/support/start-10-cups.sh)";
    fang_ = *fang;
  }
  // A folder that was not created counts as empty too: what matters is that no document stays
  // behind after a job.
  bool leerTemp() const { return !fs::exists(u_.tempDruck) || fs::is_empty(u_.tempDruck); }

  fs::path fang_;
  test::WegeUmgebung u_;
};

TEST_F(DruckWege, PdfKommtEinmalMitDenOptionenDesAuftragsAn) {
  // With this on, the job reports "angenommen" before "laeuft".
  // OhneDruckerNamenDruckenAufDemStandarddrucker leaves it off and expects "laeuft" alone.
  u_.ausfuehrer->setzeServerQuittung(true);
  const std::string pdf = pdfMitSeiten(2);
  u_.dokument("D-1", pdf);
  // The extra members start with a comma because they are appended to those the job already has.
  const std::string json = u_.job("D-1", "druck",
                                  R"(,"drucker":"Buero_PDF","kopien":2,"duplex":true,"papierfach":"Tray2",)"
                                  R"("format":"A5","ausrichtung":"quer","formular":"rechnung")");
  int fragen = 0;  // one question to the print system per job
  u_.beimListen = [&] { ++fragen; };
  u_.ausfuehren(json);
  EXPECT_EQ(fragen, 1);

  EXPECT_EQ(u_.starts("D-1"), (std::vector<std::string>{"angenommen", "laeuft"}));
  const auto ergebnisse = u_.ergebnisse("D-1");
  ASSERT_EQ(ergebnisse.size(), 1u) << u_.log.letzteZeilen().back();
  bool dauer = false;
  // Two pages times two copies make the four printed pages.
  EXPECT_EQ(ohneDauer(ergebnisse[0], &dauer),
            R"({"drucker":"Buero_PDF","fach":"Tray2","seiten":2,"seiten_gedruckt":4,"state":"fertig"})");
  EXPECT_TRUE(dauer);
  // The begun hand-over is written before the print system gets the job. A crash in between leaves
  // this state as the last one, and the journal then lists the job as unclear instead of taking it
  // for unprinted.
  EXPECT_EQ(u_.zustaende("D-1"), (std::vector<Z>{Z::erhalten, Z::start_bestaetigt, Z::uebergabe_begonnen,
                                                   Z::uebergeben, Z::ergebnis_gesendet, Z::quittiert}));
  const auto spool = u_.spool("D-1");
  ASSERT_TRUE(spool);
  const auto f = warteAuf(fang_, *spool);
  ASSERT_TRUE(f);
  // Copies, tray and size travel as job options; the document itself must arrive unchanged and
  // once.
  EXPECT_EQ(f->daten, pdf);
  EXPECT_EQ(f->felder.at("title"), "PV-D-1-1");
  EXPECT_EQ(f->felder.at("copies"), "2");
  EXPECT_EQ(f->felder.at("queue"), "Buero_PDF");
  const auto optionen = woerter(f->felder.at("options"));
  // "quer" becomes orientation-requested=4, the IPP value for landscape, and "duplex" becomes
  // binding on the long edge.
  for (const char* o : {"InputSlot=Tray2", "PageSize=A5", "sides=two-sided-long-edge", "orientation-requested=4"})
    EXPECT_NE(std::find(optionen.begin(), optionen.end(), o), optionen.end()) << o << " in " << f->felder.at("options");
  EXPECT_TRUE(leerTemp());

  // Delivered again by the server: never printed a second time, nothing reported again.
  u_.ausfuehren(json);
  EXPECT_EQ(u_.ergebnisse("D-1").size(), 1u);
  // The title is counted rather than the spool id, because a second print would get a new spool id
  // but keep the title.
  EXPECT_EQ(mitTitel(fang_, "PV-D-1-1").size(), 1u);
}

// A quit that lands while the print service lists the queues inside the hand-over is no printer
// failure: nothing is reported or printed, the journal is back at "erhalten", and the next delivery
// prints the job once. The service asks again inside the hand-over when the job's own look-up is
// older than it keeps one; here it keeps none.
TEST_F(DruckWege, StoppBeimListenInDerUebergabeIstKeinGeraetefehler) {
  // A separate environment whose printer look-up is kept for 0 ms. It takes the place of u_ in the
  // whole test, which is why the temporary folder is checked by hand at the end and not with
  // leerTemp.
  test::WegeUmgebung u(0ms);
  const std::string pdf = pdfMitSeiten(1);
  const std::string json = u.job("Q-1", "druck", R"(,"drucker":"Buero_PDF","papierfach":"Tray2")");
  std::stop_source stopp;
  int listen = 0;
  // The first question for the queue chooses the printer; the second is the print service's own,
  // after "uebergabe_begonnen".
  u.beimListen = [&] {
    // Stopping at the first question would end the job before the hand-over, and the path under
    // test would not be reached.
    if (++listen == 2) stopp.request_stop();
  };
  u.dokument("Q-1", pdf);
  u.ausfuehren(json, stopp.get_token());
  // Proves that the second question took place; without it the checks below could pass for the
  // wrong reason.
  EXPECT_EQ(listen, 2);
  EXPECT_TRUE(u.ergebnisse("Q-1").empty());
  // An entry in the outbox would be a result still waiting to be sent, so an empty server log
  // alone is not enough.
  EXPECT_TRUE(u.ausfuehrer->ausgangskorb().alle().empty());
  // The final step back to "erhalten" is what allows the next delivery to print. Left at
  // "uebergabe_begonnen", the job would count as unclear.
  EXPECT_EQ(u.zustaende("Q-1"), (std::vector<Z>{Z::erhalten, Z::start_bestaetigt, Z::uebergabe_begonnen, Z::erhalten}));

  // The second delivery runs without a stop token and without the hook.
  u.beimListen = nullptr;
  u.dokument("Q-1", pdf);
  u.ausfuehren(json);
  ASSERT_EQ(u.ergebnisse("Q-1").size(), 1u);
  EXPECT_EQ(ohneDauer(u.ergebnisse("Q-1")[0]),
            R"({"drucker":"Buero_PDF","fach":"Tray2","seiten":1,"seiten_gedruckt":1,"state":"fertig"})");
  ASSERT_TRUE(warteAuf(fang_, u.spool("Q-1").value_or("x-0")));
  // One record after two deliveries: the stopped attempt left nothing in the queue.
  EXPECT_EQ(mitTitel(fang_, "PV-Q-1-1").size(), 1u);
  EXPECT_TRUE(!fs::exists(u.tempDruck) || fs::is_empty(u.tempDruck));
}

TEST_F(DruckWege, OhneDruckerNamenDruckenAufDemStandarddrucker) {
  u_.dokument("D-2", pdfMitSeiten(1));
  int fragen = 0;
  u_.beimListen = [&] { ++fragen; };
  u_.ausfuehren(u_.job("D-2", "druck", R"(,"kopien":3)"));
  // Finding the default printer and printing on it share one look-up.
  EXPECT_EQ(fragen, 1);
  ASSERT_EQ(u_.ergebnisse("D-2").size(), 1u);
  // One page in three copies gives 3 printed pages. "fach" is absent because the job asked for no
  // tray.
  EXPECT_EQ(ohneDauer(u_.ergebnisse("D-2")[0]),
            R"({"drucker":"Buero_PDF","seiten":1,"seiten_gedruckt":3,"state":"fertig"})");
  EXPECT_EQ(u_.starts("D-2"), (std::vector<std::string>{"laeuft"}));
  const auto f = warteAuf(fang_, u_.spool("D-2").value_or("x-0"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->felder.at("queue"), "Buero_PDF");
}

TEST_F(DruckWege, AblageNebenDemDruckOderStattDessen) {
  const fs::path ablage = u_.ordner / "ablage";
  fs::create_directories(ablage);
  // The print mode is set per form name, here for jobs with "formular":"rechnung". The running
  // configuration sees changed settings after neuLaden.
  u_.quelle->setze("Print.rechnung.Mode", "nur_speichern");
  u_.quelle->setze("Print.rechnung.Folder", ablage.string());
  u_.quelle->setze("Print.lieferschein.Mode", "drucken_und_speichern");
  u_.konfig->neuLaden();

  const std::string pdf = pdfMitSeiten(1);
  u_.dokument("S-1", pdf);
  u_.ausfuehren(u_.job("S-1", "druck", R"(,"formular":"rechnung","dateiname":"RE 2024/17")"));
  ASSERT_EQ(u_.ergebnisse("S-1").size(), 1u);
  // Compared without ohneDauer: a job that is only stored reports neither a printer nor a
  // duration.
  EXPECT_EQ(u_.ergebnisse("S-1")[0], R"({"gespeichert":true,"seiten":1,"state":"fertig"})");
  ASSERT_EQ(u_.gespeichert.size(), 1u);
  // The requested name "RE 2024/17" contains a slash; it must not turn into a subfolder of the
  // target.
  EXPECT_EQ(u_.gespeichert[0].parent_path(), ablage);
  EXPECT_EQ(test::leseDatei(u_.gespeichert[0]), pdf);
  EXPECT_EQ(u_.spool("S-1"), std::nullopt);  // never handed to the print system

  // Printing works, the missing folder only shows in the detail.
  u_.dokument("S-2", pdf);
  u_.ausfuehren(u_.job("S-2", "druck", R"(,"formular":"lieferschein")"));
  ASSERT_EQ(u_.ergebnisse("S-2").size(), 1u);
  // The mode asks for printing and storing, but no folder is set for this form. The paper came
  // out, so the state stays "fertig" and the storing failure goes into "detail".
  EXPECT_EQ(ohneDauer(u_.ergebnisse("S-2")[0]),
            R"({"detail":"Kein Ablageordner eingestellt","drucker":"Buero_PDF","gespeichert":false,)"
            R"("seiten":1,"seiten_gedruckt":1,"state":"fertig"})");
}

TEST_F(DruckWege, RohdatenKommenByteFuerByteAn) {
  struct Fall {
    std::string id, sprache, daten;
  };
  std::string alleBytes;
  // Every byte value once, the zero byte included: a step that treats the data as a C string or
  // converts its text encoding would change it.
  for (int i = 0; i < 256; ++i) alleBytes += static_cast<char>(i);
  // A queue accepts raw data in the languages listed for it here. The first case asks for "ZPL" in
  // capitals against "zpl" in the list, so case does not matter.
  u_.quelle->setze("RawPrinters", PlistWert::Dict{{"Etiketten_ZD421", PlistWert::Array{"zpl", "escpos"}}});
  u_.konfig->neuLaden();
  for (const Fall& f : {Fall{"R-1", "ZPL", "^XA\r\n^FO50,50^A0N,40,40^FDGrüße ÄÖÜ^FS\r\n^XZ\r\n"},
                        Fall{"R-2", "escpos", "\x1b@" + alleBytes + "\x1d" "V\x00"}}) {
    SCOPED_TRACE(f.id);
    u_.dokument(f.id, f.daten);
    u_.ausfuehren(u_.job(f.id, "rohdruck", R"(,"drucker":"Etiketten_ZD421","sprache":")" + f.sprache + "\""));
    ASSERT_EQ(u_.ergebnisse(f.id).size(), 1u);
    EXPECT_EQ(ohneDauer(u_.ergebnisse(f.id)[0]),
              R"({"drucker":"Etiketten_ZD421","gespeichert":false,"seiten":1,"state":"fertig"})");
    const auto fang = warteAuf(fang_, u_.spool(f.id).value_or("x-0"));
    ASSERT_TRUE(fang);
    // Umlauts, line ends and control bytes must come through as sent, with no filter or
    // re-encoding on the way.
    EXPECT_EQ(fang->daten, f.daten);
    EXPECT_EQ(fang->felder.at("queue"), "Etiketten_ZD421");
  }
  EXPECT_TRUE(leerTemp());
}

// Jobs that must be refused: each gets its result and never reaches the print system.
struct BoeseEingabe {
  // Also becomes the test's name in GoogleTest and part of the job id, so it has to be unique and
  // made of letters and digits.
  std::string name;
  std::string json;                     // "{job:<aktion>}" stands for a valid job of that kind
  std::optional<std::string> dokument;  // the answer body for "<target>/dokument"
  // The HTTP status sent with the document body; it has no effect when no document is given.
  int status = 200;
  std::string ergebnis;                 // the exact body posted as result
  // Whether the server was asked for the start before the refusal. In the cases below, a bad job,
  // document or raw language fails before that question; a missing printer, tray or paper size, or
  // a stopped queue, fails after it.
  bool startGefragt = false;
  bool uebergabeVersucht = false;  // the print system refused: the journal went back to erhalten
};

// Failure lines name the case, not its bytes.
void PrintTo(const BoeseEingabe& f, std::ostream* os) { *os << f.name; }

// Inherits the skip of DruckWege, so without the private cupsd these cases are skipped as well.
class BoeseEingaben : public DruckWege, public ::testing::WithParamInterface<BoeseEingabe> {};

TEST_P(BoeseEingaben, BekommenIhrenCodeUndDruckenNichts) {
  const auto& f = GetParam();
  const std::string id = "B-" + f.name;
  std::string json = f.json;
  for (const char* aktion : {"druck", "rohdruck", "scan"}) {
    const std::string platz = std::string("{job:") + aktion + "}";
    if (auto p = json.find(platz); p != std::string::npos) {
      std::string job = u_.job(id, aktion);
      // The closing brace is cut off, so the case supplies the end of the object:
      // "{job:druck},"format":"A3"}" gets one more member, while "{job:druck}}" only closes it.
      json.replace(p, platz.size(), job.substr(0, job.size() - 1));  // open: the case adds members
    }
  }
  // The braces are escaped because a bare '{' starts a repetition count in the regex syntax.
  // Replacing after the job has been inserted lets the case's own text use the placeholders as
  // well.
  json = std::regex_replace(json, std::regex("\\{id\\}"), id);
  json = std::regex_replace(json, std::regex("\\{ziel\\}"), u_.ziel(id));
  json = std::regex_replace(json, std::regex("\\{jetzt\\}"), std::to_string(u_.uhr->pcZeit()));
  if (f.dokument) {
    // The body is sent as plain text whatever the case puts in it, so the refusal depends on the
    // bytes and the status.
    FakeAntwort a = FakeAntwort::text(f.status, *f.dokument);
    u_.dokument(id, a);
  }
  u_.ausfuehren(json);

  // Even a job that cannot be read as valid gets exactly one result, since its id can still be
  // found.
  ASSERT_EQ(u_.ergebnisse(id).size(), 1u) << json;
  EXPECT_EQ(u_.ergebnisse(id)[0], f.ergebnis);
  EXPECT_EQ(!u_.starts(id).empty(), f.startGefragt);
  const auto z = u_.zustaende(id);
  if (f.uebergabeVersucht) {
    ASSERT_FALSE(z.empty());
    // The attempt was recorded and then taken back, so a later delivery may try again.
    EXPECT_EQ(z.back(), Z::erhalten);
  } else {
    // The list may be empty here, as a job can be refused before the journal hears of it; what
    // counts is that no hand-over was begun.
    EXPECT_EQ(std::count(z.begin(), z.end(), Z::uebergabe_begonnen), 0);
  }
  EXPECT_TRUE(mitTitel(fang_, "PV-" + id + "-1").empty());
  EXPECT_TRUE(leerTemp());
}

const std::string kZpl = "^XA^FO10,10^FDok^FS^XZ";

// Several cases pin which check comes first. "kopienAlsTextIstEgal" also names an unknown printer,
// yet the broken PDF is reported. "druckerMitNul" must not be cut at the zero byte, or it would
// match the real queue Buero_PDF. The raw document of 262'145 bytes is one byte over 256 KiB.
// Literals written as R"j(...)j" contain the characters )" in their text, which would end a plain
// raw string early.
INSTANTIATE_TEST_SUITE_P(
    Faelle, BoeseEingaben,
    ::testing::Values(
        BoeseEingabe{"ohneAktion", R"({"job_id":"{id}","ziel":"x","exp":1})", std::nullopt, 200,
                     R"({"code":"intern","detail":"Auftrag ungültig","state":"fehler"})"},
        BoeseEingabe{"expAlsText", R"({job:druck},"exp":"morgen"})", std::nullopt, 200,
                     R"({"code":"intern","detail":"Auftrag ungültig","state":"fehler"})"},
        BoeseEingabe{"kopienAlsTextIstEgal", R"({job:druck},"kopien":"viele","drucker":"Nirgends"})",
                     "%PDF-1.4 kaputt", 200, R"({"code":"pdf_ungueltig","state":"fehler"})"},
        BoeseEingabe{"fremderUrsprung", R"({"job_id":"{id}","aktion":"druck","exp":9999999999,)"
                                        R"("ziel":"https://127.0.0.2:1/hardware/v1/auftrag/{id}"})",
                     std::nullopt, 200, R"({"code":"intern","detail":"ziel passt nicht zur Kopplung","state":"fehler"})"},
        BoeseEingabe{"expVorbei", R"({"job_id":"{id}","aktion":"druck","ziel":"{ziel}","exp":1})", std::nullopt, 200,
                     R"({"code":"abgelaufen","state":"fehler"})"},
        BoeseEingabe{"gueltigBisVorbei", R"({job:druck},"gueltig_bis":1000})", std::nullopt, 200,
                     R"({"code":"abgelaufen","state":"fehler"})"},
        BoeseEingabe{"kaputtesPdf", R"({job:druck}})", "%PDF-1.7\n1 0 obj<</Type/Catalog>>", 200,
                     R"({"code":"pdf_ungueltig","state":"fehler"})"},
        BoeseEingabe{"dokumentFehlt", R"({job:druck}})", "{}", 404,
                     R"j({"code":"intern","detail":"Dokument nicht abrufbar (HTTP 404)","state":"fehler"})j"},
        BoeseEingabe{"zuGrossFuerDenClient", R"({job:druck}})", std::string(17 * 1024 * 1024, 'x'), 200,
                     R"({"code":"intern","detail":"Dokument nicht abrufbar","state":"fehler"})"},
        BoeseEingabe{"druckerNurAndersGeschrieben", R"({job:druck},"drucker":"buero_pdf"})", pdfMitSeiten(1), 200,
                     R"({"code":"drucker_fehlt","detail":"Drucker \"buero_pdf\" ist auf diesem Gerät nicht vorhanden","state":"fehler"})",
                     true},
        BoeseEingabe{"druckerMitNul", R"({job:druck},"drucker":"Buero_PDF\u0000x"})", pdfMitSeiten(1), 200,
                     "{\"code\":\"drucker_fehlt\",\"detail\":\"Drucker \\\"Buero_PDF\\u0000x\\\" ist auf diesem Gerät nicht vorhanden\",\"state\":\"fehler\"}",
                     true},
        BoeseEingabe{"fachFehlt", R"({job:druck},"papierfach":"Tray9"})", pdfMitSeiten(1), 200,
                     R"({"code":"papierfach_fehlt","detail":"Fach \"Tray9\" gibt es an diesem Drucker nicht","state":"fehler"})",
                     true},
        BoeseEingabe{"formatFehlt", R"({job:druck},"format":"A3"})", pdfMitSeiten(1), 200,
                     R"({"code":"format_fehlt","detail":"Format \"A3\" gibt es an diesem Drucker nicht","state":"fehler"})",
                     true},
        BoeseEingabe{"unbekannteRohsprache", R"({job:rohdruck},"sprache":"pcl","drucker":"Etiketten_ZD421"})",
                     std::nullopt, 200,
                     R"({"code":"rohdruck_nicht_unterstuetzt","detail":"Sprache fehlt oder unbekannt","state":"fehler"})"},
        BoeseEingabe{"rohdruckOhneDrucker", R"({job:rohdruck},"sprache":"zpl"})", std::nullopt, 200,
                     R"({"code":"drucker_fehlt","detail":"Rohdruck braucht einen Drucker","state":"fehler"})"},
        BoeseEingabe{"rohdokumentZuGross", R"({job:rohdruck},"sprache":"zpl","drucker":"Etiketten_ZD421"})",
                     std::string(262'145, 'A'), 200,
                     R"({"code":"pdf_ungueltig","detail":"Rohdokument leer oder zu groß","state":"fehler"})"},
        BoeseEingabe{"gesperrterZplBefehl", R"({job:rohdruck},"sprache":"zpl","drucker":"Etiketten_ZD421"})",
                     "^XA^JUS^XZ", 200,
                     R"j({"code":"rohdruck_nicht_unterstuetzt","detail":"ZPL enthält einen gesperrten Befehl (^JU)","state":"fehler"})j"},
        BoeseEingabe{"zplOhneRahmen", R"({job:rohdruck},"sprache":"zpl","drucker":"Etiketten_ZD421"})",
                     "hallo", 200,
                     R"({"code":"pdf_ungueltig","detail":"ZPL ungültig: ZPL muss mit ^XA beginnen","state":"fehler"})"},
        BoeseEingabe{"spracheNichtAmDrucker", R"({job:rohdruck},"sprache":"escpos","drucker":"Etiketten_ZD421"})",
                     kZpl, 200,
                     R"({"code":"rohdruck_nicht_unterstuetzt","detail":"Drucker nimmt ESCPOS nicht an","state":"fehler"})"},
        BoeseEingabe{"gestoppteWarteschlange", R"({job:druck},"drucker":"Gestoppt"})", pdfMitSeiten(1), 200,
                     R"({"code":"drucker_offline","state":"fehler"})", true, true}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Scans on SANE's test backend: the feeder holds ten sheets of 80 x 100 mm, the flatbed one.

// The uploaded form, taken apart.
struct Upload {
  // The boundary without its leading dashes, kept so that two uploads can be compared.
  std::string grenze;
  std::string pdf;
};

std::optional<Upload> zerlegen(const test::AufgezeichneteAnfrage& a) {
  // The boundary must be the fixed prefix plus 24 hex digits, 32 characters in all; the length
  // check further down depends on that.
  static const std::regex typ("multipart/form-data; boundary=(sorvane-[0-9a-f]{24})");
  std::smatch m;
  const std::string kopf = a.kopfWert("content-type");
  if (!std::regex_match(kopf, m, typ)) return std::nullopt;
  Upload u{m[1], {}};
  const std::string vorn = "--" + u.grenze +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"scan.pdf\"\r\n"
                           "Content-Type: application/pdf\r\n\r\n";
  const std::string hinten = "\r\n--" + u.grenze + "--\r\n";
  // 175 is the length of everything around the PDF: 135 bytes in vorn and 40 in hinten, with a
  // boundary of 32 characters. Checking the size first keeps head and tail from overlapping and
  // the subtraction below from wrapping round. Changing the header text or the boundary length
  // means changing this number in both places.
  if (a.body.size() < 175 || !a.body.starts_with(vorn) || !a.body.ends_with(hinten)) return std::nullopt;
  u.pdf = a.body.substr(vorn.size(), a.body.size() - 175);
  return u;
}

// "W x H" of every page, in points, as pdfinfo gives them.
std::vector<std::string> seitenGroessen(const std::string& pdf) {
  // pdfinfo prints a size line for each page only when a page range is given; the range ends at
  // 999 to cover any scan made here.
  const auto lauf = test::pdfTool("/usr/bin/pdfinfo", {"-f", "1", "-l", "999", "{}"}, pdf);
  std::vector<std::string> aus;
  static const std::regex zeile(R"(Page\s+\d+ size:\s+([\d.]+ x [\d.]+) pts)");
  // The first group holds just the two numbers, for example "226.8 x 283.5", which the caller
  // takes apart with sscanf.
  for (std::sregex_iterator i(lauf.aus.begin(), lauf.aus.end(), zeile), e; i != e; ++i) aus.push_back((*i)[1]);
  return aus;
}

class ScanWege : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scan tests need SANE's test backend but no cupsd, so they do not build on DruckWege.
    if (!test::WegeUmgebung::saneDa()) GTEST_SKIP() << "SANE test backend not configured (start-30-sane.sh)";
  }
  std::vector<test::AufgezeichneteAnfrage> uploads(const std::string& id) const {
    return u_.odoo.anfragen("/hardware/v1/auftrag/" + id + "/datei");
  }
  // The one upload of `id`, checked: signed, a well-formed form, a PDF qpdf accepts.
  std::string hochgeladen(const std::string& id) {
    // Expects exactly one upload for the job. On failure it records the error and returns an empty
    // string, because the ASSERT macros cannot be used in a function that returns a value; callers
    // go on with the empty PDF.
    const auto a = uploads(id);
    if (a.size() != 1) {
      ADD_FAILURE() << a.size() << " uploads";
      return {};
    }
    EXPECT_TRUE(test::FakeOdoo::pv1Gueltig(a[0], "g1", "geheim"));
    const auto u = zerlegen(a[0]);
    if (!u) {
      ADD_FAILURE() << "not the expected form: " << a[0].kopfWert("content-type");
      return {};
    }
    EXPECT_EQ(test::pdfTool("/usr/bin/qpdf", {"--check", "{}"}, u->pdf).status, 0);
    // Each successful call adds one boundary, so a test that compares boundaries must call this
    // once per job.
    grenzen_.push_back(u->grenze);
    return u->pdf;
  }

  test::WegeUmgebung u_;
  std::vector<std::string> grenzen_;
};

TEST_F(ScanWege, EinzugMitTexterkennungWirdAlsFormularHochgeladen) {
  u_.ausfuehren(u_.job("C-1", "scan", R"(,"scanner":"test:0","quelle":"einzug","ocr":true,"ocr_sprache":"deu")"));
  ASSERT_EQ(u_.ergebnisse("C-1").size(), 1u) << u_.log.letzteZeilen().back();
  // Ten pages, one for each sheet in the feeder.
  EXPECT_EQ(u_.ergebnisse("C-1")[0], R"({"gespeichert":false,"ocr":true,"seiten":10,"state":"fertig"})");
  EXPECT_EQ(u_.starts("C-1"), (std::vector<std::string>{"laeuft"}));
  const std::string pdf = hochgeladen("C-1");
  EXPECT_EQ(PdfWerkzeug::seiten(pdf), 10);
  // A scan has no hand-over to a print system: it goes straight from the confirmed start to the
  // sent result.
  EXPECT_EQ(u_.zustaende("C-1"), (std::vector<Z>{Z::erhalten, Z::start_bestaetigt, Z::ergebnis_gesendet, Z::quittiert}));

  // A second upload draws a new boundary.
  u_.ausfuehren(u_.job("C-2", "scan", R"(,"quelle":"flachbett")"));
  // No scanner is named, so the path has to choose one itself. Using at(0) turns a missing result
  // into a test failure rather than a read past the end.
  EXPECT_EQ(u_.ergebnisse("C-2").at(0), R"({"gespeichert":false,"seiten":1,"state":"fertig"})");
  EXPECT_EQ(PdfWerkzeug::seiten(hochgeladen("C-2")), 1);
  ASSERT_EQ(grenzen_.size(), 2u);
  EXPECT_NE(grenzen_[0], grenzen_[1]);
}

// A scan before any print, in a runtime folder where nothing exists yet, under a usual login
// umask: the temporary root the scan makes is the one the print paths use, so printing goes on.
TEST_F(DruckWege, ErstScanDannDruckImFrischenLaufzeitOrdner) {
  // The fixture has already asked for cupsd; this test needs the scanner backend as well.
  if (!test::WegeUmgebung::saneDa()) GTEST_SKIP() << "SANE test backend not configured (start-30-sane.sh)";
  struct Umask {
    // The mask belongs to the whole process. The destructor puts it back even when an ASSERT
    // leaves the test early, so later tests are not affected.
    mode_t alt = ::umask(022);
    ~Umask() { ::umask(alt); }
  } umask;
  // No run has swept the temporary root yet: it does not exist.
  fs::remove_all(u_.orte.tempWurzel());
  u_.ausfuehren(u_.job("F-1", "scan", R"(,"quelle":"flachbett")"));
  EXPECT_EQ(u_.ergebnisse("F-1"), (std::vector<std::string>{R"({"gespeichert":false,"seiten":1,"state":"fertig"})"}));
  // Under umask 022 a folder made in the default way would be 0755. Finding 0700 shows that the
  // scan sets the rights itself. symlink_status looks at the entry itself and would not follow a
  // link.
  EXPECT_EQ(fs::symlink_status(u_.orte.tempWurzel()).permissions(), fs::perms::owner_all);

  u_.dokument("F-2", pdfMitSeiten(1));
  u_.ausfuehren(u_.job("F-2", "druck", R"(,"drucker":"Buero_PDF")"));
  ASSERT_EQ(u_.ergebnisse("F-2").size(), 1u);
  EXPECT_EQ(ohneDauer(u_.ergebnisse("F-2")[0]),
            R"({"drucker":"Buero_PDF","seiten":1,"seiten_gedruckt":1,"state":"fertig"})");
  u_.dokument("F-3", "^XA^FO10,10^FDTest^FS^XZ");
  u_.ausfuehren(u_.job("F-3", "rohdruck", R"(,"drucker":"Etiketten_ZD421","sprache":"zpl")"));
  ASSERT_EQ(u_.ergebnisse("F-3").size(), 1u);
  EXPECT_EQ(ohneDauer(u_.ergebnisse("F-3")[0]),
            R"({"drucker":"Etiketten_ZD421","gespeichert":false,"seiten":1,"state":"fertig"})");
  // Neither the PDF nor the raw job may leave its document in the folder tree that the scan
  // created.
  EXPECT_TRUE(leerTemp());
}

TEST_F(ScanWege, VorschauDrehtOrdnetUmUndVerwirft) {
  std::vector<std::vector<std::string>> gezeigt;
  // Each plan entry is a zero-based page index and a turn in degrees; pages not mentioned are
  // dropped. The hook captures this variable by reference, so assigning to it later changes the
  // next answer.
  std::optional<std::vector<SeitenPlan>> antwort = std::vector<SeitenPlan>{{2, 90}, {0, 0}};
  u_.ausfuehrer->vorschau = [&](const std::vector<std::string>& seiten, std::stop_token) {
    gezeigt.push_back(seiten);
    return antwort;
  };
  u_.ausfuehren(u_.job("V-1", "scan", R"(,"quelle":"einzug","bearbeiten":true)"));
  ASSERT_EQ(u_.ergebnisse("V-1").size(), 1u);
  EXPECT_EQ(u_.ergebnisse("V-1")[0], R"({"gespeichert":false,"seiten":2,"state":"fertig"})");
  ASSERT_EQ(gezeigt.size(), 1u);
  // The hook gets the scanned pages themselves, all ten, before anything is dropped or turned.
  ASSERT_EQ(gezeigt[0].size(), 10u);
  // The PDF embeds its pages as they are: the third page turned, then the first.
  test::TempOrdner bilder;
  // With -j, pdfimages writes embedded JPEG data out unchanged, one numbered file per image, which
  // allows a comparison byte for byte.
  test::pdfTool("/usr/bin/pdfimages", {"-j", "{}", (bilder / "s").string()}, hochgeladen("V-1"));
  // If turning fails, "?" is compared instead, and the test reports a mismatch rather than reading
  // an empty optional.
  EXPECT_EQ(test::leseDatei(bilder / "s-000.jpg"), SeitenBearbeitung::drehen(gezeigt[0][2], 90).value_or("?"));
  EXPECT_EQ(test::leseDatei(bilder / "s-001.jpg"), gezeigt[0][0]);
  EXPECT_FALSE(fs::exists(bilder / "s-002.jpg"));

  // Discarded: nothing uploaded, nothing stored.
  antwort = std::nullopt;
  // Local copies are switched on so that a discarded scan would have somewhere to go; with copying
  // off, the check for stored files would prove nothing.
  u_.quelle->setze("Scan.Copy", true);
  u_.quelle->setze("Scan.Folder", (u_.ordner / "scans").string());
  u_.konfig->neuLaden();
  u_.ausfuehren(u_.job("V-2", "scan", R"(,"quelle":"flachbett","bearbeiten":true)"));
  EXPECT_EQ(u_.ergebnisse("V-2").at(0),
            R"({"code":"abgebrochen","detail":"Scan in der Vorschau verworfen","state":"fehler"})");
  EXPECT_TRUE(uploads("V-2").empty());
  EXPECT_FALSE(fs::exists(u_.ordner / "scans") && !fs::is_empty(u_.ordner / "scans"));

  // Without "bearbeiten" the hook is not asked.
  u_.ausfuehren(u_.job("V-3", "scan", R"(,"quelle":"flachbett")"));
  // Two calls in total, from V-1 and V-2; the third job added none.
  EXPECT_EQ(gezeigt.size(), 2u);
  // Uploaded; the copy finds no folder (the discarded scan created none), which the detail says.
  EXPECT_EQ(u_.ergebnisse("V-3").at(0),
            R"({"detail":"speichern_fehlt: Ordner nicht vorhanden","gespeichert":false,"seiten":1,"state":"fertig"})");
}

TEST_F(ScanWege, LokaleKopieMitEinzelseitenOderNurLokal) {
  const fs::path scans = u_.ordner / "scans";
  fs::create_directories(scans);
  u_.quelle->setze("Scan.Copy", true);
  u_.quelle->setze("Scan.Folder", scans.string());
  u_.quelle->setze("Scan.SinglePages", true);
  u_.konfig->neuLaden();
  u_.ausfuehren(u_.job("L-1", "scan", R"(,"quelle":"einzug","farbe":"grau")"));
  ASSERT_EQ(u_.ergebnisse("L-1").size(), 1u);
  // The copy is extra here: the scan is uploaded and stored, and "gespeichert" reports the
  // storing.
  EXPECT_EQ(u_.ergebnisse("L-1")[0], R"({"gespeichert":true,"seiten":10,"state":"fertig"})");
  const std::string pdf = hochgeladen("L-1");
  ASSERT_EQ(u_.gespeichert.size(), 1u);  // only the PDF is announced
  const fs::path kopie = u_.gespeichert[0];
  EXPECT_EQ(kopie.parent_path(), scans);
  // Without "dateiname" the name is built from date and time, so the test checks its pattern and
  // takes the real name from the announcement.
  EXPECT_TRUE(std::regex_match(kopie.filename().string(), std::regex(R"(Scan_\d{4}-\d\d-\d\d_\d{6}\.pdf)")));
  EXPECT_EQ(test::leseDatei(kopie), pdf);
  const std::string basis = kopie.stem().string();
  for (int n = 1; n <= 10; ++n) {
    // Page files share the PDF's name and count from 1 without leading zeros: " Seite 1" to "
    // Seite 10".
    const auto seite = scans / (basis + " Seite " + std::to_string(n) + ".jpg");
    EXPECT_TRUE(JpegBild::lesbar(test::leseDatei(seite))) << seite;
  }
  // Ten page files plus the PDF, and no temporary file left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(scans), fs::directory_iterator()), 11);

  // Scans stay on this computer: stored under the job's name, nothing uploaded.
  u_.quelle->setze("Scan.OnlyLocal", true);
  // Single pages are switched off again, so the second job stores just its PDF.
  u_.quelle->setze("Scan.SinglePages", false);
  u_.konfig->neuLaden();
  u_.ausfuehren(u_.job("L-2", "scan", R"(,"quelle":"flachbett","dateiname":"Lieferung 7")"));
  // The job still succeeds for the server, which learns of the stored file but receives no upload.
  EXPECT_EQ(u_.ergebnisse("L-2").at(0), R"({"gespeichert":true,"seiten":1,"state":"fertig"})");
  EXPECT_TRUE(uploads("L-2").empty());
  EXPECT_EQ(PdfWerkzeug::seiten(test::leseDatei(scans / "Lieferung 7.pdf")), 1);
}

TEST_F(ScanWege, ZuGrossWirdVerkleinertMitGleicherSeitengroesse) {
  u_.ausfuehren(u_.job("K-1", "scan", R"(,"quelle":"einzug")"));
  const std::string gross = hochgeladen("K-1");
  ASSERT_FALSE(gross.empty());

  const auto aufloeser = std::make_shared<OrdnerAufloeser>(u_.konfig, false);
  // One byte less than the first scan's PDF: the same scan no longer fits and has to be made
  // smaller, whatever size the backend happens to produce.
  const auto limit = static_cast<std::int64_t>(gross.size()) - 1;
  // Replaces the scan path of the executor for the jobs that follow. The folder resolver is shared
  // with the path set for K-3.
  u_.ausfuehrer->setzePfad(Auftrag::Aktion::scan,
                           std::make_shared<ScanPfad>(aufloeser, limit, ScanPfad::Verkleinerung{120, 20}));
  u_.ausfuehren(u_.job("K-2", "scan", R"(,"quelle":"einzug")"));
  EXPECT_EQ(u_.ergebnisse("K-2").at(0), R"({"gespeichert":false,"seiten":10,"state":"fertig"})");
  const std::string klein = hochgeladen("K-2");
  EXPECT_LE(static_cast<std::int64_t>(klein.size()), limit);
  // Same physical pages, up to the rounding of whole dots per inch in the JPEG header.
  const auto g = seitenGroessen(gross), k = seitenGroessen(klein);
  // Must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(k.size(), g.size());
  for (std::size_t i = 0; i < g.size(); ++i) {
    double gw = 0, gh = 0, kw = 0, kh = 0;
    std::sscanf(g[i].c_str(), "%lf x %lf", &gw, &gh);
    std::sscanf(k[i].c_str(), "%lf x %lf", &kw, &kh);
    // Fewer dots with a matching lower resolution keep the paper size. The resolution is stored as
    // a whole number, so up to three percent of difference is allowed.
    EXPECT_NEAR(kw, gw, gw * 0.03) << i;
    EXPECT_NEAR(kh, gh, gh * 0.03) << i;
  }

  // Still too large: nothing is uploaded.
  u_.ausfuehrer->setzePfad(Auftrag::Aktion::scan, std::make_shared<ScanPfad>(aufloeser, 1000));
  u_.ausfuehren(u_.job("K-3", "scan", R"(,"quelle":"einzug")"));
  EXPECT_EQ(u_.ergebnisse("K-3").at(0), R"({"code":"zu_gross","state":"fehler"})");
  EXPECT_TRUE(uploads("K-3").empty());
}

TEST_F(ScanWege, ScannerWahlUndAntwortenDesServers) {
  struct Fall {
    std::string id, extra;
    // Without a value the fake server keeps its normal answer for uploads.
    std::optional<FakeAntwort> upload;
    std::string ergebnis;
  };
  // A scanner name with a trailing zero byte must not match "test:0". For refused uploads the
  // status decides the code: 413 gives "zu_gross" and 500 gives "intern", while a 403 whose body
  // says "getrennt" means that the pairing is gone and gives "nicht_gekoppelt".
  for (const auto& f : {
           Fall{"W-1", R"(,"scanner":"Fehlt")", std::nullopt,
                R"({"code":"kein_scanner","detail":"Scanner nicht gefunden","state":"fehler"})"},
           Fall{"W-2", R"(,"scanner":"test:0\u0000")", std::nullopt,
                R"({"code":"kein_scanner","detail":"Scanner nicht gefunden","state":"fehler"})"},
           Fall{"W-3", R"(,"quelle":"flachbett")", FakeAntwort::json(413, "{}"),
                R"j({"code":"zu_gross","detail":"Upload nicht angenommen (HTTP 413)","state":"fehler"})j"},
           Fall{"W-4", R"(,"quelle":"flachbett")", FakeAntwort::json(500, "{}"),
                R"j({"code":"intern","detail":"Upload nicht angenommen (HTTP 500)","state":"fehler"})j"},
           Fall{"W-5", R"(,"quelle":"flachbett")", FakeAntwort::json(403, R"({"code":"getrennt"})"),
                R"({"code":"nicht_gekoppelt","state":"fehler"})"},
           Fall{"W-6", R"(,"quelle":"flachbett","ocr":true)", std::nullopt,
                R"({"gespeichert":false,"ocr":true,"seiten":1,"state":"fertig"})"},
       }) {
    SCOPED_TRACE(f.id);
    // The answer has to be in place before the job runs, because the upload happens inside
    // ausfuehren.
    if (f.upload) u_.odoo.antworte("/hardware/v1/auftrag/" + f.id + "/datei", *f.upload);
    u_.ausfuehren(u_.job(f.id, "scan", f.extra));
    ASSERT_EQ(u_.ergebnisse(f.id).size(), 1u);
    EXPECT_EQ(u_.ergebnisse(f.id)[0], f.ergebnis);
  }
  // Without a recognition service the scan goes up without a text layer.
  u_.ausfuehrer->ocrDienst = nullptr;
  u_.ausfuehren(u_.job("W-7", "scan", R"(,"quelle":"flachbett","ocr":true)"));
  // A failed recognition does not fail the job: the state stays "fertig", "ocr" is missing and
  // "detail" gives the reason.
  EXPECT_EQ(u_.ergebnisse("W-7").at(0),
            R"({"detail":"ocr_fehler: Texterkennung nicht verfügbar","gespeichert":false,"seiten":1,"state":"fertig"})");
  // A recognition of another build (the program was updated under the agent) says a restart is
  // needed, in the result and in the log.
  struct Veraltet final : OcrDienst {
    std::vector<std::vector<OcrZeile>> erkennen(const std::vector<std::string>&, const std::vector<std::string>&,
                                                std::stop_token) override {
      // Thrown as a device error, yet it must end as "ocr_fehler" in the detail and not as a
      // failed scan.
      throw GeraeteFehler::scannerFehler(ocrNeustartNoetig);
    }
  };
  u_.ausfuehrer->ocrDienst = std::make_shared<Veraltet>();
  u_.ausfuehren(u_.job("W-8", "scan", R"(,"quelle":"flachbett","ocr":true)"));
  EXPECT_EQ(u_.ergebnisse("W-8").at(0), std::string(R"({"detail":"ocr_fehler: )") + ocrNeustartNoetig +
                                            R"(","gespeichert":false,"seiten":1,"state":"fertig"})");
}

TEST_F(ScanWege, VomServerAbgebrochenWaehrendDesScans) {
  // The cancellation arrives while the pages are being scanned: the preview hook is the last
  // moment before the check, so the hook itself records it here.
  u_.ausfuehrer->vorschau = [&](const std::vector<std::string>& seiten, std::stop_token) {
    // Called from inside the running job, so the cancellation is already recorded when the path
    // goes on after the preview.
    u_.ausfuehrer->abbrechen({"A-1"});
    // The plan keeps each page unturned. An empty answer would count as discarded in the preview
    // and give the same code for another reason; the missing "detail" in the result tells the two
    // apart.
    std::vector<SeitenPlan> plan;
    for (std::size_t i = 0; i < seiten.size(); ++i) plan.emplace_back(static_cast<std::int64_t>(i), 0);
    return std::optional(plan);
  };
  u_.ausfuehren(u_.job("A-1", "scan", R"(,"quelle":"flachbett","bearbeiten":true)"));
  EXPECT_EQ(u_.ergebnisse("A-1").at(0), R"({"code":"abgebrochen","state":"fehler"})");
  // The check comes before the upload, so the server receives the error result but no file.
  EXPECT_TRUE(uploads("A-1").empty());
}

}  // namespace
}  // namespace pontivo
