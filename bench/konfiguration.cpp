// Lookups run on every job, address normalisation on every pairing and preset server: figures for
// both, for a reload from files, for refusing each hostile settings file of the tests, for
// reading the widest file the bounds let through, and for a text of entity references beside
// plain text of the same size.
#include <benchmark/benchmark.h>

#include <chrono>

#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/odoo/Adresse.h"
#include "Runden.h"
#include "support/FeindlichePlists.h"
#include "support/KonfigUmgebung.h"

namespace {
using namespace pontivo;
using D = PlistWert::Dict;

struct Aufbau {
  test::KonfigUmgebung u;
  std::shared_ptr<Konfiguration> k;
  Aufbau() {
    const auto& o = u.orte();
    u.legeVerwaltet(o.verwaltetGeraet(), test::KonfigUmgebung::fixture("geraet.plist"));
    test::KonfigUmgebung::lege(o.benutzerEbene(), test::KonfigUmgebung::fixture("benutzer.plist"));
    test::KonfigUmgebung::lege(o.installationsEbene(),
                               test::KonfigUmgebung::fixture("installation.plist"));
    k = Konfiguration::system(o, {}, u.verwalter());
  }
};

void BM_Treffer(benchmark::State& state) {
  Aufbau a;
  for (auto _ : state) benchmark::DoNotOptimize(a.k->treffer("Print.kasse.SubfolderByDate"));
}
BENCHMARK(BM_Treffer);

void BM_DruckAblage(benchmark::State& state) {
  Aufbau a;
  for (auto _ : state) benchmark::DoNotOptimize(a.k->druckAblage("rechnung"));
}
BENCHMARK(BM_DruckAblage);

void BM_VorgegebeneServer(benchmark::State& state) {
  Aufbau a;
  for (auto _ : state) benchmark::DoNotOptimize(a.k->vorgegebeneServer());
}
BENCHMARK(BM_VorgegebeneServer);

void BM_NeuLaden(benchmark::State& state) {
  Aufbau a;
  for (auto _ : state) a.k->neuLaden();
}
BENCHMARK(BM_NeuLaden);

void BM_FeindlichePlist(benchmark::State& state) {
  static const auto faelle = test::FeindlichePlists::alle();
  const auto& f = faelle.at(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(f.name + ", " + std::to_string(f.bytes.size()) + " bytes");
  for (auto _ : state) benchmark::DoNotOptimize(PlistWert::lesenMitGrund(f.bytes));
}
BENCHMARK(BM_FeindlichePlist)->DenseRange(0, static_cast<int>(test::FeindlichePlists::alle().size()) - 1);

// The widest settings file the bounds let through, binary (the hostile table's "breit-binaer") and
// as XML: {"a": [99,997 values]}. Reading it must take time in proportion to its size.
void BM_BreitesteDatei(benchmark::State& state) {
  std::string bytes;
  if (state.range(0) == 0) {
    for (const auto& f : test::FeindlichePlists::alle())
      if (f.name == "breit-binaer") bytes = f.bytes;
  } else {
    bytes = test::FeindlichePlists::kXmlKopf + "<dict><key>a</key><array>";
    for (std::uint64_t i = 0; i < test::FeindlichePlists::kBreit; ++i) bytes += "<true/>";
    bytes += "</array></dict></plist>";
  }
  state.SetLabel(std::string(state.range(0) == 0 ? "binary, " : "XML, ") + std::to_string(bytes.size()) +
                 " bytes");
  for (auto _ : state) {
    const auto l = PlistWert::lesenMitGrund(bytes);
    if (!l.wert) state.SkipWithError(l.grund.c_str());
    benchmark::DoNotOptimize(l);
  }
}
BENCHMARK(BM_BreitesteDatei)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One text of 200,000 entity references (1 MB) against plain text of the same size, read in turn
// (the one that goes first changing every round): medians of both and of the rounds' ratios, with
// the machine's load at start and end.
void BM_EntitaetenGegenKlartext(benchmark::State& state) {
  const std::string entitaeten = test::FeindlichePlists::entitaetenXml();
  const std::string klartext = test::FeindlichePlists::klartextXml();
  const std::string lastVorher = bench::last();
  bench::Paare paare;
  auto zeit = [&](const std::string& bytes) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto l = PlistWert::lesenMitGrund(bytes);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!l.wert) state.SkipWithError(l.grund.c_str());
    return ms;
  };
  int runde = 0;
  for (auto _ : state) {
    double e = 0, k = 0;
    bench::imWechsel(runde++, [&] { e = zeit(entitaeten); }, [&] { k = zeit(klartext); });
    paare.dazu(e, k);
  }
  state.counters["entitaeten_ms"] = bench::median(paare.pontivo);
  state.counters["klartext_ms"] = bench::median(paare.anker);
  state.counters["verhaeltnis"] = bench::median(paare.verhaeltnisse());
  state.SetLabel(std::to_string(entitaeten.size()) + " / " + std::to_string(klartext.size()) + " bytes, load " +
                 lastVorher + " -> " + bench::last());
}
BENCHMARK(BM_EntitaetenGegenKlartext)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_NormalisierenAscii(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(OdooAdresse::normalisieren(" HTTPS://Odoo.Example.com:8069/ "));
}
BENCHMARK(BM_NormalisierenAscii);

void BM_NormalisierenIdn(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(OdooAdresse::normalisieren("https://bücher.müller-bäckerei.de"));
}
BENCHMARK(BM_NormalisierenIdn);

}  // namespace

BENCHMARK_MAIN();
