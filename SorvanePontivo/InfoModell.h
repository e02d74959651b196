#pragma once
// What the about window shows, decided in plain C++: product, version and build, the offered
// update with its button, the maker's contact data and websites, and the trademark note. Texts
// are looked up in the active language when the state is built.
#include <optional>
#include <string>
#include <vector>

namespace pontivo {

struct InfoVerweis {
  std::string text;
  std::string adresse;  // mailto:, tel: or https:
  bool operator==(const InfoVerweis&) const = default;
};

struct InfoStand {
  std::string titel;
  std::string produkt;
  std::string version;                    // "Version 1.0.0 (Build 1)"
  std::optional<std::string> update;      // "Neue Version verfügbar: 1.1.0" while an update is offered
  std::string updateKnopf;
  bool updateKnopfAktiv = false;          // an installer is there
  std::string hersteller;
  std::string kontakt;
  std::vector<InfoVerweis> kontakte;
  std::string webseiten;
  std::vector<InfoVerweis> seiten;
  std::string odoo;
  std::string schliessen;
  bool operator==(const InfoStand&) const = default;
};

// `angebot`: the offered version, if any; `installierbar`: an installer is there to start.
InfoStand infoStand(const std::string& version, const std::string& build, const std::optional<std::string>& angebot,
                    bool installierbar);

}  // namespace pontivo
