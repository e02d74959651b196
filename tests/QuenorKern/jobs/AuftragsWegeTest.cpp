// The job paths with a scripted print service against the fake Odoo server (real HTTPS and
// client): the outcomes a real cupsd cannot be made to give, the temporary files, and the pure
// helpers of the scan path.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "QuenorKern/documents/JpegBild.h"
#include "QuenorKern/documents/PdfWerkzeug.h"
#include "QuenorKern/jobs/AuftragsSpeicher.h"
#include "QuenorKern/jobs/AuftragsWege.h"
#include "QuenorKern/jobs/DruckPfad.h"
#include "QuenorKern/jobs/ScanPfad.h"
#include "QuenorKern/jobs/TempDruckDatei.h"
#include "QuenorKern/odoo/CurlTransport.h"
#include "fakes/FakeUhr.h"
#include "support/FakeOdoo.h"
#include "support/Testbilder.h"
#include "support/WegeUmgebung.h"

namespace pontivo {
namespace {

using test::FakeAntwort;
using Z = AuftragsJournal::Zustand;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A print service that answers as the test says and records what it was given.
struct SkriptDruck : DruckDienst {
  using DruckDienst::drucken;
  std::vector<DruckerInfo> liste{{"Buero", true}};
  bool listeFehlt = false;
  std::optional<GeraeteFehler> fehler;
  // Runs first in every print; may request a stop and throw as the real service would.
  std::function<void()> beimDrucken;
  // Runs first when the queues are listed or one is looked up.
  std::function<void()> beimFragen;
  struct Aufruf {
    std::optional<std::string> drucker;
    std::string inhalt;
    mode_t modus = 0;
    DruckOptionen optionen;
  };
  std::vector<Aufruf> aufrufe;
  int listungen = 0;  // calls of drucker()

  std::vector<DruckerInfo> drucker(std::stop_token) override {
    ++listungen;
    if (beimFragen) beimFragen();
    if (listeFehlt) throw GeraeteFehler(GeraeteFehlerArt::keinDrucker);
    return liste;
  }
  std::optional<DruckerInfo> druckerNamens(const std::string& name, std::stop_token) override {
    if (beimFragen) beimFragen();
    if (listeFehlt) throw GeraeteFehler(GeraeteFehlerArt::keinDrucker);
    for (const auto& d : liste)
      if (d.name == name) return d;
    return std::nullopt;
  }
  void drucken(const fs::path&, const std::optional<std::string>&, int, std::optional<bool>, std::stop_token) override {}
  std::optional<std::string> drucken(const fs::path& pdf, const std::optional<std::string>& drucker, int,
                                     std::optional<bool>, const std::string&, const DruckOptionen& optionen,
                                     std::stop_token) override {
    if (beimDrucken) beimDrucken();
    struct stat st {};
    ::stat(pdf.c_str(), &st);
    aufrufe.push_back({drucker, test::leseDatei(pdf), st.st_mode & 07777, optionen});
    if (fehler) throw *fehler;
    return "Buero-7";
  }
};

class DruckMitSkript : public ::testing::Test {
 protected:
  DruckMitSkript() {
    odoo_.standardFuerAlle(FakeAntwort::json(200, "{}"));
    a_ = neuerAusfuehrer(speicher_);
  }
  std::shared_ptr<AuftragsAusfuehrer> neuerAusfuehrer(AuftragsSpeicher& speicher) {
    auto klient = std::make_shared<OdooKlient>(odoo_.base(), "g1", Geheimnis("s"), transport_,
                                               std::make_shared<OdooUhr>(uhr_));
    auto a = std::make_shared<AuftragsAusfuehrer>(klient, konfig_, druck_, std::make_shared<KeinScanDienst>(),
                                                  speicher.jti(), "k", log_, speicher.journal("k"),
                                                  speicher.ausgangskorb("k"), uhr_);
    AuftragsWege::einsetzen(*a, std::make_shared<OrdnerAufloeser>(konfig_, false),
                            [this] { return privatenOrdnerSichern(ordner_ / "QuenorPV"); });
    return a;
  }
  // Runs the job on `a` (the fixture's executor by default); the body of its last report, or "".
  std::string lauf(const std::string& id, const std::string& extra = "", std::stop_token stopp = {},
                   AuftragsAusfuehrer* a = nullptr) {
    FakeAntwort d = FakeAntwort::text(200, pdf_);
    odoo_.antworte("/hardware/v1/auftrag/" + id + "/dokument", d);
    const std::string json = R"({"job_id":")" + id + R"(","aktion":"druck","ziel":")" + odoo_.base() +
                             "/hardware/v1/auftrag/" + id + R"(","exp":)" + std::to_string(uhr_->pcZeit() + 60) +
                             extra + "}";
    (a ? *a : *a_).ausfuehren(*JSONWert::parse(json), stopp);
    const auto b = odoo_.anfragen("/hardware/v1/auftrag/" + id + "/ergebnis");
    return b.empty() ? "" : b.back().body;
  }
  std::vector<Z> zustaende(const std::string& id) const {
    std::vector<Z> z;
    for (const auto& e : a_->auftragsJournal().eintraege())
      if (e.job == id) z.push_back(e.z);
    return z;
  }

