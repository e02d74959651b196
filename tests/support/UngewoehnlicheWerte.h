#pragma once
// Managed profiles as administrators write them: "ManualServers" locked off, one server, a rollout
// key, and one more key ("Stand") whose value has an unusual form. The previous reader read every
// one of these files; each is still read with its locks, the unusual value either read as before
// or ignored by itself with its reason.
#include <optional>
#include <string>
#include <vector>

#include "QuenorKern/config/PlistWert.h"

namespace pontivo::test::UngewoehnlicheWerte {

inline const std::string kServer = "https://odoo.beispiel-firma.de";
inline const std::string kRolloutKey = "rk-7f3a-geheim";

inline std::string profil(const std::string& stand) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>ManualServers</key>\n\t<false/>\n"
         "\t<key>Servers</key>\n\t<array><dict><key>BaseUrl</key><string>" + kServer +
         "</string><key>Name</key><string>Firma</string></dict></array>\n"
         "\t<key>RolloutKey</key>\n\t<string>" + kRolloutKey + "</string>\n"
         "\t<key>Stand</key>\n\t" + stand + "\n</dict>\n</plist>\n";
}

struct Fall {
  std::string stand;                // the value of "Stand" as XML
  std::optional<PlistWert> wert;    // as read; nothing: ignored
  std::string grund;                // why it is ignored
};

inline std::vector<Fall> alle() {
  using D = PlistWert::Datum;
  return {
      {"<date>2026-01-05</date>", PlistWert(D{789264000.0}), ""},
      {"<date>2026-01-05T10:00Z</date>", PlistWert(D{789300000.0}), ""},
      {"<date>2026-01-05T10:00:00Z<!-- Stand --></date>", PlistWert(D{789300000.0}), ""},
      {"<real><![CDATA[1.5]]></real>", PlistWert(1.5), ""},
      {"<integer>18446744073709551615</integer>", PlistWert(PlistWert::GrossGanz{"18446744073709551615"}), ""},
      {"<real>1,5</real>", std::nullopt, "<real> nicht lesbar: \"1,5\""},
      {"<real>1e400</real>", std::nullopt, "<real> nicht lesbar: \"1e400\""},
      {"<date>2026-02-30T10:00:00Z</date>", std::nullopt, "<date> nicht lesbar: \"2026-02-30T10:00:00Z\""},
      {"<string>Stand &amp Version</string>", std::nullopt, "<string> nicht lesbar: \"Stand &amp Version\""},
  };
}

}  // namespace pontivo::test::UngewoehnlicheWerte
