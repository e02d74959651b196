// Figures for the self-update: the download of a package over loopback TLS with its SHA-256 and
// the atomic write (up to the largest package accepted, with the peak memory it costs), the offer's
// validation, and the version comparison.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "QuenorKern/odoo/CurlTransport.h"
#include "QuenorKern/odoo/Pv1.h"
#include "QuenorKern/update/UpdateDienst.h"
#include "QuenorKern/update/Versionen.h"
#include "support/FakeOdoo.h"
#include "support/TempOrdner.h"

namespace {

using namespace pontivo;

void PaketLaden(benchmark::State& state) {
  test::FakeOdoo odoo;
  CurlTransport transport(std::nullopt, odoo.caDatei());
  test::TempOrdner tmp;
  const std::string paket(static_cast<std::size_t>(state.range(0)), 'p');
  test::FakeAntwort antwort = test::FakeAntwort::text(200, paket);
  antwort.inhaltstyp = "application/octet-stream";
  odoo.standard("/p.deb", antwort);
  const UpdateInfo angebot{"1.2.3", odoo.base() + "/p.deb", Pv1::sha256Hex(paket), odoo.base(), std::nullopt};
  for (auto _ : state) benchmark::DoNotOptimize(UpdateDienst::herunterladen(angebot, transport, tmp.pfad() / "u"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  state.counters["spitzeMiB"] = static_cast<double>(r.ru_maxrss) / 1024;  // server and client together
}
BENCHMARK(PaketLaden)->Arg(8 << 20)->Arg(UpdateDienst::hoechstgroesse)->Unit(benchmark::kMillisecond)->Iterations(3);

void AngebotLesen(benchmark::State& state) {
  const auto wert = JSONWert::parse(R"({"version":"2.4.1","datei":"https://odoo.example/dl/p.deb","sha256":")" +
                                    std::string(64, 'A') + R"(","signatur":"-----BEGIN PGP SIGNATURE-----"})");
  for (auto _ : state) benchmark::DoNotOptimize(UpdateDienst::lesen(*wert, "https://odoo.example", "2.4.0"));
}
BENCHMARK(AngebotLesen);

void VersionenVergleichen(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Versionen::neuer("1.99999.99999.99999", "1.99999.99999.99998"));
}
BENCHMARK(VersionenVergleichen);

}  // namespace

BENCHMARK_MAIN();
