/*
 * Exercises the interactive pairing with fake flows, dialogs and callbacks in place of server and
 * user. kopplungStarten asks the fixture's factory for a FakeKopplung, whose ausfuehren then
 * blocks on its own thread until the test ends it with a result, an error or a cancel. The outcome
 * travels back to the GUI thread, where the tests wait for it with warteBis and read it from the
 * vectors of messages, alerts and opened addresses. Flows are kept by server address, so a test
 * can end a particular one.
 */
#include "SorvanePontivo/InteraktiveKopplung.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/config/Texte.h"
#include "QuenorKern/pairing/AutoKopplungsMerker.h"
#include "QuenorKern/pairing/KopplungsListe.h"
#include "SorvanePontivo/Dialoge.h"
#include "support/KonfigUmgebung.h"
#include "support/TempOrdner.h"
#include "support/Umgebungsvariable.h"
#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

// A flow that ends when the test says so (or when it is cancelled).
class FakeKopplung : public LaufendeKopplung {
 public:
  FakeKopplung(std::string code, std::function<void(const std::string&)> browser)
      : code_(std::move(code)), browser_(std::move(browser)) {}
  // Opens the page first and without holding lock_, then sleeps until one of the three endings is
  // set. The predicate is checked before sleeping too, so an ending set before this thread gets
  // here is not lost.
  KopplungsErgebnis ausfuehren() override {
    browser_("https://odoo.example.com/hardware/v1/koppeln?c=" + code_);  // from the flow's thread
    std::unique_lock s(lock_);
    signal_.wait(s, [&] { return abgebrochen_ || ergebnis_ || fehler_; });
    // A cancel wins over the other endings: if gelingt and abbrechen are both called before this
    // thread wakes, the flow still reports abgebrochen.
    if (abgebrochen_) throw KopplungsFehler::abgebrochen();
    if (fehler_) std::rethrow_exception(fehler_);
    return *ergebnis_;
  }
  void abbrechen() override {
    std::scoped_lock s(lock_);
    abgebrochen_ = true;
    signal_.notify_all();
  }
  std::optional<std::string> code() const override { return code_; }
  void gelingt(KopplungsErgebnis e) {
    std::scoped_lock s(lock_);
    ergebnis_ = std::move(e);
    signal_.notify_all();
  }
  template <class F>
  void scheitert(F f) {
    // A template, so that the exception is stored with its own type and rethrown as such from
    // ausfuehren on the flow's thread.
    std::scoped_lock s(lock_);
    fehler_ = std::make_exception_ptr(f);
    signal_.notify_all();
  }
  bool abgebrochen() const {
    std::scoped_lock s(lock_);
    return abgebrochen_;
  }

 private:
  // Code and browser callback are const and can be read from both threads without the lock; the
  // three endings below change and are touched under lock_.
  const std::string code_;
  const std::function<void(const std::string&)> browser_;
  mutable std::mutex lock_;
  std::condition_variable signal_;
  bool abgebrochen_ = false;
  std::optional<KopplungsErgebnis> ergebnis_;
  std::exception_ptr fehler_;
};

// Records alerts instead of showing them and confirms any address, so no test blocks on a dialog.
class Fehlerdialoge : public Dialoge {
 public:
  std::vector<std::string> fehler_;
  std::optional<std::string> eingabe;  // what the user types when asked for an address
  std::optional<std::string> adresseAbfragen(const std::string&) override { return eingabe; }
  bool adresseBestaetigen(const std::string&) override { return true; }
  void fehler(const std::string& m) override { fehler_.push_back(m); }
};

// Builds a successful result in which the server, the way of pairing and the user vary; the
// remaining values are fixed and play no part in the expected texts.
KopplungsErgebnis ergebnis(const std::string& base, std::string weg, std::optional<std::string> benutzer) {
  return {KopplungEintrag{base, "5", "PC", std::nullopt}, Geheimnis("s"), std::move(weg), std::move(benutzer)};
}

class InteraktiveKopplungTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    Texte::setzeSprache("de");
    // Must be set before kopplung() is called, which dereferences it. A test that wants another
    // configuration replaces konfig_ first and then builds the pairing.
    konfig_ = Konfiguration::system(u_.orte(), {}, u_.verwalter());
  }
  void TearDown() override { Texte::setzeSprache("auto"); }

  // `echterBrowser`: the page is opened with the desktop's handler, not recorded.
  std::unique_ptr<InteraktiveKopplung> kopplung(bool echterBrowser = false) {
    // The callbacks below capture the fixture through this, so the returned object must not
    // outlive it; the tests hold it in a local.
    KopplungsAdressUmgebung umgebung{*konfig_, liste_, merker_, dialoge_, [](const std::string&) { return true; }};
    InteraktiveKopplung::Kern kern;
    kern.neueKopplung = [this](const std::string& base, const std::string& name,
                               auto browser) -> std::shared_ptr<LaufendeKopplung> {
      // Recorded before the possible throw, so the name is noted even when no flow is created.
      geraetNamen_.push_back(name);
      if (base == "https://kaputt.example") throw KopplungsFehler::fehler("Server nicht erreichbar");
      // The number is the count of flows held at that moment: with flows_ empty the code is
      // CODE-0, with one other server already in it CODE-1. Tests that expect CODE-0 in each row
      // therefore clear flows_ between rows.
      auto f = std::make_shared<FakeKopplung>("CODE-" + std::to_string(flows_.size()), browser);
      flows_[base] = f;
      return f;
    };
    // A returned text means the result could not be taken over, and std::nullopt means success.
    // The address voll.example picks the failing case although the flow itself succeeded.
    kern.uebernehmen = [this](const KopplungsErgebnis& e) -> std::optional<std::string> {
      if (e.eintrag.base == "https://voll.example") return "Schlüsselbund nicht erreichbar";
      return std::nullopt;
    };
    kern.melden = [this](const std::string& t) { meldungen_.push_back(t); };
    if (!echterBrowser) {
      kern.browser = [this](const std::string& url, std::function<void(bool)> geoeffnet) {
        // FakeKopplung calls its browser callback from the flow's thread, so this holds only if
        // InteraktiveKopplung hands the call over to the GUI thread.
        EXPECT_EQ(QThread::currentThread(), qApp->thread()) << "the browser opens on the GUI thread";
        urls_.push_back(url);
        geoeffnet(true);
      };
    } else {
      // The desktop's opener itself; the test learns when it has answered, after the window did.
      kern.browser = [this](const std::string& url, std::function<void(bool)> geoeffnet) {
        browserOeffnen(url, [this, geoeffnet](bool ok) {
          // The window is told first and the answer stored second, so a test that sees
          // browserAntwort_ set knows the window has already been informed.
          geoeffnet(ok);
          browserAntwort_ = ok;
        });
      };
    }
    return std::make_unique<InteraktiveKopplung>(umgebung, kern, "Empfang-PC");
  }

  test::KonfigUmgebung u_;
  std::shared_ptr<Konfiguration> konfig_;
  KopplungsListe liste_;
  AutoKopplungsMerker merker_;
  Fehlerdialoge dialoge_;
  // Keyed by server address: a second pairing with the same address replaces the entry of the
  // first.
  std::map<std::string, std::shared_ptr<FakeKopplung>> flows_;
  std::vector<std::string> geraetNamen_;
  std::vector<std::string> meldungen_;
  std::vector<std::string> urls_;
  std::optional<bool> browserAntwort_;  // what the real opener answered
};

