#include "SorvanePontivo/Kommandozeile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "BuildInfo.h"
#include "QuenorGeraete/CupsDruck.h"
#include "QuenorGeraete/SaneScanDienst.h"
#include "QuenorKern/config/KonfigAnzeige.h"
#include "QuenorKern/config/KonfigQuelle.h"
#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/config/PvConfig.h"
#include "QuenorKern/config/Texte.h"
#include "QuenorKern/documents/PdfWerkzeug.h"
#include "QuenorKern/jobs/AllesSchreiben.h"
#include "QuenorKern/documents/Uuid.h"
#include "SorvanePontivo/ScannerNamen.h"

namespace pontivo::Kommandozeile {
namespace {

namespace fs = std::filesystem;

// The argument after the first `option`, when there is one.
std::optional<std::string> wertNach(const std::vector<std::string>& args, std::string_view option) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != option) continue;
    if (i + 1 < args.size()) return args[i + 1];
    return std::nullopt;
  }
  return std::nullopt;
}

bool enthaelt(const std::vector<std::string>& args, std::string_view option) {
  for (const auto& a : args)
    if (a == option) return true;
  return false;
}

fs::path ausArbeitsOrdner(const fs::path& pfad, const fs::path& arbeitsOrdner) {
  if (pfad.is_absolute()) return pfad.lexically_normal();
  return (arbeitsOrdner / pfad).lexically_normal();
}

// A new file only we can read; an existing name or a link is never followed.
bool neueDatei(const fs::path& pfad, std::string_view daten) {
  const int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = allesSchreiben(fd, daten);
  ::close(fd);
  if (!ok) ::unlink(pfad.c_str());
  return ok;
}

// Replaces `ziel` as a whole: a temporary file in the same folder, synced, then renamed over it,
// so a failure never leaves a half-written scan under the user's name. Throws std::system_error.
void ersetzen(const fs::path& ziel, std::string_view daten) {
  std::string name(".");
  name += ziel.filename().string();
  name += '.';
  name += neueUuid();
  name += ".tmp";
  const fs::path temp = ziel.parent_path() / name;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), ziel.string());
  if (!allesSchreiben(fd, daten) || ::fsync(fd) != 0) {
    const int nummer = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    throw std::system_error(nummer, std::generic_category(), ziel.string());
  }
  ::close(fd);
  if (::rename(temp.c_str(), ziel.c_str()) != 0) {
    const int nummer = errno;
    ::unlink(temp.c_str());
    throw std::system_error(nummer, std::generic_category(), ziel.string());
  }
}

int zeigeKonfig(const std::vector<std::string>& args, const Umgebung& u) {
  std::shared_ptr<Konfiguration> konfig;
  if (auto ordner = wertNach(args, "--managed-dir")) {
    const fs::path datei =
        ausArbeitsOrdner(*ordner, u.arbeitsOrdner) / (std::string(konfigDomain) + ".plist");
    // The folder is named by the person asking; its file is shown as the managed level without
    // the owner rule, so a profile can be checked before it is rolled out.
    Konfiguration::Quellen quellen{
        std::make_shared<PlistDateiQuelle>(KonfigRang::verwaltetGeraet, datei),
        std::make_shared<PlistDateiQuelle>(KonfigRang::benutzer, u.orte.benutzerEbene()),
        std::make_shared<PlistDateiQuelle>(KonfigRang::installation, u.orte.installationsEbene())};
    konfig = std::make_shared<Konfiguration>(std::move(quellen));
  } else {
    konfig = Konfiguration::system(u.orte, {}, u.verwalter);
  }
  const auto vorgabeDateien = PvConfig::pruefen(PvConfig::suchOrte(u.orte));
  if (auto server = PvConfig::gewaehlt(vorgabeDateien)) konfig->setzePvConfigServer({*server});
  u.schreiben(KonfigAnzeige::text(*konfig, enthaelt(args, "--nur-gesetzte"), vorgabeDateien) + "\n");
  return 0;
}

std::string druckerZeile(const std::vector<DruckerInfo>& drucker) {
  if (drucker.empty()) return "Drucker: (keine)\n";
  std::string zeile = "Drucker: ";
  for (std::size_t i = 0; i < drucker.size(); ++i) {
    const auto& d = drucker[i];
    if (i > 0) zeile += ", ";
    zeile += d.name;
    if (d.standard) zeile += " [Standard]";
    if (d.duplex) zeile += " duplex";
    if (d.farbe) zeile += " farbe";
  }
  return zeile + "\n";
}

