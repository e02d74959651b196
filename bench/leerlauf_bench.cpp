// What an idle agent costs: CPU time and resident memory of this process while ten runs long-poll a
// loopback fake server that holds every poll and never has a job. The server lives in a child
// process, so its own work is not counted.
//
//   leerlauf_bench [seconds, default 10] [server hold per poll in seconds, default 5]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QuenorKern/jobs/KopplungsLauf.h"
#include "QuenorKern/odoo/CurlTransport.h"
#include "fakes/FakeLaufAusfuehrer.h"
#include "fakes/FesteGeraeteDienste.h"
#include "support/FakeOdoo.h"
#include "support/Prozessmessung.h"

namespace {

using namespace pontivo;

// "VmRSS", "VmHWM" or "Threads" of /proc/self/status.
long statusWert(const std::string& name) {
  // Gives the number after the "name:" prefix, or -1 when no line has it. The colon keeps a name
  // from matching a longer one that begins alike. For "VmRSS:   5120 kB" parsing starts at index
  // 6; strtol skips the blanks and stops at " kB", giving 5120.
  std::ifstream f("/proc/self/status");
  std::string zeile;
  while (std::getline(f, zeile))
    if (zeile.rfind(name + ":", 0) == 0) return std::strtol(zeile.c_str() + name.size() + 1, nullptr, 10);
  return -1;
}

// User plus system time of all threads of this process; the server child is left out by
// RUSAGE_SELF. 1 s 200000 us user and 0 s 300000 us system make 1.5.
double cpuSekunden() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Starts the server in a child before this process has any thread; gives its base and CA file.
// The child ends when `halt` is closed.
struct Server {
  std::string base, ca;
  pid_t pid = -1;
  // Write end of the halt pipe, owned by the parent. No byte is ever sent; closing it is the
  // signal.
  int halt = -1;
};

Server serverStarten(int halteSekunden) {
  int info[2], halt[2];
  if (pipe(info) != 0 || pipe(halt) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(info[0]);
    // The child must drop its own copy of the write end, or its read below would never see end of
    // file.
    close(halt[1]);
    {
      // The inner block ends the server's lifetime before _exit, which runs no destructors.
      test::FakeOdoo odoo;
      test::FakeAntwort poll = test::FakeAntwort::json(200, R"({"naechster_aufruf_in":1})");
      poll.verzoegerung = std::chrono::seconds(halteSekunden);
      odoo.standard("/hardware/v1/warten", poll);
      odoo.standard("/hardware/v1/geraete-info", test::FakeAntwort::json(200, "{}"));
      const std::string text = odoo.base() + "\n" + odoo.caDatei().string() + "\n";
      if (write(info[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(1);
      close(info[1]);
      char c;
      // Blocks until the parent closes its end or dies, so the server does not outlive the
      // benchmark.
      while (read(halt[0], &c, 1) > 0) {
      }
    }
    _exit(0);
  }
  // Without this close the read loop below would wait forever, since the parent itself would still
  // hold a write end.
  close(info[1]);
  close(halt[0]);
  std::string text;
  char puffer[512];
  ssize_t n;
  while ((n = read(info[0], puffer, sizeof puffer)) > 0) text.append(puffer, static_cast<std::size_t>(n));
  close(info[0]);
  const auto bruch = text.find('\n');
  return {text.substr(0, bruch), text.substr(bruch + 1, text.find('\n', bruch + 1) - bruch - 1), pid, halt[1]};
}

}  // namespace

int main(int argc, char** argv) {
  const int sekunden = argc > 1 ? std::atoi(argv[1]) : 10;
  const int halten = argc > 2 ? std::atoi(argv[2]) : 5;
  constexpr int anzahl = 10;
  Server server = serverStarten(halten);

  // Taken before the transport, clients and configurations exist, so the growth printed below
  // includes them and not just the threads.
  const long rssVorher = statusWert("VmRSS");
  auto transport = std::make_shared<CurlTransport>(std::nullopt, server.ca);
  auto uhr = std::make_shared<SystemUhr>();
  auto druck = std::make_shared<test::FesterDruckDienst>();
  druck->setze({DruckerInfo{"Laser", true, true, false, {"Fach 1"}, {"A4"}, {}}});
  auto scan = std::make_shared<test::FesterScanDienst>();
  Journal journal;
  std::atomic<long> guteAntworten{0};
  std::vector<std::shared_ptr<KopplungsLauf>> laeufe;
  for (int i = 0; i < anzahl; ++i) {
    const std::string id = "geraet-" + std::to_string(i);
    // Each run gets its own client, but all share the one transport.
    auto klient = std::make_shared<OdooKlient>(server.base, id, Geheimnis("s"), transport, std::make_shared<OdooUhr>(uhr));
    auto konfig = std::make_shared<Konfiguration>(Konfiguration::Quellen{});
    auto lauf = std::make_shared<KopplungsLauf>(KopplungEintrag{klient->base(), id, "Bank", std::nullopt}, klient, konfig,
                                                std::make_shared<test::FakeLaufAusfuehrer>(), druck, scan, "1.0.0",
                                                journal, uhr);
    // Atomic because runs may report from their own threads; declared before `laeufe`, so it
    // outlives the runs held there.
    lauf->setzeBeiAenderung([&guteAntworten] { ++guteAntworten; });
    laeufe.push_back(lauf);
  }

  // The CPU baseline comes after the setup, so only starting and polling are charged.
  const double cpuStart = cpuSekunden();
  const auto standStart = test::prozessstand(::getpid());
  const auto start = std::chrono::steady_clock::now();
  for (auto& l : laeufe) l->starten();
  std::this_thread::sleep_for(std::chrono::seconds(sekunden));
  // All readings are taken before stopping, to keep the shutdown out of the figures and the
  // threads still countable.
  const double cpu = cpuSekunden() - cpuStart;
  const long pausen = test::pausenZwischen(standStart, test::prozessstand(::getpid()));
  const double wand = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long rss = statusWert("VmRSS");
  const long faeden = statusWert("Threads");

  // Every run is told to stop before the first wait, so they wind down side by side.
  for (auto& l : laeufe) l->stoppen();
  bool beendet = true;
  // The wait stands left of &&, so each run is waited for even after an earlier one timed out.
  for (auto& l : laeufe) beendet = l->warteAufEnde(std::chrono::seconds(10)) && beendet;
  // Must precede waitpid: the child leaves only at end of file, and the wait would otherwise never
  // return.
  close(server.halt);
  waitpid(server.pid, nullptr, 0);

  std::printf("%d runs idle-polling for %.1f s (server holds each poll %d s, then asks again after 1 s)\n", anzahl,
              wand, halten);
  std::printf("good poll answers: %ld\n", guteAntworten.load());
  std::printf("CPU time: %.3f s (%.3f %% of one core)\n", cpu, 100.0 * cpu / wand);
  std::printf("wake-ups of the runs' threads: %.1f per minute, %.2f per good poll answer\n", pausen * 60.0 / wand,
              guteAntworten.load() ? static_cast<double>(pausen) / static_cast<double>(guteAntworten.load()) : 0.0);
  // The per-run share is an integer division that also spreads the shared objects: +2048 KiB gives
  // 204.
  std::printf("resident memory: %ld KiB before the runs, %ld KiB while polling (+%ld KiB, %ld KiB per run)\n",
              rssVorher, rss, rss - rssVorher, (rss - rssVorher) / anzahl);
  std::printf("peak resident memory: %ld KiB; threads while polling: %ld\n", statusWert("VmHWM"), faeden);
  std::printf("all runs ended after stop: %s\n", beendet ? "yes" : "no");
  return beendet ? 0 : 1;
}
