// Any input: the parser must not crash or read out of bounds, and what it accepts must write and
// read back to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "QuenorKern/config/JSONWert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  using namespace pontivo;
  const auto w = JSONWert::parse(std::string_view(reinterpret_cast<const char*>(daten), groesse));
  if (!w) return 0;
  const std::string einmal = JSONSchreiber::daten(JSONWert::Liste{*w});
  const auto wieder = JSONWert::parse(einmal);
  if (!wieder || JSONSchreiber::daten(*wieder) != einmal) std::abort();
  return 0;
}
