// The agent's core as the application runs it, without the GUI, for the crash harness and the idle
// measurement: the real central object with the real TLS transport, the real print service on the
// configured CUPS server (CUPS_SERVER), the Secret Service of the session (an in-memory store when
// there is none), the real configuration and state files, and the real job paths. Each given
// pairing is put in place when the list or the store lacks it. Runs until SIGTERM or SIGINT (stops
// the runs and waits for them) or until it is killed.
//
//   pontivo_absturz --wurzel <folder> --ca <PEM file> [--lp <program>] [--secrets <service name>]
//                   [--fast-voll <file>] --kopplung <base> <device id> <secret> [--kopplung ...]
//
// --fast-voll: while that file exists, the disk of the job files is nearly full: a write of more
// bytes than the number in the file fails with ENOSPC (a journal line still fits, a whole new
// outbox or replay memory does not).
//
// Places: see absturzOrte (support folder <folder>/daten/Sorvane/Pontivo, log
// <folder>/zustand/Sorvane/Pontivo/pontivo.log, temporary print files under <folder>/tmp).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuenorGeraete/CupsDruck.h"
#include "QuenorKern/Speicher.h"
#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/config/OrdnerSperre.h"
#include "QuenorKern/jobs/AuftragsWege.h"
#include "QuenorKern/jobs/DateiSystem.h"
#include "QuenorKern/jobs/TempDruckDatei.h"
#include "QuenorKern/odoo/CurlTransport.h"
#include "QuenorKern/odoo/SecretSpeicher.h"
#include "QuenorKern/pairing/Pontivo.h"
#include "QuenorKern/pairing/Sitzungen.h"
#include "fakes/FesteGeraeteDienste.h"
#include "support/AbsturzUmgebung.h"