  test::FakeOdoo odoo_;
  test::TempOrdner ordner_;
  std::shared_ptr<CurlTransport> transport_ = std::make_shared<CurlTransport>(std::nullopt, odoo_.caDatei());
  std::shared_ptr<test::FakeUhr> uhr_ = std::make_shared<test::FakeUhr>();
  std::shared_ptr<test::VeraenderlicheQuelle> quelle_ = std::make_shared<test::VeraenderlicheQuelle>();
  std::shared_ptr<Konfiguration> konfig_ = std::make_shared<Konfiguration>(Konfiguration::Quellen{quelle_});
  std::shared_ptr<SkriptDruck> druck_ = std::make_shared<SkriptDruck>();
  AuftragsSpeicher speicher_{std::nullopt, uhr_};
  Journal log_;
  std::shared_ptr<AuftragsAusfuehrer> a_;
  std::string pdf_ = PdfWerkzeug::testSeite("Beleg");
};

TEST_F(DruckMitSkript, AntwortenDesDrucksystemsWerdenZuErgebnissen) {
  struct Fall {
    std::string name;
    std::optional<GeraeteFehler> fehler;
    std::string ergebnis;
    std::vector<Z> journal;
  };
  const std::vector<Z> zurueck{Z::erhalten, Z::start_bestaetigt, Z::uebergabe_begonnen, Z::erhalten};
  const std::vector<Z> unklar{Z::erhalten, Z::start_bestaetigt, Z::uebergabe_begonnen, Z::ergebnis_gesendet,
                              Z::quittiert};
  const std::vector<Fall> faelle{
      {"offline", GeraeteFehler(GeraeteFehlerArt::druckerOffline), R"({"code":"drucker_offline","state":"fehler"})",
       zurueck},
      {"abgelehnt", GeraeteFehler::druckFehler("Drucksystem hat den Auftrag nicht angenommen"),
       R"({"code":"intern","detail":"Drucksystem hat den Auftrag nicht angenommen","state":"fehler"})", zurueck},
      {"scannerFallImDruck", GeraeteFehler(GeraeteFehlerArt::scannerBelegt), R"({"code":"intern","state":"fehler"})",
       zurueck},
      {"lpAbgeschnitten", GeraeteFehler::uebergabeUnklar("lp beendet"),
       R"({"code":"intern","detail":"ergebnis_unklar: Bitte Ausgabe prüfen","state":"fehler"})", unklar},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    druck_->fehler = f.fehler;
    EXPECT_EQ(lauf(f.name), f.ergebnis);
    EXPECT_EQ(zustaende(f.name), f.journal);
  }
  // The unclear job is never printed again, also when the server delivers it once more.
  const auto vorher = druck_->aufrufe.size();
  lauf("lpAbgeschnitten");
  EXPECT_EQ(druck_->aufrufe.size(), vorher);
  EXPECT_TRUE(fs::is_empty(ordner_ / "QuenorPV"));
}

