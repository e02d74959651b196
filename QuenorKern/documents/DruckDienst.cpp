/*
 * Supplies the fallbacks that let a print service implement just the listing and the plain print,
 * and the service for a machine without printers. The drucken overloads form a chain: the one with
 * options drops them and calls the one with a title, which drops that and calls the plain one.
 * Each call is virtual, so the chain ends at the richest overload the implementer provides.
 */
#include "QuenorKern/documents/DruckDienst.h"

namespace pontivo {

// The match is exact and case-sensitive. The list is a temporary owned by the loop, so the hit can
// be moved out of it.
std::optional<DruckerInfo> DruckDienst::druckerNamens(const std::string& name, std::stop_token stopp) {
  for (auto& d : drucker(stopp))
    if (d.name == name) return std::move(d);
  return std::nullopt;
}

std::optional<std::string> DruckDienst::drucken(const std::filesystem::path& pdf,
                                                const std::optional<std::string>& drucker,
                                                int kopien, std::optional<bool> duplex,
                                                const std::string&, std::stop_token stopp) {
  // The stop token as fifth argument selects the plain overload, which returns nothing; hence no
  // job id below.
  drucken(pdf, drucker, kopien, duplex, stopp);
  return std::nullopt;
}

std::optional<std::string> DruckDienst::drucken(const std::filesystem::path& pdf,
                                                const std::optional<std::string>& drucker,
                                                int kopien, std::optional<bool> duplex,
                                                const std::string& titel, const DruckOptionen&,
                                                std::stop_token stopp) {
  return drucken(pdf, drucker, kopien, duplex, titel, stopp);
}

// Throws instead of ignoring the data, so the caller learns that nothing was printed.
std::optional<std::string> DruckDienst::rohdrucken(const std::string&, const std::string&,
                                                   const std::string&, std::stop_token) {
  throw GeraeteFehler(GeraeteFehlerArt::rohdruckNichtUnterstuetzt);
}

// With an empty list the inherited druckerNamens finds no printer either.
std::vector<DruckerInfo> KeinDruckDienst::drucker(std::stop_token) { return {}; }

void KeinDruckDienst::drucken(const std::filesystem::path&, const std::optional<std::string>&, int,
                              std::optional<bool>, std::stop_token) {
  throw GeraeteFehler(GeraeteFehlerArt::keinDrucker);
}

std::optional<std::string> KeinDruckDienst::drucken(const std::filesystem::path&,
                                                    const std::optional<std::string>&, int,
                                                    std::optional<bool>, const std::string&,
                                                    std::stop_token) {
  throw GeraeteFehler(GeraeteFehlerArt::keinDrucker);
}

std::optional<std::string> KeinDruckDienst::drucken(const std::filesystem::path&,
                                                    const std::optional<std::string>&, int,
                                                    std::optional<bool>, const std::string&,
                                                    const DruckOptionen&, std::stop_token) {
  throw GeraeteFehler(GeraeteFehlerArt::keinDrucker);
}

}  // namespace pontivo
