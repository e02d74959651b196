#pragma once
// What the tray shows, decided in plain C++: the menu's entries, the tooltip's lines and whether
// the symbol shows "all connected". The widget (TraySymbol) only maps this to Qt. Texts are looked
// up in the active language when the model is built.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuenorKern/pairing/KopplungsAnzeige.h"

namespace pontivo {

enum class MenueAktion {
  keine,
  updateInstallieren,
  einstellungen,
  info,
  trennen,      // carries the KopplungEintrag
  entfernen,    // carries the KopplungEintrag
  neuKoppeln,   // carries the base text
  hinzufuegen,
  dateiZeigen,  // carries the file path
  testDruck,
  testScan,
  logOeffnen,
  beenden,
};

struct MenueEintrag {
  using Daten = std::variant<std::monostate, KopplungEintrag, std::string, std::filesystem::path>;

  bool trenner = false;
  std::string titel;  // plain text, not yet escaped for Qt
  bool aktiv = true;
  MenueAktion aktion = MenueAktion::keine;
  Daten daten;
  std::vector<MenueEintrag> unter;  // a submenu when not empty

  bool operator==(const MenueEintrag&) const = default;
};

// Everything the menu depends on, copied when it is about to open.
struct MenueStand {
  std::optional<std::string> aktualisiertAuf;  // version a self-update just installed
  std::optional<std::string> updateVersion;    // an offered update
  std::vector<KopplungsAnzeige> zeilen;
  bool manuelleServer = true;                  // "ManualServers" is not false
  std::vector<std::filesystem::path> letzteDateien;  // oldest first
  std::optional<std::string> kernFehler;             // why no jobs are served at all
  std::optional<std::string> programmWechsel;        // the program's file was replaced or removed
};

std::vector<MenueEintrag> statusMenue(const MenueStand& stand);

// The status text of one row: the run's state ("keyring not reachable" while its secret cannot be
// read), or "not paired" for a preset server.
std::string zeilenStatus(const KopplungsAnzeige& zeile);
// Connected only when there is at least one row and every row counts as connected; beside a
// pairing, an address typed first and never paired does not count.
bool alleVerbunden(const std::vector<KopplungsAnzeige>& zeilen);
// Product and version, one line per row (or "not paired"), then the latest activity, written
// with `uhrzeit`.
std::vector<std::string> tooltipZeilen(const std::vector<KopplungsAnzeige>& zeilen, const std::string& version,
                                       const std::function<std::string(Zeitpunkt)>& uhrzeit);
// Local time of day with seconds, in the user's locale.
std::string uhrzeitText(Zeitpunkt t);

// Remembers a saved file for the menu: appended, the oldest dropped beyond ten; no duplicate check.
void merkeDatei(std::vector<std::filesystem::path>& dateien, std::filesystem::path datei);

}  // namespace pontivo
