#pragma once
// The first steps of an interactive pairing, before any flow exists: ask for the address when none
// is given, normalise it (https only), check it against the allowed addresses, have a typed
// address confirmed, and remember the first server typed on a computer without pairings and
// without preset servers, whatever its pairing does afterwards: the next start offers it again,
// and the user may remove it in the settings. GUI thread (modal dialogs).
#include <functional>
#include <optional>
#include <string>

namespace pontivo {

class AutoKopplungsMerker;
class Dialoge;
class Konfiguration;
class KopplungsListe;

struct KopplungsAdressUmgebung {
  Konfiguration& konfig;
  const KopplungsListe& liste;
  AutoKopplungsMerker& merker;
  Dialoge& dialoge;
  // Whether a normalised address may be paired (the allowed-address rule of the core).
  std::function<bool(const std::string& base)> adresseErlaubt;
};

struct KopplungsZiel {
  std::string base;  // normalised
  bool ersterServer = false;  // typed as the first server here, and remembered
  bool operator==(const KopplungsZiel&) const = default;
};

// The address to pair with, or nothing: cancelled or declined (silently), or not valid or not
// allowed (the user was shown why). An address handed in is neither confirmed nor the first
// server. Writes only the first server (erstenServerMerken).
std::optional<KopplungsZiel> kopplungsAdresse(const std::optional<std::string>& base, KopplungsAdressUmgebung& u);
// "OdooAddress" at user level (a managed level that locks it is ignored; any other failure is
// logged in the application's log) and the auto-pairing mark.
void erstenServerMerken(const std::string& base, KopplungsAdressUmgebung& u);

}  // namespace pontivo
