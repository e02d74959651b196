#pragma once
// Which raw printer languages the system knows and which of them one printer speaks. Pure
// functions; the constant set is built once and then only read.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pontivo {

// Printer name to configured language names, as the "RawPrinters" setting gives it.
using RohdruckKonfig = std::map<std::string, std::vector<std::string>>;

namespace Rohsprache {

// Exactly {"zpl", "escpos"}.
const std::set<std::string>& bekannt();

// The configured languages of `drucker` (exact name match; unknown names dropped, the rest lower
// case and in order; final even when empty), else "zpl" when the name looks like a label printer.
std::vector<std::string> fuer(const std::string& drucker, const std::optional<RohdruckKonfig>& konfig);

}  // namespace Rohsprache
}  // namespace pontivo
