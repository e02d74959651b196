// The agent at rest: pontivo_absturz with three pairings (three fake Odoo servers over real TLS)
// long-polling with no jobs. Prints the time from the start to the first long poll at each server
// (for the first start, which also stores the pairings, and for a start with the pairings in place),
// the resident memory and the CPU time per minute over a measured stretch.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/AbsturzUmgebung.h"
#include "support/TempOrdner.h"

namespace {

using namespace std::chrono_literals;
using Zeit = std::chrono::steady_clock;

// VmRSS in kB from /proc/<pid>/status.
long residentKb(pid_t pid) {
  std::ifstream ein("/proc/" + std::to_string(pid) + "/status");
  for (std::string z; std::getline(ein, z);)
    if (z.rfind("VmRSS:", 0) == 0) return std::atol(z.c_str() + 6);
  return -1;
}

// User plus system time in seconds from /proc/<pid>/stat (fields 14 and 15, after the name).
double cpuSekunden(pid_t pid) {
  std::ifstream ein("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(ein)), std::istreambuf_iterator<char>());
  const auto nachName = text.rfind(')');
  if (nachName == std::string::npos) return -1;
  std::istringstream felder(text.substr(nachName + 2));
  std::string f;
  long utime = 0, stime = 0;
  // Field 3 (state) is the first after the name; utime is field 14.
  for (int i = 3; i <= 15 && felder >> f; ++i) {
    if (i == 14) utime = std::atol(f.c_str());
    if (i == 15) stime = std::atol(f.c_str());
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double ms(Zeit::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  using namespace pontivo::test;
  const int messSekunden = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
  const auto halten = std::chrono::milliseconds(argc > 2 ? std::atoi(argv[2]) : 25000);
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

  // Let the start-up (device reports, first answers) pass before measuring the rest.
  std::this_thread::sleep_for(3s);
  const long rssAnfang = residentKb(prozess.pid());
  const double cpuAnfang = cpuSekunden(prozess.pid());
  std::size_t pollsAnfang = 0;
  for (std::size_t i = 0; i < server.size(); ++i) pollsAnfang += server[i]->polls(geraete[i]);
  const auto messStart = Zeit::now();
  std::this_thread::sleep_for(std::chrono::seconds(messSekunden));
  const double dauer = std::chrono::duration<double>(Zeit::now() - messStart).count();
  const double cpu = cpuSekunden(prozess.pid()) - cpuAnfang;
  const long rssEnde = residentKb(prozess.pid());
  std::size_t polls = 0;
  for (std::size_t i = 0; i < server.size(); ++i) polls += server[i]->polls(geraete[i]);
  polls -= pollsAnfang;

  std::printf("resident memory (VmRSS): %ld kB after start-up, %ld kB after %.0f s idle\n", rssAnfang, rssEnde,
              dauer);
  std::printf("CPU time: %.3f s in %.0f s = %.3f s per minute (%.2f %% of one core)\n", cpu, dauer,
              cpu * 60.0 / dauer, cpu * 100.0 / dauer);
  std::printf("long polls answered: %zu in %.0f s (each held %lld ms)\n", polls, dauer,
              static_cast<long long>(halten.count()));
  const auto ende = prozess.beenden(60s);
  std::printf("stopped with SIGTERM: %s\n", ende == std::optional<int>(0) ? "exit 0" : "not cleanly");
  return 0;
}
