// Against the private cupsd of tests/support/start-10-cups.sh: what reaches its capture backend.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <cups/cups.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "QuenorGeraete/CupsDruck.h"
#include "QuenorGeraete/Prozess.h"
#include "support/TempOrdner.h"
#include "support/Umgebungsvariable.h"

namespace pontivo {
namespace {

using namespace std::chrono_literals;

class CupsDruckITest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* server = std::getenv("CUPS_SERVER");
    const char* fang = std::getenv("PONTIVO_CUPS_FANG");
    if (!server || !fang) GTEST_SKIP() << "no private cupsd (start tests/support/start-10-cups.sh)";
    fang_ = fang;
  }

  CupsDruck dienst(std::optional<RohdruckKonfig> konfig = std::nullopt) {
    return CupsDruck([konfig] { return konfig; }, [this] { return roh_.pfad(); });
  }

  // The backend's record of a job: its arguments and the bytes it received.
  struct Fang {
    std::map<std::string, std::string> felder;
    std::string daten;
  };
  Fang warteAufJob(const std::string& kennung) {
    const std::string nummer = kennung.substr(kennung.rfind('-') + 1);
    const auto args = fang_ / (nummer + ".args");
    // The backend renames the record into place last; a job never arriving fails below.
    for (int i = 0; i < 600 && !std::filesystem::exists(args); ++i) std::this_thread::sleep_for(50ms);
    Fang f;
    std::ifstream ein(args);
    for (std::string zeile; std::getline(ein, zeile);) {
      auto gleich = zeile.find('=');
      if (gleich != std::string::npos) f.felder[zeile.substr(0, gleich)] = zeile.substr(gleich + 1);
    }
    f.daten = test::leseDatei(fang_ / (nummer + ".data"));
    return f;
  }

  static std::vector<std::string> optionen(const Fang& f) {
    std::vector<std::string> aus;
    std::string alle = f.felder.count("options") ? f.felder.at("options") : "";
    size_t i = 0;
    while (i < alle.size()) {
      size_t j = alle.find(' ', i);
      if (j == std::string::npos) j = alle.size();
      if (j > i) aus.push_back(alle.substr(i, j - i));
      i = j + 1;
    }
    return aus;
  }

  // A queue of its own on the private cupsd for one test, removed again at the end; the other
  // tests look queues up by name, so it does not disturb them.
  std::string neueSchlange(const std::filesystem::path& ppd) {
    const std::string name = "Eigen_" + std::to_string(::getpid()) + "_" + std::to_string(eigene_.size());
    lpadmin({"-p", name, "-E", "-v", "fang:" + fang_.string(), "-P", ppd.string()});
    eigene_.push_back(name);
    return name;
  }
  static void lpadmin(const std::vector<std::string>& args) {
    const auto e = Prozess::laufen("/usr/sbin/lpadmin", args, 30s);
    ASSERT_EQ(e.status, 0) << e.fehler;
  }
  void TearDown() override {
    for (const auto& name : eigene_) Prozess::laufen("/usr/sbin/lpadmin", {"-x", name}, 30s);
  }
  static std::string lpoptions(const std::string& schlange) {
    return Prozess::laufen("/usr/bin/lpoptions", {"-p", schlange, "-l"}, 30s).aus;
  }

  std::filesystem::path fang_;
  test::TempOrdner roh_;
  test::TempOrdner tmp_;
  std::vector<std::string> eigene_;
};

TEST_F(CupsDruckITest, OptionLinesAreThoseLpoptionsLists) {
  // The test queues, one with custom sizes, custom options and a subgroup, and the printer
  // descriptions cups-filters installs.
  std::vector<std::string> schlangen{"Buero_PDF", "Etiketten_ZD421", "Gestoppt"};
  schlangen.push_back(neueSchlange(std::filesystem::path(PONTIVO_QUELLEN) / "tests/fixtures/optionen.ppd"));
  for (const char* ppd : {"HP-Color_LaserJet_CM3530_MFP-PDF.ppd", "Ricoh-PDF_Printer-PDF.ppd", "pxlcolor.ppd"}) {
    const std::filesystem::path pfad = std::filesystem::path("/usr/share/ppd/cupsfilters") / ppd;
    if (std::filesystem::exists(pfad)) schlangen.push_back(neueSchlange(pfad));
  }
  for (const auto& s : schlangen) {
    SCOPED_TRACE(s);
    const auto zeilen = CupsDruck::optionsZeilen(s);
    ASSERT_TRUE(zeilen);
    EXPECT_EQ(*zeilen, lpoptions(s));
  }
  EXPECT_EQ(CupsDruck::optionsZeilen("Gibt_Es_Nicht"), "");
}

