#pragma once
// The first steps of an interactive pairing, before any flow exists: ask for the address when none
// is given, normalise it (https only), check it against the allowed addresses, have a typed
// address confirmed, and remember the first server typed on a computer without pairings and
// without preset servers. GUI thread (modal dialogs).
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

// The normalised address to pair with, or nothing: cancelled or declined (silently), or not valid
// or not allowed (the user was shown why). An address handed in is neither confirmed nor
// remembered.
std::optional<std::string> kopplungsAdresse(const std::optional<std::string>& base, KopplungsAdressUmgebung& u);

}  // namespace pontivo