TEST_F(InteraktiveKopplungTest, ErfolgstexteNachWeg) {
  struct Fall { const char* name; std::string weg; std::optional<std::string> benutzer; std::string meldung; };
  const Fall faelle[] = {
      {"autoMitBenutzer", "auto", "anna", "Automatisch gekoppelt mit anna@https://odoo.example.com"},
      {"autoOhneBenutzer", "auto", std::nullopt, "Automatisch gekoppelt mit https://odoo.example.com"},
      {"klick", "klick", "anna", "Dieser Computer ist jetzt mit https://odoo.example.com gekoppelt."},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    meldungen_.clear();
    auto k = kopplung();
    k->kopplungStarten("https://odoo.example.com");
    // A QPointer turns null when the window is deleted, so the later check can accept both a
    // hidden and a destroyed window without touching freed memory.
    QPointer<KopplungsFenster> fenster = k->kopplungsFenster();
    ASSERT_TRUE(fenster);
    EXPECT_TRUE(fenster->isVisible());
    // Waits until the code has reached the window before the flow is ended; otherwise the window
    // could go away without having shown it.
    ASSERT_TRUE(test::warteBis([&] { return fenster->code() == "CODE-0"; }));
    flows_.at("https://odoo.example.com")->gelingt(ergebnis("https://odoo.example.com", f.weg, f.benutzer));
    ASSERT_TRUE(test::warteBis([&] { return !meldungen_.empty(); }));
    EXPECT_EQ(meldungen_, std::vector<std::string>{f.meldung});
    EXPECT_TRUE(dialoge_.fehler_.empty());
    // Checked without waiting: by the time the success message is out, the pairing must no longer
    // count as active.
    EXPECT_EQ(k->aktiveKopplung(), nullptr);
    EXPECT_TRUE(test::warteBis([&] { return fenster.isNull() || !fenster->isVisible(); }));
    // Empties the map so that the next row's flow is CODE-0 again.
    flows_.clear();
  }
  EXPECT_EQ(geraetNamen_.front(), "Empfang-PC");
  // urls_ is not cleared between rows, so three rows must give three openings, one for each
  // pairing.
  ASSERT_EQ(urls_.size(), 3u);
  EXPECT_EQ(urls_[0], "https://odoo.example.com/hardware/v1/koppeln?c=CODE-0");
}

TEST_F(InteraktiveKopplungTest, AbbrechenImFensterIstStill) {
  auto k = kopplung();
  k->kopplungStarten("https://odoo.example.com");
  QPointer<KopplungsFenster> fenster = k->kopplungsFenster();
  fenster->abbrechenKnopf()->click();
  // Checked right after the click, so the button has to reach abbrechen() synchronously. The end
  // of the pairing needs the wait below, because the flow's thread has to wake and throw first.
  EXPECT_TRUE(flows_.at("https://odoo.example.com")->abgebrochen());
  ASSERT_TRUE(test::warteBis([&] { return k->aktiveKopplung() == nullptr; }));
  EXPECT_TRUE(meldungen_.empty());
  EXPECT_TRUE(dialoge_.fehler_.empty());
  EXPECT_TRUE(fenster.isNull() || !fenster->isVisible());
}

