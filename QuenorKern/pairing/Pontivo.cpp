#include "QuenorKern/pairing/Pontivo.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include "QuenorKern/config/Orte.h"
#include "QuenorKern/jobs/AusfuehrerAnschluss.h"
#include "QuenorKern/jobs/DauerDatei.h"
#include "QuenorKern/odoo/Adresse.h"
#include "QuenorKern/odoo/OdooKlient.h"
#include "QuenorKern/pairing/GeraeteName.h"
#include "QuenorKern/update/UpdateDienst.h"
#include "QuenorKern/update/UpdateFehler.h"

namespace pontivo {

namespace {

// An error as the log writes it: a pairing error by its case name (the message of `fehler` in
// parentheses), any other by its text.
std::string textForm(const std::exception_ptr& p) {
  try {
    std::rethrow_exception(p);
  } catch (const KopplungsFehler& f) {
    if (f.art() == KopplungsFehlerArt::fehler) return std::string("fehler(\"") + f.what() + "\")";
    return f.what();
  } catch (const std::exception& f) {
    return f.what();
  } catch (...) {
    return "unbekannt";
  }
}

}  // namespace

std::shared_ptr<Pontivo> Pontivo::erstellen(Dienste d, Journal& journal) {
  return std::shared_ptr<Pontivo>(new Pontivo(std::move(d), journal));
}

Pontivo::Pontivo(Dienste d, Journal& journal)
    : d_(std::move(d)),
      journal_(journal),
      ordner_(std::make_shared<OrdnerAufloeser>(d_.konfig, false)),
      uhr_(d_.uhr ? d_.uhr : std::make_shared<SystemUhr>()),
      updateOrdner_(d_.updateOrdner.empty() ? Orte::system().updateOrdner() : d_.updateOrdner) {}

Pontivo::~Pontivo() {
  std::map<std::string, std::shared_ptr<KopplungsAblauf>> ablaeufe;
  std::vector<std::jthread> aufgaben;
  {
    std::scoped_lock l(lock_);
    ablaeufe.swap(ablaeufe_);
    aufgaben.swap(aufgaben_);
    if (updateTask_.joinable()) aufgaben.push_back(std::move(updateTask_));
    if (schluesselbundTask_.joinable()) aufgaben.push_back(std::move(schluesselbundTask_));
  }
  for (auto& t : aufgaben) t.request_stop();
  // Ends the waits of resumed pairings at once; their open pairings stay for the next start.
  for (auto& [_, a] : ablaeufe) a->stoppen();
  for (auto& t : aufgaben) {
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else if (t.joinable())
      t.join();
  }
}

void Pontivo::melden(const std::string& text) const {
  if (beiMeldung_) beiMeldung_(text);
}

void Pontivo::geaendert() const {
  if (beiAenderung_) beiAenderung_();
}

std::string Pontivo::rechner() const {
  return d_.rechnerName.empty() ? GeraeteName::rechnerName() : d_.rechnerName;
}

void Pontivo::starten() {
  if (d_.jtiDatei) DauerDatei::resteEntfernen(d_.jtiDatei->parent_path());
  for (const auto& e : d_.liste->alle()) laufStarten(e);
  offeneFortsetzen();
  updateSchleifeStarten();
}

void Pontivo::stoppen() {
  std::map<std::string, std::shared_ptr<KopplungsLauf>> laeufe;
  std::stop_source update = std::stop_source(std::nostopstate);
  {
    std::scoped_lock l(lock_);
    gestoppt_ = true;
    laeufe.swap(laeufe_);
    // The loop's thread is joined by the destructor; a new loop may start at once.
    if (updateTask_.joinable()) {
      update = updateTask_.get_stop_source();
      aufgaben_.push_back(std::move(updateTask_));
    }
    // Nothing waits for the keyring any more; the destructor joins that loop.
    ohneSchluesselbund_.clear();
    if (schluesselbundTask_.joinable()) {
      schluesselbundTask_.request_stop();
      aufgaben_.push_back(std::move(schluesselbundTask_));
    }
  }
  update.request_stop();
  for (auto& [_, lauf] : laeufe) lauf->stoppen();
}

std::pair<std::shared_ptr<JtiMerker>, Pontivo::Dateien> Pontivo::dateienFuer(const std::string& schluessel) {
  std::scoped_lock l(dateienLock_);
  const auto ds = d_.dateisystem ? d_.dateisystem : DateiSystem::posix();
  if (!jti_) {
    jti_ = std::make_shared<JtiMerker>(d_.jtiDatei, ds);
    if (const auto& f = jti_->ladeFehler()) journal_.fehler(*f);
  }
  auto it = dateien_.find(schluessel);
  if (it == dateien_.end()) {
    std::optional<std::filesystem::path> journalDatei, korbDatei;
    if (d_.jtiDatei) {
      const auto ordner = d_.jtiDatei->parent_path();
      journalDatei = ordner / ("auftragsjournal-" + schluessel + ".jsonl");
      korbDatei = ordner / ("ausgangskorb-" + schluessel + ".json");
    }
    Dateien neu{std::make_shared<AuftragsJournal>(journalDatei, uhr_, ds), std::make_shared<Ausgangskorb>(korbDatei, uhr_, ds)};
    // A history that could not be read is lost to this process: say so where people look.
    if (const auto& f = neu.journal->ladeFehler()) journal_.fehler(*f);
    if (const auto& f = neu.korb->ladeFehler()) journal_.fehler(*f);
    for (const auto& p : neu.korb->verworfen())
      journal_.fehler("Ausgangskorb: Ergebnis für Auftrag " + p.job + " seit sieben Tagen nicht zugestellt, verworfen");
    it = dateien_.emplace(schluessel, std::move(neu)).first;
  }
  return {jti_, it->second};
}

void Pontivo::laufStarten(const KopplungEintrag& e, bool nurWennWartend) {
  const std::string kopplung = "Kopplung " + e.base + "/" + e.geraetId;
  std::optional<Geheimnis> secret;
  try {
    secret = d_.secrets->lesen(e.schluesselbundKonto());
  } catch (const SecretFehler& f) {
    // Not the same as a missing secret: the keyring may come (session bus, service, unlock).
    bool neu = false;
    {
      std::scoped_lock l(lock_);
      if (nurWennWartend && !ohneSchluesselbund_.contains(e.id())) return;
      neu = ohneSchluesselbund_.insert_or_assign(e.id(), e).second;
    }
    if (neu) {
      journal_.fehler(kopplung + ": Schlüsselbund nicht erreichbar (" + f.what() + ")");
      geaendert();
    }
    schluesselbundAbwarten();
    return;
  }
  bool gewartet = false;
  {
    std::scoped_lock l(lock_);
    if (nurWennWartend && !ohneSchluesselbund_.contains(e.id())) return;  // removed meanwhile
    if (!secret) gewartet = ohneSchluesselbund_.erase(e.id()) > 0;
  }
  if (!secret) {
    journal_.fehler(kopplung + ": Secret fehlt im Schlüsselbund");
    if (gewartet) geaendert();
    return;
  }
  std::shared_ptr<OdooKlient> klient;
  try {
    klient = std::make_shared<OdooKlient>(e.base, e.geraetId, std::move(*secret), d_.transport,
                                          std::make_shared<OdooUhr>(std::make_shared<SystemUhr>()));
  } catch (const OdooFehler&) {
    return;
  }
  const std::string schluessel = e.dateiSchluessel();
  auto [jti, dateien] = dateienFuer(schluessel);
  auto ausfuehrer = std::make_shared<AuftragsAusfuehrer>(klient, d_.konfig, d_.druck, d_.scan, jti, schluessel, journal_,
                                                         dateien.journal, dateien.korb, uhr_);
  const std::weak_ptr<Pontivo> schwach = weak_from_this();
  ausfuehrer->beiGespeichert = [schwach](const std::filesystem::path& datei) {
    if (auto p = schwach.lock(); p && p->beiGespeichert_) p->beiGespeichert_(datei);
  };
  ausfuehrer->vorschau = scanVorschau_;
  ausfuehrer->ocrDienst = ocrDienst_;
  if (d_.pfadeEinrichten) d_.pfadeEinrichten(*ausfuehrer, ordner_);

  auto lauf = std::make_shared<KopplungsLauf>(e, klient, d_.konfig, std::make_shared<AusfuehrerAnschluss>(ausfuehrer),
                                              d_.druck, d_.scan, d_.appVersion, journal_);
  lauf->setzeFaehigkeiten(KopplungsLauf::faehigkeitenFuer(static_cast<bool>(scanVorschau_), ocrDienst_ != nullptr));
  lauf->setzeBeiAenderung([schwach] {
    if (auto p = schwach.lock()) p->geaendert();
  });
  const std::string name = e.anzeigename.value_or(e.geraetName);
  lauf->setzeBeiGetrennt([schwach, text = "Kopplung getrennt: " + name + " (" + e.base + ")"] {
    if (auto p = schwach.lock()) {
      p->melden(text);
      p->geaendert();
    }
  });
  {
    std::scoped_lock l(lock_);
    // A pairing removed while its secret was being read gets no run, nor does one adopted after
    // stoppen() (a resumed pairing that finishes while the agent quits): the pairing is stored, and
    // its run starts with the next process.
    if (gestoppt_ || (nurWennWartend && !ohneSchluesselbund_.contains(e.id()))) return;
    gewartet = ohneSchluesselbund_.erase(e.id()) > 0;
    auto& platz = laeufe_[e.id()];
    std::shared_ptr<KopplungsLauf> alt = std::exchange(platz, lauf);
    if (alt)
      alt->stoppen();
    else if (auto it = entfernte_.find(e.id()); it != entfernte_.end())
      alt = it->second.lock();
    entfernte_.erase(e.id());
    lauf->setzeVorgaenger(std::move(alt));
  }
  if (gewartet) journal_.info(kopplung + ": Schlüsselbund wieder erreichbar");
  lauf->starten();
  if (gewartet) geaendert();
}

void Pontivo::schluesselbundAbwarten() {
  std::jthread alt;
  {
    std::scoped_lock l(lock_);
    if (schluesselbundLaeuft_ || gestoppt_) return;
    schluesselbundLaeuft_ = true;
    // The previous loop has ended (it cleared the flag under this lock); it is only reaped here.
    alt = std::move(schluesselbundTask_);
    schluesselbundTask_ = std::jthread([schwach = weak_from_this(), uhr = uhr_,
                                        rueckzug = Rueckzug(std::chrono::seconds(2), std::chrono::seconds(60), d_.zufall)](
                                           std::stop_token stopp) mutable {
      schluesselbundSchleife(std::move(schwach), std::move(uhr), std::move(rueckzug), std::move(stopp));
    });
  }
  if (alt.joinable()) alt.join();
}

void Pontivo::schluesselbundSchleife(std::weak_ptr<Pontivo> schwach, std::shared_ptr<const Uhr> uhr, Rueckzug rueckzug,
                                     std::stop_token stopp) {
  // Like the update loop, only a pass holds the object; a last reference dropped here lets the
  // destructor leave this thread alone.
  for (;;) {
    if (!uhr->warte(rueckzug.naechste(), stopp)) return;
    const auto p = schwach.lock();
    if (!p) return;
    std::vector<KopplungEintrag> wartend;
    {
      std::scoped_lock l(p->lock_);
      if (p->ohneSchluesselbund_.empty() || stopp.stop_requested()) {
        p->schluesselbundLaeuft_ = false;
        return;
      }
      for (const auto& [_, e] : p->ohneSchluesselbund_) wartend.push_back(e);
    }
    for (const auto& e : wartend) p->laufStarten(e, true);
  }
}

std::shared_ptr<KopplungsLauf> Pontivo::lauf(const std::string& id) const {
  std::scoped_lock l(lock_);
  const auto it = laeufe_.find(id);
  return it == laeufe_.end() ? nullptr : it->second;
}

KopplungsAblauf::Einstellungen Pontivo::ablaufEinstellungen(const std::string& base, const std::string& geraetName) const {
  KopplungsAblauf::Einstellungen e;
  e.base = base;
  e.geraetName = geraetName;
  e.appVersion = d_.appVersion;
  e.transport = d_.transport;
  e.wegAErlaubt = d_.konfig->wegAErlaubt();
  e.intervall = 3.0;
  e.offene = d_.offene;
  e.uhr = uhr_;
  e.ports = d_.kopplungsPorts;
  return e;
}

bool Pontivo::adresseErlaubt(std::string_view adresse) const { return kopplungsAdresseErlaubt(*d_.konfig, adresse); }

Pontivo::Ersteinrichtung Pontivo::ersteinrichtung() const {
  if (!d_.liste->alle().empty()) return {Ersteinrichtung::Art::nichtNoetig, {}, false, false};
  d_.offene->bereinigen();
  if (!d_.offene->alle().empty()) return {Ersteinrichtung::Art::nichtNoetig, {}, false, false};
  const auto vorgaben = d_.konfig->vorgegebeneServer();
  if (vorgaben.empty() || !adresseErlaubt(vorgaben.front().baseUrl)) return {Ersteinrichtung::Art::eingabeNoetig, {}, false, false};
  const auto& s = vorgaben.front();
  return {Ersteinrichtung::Art::adresseVorgegeben, s.baseUrl, gesperrt(s.rang), !d_.autoKopplung->enthaelt(s.baseUrl)};
}

std::shared_ptr<KopplungsAblauf> Pontivo::neueKopplung(const std::string& base, const std::string& geraetName,
                                                       std::function<void(const std::string&)> oeffneBrowser) {
  if (!adresseErlaubt(base)) throw KopplungsFehler::adresseNichtErlaubt();
  const std::string n = *Adresse::normalisieren(base, false);
  std::shared_ptr<KopplungsAblauf> laufend;
  {
    std::scoped_lock l(lock_);
    if (auto it = ablaeufe_.find(n); it != ablaeufe_.end() && it->second->istAktiv()) {
      laufend = it->second;
    } else {
      KopplungsAblauf::Einstellungen e = ablaufEinstellungen(n, geraetName);
      e.browserBeiFortsetzung = true;
      e.oeffneBrowser = std::move(oeffneBrowser);
      auto ablauf = std::make_shared<KopplungsAblauf>(std::move(e), *d_.sitzungen, journal_);
      // The replaced flow is inactive; dropping it here joins nothing that still runs.
      ablaeufe_[n] = ablauf;
      return ablauf;
    }
  }
  // Whoever asks to pair must see the confirmation page, also of a flow resumed without one.
  laufend->seiteZeigen(std::move(oeffneBrowser));
  return laufend;
}

bool Pontivo::kopplungUebernehmen(const KopplungsErgebnis& r) { return !uebernehmen(r).has_value(); }

std::optional<std::string> Pontivo::uebernehmen(const KopplungsErgebnis& r) {
  const KopplungEintrag& e = r.eintrag;
  if (e.geraetId.empty() || r.secret.offenlegen().empty()) {
    journal_.fehler("Kopplung " + e.base + ": Antwort unvollständig");
    return "Antwort unvollständig";
  }
  // Two callers of the same flow adopt it once: one run, one entry, one announcement.
  std::scoped_lock uebernahme(uebernahmeLock_);
  {
    std::scoped_lock l(lock_);
    const auto it = laeufe_.find(e.id());
    // The same outcome taken a second time changes nothing. A new secret for the same device
    // (the server issued one; the old run may be stuck on refusals) replaces the run, as does any
    // pairing over a run the server disconnected.
    if (it != laeufe_.end() && !(it->second->zustand().art == LaufArt::getrennt()) &&
        it->second->klient()->signiertMit(r.secret))
      return std::nullopt;
  }
  if (!d_.secrets->schreiben(e.schluesselbundKonto(), r.secret)) {
    journal_.fehler("Secret nicht im Schlüsselbund gespeichert");
    return "Secret nicht im Schlüsselbund gespeichert";
  }
  for (const auto& alt : d_.liste->alle())
    if (alt.base == e.base && alt.id() != e.id()) entfernen(alt);
  d_.liste->hinzufuegen(e);
  laufStarten(e);
  geaendert();
  return std::nullopt;
}

void Pontivo::offeneFortsetzen() {
  std::set<std::string> gekoppelt;
  for (const auto& e : d_.liste->alle()) gekoppelt.insert(e.base);
  d_.offene->bereinigen();
  const std::string name = GeraeteName::fuerKopplung(rechner());
  for (const auto& o : d_.offene->alle()) {
    if (!adresseErlaubt(o.base) || gekoppelt.contains(o.base)) continue;
    KopplungsAblauf::Einstellungen e = ablaufEinstellungen(o.base, name);
    e.browserBeiFortsetzung = false;
    e.oeffneBrowser = [](const std::string&) {};
    std::shared_ptr<KopplungsAblauf> ablauf;
    try {
      ablauf = std::make_shared<KopplungsAblauf>(std::move(e), *d_.sitzungen, journal_);
    } catch (const KopplungsFehler&) {
      continue;
    }
    const std::weak_ptr<Pontivo> schwach = weak_from_this();
    std::shared_ptr<KopplungsAblauf> alt;
    std::scoped_lock l(lock_);
    alt = std::exchange(ablaeufe_[o.base], ablauf);
    aufgaben_.emplace_back([schwach, ablauf] {
      std::optional<KopplungsErgebnis> r;
      std::exception_ptr fehler;
      try {
        r = ablauf->ausfuehren();
      } catch (...) {
        fehler = std::current_exception();
      }
      auto p = schwach.lock();
      if (!p) return;
      if (fehler) {
        p->journal_.info("Fortgesetzte Kopplung beendet: " + textForm(fehler));
      } else if (p->kopplungUebernehmen(*r)) {
        p->melden("Gekoppelt mit " + r->eintrag.base);
      }
    });
    // `alt` (an earlier flow of this base) is released after the lock.
  }
}

void Pontivo::entfernen(const KopplungEintrag& e) {
  {
    std::scoped_lock l(lock_);
    ohneSchluesselbund_.erase(e.id());
    if (auto it = laeufe_.find(e.id()); it != laeufe_.end()) {
      it->second->stoppen();
      entfernte_[e.id()] = it->second;
      laeufe_.erase(it);
    }
  }
  d_.secrets->loeschen(e.schluesselbundKonto());
  d_.liste->entfernen(e);
  geaendert();
}

void Pontivo::trennen(const KopplungEintrag& e, std::stop_token stopp) {
  std::optional<Geheimnis> secret;
  try {
    secret = d_.secrets->lesen(e.schluesselbundKonto());
  } catch (const SecretFehler& f) {
    // Without the secret the request cannot be signed; the user still wants it gone here.
    journal_.info(std::string("Trennen bei Odoo nicht bestätigt: Schlüsselbund nicht erreichbar (") + f.what() + ")");
    entfernen(e);
    return;
  }
  if (!secret) {
    entfernen(e);
    return;
  }
  // The run goes first, so the server's answer to its poll brings no "Kopplung getrennt" notice.
  std::shared_ptr<KopplungsLauf> lauf;
  {
    std::scoped_lock l(lock_);
    if (auto it = laeufe_.find(e.id()); it != laeufe_.end()) {
      lauf = std::move(it->second);
      lauf->stoppen();
      entfernte_[e.id()] = lauf;
      laeufe_.erase(it);
    }
  }
  try {
    OdooKlient klient(e.base, e.geraetId, std::move(*secret), d_.transport,
                      std::make_shared<OdooUhr>(std::make_shared<SystemUhr>()));
    try {
      klient.trennen(stopp);
    } catch (...) {
      journal_.info("Trennen bei Odoo nicht bestätigt: " + textForm(std::current_exception()));
    }
  } catch (const OdooFehler&) {
    // A base that does not normalise: nothing to ask.
  }
  entfernen(e);
}

StilleKopplungErgebnis Pontivo::stilleFirmenKopplung(const std::string& base, std::stop_token stopp) {
  const std::string name = rechner();
  StilleFirmenKopplung kopplung({*d_.konfig, *d_.liste, d_.transport, d_.appVersion, journal_, name,
                                 GeraeteName::loginName(),
                                 [this](const KopplungsErgebnis& r) { return kopplungUebernehmen(r); },
                                 [this] { return d_.secrets->bereit(); }});
  return kopplung.koppeln(base, stopp);
}

std::vector<KopplungsAnzeige> Pontivo::anzeigen() const {
  std::map<std::string, std::shared_ptr<KopplungsLauf>> laeufe;
  std::set<std::string> ohneSchluesselbund;
  {
    std::scoped_lock l(lock_);
    laeufe = laeufe_;
    for (const auto& [id, _] : ohneSchluesselbund_) ohneSchluesselbund.insert(id);
  }
  const auto vorgaben = anzeigeVorgaben(*d_.konfig);
  auto zeilen = anzeigeZeilen(
      d_.liste->alle(),
      [&](const std::string& id) -> std::optional<LaufZustand> {
        const auto it = laeufe.find(id);
        if (it == laeufe.end()) return std::nullopt;
        return it->second->zustand();
      },
      vorgaben, std::chrono::system_clock::now());
  for (auto& z : zeilen)
    if (z.eintrag && ohneSchluesselbund.contains(z.eintrag->id())) z.schluesselbundNichtErreichbar = true;
  return zeilen;
}

std::optional<UpdateInfo> Pontivo::verfuegbaresUpdate() const {
  std::scoped_lock l(lock_);
  return verfuegbaresUpdate_;
}

void Pontivo::setzeUpdateWartezeiten(double erste, double intervall) {
  for (double s : {erste, intervall})
    if (!std::isfinite(s) || s < 0) throw std::invalid_argument("Wartezeit muss endlich und nicht negativ sein");
  std::scoped_lock l(lock_);
  updateErsteWartezeit_ = erste;
  updateIntervall_ = intervall;
}

void Pontivo::setzeUpdateOrdner(std::filesystem::path ordner) {
  std::scoped_lock l(lock_);
  updateOrdner_ = std::move(ordner);
}

std::filesystem::path Pontivo::updateOrdner() const {
  std::scoped_lock l(lock_);
  return updateOrdner_;
}

std::chrono::milliseconds Pontivo::updateWartezeit(bool erste) const {
  double sekunden;
  {
    std::scoped_lock l(lock_);
    sekunden = erste ? updateErsteWartezeit_ : updateIntervall_;
  }
  // A century is as good as forever and keeps deadlines inside the clocks' range.
  constexpr double hoechstens = 100.0 * 365 * 86'400;
  return std::chrono::milliseconds(std::llround(std::min(sekunden, hoechstens) * 1000));
}

void Pontivo::updateSchleifeStarten() {
  if (!d_.konfig->updatePruefen()) return;
  std::scoped_lock l(lock_);
  if (updateTask_.joinable()) return;
  updateTask_ = std::jthread([schwach = weak_from_this(), uhr = uhr_](std::stop_token stopp) {
    updateSchleife(std::move(schwach), std::move(uhr), std::move(stopp));
  });
}

void Pontivo::updateSchleife(std::weak_ptr<Pontivo> schwach, std::shared_ptr<const Uhr> uhr, std::stop_token stopp) {
  // Between passes only a weak reference is held, so the owner's last reference ends the loop. A
  // pass keeps the object alive; should the last reference drop on this thread, the destructor
  // requests stop and lets this thread go.
  auto warten = [&](bool erste) {
    std::chrono::milliseconds dauer;
    {
      const auto p = schwach.lock();
      if (!p) return false;
      dauer = p->updateWartezeit(erste);
    }
    uhr->warte(dauer, stopp);  // cut short by stop: the test below ends the loop
    return true;
  };
  if (!warten(true)) return;
  while (!stopp.stop_requested()) {
    {
      const auto p = schwach.lock();
      if (!p) return;
      p->updatePruefenJetzt(stopp);
    }
    if (!warten(false)) return;
  }
}

std::optional<UpdateInfo> Pontivo::updatePruefenJetzt(std::stop_token stopp) {
  if (!d_.konfig->updatePruefen()) return std::nullopt;
  std::vector<std::shared_ptr<OdooKlient>> klienten;
  {
    std::scoped_lock l(lock_);
    for (const auto& [_, lauf] : laeufe_) klienten.push_back(lauf->klient());
  }
  for (const auto& klient : klienten) {
    std::optional<UpdateInfo> angebot;
    try {
      angebot = UpdateDienst::pruefen(*klient, d_.appVersion, stopp);
    } catch (...) {
      journal_.info("Update-Abfrage " + klient->base() + ": " + textForm(std::current_exception()));
      continue;
    }
    if (!angebot) continue;
    bool neu;
    {
      std::scoped_lock l(lock_);
      neu = !verfuegbaresUpdate_ || verfuegbaresUpdate_->version != angebot->version;
      // Stored also for the same version: a changed address or checksum replaces the old one.
      verfuegbaresUpdate_ = *angebot;
    }
    if (neu) {
      journal_.info("Update verfügbar: " + angebot->version);
      if (beiUpdate_) beiUpdate_(*angebot);
      geaendert();
    }
    return angebot;
  }
  return std::nullopt;
}

std::filesystem::path Pontivo::updateHerunterladen(std::stop_token stopp) {
  std::optional<UpdateInfo> angebot;
  {
    std::scoped_lock l(lock_);
    angebot = verfuegbaresUpdate_;
  }
  if (!angebot) throw UpdateFehler::antwortUngueltig();
  return updateHerunterladen(*angebot, std::move(stopp));
}

std::filesystem::path Pontivo::updateHerunterladen(const UpdateInfo& angebot, std::stop_token stopp) {
  std::filesystem::path ordner;
  {
    std::scoped_lock l(lock_);
    ordner = updateOrdner_;
  }
  return UpdateDienst::herunterladen(angebot, *d_.transport, ordner, std::move(stopp));
}

}  // namespace pontivo
