// Parser, writer and log masking throughput on a typical poll answer.
#include <benchmark/benchmark.h>

#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/config/Journal.h"

namespace {

// Builds the answer with the same writer that Schreiben measures, so the input of all three
// benchmarks follows that writer's output format. The id list runs from auftrag-0 to auftrag-49.
std::string pollAntwort() {
  using namespace pontivo;
  JSONWert::Liste ids;
  for (int i = 0; i < 50; ++i) ids.push_back("auftrag-" + std::to_string(i));
  JSONWert::Objekt auftrag{{"aktion", "druck"}, {"jti", "a1b2c3d4e5f6"}, {"exp", 1'700'000'000},
                           {"ziel", "https://odoo.example/hardware/v1/auftrag/17"},
                           {"optionen", JSONWert::Objekt{{"kopien", 2}, {"duplex", true}, {"skalierung", 0.95}}},
                           {"titel", "Lieferschein Müller & Söhne – 2024/17"}};
  return JSONSchreiber::daten(JSONWert::Objekt{{"auftrag", auftrag}, {"abgebrochen", ids},
                                               {"naechster_aufruf_in", 3}, {"proto", "2.3"}});
}

void Parse(benchmark::State& s) {
  const std::string text = pollAntwort();
  for (auto _ : s) benchmark::DoNotOptimize(pontivo::JSONWert::parse(text));
  // Text size times iterations lets the library report bytes per second beside the time per parse.
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * text.size()));
}
BENCHMARK(Parse);

void Schreiben(benchmark::State& s) {
  // Writing starts from a parsed tree, made once outside the loop, so neither building nor parsing
  // the answer counts.
  const auto wert = *pontivo::JSONWert::parse(pollAntwort());
  for (auto _ : s) benchmark::DoNotOptimize(pontivo::JSONSchreiber::daten(wert));
}
BENCHMARK(Schreiben);

void LogBereinigen(benchmark::State& s) {
  // The whole answer sits in one log line behind a short prefix, so masking has to work through a
  // long text.
  const std::string zeile = "Auftrag a1b2c3d4e5f6: Antwort " + pollAntwort();
  for (auto _ : s) benchmark::DoNotOptimize(pontivo::Journal::bereinigen(zeile));
}
BENCHMARK(LogBereinigen);

}  // namespace

BENCHMARK_MAIN();
