#pragma once
// Page work between scanner, preview, text recognition and the PDF tool: apply a page plan, turn
// one JPEG page, read an image's pixel size, map a job's language text to recognition languages,
// and shrink pages for a smaller upload. Stateless and in memory; any thread; nothing throws.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuenorKern/documents/SeitenPlan.h"

namespace pontivo::SeitenBearbeitung {

// One page per plan entry, in plan order. Pages without a turn keep their bytes. No value for an
// empty plan, an index out of range or used twice, an angle other than 0/90/180/270, or a page
// that cannot be turned.
std::optional<std::vector<std::string>> anwenden(const std::vector<SeitenPlan>& plan,
                                                 const std::vector<std::string>& auf);

// The page turned clockwise by a multiple of 90 degrees, re-encoded at quality 90 with the
// source's resolution (swapped for 90 and 270). The stored pixels are used as they are; any
// orientation tag is ignored.
std::optional<std::string> drehen(std::string_view jpeg, int grad);

// Width and height in pixels.
std::optional<std::pair<int, int>> groesse(std::string_view bild);

// Recognition language codes ("de-DE") for a job's text such as "deu+eng"; pieces that are no
// known language are skipped, duplicates stay.
std::vector<std::string> ocrSprachen(const std::optional<std::string>& text);

// The page shrunk so that its longer side is at most `maxSeite` pixels, encoded at `qualitaet`
// (1..100). Its resolution shrinks by the same factor (from the JPEG's own, else `dpi`), so the
// page keeps its physical size.
std::optional<std::string> verkleinern(std::string_view jpeg, int maxSeite, int qualitaet, double dpi);

}  // namespace pontivo::SeitenBearbeitung
