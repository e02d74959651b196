#include "QuenorKern/odoo/CurlTransport.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <array>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "QuenorKern/odoo/UrlTeile.h"

namespace pontivo {

namespace {

using Uhrzeit = std::chrono::steady_clock;

struct EasyFrei {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiFrei {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct ListeFrei {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One request's collector, touched only by libcurl's callbacks on the calling thread.
struct Sammler {
  std::int64_t grenze = 0;
  std::string daten;
  std::map<std::string, std::string> kopf;
  std::string letzterName;
  int blockStatus = 0;
  bool zuGross = false;
  Uhrzeit::time_point letzteAktivitaet = Uhrzeit::now();
  curl_off_t runter = 0;
  curl_off_t hoch = 0;
  // libcurl sends a request once more on a new connection when a kept one closed without an
  // answer; a request whose every sending needs lines of its own is stopped before that.
  bool eigeneKopfzeilen = false;
  int sendungen = 0;
  bool nochmalGewollt = false;
};

std::string klein(std::string_view text) {
  std::string aus(text);
  for (char& c : aus)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return aus;
}

std::string_view getrimmt(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool hatZeilenbruchOderNull(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::size_t kopfZeile(char* puffer, std::size_t groesse, std::size_t anzahl, void* nutzer) {
  auto& s = *static_cast<Sammler*>(nutzer);
  const std::size_t n = groesse * anzahl;
  const std::string_view zeile(puffer, n);
  s.letzteAktivitaet = Uhrzeit::now();
  if (zeile.rfind("HTTP/", 0) == 0) {  // a new header block (an interim 1xx, then the final one)
    s.kopf.clear();
    s.letzterName.clear();
    const auto leer = zeile.find(' ');
    s.blockStatus = leer == std::string_view::npos ? 0 : std::atoi(std::string(zeile.substr(leer + 1, 3)).c_str());
    return n;
  }
  if (getrimmt(zeile).empty()) {  // end of a block: refuse an announced body over the limit unread
    if (s.blockStatus >= 200) {
      const auto it = s.kopf.find("content-length");
      if (it != s.kopf.end()) {
        const std::string& wert = it->second;
        const bool ziffern = !wert.empty() && std::all_of(wert.begin(), wert.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (ziffern && (wert.size() > 18 || std::stoll(wert) > s.grenze)) {
          s.zuGross = true;
          return 0;
        }
      }
    }
    return n;
  }
  if ((zeile[0] == ' ' || zeile[0] == '\t') && !s.letzterName.empty()) {  // folded continuation
    std::string& wert = s.kopf[s.letzterName];
    wert += ' ';
    wert += getrimmt(zeile);
    return n;
  }
  const auto doppelpunkt = zeile.find(':');
  if (doppelpunkt == std::string_view::npos) return n;
  s.letzterName = klein(getrimmt(zeile.substr(0, doppelpunkt)));
  s.kopf[s.letzterName] = std::string(getrimmt(zeile.substr(doppelpunkt + 1)));
  return n;
}

std::size_t datenTeil(char* puffer, std::size_t groesse, std::size_t anzahl, void* nutzer) {
  auto& s = *static_cast<Sammler*>(nutzer);
  const std::size_t n = groesse * anzahl;
  s.letzteAktivitaet = Uhrzeit::now();
  if (static_cast<std::int64_t>(s.daten.size() + n) > s.grenze) {
    s.zuGross = true;
    std::string().swap(s.daten);
    return 0;  // libcurl ends the transfer at once
  }
  s.daten.append(puffer, n);
  return n;
}

int fortschritt(void* nutzer, curl_off_t, curl_off_t runter, curl_off_t, curl_off_t hoch) {
  auto& s = *static_cast<Sammler*>(nutzer);
  if (runter != s.runter || hoch != s.hoch) {
    s.runter = runter;
    s.hoch = hoch;
    s.letzteAktivitaet = Uhrzeit::now();
  }
  return 0;
}

// Why the server's certificate was refused, from OpenSSL's verification result. libcurl checks the
// host name itself after OpenSSL accepted the chain, and until its checks pass it reports the result
// as unspecified; of its own checks only the host name is on here, so that is the name.
std::string zertifikatsUrsache(long pruefung) {
  switch (pruefung) {
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "Zertifikat für einen anderen Namen ausgestellt";
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "Zertifikat abgelaufen";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "Zertifikat noch nicht gültig";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return "Zertifikat selbst signiert, ohne vertrauenswürdigen Aussteller";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return "Aussteller des Zertifikats unbekannt";
    default:
      return std::string("Zertifikatsprüfung: ") + X509_verify_cert_error_string(pruefung);
  }
}

// Called before each sending of the request on a connection, the first and libcurl's own repeat.
int vorDemSenden(void* nutzer, char*, char*, int, int) {
  auto& s = *static_cast<Sammler*>(nutzer);
  if (++s.sendungen > 1 && s.eigeneKopfzeilen) {
    s.nochmalGewollt = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// One line to a server: an easy handle on a multi handle of its own. The multi handle keeps the
// connection when a request is done, so the next request to the same server goes out on it without
// a new handshake. Used by one request at a time.
struct Leitung {
  std::unique_ptr<CURLM, MultiFrei> multi{curl_multi_init()};
  std::unique_ptr<CURL, EasyFrei> easy{curl_easy_init()};
  Uhrzeit::time_point zuletzt = Uhrzeit::now();
};

// Scheme, host and port of a URL: requests with the same origin can share a connection.
std::string herkunft(const std::string& url) {
  const auto teile = UrlTeile::zerlegen(url);
  if (!teile || !teile->schema || !teile->host) return url;
  const int port = teile->port ? *teile->port : (klein(*teile->schema) == "https" ? 443 : 80);
  return klein(*teile->schema) + "://" + klein(*teile->host) + ":" + std::to_string(port);
}

// Whether a CA folder holds OpenSSL's hashed names ("1a2b3c4d.0"), so roots can be found in it.
bool hatHashVerweise(const char* ordner) {
  std::error_code fehler;
  for (const auto& e : std::filesystem::directory_iterator(ordner, fehler)) {
    const std::string name = e.path().filename().string();
    if (name.size() >= 10 && name[8] == '.' &&
        std::all_of(name.begin(), name.begin() + 8, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      return true;
  }
  return false;
}

// libcurl keeps no idle connection longer than this (CURLOPT_MAXAGE_CONN, 118 s by default); a
// line idle that long only holds a dead socket.
constexpr auto leitungRuhe = std::chrono::seconds(118);
// A run polls on one line while its job uses another; a few more cover results and outbox.
constexpr std::size_t leitungenProServer = 4;

}  // namespace

struct CurlTransport::Zustand {
  std::optional<std::string> proxy;
  std::optional<std::filesystem::path> zusatzCA;
  // The system trust store, found when the first connection needs it: an agent without pairings
  // never reads it. A folder of hashed links is read lazily (only the roots a server's chain names
  // are ever parsed); OpenSSL fills such a store while it verifies, and two handshakes filling one
  // shared store at once race inside it (the thread sanitizer saw it), so every connection gets a
  // store and certificates of its own (connections are kept, so that is rare). The bundle file,
  // which holds the same roots on Debian (update-ca-certificates writes both), is parsed whole,
  // once, into one store all connections share: it is only read after that.
  std::once_flag vertrauenEinmal;
  std::optional<std::string> vertrauensOrdner;
  X509_STORE* vertrauen = nullptr;  // the shared store when there is no such folder
  // Name lookups shared by all lines. TLS sessions are not: OpenSSL lets a session object go only
  // through reference counts, while a line that resumes one copies it during its handshake and
  // another line's callback replaces and frees it (the thread sanitizer saw the copy and the free
  // race). Each line keeps the sessions of its own easy handle, so it resumes its own when its kept
  // connection is replaced, and a session never leaves the line, which one thread uses at a time.
  CURLSH* teilen = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> teilenLocks;

  std::mutex lock;
  std::multimap<std::string, std::unique_ptr<Leitung>> frei;  // guarded by lock; idle lines by origin

  ~Zustand() {
    frei.clear();  // every easy handle lets go of the share before it is freed
    curl_share_cleanup(teilen);
    X509_STORE_free(vertrauen);
  }

  void vertrauenFinden() {
    std::call_once(vertrauenEinmal, [this] {
      // Where this libcurl was built to look for the system's roots.
      std::unique_ptr<CURL, EasyFrei> h{curl_easy_init()};
      char* ordner = nullptr;
      if (h && curl_easy_getinfo(h.get(), CURLINFO_CAPATH, &ordner) == CURLE_OK && ordner != nullptr &&
          hatHashVerweise(ordner)) {
        vertrauensOrdner = ordner;
      } else {
        vertrauen = mitZusatz(X509_STORE_new());
        char* datei = nullptr;
        if (h && curl_easy_getinfo(h.get(), CURLINFO_CAINFO, &datei) == CURLE_OK && datei != nullptr)
          X509_STORE_load_file(vertrauen, datei);
      }
      ERR_clear_error();
    });
  }

  // `speicher` with the extra CA's certificates, read afresh for it.
  X509_STORE* mitZusatz(X509_STORE* speicher) const {
    if (zusatzCA) {
      if (BIO* bio = BIO_new_file(zusatzCA->c_str(), "r")) {
        while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
          X509_STORE_add_cert(speicher, x);
          X509_free(x);
        }
        BIO_free(bio);
      }
    }
    return speicher;
  }

  static CURLcode sslKontext(CURL*, void* kontext, void* nutzer) {
    auto* z = static_cast<Zustand*>(nutzer);
    z->vertrauenFinden();
    auto* ctx = static_cast<SSL_CTX*>(kontext);
    if (z->vertrauensOrdner) {
      X509_STORE* eigener = z->mitZusatz(X509_STORE_new());
      X509_STORE_load_path(eigener, z->vertrauensOrdner->c_str());
      ERR_clear_error();
      SSL_CTX_set_cert_store(ctx, eigener);  // the context owns it
    } else {
      SSL_CTX_set1_cert_store(ctx, z->vertrauen);
    }
    return CURLE_OK;
  }
  static void sperren(CURL*, curl_lock_data daten, curl_lock_access, void* nutzer) {
    static_cast<Zustand*>(nutzer)->teilenLocks.at(static_cast<std::size_t>(daten)).lock();
  }
  static void entsperren(CURL*, curl_lock_data daten, void* nutzer) {
    static_cast<Zustand*>(nutzer)->teilenLocks.at(static_cast<std::size_t>(daten)).unlock();
  }

  // An idle line to `ziel` (the most recently used), or a new one.
  std::unique_ptr<Leitung> nehmen(const std::string& ziel) {
    std::vector<std::unique_ptr<Leitung>> alt;  // closed after the lock is released
    {
      std::scoped_lock l(lock);
      const auto jetzt = Uhrzeit::now();
      for (auto it = frei.begin(); it != frei.end();) {
        if (jetzt - it->second->zuletzt > leitungRuhe) {
          alt.push_back(std::move(it->second));
          it = frei.erase(it);
        } else {
          ++it;
        }
      }
      auto [von, bis] = frei.equal_range(ziel);
      auto beste = bis;
      for (auto it = von; it != bis; ++it)
        if (beste == bis || it->second->zuletzt > beste->second->zuletzt) beste = it;
      if (beste != bis) {
        auto leitung = std::move(beste->second);
        frei.erase(beste);
        return leitung;
      }
    }
    return std::make_unique<Leitung>();
  }

  // Back to the idle lines; beyond a few per server the oldest is closed.
  void zurueck(const std::string& ziel, std::unique_ptr<Leitung> leitung) {
    leitung->zuletzt = Uhrzeit::now();
    std::unique_ptr<Leitung> zuViel;
    std::scoped_lock l(lock);
    frei.emplace(ziel, std::move(leitung));
    auto [von, bis] = frei.equal_range(ziel);
    if (static_cast<std::size_t>(std::distance(von, bis)) <= leitungenProServer) return;
    auto aelteste = von;
    for (auto it = von; it != bis; ++it)
      if (it->second->zuletzt < aelteste->second->zuletzt) aelteste = it;
    zuViel = std::move(aelteste->second);
    frei.erase(aelteste);
  }
};

CurlTransport::CurlTransport(std::optional<std::string> proxyUrl, std::optional<std::filesystem::path> zusatzCA)
    : zustand_(std::make_unique<Zustand>()) {
  static std::once_flag einmal;
  std::call_once(einmal, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (proxyUrl) zustand_->proxy = proxyAdresse(*proxyUrl);
  if ((zustand_->teilen = curl_share_init())) {
    curl_share_setopt(zustand_->teilen, CURLSHOPT_LOCKFUNC, &Zustand::sperren);
    curl_share_setopt(zustand_->teilen, CURLSHOPT_UNLOCKFUNC, &Zustand::entsperren);
    curl_share_setopt(zustand_->teilen, CURLSHOPT_USERDATA, zustand_.get());
    curl_share_setopt(zustand_->teilen, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }

  zustand_->zusatzCA = std::move(zusatzCA);
}

CurlTransport::~CurlTransport() = default;

std::optional<std::string> CurlTransport::proxyAdresse(std::optional<std::string_view> proxyUrl) {
  if (!proxyUrl) return std::nullopt;
  const auto teile = UrlTeile::zerlegen(*proxyUrl);
  if (!teile || !teile->host || teile->host->empty()) return std::nullopt;
  // User, password and path are ignored; the proxy speaks plain HTTP (CONNECT for TLS traffic).
  const int port = teile->port ? *teile->port : (teile->schema && *teile->schema == "https" ? 443 : 80);
  return "http://" + *teile->host + ":" + std::to_string(port);
}

std::string CurlTransport::beschreibung(int code) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return "Zertifikat des Servers nicht vertrauenswürdig";
    case CURLE_OPERATION_TIMEDOUT:
      return "Zeitüberschreitung";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return "Server nicht erreichbar";
    case CURLE_GOT_NOTHING:
      return "keine HTTP-Antwort";
    default:
      return "Netzwerkfehler (" + std::to_string(code) + ")";
  }
}

HTTPAntwort CurlTransport::senden(const HTTPAnfrage& anfrage, std::stop_token stopp) {
  return senden(anfrage, standardGrenze, std::move(stopp));
}

HTTPAntwort CurlTransport::senden(const HTTPAnfrage& anfrage, std::int64_t hoechstens, std::stop_token stopp) {
  const bool eigene = static_cast<bool>(anfrage.kopfJeSendung);
  if (auto antwort = einmal(anfrage, hoechstens, stopp, eigene)) return std::move(*antwort);
  // The kept connection closed unanswered: the request goes out again with lines of its own, as
  // often as libcurl would have repeated it.
  HTTPAnfrage naechste = anfrage;
  for (int versuch = 1; versuch < 5; ++versuch) {
    naechste.kopf = anfrage.kopfJeSendung();
    if (auto antwort = einmal(naechste, hoechstens, stopp, eigene)) return std::move(*antwort);
  }
  throw TransportFehler::netz("keine HTTP-Antwort");
}

std::optional<HTTPAntwort> CurlTransport::einmal(const HTTPAnfrage& anfrage, std::int64_t hoechstens,
                                                 const std::stop_token& stopp, bool eigeneKopfzeilen) {
  // Values from a server (device id, target) must never be able to add header lines.
  if (hatZeilenbruchOderNull(anfrage.url) || hatZeilenbruchOderNull(anfrage.methode) || anfrage.methode.empty() ||
      anfrage.methode.find(' ') != std::string::npos)
    throw TransportFehler::ungueltigeAdresse();
  for (const auto& [name, wert] : anfrage.kopf)
    if (name.empty() || hatZeilenbruchOderNull(name) || name.find(':') != std::string::npos ||
        hatZeilenbruchOderNull(wert))
      throw TransportFehler::ungueltigeAdresse();

  if (stopp.stop_requested()) throw TransportFehler::abgebrochen();

  const std::string ziel = herkunft(anfrage.url);
  std::unique_ptr<Leitung> leitung = zustand_->nehmen(ziel);
  if (!leitung->easy || !leitung->multi) throw TransportFehler::netz("Netzwerkfehler");
  CURLM* const multi = leitung->multi.get();
  // Every option is set anew for each request; the line keeps only its connection and session.
  curl_easy_reset(leitung->easy.get());

  Sammler s;
  s.grenze = hoechstens;
  s.eigeneKopfzeilen = eigeneKopfzeilen;
  const auto zeitlimit = std::max(anfrage.zeitlimit, std::chrono::milliseconds(1));

  bool hatInhaltstyp = false;
  curl_slist* rohListe = curl_slist_append(nullptr, "Expect:");
  std::unique_ptr<curl_slist, ListeFrei> liste(rohListe);
  for (const auto& [name, wert] : anfrage.kopf) {
    if (klein(name) == "content-type") hatInhaltstyp = true;
    // "Name;" is libcurl's spelling of a header with an empty value.
    const std::string zeile = wert.empty() ? name + ";" : name + ": " + wert;
    if (curl_slist* neu = curl_slist_append(liste.get(), zeile.c_str())) {
      liste.release();
      liste.reset(neu);
    }
  }
  if (anfrage.body && !hatInhaltstyp) {
    // Otherwise libcurl would claim a form; a body without type is sent without one.
    if (curl_slist* neu = curl_slist_append(liste.get(), "Content-Type:")) {
      liste.release();
      liste.reset(neu);
    }
  }

  CURL* h = leitung->easy.get();
  if (zustand_->teilen) curl_easy_setopt(h, CURLOPT_SHARE, zustand_->teilen);
  curl_easy_setopt(h, CURLOPT_URL, anfrage.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);  // the path sent is the path signed, byte for byte
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(zeitlimit.count()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, liste.get());
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, kopfZeile);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &s);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, datenTeil);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &s);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, fortschritt);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &s);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, vorDemSenden);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &s);
  if (zustand_->proxy) {
    curl_easy_setopt(h, CURLOPT_PROXY, zustand_->proxy->c_str());
    curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");  // the setting wins over no_proxy
  }
  // libcurl loads no CA file of its own; the prepared store is put in place of its empty one.
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &Zustand::sslKontext);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, zustand_.get());

