#pragma once
// One paired server as this computer records it. A plain value; copied, never shared.
#include <optional>
#include <string>
#include <string_view>

#include "QuenorKern/config/JSONWert.h"

namespace pontivo {

struct KopplungEintrag {
  std::string base;        // normalised server address ("https://host[:port]")
  std::string geraetId;    // the device id the server gave us; integers arrive as decimal text
  std::string geraetName;  // the name under which the server knows this computer
  std::optional<std::string> anzeigename;  // only ever read from the list file

  // base + "/" + geraetId: the identity of a pairing (runs, list removal).
  std::string id() const;
  // Account of the device secret: the base's host (":" + port when the base names one) + "/" +
  // geraetId; the whole base when it has no host. Never fails.
  std::string schluesselbundKonto() const;
  // Key of the pairing's own files (job journal, outbox): depends only on base and device id.
  std::string dateiSchluessel() const;

  // {"base","geraetId","geraetName"} and "anzeigename" only when present.
  JSONWert json() const;
  // Nothing when a required key is missing or no string; other keys are ignored.
  static std::optional<KopplungEintrag> ausJSON(const JSONWert& wert);

  friend bool operator==(const KopplungEintrag&, const KopplungEintrag&) = default;
};

// The first 16 lower-case hex digits of SHA-256 over the UTF-8 bytes of a pairing id; names the
// files "auftragsjournal-<key>.jsonl" and "ausgangskorb-<key>.json".
std::string kopplungsDateiSchluessel(std::string_view kopplungsId);

}  // namespace pontivo
