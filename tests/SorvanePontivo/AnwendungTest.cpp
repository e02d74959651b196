/*
 * Tests the agent at three depths: the free functions that start a core and decide the first run,
 * a whole Anwendung inside the test process, and the built executable as a child process. Where a
 * core is needed, a factory in the options builds a FakeKern and hands the test a raw pointer to
 * it, so its call record has to be read while the agent lives. Work that leaves the GUI thread is
 * awaited with warteBis before its results are checked. The journal and the language are shared by
 * the whole process, so tests that change them set them back at the end.
 */
#include "SorvanePontivo/Anwendung.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <QPushButton>

#include "QuenorGeraete/OcrHelfer.h"
#include "QuenorGeraete/SaneScanDienst.h"
#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/Texte.h"
#include "QuenorKern/documents/OcrDienst.h"
#include "QuenorKern/documents/Uuid.h"
#include "SorvanePontivo/EinstellungenFenster.h"
#include "SorvanePontivo/InfoFenster.h"
#include "SorvanePontivo/Modell.h"
#include "SorvanePontivo/AktualisiertAuf.h"
#include "SorvanePontivo/TraySymbol.h"
#include "SorvanePontivo/UpdateInstallation.h"
#include "QuenorKern/config/Konfiguration.h"
#include "support/KonfigUmgebung.h"
#include "support/UngewoehnlicheWerte.h"
#include "tests/SorvanePontivo/QtTestApp.h"
#include "tests/support/TempOrdner.h"

namespace pontivo {
namespace {

// Records every call in order; the preview hook and OCR service it got are kept for inspection.
class FakeKern final : public AnwendungsKern {
 public:
  // Reads such as zeilen and updateAngebot leave no entry, so back() still names the last action
  // after windows have redrawn themselves. entfernen and trennen add the pairing's id, which tells
  // a test which pairing was meant.
  std::vector<std::string> aufrufe;
  std::shared_ptr<OcrDienst> ocr;
  VorschauHaken haken;
  ErstStart erst;
  std::vector<KopplungsAnzeige> anzeige;
  // Snapshots taken inside starten. Looking at ocr and haken afterwards would show that they were
  // set at some time, not that they were set before the start.
  bool ocrBeimStart = false;
  bool hakenBeimStart = false;

  void setzeOcrDienst(std::shared_ptr<OcrDienst> o) override { aufrufe.push_back("ocr"); ocr = std::move(o); }
  void setzeScanVorschau(VorschauHaken h) override { aufrufe.push_back("vorschau"); haken = std::move(h); }
  void beiAenderung(std::function<void()>) override { aufrufe.push_back("beiAenderung"); }
  void beiMeldung(std::function<void(const std::string&)>) override { aufrufe.push_back("beiMeldung"); }
  void beiGespeichert(std::function<void(const std::filesystem::path&)>) override { aufrufe.push_back("beiGespeichert"); }
  void starten() override {
    // What the first run would announce is decided here.
    ocrBeimStart = ocr != nullptr;
    // An empty std::function converts to false, so this holds true just when a callable hook was
    // handed over.
    hakenBeimStart = static_cast<bool>(haken);
    aufrufe.push_back("starten");
  }
  void stoppen(std::chrono::milliseconds) override { aufrufe.push_back("stoppen"); }
  ErstStart ersteinrichtung() override { aufrufe.push_back("ersteinrichtung"); return erst; }
  ErstStartLage lage(const std::string&) override { return {}; }
  std::vector<KopplungsAnzeige> zeilen() override { return anzeige; }
  KopplungsAnschluss kopplung() override { return {}; }
  void entfernen(const KopplungEintrag& e) override { aufrufe.push_back("entfernen " + e.id()); }
  // The current thread is compared with the one qApp lives in, so test::qtApp() has to run before
  // this is called.
  void trennen(const KopplungEintrag& e, std::stop_token) override {
    // Only the job's thread writes here while it runs; the test reads after its follow-up.
    getrenntAufFaden = QThread::currentThread() != qApp->thread();
    aufrufe.push_back("trennen " + e.id());
  }
  bool getrenntAufFaden = false;

