#pragma once
// Failures of a component are thrown as Fehler<Art>, where Art is that component's small error enum.
// Catch where someone can act on them; parsers and lookups return std::optional instead.
#include <stdexcept>
#include <string>

namespace pontivo {

template <class Art>
class Fehler : public std::runtime_error {
 public:
  Fehler(Art art, const std::string& detail = {}) : std::runtime_error(detail), art_(art) {}
  Art art() const noexcept { return art_; }

 private:
  Art art_;
};

}  // namespace pontivo