TEST_F(DruckMitSkript, DruckerWahlUndPruefungen) {
  struct Fall {
    std::string name;
    std::vector<DruckerInfo> liste;
    std::string extra;
    std::string ergebnis;  // without dauer_ms
    std::optional<std::string> uebergeben;  // printer name given to the service; "-" for none
    int listungen = 0;  // only a job without a printer name lists the printers
  };
  const DruckerInfo a{"A", false, false, false, {"Oben"}, {"A4"}};
  const DruckerInfo b{"B", true};
  const std::vector<Fall> faelle{
      {"standard", {a, b}, "", R"({"drucker":"B","seiten":1,"seiten_gedruckt":1,"state":"fertig"})", "-", 1},
      {"keinStandard", {a}, "", R"({"code":"kein_drucker","detail":"Kein Standarddrucker gewählt","state":"fehler"})",
       std::nullopt, 1},
      {"leer", {}, "", R"({"code":"kein_drucker","detail":"Kein Drucker eingerichtet","state":"fehler"})", std::nullopt,
       1},
      {"benanntFehlt", {a, b}, R"(,"drucker":"C")",
       R"({"code":"drucker_fehlt","detail":"Drucker \"C\" ist auf diesem Gerät nicht vorhanden","state":"fehler"})",
       std::nullopt},
      {"leereFachlisteLaesstDurch", {a, b}, R"(,"drucker":"B","papierfach":"Fach 3","kopien":3)",
       R"({"drucker":"B","fach":"Fach 3","seiten":1,"seiten_gedruckt":3,"state":"fertig"})", "B"},
      {"konfigurierterDrucker", {a, b}, R"(,"formular":"etikett")",
       R"({"drucker":"A","seiten":1,"seiten_gedruckt":1,"state":"fertig"})", "A"},
      {"auftragSchlaegtKonfiguration", {a, b}, R"(,"formular":"etikett","drucker":"B")",
       R"({"drucker":"B","seiten":1,"seiten_gedruckt":1,"state":"fertig"})", "B"},
  };
  quelle_->setze("Print.etikett.Printer", "A");
  konfig_->neuLaden();
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    druck_->liste = f.liste;
    druck_->aufrufe.clear();
    druck_->listungen = 0;
    std::string e = lauf(f.name, f.extra);
    if (auto p = e.find(R"("dauer_ms":)"); p != std::string::npos) e.erase(p, e.find(',', p) + 1 - p);
    EXPECT_EQ(e, f.ergebnis);
    ASSERT_EQ(druck_->aufrufe.size(), f.uebergeben ? 1u : 0u);
    if (f.uebergeben) {
      EXPECT_EQ(druck_->aufrufe[0].drucker.value_or("-"), *f.uebergeben);
    }
    EXPECT_EQ(druck_->listungen, f.listungen);
  }
  druck_->listeFehlt = true;
  EXPECT_EQ(lauf("listeFehlt"), R"({"code":"kein_drucker","detail":"Drucksystem nicht erreichbar","state":"fehler"})");
  EXPECT_EQ(lauf("listeFehltBenannt", R"(,"drucker":"B")"),
            R"({"code":"kein_drucker","detail":"Drucksystem nicht erreichbar","state":"fehler"})");
}

// The queue is looked up while the document is still on its way, by name or as the default: the
// server holds the document until the print service has been asked (or, when nobody asks before
// the document is there, until five seconds went by).
TEST_F(DruckMitSkript, DerDruckerWirdGefragtWaehrendDasDokumentKommt) {
  for (const std::string extra : {R"(,"drucker":"Buero")", ""}) {
    const std::string id = extra.empty() ? "standard" : "benannt";
    SCOPED_TRACE(id);
    const std::string dokument = "/hardware/v1/auftrag/" + id + "/dokument";
    FakeAntwort gehalten = FakeAntwort::text(200, pdf_);
    gehalten.halten = true;
    odoo_.antworte(dokument, gehalten);  // taken before the one `lauf` queues
    std::atomic<bool> frei{false}, waehrenddessen{false};
    auto freigeben = [&] {
      if (!frei.exchange(true)) odoo_.freigeben();
    };
    druck_->beimFragen = [&] {
      for (int i = 0; i < 500 && odoo_.treffer(dokument) == 0 && !frei; ++i) std::this_thread::sleep_for(10ms);
      waehrenddessen = !frei && odoo_.treffer(dokument) == 1;
      freigeben();
    };
    std::jthread wache([&](std::stop_token s) {
      for (int i = 0; i < 500 && !frei && !s.stop_requested(); ++i) std::this_thread::sleep_for(10ms);
      freigeben();
    });
    EXPECT_NE(lauf(id, extra).find(R"("state":"fertig")"), std::string::npos);
    EXPECT_TRUE(waehrenddessen);
    EXPECT_EQ(druck_->aufrufe.size(), 1u);
    druck_->aufrufe.clear();
    druck_->beimFragen = nullptr;
  }
}

