#pragma once
// A secret text (device secret, token). It has no stream operator and no implicit conversion, so
// it cannot end up in a log line by accident; the bytes are wiped when it is destroyed.
#include <string>
#include <string_view>
#include <utility>

namespace pontivo {

class Geheimnis {
 public:
  Geheimnis() = default;
  explicit Geheimnis(std::string wert) : wert_(std::move(wert)) {}
  Geheimnis(const Geheimnis&) = default;
  Geheimnis(Geheimnis&& o) noexcept : wert_(std::move(o.wert_)) { o.loeschen(); }
  Geheimnis& operator=(const Geheimnis& o) {
    if (this != &o) { loeschen(); wert_ = o.wert_; }
    return *this;
  }
  Geheimnis& operator=(Geheimnis&& o) noexcept {
    if (this != &o) { loeschen(); wert_ = std::move(o.wert_); o.loeschen(); }
    return *this;
  }
  ~Geheimnis() { loeschen(); }

  // The plain text, for the few places that must use it (signing, the secret store).
  std::string_view offenlegen() const noexcept { return wert_; }
  bool leer() const noexcept { return wert_.empty(); }
  friend bool operator==(const Geheimnis& a, const Geheimnis& b) { return a.wert_ == b.wert_; }

 private:
  void loeschen() noexcept;
  std::string wert_;
};

}  // namespace pontivo
