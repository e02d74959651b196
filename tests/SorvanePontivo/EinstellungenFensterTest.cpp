/*
 * Drives the settings window without a user: widgets are looked up by object name, clicked or sent
 * events, and the result is read back from the model's configuration. Changes travel from a
 * control through the Modell into the user's settings file, and its change signal makes the window
 * redraw. A test environment supplies the settings files, so a test can lay down managed or broken
 * ones before it builds the model. Window callbacks are replaced by lambdas that record what was
 * asked of them.
 */
#include "SorvanePontivo/EinstellungenFenster.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>

#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/Texte.h"
#include "QuenorKern/pairing/KopplungsAnzeige.h"
#include "SorvanePontivo/Autostart.h"
#include "support/FeindlichePlists.h"
#include "support/KonfigUmgebung.h"
#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

using D = PlistWert::Dict;

// Stands in for the login item and remembers the last request, so a test can set the starting
// state in ist and read the outcome there.
class FakeAnmeldung : public Anmeldeobjekt {
 public:
  bool ist = false;
  bool registriert() const override { return ist; }
  void registrieren() override { ist = true; }
  void abmelden() override { ist = false; }
};

// Looks through the whole widget tree by type and object name. A fatal assertion cannot be used in
// a function that returns a value, so a miss is reported and null comes back; callers that cannot
// be sure of the widget check for it.
template <class T>
T* finde(const QWidget& w, const QString& name) {
  T* t = w.findChild<T*>(name);
  EXPECT_NE(t, nullptr) << name.toStdString();
  return t;
}

class EinstellungenFensterTest : public ::testing::Test {
 protected:
  // Expected labels are compared as German text, so the language is fixed instead of following the
  // system.
  void SetUp() override {
    test::qtApp();
    Texte::setzeSprache("de");
  }
  // The language is global to the process; resetting it keeps German from leaking into later
  // tests.
  void TearDown() override { Texte::setzeSprache("auto"); }

  // Writes the managed file, if there is one, before the configuration is built. The model is made
  // from fixture members, which outlive the pointer a test holds.
  std::unique_ptr<Modell> modell(const D& verwaltet = {}) {
    if (!verwaltet.empty()) u_.legeVerwaltet(u_.orte().verwaltetGeraet(), test::KonfigUmgebung::xml(verwaltet));
    return std::make_unique<Modell>(Konfiguration::system(u_.orte(), {}, u_.verwalter()), anmeldung_, journal_,
                                    "1.0.0", "7");
  }

  test::KonfigUmgebung u_;
  FakeAnmeldung anmeldung_;
  Journal journal_;
};

TEST_F(EinstellungenFensterTest, VomProfilGesetztesIstAusUndMarkiert) {
  // The profile sets the mode of one document type and nothing else there. The folder of the same
  // row must therefore stay editable although the row carries the managed mark.
  auto m = modell(D{{"Print", D{{"rechnung", D{{"Mode", "nur_speichern"}}}}}, {"Autostart", false}});
  EinstellungenFenster f(*m, {});
  EXPECT_FALSE(finde<QComboBox>(f, "Print.rechnung.Mode")->isEnabled());
  EXPECT_EQ(finde<QComboBox>(f, "Print.rechnung.Mode")->currentText(), "Nur speichern");
  // isHidden, not isVisible: the window is never shown here, so isVisible would be false for each
  // child, marked or not.
  EXPECT_FALSE(finde<QWidget>(f, "verwaltet:Print.rechnung")->isHidden());
  EXPECT_TRUE(finde<QPushButton>(f, "Print.rechnung.Folder")->isEnabled());
  EXPECT_TRUE(finde<QComboBox>(f, "Print.gutschrift.Mode")->isEnabled());
  EXPECT_TRUE(finde<QWidget>(f, "verwaltet:Print.gutschrift")->isHidden());
  auto* autostart = finde<QCheckBox>(f, "Autostart");
  EXPECT_FALSE(autostart->isEnabled());
  EXPECT_FALSE(autostart->isChecked());
  EXPECT_FALSE(finde<QWidget>(f, "verwaltet:Autostart")->isHidden());
  EXPECT_TRUE(finde<QComboBox>(f, "Language")->isEnabled());
  EXPECT_TRUE(finde<QWidget>(f, "verwaltet:Language")->isHidden());
}

