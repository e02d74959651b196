#pragma once
// Stores bytes in a folder under a safe name without ever replacing a file: a hidden temporary
// file (".sorvane-<UUID>.tmp", O_EXCL, fsynced) is moved to the final name with an exclusive
// rename (renameat2 RENAME_NOREPLACE, else link + unlink), counting " (2)", " (3)" ... while
// names are taken; the folder is fsynced after. Several threads or processes may store into one
// folder at once. No lock; the temporary file never remains.
#include <filesystem>
#include <string>
#include <string_view>

#include "QuenorKern/documents/AblageFehler.h"
#include "QuenorKern/documents/AblageOrdner.h"

namespace pontivo::PdfAblage {

// Stores `daten` in `ordner` as `name` + `endung` (".pdf", ".jpg") and gives the final file name.
// Throws AblageFehler.
std::string speichern(std::string_view daten, const std::filesystem::path& ordner,
                      std::string_view name, std::string_view endung);
inline std::string speichern(std::string_view daten, const AblageOrdner& ordner,
                             std::string_view name, std::string_view endung) {
  return speichern(daten, ordner.url, name, endung);
}

// The error for a failed write of the temporary file: a full disk or quota is datentraegerVoll.
AblageFehler schreibFehler(int fehlerNr);

}  // namespace pontivo::PdfAblage
