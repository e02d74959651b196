#pragma once
// Turns the configured folder of a document type or of scans into an opened storage folder: the
// path expanded ("~", $NAME, ${NAME}), with a year/month subfolder when configured. Reads the
// configuration on every call. Security-scoped bookmarks do not exist on Linux: the bookmark keys
// count as absent, so with `nurLesezeichen` no folder is ever usable.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/documents/AblageOrdner.h"

namespace pontivo {

class OrdnerAufloeser {
 public:
  OrdnerAufloeser(std::shared_ptr<const Konfiguration> konfig, bool nurLesezeichen);

  // Nothing when the path key holds no non-empty text (or, with nurLesezeichen, always). Date
  // subfolders are created with missing parents; a failure there shows when storing.
  std::optional<AblageOrdner> oeffnen(std::string_view pfadSchluessel,
                                      std::string_view lesezeichenSchluessel,
                                      bool unterordnerNachDatum,
                                      std::chrono::system_clock::time_point jetzt) const;
  // "Print.<form>.Folder" with the form's SubfolderByDate.
  std::optional<AblageOrdner> druckOrdner(std::string_view formular,
                                          std::chrono::system_clock::time_point jetzt) const;
  // "Scan.Folder" with "Scan.SubfolderByDate".
  std::optional<AblageOrdner> scanOrdner(std::chrono::system_clock::time_point jetzt) const;

  // There are no bookmarks on Linux: always nothing.
  static std::optional<std::string> lesezeichen(const std::filesystem::path& fuer);

 private:
  std::shared_ptr<const Konfiguration> konfig_;
  bool nurLesezeichen_;
};

}  // namespace pontivo