// The journal's first line and the replay memory's file are written while the document comes in,
// in that order, and are on disk before the start is asked for: the server holds nothing back, each
// write waits until the document was asked for (or five seconds went by).
TEST_F(DruckMitSkript, JournalUndGedaechtnisWerdenGeschriebenWaehrendDasDokumentKommt) {
  struct Halten : DateiSystemHuelle {
    using DateiSystemHuelle::DateiSystemHuelle;
    std::function<void()> vorher;
    std::mutex lock;
    std::vector<std::string> folge;  // what was written, in order; guarded by lock
    ssize_t schreiben(int fd, const void* d, std::size_t n) override {
      const bool erhalten =
          std::string_view(static_cast<const char*>(d), n).find(R"("z":"erhalten")") != std::string_view::npos;
      if (erhalten && vorher) vorher();
      const ssize_t r = DateiSystemHuelle::schreiben(fd, d, n);
      if (erhalten) merken("erhalten");
      return r;
    }
    int umbenennen(const fs::path& von, const fs::path& nach) override {
      const bool gedaechtnis = nach.filename() == "auftraege.json";
      if (gedaechtnis && vorher) vorher();
      const int r = DateiSystemHuelle::umbenennen(von, nach);
      if (gedaechtnis) merken("auftraege.json");
      return r;
    }
    void merken(std::string was) {
      std::scoped_lock s(lock);
      folge.push_back(std::move(was));
    }
    std::vector<std::string> gesehen() {
      std::scoped_lock s(lock);
      return folge;
    }
  };
  auto ds = std::make_shared<Halten>(DateiSystem::posix());
  const std::string id = "gedaechtnis";
  const std::string dokument = "/hardware/v1/auftrag/" + id + "/dokument";
  const std::string status = "/hardware/v1/auftrag/" + id + "/status";
  std::atomic<int> waehrenddessen{0};
  std::mutex vorDemStartLock;
  std::optional<std::vector<std::string>> vorDemStart;  // guarded by vorDemStartLock
  ds->vorher = [&] {
    for (int i = 0; i < 500 && odoo_.treffer(dokument) == 0; ++i) std::this_thread::sleep_for(10ms);
    if (odoo_.treffer(dokument) == 1 && odoo_.treffer(status) == 0) ++waehrenddessen;
  };
  odoo_.beiAnfrage([&](const test::AufgezeichneteAnfrage& r) -> std::optional<FakeAntwort> {
    std::scoped_lock s(vorDemStartLock);
    if (r.pfad == status && !vorDemStart) vorDemStart = ds->gesehen();
    return std::nullopt;
  });
  const fs::path datei = ordner_ / "auftraege.json";
  {
    AuftragsSpeicher speicher(datei, uhr_, ds);
    auto a = neuerAusfuehrer(speicher);
    EXPECT_NE(lauf(id, R"(,"drucker":"Buero")", {}, a.get()).find(R"("state":"fertig")"), std::string::npos);
  }
  odoo_.beiAnfrage(nullptr);
  EXPECT_EQ(waehrenddessen, 2);
  std::scoped_lock s(vorDemStartLock);
  EXPECT_EQ(vorDemStart, (std::vector<std::string>{"erhalten", "auftraege.json"}));
  EXPECT_NE(test::leseDatei(datei).find(":" + id + "\""), std::string::npos);
}

