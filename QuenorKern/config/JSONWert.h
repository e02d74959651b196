#pragma once
// A JSON value with value semantics, its strict parser and the one writer every request body and
// state file goes through. All functions are reentrant and never throw on any input.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pontivo {

class JSONWert {
 public:
  using Objekt = std::map<std::string, JSONWert>;
  using Liste = std::vector<JSONWert>;
  struct Null {
    bool operator==(const Null&) const = default;
  };
  enum class Art { objekt, liste, text, ganz, zahl, boolean, null };

  JSONWert() : wert_(Null{}) {}
  JSONWert(Objekt o) : wert_(std::move(o)) {}
  JSONWert(Liste l) : wert_(std::move(l)) {}
  JSONWert(std::string t) : wert_(std::move(t)) {}
  JSONWert(std::string_view t) : wert_(std::string(t)) {}
  JSONWert(const char* t) : wert_(std::string(t)) {}
  JSONWert(std::int64_t g) : wert_(g) {}
  JSONWert(int g) : wert_(static_cast<std::int64_t>(g)) {}
  JSONWert(double z) : wert_(z) {}
  JSONWert(bool b) : wert_(b) {}
  JSONWert(Null) : wert_(Null{}) {}
  JSONWert(std::nullptr_t) : wert_(Null{}) {}

  // Strict: nesting at most 64, nothing after the value, UTF-8 validated. No value on any fault.
  static std::optional<JSONWert> parse(std::string_view bytes);

  Art art() const { return static_cast<Art>(wert_.index()); }

  // Member of an object; nothing when absent or when this is no object.
  std::optional<JSONWert> operator[](std::string_view schluessel) const;
  // Pointer form of the lookup, without copying.
  const JSONWert* finde(std::string_view schluessel) const;

  // The payload when the value is of that case; no conversion between cases.
  std::optional<std::string> textWert() const;
  std::optional<std::int64_t> ganzWert() const;
  std::optional<double> zahlWert() const;
  std::optional<bool> boolWert() const;
  std::optional<Liste> listeWert() const;
  std::optional<Objekt> objektWert() const;

  const std::string* alsText() const { return std::get_if<std::string>(&wert_); }
  const Objekt* alsObjekt() const { return std::get_if<Objekt>(&wert_); }
  const Liste* alsListe() const { return std::get_if<Liste>(&wert_); }
  Objekt* alsObjekt() { return std::get_if<Objekt>(&wert_); }
  Liste* alsListe() { return std::get_if<Liste>(&wert_); }

  // Same case and equal payload; texts compare by canonical equivalence (NFC), 0.0 == -0.0, NaN != NaN.
  friend bool operator==(const JSONWert& a, const JSONWert& b);

 private:
  std::variant<Objekt, Liste, std::string, std::int64_t, double, bool, Null> wert_;
};

// Compact UTF-8 text, keys sorted, "/" unescaped. Only a top-level value that is neither an object
// nor a list gives "{}"; invalid UTF-8 in a text becomes U+FFFD, a non-finite number null.
namespace JSONSchreiber {
std::string daten(const JSONWert& wert);
}

}  // namespace pontivo
