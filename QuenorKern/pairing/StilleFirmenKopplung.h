#pragma once
// Silent pairing of a company computer: a rollout key from a managed profile is exchanged for a
// device identity and secret in one request, without dialog or browser. The key is sent only in
// the request body; it is never logged, shown or stored here.
//
// The adoption of the result (secret, list entry, run) belongs to the central object, which
// passes it in as `uebernehmen`. Blocking; any thread; keeps no state between calls.
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/odoo/HTTPTransport.h"
#include "QuenorKern/pairing/KopplungsAblauf.h"
#include "QuenorKern/pairing/KopplungsListe.h"

namespace pontivo {

// May this address be paired? It must normalise (https only) and, when "AllowedBaseUrls" names
// servers, be one of them.
bool kopplungsAdresseErlaubt(const Konfiguration& konfig, std::string_view adresse);

struct StilleKopplungErgebnis {
  enum class Art { gekoppelt, abgelehnt, nichtMoeglich };
  Art art = Art::nichtMoeglich;
  KopplungEintrag eintrag;  // gekoppelt
  std::string code;         // abgelehnt
  bool operator==(const StilleKopplungErgebnis&) const = default;
};

class StilleFirmenKopplung {
 public:
  struct Umgebung {
    const Konfiguration& konfig;
    const KopplungsListe& liste;
    std::shared_ptr<HTTPTransport> transport;
    std::string appVersion;
    Journal& journal;
    std::string rechnerName;  // the computer's name, "Computer" when empty
    std::string loginName;
    // Stores secret and entry and starts the run; false when the secret could not be stored.
    std::function<bool(const KopplungsErgebnis&)> uebernehmen;
    // Whether a secret can be stored now; asked before the server registers a device.
    std::function<bool()> schluesselbundBereit;
  };

  explicit StilleFirmenKopplung(Umgebung u) : u_(std::move(u)) {}
  StilleKopplungErgebnis koppeln(std::string_view adresse, std::stop_token stopp) const;

 private:
  Umgebung u_;
};

}  // namespace pontivo