namespace {

using namespace pontivo;

struct Argumente {
  std::filesystem::path wurzel;
  std::filesystem::path ca;
  std::optional<std::string> lp;
  std::optional<std::string> secrets;
  std::optional<std::filesystem::path> fastVoll;
  struct Kopplung {
    std::string base, geraet, secret;
  };
  std::vector<Kopplung> kopplungen;
};

std::optional<Argumente> lesen(int argc, char** argv) {
  Argumente a;
  for (int i = 1; i < argc; ++i) {
    const std::string s = argv[i];
    auto weiter = [&](int n) { return i + n < argc; };
    if (s == "--wurzel" && weiter(1)) {
      a.wurzel = argv[++i];
    } else if (s == "--ca" && weiter(1)) {
      a.ca = argv[++i];
    } else if (s == "--lp" && weiter(1)) {
      a.lp = argv[++i];
    } else if (s == "--secrets" && weiter(1)) {
      a.secrets = argv[++i];
    } else if (s == "--fast-voll" && weiter(1)) {
      a.fastVoll = argv[++i];
    } else if (s == "--kopplung" && weiter(3)) {
      a.kopplungen.push_back({argv[i + 1], argv[i + 2], argv[i + 3]});
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  if (a.wurzel.empty() || a.ca.empty() || a.kopplungen.empty()) return std::nullopt;
  return a;
}

// The job files' calls on a disk that is nearly full while the marker file exists.
class FastVoll final : public DateiSystemHuelle {
 public:
  FastVoll(std::shared_ptr<DateiSystem> innen, std::filesystem::path marke)
      : DateiSystemHuelle(std::move(innen)), marke_(std::move(marke)) {}
  ssize_t schreiben(int fd, const void* daten, std::size_t n) override {
    std::ifstream ein(marke_);
    std::size_t platz = 0;
    if (ein >> platz && n > platz) {
      errno = ENOSPC;
      return -1;
    }
    return innen_->schreiben(fd, daten, n);
  }

 private:
  const std::filesystem::path marke_;
};

}  // namespace

int endeRohr[2] = {-1, -1};

int main(int argc, char** argv) {
  Speicher::einrichten();  // as the application does at its start
  const auto args = lesen(argc, argv);
  if (!args) {
    std::cerr << "usage: pontivo_absturz --wurzel <folder> --ca <PEM file> [--lp <program>] "
                 "[--secrets <service name>] [--fast-voll <file>] --kopplung <base> <device id> <secret> "
                 "[--kopplung ...]\n";
    return 2;
  }
  // Libraries start threads with signal masks of their own, so a blocked set plus sigwait is not
  // enough: whichever thread the kernel picks, the handler only writes one byte into a pipe.
  if (::pipe2(endeRohr, O_CLOEXEC) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = [](int) {
    const char b = 1;
    [[maybe_unused]] auto n = ::write(endeRohr[1], &b, 1);
  };
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);

  const Orte orte = test::absturzOrte(args->wurzel);
  // As the application: one process per support folder, before anything reads or writes there.
  OrdnerSperre sperre(orte.supportOrdner());
  if (sperre.ergebnis() != OrdnerSperre::Ergebnis::gesichert) {
    std::cerr << "pontivo_absturz: " << sperre.meldung() << std::endl;
    return sperre.ergebnis() == OrdnerSperre::Ergebnis::besetzt ? 0 : 1;
  }
  const std::filesystem::path support = orte.supportOrdner();  // made private by the lock
  std::error_code fehler;
  std::filesystem::create_directories(orte.logDatei().parent_path(), fehler);
  Journal journal(orte.logDatei());

  std::shared_ptr<SecretSpeicher> secrets = std::make_shared<SecretsImRam>();
  if (args->secrets && std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr)
    secrets = std::make_shared<SchluesselbundSecrets>(*args->secrets);

  auto liste = std::make_shared<KopplungsListe>(support / "kopplungen.json");
  for (const auto& k : args->kopplungen) {
    const KopplungEintrag e{k.base, k.geraet, "Absturz " + k.geraet, std::nullopt};
    bool da = false;
    for (const auto& vorhanden : liste->alle()) da = da || vorhanden.id() == e.id();
    if (!da) liste->hinzufuegen(e);
    std::optional<Geheimnis> gespeichert;
    try {
      gespeichert = secrets->lesen(e.schluesselbundKonto());
    } catch (const SecretFehler& f) {
      std::cerr << "pontivo_absturz: secret store not reachable: " << f.what() << "\n";
      return 1;
    }
    if ((!gespeichert || gespeichert->offenlegen() != k.secret) && !secrets->schreiben(e.schluesselbundKonto(), Geheimnis(k.secret))) {
      std::cerr << "pontivo_absturz: secret store refused the pairing's secret\n";
      return 1;
    }
  }

  auto konfig = Konfiguration::system(orte, {}, ::geteuid());
  CupsDruck::Werkzeuge werkzeuge = CupsDruck::systemWerkzeuge();
  if (args->lp) werkzeuge.lp = *args->lp;
  auto druck = std::make_shared<CupsDruck>([konfig] { return konfig->rohdruckDrucker(); },
                                           CupsDruck::rohOrdnerIn(orte), std::move(werkzeuge));

  Pontivo::Dienste d;
  d.konfig = konfig;
  d.transport = std::make_shared<CurlTransport>(std::nullopt, args->ca);
  d.secrets = secrets;
  d.liste = liste;
  d.druck = druck;
  // No scan jobs here: an empty scanner list keeps the SANE helper out of the device report.
  d.scan = std::make_shared<test::FesterScanDienst>();
  d.appVersion = "0.0.0-absturz";
  if (args->fastVoll) d.dateisystem = std::make_shared<FastVoll>(DateiSystem::posix(), *args->fastVoll);
  d.jtiDatei = support / "auftraege.json";
  d.offene = std::make_shared<OffeneKopplungen>(support / "offene-kopplungen.json", std::make_shared<SystemUhr>());
  d.autoKopplung = std::make_shared<AutoKopplungsMerker>(support / "autokopplung.json");
  d.sitzungen = std::make_shared<LogindSitzungen>();
  const auto tempOrdner = TempDruckDatei::ordnerIn(orte);
  d.pfadeEinrichten = [tempOrdner](AuftragsAusfuehrer& a, const std::shared_ptr<OrdnerAufloeser>& ordner) {
    AuftragsWege::einsetzen(a, ordner, tempOrdner);
  };
  d.kopplungsPorts = {0};
  d.rechnerName = "absturz";

  auto pontivo = Pontivo::erstellen(std::move(d), journal);
  pontivo->starten();

  for (char b = 0; ::read(endeRohr[0], &b, 1) < 0 && errno == EINTR;) {
  }
  std::vector<std::shared_ptr<KopplungsLauf>> laeufe;
  for (const auto& e : liste->alle())
    if (auto l = pontivo->lauf(e.id())) laeufe.push_back(std::move(l));
  pontivo->stoppen();
  bool alle = true;
  for (const auto& l : laeufe) alle = l->warteAufEnde(std::chrono::seconds(30)) && alle;
  pontivo.reset();
  return alle ? 0 : 1;
}
