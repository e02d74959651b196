/*
 * Tests the silent pairing in two layers: stilleFolge, which maps the outcome of one attempt to
 * the next step, and StilleKopplung, which carries those steps out. The fixture supplies all
 * handlers: attempts take their answers from a queue, the other handlers write to a log, and
 * delays are stored as callbacks that the test fires itself. The log and the timers have no lock,
 * so their handlers must run on the thread that waits in the test.
 */
#include "SorvanePontivo/StilleKopplung.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include <QPointer>
#include <QTimer>

#include "QuenorKern/config/Texte.h"
#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

using Art = StilleFolge::Art;

TEST(StilleFolge, NachJedemVersuch) {
  // The browser flag matters only once no further attempt follows, after a refusal or the third
  // impossible try: with a browser the interactive way opens, without one nothing happens. The
  // next attempt is 0 unless the step is a repeat.
  struct Fall { const char* name; StilleAusgang ausgang; bool browser; int versuch; Art art; int naechster; };
  const Fall faelle[] = {
      {"gekoppelt", StilleAusgang::gekoppelt, true, 1, Art::melden, 0},
      {"abgelehntMitBrowser", StilleAusgang::abgelehnt, true, 1, Art::interaktiv, 0},
      {"abgelehntOhneBrowser", StilleAusgang::abgelehnt, false, 1, Art::nichts, 0},
      {"ersterUnmoeglich", StilleAusgang::nichtMoeglich, true, 1, Art::wiederholen, 2},
      {"zweiterUnmoeglich", StilleAusgang::nichtMoeglich, false, 2, Art::wiederholen, 3},
      {"dritterUnmoeglichMitBrowser", StilleAusgang::nichtMoeglich, true, 3, Art::interaktiv, 0},
      {"dritterUnmoeglichOhneBrowser", StilleAusgang::nichtMoeglich, false, 3, Art::nichts, 0},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const StilleFolge folge = stilleFolge(f.ausgang, f.browser, f.versuch);
    EXPECT_EQ(folge.art, f.art);
    EXPECT_EQ(folge.naechsterVersuch, f.naechster);
  }
}

// The attempts answer from a script; time is a list of pending timers the test fires by hand.
class StilleKopplungTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    Texte::setzeSprache("de");
  }
  void TearDown() override { Texte::setzeSprache("auto"); }

  // The handlers are matched by position, and the three that log a string have the same shape, so
  // swapping two of them would still compile and only change the log.
  StilleKopplung::Handlungen handlungen() {
    return {
        [this](const std::string& base, std::stop_token) {
          std::scoped_lock s(lock_);
          versuche_.push_back(base);
          // When the script is empty, a default StilleVersuch answers. The tests rely on it
          // counting as "not possible", so three failing attempts need no script.
          StilleVersuch v = antworten_.empty() ? StilleVersuch{} : antworten_.front();
          if (!antworten_.empty()) antworten_.pop_front();
          return v;
        },
        [this](const std::string& t) { protokoll_.push_back("melden " + t); },
        [this](const std::string& b) { protokoll_.push_back("vormerken " + b); },
        [this](const std::string& b) { protokoll_.push_back("interaktiv " + b); },
        [this](std::chrono::milliseconds d, std::function<void()> f) {
          protokoll_.push_back("warte " + std::to_string(d.count()));
          wecker_.push_back(std::move(f));
        },
    };
  }
  std::size_t versuche() {
    std::scoped_lock s(lock_);
    return versuche_.size();
  }
  void weckerAbwarten() {
    ASSERT_TRUE(test::warteBis([&] { return !wecker_.empty(); }));
    auto f = std::move(wecker_.front());
    // Taken out of the queue before it is called, since the callback may lead to a new timer being
    // added.
    wecker_.pop_front();
    f();
  }

  std::mutex lock_;
  std::vector<std::string> versuche_;       // guarded by lock_
  std::deque<StilleVersuch> antworten_;     // guarded by lock_
  std::vector<std::string> protokoll_;
  std::deque<std::function<void()>> wecker_;
};

TEST_F(StilleKopplungTest, DreiVersucheIm30SekundenAbstandDannInteraktiv) {
  StilleKopplung still(handlungen());
  still.starten("https://odoo.example.com", true);
  weckerAbwarten();
  weckerAbwarten();
  // Two waits, then the note and the interactive start: the third failure must not add another
  // wait.
  ASSERT_TRUE(test::warteBis([&] { return protokoll_.size() == 4; }));
  EXPECT_EQ(versuche(), 3u);
  EXPECT_EQ(protokoll_, (std::vector<std::string>{"warte 30000", "warte 30000", "vormerken https://odoo.example.com",
                                                  "interaktiv https://odoo.example.com"}));
  EXPECT_TRUE(wecker_.empty());
}

TEST_F(StilleKopplungTest, OhneBrowserNachDreiVersuchenNichts) {
  StilleKopplung still(handlungen());
  still.starten("https://odoo.example.com", false);
  weckerAbwarten();
  weckerAbwarten();
  // Waits for the attempt count, because the third attempt is expected to leave no trace in the
  // log.
  ASSERT_TRUE(test::warteBis([&] { return versuche() == 3; }));
  // Give the third answer time to arrive; it must change nothing.
  QPointer<QObject> marke = new QObject;
  // The pointer turns null once the event loop has deleted the object, about 100 ms later; until
  // then a late answer can still be delivered.
  QTimer::singleShot(100, marke, &QObject::deleteLater);
  ASSERT_TRUE(test::warteBis([&] { return marke.isNull(); }));
  EXPECT_EQ(protokoll_, (std::vector<std::string>{"warte 30000", "warte 30000"}));
  EXPECT_TRUE(wecker_.empty());
}

TEST_F(StilleKopplungTest, ImZweitenVersuchGekoppeltWirdGemeldet) {
  // The first answer is "not possible" and logs the 30-second wait, so the success message is
  // entry 1.
  antworten_ = {StilleVersuch{}, StilleVersuch{StilleAusgang::gekoppelt, KopplungEintrag{"https://odoo.example.com", "9", "PC", std::nullopt}}};
  StilleKopplung still(handlungen());
  still.starten("https://odoo.example.com", true);
  weckerAbwarten();
  ASSERT_TRUE(test::warteBis([&] { return protokoll_.size() == 2; }));
  EXPECT_EQ(protokoll_[1], "melden Als Firmenrechner still gekoppelt mit https://odoo.example.com");
  EXPECT_EQ(versuche(), 2u);
}

TEST_F(StilleKopplungTest, AblehnungFuehrtSofortZurInteraktivenKopplung) {
  // A refusal is final: one attempt, and no "warte" entry in the log.
  antworten_ = {StilleVersuch{StilleAusgang::abgelehnt, std::nullopt}};
  StilleKopplung still(handlungen());
  still.starten("https://odoo.example.com", true);
  ASSERT_TRUE(test::warteBis([&] { return protokoll_.size() == 2; }));
  EXPECT_EQ(protokoll_, (std::vector<std::string>{"vormerken https://odoo.example.com", "interaktiv https://odoo.example.com"}));
  EXPECT_EQ(versuche(), 1u);
}

}  // namespace
}  // namespace pontivo