  // A test can fill this in the factory, as an offer that stands from the start, or later together
  // with a call of neuesUpdate, as one that is found while the agent runs.
  std::optional<UpdateInfo> angebot;
  std::function<void(const UpdateInfo&)> neuesUpdate;
  // Has to be set before updateHerunterladen runs: with an empty path the package name would be
  // relative and the file would land in the working directory.
  std::filesystem::path paketOrdner;
  bool geladenAufFaden = false;
  std::optional<UpdateInfo> updateAngebot() override { return angebot; }
  void beiUpdate(std::function<void(const UpdateInfo&)> f) override {
    aufrufe.push_back("beiUpdate");
    neuesUpdate = std::move(f);
  }
  // Writes a real three-byte file, so a test can watch what becomes of it on disk. The offer
  // passed in is ignored; the fixed file name carries 2.4.1, the same version as the offers in the
  // tests.
  std::filesystem::path updateHerunterladen(const UpdateInfo&, std::stop_token) override {
    geladenAufFaden = QThread::currentThread() != qApp->thread();
    const auto paket = paketOrdner / "Odoo-Pontivo-2.4.1.deb";
    test::schreibeDatei(paket, "deb");
    return paket;
  }
};

class NullOcr final : public OcrDienst {
 public:
  std::vector<std::vector<OcrZeile>> erkennen(const std::vector<std::string>& seiten, const std::vector<std::string>&,
                                              std::stop_token) override {
    // One empty list for each page keeps the result parallel to seiten: three pages give three
    // empty lists, no pages give an empty vector.
    return std::vector<std::vector<OcrZeile>>(seiten.size());
  }
};

// kernStarten has to hand over both services, then start, and ask for the first-run state last.
// Comparing the whole vector also rejects an extra or a repeated call.
TEST(KernStarten, OcrUndVorschauVorDemErstenLauf) {
  FakeKern kern;
  kern.erst = {ErstStart::Art::adresseVorgegeben, "https://odoo.example", true};
  const ErstStart erst = kernStarten(kern, std::make_shared<NullOcr>(),
                                     [](const std::vector<std::string>&, std::stop_token) { return VorschauAntwort::Plan{}; });
  EXPECT_EQ(kern.aufrufe, (std::vector<std::string>{"ocr", "vorschau", "starten", "ersteinrichtung"}));
  EXPECT_TRUE(kern.ocrBeimStart);
  EXPECT_TRUE(kern.hakenBeimStart);
  // The core's own answer is handed through: address and browser wish come back as they were set
  // in erst.
  EXPECT_EQ(erst.basis, "https://odoo.example");
  EXPECT_TRUE(erst.browserOeffnen);
}

// One row of the decision table: erst and lage go in, erwartet lists the resulting actions in
// their exact order. zustimmung is the answer given if the question comes up, so it has no effect
// in rows without "frage".
struct ErstFall {
  const char* name;
  ErstStart erst;
  ErstStartLage lage;
  bool zustimmung;
  std::vector<std::string> erwartet;
};

TEST(ErstStartEntscheidung, Tabelle) {
  const std::string b = "https://odoo.example";
  using A = ErstStart::Art;
  // In lage the flags say, in order, whether a preset address needs a question, whether a key is
  // there, whether silent pairing is allowed, and whether there is no display. {true, false, true}
  // with consent gives "frage", "vormerken", "interaktiv", because without a key the silent way is
  // closed. The last value of erst reaches still as 1 or 0; when it is false, the question and the
  // interactive step drop out too, so {true, false, true} then gives no action.
  const std::vector<ErstFall> faelle = {
      {"nichts noetig", {A::nichtNoetig, "", false}, {}, true, {}},
      {"eingabe", {A::eingabeNoetig, "", false}, {}, true, {"interaktiv:-"}},
      {"datei abgelehnt", {A::adresseVorgegeben, b, true}, {true, true, true}, false, {"frage", "vormerken"}},
      {"datei bestaetigt still", {A::adresseVorgegeben, b, true}, {true, true, true}, true, {"frage", "still:1"}},
      {"datei bestaetigt interaktiv", {A::adresseVorgegeben, b, true}, {true, false, true}, true,
       {"frage", "vormerken", "interaktiv:" + b}},
      {"ebene ohne frage still", {A::adresseVorgegeben, b, true}, {false, true, true}, false, {"still:1"}},
      {"still abgeschaltet", {A::adresseVorgegeben, b, true}, {false, true, false}, false,
       {"vormerken", "interaktiv:" + b}},
      {"schon vorgemerkt still", {A::adresseVorgegeben, b, false}, {true, true, true}, false, {"still:0"}},
      {"schon vorgemerkt ohne schluessel", {A::adresseVorgegeben, b, false}, {true, false, true}, false, {}},
      // Without a display nobody answers a question or sees a browser: silent pairing or the hint.
      {"ohne anzeige nichts noetig", {A::nichtNoetig, "", false}, {false, false, true, true}, true, {}},
      {"ohne anzeige eingabe", {A::eingabeNoetig, "", false}, {false, false, true, true}, true, {"hinweis"}},
      {"ohne anzeige profil still", {A::adresseVorgegeben, b, true}, {false, true, true, true}, false, {"still:1"}},
      {"ohne anzeige datei ohne frage", {A::adresseVorgegeben, b, true}, {true, true, true, true}, true, {"hinweis"}},
      {"ohne anzeige ohne schluessel", {A::adresseVorgegeben, b, true}, {false, false, true, true}, true, {"hinweis"}},
      {"ohne anzeige still abgeschaltet", {A::adresseVorgegeben, b, false}, {false, true, false, true}, true, {"hinweis"}},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    // Fresh for each row and filled by all five handlers, so the comparison covers the order as
    // well as the choice: "frage" has to stand before "still:1".
    std::vector<std::string> tat;
    ErstStartHandlungen tun;
    // EXPECT_EQ is needed here, since ASSERT_EQ returns without a value and a lambda that returns
    // bool does not allow that.
    tun.bestaetigen = [&](const std::string& basis) { EXPECT_EQ(basis, b); tat.push_back("frage"); return fall.zustimmung; };
    tun.vormerken = [&](const std::string& basis) { EXPECT_EQ(basis, b); tat.push_back("vormerken"); };
    tun.still = [&](const std::string& basis, bool browser) {
      EXPECT_EQ(basis, b);
      tat.push_back(std::string("still:") + (browser ? "1" : "0"));
    };
    // Without a preset address the handler gets an empty optional, recorded as "-"; otherwise the
    // address goes along.
    tun.interaktiv = [&](const std::optional<std::string>& basis) { tat.push_back("interaktiv:" + basis.value_or("-")); };
    tun.ohneAnzeige = [&] { tat.push_back("hinweis"); };
    erstStartAusfuehren(fall.erst, fall.lage, tun);
    EXPECT_EQ(tat, fall.erwartet);
  }
}

// The agent in this process over a fake core: the windows of the menu.
TEST(AnwendungFenster, EinstellungenLadenNeuBleibenEinzelnUndTrennenLaeuftNebenher) {
  test::qtApp();
  // The language is fixed so that texts compared through Texte::t do not depend on the machine the
  // test runs on.
  Texte::setzeSprache("de");
  test::KonfigUmgebung u;
  const KopplungEintrag a{"https://a.example", "1", "Computer", std::nullopt};
  // The agent owns the core once the factory has returned it, so this pointer is good at most
  // until anwendung is destroyed. The captured locals stand outside the agent's block and
  // therefore outlive the factory that refers to them.
  FakeKern* kern = nullptr;
  Anwendung::Optionen o;
  o.programm = u.ordner() / "sorvane-pontivo";
  o.kernFabrik = [&](const KernBauteile&) {
    auto k = std::make_unique<FakeKern>();
    // One pairing, so that the settings window has a row "kopplung:0" with a button to click.
    k->anzeige = {{a, a.base, "Firma", true, LaufArt::verbunden(), std::nullopt}};
    kern = k.get();
    return k;
  };
  {
    Anwendung anwendung(u.orte(), o);
    anwendung.hochfahren();
    // An ASSERT leaves the test here if the factory did not run; the later steps go through this
    // pointer.
    ASSERT_NE(kern, nullptr);
    Modell& m = *anwendung.modell();

    // Changed behind the agent's back (another program, a profile): the settings show it.
    test::KonfigUmgebung::lege(u.orte().benutzerEbene(),
                               test::KonfigUmgebung::xml(PlistWert::Dict{{"Print", PlistWert::Dict{{"rechnung",
                                   PlistWert::Dict{{"Printer", "Empfang"}}}}}}));
    // A counter of model changes. The start may have raised it already, so the checks compare
    // differences: one more after the first opening, two more after the second.
    const auto vorher = m.aenderung();
    anwendung.einstellungenZeigen();
    EXPECT_EQ(m.aenderung(), vorher + 1);
    EinstellungenFenster* f = anwendung.einstellungenFenster();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    // The file was laid after hochfahren, so "Empfang" shows that einstellungenZeigen reloaded
    // before it filled the form.
    EXPECT_EQ(f->stand().formulare.at(0).drucker.text, "Empfang");

    // Open: only brought forward (after reloading).
    anwendung.einstellungenZeigen();
    // The same pointer means the open window was reused, while the counter still rises: reloading
    // does not depend on building a window.
    EXPECT_EQ(anwendung.einstellungenFenster(), f);
    EXPECT_EQ(m.aenderung(), vorher + 2);

    // Unpairing runs off the GUI thread; afterwards the window redraws.
    auto* trennen = f->findChild<QWidget*>("kopplung:0")->findChild<QPushButton*>("trennen");
    ASSERT_NE(trennen, nullptr);
    // Taken before the click. If it were read afterwards, a job that finishes quickly could
    // already be counted in it, and the wait would run out.
    const auto vorTrennen = m.aenderung();
    trennen->click();
    ASSERT_TRUE(test::warteBis([&] { return m.aenderung() > vorTrennen; }));
    // Safe to read at this point because the model changes in the follow-up, after the job's
    // thread has written its fields.
    EXPECT_TRUE(kern->getrenntAufFaden);
    EXPECT_EQ(kern->aufrufe.back(), "trennen https://a.example/1");

    // Closed: the next opening makes a new window.
    f->close();
    anwendung.einstellungenZeigen();
    // There is no comparison with f: the closed window may be gone and a new one may even get its
    // address, so existence and visibility are checked instead.
    EXPECT_NE(anwendung.einstellungenFenster(), nullptr);
    EXPECT_TRUE(anwendung.einstellungenFenster()->isVisible());

    anwendung.infoZeigen();
    InfoFenster* info = anwendung.infoFenster();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->windowTitle().toStdString(), Texte::t("info.titel"));
    // The fake has no offer here, and then the window has no update button at all rather than a
    // disabled one.
    EXPECT_EQ(info->updateKnopf(), nullptr);
    anwendung.beenden();
  }
  // The shared journal outlives the agent, so its destination is taken back before the next test
  // works with folders of its own.
  Journal::gemeinsam().festlegen(std::nullopt);
  Texte::setzeSprache("auto");
}

// Agrees to each question, so an installation runs through without a person. Questions, messages
// and hints go into one list, which lets a test check them as a single sequence.
class JaOberflaeche final : public UpdateOberflaeche {
 public:
  std::vector<std::string> gesehen;
  // Keeps the title and drops the body, so expected sequences name a question by its title.
  bool fragen(const std::string& titel, const std::string&) override {
    gesehen.push_back(titel);
    return true;
  }
  void melden(const std::string& text) override { gesehen.push_back(text); }
  void hinweis(const std::string& text) override { gesehen.push_back(text); }
};

// Accepts whatever package it is shown and reports 2.4.1, the version of the offers in the tests,
// so neither check ends an installation early.
class NickendeWerkzeuge final : public PaketWerkzeuge {
 public:
  bool herausgeberOk(const std::filesystem::path&, std::string_view, std::stop_token) const override { return true; }
  std::optional<std::string> paketVersion(const std::filesystem::path&, std::stop_token) const override { return "2.4.1"; }
};

// The self-update inside the agent: the core's offer reaches the about window, its button runs
// the installation off the GUI thread, and success writes the version and relaunches.
TEST(AnwendungUpdate, AngebotFensterInstallationUndNeustart) {
  test::qtApp();
  Texte::setzeSprache("de");
  test::KonfigUmgebung u;
  FakeKern* kern = nullptr;
  auto ui = std::make_shared<JaOberflaeche>();
  std::vector<std::string> wurzel;
  // Stays empty until the relaunch callback runs, so it serves both as the signal to wait for and
  // as the record of the path.
  std::optional<std::filesystem::path> neustart;
  Anwendung::Optionen o;
  // The update tests pose as the installed program, unlike the others, which use a path in the
  // temporary folder. The relaunch has to be given this same path later.
  o.programm = installiertesProgramm;
  o.kernFabrik = [&](const KernBauteile& t) {
    EXPECT_EQ(t.updateOrdner, u.orte().updateOrdner());
    auto k = std::make_unique<FakeKern>();
    k->paketOrdner = u.ordner().pfad();
    kern = k.get();
    return k;
  };
  // Dialogs, package checks, root step and relaunch are all replaced, so the flow between them is
  // the real one while nothing gets installed.
  o.updateOberflaeche = ui;
  o.paketWerkzeuge = std::make_shared<NickendeWerkzeuge>();
  o.updateWurzelSchritt = [&](const std::vector<std::string>& a, std::stop_token, const std::function<void()>&) {
    wurzel = a;
    return 0;
  };
  o.neustart = [&](const std::filesystem::path& p) {
    neustart = p;
    return true;
  };
  std::vector<std::string> meldungen;
  o.melden = [&](const std::string& text) { meldungen.push_back(text); };
  {
    Anwendung anwendung(u.orte(), o);
    anwendung.hochfahren();
    ASSERT_NE(kern, nullptr);
    // The callback is in place before the core starts.
    const auto& a = kern->aufrufe;
    // std::find gives end() when nothing matches, and end() is not less than another position, so
    // a missing "beiUpdate" fails here as well.
    EXPECT_LT(std::find(a.begin(), a.end(), "beiUpdate"), std::find(a.begin(), a.end(), "starten"));
    // Calling an empty std::function throws, and an exception that leaves the thread below would
    // terminate the whole test program.
    ASSERT_TRUE(kern->neuesUpdate);

    anwendung.infoZeigen();
    InfoFenster* info = anwendung.infoFenster();
    ASSERT_NE(info, nullptr);
    // The state before the offer. Without this check the later wait could succeed at once on a
    // button that was there from the beginning.
    EXPECT_EQ(info->updateKnopf(), nullptr);

    // Changed behind the agent's back before the offer comes: the offer reads it anew.
    test::KonfigUmgebung::lege(u.orte().benutzerEbene(),
                               test::KonfigUmgebung::xml(PlistWert::Dict{{"Print", PlistWert::Dict{{"rechnung",
                                   PlistWert::Dict{{"Printer", "Empfang"}}}}}}));
    // The file is on disk but the model still works with what it loaded earlier. That makes
    // "Empfang" further down proof of a fresh read.
    EXPECT_FALSE(anwendung.modell()->konfig().druckAblage("rechnung").drucker);

    // An offer found on the core's thread: the user is told, and the open window and the menu
    // show it at once.
    kern->angebot = UpdateInfo{"2.4.1", "https://o.example/p.deb", std::string(64, 'b'), "https://o.example", "SIG"};
    // The callback comes from a foreign thread, while Qt widgets may be touched just on the GUI
    // thread. The button can therefore appear later than join returns, hence the wait. angebot is
    // filled beforehand so that updateAngebot agrees with what is announced.
    std::thread([&] { kern->neuesUpdate(*kern->angebot); }).join();
    ASSERT_TRUE(test::warteBis([&] { return info->updateKnopf() != nullptr; }));
    EXPECT_TRUE(info->updateKnopf()->isEnabled());
    // Comparing the whole list also fails if the same offer is announced twice.
    EXPECT_EQ(meldungen, std::vector<std::string>{Texte::t("upd.menu", {"2.4.1"})});
    EXPECT_EQ(anwendung.modell()->konfig().druckAblage("rechnung").drucker, "Empfang");
    auto* tray = anwendung.findChild<TraySymbol*>();
    ASSERT_NE(tray, nullptr);
    QAction* zeile = nullptr;
    // The entry is looked up by its text after menueTitel, the form in which the menu shows it.
    for (QAction* a : tray->menue()->actions())
      if (a->text() == menueTitel(Texte::t("upd.menu", {"2.4.1"}))) zeile = a;
    ASSERT_NE(zeile, nullptr) << "the menu is current without being opened";
    EXPECT_TRUE(zeile->isEnabled());

    info->updateKnopf()->click();
    ASSERT_TRUE(test::warteBis([&] { return neustart.has_value(); }));
    EXPECT_EQ(*neustart, std::filesystem::path(installiertesProgramm));
    EXPECT_TRUE(kern->geladenAufFaden);
    // The question, then the download notice, and nothing after them: on success the relaunch
    // takes the place of a closing message.
    EXPECT_EQ(ui->gesehen, (std::vector<std::string>{Texte::t("upd.frage", {"2.4.1"}), Texte::t("upd.laedt")}));
    // Guards the index accesses that follow. Argument 2 has to be the 64-character string of the
    // offer, unchanged; argument 0 is a path that no longer exists once the installation is over.
    ASSERT_EQ(wurzel.size(), 4u);
    EXPECT_EQ(wurzel[2], std::string(64, 'b'));
    EXPECT_FALSE(std::filesystem::exists(wurzel[0]));
    // The relaunch quits: the core is stopped.
    EXPECT_EQ(kern->aufrufe.back(), "stoppen");
    // Read through a new Konfiguration instead of the agent's model, so the version must really
    // have been stored, and on the user's level.
    const auto treffer = Konfiguration::system(u.orte())->treffer(aktualisiertAufSchluessel);
    ASSERT_TRUE(treffer.has_value());
    EXPECT_EQ(treffer->rang, KonfigRang::benutzer);
    // alsText gives null for a value that is not text, so this comes before the dereference.
    ASSERT_NE(treffer->wert.alsText(), nullptr);
    EXPECT_EQ(*treffer->wert.alsText(), "2.4.1");
  }
  Journal::gemeinsam().festlegen(std::nullopt);
  Texte::setzeSprache("auto");
}

// A relaunch that does not start leaves the agent running and says so; the update is installed.
TEST(AnwendungUpdate, NeustartScheitertAgentBleibt) {
  test::qtApp();
  Texte::setzeSprache("de");
  test::KonfigUmgebung u;
  FakeKern* kern = nullptr;
  auto ui = std::make_shared<JaOberflaeche>();
  int neustarts = 0;
  Anwendung::Optionen o;
  o.programm = installiertesProgramm;
  o.kernFabrik = [&](const KernBauteile&) {
    auto k = std::make_unique<FakeKern>();
    k->paketOrdner = u.ordner().pfad();
    // The offer stands before the start, so updateInstallieren can be called directly without the
    // core announcing anything.
    k->angebot = UpdateInfo{"2.4.1", "https://o.example/p.deb", std::string(64, 'b'), "https://o.example", "SIG"};
    kern = k.get();
    return k;
  };
  o.updateOberflaeche = ui;
  o.paketWerkzeuge = std::make_shared<NickendeWerkzeuge>();
  o.updateWurzelSchritt = [](const std::vector<std::string>&, std::stop_token, const std::function<void()>&) {
    return 0;
  };
  // false reports a relaunch that did not start; with true the agent would quit.
  o.neustart = [&](const std::filesystem::path&) {
    ++neustarts;
    return false;
  };
  {
    Anwendung anwendung(u.orte(), o);
    anwendung.hochfahren();
    ASSERT_NE(kern, nullptr);
    anwendung.updateInstallieren();
    const std::string meldung = Texte::t("upd.f.neustart");
    ASSERT_TRUE(test::warteBis([&] {
      // Delivers pending Qt events at each look, so results that the job posts to the GUI thread
      // arrive while the test is waiting.
      QCoreApplication::processEvents();
      return std::find(ui->gesehen.begin(), ui->gesehen.end(), meldung) != ui->gesehen.end();
    }));
    // A failed relaunch is not tried again by itself.
    EXPECT_EQ(neustarts, 1);
    // Nothing was stopped: the agent goes on serving its pairings.
    const auto& a = kern->aufrufe;
    // The whole record is searched, not just its end, so a stop followed by other calls would be
    // noticed too.
    EXPECT_EQ(std::find(a.begin(), a.end(), "stoppen"), a.end());
    // And it still acts: choosing the offer asks again.
    const auto gesehen = ui->gesehen.size();
    anwendung.updateInstallieren();
    // The question comes up within the call itself, so no wait is needed. The old size is the
    // index of the first new entry: with three entries before, the question stands at index 3.
    ASSERT_GT(ui->gesehen.size(), gesehen);
    EXPECT_EQ(ui->gesehen[gesehen], Texte::t("upd.frage", {"2.4.1"}));
    anwendung.beenden();
  }
  Journal::gemeinsam().festlegen(std::nullopt);
  Texte::setzeSprache("auto");
}

// Reads the file in one go through its stream buffer. A file that cannot be opened gives an empty
// string, so a check then fails on the content and not through an exception.
std::string lies(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// At start the log names every settings file that is present but does not count, with the reason,
// so an administrator finds out why a setting has no effect.
TEST(AnwendungStart, ProtokolliertIgnorierteEinstellungsdateien) {
  test::qtApp();
  test::KonfigUmgebung u;
  const Orte& orte = u.orte();
  // Each of the three files is ignored for a reason of its own: no property list, too wide a file
  // mode, and an http address in otherwise valid JSON.
  test::KonfigUmgebung::lege(orte.installationsEbene(), "kaputt");
  // The content is a valid list; mode 0664, which lets the group write, is what disqualifies it.
  test::KonfigUmgebung::lege(orte.verwaltetGeraet(), test::KonfigUmgebung::xml({{"Autostart", false}}), 0664, u.verwalter());
  test::KonfigUmgebung::lege(orte.pvConfigOrte()[0], R"({"base": "http://odoo.example.com"})");
  Anwendung::Optionen o;
  o.programm = u.ordner() / "sorvane-pontivo";
  {
    Anwendung anwendung(orte, o);
    anwendung.hochfahren();
    anwendung.beenden();
  }
  Journal::gemeinsam().festlegen(std::nullopt);
  // Read after the agent's block has ended, so lines written during shutdown are included.
  const std::string log = lies(orte.logDatei());
  for (const std::string& zeile :
       {"FEHLER Einstellungen ignoriert: " + orte.installationsEbene().string() +
            " (Installation/Firma (/etc/xdg)): keine gültige Property-Liste",
        "FEHLER Einstellungen ignoriert: " + orte.verwaltetGeraet().string() +
            " (Profil (Gerät, verwaltet)): für Gruppe oder andere beschreibbar",
        "FEHLER Einstellungen ignoriert: " + orte.pvConfigOrte()[0].string() + ": \"base\" ist keine https-Adresse"}) {
    EXPECT_NE(log.find(zeile), std::string::npos) << zeile << "\n" << log;
  }
}

// A managed profile with one value in an unusual form keeps its locks, its server and its rollout
// key; the value is read as before or ignored by itself, and then the start's log names the file,
// the key and the reason.
TEST(AnwendungStart, VerwaltetesProfilMitUngewoehnlichemWertBehaeltSeineSperren) {
  // Giving a file to root takes root's rights. Without them the profile would be ignored because
  // of its owner, and the checks below would fail for an unrelated reason.
  if (!test::KonfigUmgebung::istRoot()) GTEST_SKIP() << "managed files must belong to root";
  test::qtApp();
  // f.wert decides what a case expects. If it is set, the form is readable and has to yield that
  // value with nothing logged; if it is empty, just the key Stand is ignored, with f.grund as the
  // reason.
  for (const auto& f : test::UngewoehnlicheWerte::alle()) {
    SCOPED_TRACE(f.stand);
    test::KonfigUmgebung u;
    const Orte& orte = u.orte();
    u.legeVerwaltet(orte.verwaltetGeraet(), test::UngewoehnlicheWerte::profil(f.stand));
    Anwendung::Optionen o;
    o.programm = u.ordner() / "sorvane-pontivo";
    {
      Anwendung anwendung(orte, o);
      anwendung.hochfahren();
      const Konfiguration& k = anwendung.modell()->konfig();
      EXPECT_FALSE(k.weitereServerErlaubt());
      EXPECT_TRUE(k.gesperrt("ManualServers"));
      const auto server = k.vorgegebeneServer();
      EXPECT_EQ(server.size(), 1u);
      // An if instead of an ASSERT: leaving the test here would hide the results of the remaining
      // forms.
      if (!server.empty()) {
        EXPECT_EQ(server[0].baseUrl, test::UngewoehnlicheWerte::kServer);
        EXPECT_EQ(server[0].rang, KonfigRang::verwaltetGeraet);
      }
      EXPECT_EQ(k.rolloutKey(), test::UngewoehnlicheWerte::kRolloutKey);
      EXPECT_TRUE(k.gesperrt("RolloutKey"));
      const auto stand = k.treffer("Stand");
      EXPECT_TRUE(stand.has_value());
      if (stand && f.wert) {
        EXPECT_EQ(stand->wert, *f.wert);
      } else if (stand) {
        // An unreadable value still counts as a hit and carries its reason, so the key is not
        // mistaken for one that is absent.
        EXPECT_NE(stand->wert.alsUnlesbar(), nullptr);
        if (const auto* u = stand->wert.alsUnlesbar()) {
          EXPECT_EQ(u->grund, f.grund);
        }
      }
      anwendung.beenden();
    }
    Journal::gemeinsam().festlegen(std::nullopt);
    const std::string log = lies(orte.logDatei());
    if (f.wert) {
      EXPECT_EQ(log.find("Einstellungen ignoriert"), std::string::npos) << log;
    } else {
      // The line break at the end pins the reason completely; a longer reason that begins the same
      // way would not match.
      const std::string zeile = "FEHLER Einstellungen ignoriert: " + orte.verwaltetGeraet().string() +
                                " (Profil (Gerät, verwaltet)): Stand: " + f.grund + "\n";
      EXPECT_NE(log.find(zeile), std::string::npos) << zeile << log;
    }
  }
}

// Values of the wrong type are logged at start as well, for every level, with their file.
TEST(AnwendungStart, ProtokolliertIgnorierteWerte) {
  test::qtApp();
  test::KonfigUmgebung u;
  const Orte& orte = u.orte();
  test::KonfigUmgebung::lege(orte.installationsEbene(), test::KonfigUmgebung::xml({{"LogLevel", "verbose"}}));
  // Raw XML, since a number with a comma cannot be written as a typed value. "0,5" fails while the
  // <real> is parsed, whereas "ja" is a valid string and fails later, because Autostart expects
  // 0/1.
  test::KonfigUmgebung::lege(orte.benutzerEbene(),
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                             "<key>Autostart</key><string>ja</string><key>UpdateCheck</key><real>0,5</real>"
                             "</dict></plist>");
  Anwendung::Optionen o;
  o.programm = u.ordner() / "sorvane-pontivo";
  {
    Anwendung anwendung(orte, o);
    anwendung.hochfahren();
    anwendung.beenden();
  }
  Journal::gemeinsam().festlegen(std::nullopt);
  const std::string log = lies(orte.logDatei());
  const std::string benutzer = orte.benutzerEbene().string() + " (Benutzer (Einstellungen der App)): ";
  for (const std::string& zeile :
       {"FEHLER Einstellungen ignoriert: " + benutzer + "UpdateCheck: <real> nicht lesbar: \"0,5\"\n",
        "FEHLER Einstellungen ignoriert: " + benutzer + "Autostart: erwartet 0/1\n",
        "FEHLER Einstellungen ignoriert: " + orte.installationsEbene().string() +
            " (Installation/Firma (/etc/xdg)): LogLevel: erlaubt error|info|debug\n"}) {
    EXPECT_NE(log.find(zeile), std::string::npos) << zeile << "\n" << log;
  }
}

// A core that cannot be built (its support folder is not private) leaves an agent without jobs:
// the menu's first line and the log say why instead of silence.
TEST(AnwendungStart, OhneKernSagenMenueUndProtokollWarum) {
  test::qtApp();
  test::KonfigUmgebung u;
  Anwendung::Optionen o;
  o.programm = u.ordner() / "sorvane-pontivo";
  // The return type is spelled out because a body that just throws would deduce void, which does
  // not fit the factory's type.
  o.kernFabrik = [](const KernBauteile&) -> std::unique_ptr<AnwendungsKern> {
    throw std::runtime_error("Ordner /srv/p ist nicht privat");
  };
  {
    Anwendung anwendung(u.orte(), o);
    anwendung.hochfahren();
    // hochfahren has to survive the exception; a null core is how the failure shows to callers.
    EXPECT_EQ(anwendung.kern(), nullptr);
    auto* tray = anwendung.findChild<TraySymbol*>();
    ASSERT_NE(tray, nullptr);
    // Nobody opens the menu here, so it is rebuilt by hand before its first line is read.
    tray->menueAktualisieren();
    ASSERT_FALSE(tray->menue()->actions().isEmpty());
    QAction* erste = tray->menue()->actions().front();
    EXPECT_EQ(erste->text(), menueTitel(Texte::t("menu.keinKern", {"Ordner /srv/p ist nicht privat"})));
    // The line is a message and offers no action, so it is disabled.
    EXPECT_FALSE(erste->isEnabled());
    anwendung.beenden();
  }
  Journal::gemeinsam().festlegen(std::nullopt);
  const std::string log = lies(u.orte().logDatei());
  EXPECT_NE(log.find("FEHLER Keine Aufträge: Ordner /srv/p ist nicht privat"), std::string::npos) << log;
}

// A killed agent left the folders of a scan and of a recognition in its temporary root: the next
// start removes both, also when it starts no core (none given, or one that cannot be built).
TEST(AnwendungStart, ResteEinesGetoetetenProzessesAuchOhneKern) {
  test::qtApp();
  struct Fall {
    const char* name;
    Anwendung::KernFabrik fabrik;
  };
  const Fall faelle[] = {
      {"no core", {}},
      {"a core that cannot be built",
       [](const KernBauteile&) -> std::unique_ptr<AnwendungsKern> { throw std::runtime_error("kaputt"); }},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    test::KonfigUmgebung u;
    // The root has to exist first: create_directory does not create missing parents and would
    // throw.
    const auto wurzel = privatenOrdnerSichern(u.orte().tempWurzel());
    // The services' own prefixes with a fresh uuid make these look like folders left by another
    // process.
    const auto scan = wurzel / (std::string(SaneScanDienst::ordnerVorsatz) + neueUuid());
    const auto ocr = wurzel / (std::string(OcrHelfer::ordnerVorsatz) + neueUuid());
    std::filesystem::create_directory(scan);
    std::filesystem::create_directory(ocr);
    // With a file inside, the folders are not empty, so a plain remove would fail and the cleanup
    // has to be recursive.
    test::schreibeDatei(scan / "seite-1.jpg", "x");
    test::schreibeDatei(ocr / "1.jpg", "x");
    Anwendung::Optionen o;
    o.programm = u.ordner() / "sorvane-pontivo";
    o.kernFabrik = f.fabrik;
    {
      Anwendung anwendung(u.orte(), o);
      anwendung.hochfahren();
      EXPECT_EQ(anwendung.kern(), nullptr);
      // Checked before beenden, because the cleanup belongs to the start and not to the shutdown.
      EXPECT_FALSE(std::filesystem::exists(scan));
      EXPECT_FALSE(std::filesystem::exists(ocr));
      anwendung.beenden();
    }
    Journal::gemeinsam().festlegen(std::nullopt);
  }
}

// The real executable with private folders: it starts, logs, and ends cleanly on SIGTERM and SIGINT.
TEST(AnwendungProzess, SignalBeendetSauberMitProtokoll) {
  test::qtApp();
  // PONTIVO_BAU has to be a string literal, as it is joined with the path at compile time.
  const QString programm = PONTIVO_BAU "/SorvanePontivo/sorvane-pontivo";
  ASSERT_TRUE(QFile::exists(programm)) << "build the executable first";
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    test::TempOrdner ordner;
    // The runtime folder is then narrowed to 0700, the mode that XDG_RUNTIME_DIR calls for; the
    // umask may have left it wider.
    for (const char* name : {"laufzeit", "config", "state", "data", "cache"})
      std::filesystem::create_directories(ordner / name);
    ::chmod((ordner / "laufzeit").c_str(), 0700);
    // Starts from the surrounding environment so the child still finds its libraries, then
    // redirects the five XDG folders so that it stays away from the user's own settings and logs.
    QProcessEnvironment umgebung = QProcessEnvironment::systemEnvironment();
    umgebung.insert("XDG_RUNTIME_DIR", QString::fromStdString((ordner / "laufzeit").string()));
    umgebung.insert("XDG_CONFIG_HOME", QString::fromStdString((ordner / "config").string()));
    umgebung.insert("XDG_STATE_HOME", QString::fromStdString((ordner / "state").string()));
    umgebung.insert("XDG_DATA_HOME", QString::fromStdString((ordner / "data").string()));
    umgebung.insert("XDG_CACHE_HOME", QString::fromStdString((ordner / "cache").string()));
    umgebung.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess p;
    p.setProcessEnvironment(umgebung);
    p.start(programm, {});
    ASSERT_TRUE(p.waitForStarted(60000));

    // Started means: the log has its start line.
    std::filesystem::path log;
    // By default SIGTERM and SIGINT kill a process, so a signal sent before the agent is ready
    // would test nothing. The search is recursive, which leaves open where below the folders the
    // log is kept.
    ASSERT_TRUE(test::warteBis([&] {
      for (const auto& e : std::filesystem::recursive_directory_iterator(ordner.pfad()))
        if (e.path().filename() == "pontivo.log" && lies(e.path()).find("Start ") != std::string::npos) {
          log = e.path();
          return true;
        }
      return false;
    }, 60000));
    ::kill(static_cast<pid_t>(p.processId()), signal);
    ASSERT_TRUE(p.waitForFinished(60000)) << "still running after the signal";
    // Death by an unhandled signal would be reported as CrashExit, so NormalExit with code 0 shows
    // that the program ended by its own way out.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const std::string text = lies(log);
    EXPECT_NE(text.find("Start "), std::string::npos) << text;
    EXPECT_NE(text.find("Ende"), std::string::npos) << text;
    // The caller chose the platform, so the agent did not have to.
    EXPECT_EQ(text.find("Keine Anzeige"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace pontivo
