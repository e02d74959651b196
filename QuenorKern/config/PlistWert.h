#pragma once
// A property-list value (dictionary, array, text, integer, real, boolean, date, data) with value
// semantics, read from XML or binary property lists through libplist (with our own reading of XML
// numbers, dates and references) and written as XML by our own writer.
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
    // The digits of the fraction as an XML file gave them ("123456789" of "…:59.123456789Z"), so
    // that the writer writes back the text it read; empty when there is none. Two dates are equal
    // when their instants are.
    std::string bruch;
    Datum() = default;
    explicit Datum(double s, std::string b = {}) : sekunden(s), bruch(std::move(b)) {}
    bool operator==(const Datum& d) const { return sekunden == d.sekunden; }
  };
  struct Daten {
    std::string bytes;
    bool operator==(const Daten&) const = default;
  };
  // An XML <integer> beyond 64 bits, kept as its text ("18446744073709551615", "-0x1…"): no
  // truth value, no number any reader here takes, written back as it stands.
  struct GrossGanz {
    std::string text;
    bool operator==(const GrossGanz&) const = default;
  };
  // An XML value the reader cannot take (a malformed number, date or reference): it costs only
  // itself. It stands where it was, so it wins and locks like a value of the wrong type, and the
  // writer writes back its element as it stood.
  struct Unlesbar {
    std::string element;  // "real", "date", …
    std::string roh;      // the element's content as it stood in the file
    std::string grund;    // why, in German for the display and the log
    bool operator==(const Unlesbar&) const = default;
  };
  enum class Art { dict, array, text, ganz, zahl, boolean, datum, daten, grossGanz, unlesbar };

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
  PlistWert(GrossGanz g) : wert_(std::move(g)) {}
  PlistWert(Unlesbar u) : wert_(std::move(u)) {}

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
  const GrossGanz* alsGrossGanz() const { return std::get_if<GrossGanz>(&wert_); }
  const Unlesbar* alsUnlesbar() const { return std::get_if<Unlesbar>(&wert_); }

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
  // types, a UTF-16 file, a binary integer that does not fit in 64 bits (libplist would keep its
  // low bits), an XML key with a malformed reference. Numbers and dates of XML, and dates of both
  // formats, are read exactly (libplist alone keeps dates only within 32 bits); an XML integer
  // beyond 64 bits is kept as its text; an XML number, date or text the reader cannot take
  // (malformed, beyond a double, not in the calendar, a malformed reference) costs only itself
  // and stays as `Unlesbar` (see unlesbare()).
  static Lesung lesenMitGrund(std::string_view bytes);
  static std::optional<PlistWert> lesen(std::string_view bytes);
  // In the forms lesen reads back as the same values (see PlistXmlSchreiber); a date XML cannot
  // hold (see xmlHindernis) is written as the nearest it can.
  std::string alsXml() const;
  // The first value alsXml cannot write unchanged ("<path>: <why>"); nothing when there is none.
  std::optional<std::string> xmlHindernis() const;
  std::string alsBinaer() const;

  // Every value below this one that the reader could not take, with its path ("Stand",
  // "Servers[1].Since") and why, in the order of the keys.
  struct Ignoriert {
    std::string pfad;
    std::string grund;
    bool operator==(const Ignoriert&) const = default;
  };
  std::vector<Ignoriert> unlesbare() const;

 private:
  std::variant<Dict, Array, std::string, std::int64_t, double, bool, Datum, Daten, GrossGanz, Unlesbar> wert_;
};

struct PlistWert::Lesung {
  std::optional<PlistWert> wert;
  std::string grund;  // why there is no value, in German for the display
};

inline std::optional<PlistWert> PlistWert::lesen(std::string_view bytes) {
  return lesenMitGrund(bytes).wert;
}

}  // namespace pontivo
