// Figures for the transport against the local TLS fake server: round trips of small signed-size
// requests and the throughput of a large download.
#include <chrono>
#include <cstdio>

#include "QuenorKern/odoo/CurlTransport.h"
#include "QuenorKern/odoo/Pv1.h"
#include "support/FakeOdoo.h"

// Runs three timings in turn, printing each before `start` and `dauer` are reused. Server and
// client share this process, so the server's work weighs on the first two figures.
int main() {
  using namespace pontivo;
  using Zeit = std::chrono::steady_clock;
  test::FakeOdoo odoo;
  CurlTransport transport(std::nullopt, odoo.caDatei());
  odoo.standard("/klein", test::FakeAntwort::json(200, R"({"ok":1})"));
  odoo.standard("/gross", test::FakeAntwort::text(200, std::string(16 * 1024 * 1024, 'x')));

  HTTPAnfrage a;
  a.url = odoo.base() + "/klein";
  const int n = 50;
  auto start = Zeit::now();
  for (int i = 0; i < n; ++i) transport.senden(a, {});
  // Milliseconds for the whole loop: 200 ms over 50 requests prints 4.00.
  auto dauer = std::chrono::duration<double, std::milli>(Zeit::now() - start).count();
  std::printf("small GET over fresh TLS connection: %.2f ms each (%d requests)\n", dauer / n, n);

  a.url = odoo.base() + "/gross";
  start = Zeit::now();
  for (int i = 0; i < 5; ++i) transport.senden(a, {});
  dauer = std::chrono::duration<double, std::milli>(Zeit::now() - start).count();
  // Five bodies of 16 MiB are 80 MiB; in 400 ms that is 80 ms each and 200 MiB/s.
  std::printf("16 MiB download: %.1f ms each, %.0f MiB/s\n", dauer / 5, 16.0 * 5 / (dauer / 1000));

  start = Zeit::now();
  // The number changes each round, so no two calls sign the same input.
  for (int i = 0; i < 10000; ++i) Pv1::signatur("geheim", 1700000000 + i, "nonce", "POST", "/hardware/v1/warten", "{}");
  // Microseconds from here on, unlike the two timings above.
  dauer = std::chrono::duration<double, std::micro>(Zeit::now() - start).count();
  std::printf("PV1 signature over a small body: %.2f us each\n", dauer / 10000);
  return 0;
}
