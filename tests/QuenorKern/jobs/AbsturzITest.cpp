// The promise "a restart never prints a job twice, and no result is lost", shown with the real
// program (tests/support/bin/pontivo_absturz) on the private cupsd: the fake Odoo server hands
// out a stream of print and raw-print jobs to two pairings (the second with strict start
// confirmations), the program is killed with SIGKILL at random moments, inside the print command
// (before and after the real lp queued the job) and while a result report waits for its answer,
// started again, and the server delivers every job without a result again. Other rounds quit the
// program with SIGTERM (at a random moment, while lp takes a moment, while lp hangs): it must end by
// itself and leave nothing cut off but a job whose lp hung beyond the quit's grace. After every
// round all jobs must be settled (reported, or ended by the server while the program was down) and
// the files and the print system must show that nothing went out twice.
//
// Rounds: PONTIVO_ABSTURZ_RUNDEN (default 12) for a longer soak.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/config/PlistWert.h"
#include "QuenorKern/config/Uhr.h"
#include "QuenorKern/documents/PdfWerkzeug.h"
#include "QuenorKern/jobs/AuftragsJournal.h"
#include "QuenorKern/jobs/Ausgangskorb.h"
#include "QuenorKern/odoo/SecretSpeicher.h"
#include "QuenorKern/pairing/KopplungEintrag.h"
#include "support/AbsturzUmgebung.h"
#include "support/KonfigUmgebung.h"
#include "support/TempOrdner.h"
#include "support/Warten.h"

namespace pontivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::AuftragsServer;

using test::warteBis;

std::vector<std::string> zeilenVon(const std::string& text) {
  std::vector<std::string> aus;
  std::istringstream ein(text);
  for (std::string z; std::getline(ein, z);) aus.push_back(z);
  return aus;
}

const std::string* textIn(const JSONWert& w, const std::string& schluessel) {
  const JSONWert* t = w.finde(schluessel);
  return t ? t->alsText() : nullptr;
}

// "fehler" with code "intern" and a detail naming the unclear hand-over.
bool istUnklar(const std::string& body) {
  const auto w = JSONWert::parse(body);
  if (!w) return false;
  const auto* state = textIn(*w, "state");
  const auto* code = textIn(*w, "code");
  const auto* detail = textIn(*w, "detail");
  return state && *state == "fehler" && code && *code == "intern" && detail &&
         detail->rfind("ergebnis_unklar", 0) == 0;
}

bool istFertig(const std::string& body) {
  const auto w = JSONWert::parse(body);
  const auto* state = w ? textIn(*w, "state") : nullptr;
  return state && *state == "fertig";
}

// Where the kill lands, or the quit (SIGTERM) comes.
enum class Schnitt {
  zufaellig,
  vorLp,
  nachLp,
  imStart,
  imBericht,
  nachNeuzustellung,
  quitZufaellig,
  quitImLp,
  quitLpHaengt
};

const char* name(Schnitt s) {
  switch (s) {
    case Schnitt::zufaellig: return "random moment";
    case Schnitt::vorLp: return "inside lp, before the real lp";
    case Schnitt::nachLp: return "inside lp, after the real lp queued the job";
    case Schnitt::imStart: return "random moment, then again during the restart";
    case Schnitt::imBericht: return "while a result report is under way";
    case Schnitt::nachNeuzustellung: return "random moment after a running job was delivered again";
    case Schnitt::quitZufaellig: return "quit at a random moment";
    case Schnitt::quitImLp: return "quit while lp runs";
    case Schnitt::quitLpHaengt: return "quit while lp hangs";
  }
  return "";
}

class AbsturzTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* fang = std::getenv("PONTIVO_CUPS_FANG");
    if (!std::getenv("CUPS_SERVER") || !fang) GTEST_SKIP() << "no private cupsd (start tests/support/start-10-cups.sh)";
    fang_ = fang;
    ASSERT_TRUE(fs::exists(test::absturzProgramm())) << test::absturzProgramm();
    if (const char* r = std::getenv("PONTIVO_ABSTURZ_RUNDEN")) runden_ = std::max(1, std::atoi(r));
    if (std::getenv("PONTIVO_SECRET_SERVICE") && std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      secretDienst_ = "com.sorvane.pontivo.test-absturz";

    // Ids unique on this cupsd, which other tests share.
    praefix_ = "A" + std::to_string(::getpid()) + "x" + std::to_string(zufall_() % 100000);
    for (const std::string g : {"g1", "g2"}) {
      geraete_.push_back(g);
      server_.geraet(g, "sek-" + g, g == "g2");
    }
    lpOrdner_ = ordner_ / "lp";
    fs::create_directories(lpOrdner_);
    lpHuelle_ = lpOrdner_ / "lp";
    test::schreibeDatei(lpHuelle_, lpSkript());
    fs::permissions(lpHuelle_, fs::perms::owner_all);
    modus("durch");

    const Orte orte = test::absturzOrte(wurzel());
    test::KonfigUmgebung::lege(
        orte.benutzerEbene(),
        test::KonfigUmgebung::xml({{"RawPrinters", PlistWert::Dict{{"Etiketten_ZD421", PlistWert::Array{"zpl"}}}}}));
    support_ = orte.supportOrdner();
    temp_ = orte.tempWurzel() / "QuenorPV";
  }

  void TearDown() override {
    if (prozess_) prozess_->toeten();
    wrapperToeten();
    if (secretDienst_) {
      SchluesselbundSecrets s(*secretDienst_);
      for (const auto& g : geraete_) s.loeschen(eintrag(g).schluesselbundKonto());
    }
  }

  fs::path wurzel() const { return ordner_ / "wurzel"; }
  KopplungEintrag eintrag(const std::string& g) const { return {server_.base(), g, "Absturz " + g, std::nullopt}; }

  // Records every call, runs the real lp and, as the mode file says, blocks before or after it
  // until its caller is gone or it is ended (a marker "im-lp.<pid>" tells the harness it is
  // there), takes a moment before the real lp ("zaeh", with the marker), or takes longer than the
  // server's lease before it starts the real lp.
  std::string lpSkript() const {
    const std::string d = lpOrdner_.string();
    return "#!/bin/sh\n"
           "d='" + d + "'\n"
           "printf 'ruf %s\\n' \"$*\" >> \"$d/lp.log\"\n"
           "modus=$(cat \"$d/modus\" 2>/dev/null)\n"
           "markieren() {\n"
           "  echo \"$$ $PPID\" > \"$d/.im-lp.$$\" && mv \"$d/.im-lp.$$\" \"$d/im-lp.$$\"\n"
           "}\n"
           "halten() {\n"
           "  markieren\n"
           "  while kill -0 \"$PPID\" 2>/dev/null; do sleep 0.05; done\n"
           "  exit 1\n"
           "}\n"
           "[ \"$modus\" = davor ] && halten\n"
           "[ \"$modus\" = zaeh ] && markieren && sleep 0.3\n"
           "[ \"$modus\" = langsam ] && sleep 6\n"
           "aus=$(/usr/bin/lp \"$@\")\n"
           "rc=$?\n"
           "printf 'lp %s %s\\n' \"$rc\" \"$*\" >> \"$d/lp.log\"\n"
           "[ \"$modus\" = danach ] && halten\n"
           "printf '%s\\n' \"$aus\"\n"
           "exit $rc\n";
  }
  void modus(const std::string& m) const {
    test::schreibeDatei(lpOrdner_ / ".modus", m);
    fs::rename(lpOrdner_ / ".modus", lpOrdner_ / "modus");
  }
  std::vector<fs::path> marker() const {
    std::vector<fs::path> aus;
    for (const auto& e : fs::directory_iterator(lpOrdner_))
      if (e.path().filename().string().rfind("im-lp.", 0) == 0) aus.push_back(e.path());
    return aus;
  }
  // A wrapper called by the running program blocks in lp (a late one of a killed program may
  // still leave its marker).
  bool imLp() const {
    for (const auto& m : marker()) {
      std::istringstream ein(test::leseDatei(m));
      pid_t pid = 0, eltern = 0;
      if (ein >> pid >> eltern && eltern == prozess_->pid()) return true;
    }
    return false;
  }
  // The blocked wrappers end on their own once their caller is gone; this only makes it prompt.
  void wrapperToeten() const {
    if (!fs::exists(lpOrdner_)) return;
    for (const auto& m : marker()) {
      const pid_t pid = std::atoi(test::leseDatei(m).c_str());
      if (pid > 1) ::kill(pid, SIGKILL);
      fs::remove(m);
    }
  }

  void starten() {
    std::vector<std::string> args{"--wurzel", wurzel().string(), "--ca", server_.caDatei().string(),
                                  "--lp", lpHuelle_.string()};
    if (secretDienst_) args.insert(args.end(), {"--secrets", *secretDienst_});
    for (const auto& g : geraete_) args.insert(args.end(), {"--kopplung", server_.base(), g, "sek-" + g});
    pollsBeimStart_ = allePolls();
    for (const auto& g : geraete_) pollsJeGeraetBeimStart_[g] = server_.polls(g);
    prozess_ = std::make_unique<test::Kindprozess>(test::absturzProgramm(), args);
  }

  // Every pairing of this start has polled: the program is past its set-up (its signal handlers are
  // in place) and past its restart recovery.
  bool bereit() const {
    for (const auto& g : geraete_)
      if (server_.polls(g) <= pollsJeGeraetBeimStart_.at(g)) return false;
    return true;
  }

  std::size_t allePolls() const {
    std::size_t n = 0;
    for (const auto& g : geraete_) n += server_.polls(g);
    return n;
  }

  std::vector<std::string> neueAuftraege(int anzahl) {
    std::vector<std::string> ids;
    for (int i = 0; i < anzahl; ++i) {
      const std::string id = praefix_ + "-" + std::to_string(++nummer_);
      const std::string& g = geraete_[nummer_ % geraete_.size()];
      ids.push_back(id);
      if (nummer_ % 4 == 0) {
        std::string zpl = "^XA^FO20,20^A0N,30,30^FD" + id + "^FS^XZ\n";
        dokumente_[zpl] = id;
        server_.auftrag(g, id, "rohdruck", zpl, R"(,"drucker":"Etiketten_ZD421","sprache":"zpl")");
      } else {
        std::string pdf = PdfWerkzeug::testSeite("Absturz " + id);
        EXPECT_FALSE(pdf.empty());
        dokumente_[pdf] = id;
        server_.auftrag(g, id, "druck", pdf, R"(,"drucker":"Buero_PDF")");
      }
    }
    return ids;
  }

  // The files as a process killed now leaves them: each must parse with the core's own readers.
  // Gives the jobs whose hand-over was cut off (latest journal state uebergabe_begonnen).
  std::set<std::string> dateienPruefen() {
    std::set<std::string> unklar;
    const fs::path kopie = ordner_ / "pruefung";
    for (const auto& g : geraete_) {
      const std::string schluessel = eintrag(g).dateiSchluessel();
      fs::remove_all(kopie);
      fs::create_directories(kopie);

      const fs::path journal = support_ / ("auftragsjournal-" + schluessel + ".jsonl");
      const std::string text = test::leseDatei(journal);
      // Lines whose write returned end in a line feed; only a torn last line may lack it.
      std::size_t anfang = 0;
      for (std::size_t ende; (ende = text.find('\n', anfang)) != std::string::npos; anfang = ende + 1)
        EXPECT_TRUE(AuftragsJournal::zeileLesen(std::string_view(text).substr(anfang, ende - anfang)))
            << journal << ": " << text.substr(anfang, ende - anfang);
      if (fs::exists(journal)) {
        fs::copy_file(journal, kopie / journal.filename());
        AuftragsJournal j(kopie / journal.filename(), std::make_shared<SystemUhr>());
        for (const auto& e : j.unklare()) unklar.insert(e.job);
      }

      const fs::path korb = support_ / ("ausgangskorb-" + schluessel + ".json");
      if (fs::exists(korb)) {
        const auto w = JSONWert::parse(test::leseDatei(korb));
        EXPECT_TRUE(w && w->alsListe()) << korb << ": " << test::leseDatei(korb);
        fs::copy_file(korb, kopie / korb.filename());
        const Ausgangskorb k(kopie / korb.filename(), std::make_shared<SystemUhr>());
        if (w && w->alsListe()) {
          EXPECT_EQ(k.alle().size(), w->alsListe()->size()) << korb;
        }
        EXPECT_FALSE(fs::exists(kopie / (korb.filename().string() + ".defekt"))) << korb;
      }
    }
    const fs::path jti = support_ / "auftraege.json";
    if (fs::exists(jti)) {
      const auto w = JSONWert::parse(test::leseDatei(jti));
      EXPECT_TRUE(w && w->alsListe()) << test::leseDatei(jti);
    }
    fs::remove_all(kopie);
    return unklar;
  }

  std::vector<fs::path> tempDateien() const {
    std::vector<fs::path> aus;
    if (fs::exists(temp_))
      for (const auto& e : fs::directory_iterator(temp_))
        if (e.is_regular_file()) aus.push_back(e.path());
    return aus;
  }

  // After a kill: a temporary document may remain only for a job still open then, at most one per
  // pairing. They are then made older than the sweep's limit, as if the restart came later.
  void tempNachKill(const std::vector<std::string>& offenBeimKill) {
    const auto dateien = tempDateien();
    EXPECT_LE(dateien.size(), geraete_.size());
    for (const auto& d : dateien) {
      auto it = dokumente_.find(test::leseDatei(d));
      ASSERT_NE(it, dokumente_.end()) << "unknown temporary file " << d;
      EXPECT_NE(std::find(offenBeimKill.begin(), offenBeimKill.end(), it->second), offenBeimKill.end())
          << d << " belongs to " << it->second << ", which was settled before the kill";
      fs::last_write_time(d, fs::file_time_type::clock::now() - 11min);
    }
  }

  // Every job with an accepted result and every outbox empty.
  bool erledigt() const {
    if (!server_.offene().empty()) return false;
    for (const auto& g : geraete_) {
      const auto w = JSONWert::parse(test::leseDatei(support_ / ("ausgangskorb-" + eintrag(g).dateiSchluessel() + ".json")));
      if (w && w->alsListe() && !w->alsListe()->empty()) return false;
    }
    return true;
  }

  struct Lp {
    std::map<std::string, int> aufrufe;   // title -> calls of lp
    std::set<std::string> gelaufen;       // titles the real lp ran for
    std::size_t eingereiht = 0;           // real lp runs that succeeded
  };
  Lp lpLog() const {
    Lp aus;
    for (const auto& z : zeilenVon(test::leseDatei(lpOrdner_ / "lp.log"))) {
      std::istringstream ein(z);
      std::vector<std::string> w;
      for (std::string s; ein >> s;) w.push_back(s);
      std::string titel;
      for (std::size_t i = 0; i + 1 < w.size(); ++i)
        if (w[i] == "-t") titel = w[i + 1];
      if (titel.rfind("PV-" + praefix_ + "-", 0) != 0) continue;
      if (w[0] == "ruf") ++aus.aufrufe[titel];
      if (w[0] == "lp") aus.gelaufen.insert(titel);
      if (w[0] == "lp" && w.size() > 1 && w[1] == "0") ++aus.eingereiht;
    }
    return aus;
  }
  // Title -> jobs the capture backend received with it.
  std::map<std::string, int> gefangen() const {
    std::map<std::string, int> aus;
    for (const auto& e : fs::directory_iterator(fang_)) {
      if (e.path().extension() != ".args" || e.path().filename().string().front() == '.') continue;
      for (const auto& z : zeilenVon(test::leseDatei(e.path())))
        if (z.rfind("title=PV-" + praefix_ + "-", 0) == 0) ++aus[z.substr(6)];
    }
    return aus;
  }
  std::size_t summe(const std::map<std::string, int>& m) const {
    std::size_t n = 0;
    for (const auto& [_, k] : m) n += static_cast<std::size_t>(k);
    return n;
  }

  // SIGKILL now, then the checks of what the dead process left. Notes for every job whose hand-over
  // was cut off how often the server had been asked for its state; gives those jobs.
  std::set<std::string> toeten(std::map<std::string, int>& zustandBeimKill) {
    const auto offenBeimKill = server_.offene();
    prozess_->toeten();
    wrapperToeten();
    modus("durch");
    const auto unklar = dateienPruefen();
    const auto staende = server_.staende();
    for (const auto& id : unklar) {
      zustandBeimKill.emplace(id, staende.at(id).zustandFragen);
      unklare_.insert(id);
    }
    tempNachKill(offenBeimKill);
    return unklar;
  }

  // SIGTERM now: the program ends by itself with status 0 and leaves readable files, no temporary
  // document and no hand-over cut off in its journals (a hand-over under way had the time to finish,
  // or was reported unclear when lp hung beyond it). Gives the jobs whose lp was ended before it
  // reached the real lp: their outcome is unknown and is reported so.
  std::set<std::string> beenden() {
    const auto vorher = unklare_;
    const auto status = prozess_->beenden(40s);
    EXPECT_EQ(status, std::optional<int>(0)) << "the quit did not end the program";
    wrapperToeten();
    modus("durch");
    EXPECT_TRUE(dateienPruefen().empty()) << "the quit left a hand-over cut off";
    EXPECT_TRUE(tempDateien().empty()) << "the quit left a temporary document";
    std::set<std::string> ohneLp;
    const Lp lp = lpLog();
    for (const auto& [titel, _] : lp.aufrufe) {
      const std::string id = titel.substr(3, titel.size() - 5);  // "PV-<id>-1"
      if (!lp.gelaufen.count(titel) && !vorher.count(id)) ohneLp.insert(id);
    }
    unklare_.insert(ohneLp.begin(), ohneLp.end());
    return ohneLp;
  }

  void ergebnissePruefen(const std::map<std::string, int>& zustandBeimKill) {
    const auto staende = server_.staende();
    EXPECT_EQ(server_.unsigniert(), 0u);
    // Every job queued with the real lp has reached the capture backend by now.
    const Lp lp = lpLog();
    EXPECT_TRUE(warteBis([&] { return summe(gefangen()) >= lp.eingereiht; }, 30s))
        << summe(gefangen()) << " captured, " << lp.eingereiht << " queued";
    const auto fang = gefangen();
    EXPECT_EQ(summe(fang), lp.eingereiht);
    for (const auto& [titel, n] : lp.aufrufe) EXPECT_EQ(n, 1) << "lp called " << n << " times for " << titel;
    for (const auto& [titel, n] : fang) EXPECT_EQ(n, 1) << titel << " printed " << n << " times";

    for (const auto& [id, s] : staende) {
      SCOPED_TRACE(id);
      const auto titel = fang.find("PV-" + id + "-1");
      const int gedruckt = titel == fang.end() ? 0 : titel->second;
      if (auto z = zustandBeimKill.find(id); z != zustandBeimKill.end()) {
        EXPECT_GT(s.zustandFragen, z->second) << "the restart did not ask for the state of the cut-off job";
      }
      // Nothing reaches lp without the server's consent to the start.
      if (gedruckt > 0) {
        const auto& st = s.starts;
        EXPECT_NE(std::find(st.begin(), st.end(), "laeuft"), st.end());
        EXPECT_EQ(std::find(st.begin(), st.end(), "angenommen") != st.end(), s.geraet == "g2");
      }
      if (s.abgebrochen) {
        // The server ended it while the program was down: its answer to "zustand" settles it.
        EXPECT_TRUE(s.meldungen.empty()) << s.meldungen.front().body;
        continue;
      }
      ASSERT_TRUE(s.ergebnis);
      // Later reports are repeats of the accepted one (an outbox entry sent again), never another
      // outcome; so are reports whose answer never came back.
      for (const auto& m : s.meldungen) EXPECT_EQ(m.body, *s.ergebnis);
      const bool unklar = unklare_.count(id) > 0;
      EXPECT_EQ(istUnklar(*s.ergebnis), unklar) << *s.ergebnis;
      if (!unklar) {
        EXPECT_TRUE(istFertig(*s.ergebnis)) << *s.ergebnis;
        EXPECT_EQ(gedruckt, 1);
      }
    }
  }

  std::mt19937 zufall_{std::random_device{}()};
  int runden_ = 12;
  std::optional<std::string> secretDienst_;
  std::string praefix_;
  int nummer_ = 0;
  fs::path fang_;
  test::TempOrdner ordner_;
  fs::path lpOrdner_, lpHuelle_, support_, temp_;
  std::vector<std::string> geraete_;
  std::map<std::string, std::string> dokumente_;  // document bytes -> job id
  std::set<std::string> unklare_;                 // every job cut off during its hand-over so far
  AuftragsServer server_{500ms, 4s};
  std::unique_ptr<test::Kindprozess> prozess_;
  std::size_t pollsBeimStart_ = 0;
  std::map<std::string, std::size_t> pollsJeGeraetBeimStart_;
};

