// The event lines of the scan helper `pontivo-scan`: fields split at TAB give the line back when
// joined, a line written from fields reads back as those fields (control characters blanked),
// and a page name that passes the check stays inside the per-scan folder.
#include <filesystem>
#include <string>
#include <vector>

#include "QuenorGeraete/ScanProtokoll.h"
#include "Pruefen.h"

using namespace pontivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  const std::string_view z = fuzz::text(daten, groesse);
  const auto f = ScanProtokoll::felder(z);
  std::string zusammen;
  for (std::size_t i = 0; i < f.size(); ++i) zusammen += (i ? "\t" : "") + f[i];
  fuzz::muss(zusammen == z, "Felder ergeben die Zeile");

  // The input's lines as the values of one event line, the way the helper writes it.
  const std::vector<std::string> werte{"seite", std::string(z.substr(0, z.size() / 2)), std::string(z.substr(z.size() / 2))};
  const std::string geschrieben = ScanProtokoll::zeile({werte[0], werte[1], werte[2]});
  fuzz::muss(!geschrieben.empty() && geschrieben.back() == '\n', "Zeile endet mit Zeilenumbruch");
  const std::string_view ohneEnde(geschrieben.data(), geschrieben.size() - 1);
  fuzz::muss(ohneEnde.find('\n') == std::string_view::npos, "eine Zeile");
  const auto gelesen = ScanProtokoll::felder(ohneEnde);
  fuzz::muss(gelesen.size() == 3, "drei Felder");
  for (std::size_t i = 0; i < 3; ++i) fuzz::muss(gelesen[i] == ScanProtokoll::feld(werte[i]), "Feld kommt an");

  if (ScanProtokoll::seitenName(z)) {
    const std::filesystem::path ordner = "/tmp/QuenorScan-X";
    const auto datei = (ordner / z).lexically_normal();
    fuzz::muss(datei.parent_path() == ordner && datei.filename() == z, "Seite bleibt im Scanordner");
  }
  (void)ScanProtokoll::quellenArt(z);
  return 0;
}