int testDruck(const std::vector<std::string>& args, const Umgebung& u) {
  const std::optional<std::string> name = wertNach(args, "--printer");
  fs::path seite;
  int status = 1;
  try {
    auto druck = u.druck();
    std::vector<DruckerInfo> liste;
    try {
      liste = druck->drucker();
    } catch (const std::exception&) {
      // A listing that fails counts as none; the print is still tried.
    }
    u.schreiben(druckerZeile(liste));
    seite = tempWurzelSichern(u.tempOrdner) / ("Sorvane-Test-" + neueUuid() + ".pdf");
    // A page that cannot be written makes the print fail; that is the report.
    neueDatei(seite, PdfWerkzeug::testSeite(Texte::produkt() + " \u2013 Testseite / test page"));
    druck->drucken(seite, name, 1, std::nullopt);
    u.schreiben("OK: vom Drucksystem angenommen\n");
    status = 0;
  } catch (const std::exception& e) {
    u.schreiben("FEHLER: " + geraeteFehlerText(e) + "\n");
  }
  std::error_code egal;
  if (!seite.empty()) fs::remove(seite, egal);
  return status;
}

std::string scannerZeile(const std::vector<ScannerInfo>& scanner) {
  if (scanner.empty()) return "Scanner: (keine)\n";
  std::string zeile = "Scanner: ";
  for (std::size_t i = 0; i < scanner.size(); ++i) {
    const auto& s = scanner[i];
    if (i > 0) zeile += ", ";
    zeile += scannerAnzeigename(scanner, s);
    zeile += s.einzug ? " einzug=true" : " einzug=false";
    zeile += s.flachbett ? " flachbett=true" : " flachbett=false";
  }
  return zeile + "\n";
}

int testScan(const std::string& ausgabe, const Umgebung& u) {
  const fs::path ziel = ausArbeitsOrdner(ausgabe, u.arbeitsOrdner);
  try {
    auto scan = u.scan();
    u.schreiben(scannerZeile(scan->scanner()));
    const auto seiten = scan->scannen(ScanAuftrag{});
    const auto pdf = PdfWerkzeug::pdf(seiten, 200);
    if (!pdf) {
      u.schreiben("FEHLER: PDF\n");
      return 1;
    }
    ersetzen(ziel, *pdf);
    u.schreiben("OK: " + std::to_string(seiten.size()) + " Seite(n), " + std::to_string(pdf->size()) +
                " Byte \u2192 " + ziel.string() + "\n");
    return 0;
  } catch (const std::exception& e) {
    u.schreiben("FEHLER: " + geraeteFehlerText(e) + "\n");
    return 1;
  }
}

}  // namespace

bool gewaehlt(int argc, const char* const* argv) {
  return argc > 1 && argv[1] != nullptr && std::strncmp(argv[1], "--", 2) == 0;
}

std::string nutzung() {
  return Texte::produkt() +
         "\n  --show-config [--nur-gesetzte] [--managed-dir <Ordner>]   wirksame Konfiguration und woher jeder Wert kommt"
         "\n  --test-print [--printer <Name>]                           Testseite drucken (verbraucht eine Seite)"
         "\n  --test-scan <datei.pdf>                                   eine Seite scannen"
         "\n  --version\n";
}

int ausfuehren(const std::vector<std::string>& args, const Umgebung& u) {
  const std::string option = args.empty() ? std::string() : args[0];
  if (option == "--version") {
    u.schreiben(Texte::produkt() + " " + u.version + " (Build " + u.build + ")\n");
    return 0;
  }
  if (option == "--show-config") return zeigeKonfig(args, u);
  if (option == "--sandbox-spike") {
    u.schreiben("nur im Debug-Build\n");
    return 2;
  }
  if (option == "--test-print") return testDruck(args, u);
  if (option == "--test-scan") {
    if (args.size() < 2) {
      u.schreiben("Aufruf: --test-scan <datei.pdf>\n");
      return 2;
    }
    return testScan(args[1], u);
  }
  u.schreiben(nutzung());
  return 0;
}

fs::path scanHelfer(const fs::path& programm) {
  const fs::path ordner = programm.parent_path();
  const fs::path paket = SaneScanDienst::installierterHelfer;
  for (const fs::path& p : {ordner / "pontivo-scan", ordner.parent_path() / "QuenorGeraete" / "pontivo-scan", paket}) {
    std::error_code fehler;
    if (fs::is_regular_file(p, fehler)) return p;
  }
  // None: the place of the package, so the scan service names where it is missing.
  return paket;
}

Umgebung Umgebung::system(const fs::path& programm) {
  Umgebung u(Orte::system());
  u.schreiben = [](std::string_view text) {
    // One write per message; a short write (pipe) goes on with the rest.
    allesSchreiben(STDOUT_FILENO, text);
  };
  u.version = std::string(build::version);
  u.build = std::string(build::nummer);
  // Made private when it is used, so a folder that is not says why in the command's answer.
  const fs::path temp = u.orte.tempWurzel();
  u.tempOrdner = temp;
  std::error_code fehler;
  u.arbeitsOrdner = fs::current_path(fehler);
  const Orte orte = u.orte;
  u.druck = [orte] {
    // The configured raw printers play no part in the tests.
    return std::make_unique<CupsDruck>([] { return std::optional<RohdruckKonfig>(); },
                                       CupsDruck::rohOrdnerIn(orte));
  };
  const fs::path helfer = scanHelfer(programm);
  u.scan = [helfer, temp] { return std::make_unique<SaneScanDienst>(helfer, temp); };
  return u;
}

}  // namespace pontivo::Kommandozeile