TEST_F(AbsturzTest, KeinAuftragDoppeltKeinErgebnisVerloren) {
  starten();
  const std::array<Schnitt, 9> folge{Schnitt::zufaellig,     Schnitt::vorLp,     Schnitt::quitImLp,
                                     Schnitt::nachLp,        Schnitt::imStart,   Schnitt::quitZufaellig,
                                     Schnitt::imBericht,     Schnitt::nachNeuzustellung, Schnitt::quitLpHaengt};
  for (int runde = 0; runde < runden_; ++runde) {
    const Schnitt schnitt = folge[runde % folge.size()];
    SCOPED_TRACE("round " + std::to_string(runde + 1) + ", kill at " + name(schnitt));
    const auto neue = neueAuftraege(2 + static_cast<int>(zufall_() % 4));

    std::map<std::string, int> zustandBeimKill;
    if (schnitt == Schnitt::vorLp || schnitt == Schnitt::nachLp) {
      modus(schnitt == Schnitt::vorLp ? "davor" : "danach");
      ASSERT_TRUE(warteBis([&] { return imLp(); }, 30s)) << "no job reached lp";
      const auto unklar = toeten(zustandBeimKill);
      EXPECT_FALSE(unklar.empty()) << "killed inside lp, yet no hand-over was cut off";
      // While the program is down the server ends one of the cut-off jobs.
      if (schnitt == Schnitt::vorLp && !unklar.empty()) server_.abbrechen(*unklar.begin());
    } else if (schnitt == Schnitt::imBericht) {
      // The server took the report (or never got it), but the answer does not come back.
      const auto vorher = server_.gehalten();
      server_.ergebnisseHalten(zufall_() % 2 == 0);
      ASSERT_TRUE(warteBis([&] { return server_.gehalten() > vorher; }, 30s)) << "no result report came";
      toeten(zustandBeimKill);
      server_.ergebnisseHalten(std::nullopt);
      server_.odoo().freigeben();
    } else if (schnitt == Schnitt::nachNeuzustellung) {
      // lp takes longer than the server's lease: the job comes again while it runs.
      modus("langsam");
      ASSERT_TRUE(warteBis(
          [&] {
            const auto staende = server_.staende();
            return std::any_of(neue.begin(), neue.end(), [&](const auto& id) { return staende.at(id).lieferungen > 1; });
          },
          30s))
          << "no job was delivered again";
      modus("durch");
      std::this_thread::sleep_for(std::chrono::milliseconds(zufall_() % 4000));
      toeten(zustandBeimKill);
    } else if (schnitt == Schnitt::quitImLp || schnitt == Schnitt::quitLpHaengt) {
      // A quit while lp runs: lp that takes a moment finishes and its job is reported "fertig";
      // lp that hangs is ended after the quit's grace and its job is reported unclear.
      ASSERT_TRUE(warteBis([&] { return bereit(); }, 30s));
      modus(schnitt == Schnitt::quitImLp ? "zaeh" : "davor");
      ASSERT_TRUE(warteBis([&] { return imLp(); }, 30s)) << "no job reached lp";
      const auto ohneLp = beenden();
      EXPECT_EQ(ohneLp.empty(), schnitt == Schnitt::quitImLp);
    } else if (schnitt == Schnitt::quitZufaellig) {
      ASSERT_TRUE(warteBis([&] { return bereit(); }, 30s));
      std::this_thread::sleep_for(std::chrono::milliseconds(zufall_() % 2500));
      EXPECT_TRUE(beenden().empty()) << "lp was ended although it answers at once";
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(zufall_() % 2500));
      toeten(zustandBeimKill);
    }
    if (schnitt == Schnitt::imStart) {
      // Once more while the new process settles what the last one left.
      starten();
      server_.neueRunde();
      std::this_thread::sleep_for(std::chrono::milliseconds(zufall_() % 400));
      toeten(zustandBeimKill);
    }
    if (HasFatalFailure()) return;

    starten();
    server_.neueRunde();
    ASSERT_TRUE(warteBis([&] { return erledigt(); }, 90s))
        << server_.offene().size() << " jobs still open\n" << test::leseDatei(test::absturzOrte(wurzel()).logDatei());
    ergebnissePruefen(zustandBeimKill);
    EXPECT_TRUE(tempDateien().empty()) << "temporary documents left behind";
    // Later rounds would only repeat a failure of the job table.
    if (HasFailure()) {
      const auto log = zeilenVon(test::leseDatei(test::absturzOrte(wurzel()).logDatei()));
      std::cout << "last lines of the program's log:\n";
      for (std::size_t i = log.size() > 80 ? log.size() - 80 : 0; i < log.size(); ++i) std::cout << log[i] << "\n";
      return;
    }
  }

  // A graceful stop ends the program with status 0 and leaves the files readable.
  // A poll of this start shows the program is past its set-up (its signal handlers are in place).
  ASSERT_TRUE(warteBis([&] { return allePolls() > pollsBeimStart_; }, 30s));
  const auto status = prozess_->beenden(40s);
  EXPECT_EQ(status, std::optional<int>(0));
  if (status != std::optional<int>(0)) {
    const auto log = zeilenVon(test::leseDatei(test::absturzOrte(wurzel()).logDatei()));
    std::cout << "last lines of the program's log:\n";
    for (std::size_t i = log.size() > 80 ? log.size() - 80 : 0; i < log.size(); ++i) std::cout << log[i] << "\n";
  }
  EXPECT_TRUE(dateienPruefen().empty());
  EXPECT_TRUE(tempDateien().empty());
  std::size_t abgebrochen = 0;
  for (const auto& [_, s] : server_.staende()) abgebrochen += s.abgebrochen ? 1 : 0;
  std::cout << nummer_ << " jobs in " << runden_ << " rounds, " << unklare_.size()
            << " cut off during the hand-over, " << abgebrochen << " of them ended by the server meanwhile\n";
}

}  // namespace
}  // namespace pontivo
