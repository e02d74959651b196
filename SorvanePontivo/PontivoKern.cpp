/*
 * Builds the application's core from the parts start-up hands over and translates between its
 * types and those of the user interface. The support folder is secured first, since the stores for
 * pairings, open pairings and jobs are all placed inside it. Most calls are then passed straight
 * on; the ones written out here add something, such as a time limit for stopping, a check of the
 * keyring or a reduced result. The connection for the pairing windows shares ownership of the core
 * instead of pointing to this adapter.
 */
#include "SorvanePontivo/PontivoKern.h"

#include "QuenorKern/jobs/AuftragsWege.h"
#include "QuenorKern/jobs/TempDruckDatei.h"
#include "QuenorKern/odoo/Adresse.h"
#include "QuenorKern/pairing/GeraeteName.h"

namespace pontivo {

std::unique_ptr<AnwendungsKern> PontivoKern::erstellen(const KernBauteile& t) {
  Journal& journal = *t.journal;
  // A folder of ours is narrowed to 0700; anything else throws with the reason, which the
  // application shows.
  const std::filesystem::path ordner = privatenOrdnerSichern(t.supportOrdner);
  Pontivo::Dienste d;
  d.konfig = t.konfig;
  d.transport = t.transport;
  d.secrets = t.secrets;
  d.liste = std::make_shared<KopplungsListe>(ordner / "kopplungen.json");
  d.druck = t.druck;
  d.scan = t.scan;
  d.appVersion = t.version;
  d.updateOrdner = t.updateOrdner;
  d.jtiDatei = ordner / "auftraege.json";
  d.offene = std::make_shared<OffeneKopplungen>(ordner / "offene-kopplungen.json", std::make_shared<SystemUhr>());
  d.autoKopplung = std::make_shared<AutoKopplungsMerker>(ordner / "autokopplung.json");
  d.sitzungen = std::make_shared<LogindSitzungen>();
  TempDruckDatei::Ordner temp = t.tempDruck;
  // The folder setting is captured by value: the callback is stored and may run after the parts
  // passed in by reference are gone.
  d.pfadeEinrichten = [temp](AuftragsAusfuehrer& a, const std::shared_ptr<OrdnerAufloeser>& aufloeser) {
    AuftragsWege::einsetzen(a, aufloeser, temp);
  };
  d.rechnerName = GeraeteName::rechnerName();
  return std::make_unique<PontivoKern>(Pontivo::erstellen(std::move(d), journal), t.secrets);
}

std::optional<std::string> schluesselbundPruefen(SecretSpeicher& secrets) {
  // Asking for an account no pairing has tells why the keyring cannot be asked (no session bus,
  // no service, locked); the probe item then tells whether a secret can be written.
  try {
    // The value read is of no interest; only an exception counts, and its text becomes the reason.
    secrets.lesen("pontivo-probe");
  } catch (const std::exception& f) {
    return std::string(f.what());
  }
  if (!secrets.bereit()) return std::string("Secret nicht speicherbar");
  return std::nullopt;
}

void PontivoKern::stoppen(std::chrono::milliseconds grenze) {
  // The runs are collected before the core is told to stop, and the shared pointers keep each one
  // alive until it has been waited for.
  std::vector<std::shared_ptr<KopplungsLauf>> laeufe;
  for (const auto& e : p_->liste()->alle())
    if (auto l = p_->lauf(e.id())) laeufe.push_back(std::move(l));
  p_->stoppen();
  // One deadline for all runs together, not one for each: with a limit of 3000 ms and a first run
  // that takes 2000 ms, the second has 1000 ms left.
  const auto ende = std::chrono::steady_clock::now() + grenze;
  for (const auto& l : laeufe) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(ende - std::chrono::steady_clock::now());
    // Once the deadline has passed the rest is negative; it is raised to zero, so later runs are
    // still asked but given no more time.
    l->warteAufEnde(std::max(rest, std::chrono::milliseconds(0)));
  }
}

ErstStart PontivoKern::ersteinrichtung() {
  const Pontivo::Ersteinrichtung e = p_->ersteinrichtung();
  switch (e.art) {
    case Pontivo::Ersteinrichtung::Art::nichtNoetig:
      return {ErstStart::Art::nichtNoetig, {}, false};
    case Pontivo::Ersteinrichtung::Art::eingabeNoetig:
      return {ErstStart::Art::eingabeNoetig, {}, false};
    case Pontivo::Ersteinrichtung::Art::adresseVorgegeben:
      break;
  }
  // Only this case carries an address and the choice whether to open the browser; the others
  // return both empty.
  return {ErstStart::Art::adresseVorgegeben, e.base, e.browserOeffnen};
}

ErstStartLage PontivoKern::lage(const std::string& basis) {
  const Konfiguration& k = *p_->konfig();
  ErstStartLage lage;
  const auto gesucht = Adresse::normalisieren(basis, false);
  for (const auto& s : k.vorgegebeneServer()) {
    // Both sides are normalised the same way before they are compared. The first test keeps an
    // address that cannot be normalised from matching a configured one that cannot be either.
    if (gesucht && Adresse::normalisieren(s.baseUrl, false) == gesucht) {
      lage.ausPvConfig = s.ausPvConfig;
      // The first matching server decides; without a match the field keeps its default.
      break;
    }
  }
  lage.rolloutKey = k.rolloutKey().has_value();
  lage.stilleErlaubt = k.stilleKopplungErlaubt();
  return lage;
}

StilleVersuch stilleVersuch(const StilleKopplungErgebnis& e) {
  switch (e.art) {
    case StilleKopplungErgebnis::Art::gekoppelt:
      return {StilleAusgang::gekoppelt, e.eintrag};
    case StilleKopplungErgebnis::Art::abgelehnt:
      return {StilleAusgang::abgelehnt, std::nullopt};
    case StilleKopplungErgebnis::Art::nichtMoeglich:
      break;
  }
  // Reached for an attempt that was not possible, and for a value the switch does not know. Only a
  // successful pairing carries an entry.
  return {StilleAusgang::nichtMoeglich, std::nullopt};
}

KopplungsAnschluss PontivoKern::kopplung() {
  // The windows and the silent attempts may outlive this adapter by a moment at quit: they hold
  // the core itself.
  std::shared_ptr<Pontivo> p = p_;
  KopplungsAnschluss a;
  // These are plain pointers into the core; the callbacks below hold a share of it, which keeps it
  // alive as long as they exist.
  a.liste = p->liste().get();
  a.merker = p->autoKopplung().get();
  a.adresseErlaubt = [p](const std::string& base) { return p->adresseErlaubt(base); };
  a.kern.neueKopplung = [p](const std::string& base, const std::string& geraetName,
                            std::function<void(const std::string&)> oeffneBrowser) -> std::shared_ptr<LaufendeKopplung> {
    return std::make_shared<AblaufKopplung>(p->neueKopplung(base, geraetName, std::move(oeffneBrowser)));
  };
  a.kern.uebernehmen = [p](const KopplungsErgebnis& r) { return p->uebernehmen(r); };
  // Without a secret store the check stays unset. Otherwise the callback holds its own share of
  // the store, independent of this adapter.
  if (secrets_) a.kern.schluesselbund = [s = secrets_] { return schluesselbundPruefen(*s); };
  // The stop token is handed through, so the caller can end an attempt that is under way.
  a.stillerVersuch = [p](const std::string& base, std::stop_token stopp) {
    return stilleVersuch(p->stilleFirmenKopplung(base, stopp));
  };
  return a;
}

}  // namespace pontivo
