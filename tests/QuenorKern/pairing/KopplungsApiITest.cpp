// The pairing requests over the real transport against a local HTTPS server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "QuenorKern/odoo/CurlTransport.h"
#include "QuenorKern/odoo/OdooKlient.h"
#include "QuenorKern/pairing/KopplungsApi.h"
#include "support/FakeOdoo.h"

namespace pontivo {
namespace {

using test::FakeAntwort;
using test::FakeOdoo;

// Walks through one complete pairing: start, a poll that is still waiting, and a poll that
// delivers the device. The requests the server recorded are checked afterwards.
TEST(KopplungsApiEchterTransport, StartUndStatus) {
  FakeOdoo odoo;
  // The transport is given the fake server's own CA file, so certificate checking stays on and the
  // local server still passes it.
  auto transport = std::make_shared<CurlTransport>(std::nullopt, odoo.caDatei());
  odoo.antworte("/hardware/v1/kopplung/start",
                FakeAntwort::json(200, R"({"code":"K7","poll_token":"pt-1","expires_in":300})"));
  odoo.antworte("/hardware/v1/kopplung/status", FakeAntwort::json(200, R"({"state":"pending"})"));
  // Second answer queued for the same path. Answers are served in order, so the first poll sees
  // pending and the second sees ok.
  odoo.antworte("/hardware/v1/kopplung/status",
                FakeAntwort::json(200, R"({"state":"ok","geraet_id":42,"geraet_secret":"s3","geraet_name":"PC",)"
                                       R"("base":")" + odoo.base() + R"(","benutzer":"Anna"})"));
  const KopplungsApi api(odoo.base(), transport);
  EXPECT_EQ(api.start("PC", "2.0", "lt", {}), (KopplungStart{"K7", "pt-1", 300}));
  EXPECT_EQ(api.status("pt-1", {}).art, KopplungsStatus::Art::wartend);
  const auto ok = api.status("pt-1", {});
  ASSERT_EQ(ok.art, KopplungsStatus::Art::ok);
  // The server sent the id as the JSON number 42; it is kept as text.
  EXPECT_EQ(ok.geraetId, "42");
  EXPECT_EQ(ok.secret.offenlegen(), "s3");
  EXPECT_EQ(ok.benutzer, "Anna");

  const auto anfragen = odoo.anfragen();
  // One start and two polls. The fatal assertion guards the index accesses below.
  ASSERT_EQ(anfragen.size(), 3u);
  EXPECT_EQ(anfragen[0].methode, "POST");
  EXPECT_EQ(anfragen[0].kopfWert("content-type"), "application/json");
  EXPECT_EQ(anfragen[0].kopfWert("accept"), "application/json");
  EXPECT_FALSE(anfragen[0].hatKopf("authorization"));
  // The body is compared as text, so the alphabetical key order matters as well as the values.
  EXPECT_EQ(anfragen[0].body, R"({"app_version":"2.0","geraet":"PC","lokal_token":"lt","os":"linux"})");
  EXPECT_EQ(anfragen[1].body, R"({"poll_token":"pt-1"})");
}

// An expired certificate: the pairing fails with the user's short text, and its text form (what
// the pairing alert and the log show) names the cause.
TEST(KopplungsApiEchterTransport, AbgelaufenesZertifikatNenntDieUrsache) {
  // The validity window ends one day before now (-172800 to -86400), so the certificate has
  // expired although its CA is known to the transport.
  FakeOdoo odoo(test::ZertifikatWahl{.gueltigAb = -2 * 86400, .gueltigBis = -86400});
  auto transport = std::make_shared<CurlTransport>(std::nullopt, odoo.caDatei());
  const KopplungsApi api(odoo.base(), transport);
  try {
    api.start("PC", "2.0", "lt", {});
    ADD_FAILURE();
  } catch (const OdooFehler& f) {
    EXPECT_EQ(f.meldung(), "Zertifikat des Servers nicht vertrauenswürdig");
    EXPECT_EQ(f.ursache(), "Zertifikat abgelaufen");
    EXPECT_NE(std::string(f.what()).find("Zertifikat abgelaufen"), std::string::npos) << f.what();
  }
  // The TLS handshake fails before any HTTP is sent, so the server must not have seen the request
  // or the token in its body.
  EXPECT_TRUE(odoo.anfragen().empty());
}

TEST(KopplungsApiEchterTransport, ZuGrosseAntwortUndUnerreichbarerServer) {
  FakeOdoo odoo;
  auto transport = std::make_shared<CurlTransport>(std::nullopt, odoo.caDatei());
  // One byte more than the limit, the smallest body that must be refused.
  odoo.antworte("/hardware/v1/kopplung/status",
                FakeAntwort::json(200, std::string(HTTPTransport::standardGrenze + 1, ' ')));
  const KopplungsApi api(odoo.base(), transport);
  try {
    api.status("p", {});
    ADD_FAILURE();
  } catch (const OdooFehler& f) {
    EXPECT_EQ(f, OdooFehler::netz("Antwort zu groß"));
  }
  // A port nobody listens on.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, so bind picks a free one and getsockname reads it
  // back. The socket never listens and is closed before use, so a connection to that port finds no
  // server.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t l = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
  ::close(fd);
  // sin_port is in network byte order and must be converted before it goes into the URL.
  const KopplungsApi weg("https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)), transport);
  try {
    weg.firma("PC", "1", Geheimnis("k"), {});
    ADD_FAILURE();
  } catch (const OdooFehler& f) {
    // Only the kind is compared here, whereas the oversized answer above is checked together with
    // its text.
    EXPECT_EQ(f.art(), OdooFehlerArt::netz);
  }
}

}  // namespace
}  // namespace pontivo
