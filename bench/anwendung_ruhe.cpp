// The application at rest: the shipped executable of the build tree (SorvanePontivo/sorvane-pontivo,
// which finds its helpers in the build tree), without a display (it picks the offscreen platform) and without any
// pairing, in private XDG folders. After the start-up has settled it prints resident memory, CPU
// time including children and wake-ups (its threads going to sleep) per minute, beside the same
// shared libraries loaded by an otherwise empty program. Prints figures; asserts nothing.
//
//   anwendung_ruhe [seconds to measure, default 60]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/AbsturzUmgebung.h"
#include "support/Prozessmessung.h"
#include "support/TempOrdner.h"

extern char** environ;

int main(int argc, char** argv) {
  using namespace pontivo::test;
  using namespace std::chrono_literals;
  const int sekunden = argc > 1 ? std::max(10, std::atoi(argv[1])) : 60;
  const std::string agent = PONTIVO_BAU "/SorvanePontivo/sorvane-pontivo";
  if (!std::filesystem::exists(agent)) {
    std::printf("skipped: %s not built (the application is built with PONTIVO_APP)\n", agent.c_str());
    return 0;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  TempOrdner ordner;
  for (const char* o : {"etc", "home", "laufzeit", "config", "state", "data", "cache"})
    std::filesystem::create_directories(ordner / o);
  std::filesystem::permissions(ordner / "laufzeit", std::filesystem::perms::owner_all);
  // The environment of this process without a display, with the private places.
  for (const char* weg : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(weg);
  const std::vector<std::string> orte = {"HOME=" + (ordner / "home").string(),
                                         "XDG_RUNTIME_DIR=" + (ordner / "laufzeit").string(),
                                         "XDG_CONFIG_HOME=" + (ordner / "config").string(),
                                         "XDG_STATE_HOME=" + (ordner / "state").string(),
                                         "XDG_DATA_HOME=" + (ordner / "data").string(),
                                         "XDG_CACHE_HOME=" + (ordner / "cache").string()};
  Kindprozess prozess(agent, {}, orte);

  std::this_thread::sleep_for(5s);  // start-up, first-start decision, icon
  if (!prozess.laeuft()) {
    std::fprintf(stderr, "the agent ended during its start\n");
    return 1;
  }
  const auto anfang = prozessstand(prozess.pid());
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(sekunden));
  const auto ende = prozessstand(prozess.pid());
  const double dauer = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double minuten = dauer / 60;
  const auto leer = bibliothekenAlleinMiB(prozess.pid());
  char anker[96] = "-";
  if (leer) std::snprintf(anker, sizeof anker, "its libraries in an empty program: %.1f MiB", *leer);
  std::printf("headless application, unpaired, measured over %.0f s after a 5 s start\n", dauer);
  std::printf("| work | Pontivo | anchor, same run | goal |\n|---|---|---|---|\n");
  std::printf("| headless application, unpaired | %.1f MiB resident (%.1f after start; Pss %.1f), %.3f %% of a core incl. "
              "children, %.1f wake-ups per minute | %s | <= 40 MB; no periodic wake-up faster than the 5 s status "
              "refresh (<= 12 per minute) |\n",
              ende.rssMiB, anfang.rssMiB, ende.pssMiB, 100 * (ende.cpu - anfang.cpu) / dauer,
              static_cast<double>(pausenZwischen(anfang, ende)) / minuten, anker);
  const auto beendet = prozess.beenden(30s);
  std::printf("stopped with SIGTERM: %s\n", beendet == std::optional<int>(0) ? "exit 0" : "not cleanly");
  return 0;
}
