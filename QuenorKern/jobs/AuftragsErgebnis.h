#pragma once
// The one result report of a job as a value, and its wire dictionary. A plain record; any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "QuenorKern/config/JSONWert.h"

namespace pontivo {

struct AuftragsErgebnis {
  std::string state = "fertig";  // "fertig" or "fehler"
  std::optional<std::string> code;
  std::optional<std::string> detail;
  std::optional<std::int64_t> seiten;
  std::optional<bool> gespeichert;
  std::optional<std::string> drucker;
  std::optional<std::int64_t> seitenGedruckt;
  std::optional<std::string> fach;
  std::optional<std::int64_t> dauerMs;
  std::optional<bool> ocr;

  bool operator==(const AuftragsErgebnis&) const = default;

  // state "fehler" with this code and detail, every other field absent.
  static AuftragsErgebnis fehler(std::string code, std::optional<std::string> detail = std::nullopt);

  // The wire object: "state" always, every other member only when present (never a null).
  JSONWert::Objekt json() const;
};

}  // namespace pontivo
