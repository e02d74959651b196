#pragma once
// A property list written as XML by our own code, in the forms our reader (PlistXmlText) reads
// back as the same values: integers beyond 64 bits with their digits, reals in the shortest form
// that reads back (the sign of -0 kept), dates with the fraction's digits as they were read and
// years of up to eight digits, control characters of texts and keys as character references
// (XML 1.0 has no place for them raw), and a value the reader could not take as its element
// stood. One value per line, indented by tabs.
#include <optional>
#include <string>
#include <string_view>

#include "QuenorKern/config/PlistWert.h"

namespace pontivo::plistxml {

// "YYYY-MM-DDThh:mm:ss[.fraction]Z" for `sekunden`, with the fraction's digits `bruch` when they
// still name this instant, else the shortest that does. Nothing when XML cannot hold it (not
// finite, a year beyond eight digits, or a fraction that does not read back, as one a hair
// below 0).
std::optional<std::string> datumText(double sekunden, std::string_view bruch = {});

// The first value below `wert` that XML cannot hold unchanged, "<path>: <why>"; nothing when
// there is none.
std::optional<std::string> hindernis(const PlistWert& wert);

// `wert` as an XML property list. A value `hindernis` names is written as the nearest it can.
std::string schreiben(const PlistWert& wert);

}  // namespace pontivo::plistxml