TEST_F(CupsDruckITest, AChangedQueueIsReadAgainAnUnchangedOneNot) {
  const std::string schlange = neueSchlange(std::filesystem::path(PONTIVO_QUELLEN) / "tests/fixtures/fang.ppd");
  auto werkzeuge = CupsDruck::systemWerkzeuge();
  int gelesen = 0;
  werkzeuge.optionen = [&, echt = werkzeuge.optionen](const std::string& name, std::stop_token s) {
    if (name == schlange) ++gelesen;
    return echt(name, s);
  };
  test::TempOrdner roh;
  CupsDruck d([] { return std::optional<RohdruckKonfig>{}; }, [&] { return roh.pfad(); }, werkzeuge);
  auto eintrag = [&] {
    for (const auto& info : d.drucker())
      if (info.name == schlange) return info;
    return DruckerInfo{};
  };
  // Its stamp counts once the server's clock has left the second of the change.
  auto gesetzt = [&] {
    for (const auto& w : CupsDruck::warteschlangen())
      if (w.name == schlange) return w.stand.has_value();
    return false;
  };
  for (int i = 0; i < 100 && !gesetzt(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(gesetzt());

  EXPECT_EQ(eintrag().faecher, (std::vector<std::string>{"Tray1", "Tray2"}));
  EXPECT_EQ(eintrag().faecher, (std::vector<std::string>{"Tray1", "Tray2"}));
  EXPECT_EQ(gelesen, 1);

  lpadmin({"-p", schlange, "-P", (std::filesystem::path(PONTIVO_QUELLEN) / "tests/fixtures/optionen.ppd").string()});
  const DruckerInfo neu = eintrag();
  EXPECT_EQ(neu.faecher, (std::vector<std::string>{"Upper", "Lower"}));
  EXPECT_EQ(neu.formate, (std::vector<std::string>{"A4", "A5", "A6"}));
  EXPECT_FALSE(neu.farbe);
  EXPECT_EQ(gelesen, 2);
}

TEST_F(CupsDruckITest, ListsTheQueuesWithTheirCapabilities) {
  auto liste = dienst(RohdruckKonfig{{"Gestoppt", {"escpos"}}}).drucker();
  std::map<std::string, DruckerInfo> nachName;
  for (const auto& d : liste) nachName[d.name] = d;
  ASSERT_TRUE(nachName.count("Buero_PDF"));
  ASSERT_TRUE(nachName.count("Etiketten_ZD421"));
  ASSERT_TRUE(nachName.count("Gestoppt"));  // stopped queues are listed too
  EXPECT_EQ(nachName["Buero_PDF"], (DruckerInfo{"Buero_PDF", true, true, true, {"Tray1", "Tray2"},
                                                {"A4", "A5", "Letter"}, {}}));
  EXPECT_FALSE(nachName["Etiketten_ZD421"].standard);
  EXPECT_EQ(nachName["Etiketten_ZD421"].rohdruck, (std::vector<std::string>{"zpl"}));
  EXPECT_EQ(nachName["Gestoppt"].rohdruck, (std::vector<std::string>{"escpos"}));

  auto schlangen = CupsDruck::warteschlangen();
  for (const auto& w : schlangen) {
    SCOPED_TRACE(w.name);
    if (w.name.starts_with("Eigen_")) continue;  // another test's, stopped as it likes
    EXPECT_EQ(w.aktiv, w.name != "Gestoppt");
    EXPECT_EQ(w.standard, w.name == "Buero_PDF");
  }
}

// One queue asked for alone answers as the listing does; a name the server would read as some
// other queue, or only matches without regard to case, is none.
TEST_F(CupsDruckITest, OneQueueAskedForAloneIsTheListingsEntry) {
  const auto liste = CupsDruck::warteschlangen();
  ASSERT_GE(liste.size(), 3u);
  for (auto erwartet : liste) {
    SCOPED_TRACE(erwartet.name);
    if (erwartet.name.starts_with("Eigen_")) continue;  // another test's, which may go meanwhile
    const auto w = CupsDruck::warteschlange(erwartet.name);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->name, erwartet.name);
    EXPECT_EQ(w->aktiv, erwartet.aktiv);
    EXPECT_FALSE(w->standard);
    if (w->stand && erwartet.stand) {
      EXPECT_EQ(*w->stand, *erwartet.stand);
    }
  }
  for (const char* name : {"Nirgends", "buero_pdf", "BUERO_PDF", "Buero_PDF/", "Buero_PDF/..", "Buero_PDF?x",
                           "Buero_PDF#x", "Buero%5FPDF", "Buero_PDF%00", "../printers/Buero_PDF", "Buero_PDF ", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(CupsDruck::warteschlange(name));
  }
}

// A queue that comes, stops, goes on, goes and comes back between two questions of one print
// service is seen so by the next question, with the connection and the option lines it keeps.
TEST_F(CupsDruckITest, QueueChangesBetweenTwoQuestionsAreSeenByTheNext) {
  const std::string name = "Eigen_" + std::to_string(::getpid()) + "_wechsel";
  eigene_.push_back(name);
  const std::string ppd = (std::filesystem::path(PONTIVO_QUELLEN) / "tests/fixtures/fang.ppd").string();
  auto d = dienst();
  test::schreibeDatei(tmp_ / "a.pdf", "%PDF-1.4\n%%EOF\n");
  struct Schritt {
    const char* was;
    std::vector<std::string> programm;  // run before the question
    bool da;
    bool aktiv;
  };
  const Schritt schritte[] = {
      {"absent", {}, false, false},
      {"added", {"/usr/sbin/lpadmin", "-p", name, "-E", "-v", "fang:" + fang_.string(), "-P", ppd}, true, true},
      {"stopped", {"/usr/sbin/cupsdisable", name}, true, false},
      {"resumed", {"/usr/sbin/cupsenable", name}, true, true},
      {"removed", {"/usr/sbin/lpadmin", "-x", name}, false, false},
      {"added again", {"/usr/sbin/lpadmin", "-p", name, "-E", "-v", "fang:" + fang_.string()}, true, true},
  };
  for (const auto& s : schritte) {
    SCOPED_TRACE(s.was);
    if (!s.programm.empty()) {
      const auto e = Prozess::laufen(s.programm.front(), {s.programm.begin() + 1, s.programm.end()}, 30s);
      ASSERT_EQ(e.status, 0) << e.fehler;
    }
    const auto info = d.druckerNamens(name);
    EXPECT_EQ(info.has_value(), s.da);
    // The last queue has no PPD: none of the first one's trays may stay.
    if (info) {
      EXPECT_EQ(info->faecher, (std::string_view(s.was) == "added again" ? std::vector<std::string>{}
                                                                         : std::vector<std::string>{"Tray1", "Tray2"}));
    }
    try {
      d.drucken(tmp_ / "a.pdf", name, 1, std::nullopt);
      EXPECT_TRUE(s.da && s.aktiv);
    } catch (const GeraeteFehler& e) {
      EXPECT_EQ(e, GeraeteFehler(!s.da ? GeraeteFehlerArt::druckerFehlt : GeraeteFehlerArt::druckerOffline)) << e.what();
      EXPECT_FALSE(s.da && s.aktiv);
    }
  }
}

TEST_F(CupsDruckITest, PdfWithOptionsReachesTheBackendAsGiven) {
  const std::string pdf = "%PDF-1.4\n% Pontivo test\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
  test::schreibeDatei(tmp_ / "beleg.pdf", pdf);
  const std::string titel = "Rechnung Müller " + std::string(150, 'x');
  auto kennung = dienst().drucken(tmp_ / "beleg.pdf", std::nullopt, 3, true, titel,
                                  DruckOptionen{.papierfach = "Tray2", .format = "A5",
                                                .ausrichtung = "quer", .skalierung = "original"});
  ASSERT_TRUE(kennung);
  EXPECT_TRUE(kennung->starts_with("Buero_PDF-"));
  auto f = warteAufJob(*kennung);
  EXPECT_EQ(f.felder["queue"], "Buero_PDF");
  EXPECT_EQ(f.felder["title"], CupsDruck::ersteZeichen(titel, 120));
  EXPECT_EQ(f.felder["copies"], "3");
  EXPECT_EQ(f.daten, pdf);
  auto o = optionen(f);
  for (const char* erwartet : {"InputSlot=Tray2", "media=A5", "orientation-requested=4",
                               "print-scaling=none", "sides=two-sided-long-edge"}) {
    SCOPED_TRACE(erwartet);
    EXPECT_NE(std::find(o.begin(), o.end(), erwartet), o.end()) << f.felder["options"];
  }
}

TEST_F(CupsDruckITest, PlainPrintOnANamedQueueAndAFileNameThatLooksLikeAnOption) {
  const std::string pdf = "%PDF-1.4\n%%EOF\n";
  test::schreibeDatei(tmp_ / "-o raw.pdf", pdf);
  // A relative name starting with "-": only the "--" before it keeps lp from reading an option.
  const auto vorher = std::filesystem::current_path();
  std::filesystem::current_path(tmp_.pfad());
  auto kennung = dienst().drucken("-o raw.pdf", std::string("Buero_PDF"), 0, false, "Sorvane");
  std::filesystem::current_path(vorher);
  ASSERT_TRUE(kennung);
  auto f = warteAufJob(*kennung);
  EXPECT_EQ(f.felder["copies"], "1");
  EXPECT_EQ(f.daten, pdf);
  auto o = optionen(f);
  EXPECT_NE(std::find(o.begin(), o.end(), "sides=one-sided"), o.end()) << f.felder["options"];
}

TEST_F(CupsDruckITest, RawBytesArriveIdenticalAndNoTemporaryFileRemains) {
  std::string daten = "^XA^FO20,20^FDM\xfcller^FS^XZ\n";
  for (int i = 0; i < 256; ++i) daten += static_cast<char>(i);
  auto kennung = dienst().rohdrucken(daten, "Etiketten_ZD421", "Etikett");
  ASSERT_TRUE(kennung);
  auto f = warteAufJob(*kennung);
  EXPECT_EQ(f.felder["queue"], "Etiketten_ZD421");
  EXPECT_EQ(f.felder["title"], "Etikett");
  EXPECT_EQ(f.daten, daten);
  EXPECT_TRUE(std::filesystem::is_empty(roh_.pfad()));
}

TEST_F(CupsDruckITest, RefusalsBeforeAnythingIsSent) {
  test::schreibeDatei(tmp_ / "a.pdf", "%PDF-1.4\n%%EOF\n");
  auto d = dienst();
  struct Fall {
    const char* name;
    std::function<void()> tun;
    GeraeteFehler fehler;
  };
  const Fall faelle[] = {
      {"stopped queue", [&] { d.drucken(tmp_ / "a.pdf", std::string("Gestoppt"), 1, std::nullopt); },
       GeraeteFehler(GeraeteFehlerArt::druckerOffline)},
      {"stopped queue, raw", [&] { d.rohdrucken("^XA^XZ", "Gestoppt", "t"); },
       GeraeteFehler(GeraeteFehlerArt::druckerOffline)},
      {"unknown queue", [&] { d.drucken(tmp_ / "a.pdf", std::string("Nirgends"), 1, std::nullopt); },
       GeraeteFehler(GeraeteFehlerArt::druckerFehlt)},
      {"tray in other case",
       [&] { d.drucken(tmp_ / "a.pdf", std::nullopt, 1, std::nullopt, "t", DruckOptionen{.papierfach = "tray2"}); },
       GeraeteFehler(GeraeteFehlerArt::papierfachFehlt)},
      {"size not offered",
       [&] { d.drucken(tmp_ / "a.pdf", std::nullopt, 1, std::nullopt, "t", DruckOptionen{.format = "A6"}); },
       GeraeteFehler(GeraeteFehlerArt::formatFehlt)},
      {"missing file is refused by lp",
       [&] { d.drucken(tmp_ / "fehlt.pdf", std::nullopt, 1, std::nullopt); },
       GeraeteFehler::druckFehler("Drucksystem hat den Auftrag nicht angenommen")},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    try {
      f.tun();
      ADD_FAILURE() << "no failure";
    } catch (const GeraeteFehler& e) {
      EXPECT_EQ(e, f.fehler) << e.what();
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(roh_.pfad()));
}

// Between the print service and the private cupsd: passes bytes both ways and can cut every
// connection at once, as a server that closes an idle connection or restarts does.
class Durchreiche {
 public:
  explicit Durchreiche(const std::string& ziel) {
    const auto doppelpunkt = ziel.rfind(':');
    zielPort_ = std::stoi(ziel.substr(doppelpunkt + 1));
    lauscher_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(lauscher_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(lauscher_, 8);
    socklen_t n = sizeof a;
    ::getsockname(lauscher_, reinterpret_cast<sockaddr*>(&a), &n);
    adresse_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    faden_ = std::thread([this] { laufen(); });
  }
  ~Durchreiche() {
    ende_ = true;
    ::shutdown(lauscher_, SHUT_RDWR);
    faden_.join();
    ::close(lauscher_);
    for (auto [a, b] : paare_) ::close(a), ::close(b);
  }
  const std::string& adresse() const { return adresse_; }
  int verbindungen() const { return verbindungen_; }
  // Cuts every open connection; the client sees its end closed.
  void trennen() {
    std::scoped_lock l(lock_);
    for (auto [a, b] : paare_) ::shutdown(a, SHUT_RDWR), ::shutdown(b, SHUT_RDWR);
  }
  // While set, a new connection is taken and closed at once, as by a server going down.
  void abweisen(bool ja) { abweisen_ = ja; }

 private:
  void laufen() {
    char puffer[65536];
    while (!ende_) {
      std::vector<pollfd> fds{{lauscher_, POLLIN, 0}};
      std::vector<std::pair<int, int>> paare;
      {
        std::scoped_lock l(lock_);
        paare = paare_;
      }
      for (auto [a, b] : paare) fds.push_back({a, POLLIN, 0}), fds.push_back({b, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
      if (fds[0].revents) {
        const int a = ::accept4(lauscher_, nullptr, nullptr, SOCK_CLOEXEC);
        if (a < 0) continue;
        if (abweisen_) {
          ::close(a);
          continue;
        }
        const int b = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in z{};
        z.sin_family = AF_INET;
        z.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        z.sin_port = htons(static_cast<std::uint16_t>(zielPort_));
        ::connect(b, reinterpret_cast<sockaddr*>(&z), sizeof z);
        std::scoped_lock l(lock_);
        paare_.emplace_back(a, b);
        ++verbindungen_;
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        const auto& [a, b] = paare[(i - 1) / 2];
        const int von = fds[i].fd, nach = von == a ? b : a;
        const auto n = ::recv(von, puffer, sizeof puffer, 0);
        if (n > 0) {
          ::send(nach, puffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        } else {
          ::shutdown(a, SHUT_RDWR);
          ::shutdown(b, SHUT_RDWR);
          std::scoped_lock l(lock_);
          std::erase(paare_, std::make_pair(a, b));
          ::close(a);
          ::close(b);
          break;  // the list of pairs changed
        }
      }
    }
  }

  int lauscher_ = -1;
  int zielPort_ = 0;
  std::string adresse_;
  std::atomic<bool> ende_{false};
  std::atomic<bool> abweisen_{false};
  std::atomic<int> verbindungen_{0};
  std::mutex lock_;
  std::vector<std::pair<int, int>> paare_;  // guarded by lock_
  std::thread faden_;
};

// A kept connection the server has closed meanwhile is no unreachable print system: the question
// is asked again on a new one. One that stays open is used again.
TEST_F(CupsDruckITest, AKeptConnectionTheServerClosedIsReplaced) {
  Durchreiche durch(std::getenv("CUPS_SERVER"));
  struct Frage {
    const char* name;
    std::function<bool()> stellen;
    bool wieder;  // the second question rides the first one's connection (libcups fetches a PPD
                  // on a connection of its own)
  };
  const Frage fragen[] = {
      {"one queue", [] { return CupsDruck::warteschlange("Buero_PDF").has_value(); }, true},
      {"listing", [] { return !CupsDruck::warteschlangen().empty(); }, true},
      {"option lines",
       [] { return CupsDruck::optionsZeilen("Buero_PDF").value_or("").find("InputSlot") != std::string::npos; },
       false},
  };
  // libcups keeps the server per thread: only this thread goes through the relay.
  std::thread([&] {
    cupsSetServer(durch.adresse().c_str());
    for (const auto& f : fragen) {
      SCOPED_TRACE(f.name);
      try {
        EXPECT_TRUE(f.stellen());
        const int vorher = durch.verbindungen();
        EXPECT_TRUE(f.stellen());
        if (f.wieder) {
          EXPECT_EQ(durch.verbindungen(), vorher);
        }
        durch.trennen();
        EXPECT_TRUE(f.stellen());
        EXPECT_GT(durch.verbindungen(), vorher);  // the cut one was not used again
      } catch (const GeraeteFehler& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }).join();
}

// A connection lost while a queue's PPD is looked up gives no option lines, not the empty ones of a
// queue without a PPD (they would be kept as the queue's capabilities until it changes).
TEST_F(CupsDruckITest, ALostConnectionGivesNoOptionLinesNotEmptyOnes) {
  Durchreiche durch(std::getenv("CUPS_SERVER"));
  // libcups keeps the server per thread: only this thread goes through the relay.
  std::thread([&] {
    cupsSetServer(durch.adresse().c_str());
    EXPECT_EQ(CupsDruck::optionsZeilen("Etiketten_ZD421"), std::optional<std::string>(""));  // raw: no PPD
    EXPECT_NE(CupsDruck::optionsZeilen("Buero_PDF").value_or("").find("InputSlot"), std::string::npos);
    durch.abweisen(true);
    durch.trennen();  // the kept connection, and every new one
    for (const std::string name : {"Buero_PDF", "Etiketten_ZD421"}) EXPECT_EQ(CupsDruck::optionsZeilen(name), std::nullopt) << name;
    durch.abweisen(false);
    EXPECT_NE(CupsDruck::optionsZeilen("Buero_PDF").value_or("").find("InputSlot"), std::string::npos);
  }).join();
}

// Connections kept for servers no longer asked (the setting changed) make room for the current
// server's: its second question rides its first one's connection.
TEST_F(CupsDruckITest, KeptConnectionsOfAnotherServerMakeRoom) {
  std::vector<std::unique_ptr<Durchreiche>> alte;
  for (std::size_t i = 0; i < 4; ++i) alte.push_back(std::make_unique<Durchreiche>(std::getenv("CUPS_SERVER")));
  Durchreiche jetzt(std::getenv("CUPS_SERVER"));
  // libcups keeps the server per thread: only this thread goes through the relays.
  std::thread([&] {
    for (const auto& d : alte) {
      cupsSetServer(d->adresse().c_str());
      EXPECT_TRUE(CupsDruck::warteschlange("Buero_PDF").has_value());
    }
    cupsSetServer(jetzt.adresse().c_str());
    EXPECT_TRUE(CupsDruck::warteschlange("Buero_PDF").has_value());
    const int vorher = jetzt.verbindungen();
    EXPECT_TRUE(CupsDruck::warteschlange("Buero_PDF").has_value());
    EXPECT_EQ(jetzt.verbindungen(), vorher);
  }).join();
}

// A print system that cannot be reached is no missing printer: listing and printing both say so.
TEST(CupsDruckUnerreichbar, ListeUndDruckSagenDrucksystemNichtErreichbar) {
  const std::string server = "127.0.0.1:" + std::to_string(test::geschlossenerPort());
  test::TempOrdner o;
  test::schreibeDatei(o / "a.pdf", "%PDF-1.4\n%%EOF\n");
  // libcups keeps the server per thread: only this thread talks to the dead one.
  std::thread([&] {
    cupsSetServer(server.c_str());
    CupsDruck d([] { return std::optional<RohdruckKonfig>(); }, [&] { return o.pfad(); });
    const GeraeteFehler erwartet = GeraeteFehler::druckFehler("Drucksystem nicht erreichbar");
    const std::vector<std::pair<const char*, std::function<void()>>> faelle{
        {"list", [&] { d.drucker(); }},
        {"print on a named queue", [&] { d.drucken(o / "a.pdf", std::string("Buero_PDF"), 1, std::nullopt); }},
        {"print on the default queue", [&] { d.drucken(o / "a.pdf", std::nullopt, 1, std::nullopt); }},
        {"raw print", [&] { d.rohdrucken("^XA^XZ", "Etiketten_ZD421", "t"); }},
    };
    for (const auto& [name, tun] : faelle) {
      SCOPED_TRACE(name);
      try {
        tun();
        ADD_FAILURE() << "no failure";
      } catch (const GeraeteFehler& e) {
        EXPECT_EQ(e, erwartet) << e.what();
      }
    }
  }).join();
}

}  // namespace
}  // namespace pontivo
