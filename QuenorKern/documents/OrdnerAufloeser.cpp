/*
 * Looks up a folder path in the configuration, expands it against a snapshot of the process
 * environment and can append year and month. The print and scan entry points build the keys and
 * read the date switch, then both end in oeffnen, which does the work. The folder it returns
 * carries an empty callback, as a plain path holds nothing to release.
 */
#include "QuenorKern/documents/OrdnerAufloeser.h"

#include <time.h>

#include <cstdio>
#include <map>
#include <system_error>

extern char** environ;

namespace pontivo {
namespace {

std::map<std::string, std::string> umgebung() {
  std::map<std::string, std::string> aus;
  // environ itself can be null, for instance after clearenv.
  for (char** e = environ; e && *e; ++e) {
    std::string_view v(*e);
    auto gleich = v.find('=');
    // Only the first '=' splits, so "A=b=c" gives A the value "b=c"; an entry without one is
    // skipped, and of duplicate names emplace keeps the first.
    if (gleich != std::string_view::npos) aus.emplace(v.substr(0, gleich), v.substr(gleich + 1));
  }
  return aus;
}

}  // namespace

OrdnerAufloeser::OrdnerAufloeser(std::shared_ptr<const Konfiguration> konfig, bool nurLesezeichen)
    : konfig_(std::move(konfig)), nurLesezeichen_(nurLesezeichen) {}

std::optional<AblageOrdner> OrdnerAufloeser::oeffnen(std::string_view pfadSchluessel,
                                                     std::string_view,
                                                     bool unterordnerNachDatum,
                                                     std::chrono::system_clock::time_point jetzt) const {
  auto treffer = konfig_->treffer(pfadSchluessel);
  if (!treffer || !treffer->wert.alsText() || treffer->wert.alsText()->empty()) return std::nullopt;
  // Only bookmarked folders would do, and there are none here.
  if (nurLesezeichen_) return std::nullopt;
  std::filesystem::path ordner = Konfiguration::ordnerAufloesen(*treffer->wert.alsText(), umgebung());
  if (unterordnerNachDatum) {
    const std::time_t t = std::chrono::system_clock::to_time_t(jetzt);
    std::tm lokal{};
    ::localtime_r(&t, &lokal);
    char monat[16];
    // tm_mon counts from 0 and tm_year from 1900: March 2025 arrives as 2 and 125 and yields
    // 2025/03, in local time.
    std::snprintf(monat, sizeof monat, "%02d", lokal.tm_mon + 1);
    ordner = ordner / std::to_string(lokal.tm_year + 1900) / monat;
    std::error_code ec;
    std::filesystem::create_directories(ordner, ec);  // a failure shows when storing
  }
  return AblageOrdner{ordner, [] {}};
}

std::optional<AblageOrdner> OrdnerAufloeser::druckOrdner(std::string_view formular,
                                                         std::chrono::system_clock::time_point jetzt) const {
  const std::string f(formular);
  return oeffnen("Print." + f + ".Folder", "Print." + f + ".FolderBookmark",
                 konfig_->druckAblage(formular).unterordnerNachDatum, jetzt);
}

std::optional<AblageOrdner> OrdnerAufloeser::scanOrdner(std::chrono::system_clock::time_point jetzt) const {
  // A missing switch counts as off: scans then go straight into the configured folder.
  auto datum = konfig_->boolWert("Scan.SubfolderByDate");
  return oeffnen("Scan.Folder", "Scan.FolderBookmark", datum && datum->wert, jetzt);
}

std::optional<std::string> OrdnerAufloeser::lesezeichen(const std::filesystem::path&) {
  return std::nullopt;
}

}  // namespace pontivo
