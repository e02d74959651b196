/*
 * Asks the server for a newer version and fetches the offered package into a private folder.
 * pruefen sends the request and hands the JSON to lesen, which returns nothing when there is no
 * newer version and throws when a newer one is described badly. The resulting UpdateInfo carries
 * the resolved address and checksum into herunterladen, which writes the file only after the
 * received bytes match that checksum. Failures of network, server and content surface as
 * UpdateFehler, those of the folder or file as filesystem_error.
 */
#include "QuenorKern/update/UpdateDienst.h"

#include <cerrno>
#include <system_error>

#include "QuenorKern/config/Orte.h"
#include "QuenorKern/jobs/DauerDatei.h"
#include "QuenorKern/odoo/OdooEndpunkte.h"
#include "QuenorKern/odoo/Pv1.h"
#include "QuenorKern/odoo/UrlTeile.h"
#include "QuenorKern/odoo/ZielPruefung.h"
#include "QuenorKern/update/Versionen.h"

namespace pontivo::UpdateDienst {

namespace {

bool istHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::string klein(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Only addresses on the offering server's origin: an offer must never send the agent to fetch
// from, or show itself to, another host.
std::string paketAdresse(const std::string& datei, const std::string& base) {
  // A single leading slash means a path on the offering server: "/a/b.deb" is appended to base.
  // "//host/b.deb" would name a host of its own, so it takes the stricter branch below.
  const bool pfadForm = datei.size() >= 1 && datei[0] == '/' && datei.rfind("//", 0) != 0 &&
                        datei.find("..") == std::string::npos;
  if (pfadForm) {
    std::string adresse = base + datei;
    const auto teile = UrlTeile::zerlegen(adresse);
    if (!teile || !teile->schema || !teile->host) throw UpdateFehler::antwortUngueltig();
    return adresse;
  }
  // A complete address must share the origin of base; a text from which no origin can be read is
  // refused too.
  const auto ziel = ZielPruefung::ursprung(datei);
  const auto eigen = ZielPruefung::ursprung(base);
  if (!ziel || !eigen || *ziel != *eigen) throw UpdateFehler::adresseNichtErlaubt();
  const auto teile = UrlTeile::zerlegen(datei);
  if (!teile || teile->fragment) throw UpdateFehler::adresseNichtErlaubt();
  // The path is tested as written and decoded, because "%2e%2e" shows its dots only after
  // decoding.
  if (teile->pfad.find("..") != std::string::npos ||
      UrlTeile::dekodieren(teile->pfad).find("..") != std::string::npos)
    throw UpdateFehler::adresseNichtErlaubt();
  return datei;
}

// Reads errno, so no other call may come between the failure and this one. With errno 0 or EEXIST
// the error carries ersatz instead.
[[noreturn]] void dateiFehler(const std::filesystem::path& pfad, const char* was, int ersatz) {
  const int nummer = errno != 0 && errno != EEXIST ? errno : ersatz;
  throw std::filesystem::filesystem_error(was, pfad, std::error_code(nummer, std::system_category()));
}

}  // namespace

// The version is judged first: an answer without a usable or newer one gives nothing, even if its
// other fields are broken. From then on a missing or malformed file or checksum throws, so a real
// update does not vanish silently.
std::optional<UpdateInfo> lesen(const JSONWert& antwort, const std::string& base, std::string_view aktuelleVersion) {
  if (!antwort.alsObjekt()) return std::nullopt;
  const JSONWert* version = antwort.finde("version");
  if (!version || !version->alsText() || version->alsText()->empty()) return std::nullopt;
  if (!Versionen::neuer(*version->alsText(), aktuelleVersion)) return std::nullopt;

  const JSONWert* datei = antwort.finde("datei");
  if (!datei || !datei->alsText() || datei->alsText()->empty()) throw UpdateFehler::antwortUngueltig();
  const JSONWert* sha = antwort.finde("sha256");
  if (!sha || !sha->alsText()) throw UpdateFehler::antwortUngueltig();
  // herunterladen compares checksums as plain text, so letter case is settled here.
  std::string summe = klein(*sha->alsText());
  if (summe.size() != 64) throw UpdateFehler::antwortUngueltig();
  for (char c : summe)
    if (!istHex(c)) throw UpdateFehler::antwortUngueltig();

  UpdateInfo info;
  info.version = *version->alsText();
  info.datei = paketAdresse(*datei->alsText(), base);
  info.sha256 = std::move(summe);
  info.base = base;
  // The signature is optional at this point; its absence does not reject the offer.
  if (const JSONWert* s = antwort.finde("signatur"); s && s->alsText()) info.signatur = *s->alsText();
  return info;
}

std::optional<UpdateInfo> pruefen(const OdooKlient& klient, std::string_view aktuelleVersion, std::stop_token stopp) {
  HTTPAntwort antwort;
  try {
    antwort = klient.anfrage("GET", OdooEndpunkte::update, "", std::nullopt, pruefZeitlimit, std::move(stopp));
  } catch (const OdooFehler& f) {
    // Only network failures are translated; other kinds reach the caller as OdooFehler.
    if (f.art() == OdooFehlerArt::netz) throw UpdateFehler::netz(f.meldung());
    throw;
  }
  if (!OdooEndpunkte::istErfolg(antwort.status)) throw UpdateFehler::abgelehnt(antwort.status);
  const auto json = antwort.json();
  if (!json) throw UpdateFehler::antwortUngueltig();
  return lesen(*json, klient.base(), aktuelleVersion);
}

// Dropping everything but digits and dots also drops slashes, so the name cannot lead out of the
// folder: "1.2/3" gives "Odoo-Pontivo-1.23.deb".
std::string dateiname(std::string_view version) {
  std::string gefiltert;
  for (char c : version)
    if ((c >= '0' && c <= '9') || c == '.') gefiltert.push_back(c);
  return "Odoo-Pontivo-" + gefiltert + ".deb";
}

std::filesystem::path herunterladen(const UpdateInfo& angebot, HTTPTransport& transport,
                                    const std::filesystem::path& ordner, std::stop_token stopp) {
  HTTPAnfrage anfrage;
  anfrage.methode = "GET";
  anfrage.url = angebot.datei;
  anfrage.kopf = {{"Accept", "application/octet-stream"}};
  anfrage.zeitlimit = ladeZeitlimit;

  HTTPAntwort antwort;
  try {
    // The size limit goes to the transport as well, and the body is measured again below before it
    // is hashed.
    antwort = transport.senden(anfrage, hoechstgroesse, std::move(stopp));
  } catch (const TransportFehler& f) {
    switch (f.art()) {
      case TransportFehlerArt::netz: throw UpdateFehler::netz(f.meldung());
      case TransportFehlerArt::zuGross: throw UpdateFehler::zuGross();
      // A cancelled download is reported as a network failure too, so callers cannot tell it apart
      // by kind.
      case TransportFehlerArt::abgebrochen:
      case TransportFehlerArt::ungueltigeAdresse: throw UpdateFehler::netz(f.what());
    }
    throw;
  }
  if (!OdooEndpunkte::istErfolg(antwort.status)) throw UpdateFehler::abgelehnt(antwort.status);
  if (static_cast<std::int64_t>(antwort.body.size()) > hoechstgroesse) throw UpdateFehler::zuGross();
  // Checked in memory, before the folder is touched, so a package with the wrong checksum never
  // reaches the disk.
  if (Pv1::sha256Hex(antwort.body) != angebot.sha256) throw UpdateFehler::pruefsummeFalsch();

  try {
    // The folder is secured before the package goes into it; a refusal is reported as permission
    // denied on that folder.
    privatenOrdnerSichern(ordner);
  } catch (const PrivatOrdnerFehler& e) {
    throw std::filesystem::filesystem_error(e.what(), ordner, std::make_error_code(std::errc::permission_denied));
  }
  const std::filesystem::path datei = ordner / dateiname(angebot.version);
  // Cleared so that dateiFehler does not report a leftover from an earlier call; if the write
  // fails without setting errno, EIO is used.
  errno = 0;
  if (!DauerDatei::ersetzen(datei, antwort.body, false)) dateiFehler(datei, "Paket nicht geschrieben", EIO);
  return datei;
}

}  // namespace pontivo::UpdateDienst
