// The self-update on the real package. Two packages of this tree are built with dpkg-buildpackage
// (this version and the next, both trusting a publisher key made here), this version is installed
// into a throwaway root of this machine, the next one is offered and served by the fake Odoo
// server, and the agent's installation path installs it through the packaged root step, which runs
// as root without pkexec and unchanged. Then the root step itself refuses packages it must refuse.
// Needs root (dpkg and a mount namespace for the throwaway root).
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "BuildInfo.h"
#include "QuenorGeraete/DebPaketWerkzeuge.h"
#include "QuenorGeraete/OcrHelfer.h"
#include "QuenorGeraete/Prozess.h"
#include "QuenorGeraete/SaneScanDienst.h"
#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/odoo/CurlTransport.h"
#include "QuenorKern/odoo/OdooKlient.h"
#include "QuenorKern/odoo/Pv1.h"
#include "QuenorKern/update/UpdateDienst.h"
#include "SorvanePontivo/UpdateInstallation.h"
#include "fakes/FakeUhr.h"
#include "support/FakeOdoo.h"
#include "support/GpgSchluessel.h"
#include "support/TempOrdner.h"

namespace pontivo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::leseDatei;
using test::schreibeDatei;

// The next version: the last piece one higher.
std::string naechste(const std::string& version) {
  const auto punkt = version.rfind('.');
  const std::string kopf = punkt == std::string::npos ? "" : version.substr(0, punkt + 1);
  return kopf + std::to_string(std::stoi(version.substr(kopf.size())) + 1);
}

std::string letzteZeile(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const auto pos = text.rfind('\n');
  return pos == std::string::npos ? text : text.substr(pos + 1);
}

class PaketUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: dpkg and a mount namespace for the throwaway root";
    if (!test::GpgSchluessel::verfuegbar()) GTEST_SKIP() << "gpg or gpgv not installed";
    fs::create_directories(freigabe_);
  }

  // scripts/package with a publisher keyring that holds the allowed key and a second one; the
  // root step is built to accept the allowed key's fingerprint only.
  fs::path paketBauen(const std::vector<std::string>& zusatz, const std::string& ziel) {
    std::vector<std::string> argumente{"--schluesselring", ring_.string(), "--fingerabdruck", schluessel_.erlaubt(),
                                       "--ausgabe", (ordner_.pfad() / ziel).string(), "--ohne-lintian", "--ohne-dbgsym"};
    argumente.insert(argumente.end(), zusatz.begin(), zusatz.end());
    const auto r = Prozess::laufen(std::string(PONTIVO_QUELLEN) + "/scripts/package", argumente, 1800s);
    EXPECT_EQ(r.status, 0) << r.fehler;
    const fs::path deb = letzteZeile(r.aus);
    // The package goes to the shared folder, where the root sees it at the same path.
    const fs::path hier = freigabe_ / deb.filename();
    fs::copy_file(deb, hier, fs::copy_options::overwrite_existing);
    return hier;
  }

  // A command as root inside the throwaway root.
  Prozess::Ergebnis imWurzel(std::vector<std::string> befehl) {
    befehl.insert(befehl.begin(), {zustand_.string(), freigabe_.string()});
    return Prozess::laufen(std::string(PONTIVO_QUELLEN) + "/tests/support/wegwerfwurzel.sh", befehl, 600s);
  }

  std::string installiert() {
    return imWurzel({"/usr/bin/dpkg-query", "--show", "--showformat=${Status} ${Version}", "sorvane-pontivo"}).aus;
  }

  // What the package placed, as seen from above the throwaway root.
  fs::path oben(const fs::path& absolut) const { return zustand_ / "oben" / absolut.relative_path(); }

  std::string signatur(const fs::path& deb, const std::string& schluessel, const std::string& name) {
    const fs::path datei = freigabe_ / name;
    schreibeDatei(datei, schluessel_.signieren(deb, schluessel));
    return datei.string();
  }

  test::GpgSchluessel schluessel_;
  test::TempOrdner ordner_;
  fs::path ring_ = ordner_.pfad() / "herausgeber.gpg";
  fs::path zustand_ = ordner_.pfad() / "wurzel";
  fs::path freigabe_ = ordner_.pfad() / "freigabe";
};

