#pragma once
// Failures of a component are thrown as Fehler<Art>, where Art is that component's small error enum.
// Catch where someone can act on them; parsers and lookups return std::optional instead.
#include <stdexcept>
#include <string>

namespace pontivo {

// A text inside an error's log form ("netz(\"...\")"): in double quotes, with quotes, backslashes
// and control characters escaped, so a server's text can never break or fake a log line.
std::string inAnfuehrung(const std::string& text);

template <class Art>
class Fehler : public std::runtime_error {
 public:
  Fehler(Art art, const std::string& detail = {}) : std::runtime_error(detail), art_(art) {}
  Art art() const noexcept { return art_; }

 private:
  Art art_;
};

}  // namespace pontivo
