// The update check and the package download against the fake Odoo over real TLS.
#include "QuenorKern/update/UpdateDienst.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "QuenorKern/odoo/CurlTransport.h"
#include "QuenorKern/odoo/Pv1.h"
#include "fakes/FakeUhr.h"
#include "support/FakeOdoo.h"
#include "support/TempOrdner.h"

namespace pontivo {
namespace {

using test::FakeAntwort;
using test::FakeOdoo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kUpdate = "/hardware/v1/update";
const std::string kPaket = "/dl/pontivo.deb";

// A folder that does not exist counts as empty, so a failed download may leave either no folder or
// an empty one. Sorting makes the result comparable.
std::vector<std::string> inhalt(const fs::path& ordner) {
  std::vector<std::string> namen;
  if (!fs::exists(ordner)) return namen;
  for (const auto& e : fs::directory_iterator(ordner)) namen.push_back(e.path().filename().string());
  std::sort(namen.begin(), namen.end());
  return namen;
}

// Gives each test its own server, transport and temporary folder. Members are built in the order
// of their declaration, and that order matters: transport_ needs the certificate file of odoo_,
// and ordner_ needs the path of temp_.
class UpdateDienstITest : public ::testing::Test {
 protected:
  // Makes a new client with a new clock on each call, while all of them share transport_ and with
  // it the open connections.
  OdooKlient klient() {
    return OdooKlient(odoo_.base(), "g1", Geheimnis("s"), transport_,
                      std::make_shared<OdooUhr>(std::make_shared<test::FakeUhr>()));
  }
  // Returns the error so that a test can compare kind and text. Another type of exception passes
  // through and fails the test; if nothing is thrown, the failure is recorded and the value at the
  // end merely satisfies the return type.
  template <class F>
  UpdateFehler updateFehler(F f) {
    try {
      f();
    } catch (const UpdateFehler& e) {
      return e;
    }
    ADD_FAILURE() << "kein UpdateFehler";
    return UpdateFehler::antwortUngueltig();
  }
  // The checksum is taken from the body passed in. A test gets a mismatch by letting the server
  // send other bytes than these.
  UpdateInfo angebot(const std::string& body, const std::string& version = "1.2.3") {
    return UpdateInfo{version, odoo_.base() + kPaket, Pv1::sha256Hex(body), odoo_.base(), std::nullopt};
  }
  fs::path laden(const UpdateInfo& a, std::stop_token stopp = {}) {
    return UpdateDienst::herunterladen(a, *transport_, ordner_, stopp);
  }

  FakeOdoo odoo_;
  std::shared_ptr<HTTPTransport> transport_ = std::make_shared<CurlTransport>(std::nullopt, odoo_.caDatei());
  test::TempOrdner temp_;
  // Two levels below the temporary folder, and neither exists at the start, so the download has to
  // create both.
  fs::path ordner_ = temp_.pfad() / "cache" / "QuenorUpdate";
};

TEST_F(UpdateDienstITest, PruefenFragtSigniertUndLiestDasAngebot) {
  const std::string summe(64, 'A');
  odoo_.antworte(kUpdate, FakeAntwort::json(200, R"({"version":"1.3","datei":"/dl/p.deb","sha256":")" + summe +
                                                     R"(","signatur":"sig","mehr":1})"));
  // 1.3 is newer than 1.2.9 because the second part is compared as a number before the third is
  // looked at.
  const auto info = UpdateDienst::pruefen(klient(), "1.2.9");
  ASSERT_TRUE(info);
  // The path from the answer is put after the base, the upper-case sum comes back in lower case
  // and the unknown field mehr is ignored.
  EXPECT_EQ(*info, (UpdateInfo{"1.3", odoo_.base() + "/dl/p.deb", std::string(64, 'a'), odoo_.base(), "sig"}));

