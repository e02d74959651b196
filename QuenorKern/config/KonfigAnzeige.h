#pragma once
// The effective configuration as plain text for support staff ("--show-config"): one line per
// known key with its value and level, then what is set but ignored. Deterministic; never fails.
#include <string>
#include <vector>

#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/config/PvConfig.h"

namespace pontivo::KonfigAnzeige {

// With `nurGesetzte`, rows of keys without a value are left out. After the rows: the preset
// servers in force and where each comes from, the state of every preset-server file that is
// present (`vorgabeDateien`, as PvConfig::pruefen gives them), then what is set but ignored: files,
// values the reader could not take ("<key> (<level>): <reason>"), values of the wrong type.
// Lines joined with "\n", no line break at the end.
std::string text(const Konfiguration& konfig, bool nurGesetzte,
                 const std::vector<PvConfig::Datei>& vorgabeDateien = {});
// Winning values of the wrong type or outside the allowed texts, in schema order (a value the
// reader could not take is named with the reader's reason instead, see Konfiguration::ignorierteWerte).
std::vector<std::string> ungueltige(const Konfiguration& konfig);
// Every settings file and preset-server file that is present but does not count, with the reason:
// "<path> (<level>): <reason>" and "<path>: <reason>". The agent logs them at start.
std::vector<std::string> ignorierteDateien(const Konfiguration& konfig, const std::vector<PvConfig::Datei>& vorgabeDateien);
// Every value that is set but ignored, with the file it stands in: "<path> (<level>): <key>:
// <reason>", first those the reader could not take, then the winning values of the wrong type.
// The agent logs them at start.
std::vector<std::string> ignorierteWerte(const Konfiguration& konfig);

// Pads with blanks or cuts to `breite` UTF-16 code units, never inside a surrogate pair or a
// UTF-8 sequence (a pair that does not fit is left out and the gap filled with a blank).
// Control characters and ill-formed bytes become U+FFFD so one value stays on one line.
std::string spalte(std::string_view text, std::size_t breite);
// A proxy address with its user information replaced by "[verborgen]".
std::string proxyVerborgen(std::string_view url);

}  // namespace pontivo::KonfigAnzeige
