#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include "support/FakeOdoo.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace pontivo::test {

namespace {

struct PkeyFrei {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Frei {
  void operator()(X509* x) const { X509_free(x); }
};
using Schluessel = std::unique_ptr<EVP_PKEY, PkeyFrei>;
using Zertifikat = std::unique_ptr<X509, X509Frei>;

void pruefe(bool ok, const char* was) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + was);
}

void erweiterung(X509* ziel, X509* aussteller, int nid, const char* wert) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, aussteller, ziel, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, wert);
  pruefe(ext != nullptr, "extension");
  X509_add_ext(ziel, ext, -1);
  X509_EXTENSION_free(ext);
}

Zertifikat neuesZertifikat(const char* name, long seriennummer, EVP_PKEY* schluessel) {
  Zertifikat x(X509_new());
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), seriennummer);
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -86400);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 86400);
  X509_NAME* n = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  X509_set_pubkey(x.get(), schluessel);
  return x;
}

void schreibePem(const std::filesystem::path& pfad, X509* x, EVP_PKEY* k) {
  FILE* f = std::fopen(pfad.c_str(), "w");
  pruefe(f != nullptr, "file");
  const bool ok = x != nullptr ? PEM_write_X509(f, x) == 1
                               : PEM_write_PrivateKey(f, k, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  pruefe(ok, "PEM");
}

std::string klein(std::string_view text) {
  std::string aus(text);
  for (char& c : aus)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return aus;
}

std::string hex(const unsigned char* daten, unsigned int laenge) {
  static constexpr char ziffern[] = "0123456789abcdef";
  std::string aus;
  for (unsigned int i = 0; i < laenge; ++i) {
    aus.push_back(ziffern[daten[i] >> 4]);
    aus.push_back(ziffern[daten[i] & 15]);
  }
  return aus;
}

}  // namespace