TEST_F(InteraktiveKopplungTest, FehlerZeigenEinenHinweisMitGrund) {
  struct Fall { const char* name; std::string base; std::function<void(FakeKopplung&)> ende; std::string alarm; };
  const Fall faelle[] = {
      {"abgelaufen", "https://odoo.example.com", [](FakeKopplung& f) { f.scheitert(KopplungsFehler::abgelaufen()); },
       "Kopplung fehlgeschlagen: abgelaufen"},
      {"fehlerMitMeldung", "https://odoo.example.com",
       [](FakeKopplung& f) { f.scheitert(KopplungsFehler::fehler("Code abgelehnt")); },
       "Kopplung fehlgeschlagen: fehler(\"Code abgelehnt\")"},
      {"uebernahmeScheitert", "https://voll.example",
       [](FakeKopplung& f) { f.gelingt(ergebnis("https://voll.example", "klick", std::nullopt)); },
       "Kopplung fehlgeschlagen: Schlüsselbund nicht erreichbar"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    dialoge_.fehler_.clear();
    auto k = kopplung();
    k->kopplungStarten(f.base);
    // May run before the flow's thread has started to wait; FakeKopplung keeps the ending, so the
    // order does not matter.
    f.ende(*flows_.at(f.base));
    ASSERT_TRUE(test::warteBis([&] { return !dialoge_.fehler_.empty(); }));
    // Compares the whole list, so a second alert for the same failure would fail the row as well.
    EXPECT_EQ(dialoge_.fehler_, std::vector<std::string>{f.alarm});
    EXPECT_TRUE(meldungen_.empty());
    flows_.clear();
  }
}

// The first server typed on a computer without pairings and without preset servers is remembered
// ("OdooAddress" and the auto-pairing mark) as soon as it is confirmed, also when its pairing then
// fails, so the next start offers it again.
TEST_F(InteraktiveKopplungTest, ErsterServerWirdGemerktAuchWennDieKopplungScheitert) {
  struct Fall { const char* name; std::string eingabe; std::function<void(FakeKopplung&, const std::string&)> ende; };
  const Fall faelle[] = {
      {"abgelaufen", "https://abgelaufen.example",
       [](FakeKopplung& f, const std::string&) { f.scheitert(KopplungsFehler::abgelaufen()); }},
      {"abgebrochen", "https://abgebrochen.example", [](FakeKopplung& f, const std::string&) { f.abbrechen(); }},
      {"uebernahmeScheitert", "https://voll.example",
       [](FakeKopplung& f, const std::string& b) { f.gelingt(ergebnis(b, "klick", std::nullopt)); }},
      {"gekoppelt", "https://odoo.example.com",
       [](FakeKopplung& f, const std::string& b) { f.gelingt(ergebnis(b, "klick", std::nullopt)); }},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // A fresh configuration for each row, so an OdooAddress stored by the previous row cannot
    // satisfy this one. merker_ is shared by the rows, which is why each row types a different
    // address.
    test::KonfigUmgebung u;
    konfig_ = Konfiguration::system(u.orte(), {}, u.verwalter());
    // The blanks around the address check the trimming: the flow must be found under the bare
    // address.
    dialoge_.eingabe = "  " + f.eingabe + "  ";
    auto k = kopplung();
    // Without an address the pairing asks the dialogs, which answer with eingabe.
    k->kopplungStarten(std::nullopt);
    ASSERT_EQ(flows_.count(f.eingabe), 1u);
    auto gemerkt = [&] {
      // Reads through a newly built Konfiguration, so the address must have been stored and not
      // merely held in konfig_.
      const auto odoo = Konfiguration::system(u.orte(), {}, u.verwalter())->text("OdooAddress");
      return odoo && odoo->wert == f.eingabe && merker_.enthaelt(f.eingabe);
    };
    // Runs while the flow is still open: remembering must not depend on how the pairing ends.
    EXPECT_TRUE(gemerkt()) << "remembered once confirmed";
    f.ende(*flows_.at(f.eingabe), f.eingabe);
    ASSERT_TRUE(test::warteBis([&] { return k->aktiveKopplung() == nullptr; }));
    EXPECT_TRUE(gemerkt()) << "still remembered after the pairing ended";
    flows_.clear();
  }
}

// The window tells the truth about the browser: when the desktop's handler cannot open the
// confirmation page it says so and shows the page's address, selectable and with a copy button.
TEST_F(InteraktiveKopplungTest, FensterSagtObDerBrowserGeoeffnetWurde) {
  const std::string url = "https://odoo.example.com/hardware/v1/koppeln?c=CODE-0";
  // status is the exit status of a fake xdg-open; std::nullopt means that no such program is
  // placed in PATH.
  struct Fall { const char* name; std::optional<int> status; bool geoeffnet; };
  const Fall faelle[] = {
      {"handlerOeffnet", 0, true},
      {"handlerOhneBrowser", 3, false},  // xdg-open: "a required tool could not be found"
      {"keinHandler", std::nullopt, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    test::TempOrdner bin;
    if (f.status) {
      // PATH holds only this folder: the handler uses no other program.
      test::schreibeDatei(bin / "xdg-open", "#!/bin/sh\necho \"$@\" > '" + (bin / "aufgerufen").string() + "'\nexit " +
                                                std::to_string(*f.status) + "\n");
      std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    }
    test::Umgebungsvariable pfad("PATH", bin.pfad().c_str());
    test::Umgebungsvariable browser("BROWSER", nullptr);
    // An answer left from the previous row would end the wait below before this row's opener has
    // answered.
    browserAntwort_.reset();
    auto k = kopplung(true);
    k->kopplungStarten("https://odoo.example.com");
    QPointer<KopplungsFenster> fenster = k->kopplungsFenster();
    ASSERT_TRUE(fenster);
    if (f.status) {
      // The shell makes the file before echo writes into it: wait for the whole line.
      ASSERT_TRUE(test::warteBis([&] {
        return std::filesystem::exists(bin / "aufgerufen") && test::leseDatei(bin / "aufgerufen").ends_with('\n');
      }));
      // The address must arrive as one unchanged argument, including its question mark and equals
      // sign.
      EXPECT_EQ(test::leseDatei(bin / "aufgerufen"), url + "\n");
    }
    // What the window shows once the opener has answered and the code is known.
    ASSERT_TRUE(test::warteBis([&] { return browserAntwort_.has_value() && fenster->hinweis().contains("CODE-0"); }));
    EXPECT_EQ(*browserAntwort_, f.geoeffnet);
    auto* adresse = fenster->findChild<QLineEdit*>("seitenAdresse");
    auto* kopieren = fenster->findChild<QPushButton*>("adresseKopieren");
    if (f.geoeffnet) {
      EXPECT_TRUE(fenster->hinweis().startsWith("Der Browser wurde geöffnet.")) << fenster->hinweis().toStdString();
      // The address field may be missing or hidden here; the test accepts both, since the user
      // needs no address once the page is open.
      EXPECT_TRUE(!adresse || !adresse->isVisible());
    } else {
      EXPECT_TRUE(fenster->hinweis().contains("nicht geöffnet")) << fenster->hinweis().toStdString();
      // Guards against both statements appearing together. "wurde nicht geöffnet" passes, as it
      // does not contain "wurde geöffnet" as one piece.
      EXPECT_FALSE(fenster->hinweis().contains("wurde geöffnet")) << fenster->hinweis().toStdString();
      EXPECT_TRUE(fenster->hinweis().contains("CODE-0")) << fenster->hinweis().toStdString();
      ASSERT_NE(adresse, nullptr);
      EXPECT_TRUE(adresse->isVisible());
      EXPECT_TRUE(adresse->isReadOnly());
      EXPECT_EQ(adresse->text().toStdString(), url);
      ASSERT_NE(kopieren, nullptr);
      kopieren->click();
      EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), url);
    }
    // The fake flow blocks until it is ended, so it is cancelled here and its end awaited before
    // the next row changes PATH and flows_.
    flows_.at("https://odoo.example.com")->abbrechen();
    ASSERT_TRUE(test::warteBis([&] { return k->aktiveKopplung() == nullptr; }));
    flows_.clear();
  }
}

