/*
 * Builds the table of known settings keys that the display and the value checks walk through.
 * formulare collects the form names, first the fixed ones and then those found in the sources, and
 * schluessel turns each into keys of its own between the general and the scan keys.
 */
#include "QuenorKern/config/KonfigSchema.h"

#include <algorithm>

#include "QuenorKern/config/FormularTypen.h"

namespace pontivo {

std::vector<KonfigSchluessel> KonfigSchema::schluessel(const std::vector<std::string>& formulare) {
  using A = KonfigTyp::Art;
  const KonfigTyp wahr{A::boolean, {}}, text{A::text, {}}, liste{A::liste, {}},
      ordner{A::ordner, {}};
  // The third field is display text only. The defaults in force are in the getters of
  // Konfiguration, for example `true` in autostart() for the "1" here, so both must change
  // together.
  std::vector<KonfigSchluessel> s = {
      {"Language", {A::auswahl, {"auto", "de", "en"}}, "auto"},
      {"Autostart", wahr, "1"},
      {"UpdateCheck", wahr, "1"},
      {"UpdateInstall", wahr, "1"},
      {"LogLevel", {A::auswahl, {"error", "info", "debug"}}, "info"},
      {"ProxyUrl", text, ""},
      {"AutoPairing", wahr, "1"},
      {"ManualServers", wahr, "1"},
      {"AllowedBaseUrls", liste, "(alle)"},
      {"OdooAddress", text, "(keine)"},
      {"Servers", liste, "(keine)"},
      {"SilentEnroll", wahr, "1"},
      {"RolloutKey", text, "", true},
      {"RawPrinters", liste, "(Namenserkennung: Zebra → zpl)"},
  };
  for (const auto& f : formulare) {
    const std::string p = "Print." + f + ".";
    // These three texts must match those in Konfiguration::druckAblage and modusAusText.
    s.push_back({p + "Mode", {A::auswahl, {"nur_drucken", "drucken_und_speichern", "nur_speichern"}},
                 "nur_drucken"});
    s.push_back({p + "Folder", ordner, ""});
    s.push_back({p + "SubfolderByDate", wahr, "0"});
    s.push_back({p + "Printer", text, ""});
  }
  s.push_back({"Scan.Copy", wahr, "0"});
  s.push_back({"Scan.Folder", ordner, ""});
  s.push_back({"Scan.OnlyLocal", wahr, "0"});
  s.push_back({"Scan.SinglePages", wahr, "0"});
  s.push_back({"Scan.DefaultScanner", text, ""});
  return s;
}

std::vector<std::string> KonfigSchema::formulare(const Konfiguration& konfig) {
  std::vector<std::string> aus(FormularTypen::fest.begin(), FormularTypen::fest.end());
  for (const auto& quelle : konfig.quellen()) {
    // wurzel() returns by value, so this copy has to outlive the loop: print points into it.
    const auto wurzel = quelle->wurzel();
    auto print = wurzel.find("Print");
    if (print == wurzel.end() || !print->second.alsDict()) continue;
    for (const auto& [name, wert] : *print->second.alsDict()) {  // keys ascending
      (void)wert;
      // A form named at several levels gets its rows only once, at the place where it was first
      // found.
      if (FormularTypen::gueltig(name) && std::find(aus.begin(), aus.end(), name) == aus.end())
        aus.push_back(name);
    }
  }
  return aus;
}

}  // namespace pontivo