TEST_F(PaketUpdateTest, InstalliertDieNaechsteVersionUndDerWurzelschrittLehntAb) {
  const std::string n = build::version;
  const std::string n1 = naechste(n);
  schluessel_.exportieren(ring_, {schluessel_.erlaubt(), schluessel_.fremd()});
  const fs::path debN = paketBauen({}, "n");
  const fs::path debN1 = paketBauen({"--version", n1}, "n1");
  ASSERT_FALSE(HasFailure());

  // Version N as an administrator installs it.
  const auto installation = imWurzel({"/usr/bin/dpkg", "-i", debN.string()});
  ASSERT_EQ(installation.status, 0) << installation.aus << installation.fehler;
  ASSERT_EQ(installiert(), "install ok installed " + n);
  {
    SCOPED_TRACE("the installed layout is the one the agent relies on");
    const std::string keyring = DebPaketWerkzeuge::Einstellungen{}.schluesselring;
    for (const fs::path& p : {fs::path(installiertesProgramm), fs::path(updateHelfer),
                              fs::path(SaneScanDienst::installierterHelfer), fs::path(OcrHelfer::installierterHelfer)}) {
      SCOPED_TRACE(p.string());
      EXPECT_EQ(::access(oben(p).c_str(), X_OK), 0);
    }
    EXPECT_EQ(leseDatei(oben(keyring)), leseDatei(ring_));
    const std::string policy = leseDatei(oben("/usr/share/polkit-1/actions/com.sorvane.pontivo.update.policy"));
    EXPECT_NE(policy.find(std::string("<annotate key=\"org.freedesktop.policykit.exec.path\">") + updateHelfer +
                          "</annotate>"),
              std::string::npos)
        << policy;
    EXPECT_NE(policy.find("<allow_active>auth_admin</allow_active>"), std::string::npos);
    const std::string desktop = leseDatei(oben("/usr/share/applications/com.sorvane.pontivo.desktop"));
    EXPECT_NE(desktop.find("\nExec=sorvane-pontivo\n"), std::string::npos);
    EXPECT_NE(desktop.find("\nIcon=com.sorvane.pontivo\n"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(oben("/usr/share/icons/hicolor/scalable/apps/com.sorvane.pontivo.svg")));
  }

  // The server offers N+1 with the publisher's signature.
  test::FakeOdoo odoo;
  const std::string bytes = leseDatei(debN1);
  odoo.standard("/hardware/v1/update",
                test::FakeAntwort::json(200, JSONSchreiber::daten(JSONWert::Objekt{
                                                 {"version", n1},
                                                 {"datei", "/dl/sorvane-pontivo.deb"},
                                                 {"sha256", Pv1::sha256Hex(bytes)},
                                                 {"signatur", schluessel_.signieren(debN1, schluessel_.erlaubt())},
                                             })));
  odoo.standard("/dl/sorvane-pontivo.deb", test::FakeAntwort::text(200, bytes));
  auto transport = std::make_shared<CurlTransport>(std::nullopt, odoo.caDatei());
  const auto angebot =
      UpdateDienst::pruefen(OdooKlient(odoo.base(), "g1", Geheimnis("s"), transport,
                                       std::make_shared<OdooUhr>(std::make_shared<test::FakeUhr>())),
                            n);
  ASSERT_TRUE(angebot);

  // The agent's installation path; the root step runs directly instead of through pkexec.
  DebPaketWerkzeuge::Einstellungen pruefung;
  pruefung.schluesselring = oben(DebPaketWerkzeuge::Einstellungen{}.schluesselring);
  UpdateInstallation::Umgebung u;
  u.programm = installiertesProgramm;
  u.laufendeVersion = n;
  u.installierenErlaubt = [] { return true; };
  u.angebot = [&] { return angebot; };
  u.herunterladen = [&](const UpdateInfo& a, std::stop_token stopp) {
    return UpdateDienst::herunterladen(a, *transport, freigabe_ / "QuenorUpdate", stopp);
  };
  u.werkzeuge = std::make_shared<DebPaketWerkzeuge>(pruefung);
  std::string wurzelFehler;
  u.wurzelSchritt = [&](const std::vector<std::string>& argumente, std::stop_token) {
    std::vector<std::string> befehl{updateHelfer};
    befehl.insert(befehl.end(), argumente.begin(), argumente.end());
    const auto r = imWurzel(befehl);
    wurzelFehler = r.fehler;
    return r.ende == Prozess::Ende::beendet ? r.status : 1;
  };
  std::optional<std::string> gemerkt;
  u.versionMerken = [&](const std::optional<std::string>& v) { gemerkt = v; };
  EXPECT_EQ(UpdateInstallation::durchfuehren(u, *angebot, {}),
            (UpdateInstallation::Ergebnis{UpdateInstallation::Ergebnis::Art::neustart, {}}))
      << wurzelFehler;
  EXPECT_EQ(gemerkt, n1);
  ASSERT_EQ(installiert(), "install ok installed " + n1);
  const auto version = imWurzel({installiertesProgramm, "--version"});
  EXPECT_NE(version.aus.find(" " + n1 + " (Build "), std::string::npos) << version.aus;
  EXPECT_FALSE(fs::exists(freigabe_ / "QuenorUpdate" / ("Odoo-Pontivo-" + n1 + ".deb")));

  // The root step's own refusals, each with files that pass every other check.
  const std::string shaN1 = Pv1::sha256Hex(bytes);
  std::string veraendert = bytes;
  veraendert[veraendert.size() / 2] ^= 0x01;
  const fs::path debVeraendert = freigabe_ / "veraendert.deb";
  schreibeDatei(debVeraendert, veraendert);
  const std::string sigN1 = signatur(debN1, schluessel_.erlaubt(), "n1.asc");
  struct Fall {
    const char* name;
    std::vector<std::string> argumente;
    const char* grund;
  };
  const std::vector<Fall> faelle = {
      {"signed by the keyring's other key",
       {debN1.string(), signatur(debN1, schluessel_.fremd(), "fremd.asc"), shaN1, n1}, "Signatur ungültig"},
      {"changed package", {debVeraendert.string(), sigN1, Pv1::sha256Hex(veraendert), n1}, "Signatur ungültig"},
      {"wrong version", {debN1.string(), sigN1, shaN1, naechste(n1)}, "Version stimmt nicht"},
      {"same version", {debN1.string(), sigN1, shaN1, n1}, "nicht neuer"},
      {"older version",
       {debN.string(), signatur(debN, schluessel_.erlaubt(), "n.asc"), Pv1::sha256Hex(leseDatei(debN)), n},
       "nicht neuer"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    std::vector<std::string> befehl{updateHelfer};
    befehl.insert(befehl.end(), f.argumente.begin(), f.argumente.end());
    const auto r = imWurzel(befehl);
    EXPECT_EQ(r.ende, Prozess::Ende::beendet);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.fehler.find(f.grund), std::string::npos) << r.fehler;
    EXPECT_EQ(installiert(), "install ok installed " + n1);
  }
  // No private folder of the root step is left behind.
  if (fs::exists(oben("/var/tmp"))) {
    for (const auto& e : fs::directory_iterator(oben("/var/tmp")))
      EXPECT_NE(e.path().filename().string().rfind("sorvane-upd.", 0), 0u) << e.path();
  }
}

}  // namespace
}  // namespace pontivo