  const auto a = odoo_.anfragen().at(0);
  EXPECT_EQ(a.methode, "GET");
  EXPECT_EQ(a.ziel, "/hardware/v1/update?os=linux");
  EXPECT_TRUE(FakeOdoo::pv1Gueltig(a, "g1", "s"));
  EXPECT_FALSE(a.hatKopf("content-type"));
  EXPECT_EQ(a.body, "");
}

TEST_F(UpdateDienstITest, PruefenOhneAngebotUndMitFehlern) {
  odoo_.antworte(kUpdate, FakeAntwort::json(200, R"({"version":"1.2"})"));
  // 1.2 counts as equal to 1.2.0, so there is no offer and no error either.
  EXPECT_EQ(UpdateDienst::pruefen(klient(), "1.2.0"), std::nullopt);
  odoo_.antworte(kUpdate, FakeAntwort::json(200, "[]"));
  // An array is valid JSON without a version, which also means no offer. Text that is not JSON is
  // an error, as the first row below shows.
  EXPECT_EQ(UpdateDienst::pruefen(klient(), "1.2.0"), std::nullopt);

  struct Fall {
    std::string name;
    FakeAntwort antwort;
    UpdateFehler fehler;
  };
  FakeAntwort abbruch = FakeAntwort::json(200, "{}");
  abbruch.ohneAntwort = true;
  // A 403 becomes abgelehnt(403) with no code or an unrelated one; the code getrennt takes another
  // way, tested separately. The redirect is reported with its status, and a package on another
  // host is refused although its checksum has the right form.
  const std::vector<Fall> faelle = {
      {"keinJson", FakeAntwort::text(200, "<html>"), UpdateFehler::antwortUngueltig()},
      {"nichtGefunden", FakeAntwort::json(404, R"({"code":"unbekannt"})"), UpdateFehler::abgelehnt(404)},
      {"verbotenOhneCode", FakeAntwort::text(403, "nein"), UpdateFehler::abgelehnt(403)},
      {"verbotenAndererCode", FakeAntwort::json(403, R"({"code":"gesperrt"})"), UpdateFehler::abgelehnt(403)},
      {"umleitung", FakeAntwort::json(302, "{}"), UpdateFehler::abgelehnt(302)},
      {"dateiWoanders", FakeAntwort::json(200, R"({"version":"2","datei":"https://127.0.0.2/p","sha256":")" +
                                                   std::string(64, '0') + R"("})"),
       UpdateFehler::adresseNichtErlaubt()},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    odoo_.antworte(kUpdate, f.antwort);
    EXPECT_EQ(updateFehler([&] { UpdateDienst::pruefen(klient(), "1.0"); }), f.fehler);
  }

  // The connection is a kept one: a drop without any answer on it is tried once more on a new
  // connection, which the server drops as well.
  odoo_.antworte(kUpdate, abbruch);
  odoo_.antworte(kUpdate, abbruch);
  const auto netz = updateFehler([&] { UpdateDienst::pruefen(klient(), "1.0"); });
  // Only the kind is compared, because the wording comes from the transport.
  EXPECT_EQ(netz.art(), UpdateFehlerArt::netz);
  EXPECT_FALSE(netz.meldung().empty());
}

TEST_F(UpdateDienstITest, PruefenLaesstGetrenntUndAbbruchDurch) {
  // The same status as in the table above, but this code leaves pruefen as an OdooFehler instead
  // of being turned into an UpdateFehler.
  odoo_.antworte(kUpdate, FakeAntwort::json(403, R"({"code":"getrennt"})"));
  try {
    UpdateDienst::pruefen(klient(), "1.0");
    ADD_FAILURE() << "kein Fehler";
  } catch (const OdooFehler& f) {
    EXPECT_EQ(f, OdooFehler::getrennt());
  }
  std::stop_source stopp;
  // The stop is requested before the call, so no answer has to be queued for it.
  stopp.request_stop();
  try {
    UpdateDienst::pruefen(klient(), "1.0", stopp.get_token());
    ADD_FAILURE() << "kein Fehler";
  } catch (const OdooFehler& f) {
    EXPECT_EQ(f, OdooFehler::abgebrochen());
  }
}

TEST_F(UpdateDienstITest, LaedtUnsigniertUndSchreibtInDenPrivatenOrdner) {
  // Three million equal bytes with a different end: a file cut short or missing its last piece
  // would not match.
  const std::string body = std::string(3'000'000, 'x') + "ende";
  FakeAntwort paket = FakeAntwort::text(200, body);
  paket.inhaltstyp = "application/octet-stream";
  // Set as the standing answer because this test downloads the package twice.
  odoo_.standard(kPaket, paket);
  // The plus is accepted in the offer but does not appear in the file name.
  auto a = angebot(body, "+1.2.3");

  const fs::path datei = laden(a);
  EXPECT_EQ(datei, ordner_ / "Odoo-Pontivo-1.2.3.deb");
  EXPECT_EQ(test::leseDatei(datei), body);
  struct stat st {};
  ASSERT_EQ(::stat(ordner_.c_str(), &st), 0);
  // The folder is open to its owner only, whatever the umask says.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const auto r = odoo_.anfragen(kPaket).at(0);
  EXPECT_EQ(r.methode, "GET");
  EXPECT_EQ(r.kopfWert("accept"), "application/octet-stream");
  // The download goes to the transport directly and not through the signing client, so none of the
  // signature headers may be present.
  EXPECT_FALSE(r.hatKopf("authorization"));
  EXPECT_FALSE(r.hatKopf("x-pv-time"));
  EXPECT_FALSE(r.hatKopf("x-pv-nonce"));

  // The same version again replaces the file; an unrelated older package stays.
  test::schreibeDatei(ordner_ / "Odoo-Pontivo-1.0.deb", "alt");
  // Other content under the same name proves that the second call downloads again and does not
  // reuse the file it finds.
  test::schreibeDatei(datei, "veraltet");
  EXPECT_EQ(laden(a), datei);
  EXPECT_EQ(test::leseDatei(datei), body);
  // The full list also shows that no temporary file is left next to the two packages.
  EXPECT_EQ(inhalt(ordner_), (std::vector<std::string>{"Odoo-Pontivo-1.0.deb", "Odoo-Pontivo-1.2.3.deb"}));
}

