#pragma once
// How the user interface stores one setting: at user level through the settings writer. A key a
// managed level locks is refused without a word (the views keep such keys from being edited);
// every other failure is logged with the key and its reason, and the reason goes back to the
// caller, who shows it where the change was made.
#include <optional>
#include <string>
#include <string_view>

#include "QuenorKern/config/PlistWert.h"

namespace pontivo {

class Journal;
class Konfiguration;

// A change the settings store did not keep.
struct NichtGespeichert {
  std::string schluessel;
  std::string grund;
  bool operator==(const NichtGespeichert&) const = default;
};

// `wert` nothing removes the key. The reason when it was not stored (logged at FEHLER as
// "Einstellung <key> nicht gespeichert: <reason>"); nothing when it was, or when a managed level
// locks the key. Never throws.
std::optional<std::string> einstellungSpeichern(Konfiguration& konfig, std::string_view schluessel,
                                                std::optional<PlistWert> wert, Journal& journal);

}  // namespace pontivo