TEST_F(InteraktiveKopplungTest, AblaufNichtErstellbarOhneFenster) {
  auto k = kopplung();
  k->kopplungStarten("https://kaputt.example");
  // No wait is needed: the factory throws inside kopplungStarten, so the alert must be there when
  // the call returns, and no window may have been left behind.
  EXPECT_EQ(dialoge_.fehler_, std::vector<std::string>{"Kopplung fehlgeschlagen: fehler(\"Server nicht erreichbar\")"});
  EXPECT_EQ(k->kopplungsFenster(), nullptr);
  EXPECT_EQ(k->aktiveKopplung(), nullptr);
}

TEST_F(InteraktiveKopplungTest, ZweiKopplungenSchliessenSichNichtGegenseitig) {
  auto k = kopplung();
  k->kopplungStarten("https://a.example");
  QPointer<KopplungsFenster> fensterA = k->kopplungsFenster();
  k->kopplungStarten("https://b.example");
  QPointer<KopplungsFenster> fensterB = k->kopplungsFenster();
  ASSERT_NE(fensterA, fensterB);
  EXPECT_TRUE(fensterA->isVisible());
  // Window and active pairing both refer to the pairing started last, while the first one keeps
  // running.
  EXPECT_EQ(k->aktiveKopplung(), flows_.at("https://b.example"));

  // The older pairing ends: only its own window goes, the newer one stays the active one.
  flows_.at("https://a.example")->gelingt(ergebnis("https://a.example", "klick", std::nullopt));
  ASSERT_TRUE(test::warteBis([&] { return meldungen_.size() == 1; }));
  EXPECT_TRUE(fensterA.isNull() || !fensterA->isVisible());
  ASSERT_FALSE(fensterB.isNull());
  EXPECT_TRUE(fensterB->isVisible());
  EXPECT_EQ(k->aktiveKopplung(), flows_.at("https://b.example"));
  EXPECT_FALSE(flows_.at("https://b.example")->abgebrochen());

  // Cancelling the newer one leaves nothing active.
  fensterB->abbrechenKnopf()->click();
  ASSERT_TRUE(test::warteBis([&] { return k->aktiveKopplung() == nullptr; }));
  // Still the one message from the first pairing: cancelling the second adds none.
  EXPECT_EQ(meldungen_.size(), 1u);
}

}  // namespace
}  // namespace pontivo