TEST_F(UpdateDienstITest, FehlerHinterlassenKeineDatei) {
  const std::string body = "paket";
  struct Fall {
    std::string name;
    FakeAntwort antwort;
    UpdateFehlerArt art;
  };
  FakeAntwort zuGross = FakeAntwort::text(200, "x");
  // One byte above the limit, in the announced length only; the body is a single character, so the
  // announcement must be what causes the refusal.
  zuGross.angekuendigteLaenge = UpdateDienst::hoechstgroesse + 1;
  // Six bytes are sent while the offer carries the checksum of the five in body.
  FakeAntwort andereBytes = FakeAntwort::text(200, "paket!");
  FakeAntwort umleitung = FakeAntwort::text(302, "");
  umleitung.kopf = {{"Location", odoo_.base() + "/anderswo"}};
  const std::vector<Fall> faelle = {
      {"pruefsumme", andereBytes, UpdateFehlerArt::pruefsummeFalsch},
      {"angekuendigtZuGross", zuGross, UpdateFehlerArt::zuGross},
      {"umleitung", umleitung, UpdateFehlerArt::abgelehnt},
      {"fehlt", FakeAntwort::json(404, "{}"), UpdateFehlerArt::abgelehnt},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // Each round queues exactly one answer for the package path and uses it up with one download.
    odoo_.antworte(kPaket, f.antwort);
    EXPECT_EQ(updateFehler([&] { laden(angebot(body)); }).art(), f.art);
    EXPECT_EQ(inhalt(ordner_), std::vector<std::string>{});
  }
  // The redirect pointed to this same server, so a hit here would mean that it had been followed.
  EXPECT_EQ(odoo_.treffer("/anderswo"), 0u);
  EXPECT_EQ(updateFehler([&] { laden(angebot(body)); }), UpdateFehler::abgelehnt(404));
}

TEST_F(UpdateDienstITest, AbgerissenerKoerperHinterlaesstKeineTeildatei) {
  FakeAntwort abgerissen = FakeAntwort::text(200, std::string(200'000, 'y'));
  // Announces 1,000,000 bytes but has only 200,000, so the transfer ends 800,000 bytes short.
  abgerissen.angekuendigteLaenge = 1'000'000;
  odoo_.antworte(kPaket, abgerissen);
  // The download blocks until the server lets go, so it needs its own thread while this one steers
  // the server.
  auto ergebnis = std::async(std::launch::async, [&] { return updateFehler([&] { laden(angebot("egal")); }); });
  // Waiting until the bytes are out makes sure the connection breaks in the middle of the body and
  // not before it.
  ASSERT_TRUE(odoo_.warteAufGesendet(1));
  odoo_.freigeben();
  EXPECT_EQ(ergebnis.get().art(), UpdateFehlerArt::netz);
  EXPECT_EQ(inhalt(ordner_), std::vector<std::string>{});
}

TEST_F(UpdateDienstITest, AbbruchGibtNetzMitDerTextformDesAbbruchs) {
  FakeAntwort gehalten = FakeAntwort::text(200, "paket");
  gehalten.halten = true;
  odoo_.antworte(kPaket, gehalten);
  std::stop_source stopp;
  auto ergebnis = std::async(std::launch::async, [&] { return updateFehler([&] { laden(angebot("paket"), stopp.get_token()); }); });
  // The request must have arrived first, otherwise the stop could come before the transfer and
  // test a different case.
  ASSERT_TRUE(odoo_.warteAufAnfragen(1));
  stopp.request_stop();
  // Fetching the result before freigeben proves that the stop ended the download, as the server is
  // still holding its answer.
  EXPECT_EQ(ergebnis.get(), UpdateFehler::netz("abgebrochen"));
  odoo_.freigeben();
}

TEST_F(UpdateDienstITest, OffenerEigenerOrdnerWirdEingeschraenktEinLinkNichtBeschrieben) {
  const std::string body = "paket";
  odoo_.standard(kPaket, FakeAntwort::text(200, body));
  fs::create_directories(ordner_);
  // Set explicitly because create_directories depends on the umask. The download has to narrow
  // this existing folder from 0755 to 0700.
  fs::permissions(ordner_, fs::perms(0755));
  EXPECT_EQ(laden(angebot(body)), ordner_ / "Odoo-Pontivo-1.2.3.deb");
  EXPECT_EQ(fs::status(ordner_).permissions(), fs::perms(0700));

  fs::remove_all(ordner_);
  // The link takes the place of the folder and leads to temp_, which is writable, so a download
  // that followed it would succeed.
  fs::create_directory_symlink(temp_.pfad(), ordner_);
  EXPECT_THROW(laden(angebot(body)), fs::filesystem_error);
  // Looks behind the link: the refusal must come before anything is written to its target.
  EXPECT_FALSE(fs::exists(temp_.pfad() / "Odoo-Pontivo-1.2.3.deb"));
}

}  // namespace
}  // namespace pontivo