  if (anfrage.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(anfrage.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, anfrage.body->data());
    if (anfrage.methode != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, anfrage.methode.c_str());
  } else if (anfrage.methode == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (anfrage.methode == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (anfrage.methode == "POST") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, anfrage.methode.c_str());
  }

  if (curl_multi_add_handle(multi, h) != CURLM_OK) throw TransportFehler::netz("Netzwerkfehler");

  bool fertig = false;
  bool gestoppt = false;
  bool leerlauf = false;
  CURLcode ergebnis = CURLE_OK;
  {
    // Wakes the poll below from any thread; the callback is gone before the line is handed on.
    std::stop_callback wecker(stopp, [multi] { curl_multi_wakeup(multi); });
    s.letzteAktivitaet = Uhrzeit::now();
    for (;;) {
      int laufend = 0;
      const CURLMcode mc = curl_multi_perform(multi, &laufend);
      int rest = 0;
      while (CURLMsg* nachricht = curl_multi_info_read(multi, &rest)) {
        if (nachricht->msg == CURLMSG_DONE) {
          ergebnis = nachricht->data.result;
          fertig = true;
        }
      }
      if (s.zuGross || fertig) break;
      if (mc != CURLM_OK) {
        ergebnis = CURLE_FAILED_INIT;
        fertig = true;
        break;
      }
      if (stopp.stop_requested()) {
        gestoppt = true;
        break;
      }
      const auto untaetig = Uhrzeit::now() - s.letzteAktivitaet;
      if (untaetig >= zeitlimit) {
        leerlauf = true;
        break;
      }
      // Sleeps until a socket moves, libcurl's own next timer, a stop, or the idle limit: a long
      // poll the server holds wakes this thread once, when its answer comes.
      const auto warten = std::chrono::duration_cast<std::chrono::milliseconds>(zeitlimit - untaetig) +
                          std::chrono::milliseconds(1);
      curl_multi_poll(multi, nullptr, 0,
                      static_cast<int>(std::min<std::int64_t>(warten.count(), std::numeric_limits<int>::max())),
                      nullptr);
    }
  }
  // A finished exchange leaves its connection in the line's multi handle for the next request; one
  // broken off (stop, limit, silence) is closed by libcurl here.
  curl_multi_remove_handle(multi, h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  long pruefung = X509_V_OK;
  curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &pruefung);
  zustand_->zurueck(ziel, std::move(leitung));

  // An exceeded limit wins over everything that its abort causes, a stop request included.
  if (s.zuGross) throw TransportFehler::zuGross();
  if (gestoppt) throw TransportFehler::abgebrochen();
  if (leerlauf) throw TransportFehler::netz("Zeitüberschreitung");
  if (s.nochmalGewollt) return std::nullopt;
  if (ergebnis == CURLE_PEER_FAILED_VERIFICATION)
    throw TransportFehler::netz(beschreibung(ergebnis), zertifikatsUrsache(pruefung));
  if (ergebnis != CURLE_OK) throw TransportFehler::netz(beschreibung(ergebnis));
  if (status == 0) throw TransportFehler::netz("keine HTTP-Antwort");
  HTTPAntwort antwort;
  antwort.status = status;
  antwort.kopf = std::move(s.kopf);
  antwort.body = std::move(s.daten);
  return antwort;
}

}  // namespace pontivo
