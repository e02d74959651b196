// Figures for the print and storage helpers: ZPL check of the largest accepted document, file-name
// sanitising, one process run, and storing 1 MB through the exclusive rename.
#include <benchmark/benchmark.h>

#include "QuenorGeraete/Prozess.h"
#include "QuenorKern/documents/Dateiname.h"
#include "QuenorKern/documents/PdfAblage.h"
#include "QuenorKern/documents/ZplPruefung.h"
#include "support/TempOrdner.h"

namespace {

using namespace pontivo;

void ZplGroesstesDokument(benchmark::State& state) {
  // Each field line is 35 bytes in UTF-8 (the ü takes two) and the closing ^XZ adds 3, so the 40
  // bytes kept free in the loop condition leave the finished document below hoechstgroesse.
  std::string dok = "^XA";
  while (dok.size() + 40 < ZplPruefung::hoechstgroesse) dok += "^FO10,10^ADN,36,20^FDMüller 12^FS\n";
  dok += "^XZ";
  for (auto _ : state) benchmark::DoNotOptimize(ZplPruefung::pruefen(dok));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(dok.size()));
}
BENCHMARK(ZplGroesstesDokument);

void DateinameBereinigen(benchmark::State& state) {
  const std::optional<std::string> name = "Rechnung 2026/001: Müller & Söhne – 請求書 ½.pdf";
  // Taken once before the loop, so reading the clock is not timed.
  const auto jetzt = std::chrono::system_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(Dateiname::bereinigen(name, "rechnung", jetzt, "UTC"));
}
BENCHMARK(DateinameBereinigen);

void ProzessLauf(benchmark::State& state) {
  // /bin/true does next to nothing itself, so the figure is mostly the cost of running a process.
  for (auto _ : state)
    benchmark::DoNotOptimize(Prozess::laufen("/bin/true", {}, std::chrono::milliseconds(10000)));
}
BENCHMARK(ProzessLauf)->Unit(benchmark::kMillisecond);

void AblageEinMegabyte(benchmark::State& state) {
  test::TempOrdner tmp;
  const std::string daten(1 << 20, 'x');
  // Counts up through the run, giving "Beleg 0", "Beleg 1" and so on, so no store meets a name an
  // earlier iteration used.
  int n = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(PdfAblage::speichern(daten, tmp.pfad(), "Beleg " + std::to_string(n++), ".pdf"));
}
BENCHMARK(AblageEinMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
