/*
 * Edits scanned JPEG pages in memory: turning and shrinking both read the header for the
 * resolution, decode the pixels, transform them and encode again, so each pass loses some quality.
 * A page plan goes through the same turn, but upright pages are copied byte for byte. The first
 * image step that fails ends the call with no value. The language lookup stands apart and touches
 * no image.
 */
#include "QuenorKern/documents/SeitenBearbeitung.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include "QuenorKern/documents/JpegBild.h"

namespace pontivo::SeitenBearbeitung {

std::optional<std::vector<std::string>> anwenden(const std::vector<SeitenPlan>& plan,
                                                 const std::vector<std::string>& auf) {
  if (plan.empty()) return std::nullopt;
  std::set<std::int64_t> benutzt;
  std::vector<std::string> ergebnis;
  ergebnis.reserve(plan.size());
  for (const auto& p : plan) {
    // Checked as a signed number before the cast below, where -1 would turn into a huge index.
    if (p.quelle < 0 || p.quelle >= static_cast<std::int64_t>(auf.size())) return std::nullopt;
    // Pages may be left out but not repeated: the plan 2, 0 over three pages simply drops page 1.
    if (!benutzt.insert(p.quelle).second) return std::nullopt;
    // The plan's constructor normalises angles, but its fields can be set afterwards, so a raw -90
    // can still arrive here.
    if (p.drehen != 0 && p.drehen != 90 && p.drehen != 180 && p.drehen != 270) return std::nullopt;
    const auto& seite = auf[static_cast<std::size_t>(p.quelle)];
    if (p.drehen == 0) {
      ergebnis.push_back(seite);
      continue;
    }
    auto gedreht = drehen(seite, static_cast<int>(p.drehen));
    if (!gedreht) return std::nullopt;
    ergebnis.push_back(std::move(*gedreht));
  }
  return ergebnis;
}

std::optional<std::string> drehen(std::string_view jpeg, int grad) {
  const auto kopf = JpegBild::kopf(jpeg);
  if (!kopf) return std::nullopt;
  auto bild = JpegBild::dekodieren(jpeg);
  if (!bild) return std::nullopt;
  auto gedreht = JpegBild::gedreht(*bild, grad);
  if (!gedreht) return std::nullopt;
  auto neu = JpegBild::kodieren(*gedreht, 90, 0);
  if (!neu) return std::nullopt;
  if (kopf->dpiX <= 0) return neu;
  // A page turned on its side keeps its physical size only with its resolutions swapped; JFIF
  // holds one pair, so the horizontal one of the result is written for both.
  const double dpi = (grad == 90 || grad == 270) ? kopf->dpiY : kopf->dpiX;
  // A page of 200 by 100 dpi turned by 90 degrees is written with 100.
  return JpegBild::mitDichte(*neu, dpi);
}

std::optional<std::pair<int, int>> groesse(std::string_view bild) {
  const auto k = JpegBild::kopf(bild);
  if (!k) return std::nullopt;
  return std::make_pair(k->breite, k->hoehe);
}

std::vector<std::string> ocrSprachen(const std::optional<std::string>& text) {
  static const std::array<std::pair<std::string_view, std::string_view>, 19> tabelle{{
      {"deu", "de-DE"}, {"ger", "de-DE"}, {"de", "de-DE"}, {"eng", "en-US"}, {"en", "en-US"},
      {"fra", "fr-FR"}, {"fre", "fr-FR"}, {"fr", "fr-FR"}, {"ita", "it-IT"}, {"it", "it-IT"},
      {"spa", "es-ES"}, {"es", "es-ES"}, {"por", "pt-BR"}, {"pt", "pt-BR"}, {"nld", "nl-NL"},
      {"dut", "nl-NL"}, {"nl", "nl-NL"}, {"pol", "pl-PL"}, {"pl", "pl-PL"},
  }};
  std::string klein = text.value_or("");
  // Only ASCII letters can match a key; other bytes stay as they are.
  for (char& c : klein) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> codes;
  std::size_t i = 0;
  while (i <= klein.size()) {
    const std::size_t ende = klein.find_first_of("+, ", i);
    // Neighbouring separators give an empty piece, which is skipped: "deu, eng" splits into "deu",
    // "" and "eng" and yields de-DE, en-US.
    const std::string_view stueck = std::string_view(klein).substr(i, ende == std::string::npos ? std::string::npos : ende - i);
    if (!stueck.empty()) {
      for (const auto& [schluessel, code] : tabelle) {
        if (schluessel == stueck) {
          codes.emplace_back(code);
          break;
        }
      }
    }
    if (ende == std::string::npos) break;
    i = ende + 1;
  }
  return codes;
}

std::optional<std::string> verkleinern(std::string_view jpeg, int maxSeite, int qualitaet, double dpi) {
  const auto kopf = JpegBild::kopf(jpeg);
  if (!kopf) return std::nullopt;
  auto bild = JpegBild::dekodieren(jpeg);
  if (!bild) return std::nullopt;
  const auto klein = JpegBild::verkleinert(*bild, maxSeite);
  const double quelle = kopf->dpiX > 0 ? kopf->dpiX : dpi;
  // Taken from the width actually reached, not from `maxSeite`: 2480 pixels at 300 dpi shrunk to
  // 1240 give 0.5 and thus 150 dpi.
  const double faktor = static_cast<double>(klein.breite) / bild->breite;
  return JpegBild::kodieren(klein, qualitaet, quelle > 0 ? quelle * faktor : 0);
}

}  // namespace pontivo::SeitenBearbeitung
