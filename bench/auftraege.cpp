// The job stores' costs per job: reading a job, one fsynced journal line, one replay-memory
// rewrite at its full 500 ids, one outbox save at its full 200 entries, and loading a week's journal.
#include <benchmark/benchmark.h>

#include "QuenorKern/jobs/Auftrag.h"
#include "QuenorKern/jobs/AuftragsJournal.h"
#include "QuenorKern/jobs/Ausgangskorb.h"
#include "QuenorKern/jobs/JtiMerker.h"
#include "fakes/FakeUhr.h"
#include "support/TempOrdner.h"

namespace {

using namespace pontivo;

// No padding, so the prefix "J-" and 7 give J-7.
std::string nummeriert(std::string_view vor, long long i) {
  std::string s(vor);
  s += std::to_string(i);
  return s;
}

void AuftragLesen(benchmark::State& s) {
  // Parsed once before the loop, so the timing covers only the step from parsed value to Auftrag.
  // The literal must stay valid JSON because the result is dereferenced at once.
  const auto json = *JSONWert::parse(
      R"({"job_id":"J-4711","aktion":"druck","ziel":"https://odoo.example/hardware/v1/auftrag/J-4711","exp":1700000060,)"
      R"("formular":"lieferschein","drucker":"Etage 2 Laser","kopien":2,"duplex":true,"auftrag_nr":"SO-0815",)"
      R"("papierfach":"Fach 2","format":"A4","dateiname":"Lieferschein Müller & Söhne 2024-17"})");
  for (auto _ : s) benchmark::DoNotOptimize(Auftrag::lesen(json));
}
BENCHMARK(AuftragLesen);

// The benchmark library may call this function several times with growing iteration counts. Each
// call has its own folder and starts a new journal, which then grows by one line per iteration.
void JournalZeile(benchmark::State& s) {
  test::TempOrdner ordner;
  AuftragsJournal j(ordner / "j.jsonl", std::make_shared<test::FakeUhr>());
  long long n = 0;
  for (auto _ : s) j.schreiben(nummeriert("J-", n++), 1, AuftragsJournal::Zustand::uebergeben, "cups-1", "SO-1");
}
BENCHMARK(JournalZeile)->Unit(benchmark::kMicrosecond);

void JtiVoll(benchmark::State& s) {
  test::TempOrdner ordner;
  JtiMerker m(ordner / "auftraege.json");
  // Filled before the timing starts. The timed ids begin with J- instead of alt-, so none repeats
  // a filled one and each iteration brings a new id.
  for (int i = 0; i < 500; ++i) m.vormerken("0123456789abcdef", nummeriert("alt-", i));
  long long n = 0;
  for (auto _ : s) m.vormerken("0123456789abcdef", nummeriert("J-", n++));
}
BENCHMARK(JtiVoll)->Unit(benchmark::kMicrosecond);

void AusgangskorbVoll(benchmark::State& s) {
  test::TempOrdner ordner;
  Ausgangskorb k(ordner / "a.json", std::make_shared<test::FakeUhr>());
  const std::string body = R"({"dauer_ms":1250,"drucker":"Etage 2 Laser","seiten":3,"seiten_gedruckt":6,"state":"fertig"})";
  for (int i = 0; i < 200; ++i) k.ablegen("J", nummeriert("/hardware/v1/auftrag/J-", i), body);
  // Continues after the filled paths J-0 to J-199, so the first timed entry is J-200 and no path
  // occurs twice.
  long long n = 200;
  for (auto _ : s) k.ablegen("J", nummeriert("/hardware/v1/auftrag/J-", n++), body);
}
BENCHMARK(AusgangskorbVoll)->Unit(benchmark::kMicrosecond);

void JournalLaden(benchmark::State& s) {
  test::TempOrdner ordner;
  auto uhr = std::make_shared<test::FakeUhr>();
  std::string inhalt;
  for (int i = 0; i < 20'000; ++i)
    inhalt += AuftragsJournal::zeile({nummeriert("J-", i), 1, AuftragsJournal::Zustand::quittiert, uhr->pcZeit(), {}, {}}) + "\n";
  test::schreibeDatei(ordner / "j.jsonl", inhalt);
  for (auto _ : s) {
    // Built anew in each iteration so that the load itself is timed; composing and writing the
    // 20,000 lines happens once, before the loop.
    AuftragsJournal j(ordner / "j.jsonl", uhr);
    benchmark::DoNotOptimize(j.unklare());
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * inhalt.size()));
}
BENCHMARK(JournalLaden)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
