#pragma once
// A JSON value with value semantics, its strict parser and the one writer every request body and
// state file goes through. All functions are reentrant and never throw on any input.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pontivo {

// A container or text kept on the heap, so that a value is two words whatever its case: a list of
// millions of numbers then takes a small multiple of its JSON text. Empty holds no allocation and
// reads as an empty T. Copies are deep. A value read holds at most 32 bytes per byte of its text;
// one-element lists or objects nested to the depth bound come nearest (two blocks of 32 bytes per
// "[]", 160 bytes per `{"":}`).
template <class T>
class JSONKasten {
 public:
  JSONKasten() = default;
  explicit JSONKasten(T w) : p_(w.empty() ? nullptr : std::make_unique<T>(std::move(w))) {}
  JSONKasten(const JSONKasten& o) : p_(o.p_ && !o.p_->empty() ? std::make_unique<T>(*o.p_) : nullptr) {}
  JSONKasten(JSONKasten&&) noexcept = default;
  JSONKasten& operator=(const JSONKasten& o) {
    if (this != &o) p_ = o.p_ && !o.p_->empty() ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  JSONKasten& operator=(JSONKasten&&) noexcept = default;

  const T& lesen() const {
    static const T leer;
    return p_ ? *p_ : leer;
  }
  T& aendern() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }

 private:
  std::unique_ptr<T> p_;
};

class JSONWert {
 public:
  using Objekt = std::map<std::string, JSONWert>;
  using Liste = std::vector<JSONWert>;
  struct Null {
    bool operator==(const Null&) const = default;
  };
  enum class Art { objekt, liste, text, ganz, zahl, boolean, null };

  JSONWert() : wert_(Null{}) {}
  JSONWert(Objekt o) : wert_(JSONKasten<Objekt>(std::move(o))) {}
  JSONWert(Liste l) : wert_(JSONKasten<Liste>(std::move(l))) {}
  JSONWert(std::string t) : wert_(JSONKasten<std::string>(std::move(t))) {}
  JSONWert(std::string_view t) : wert_(JSONKasten<std::string>(std::string(t))) {}
  JSONWert(const char* t) : wert_(JSONKasten<std::string>(std::string(t))) {}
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

  const std::string* alsText() const { return gelesen<std::string>(); }
  const Objekt* alsObjekt() const { return gelesen<Objekt>(); }
  const Liste* alsListe() const { return gelesen<Liste>(); }
  Objekt* alsObjekt() { return geaendert<Objekt>(); }
  Liste* alsListe() { return geaendert<Liste>(); }

  // Same case and equal payload; texts compare by canonical equivalence (NFC), 0.0 == -0.0, NaN != NaN.
  friend bool operator==(const JSONWert& a, const JSONWert& b);

 private:
  template <class T>
  const T* gelesen() const {
    const auto* k = std::get_if<JSONKasten<T>>(&wert_);
    return k ? &k->lesen() : nullptr;
  }
  template <class T>
  T* geaendert() {
    auto* k = std::get_if<JSONKasten<T>>(&wert_);
    return k ? &k->aendern() : nullptr;
  }

  // In the order of Art.
  std::variant<JSONKasten<Objekt>, JSONKasten<Liste>, JSONKasten<std::string>, std::int64_t, double, bool, Null>
      wert_;
};

// Compact UTF-8 text, keys sorted, "/" unescaped. Only a top-level value that is neither an object
// nor a list gives "{}"; invalid UTF-8 in a text becomes U+FFFD, a non-finite number null.
namespace JSONSchreiber {
std::string daten(const JSONWert& wert);
}

}  // namespace pontivo
