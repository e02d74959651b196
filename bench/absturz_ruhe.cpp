// The agent at rest: pontivo_absturz with three pairings (three fake Odoo servers over real TLS)
// long-polling with no jobs. Prints the time from the start to the first long poll at each server
// (for the first start, which also stores the pairings, and for a start with the pairings in place),
// then over a measured stretch the resident memory, the CPU time including children, how often its
// threads woke up, and how many TLS connections the servers saw for how many long polls. The anchor
// beside the memory: the same shared libraries loaded by an otherwise empty program, and a client
// linked against libcurl alone after three requests over one kept TLS connection.
//
//   absturz_ruhe [seconds to measure, default 30] [how long a server holds an idle poll in ms,
//                default 25000]
//
// Run it with the private cupsd of the tests (CUPS_SERVER) so the device report does not depend on
// the machine's own print system; see tests/support/README.md.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Runden.h"
#include "support/AbsturzUmgebung.h"
#include "support/Prozessmessung.h"
#include "support/TempOrdner.h"

namespace {

using namespace std::chrono_literals;
using Zeit = std::chrono::steady_clock;

double ms(Zeit::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  using namespace pontivo::test;
  const int messSekunden = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
  const auto halten = std::chrono::milliseconds(argc > 2 ? std::atoi(argv[2]) : 25000);
  const std::string lastAmAnfang = pontivo::bench::last();
  if (!std::getenv("CUPS_SERVER"))
    std::cout << "note: CUPS_SERVER not set, the device report asks the machine's own print system\n";

  TempOrdner ordner;
  const std::vector<std::string> geraete{"r1", "r2", "r3"};
  std::vector<std::unique_ptr<AuftragsServer>> server;
  std::string bundle;
  std::vector<std::string> args{"--wurzel", (ordner / "wurzel").string(), "--ca", (ordner / "ca.pem").string()};
  for (const auto& g : geraete) {
    auto s = std::make_unique<AuftragsServer>(halten, 60s);
    s->geraet(g, "sek-" + g);
    bundle += leseDatei(s->caDatei());
    args.insert(args.end(), {"--kopplung", s->base(), g, "sek-" + g});
    server.push_back(std::move(s));
  }
  schreibeDatei(ordner / "ca.pem", bundle);

  // Starts the program and prints when each server saw its first long poll.
  auto starten = [&](const char* wie) -> std::unique_ptr<Kindprozess> {
    std::vector<std::size_t> vorher;
    for (std::size_t i = 0; i < server.size(); ++i) vorher.push_back(server[i]->polls(geraete[i]));
    const auto start = Zeit::now();
    auto prozess = std::make_unique<Kindprozess>(absturzProgramm(), args);
    std::vector<std::optional<Zeit::duration>> erste(server.size());
    for (bool alle = false; !alle && Zeit::now() - start < 30s;) {
      alle = true;
      for (std::size_t i = 0; i < server.size(); ++i) {
        if (!erste[i] && server[i]->polls(geraete[i]) > vorher[i]) erste[i] = Zeit::now() - start;
        alle = alle && erste[i].has_value();
      }
      if (!prozess->laeuft()) return nullptr;
      std::this_thread::sleep_for(200us);
    }
    std::printf("%s, first long poll at the servers after", wie);
    for (const auto& e : erste) {
      if (e)
        std::printf(" %.1f ms", ms(*e));
      else
        std::printf(" (none within 30 s)");
    }
    std::printf("\n");
    return prozess;
  };

  // The first start also writes the pairings to the list and the secret store.
  auto erster = starten("first start (puts the pairings in place)");
  if (!erster || erster->beenden(60s) != std::optional<int>(0)) {
    std::cerr << "pontivo_absturz failed at its first start\n";
    return 1;
  }
  auto prozessZeiger = starten("start with the pairings in place");
  if (!prozessZeiger) {
    std::cerr << "pontivo_absturz ended early\n";
    return 1;
  }
  Kindprozess& prozess = *prozessZeiger;

  // Let the start-up pass before measuring the rest: every run has had its first poll answered and
  // its device report accepted once its next poll has arrived.
  std::vector<std::size_t> erstePolls;
  for (std::size_t i = 0; i < server.size(); ++i) erstePolls.push_back(server[i]->polls(geraete[i]));
  for (const auto start = Zeit::now(); Zeit::now() - start < halten * 3 + 30s;) {
    bool alle = true;
    for (std::size_t i = 0; i < server.size(); ++i) alle = alle && server[i]->polls(geraete[i]) > erstePolls[i];
    if (alle) break;
    std::this_thread::sleep_for(100ms);
  }
  std::this_thread::sleep_for(1s);
  const auto anfang = prozessstand(prozess.pid());
  std::size_t pollsAnfang = 0, verbindungenAnfang = 0;
  std::vector<std::size_t> pollsJe;
  for (std::size_t i = 0; i < server.size(); ++i) {
    pollsJe.push_back(server[i]->odoo().anfragen("/hardware/v1/warten").size());
    pollsAnfang += server[i]->polls(geraete[i]);
    verbindungenAnfang += server[i]->odoo().verbindungen();
  }
  const auto messStart = Zeit::now();
  std::this_thread::sleep_for(std::chrono::seconds(messSekunden));
  const double dauer = std::chrono::duration<double>(Zeit::now() - messStart).count();
  const auto schluss = prozessstand(prozess.pid());
  std::size_t polls = 0, verbindungen = 0;
  for (std::size_t i = 0; i < server.size(); ++i) {
    polls += server[i]->polls(geraete[i]);
    verbindungen += server[i]->odoo().verbindungen();
  }
  polls -= pollsAnfang;
  verbindungen -= verbindungenAnfang;
  // Polls in the stretch that came on a connection no earlier request had used.
  std::size_t neuFuerPolls = 0;
  for (std::size_t i = 0; i < server.size(); ++i) {
    std::set<std::size_t> gesehen;
    std::size_t poll = 0;
    for (const auto& a : server[i]->odoo().anfragen()) {
      const bool imMessfenster = a.pfad == "/hardware/v1/warten" && poll++ >= pollsJe[i];
      if (imMessfenster && !gesehen.count(a.verbindung)) ++neuFuerPolls;
      gesehen.insert(a.verbindung);
    }
  }
  const double cpu = schluss.cpu - anfang.cpu;
  const auto leer = bibliothekenAlleinMiB(prozess.pid());
  // The bare TLS client, against the first server while the core still polls it.
  std::size_t klientVerbindungen = server[0]->odoo().verbindungen();
  const auto klient = ankerMiB("tls_klient", {server[0]->base() + "/", server[0]->caDatei().string(), "3"});
  klientVerbindungen = server[0]->odoo().verbindungen() - klientVerbindungen;

  std::printf("resident memory (VmRSS): %.1f MiB after start-up, %.1f MiB after %.0f s idle; proportional (Pss, "
              "shared library pages split among the processes mapping them): %.1f MiB\n",
              anfang.rssMiB, schluss.rssMiB, dauer, schluss.pssMiB);
  std::printf("CPU time incl. children: %.3f s in %.0f s = %.3f s per minute (%.3f %% of one core)\n", cpu, dauer,
              cpu * 60.0 / dauer, cpu * 100.0 / dauer);
  std::printf("long polls answered: %zu in %.0f s (each held %lld ms); new TLS connections: %zu for the polls, %zu in "
              "all (a request beside a held poll, such as the update check 120 s after start, needs one)\n",
              polls, dauer, static_cast<long long>(halten.count()), neuFuerPolls, verbindungen);
  if (leer)
    std::printf("the shared libraries it has mapped, loaded by an otherwise empty program: %.1f MiB resident, so "
                "%.1f MiB are the core's own\n",
                *leer, schluss.rssMiB - *leer);
  if (klient)
    std::printf("a client linked against libcurl alone, after three requests over %zu kept TLS connection(s): %.1f "
                "MiB resident\n",
                klientVerbindungen, *klient);
  const double wecker = static_cast<double>(pausenZwischen(anfang, schluss)) * 60.0 / dauer;
  char anker[160] = "-";
  if (leer && klient)
    std::snprintf(anker, sizeof anker,
                  "its libraries in an empty program: %.1f MiB; a bare libcurl TLS client: %.1f MiB", *leer, *klient);
  else if (leer)
    std::snprintf(anker, sizeof anker, "its libraries in an empty program: %.1f MiB", *leer);
  // The goal is on what the core adds to the libraries it needs: those alone, loaded by an empty
  // program, already take three quarters of a whole-process 20 MB.
  char ueber[64] = "";
  if (leer) std::snprintf(ueber, sizeof ueber, "%.1f MiB over its libraries; ", schluss.rssMiB - *leer);
  std::printf("| work | Pontivo | anchor, same run | goal |\n|---|---|---|---|\n");
  std::printf("| idle core, 3 pairings | %.1f MiB (%sown data %.1f MiB, the rest library code; Pss %.1f MiB), %.3f %% of "
              "a core incl. children, %.1f wake-ups per minute (%.1f per long poll), %zu TLS handshakes for %zu long "
              "polls | %s | at most 10 MB over its libraries; no wake-up between polls; connections kept alive |\n",
              schluss.rssMiB, ueber, schluss.anonMiB, schluss.pssMiB, cpu * 100.0 / dauer, wecker,
              polls ? wecker * dauer / 60.0 / static_cast<double>(polls) : 0.0, neuFuerPolls, polls, anker);
  std::printf("load at start %s, at end %s\n", lastAmAnfang.c_str(), pontivo::bench::last().c_str());
  const auto ende = prozess.beenden(60s);
  std::printf("stopped with SIGTERM: %s\n", ende == std::optional<int>(0) ? "exit 0" : "not cleanly");
  return 0;
}
