#pragma once
// One row of the pairings as the tray, its menu and the settings show them: a stored pairing with
// the state of its run, or a preset server that is not paired yet. A snapshot; rebuilt on every
// redraw.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/jobs/LaufZustand.h"
#include "QuenorKern/pairing/KopplungEintrag.h"

namespace pontivo {

struct KopplungsAnzeige {
  std::optional<KopplungEintrag> eintrag;  // absent for a preset server not yet paired
  std::string base;
  std::string name;
  bool verbunden = false;                  // the run counted as connected when the row was built
  LaufArt art = LaufArt::getrennt();       // getrennt when there is no run
  std::optional<Zeitpunkt> letzteAktivitaet;  // the run's last job, else its last good poll
  bool schluesselbundNichtErreichbar = false;  // the run waits for the keyring to answer
  // A preset server that is only the address the user typed first ("OdooAddress" at user level):
  // the user may remove it, and beside a pairing it does not count for the symbol.
  bool ersteAdresse = false;

  bool operator==(const KopplungsAnzeige&) const = default;
};

// What the rows need of a preset server.
struct AnzeigeVorgabe {
  std::string base;  // normalised
  std::string name;
  bool ersteAdresse = false;  // see KopplungsAnzeige
};

// The preset servers of the configuration as the rows take them. Only what the user typed
// ("OdooAddress" at user level) counts as a first address that may go again; what a profile or
// an administrator set stays.
std::vector<AnzeigeVorgabe> anzeigeVorgaben(const Konfiguration& konfig);

// The rows: one per entry in list order with the state of its run (`zustand` gives the run's
// state copy by pairing id, nothing when the pairing has no run), then one per preset server whose
// base no entry has. Base comparisons are exact. Pure; no locks, no input or output.
std::vector<KopplungsAnzeige> anzeigeZeilen(const std::vector<KopplungEintrag>& eintraege,
                                            const std::function<std::optional<LaufZustand>(const std::string& id)>& zustand,
                                            const std::vector<AnzeigeVorgabe>& vorgaben, Zeitpunkt jetzt);

}  // namespace pontivo
