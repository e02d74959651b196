/*
 * Chooses the offscreen platform when none of three environment variables has a value.
 */
#include "SorvanePontivo/Anzeige.h"

namespace pontivo {

std::optional<std::string> ohneAnzeigePlattform(const std::function<const char*(const char*)>& umgebung) {
  // A variable set to an empty text counts as unset.
  const auto gesetzt = [&](const char* name) {
    const char* wert = umgebung(name);
    return wert && *wert;
  };
  if (gesetzt("QT_QPA_PLATFORM") || gesetzt("DISPLAY") || gesetzt("WAYLAND_DISPLAY")) return std::nullopt;
  return "offscreen";
}

}  // namespace pontivo
