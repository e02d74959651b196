#pragma once
// The known settings keys with their type and the text shown for their default. Stateless.
#include <string>
#include <vector>

#include "QuenorKern/config/Konfiguration.h"

namespace pontivo {

struct KonfigTyp {
  enum class Art { auswahl, boolean, text, liste, ordner };
  Art art;
  std::vector<std::string> erlaubt;  // the allowed texts of `auswahl`, in order
  bool operator==(const KonfigTyp&) const = default;
};

struct KonfigSchluessel {
  std::string pfad;
  KonfigTyp typ;
  std::string standard;  // empty: "(leer)" is shown
  bool geheim = false;   // never shown, only "gesetzt"
};

namespace KonfigSchema {
// The keys in display order, with four rows per form.
std::vector<KonfigSchluessel> schluessel(const std::vector<std::string>& formulare);
// The fixed forms, then per source in level order the sorted valid names under "Print" not yet
// listed. Reads the sources anew, not from the snapshot.
std::vector<std::string> formulare(const Konfiguration& konfig);
}  // namespace KonfigSchema

}  // namespace pontivo
