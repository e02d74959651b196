#include "QuenorKern/update/UpdateFehler.h"

namespace pontivo {

namespace {

// A text value in double quotes; quotes, backslashes and line breaks escaped so a line stays one line.
std::string inAnfuehrung(const std::string& text) {
  std::string aus = "\"";
  for (char c : text) {
    switch (c) {
      case '"': aus += "\\\""; break;
      case '\\': aus += "\\\\"; break;
      case '\n': aus += "\\n"; break;
      case '\r': aus += "\\r"; break;
      case '\t': aus += "\\t"; break;
      default: aus.push_back(c);
    }
  }
  return aus + "\"";
}

}  // namespace

std::string UpdateFehler::textForm(UpdateFehlerArt art, const std::string& meldung, std::int64_t status) {
  switch (art) {
    case UpdateFehlerArt::netz: return "netz(" + inAnfuehrung(meldung) + ")";
    case UpdateFehlerArt::abgelehnt: return "abgelehnt(" + std::to_string(status) + ")";
    case UpdateFehlerArt::antwortUngueltig: return "antwortUngueltig";
    case UpdateFehlerArt::adresseNichtErlaubt: return "adresseNichtErlaubt";
    case UpdateFehlerArt::zuGross: return "zuGross";
    case UpdateFehlerArt::pruefsummeFalsch: return "pruefsummeFalsch";
  }
  return {};
}

}  // namespace pontivo
