// A real browser (headless Chromium) loads a page of the HTTPS test server that fetches the token
// from the local pairing server, so the CORS preflight and the answer headers are judged by the
// browser itself, not by our own reading of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "QuenorGeraete/Prozess.h"
#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/config/Uhr.h"
#include "QuenorKern/pairing/LokalerKopplungsServer.h"
#include "support/FakeOdoo.h"
#include "support/TempOrdner.h"

namespace pontivo {
namespace {

using test::FakeAntwort;
using test::FakeOdoo;

const char* chromium() {
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (::access(p, X_OK) == 0) return p;
  return nullptr;
}

std::string seite(std::uint16_t port, const std::string& code) {
  const std::string lokal = "http://127.0.0.1:" + std::to_string(port);
  return R"(<!doctype html><html><body><script>
(async () => {
  let ergebnis;
  try {
    const ping = await (await fetch(")" + lokal + R"(/pv/v1/ping")).json();
    const r = await fetch(")" + lokal + R"(/pv/v1/koppeln", {method: "POST",
        headers: {"Content-Type": "application/json"}, body: JSON.stringify({code: ")" + code + R"("})});
    ergebnis = {ping: ping, status: r.status, koppeln: await r.json()};
  } catch (e) {
    ergebnis = {fehler: String(e)};
  }
  await fetch("/test/ergebnis", {method: "POST", headers: {"Content-Type": "application/json"},
                                 body: JSON.stringify(ergebnis)});
})();
</script></body></html>)";
}

// Opens `url` in headless Chromium until the page has reported back; the report as JSON.
std::optional<JSONWert> imBrowser(FakeOdoo& odoo, const std::string& url) {
  test::TempOrdner profil;
  const std::vector<std::string> argumente{
      "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-extensions",
      "--disable-sync", "--disable-background-networking", "--disable-component-update",
      "--disable-default-apps", "--no-pings", "--ignore-certificate-errors",
      // Everything that is not loopback goes to a dead proxy: the browser never leaves the machine.
      "--proxy-server=http://127.0.0.1:9", "--proxy-bypass-list=127.0.0.1;localhost",
      "--user-data-dir=" + profil.pfad().string(), url};
  std::stop_source stopp;
  std::jthread browser([&] {
    Prozess::laufen(chromium(), argumente, std::chrono::seconds(90), stopp.get_token());
  });
  const bool berichtet = [&] {
    for (int i = 0; i < 900; ++i) {
      if (odoo.treffer("/test/ergebnis") > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }();
  stopp.request_stop();
  browser.join();
  if (!berichtet) return std::nullopt;
  return JSONWert::parse(odoo.anfragen("/test/ergebnis").at(0).body);
}

class BrowserKopplung : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!chromium()) GTEST_SKIP() << "chromium is not installed";
    server_ = std::make_unique<LokalerKopplungsServer>(odoo_.base(), "CODE-77", "lokal-tok", "4.5.6",
                                                       std::make_shared<SystemUhr>(),
                                                       std::vector<std::uint16_t>{0});
    server_->setzeBeiTokenAusgegeben([this] { ++ausgegeben_; });
    port_ = server_->starten().value_or(0);
    ASSERT_NE(port_, 0);
    FakeAntwort html = FakeAntwort::text(200, seite(port_, "CODE-77"));
    html.inhaltstyp = "text/html";
    odoo_.standard("/hardware/v1/koppeln", html);
    odoo_.standard("/test/ergebnis", FakeAntwort::json(200, "{}"));
  }
  FakeOdoo odoo_;
  std::unique_ptr<LokalerKopplungsServer> server_;
  std::atomic<int> ausgegeben_{0};
  std::uint16_t port_ = 0;
};

TEST_F(BrowserKopplung, SeiteDesServersHoltDasToken) {
  const auto bericht = imBrowser(odoo_, odoo_.base() + "/hardware/v1/koppeln?c=CODE-77");
  ASSERT_TRUE(bericht) << "the page never reported";
  ASSERT_FALSE(bericht->finde("fehler")) << JSONSchreiber::daten(*bericht);
  EXPECT_EQ(*bericht->finde("status"), JSONWert(200));
  EXPECT_EQ(*bericht->finde("koppeln"), *JSONWert::parse(R"({"ok":true,"lokal_token":"lokal-tok"})"));
  EXPECT_EQ(*bericht->finde("ping"),
            *JSONWert::parse(R"({"ok":true,"app":"sorvane-pontivo","version":"4.5.6","os":"linux"})"));
  EXPECT_EQ(ausgegeben_, 1);
}

TEST_F(BrowserKopplung, FremdeSeiteBekommtNichts) {
  // The same server under another name is another origin: the browser must refuse the answers.
  const auto bericht = imBrowser(odoo_, odoo_.localhostBase() + "/hardware/v1/koppeln?c=CODE-77");
  ASSERT_TRUE(bericht) << "the page never reported";
  ASSERT_TRUE(bericht->finde("fehler")) << JSONSchreiber::daten(*bericht);
  EXPECT_EQ(ausgegeben_, 0);
}

}  // namespace
}  // namespace pontivo
