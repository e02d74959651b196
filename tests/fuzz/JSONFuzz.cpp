// The JSON parser. What it accepts, the writer writes and the parser reads back as an equal value,
// and writing that again gives the same bytes. The writer turns a bare scalar into "{}", so a
// scalar is checked inside a list (one level; a scalar always has room for it, a container that
// may already sit at the nesting bound is checked as it is).
#include "QuenorKern/config/JSONWert.h"
#include "Pruefen.h"

using namespace pontivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  const auto w = JSONWert::parse(fuzz::text(daten, groesse));
  if (!w) return 0;
  const bool behaelter = w->alsObjekt() || w->alsListe();
  const JSONWert wert = behaelter ? *w : JSONWert(JSONWert::Liste{*w});
  const std::string einmal = JSONSchreiber::daten(wert);
  const auto wieder = JSONWert::parse(einmal);
  fuzz::muss(wieder.has_value(), "geschriebenes JSON wird wieder gelesen");
  fuzz::muss(*wieder == wert, "wieder gelesen ist gleich");
  fuzz::muss(JSONSchreiber::daten(*wieder) == einmal, "zweites Schreiben gibt dieselben Bytes");
  return 0;
}