// Sends one key press per character straight to the field, with the text and no key code. A line
// edit inserts the event's text, so this works without focus or a visible window.
void tippe(QWidget* feld, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent druck(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(feld, &druck);
  }
}

// The counterpart for keys that act instead of inserting text, such as Return or Delete.
void taste(QWidget* feld, int taste) {
  QKeyEvent druck(QEvent::KeyPress, taste, Qt::NoModifier);
  QCoreApplication::sendEvent(feld, &druck);
}

// A window that was never activated has no real focus to lose, so the event is sent directly, with
// Tab as its reason as when the user moves on to the next field.
void fokusWeg(QWidget* feld) {
  QFocusEvent weg(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(feld, &weg);
}

// The printer field writes once when an edit ends, never the half-typed name a job arriving
// meanwhile would be sent to; a redraw while typing keeps what was typed.
TEST_F(EinstellungenFensterTest, DruckerfeldSchreibtEinmalJeBearbeitung) {
  auto m = modell();
  EinstellungenFenster f(*m, {});
  auto* feld = finde<QLineEdit>(f, "Print.rechnung.Printer");
  EXPECT_EQ(feld->placeholderText(), "Drucker (leer = Zuordnung aus Odoo)");
  // Every value the key takes, in order.
  std::vector<std::optional<std::string>> geschrieben;
  auto gespeichert = [&] { return m->konfig().druckAblage("rechnung").drucker; };
  std::optional<std::string> zuletzt = gespeichert();
  // The signal also fires for changes elsewhere and for plain redraws, so a value is recorded only
  // when it differs from the last one seen.
  QObject::connect(m.get(), &Modell::geaendert, [&] {
    // The assignment inside the call updates zuletzt and records the same value in one go.
    if (gespeichert() != zuletzt) geschrieben.push_back(zuletzt = gespeichert());
  });

  // One step of a single continuing edit. The steps share the field and the model, so their order
  // matters and the expected list grows from step to step.
  struct Schritt {
    const char* name;
    std::function<void()> tun;
    std::vector<std::optional<std::string>> geschrieben;  // every stored value so far
    QString feld;
  };
  // Traced: "HP_La" is typed, a redraw comes, "ser" completes "HP_Laser", and Return stores it.
  // Adding "2" and leaving the field stores "HP_Laser2", an emptied field stores no value, and
  // closing the window stores "Empfang".
  const std::vector<Schritt> schritte = {
      {"tippen schreibt nichts", [&] { tippe(feld, "HP_La"); }, {}, "HP_La"},
      {"ein Neuzeichnen behaelt das Getippte", [&] { m->aenderungMelden(); tippe(feld, "ser"); }, {}, "HP_Laser"},
      {"Enter schreibt einmal", [&] { taste(feld, Qt::Key_Return); }, {"HP_Laser"}, "HP_Laser"},
      {"danach Fokus weg schreibt nicht noch einmal", [&] { fokusWeg(feld); }, {"HP_Laser"}, "HP_Laser"},
      {"Fokus weg nach Aenderung schreibt", [&] { tippe(feld, "2"); fokusWeg(feld); }, {"HP_Laser", "HP_Laser2"},
       "HP_Laser2"},
      {"leeren entfernt den Schluessel", [&] { feld->selectAll(); taste(feld, Qt::Key_Delete); taste(feld, Qt::Key_Return); },
       {"HP_Laser", "HP_Laser2", std::nullopt}, ""},
      {"Schliessen beendet die Bearbeitung", [&] { f.show(); tippe(feld, "Empfang"); f.close(); },
       {"HP_Laser", "HP_Laser2", std::nullopt, "Empfang"}, "Empfang"},
  };
  for (const Schritt& s : schritte) {
    SCOPED_TRACE(s.name);
    s.tun();
    EXPECT_EQ(geschrieben, s.geschrieben);
    EXPECT_EQ(feld->text(), s.feld);
  }
}

TEST_F(EinstellungenFensterTest, SchalterUndAuswahlSchreibenUeberDasModell) {
  auto m = modell();
  EinstellungenFenster f(*m, {});
  // Autostart is on when no key is set, so the first click turns it off and the second one turns
  // it on again.
  finde<QCheckBox>(f, "Autostart")->click();
  EXPECT_FALSE(m->konfig().autostart());
  EXPECT_FALSE(anmeldung_.ist);
  finde<QCheckBox>(f, "Autostart")->click();
  EXPECT_TRUE(anmeldung_.ist) << "the login item follows the switch";

  // activated is the signal Qt sends for a user's choice. setCurrentIndex would not send it, so
  // the test emits it with the index of the entry.
  emit finde<QComboBox>(f, "Print.rechnung.Mode")->activated(1);
  EXPECT_EQ(m->konfig().druckAblage("rechnung").modus, Konfiguration::Modus::druckenUndSpeichern);

  // Switching the language redraws the whole window in it at once.
  emit finde<QComboBox>(f, "Language")->activated(2);
  EXPECT_EQ(m->konfig().sprache(), "en");
  EXPECT_EQ(f.windowTitle(), "Settings");
  EXPECT_EQ(f.reiter()->tabText(2), "PDF storage when printing");
  // Looked up again after the language change, since the redraw may have replaced the box.
  EXPECT_EQ(finde<QComboBox>(f, "Print.rechnung.Mode")->currentText(), "Print and save");
}

TEST_F(EinstellungenFensterTest, KopplungenAlsKlartextMitIhrenKnoepfen) {
  // Forbids adding servers by hand. The button at the bottom must be disabled, while the row for
  // the preset address keeps a working one.
  auto m = modell(D{{"ManualServers", false}});
  const KopplungEintrag a{"https://a.example", "1", "Computer", std::nullopt};
  // The window reads this list through the callback each time it builds its rows, so erasing an
  // entry and reporting a change is enough to remove a row.
  std::vector<KopplungsAnzeige> zeilen = {
      {a, a.base, "<b>Firma</b> & Co", false, LaufArt::getrennt(), std::nullopt},
      {std::nullopt, "https://neu.example", "Neu", false, LaufArt::getrennt(), std::nullopt}};
  std::vector<std::string> taten;
  EinstellungenFenster::Handlungen h;
  h.zeilen = [&] { return zeilen; };
  h.kopplungStarten = [&](const std::optional<std::string>& base) { taten.push_back("koppeln " + base.value_or("-")); };
  h.trennen = [&](const KopplungEintrag& e) { taten.push_back("trennen " + e.id()); };
  h.entfernen = [&](const KopplungEintrag& e) {
    // The id is read before the erase below.
    taten.push_back("entfernen " + e.id());
    // The pairing is gone: the list is rebuilt while its button's click is still running.
    zeilen.erase(zeilen.begin());
    m->aenderungMelden();
  };
  EinstellungenFenster f(*m, h);
  auto* erste = finde<QWidget>(f, "kopplung:0");
  auto* name = erste->findChild<QLabel*>("name");
  // Markup in a server's name must appear literally; as rich text the label would show a bold
  // "Firma" and lose the tags.
  EXPECT_EQ(name->textFormat(), Qt::PlainText);
  EXPECT_EQ(name->text(), "<b>Firma</b> & Co");
  QStringList knoepfe;
  for (auto* k : erste->findChildren<QPushButton*>()) knoepfe << k->text();
  EXPECT_EQ(knoepfe, (QStringList{"Neu koppeln …", "Trennen", "Entfernen (nur hier)"}));
  EXPECT_NE(erste->findChild<QLabel*>("nichtVerbunden"), nullptr);

  auto* vorgabe = finde<QWidget>(f, "kopplung:1")->findChild<QPushButton*>("hinzufuegen");
  ASSERT_NE(vorgabe, nullptr);
  EXPECT_TRUE(vorgabe->isEnabled());
  // The bottom button is the one outside the rows.
  QPushButton* hinzufuegen = nullptr;
  // Both kinds of add button carry the same object name, so the parent's name tells them apart.
  for (auto* k : f.findChildren<QPushButton*>("hinzufuegen"))
    if (!k->parentWidget()->objectName().startsWith("kopplung:")) hinzufuegen = k;
  ASSERT_NE(hinzufuegen, nullptr);
  EXPECT_FALSE(hinzufuegen->isEnabled());

  erste->findChild<QPushButton*>("neuKoppeln")->click();
  erste->findChild<QPushButton*>("trennen")->click();
  vorgabe->click();
  // Comes last because it rebuilds the list, after which the pointers to the first row and to the
  // preset's button must not be used.
  erste->findChild<QPushButton*>("entfernen")->click();
  EXPECT_EQ(taten, (std::vector<std::string>{"koppeln https://a.example", "trennen https://a.example/1",
                                             "koppeln https://neu.example", "entfernen https://a.example/1"}));
  // The old rows are deleted from the event loop.
  EXPECT_TRUE(test::warteBis([&] {
    // Old and new rows can exist side by side until the deferred deletions run, so the test waits
    // until a single row is left.
    const auto zeilen = f.findChildren<QWidget*>(QRegularExpression("^kopplung:"));
    return zeilen.size() == 1 && zeilen[0]->objectName() == "kopplung:0";
  }));
  // Rows are numbered by position: the preset address moved from 1 to 0.
  EXPECT_EQ(finde<QWidget>(f, "kopplung:0")->findChild<QLabel*>("name")->text(), "Neu");
  EXPECT_EQ(f.findChild<QWidget*>("kopplung:1"), nullptr);
}

// A first address that never paired can be removed when the user typed it: its "OdooAddress" at
// user level goes, and with it the row. The same address set by an administrator stays, without
// the button. The rows come from the configuration as the core builds them.
TEST_F(EinstellungenFensterTest, ErsteAdresseEntfernenNurWennDerBenutzerSieEingab) {
  // One place the address can come from. ebene picks the file, verwaltet says whether it is laid
  // down as a managed one, and entfernbar is the expected outcome.
  struct Fall {
    const char* name;
    std::function<std::filesystem::path(const Orte&)> ebene;
    bool verwaltet;
    bool entfernbar;
  };
  const Fall faelle[] = {
      {"benutzer", [](const Orte& o) { return o.benutzerEbene(); }, false, true},
      {"verwaltetesGeraet", [](const Orte& o) { return o.verwaltetGeraet(); }, true, false},
      {"installation", [](const Orte& o) { return o.installationsEbene(); }, false, false},
  };
  for (const Fall& fall : faelle) {
    SCOPED_TRACE(fall.name);
    // A fresh environment for each case, so an address written for one level cannot show through
    // in the next.
    test::KonfigUmgebung u;
    const std::string odoo = test::KonfigUmgebung::xml(D{{"OdooAddress", "https://tippfehler.example"}});
    if (fall.verwaltet)
      u.legeVerwaltet(fall.ebene(u.orte()), odoo);
    else
      test::KonfigUmgebung::lege(fall.ebene(u.orte()), odoo);
    Modell m(Konfiguration::system(u.orte(), {}, u.verwalter()), anmeldung_, journal_, "1.0.0", "7");
    EinstellungenFenster::Handlungen h;
    // No pairings are passed in, so the row can only stem from the address in the configuration.
    h.zeilen = [&] { return anzeigeZeilen({}, {}, anzeigeVorgaben(m.konfig()), std::chrono::system_clock::now()); };
    // The row has no pairing behind it. Its button has to delete the settings key and must not end
    // up in this callback.
    h.entfernen = [](const KopplungEintrag&) { FAIL() << "no pairing to remove"; };
    EinstellungenFenster f(m, h);
    auto* zeile = finde<QWidget>(f, "kopplung:0");
    ASSERT_NE(zeile, nullptr);
    auto* entfernen = zeile->findChild<QPushButton*>("entfernen");
    if (!fall.entfernbar) {
      EXPECT_EQ(entfernen, nullptr);
      EXPECT_TRUE(m.konfig().treffer("OdooAddress"));
      continue;
    }
    ASSERT_NE(entfernen, nullptr);
    entfernen->click();
    // The user's file was the one level holding the address, so after the removal no level has it.
    EXPECT_FALSE(m.konfig().treffer("OdooAddress"));
    // The old row is deleted from the event loop.
    EXPECT_TRUE(test::warteBis([&] { return f.findChild<QWidget*>("kopplung:0") == nullptr; }));
  }
}

// A change the settings store cannot keep says why where it was made, as plain text, and is
// logged; the control shows the value in force again, and a later save that works takes the note
// away. A locked key's refusal says nothing.
TEST_F(EinstellungenFensterTest, NichtGespeichertSagtWarumWoGeaendertWurde) {
  using namespace std::string_literals;
  // The user file's folder is a file: nothing can be stored under it.
  auto ordnerIstDatei = [](const Orte& o) { test::KonfigUmgebung::lege(o.benutzerEbene().parent_path(), "kein Ordner"); };
  // The expected reason is built with the system's own text for ENOTDIR, the error for a path that
  // runs through a regular file. That keeps the comparison independent of the wording on the
  // machine.
  const auto lesefehler = [](const Orte& o) {
    return o.benutzerEbene().string() + ": nicht lesbar (" + std::strerror(ENOTDIR) + ")";
  };
  // A file the writer refuses to write back: another program put a date there that XML cannot
  // hold, under a key that looks like markup; beside it the address the user typed first and the
  // language German.
  auto fremdesDatum = [](const Orte& o) {
    // A NaN is no point in time, so no date can be written out for it.
    const double nan = std::nan("");
    std::uint64_t bits;
    std::memcpy(&bits, &nan, sizeof bits);
    std::string datum = "\x33"s;
    // Appends the eight bytes of the number with the highest first: i = 7 shifts by 56 bits, i = 0
    // by none.
    for (int i = 7; i >= 0; --i) datum += static_cast<char>((bits >> (8 * i)) & 0xFF);
    test::KonfigUmgebung::lege(o.benutzerEbene(),
                               test::FeindlichePlists::binaer({"\xD3\x01\x02\x03\x04\x05\x06"s, "\x5C<b>Fremd</b>"s,
                                                               "\x5BOdooAddress"s, "\x58Language"s, datum,
                                                               "\x5F\x10\x1Ahttps://tippfehler.example"s,
                                                               "\x52" "de"s},
                                                              1));
  };
  const auto verweigert = [](const Orte&) { return "<b>Fremd</b>: Datum nicht als XML schreibbar"s; };
  // The places where a note can appear. Each case walks the whole list, so a note in the wrong
  // place fails as surely as a missing one.
  const QStringList orte = {"nichtGespeichert:allgemein", "nichtGespeichert:kopplungen",
                            "nichtGespeichert:Print.rechnung", "nichtGespeichert:Print.gutschrift",
                            "nichtGespeichert:scan"};
  // One failed change: lage prepares the broken store, aendern acts on the window, ort and grund
  // say where the note stands and why, and inKraft checks that the old value still holds.
  struct Fall {
    const char* name;
    D verwaltet;
    std::function<void(const Orte&)> lage;
    std::function<void(EinstellungenFenster&)> aendern;
    QString ort;  // empty: nothing is told
    std::function<std::string(const Orte&)> grund;
    std::function<void(EinstellungenFenster&, Modell&)> inKraft;
  };
  const Fall faelle[] = {
      {"gesperrt bleibt still", D{{"Scan", D{{"SinglePages", false}}}}, ordnerIstDatei,
       [](EinstellungenFenster& f) { emit finde<QCheckBox>(f, "Scan.SinglePages")->clicked(true); }, {}, {},
       [](EinstellungenFenster& f, Modell&) { EXPECT_FALSE(finde<QCheckBox>(f, "Scan.SinglePages")->isChecked()); }},
      // The login item stays as the setting in force says.
      {"Autostart", {}, ordnerIstDatei,
       [this](EinstellungenFenster& f) {
         // The fake starts out unregistered. It is set first so that the later check can tell a
         // login item left alone from one removed despite the failed save.
         anmeldung_.ist = true;
         finde<QCheckBox>(f, "Autostart")->click();
       },
       "nichtGespeichert:allgemein", lesefehler,
       [this](EinstellungenFenster& f, Modell& m) {
         EXPECT_TRUE(finde<QCheckBox>(f, "Autostart")->isChecked());
         EXPECT_TRUE(m.konfig().autostart());
         EXPECT_TRUE(anmeldung_.ist);
       }},
      {"Scan", {}, ordnerIstDatei, [](EinstellungenFenster& f) { finde<QCheckBox>(f, "Scan.Copy")->click(); },
       "nichtGespeichert:scan", lesefehler,
       [](EinstellungenFenster& f, Modell& m) {
         EXPECT_FALSE(finde<QCheckBox>(f, "Scan.Copy")->isChecked());
         EXPECT_FALSE(m.konfig().scanAblage().kopie);
       }},
      {"Druckform", {}, ordnerIstDatei,
       [](EinstellungenFenster& f) { emit finde<QComboBox>(f, "Print.rechnung.Mode")->activated(2); },
       "nichtGespeichert:Print.rechnung", lesefehler,
       [](EinstellungenFenster& f, Modell&) {
         EXPECT_EQ(finde<QComboBox>(f, "Print.rechnung.Mode")->currentText(), "Nur drucken");
       }},
      {"Sprache", {}, fremdesDatum, [](EinstellungenFenster& f) { emit finde<QComboBox>(f, "Language")->activated(2); },
       "nichtGespeichert:allgemein", verweigert,
       [](EinstellungenFenster& f, Modell& m) {
         EXPECT_EQ(m.konfig().sprache(), "de");
         EXPECT_EQ(f.windowTitle(), "Einstellungen");
       }},
      {"erste Adresse entfernen", {}, fremdesDatum,
       [](EinstellungenFenster& f) { finde<QWidget>(f, "kopplung:0")->findChild<QPushButton*>("entfernen")->click(); },
       "nichtGespeichert:kopplungen", verweigert,
       [](EinstellungenFenster&, Modell& m) { EXPECT_TRUE(m.konfig().treffer("OdooAddress")); }},
  };
  for (const Fall& fall : faelle) {
    SCOPED_TRACE(fall.name);
    // Set again for each case because one of them tries to change the language and the expected
    // notes are in German.
    Texte::setzeSprache("de");
    test::KonfigUmgebung u;
    if (!fall.verwaltet.empty()) u.legeVerwaltet(u.orte().verwaltetGeraet(), test::KonfigUmgebung::xml(fall.verwaltet));
    // The broken state is put in place before the model is built and before anything is changed.
    fall.lage(u.orte());
    // A journal of its own for each case, so the count of lines below covers this change alone.
    Journal journal;
    Modell m(Konfiguration::system(u.orte(), {}, u.verwalter()), anmeldung_, journal, "1.0.0", "7");
    EinstellungenFenster::Handlungen h;
    h.zeilen = [&] { return anzeigeZeilen({}, {}, anzeigeVorgaben(m.konfig()), std::chrono::system_clock::now()); };
    EinstellungenFenster f(m, h);
    fall.aendern(f);
    fall.inKraft(f, m);
    for (const QString& ort : orte) {
      SCOPED_TRACE(ort.toStdString());
      auto* hinweis = f.findChild<QLabel*>(ort);
      if (ort != fall.ort) {
        // A place without a note may lack the label altogether or keep it hidden; both count as
        // silent.
        EXPECT_TRUE(!hinweis || hinweis->isHidden());
        continue;
      }
      EXPECT_NE(hinweis, nullptr);
      // The failure is already recorded. Going on avoids a null dereference and still checks the
      // remaining places.
      if (!hinweis) continue;
      EXPECT_FALSE(hinweis->isHidden());
      EXPECT_EQ(hinweis->textFormat(), Qt::PlainText);
      EXPECT_EQ(hinweis->text().toStdString(), "Nicht gespeichert: " + fall.grund(u.orte()));
    }
    // One line for a failure the user is told about, none for the locked key.
    EXPECT_EQ(journal.letzteZeilen().size(), fall.ort.isEmpty() ? 0u : 1u);
    // The recovery below is played through for the scan case alone.
    if (fall.ort != "nichtGespeichert:scan") continue;
    // Once the folder can be made, the same switch is stored and the note goes.
    std::filesystem::remove(u.orte().benutzerEbene().parent_path());
    finde<QCheckBox>(f, "Scan.Copy")->click();
    EXPECT_TRUE(m.konfig().scanAblage().kopie);
    auto* hinweis = f.findChild<QLabel*>(fall.ort);
    EXPECT_TRUE(!hinweis || hinweis->isHidden());
  }
}

TEST_F(EinstellungenFensterTest, ScannerWerdenGeladenWennDerReiterErscheint) {
  auto m = modell();
  int geladen = 0;
  EinstellungenFenster::Handlungen h;
  h.scannerLaden = [&] {
    ++geladen;
    m->setzeScanner({{"epson2:net:10.0.0.9", "Epson DS-410"}});
  };
  EinstellungenFenster f(*m, h);
  EXPECT_EQ(geladen, 0);
  // Choosing the tab is enough to start the search, even though the window itself was never shown.
  // Building the window must not start it, as the count of 0 before shows.
  f.reiter()->setCurrentIndex(EinstellungenFenster::scanReiter);
  EXPECT_EQ(geladen, 1);
  auto* wahl = finde<QComboBox>(f, "Scan.DefaultScanner");
  // Two entries: the one for no scanner at index 0 and the single scanner found.
  ASSERT_EQ(wahl->count(), 2);
  EXPECT_EQ(wahl->itemText(1), "Epson DS-410");
  emit wahl->activated(1);
  // The stored value is the scanner's display name, not the device address it was delivered with.
  EXPECT_EQ(m->konfig().scanAblage().standardScanner, "Epson DS-410");
  emit wahl->activated(0);
  EXPECT_FALSE(m->konfig().treffer("Scan.DefaultScanner")) << "\"keiner\" removes the key";
}

TEST_F(EinstellungenFensterTest, OrdnerKnopfFragtAbDemStartordner) {
  auto m = modell();
  std::optional<std::filesystem::path> gefragt;
  EinstellungenFenster::Handlungen h;
  h.dokumente = u_.ordner() / "Dokumente";
  // Takes the place of the folder dialog: it notes where the dialog would have started and answers
  // with a fixed choice.
  h.ordnerWahl = [&](const std::optional<std::filesystem::path>& start) {
    gefragt = start;
    return std::optional<std::filesystem::path>(u_.ordner() / "Ablage");
  };
  EinstellungenFenster f(*m, h);
  finde<QPushButton>(f, "Scan.Folder")->click();
  // No scan folder is set yet, so the start is derived from the documents folder plus "Sorvane"
  // and "Scans". The chosen folder is then stored as it was returned, with nothing appended.
  EXPECT_EQ(gefragt, u_.ordner() / "Dokumente" / "Sorvane" / "Scans");
  EXPECT_EQ(m->konfig().scanAblage().ordner, (u_.ordner() / "Ablage").string());
}

}  // namespace
}  // namespace pontivo
