#pragma once
// The tag an agent and a helper program it starts must share: this build's version and number and
// the number of the protocol between the two. A helper announces it as its first line; an agent
// meeting a helper of another build (files replaced by an update while the old agent runs) ends it
// before reading anything else.
#include <optional>
#include <string>

#include "BuildInfo.h"
#include "QuenorGeraete/FremderText.h"
#include "QuenorGeraete/ScanProtokoll.h"

namespace pontivo::HelferKennung {

// The helper's first line: "kennung", then the tag.
inline constexpr const char* zeile = "kennung";

inline std::string fuer(int schnittstelle) {
  return std::string(build::version) + "+" + build::nummer + "/" + std::to_string(schnittstelle);
}

// The tag a helper's first line announces when it is not `erwartet` ("keine" for a line of
// another kind), cleaned and cut for the log; nothing when it is.
inline std::optional<std::string> fremd(const std::string& ersteZeile, const std::string& erwartet) {
  const auto f = ScanProtokoll::felder(ersteZeile);
  const std::string seine = f[0] == zeile && f.size() == 2 ? f[1] : "keine";
  if (seine == erwartet) return std::nullopt;
  return fremderText(seine);
}

}  // namespace pontivo::HelferKennung
