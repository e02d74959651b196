/*
 * Settles a printer's raw languages in two stages: a configuration entry under its name decides
 * alone, and only a printer without one is judged by fragments of its name.
 */
#include "QuenorKern/documents/Rohsprache.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace pontivo::Rohsprache {
namespace {

std::string klein(std::string_view s) {
  std::string aus(s);
  std::transform(aus.begin(), aus.end(), aus.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return aus;
}

}  // namespace

const std::set<std::string>& bekannt() {
  static const std::set<std::string> menge{"zpl", "escpos"};
  return menge;
}

std::vector<std::string> fuer(const std::string& drucker, const std::optional<RohdruckKonfig>& konfig) {
  if (konfig) {
    if (auto it = konfig->find(drucker); it != konfig->end()) {
      std::vector<std::string> aus;
      // Lower-casing comes first because the known set holds lower-case names: "ZPL" is kept as
      // "zpl", and a name listed twice stays twice.
      for (const auto& name : it->second)
        if (auto k = klein(name); bekannt().contains(k)) aus.push_back(std::move(k));
      return aus;
    }
  }
  static constexpr std::array<std::string_view, 8> etikettDrucker{
      "zebra", "zpl", "zt4", "zd4", "zd6", "gk420", "gx420", "gc420"};
  const std::string name = klein(drucker);
  for (auto teil : etikettDrucker)
    if (name.find(teil) != std::string::npos) return {"zpl"};
  return {};
}

}  // namespace pontivo::Rohsprache
