#pragma once
// A property-list value (dictionary, array, text, integer, real, boolean, date, data) with value
// semantics, read from and written to XML or binary property lists through libplist.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pontivo {

class PlistWert {
 public:
  using Dict = std::map<std::string, PlistWert>;
  using Array = std::vector<PlistWert>;
  struct Datum {  // seconds since 2001-01-01 00:00:00 UTC, as property lists count
    double sekunden = 0;
    bool operator==(const Datum&) const = default;
  };
  struct Daten {
    std::string bytes;
    bool operator==(const Daten&) const = default;
  };
  enum class Art { dict, array, text, ganz, zahl, boolean, datum, daten };

  PlistWert() : wert_(Dict{}) {}
  PlistWert(Dict d) : wert_(std::move(d)) {}
  PlistWert(Array a) : wert_(std::move(a)) {}
  PlistWert(std::string t) : wert_(std::move(t)) {}
  PlistWert(const char* t) : wert_(std::string(t)) {}
  PlistWert(std::int64_t g) : wert_(g) {}
  PlistWert(int g) : wert_(static_cast<std::int64_t>(g)) {}
  PlistWert(double z) : wert_(z) {}
  PlistWert(bool b) : wert_(b) {}
  PlistWert(Datum d) : wert_(d) {}
  PlistWert(Daten d) : wert_(std::move(d)) {}

  Art art() const { return static_cast<Art>(wert_.index()); }
  const Dict* alsDict() const { return std::get_if<Dict>(&wert_); }
  Dict* alsDict() { return std::get_if<Dict>(&wert_); }
  const Array* alsArray() const { return std::get_if<Array>(&wert_); }
  const std::string* alsText() const { return std::get_if<std::string>(&wert_); }
  const std::int64_t* alsGanz() const { return std::get_if<std::int64_t>(&wert_); }
  const double* alsZahl() const { return std::get_if<double>(&wert_); }
  const bool* alsBool() const { return std::get_if<bool>(&wert_); }
  const Datum* alsDatum() const { return std::get_if<Datum>(&wert_); }
  const Daten* alsDaten() const { return std::get_if<Daten>(&wert_); }

  bool operator==(const PlistWert&) const = default;

  // Bounds of a file that is read. A settings file is a few KB; the shape of a file is checked
  // against these before libplist sees it, because libplist expands every shared reference of a
  // binary list, recurses once per level and asserts on a text that holds U+0000.
  static constexpr std::size_t maxBytes = 1u << 20;
  static constexpr int maxTiefe = 128;             // levels below the top value
  static constexpr std::size_t maxWerte = 100000;  // values and keys, shared references expanded
  static constexpr std::size_t maxInhalt = 8u << 20;  // bytes of texts and data, expanded

  struct Lesung;
  // Either format. Refused: more than maxBytes, a text or key holding U+0000, nesting or
  // expansion beyond the bounds above, anything libplist cannot read, UID and other archive
  // types, a UTF-16 file, an integer that is malformed or does not fit in 64 bits (libplist would
  // silently read it as 0 or as its low bits; an XML integer beyond 64 bits becomes a real
  // instead), a malformed real, date or entity reference. Numbers and dates of XML, and dates of
  // both formats, are read exactly (libplist alone keeps dates only within 32 bits).
  static Lesung lesenMitGrund(std::string_view bytes);
  static std::optional<PlistWert> lesen(std::string_view bytes);
  // Dates are written to the second, with a fraction when they have one, so they read back
  // exactly; one that XML cannot hold (see xmlHindernis) is written as the nearest it can.
  std::string alsXml() const;
  // The first value alsXml cannot write unchanged ("<path>: <why>"); nothing when there is none.
  std::optional<std::string> xmlHindernis() const;
  std::string alsBinaer() const;

 private:
  std::variant<Dict, Array, std::string, std::int64_t, double, bool, Datum, Daten> wert_;
};

struct PlistWert::Lesung {
  std::optional<PlistWert> wert;
  std::string grund;  // why there is no value, in German for the display
};

inline std::optional<PlistWert> PlistWert::lesen(std::string_view bytes) {
  return lesenMitGrund(bytes).wert;
}

}  // namespace pontivo