// The temporary file for the print system is written while the start is confirmed: the server
// holds its answer to the start until the whole document is in the folder (or five seconds went
// by). A refused start removes it again; a job that only stores never writes one.
TEST_F(DruckMitSkript, DieTemporaereDateiEntstehtWaehrendDerStartBestaetigtWird) {
  const fs::path tempOrdner = ordner_ / "QuenorPV";
  auto daDateien = [&] {
    std::vector<std::string> inhalte;
    std::error_code f;
    for (fs::directory_iterator i(tempOrdner, f), ende; !f && i != ende; i.increment(f))
      inhalte.push_back(test::leseDatei(i->path()));
    return inhalte;
  };
  struct Fall {
    std::string name;
    int startStatus;
    std::string modus;
    bool druckt;
  };
  const std::vector<Fall> faelle{
      {"gedruckt", 200, "nur_drucken", true},
      {"startAbgelehnt", 409, "nur_drucken", false},
      {"nurGespeichert", 200, "nur_speichern", false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const bool mitDatei = f.modus != "nur_speichern";
    quelle_->setze("Print.rechnung.Mode", f.modus);
    konfig_->neuLaden();
    std::atomic<bool> waehrenddessen{false};  // the whole document in the folder during the start
    std::atomic<bool> gesehen{false};         // any file there during the start
    odoo_.beiAnfrage([&](const test::AufgezeichneteAnfrage& r) -> std::optional<FakeAntwort> {
      if (!r.pfad.ends_with("/status")) return std::nullopt;
      for (int i = 0; i < (mitDatei ? 500 : 20) && !waehrenddessen; ++i) {
        const auto inhalte = daDateien();
        gesehen = gesehen || !inhalte.empty();
        waehrenddessen = inhalte == std::vector<std::string>{pdf_};
        if (!waehrenddessen) std::this_thread::sleep_for(10ms);
      }
      return FakeAntwort::json(f.startStatus, "{}");
    });
    druck_->aufrufe.clear();
    const std::string e = lauf(f.name, R"(,"formular":"rechnung")");
    odoo_.beiAnfrage(nullptr);
    EXPECT_EQ(waehrenddessen, mitDatei);
    EXPECT_EQ(gesehen, mitDatei);
    EXPECT_EQ(druck_->aufrufe.size(), f.druckt ? 1u : 0u);
    if (f.druckt) {
      EXPECT_NE(e.find(R"("state":"fertig")"), std::string::npos) << e;
      EXPECT_EQ(druck_->aufrufe[0].inhalt, pdf_);
      EXPECT_EQ(druck_->aufrufe[0].modus, 0600u);
    }
    EXPECT_TRUE(daDateien().empty());
  }
}

// What the job does follows the settings as they are after its start, although the queue was
// looked up before: a printer or mode changed while the start was confirmed is honoured.
TEST_F(DruckMitSkript, EinstellungenNachDemStartZaehlen) {
  druck_->liste = {{"A", false}, {"B", true}};
  struct Fall {
    std::string name;
    std::string schluessel, vorher, nachher;
    std::string ergebnis;  // without dauer_ms
    std::optional<std::string> gedruckt;
  };
  const std::vector<Fall> faelle{
      {"andererDrucker", "Print.etikett.Printer", "A", "B",
       R"({"drucker":"B","seiten":1,"seiten_gedruckt":1,"state":"fertig"})", "B"},
      {"keinDruckerMehr", "Print.etikett.Printer", "A", "",
       R"({"drucker":"B","seiten":1,"seiten_gedruckt":1,"state":"fertig"})", "-"},
      {"nurNochSpeichern", "Print.etikett.Mode", "nur_drucken", "nur_speichern",
       R"({"code":"speichern_fehlt","detail":"Kein Ablageordner eingestellt","state":"fehler"})", std::nullopt},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    quelle_->setze("Print.etikett.Printer", "A");
    quelle_->setze("Print.etikett.Mode", "nur_drucken");
    quelle_->setze(f.schluessel, f.vorher);
    konfig_->neuLaden();
    odoo_.beiAnfrage([&](const test::AufgezeichneteAnfrage& a) -> std::optional<FakeAntwort> {
      if (a.pfad.ends_with("/status")) {
        quelle_->setze(f.schluessel, f.nachher);  // an empty printer name is none
        konfig_->neuLaden();
      }
      return std::nullopt;
    });
    druck_->aufrufe.clear();
    std::string e = lauf(f.name, R"(,"formular":"etikett")");
    odoo_.beiAnfrage(nullptr);
    if (auto p = e.find(R"("dauer_ms":)"); p != std::string::npos) e.erase(p, e.find(',', p) + 1 - p);
    EXPECT_EQ(e, f.ergebnis);
    ASSERT_EQ(druck_->aufrufe.size(), f.gedruckt ? 1u : 0u);
    if (f.gedruckt) {
      EXPECT_EQ(druck_->aufrufe[0].drucker.value_or("-"), *f.gedruckt);
    }
  }
}

TEST_F(DruckMitSkript, DieTemporaereDateiIstPrivatUndWirdEntfernt) {
  ASSERT_NE(lauf("T-1"), "");
  ASSERT_EQ(druck_->aufrufe.size(), 1u);
  EXPECT_EQ(druck_->aufrufe[0].inhalt, pdf_);
  EXPECT_EQ(druck_->aufrufe[0].modus, 0600u);
  EXPECT_TRUE(fs::is_empty(ordner_ / "QuenorPV"));
  struct stat st {};
  ASSERT_EQ(::stat((ordner_ / "QuenorPV").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(DruckMitSkript, EinUnbrauchbarerTempOrdnerSagtWarum) {
  fs::remove_all(ordner_ / "QuenorPV");
  fs::create_directory(ordner_ / "woanders");
  fs::create_directory_symlink(ordner_ / "woanders", ordner_ / "QuenorPV");
  const std::string e = lauf("L-1");
  // The folder's path stays on this computer: the server gets the reason without it, the log has it.
  EXPECT_EQ(e, R"({"code":"intern","detail":"Temporäre Datei nicht schreibbar","state":"fehler"})");
  const auto zeilen = log_.letzteZeilen();
  EXPECT_TRUE(std::any_of(zeilen.begin(), zeilen.end(), [](const std::string& z) {
    return z.find("Auftrag L-1: Temporäre Datei nicht schreibbar: Ordner ") != std::string::npos &&
           z.find("QuenorPV ist ein Link") != std::string::npos;
  })) << ::testing::PrintToString(zeilen);
  EXPECT_TRUE(druck_->aufrufe.empty());
  EXPECT_TRUE(fs::is_empty(ordner_ / "woanders"));
}

TEST_F(DruckMitSkript, AblageNotizenWerdenZuCodes) {
  quelle_->setze("Print.rechnung.Mode", "nur_speichern");
  konfig_->neuLaden();
  EXPECT_EQ(lauf("N-1", R"(,"formular":"rechnung")"),
            R"({"code":"speichern_fehlt","detail":"Kein Ablageordner eingestellt","state":"fehler"})");
  // A folder that cannot be written: the reason of the storage failure is the detail.
  quelle_->setze("Print.rechnung.Folder", (ordner_ / "datei").string());
  konfig_->neuLaden();
  test::schreibeDatei(ordner_ / "datei", "kein Ordner");
  const std::string e = lauf("N-2", R"(,"formular":"rechnung")");
  EXPECT_TRUE(e.starts_with(R"({"code":"speichern_fehlt","detail":")")) << e;
  EXPECT_EQ(e.find("speichern_fehlt: "), std::string::npos) << e;  // the text after the code only
  EXPECT_TRUE(druck_->aufrufe.empty());

  // Two jobs with the same wished name in one folder: two files, the callback names each.
  std::vector<fs::path> gemeldet;
  a_->beiGespeichert = [&](const fs::path& p) { gemeldet.push_back(p); };
  fs::create_directories(ordner_ / "ablage");
  quelle_->setze("Print.rechnung.Folder", (ordner_ / "ablage").string());
  konfig_->neuLaden();
  EXPECT_EQ(lauf("N-3", R"(,"formular":"rechnung","dateiname":"RE-1")"), R"({"gespeichert":true,"seiten":1,"state":"fertig"})");
  EXPECT_EQ(lauf("N-4", R"(,"formular":"rechnung","dateiname":"RE-1")"), R"({"gespeichert":true,"seiten":1,"state":"fertig"})");
  EXPECT_EQ(gemeldet, (std::vector<fs::path>{ordner_ / "ablage" / "RE-1.pdf", ordner_ / "ablage" / "RE-1 (2).pdf"}));
}

// A quit, logout, unpairing or replaced run that stops the job while the print service still
// chooses the queue or its options is no printer failure: nothing is reported, the journal is back
// at "erhalten", and the server's next delivery prints the job once.
TEST_F(DruckMitSkript, StoppInDerUebergabeIstKeinGeraetefehler) {
  // What the print service throws when a stop cuts its queue listing or option query short, or
  // when it sees the stop just before it would start lp.
  const std::vector<GeraeteFehler> faelle{
      GeraeteFehler(GeraeteFehlerArt::druckerFehlt), GeraeteFehler(GeraeteFehlerArt::keinDrucker),
      GeraeteFehler(GeraeteFehlerArt::papierfachFehlt), GeraeteFehler(GeraeteFehlerArt::formatFehlt),
      GeraeteFehler::druckFehler("Drucksystem hat den Auftrag nicht angenommen")};
  for (std::size_t i = 0; i < faelle.size(); ++i) {
    const std::string id = "S-" + std::to_string(i);
    SCOPED_TRACE(id);
    std::stop_source stopp;
    druck_->beimDrucken = [&] {
      stopp.request_stop();
      throw faelle[i];
    };
    EXPECT_EQ(lauf(id, "", stopp.get_token()), "");
    EXPECT_EQ(zustaende(id), (std::vector<Z>{Z::erhalten, Z::start_bestaetigt, Z::uebergabe_begonnen, Z::erhalten}));
    EXPECT_TRUE(a_->ausgangskorb().alle().empty());

    druck_->beimDrucken = nullptr;
    std::string e = lauf(id);
    if (auto p = e.find(R"("dauer_ms":)"); p != std::string::npos) e.erase(p, e.find(',', p) + 1 - p);
    EXPECT_EQ(e, R"({"drucker":"Buero","seiten":1,"seiten_gedruckt":1,"state":"fertig"})");
  }
  EXPECT_EQ(druck_->aufrufe.size(), faelle.size());
}

// Storing only is a hand-over too: the document is stored between "uebergabe_begonnen" and
// "uebergeben", so a process that dies before the report was filed never stores it twice.
TEST_F(DruckMitSkript, NurSpeichernZwischenJournalzeilen) {
  test::TempOrdner platte;
  AuftragsSpeicher speicher(platte / "auftraege.json", uhr_);
  auto a = neuerAusfuehrer(speicher);
  fs::create_directories(ordner_ / "ablage");
  quelle_->setze("Print.rechnung.Mode", "nur_speichern");
  quelle_->setze("Print.rechnung.Folder", (ordner_ / "ablage").string());
  konfig_->neuLaden();
  // The support folder as a process killed right after storing leaves it.
  const fs::path absturz = platte / "absturz";
  a->beiGespeichert = [&](const fs::path&) {
    fs::create_directories(absturz);
    for (const auto& datei : {*speicher.journalDatei("k"), platte / "auftraege.json"})
      fs::copy_file(datei, absturz / datei.filename());
  };
  const std::string extra = R"(,"formular":"rechnung","dateiname":"RE-1","auftrag_nr":"SO-9")";
  EXPECT_EQ(lauf("N-1", extra, {}, a.get()), R"({"gespeichert":true,"seiten":1,"state":"fertig"})");
  std::vector<Z> z;
  for (const auto& e : a->auftragsJournal().eintraege()) {
    z.push_back(e.z);
    EXPECT_FALSE(e.anr) << "stored, not printed: no order number";
  }
  EXPECT_EQ(z, (std::vector<Z>{Z::erhalten, Z::start_bestaetigt, Z::uebergabe_begonnen, Z::uebergeben,
                               Z::ergebnis_gesendet, Z::quittiert}));

  AuftragsSpeicher nachAbsturz(absturz / "auftraege.json", uhr_);
  auto b = neuerAusfuehrer(nachAbsturz);
  EXPECT_EQ(lauf("N-1", extra, {}, b.get()),
            R"({"code":"intern","detail":"ergebnis_unklar: Bitte Ausgabe prüfen","state":"fehler"})");
  std::vector<fs::path> dateien;
  for (const auto& e : fs::directory_iterator(ordner_ / "ablage")) dateien.push_back(e.path().filename());
  EXPECT_EQ(dateien, std::vector<fs::path>{"RE-1.pdf"});
}

TEST(TempDruckDatei, AufraeumenNimmtNurAlteEigeneDateien) {
  test::TempOrdner o;
  const std::int64_t jetzt = 1'700'000'000;
  auto alt = [&](const std::string& name, std::int64_t alter) {
    test::schreibeDatei(o / name, "x");
    const timespec t[2] = {{jetzt - alter, 0}, {jetzt - alter, 0}};
    ::utimensat(AT_FDCWD, (o / name).c_str(), t, AT_SYMLINK_NOFOLLOW);
  };
  const std::string u = "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0";
  alt(u + ".pdf", 601);
  alt(u + ".raw", 3600);
  alt("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F1.pdf", 599);  // still in use
  alt("notiz.pdf", 3600);                                 // not ours
  alt("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f2.pdf", 3600);  // not our spelling
  fs::create_symlink(o / "notiz.pdf", o / "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F3.pdf");
  EXPECT_EQ(TempDruckDatei::aufraeumen(o.pfad(), jetzt), 2u);
  std::set<std::string> rest;
  for (const auto& e : fs::directory_iterator(o.pfad())) rest.insert(e.path().filename());
  EXPECT_EQ(rest, (std::set<std::string>{"0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F1.pdf", "notiz.pdf",
                                         "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f2.pdf",
                                         "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F3.pdf"}));
}

TEST(TempDruckDatei, AnlegenExklusivUndWegBeimEnde) {
  test::TempOrdner o;
  fs::path pfad;
  {
    auto d = TempDruckDatei::anlegen(o.pfad(), "%PDF-", ".pdf");
    ASSERT_TRUE(d);
    pfad = d->pfad();
    EXPECT_EQ(test::leseDatei(pfad), "%PDF-");
    EXPECT_EQ(fs::status(pfad).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_FALSE(fs::exists(pfad));
  EXPECT_FALSE(TempDruckDatei::anlegen(o / "fehlt", "x", ".pdf"));
}

TEST(AuftragsWege, GleichHeisstGenauGleich) {
  EXPECT_TRUE(AuftragsWege::gleich("Buero_PDF", "Buero_PDF"));
  EXPECT_FALSE(AuftragsWege::gleich("buero_pdf", "Buero_PDF"));
  EXPECT_FALSE(AuftragsWege::gleich(std::string_view("A\0", 2), std::string_view("A\0", 2)));
  EXPECT_FALSE(AuftragsWege::gleich("Buero_PDF ", "Buero_PDF"));
}

TEST(ScanPfad, UploadBodyUndGrenze) {
  const std::string grenze = ScanPfad::neueGrenze();
  EXPECT_TRUE(std::regex_match(grenze, std::regex("sorvane-[0-9a-f]{24}")));
  EXPECT_NE(grenze, ScanPfad::neueGrenze());
  const std::string pdf = "%PDF-1.7 x";
  const std::string body = ScanPfad::uploadBody(pdf, grenze);
  EXPECT_EQ(body.size(), pdf.size() + 175);
  EXPECT_EQ(body, "--" + grenze +
                      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"scan.pdf\"\r\n"
                      "Content-Type: application/pdf\r\n\r\n%PDF-1.7 x\r\n--" +
                      grenze + "--\r\n");
}

TEST(ScanPfad, ScanNameInOrtszeit) {
  const char* alt = std::getenv("TZ");
  const std::string altWert = alt ? alt : "";
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  // 5 March 2024, 13:15:02 UTC is 14:15:02 in Berlin.
  EXPECT_EQ(ScanPfad::scanName(std::chrono::system_clock::time_point(std::chrono::seconds(1709644502))),
            "Scan_2024-03-05_141502");
  if (alt) ::setenv("TZ", altWert.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

TEST(ScanPfad, KomprimiertBehaeltDiePhysischeGroesse) {
  struct Fall {
    int w, h;
    double dpi;
  };
  for (const auto& f : {Fall{2400, 3300, 300}, Fall{1200, 1000, 0}, Fall{800, 600, 100}}) {
    SCOPED_TRACE(f.w);
    const std::vector<std::string> seiten{test::testJpeg(f.w, f.h, f.dpi, false, 40)};
    const auto gross = PdfWerkzeug::pdf(seiten, ScanPfad::pdfDpi);
    const auto klein = ScanPfad::komprimiert(seiten, std::vector<std::vector<OcrZeile>>{{{"Wort", 0.1, 0.8, 0.3, 0.05}}});
    ASSERT_TRUE(gross && klein);
    const auto a = test::pdfTool("/usr/bin/pdfinfo", {"{}"}, *gross);
    const auto b = test::pdfTool("/usr/bin/pdfinfo", {"{}"}, *klein);
    // Points; the JPEG header holds whole dots per inch, so the shrunk page may differ by a rounding.
    auto groesse = [](const std::string& info) {
      double w = 0, h = 0;
      std::sscanf(info.c_str() + info.find("Page size:"), "Page size: %lf x %lf", &w, &h);
      return std::make_pair(w, h);
    };
    EXPECT_NEAR(groesse(b.aus).first, groesse(a.aus).first, groesse(a.aus).first * 0.01);
    EXPECT_NEAR(groesse(b.aus).second, groesse(a.aus).second, groesse(a.aus).second * 0.01);
    EXPECT_NE(test::pdfText(*klein).find("Wort"), std::string::npos);
  }
  EXPECT_FALSE(ScanPfad::komprimiert({"kein Bild"}, std::nullopt));
}

}  // namespace
}  // namespace pontivo