TestZertifikate::TestZertifikate()
    : ca_(ordner_ / "ca.pem"), zertifikat_(ordner_ / "server.pem"), schluessel_(ordner_ / "server-key.pem") {
  Schluessel caSchluessel(EVP_EC_gen("P-256"));
  Schluessel serverSchluessel(EVP_EC_gen("P-256"));
  pruefe(caSchluessel && serverSchluessel, "key");

  Zertifikat ca = neuesZertifikat("Pontivo Test CA", 1, caSchluessel.get());
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  erweiterung(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  erweiterung(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  erweiterung(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  pruefe(X509_sign(ca.get(), caSchluessel.get(), EVP_sha256()) > 0, "sign CA");

  Zertifikat server = neuesZertifikat("localhost", 2, serverSchluessel.get());
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  erweiterung(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  erweiterung(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  erweiterung(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  erweiterung(server.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
  erweiterung(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  pruefe(X509_sign(server.get(), caSchluessel.get(), EVP_sha256()) > 0, "sign server");

  schreibePem(ca_, ca.get(), nullptr);
  schreibePem(zertifikat_, server.get(), nullptr);
  schreibePem(schluessel_, nullptr, serverSchluessel.get());
}

FakeAntwort FakeAntwort::json(int status, std::string body) {
  FakeAntwort a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

FakeAntwort FakeAntwort::text(int status, std::string body) {
  FakeAntwort a = json(status, std::move(body));
  a.inhaltstyp = "text/plain";
  return a;
}

std::string AufgezeichneteAnfrage::kopfWert(std::string_view name) const {
  const auto it = kopf.find(klein(name));
  return it == kopf.end() ? std::string() : it->second;
}

bool AufgezeichneteAnfrage::hatKopf(std::string_view name) const { return kopf.count(klein(name)) > 0; }

FakeOdoo::FakeOdoo() {
  standardFuerAlle_ = FakeAntwort::json(404, R"({"code":"unbekannt"})");
  server_ = std::make_unique<httplib::SSLServer>(zertifikate_.zertifikatDatei().c_str(),
                                                 zertifikate_.schluesselDatei().c_str());
  if (!server_->is_valid()) throw std::runtime_error("FakeOdoo: TLS server not valid");

  auto bearbeiten = [this](const httplib::Request& req, httplib::Response& res) {
    AufgezeichneteAnfrage a;
    a.methode = req.method;
    a.ziel = req.target;
    a.pfad = req.target.substr(0, req.target.find('?'));
    for (const auto& [name, wert] : req.headers) a.kopf.emplace(klein(name), wert);
    a.body = req.body;
    std::uint64_t generation = 0;
    {
      std::scoped_lock sperre(lock_);
      anfragen_.push_back(a);
      generation = freigaben_;
    }
    wecker_.notify_all();

    const FakeAntwort antwort = waehle(a);
    if (antwort.verzoegerung.count() > 0) {
      std::unique_lock sperre(lock_);
      wecker_.wait_for(sperre, antwort.verzoegerung, [this] { return gestoppt_; });
    }
    if (antwort.halten) warteAufFreigabe(generation);

    res.status = antwort.status;
    for (const auto& [name, wert] : antwort.kopf) res.headers.emplace(name, wert);
    auto gesendet = [this] {
      {
        std::scoped_lock sperre(lock_);
        ++gesendet_;
      }
      wecker_.notify_all();
    };
    if (antwort.ohneLaenge) {
      res.set_chunked_content_provider(
          antwort.inhaltstyp,
          [this, antwort, generation, gesendet, fertig = false](std::size_t, httplib::DataSink& sink) mutable {
            if (!fertig) {
              const std::string& body = antwort.body;
              const std::size_t teil = std::max<std::size_t>(antwort.teilGroesse, 1);
              for (std::size_t i = 0; i < body.size(); i += teil) {
                if (i > 0 && antwort.teilPause.count() > 0) {
                  std::unique_lock sperre(lock_);
                  if (wecker_.wait_for(sperre, antwort.teilPause, [this] { return gestoppt_; })) return false;
                }
                if (!sink.write(body.data() + i, std::min(teil, body.size() - i))) return false;
              }
              fertig = true;
              gesendet();
              if (antwort.danachHalten && !warteAufFreigabe(generation)) return false;
              return true;
            }
            sink.done();
            return true;
          });
    } else if (antwort.angekuendigteLaenge) {
      res.set_content_provider(
          static_cast<std::size_t>(*antwort.angekuendigteLaenge), antwort.inhaltstyp,
          [this, body = antwort.body, generation, gesendet](std::size_t offset, std::size_t laenge,
                                                            httplib::DataSink& sink) {
            if (offset < body.size()) {
              const std::size_t n = std::min<std::size_t>({laenge, body.size() - offset, 65536});
              return sink.write(body.data() + offset, n);
            }
            // More was announced than there is: hold, then drop the connection.
            gesendet();
            warteAufFreigabe(generation);
            return false;
          });
    } else {
      res.set_content(antwort.body, antwort.inhaltstyp);
      gesendet();
    }
  };
  server_->Get(".*", bearbeiten);
  server_->Post(".*", bearbeiten);
  server_->Put(".*", bearbeiten);
  server_->Patch(".*", bearbeiten);
  server_->Delete(".*", bearbeiten);
  server_->Options(".*", bearbeiten);

  server_->set_tcp_nodelay(true);  // no Nagle delay between header and body writes
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("FakeOdoo: no free port");
  faden_ = std::thread([this] { server_->listen_after_bind(); });
  for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

FakeOdoo::~FakeOdoo() {
  {
    std::scoped_lock sperre(lock_);
    gestoppt_ = true;
  }
  wecker_.notify_all();
  server_->stop();
  if (faden_.joinable()) faden_.join();
}

FakeAntwort FakeOdoo::waehle(const AufgezeichneteAnfrage& anfrage) {
  std::function<std::optional<FakeAntwort>(const AufgezeichneteAnfrage&)> handler;
  {
    std::scoped_lock sperre(lock_);
    handler = handler_;
  }
  if (handler)
    if (auto a = handler(anfrage)) return *a;  // called without the lock: it may call back into us
  std::scoped_lock sperre(lock_);
  for (const std::string& schluessel : {anfrage.ziel, anfrage.pfad}) {
    auto it = warteschlangen_.find(schluessel);
    if (it != warteschlangen_.end() && !it->second.empty()) {
      FakeAntwort a = std::move(it->second.front());
      it->second.erase(it->second.begin());
      return a;
    }
  }
  for (const std::string& schluessel : {anfrage.ziel, anfrage.pfad})
    if (auto it = standards_.find(schluessel); it != standards_.end()) return it->second;
  return standardFuerAlle_;
}

bool FakeOdoo::warteAufFreigabe(std::uint64_t generation) {
  std::unique_lock sperre(lock_);
  wecker_.wait(sperre, [&] { return gestoppt_ || freigaben_ > generation; });
  return !gestoppt_;
}

void FakeOdoo::antworte(std::string ziel, FakeAntwort antwort) {
  std::scoped_lock sperre(lock_);
  warteschlangen_[std::move(ziel)].push_back(std::move(antwort));
}

void FakeOdoo::standard(std::string ziel, FakeAntwort antwort) {
  std::scoped_lock sperre(lock_);
  standards_[std::move(ziel)] = std::move(antwort);
}

void FakeOdoo::standardFuerAlle(FakeAntwort antwort) {
  std::scoped_lock sperre(lock_);
  standardFuerAlle_ = std::move(antwort);
}

void FakeOdoo::beiAnfrage(std::function<std::optional<FakeAntwort>(const AufgezeichneteAnfrage&)> handler) {
  std::scoped_lock sperre(lock_);
  handler_ = std::move(handler);
}

std::vector<AufgezeichneteAnfrage> FakeOdoo::anfragen() const {
  std::scoped_lock sperre(lock_);
  return anfragen_;
}

std::vector<AufgezeichneteAnfrage> FakeOdoo::anfragen(std::string_view pfad) const {
  std::scoped_lock sperre(lock_);
  std::vector<AufgezeichneteAnfrage> aus;
  for (const auto& a : anfragen_)
    if (a.pfad == pfad) aus.push_back(a);
  return aus;
}

bool FakeOdoo::warteAufAnfragen(std::size_t n, std::chrono::milliseconds hoechstens) const {
  std::unique_lock sperre(lock_);
  return wecker_.wait_for(sperre, hoechstens, [&] { return anfragen_.size() >= n; });
}

bool FakeOdoo::warteAufGesendet(std::size_t n, std::chrono::milliseconds hoechstens) const {
  std::unique_lock sperre(lock_);
  return wecker_.wait_for(sperre, hoechstens, [&] { return gesendet_ >= n; });
}

void FakeOdoo::freigeben() {
  {
    std::scoped_lock sperre(lock_);
    ++freigaben_;
  }
  wecker_.notify_all();
}

bool FakeOdoo::pv1Gueltig(const AufgezeichneteAnfrage& anfrage, std::string_view geraetId, std::string_view secret) {
  const std::string praefix = "PV1 " + std::string(geraetId) + ":";
  const std::string autorisierung = anfrage.kopfWert("authorization");
  if (autorisierung.rfind(praefix, 0) != 0) return false;
  const std::string zeit = anfrage.kopfWert("x-pv-time");
  const std::string nonce = anfrage.kopfWert("x-pv-nonce");
  if (zeit.empty() || nonce.empty()) return false;

  unsigned char puffer[EVP_MAX_MD_SIZE];
  unsigned int laenge = 0;
  EVP_Digest(anfrage.body.data(), anfrage.body.size(), puffer, &laenge, EVP_sha256(), nullptr);
  std::string methode = anfrage.methode;  // the method line is upper-case
  std::transform(methode.begin(), methode.end(), methode.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  const std::string kanonisch = "PV1\n" + zeit + "\n" + nonce + "\n" + methode + "\n" + anfrage.ziel + "\n" + hex(puffer, laenge);
  static const unsigned char leer = 0;
  HMAC(EVP_sha256(), secret.empty() ? static_cast<const void*>(&leer) : secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(kanonisch.data()), kanonisch.size(), puffer, &laenge);
  return autorisierung.substr(praefix.size()) == hex(puffer, laenge);
}

}  // namespace pontivo::test
