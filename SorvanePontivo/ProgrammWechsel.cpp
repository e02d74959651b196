/*
 * Tells from a symlink's target whether the program file behind it was replaced or removed, and
 * gives the text for it. Linux appends " (deleted)" to the target of a process's exe link once
 * that file is unlinked.
 */
#include "SorvanePontivo/ProgrammWechsel.h"

#include <system_error>

#include "QuenorKern/config/Texte.h"

namespace pontivo::ProgrammWechsel {

namespace {
constexpr std::string_view geloescht = " (deleted)";
}

Zustand beurteilen(const std::string& ziel) {
  if (!ziel.ends_with(geloescht)) return Zustand::unveraendert;
  std::error_code fehler;
  // For "/opt/x (deleted)" the path "/opt/x" is checked: a file there now means replaced, none
  // means removed.
  const std::filesystem::path pfad = ziel.substr(0, ziel.size() - geloescht.size());
  return std::filesystem::exists(pfad, fehler) ? Zustand::ersetzt : Zustand::entfernt;
}

Zustand eigener(const std::filesystem::path& link) {
  std::error_code fehler;
  const auto ziel = std::filesystem::read_symlink(link, fehler);
  // An unreadable link counts as unchanged, so no notice appears.
  return fehler ? Zustand::unveraendert : beurteilen(ziel.string());
}

std::string text(Zustand z) {
  switch (z) {
    case Zustand::ersetzt:
      return Texte::t("menu.programmErsetzt");
    case Zustand::entfernt:
      return Texte::t("menu.programmEntfernt");
    case Zustand::unveraendert:
      break;
  }
  return {};
}

}  // namespace pontivo::ProgrammWechsel
