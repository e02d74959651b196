#include <libsecret/secret.h>

#include <memory>

#include "QuenorKern/odoo/Pv1.h"
#include "QuenorKern/odoo/SecretSpeicher.h"

namespace pontivo {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.sorvane.pontivo",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

struct TabelleFrei {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Tabelle = std::unique_ptr<GHashTable, TabelleFrei>;

// The base query of one account. The table borrows the two texts; they outlive every call.
Tabelle abfrage(const std::string& dienst, const std::string& konto) {
  Tabelle t(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(t.get(), const_cast<char*>("service"), const_cast<char*>(dienst.c_str()));
  g_hash_table_insert(t.get(), const_cast<char*>("account"), const_cast<char*>(konto.c_str()));
  return t;
}

bool enthaeltNull(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The error's message, and the error freed.
std::string meldung(GError* fehler) {
  std::string text = fehler != nullptr && fehler->message != nullptr ? fehler->message : "unbekannter Fehler";
  if (fehler != nullptr) g_error_free(fehler);
  return text;
}

struct ObjektFrei {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct ListeFrei {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct WertFrei {
  void operator()(SecretValue* w) const { secret_value_unref(w); }
};

// An account that no pairing can have (theirs always hold a "/"), for the probe of bereit().
constexpr const char* probeKonto = "pontivo-probe";

}  // namespace

SchluesselbundSecrets::SchluesselbundSecrets(std::string dienstName) : dienstName_(std::move(dienstName)) {}

std::optional<Geheimnis> SchluesselbundSecrets::lesen(std::string_view konto) {
  if (enthaeltNull(konto)) return std::nullopt;
  const std::string k(konto);
  // Asked step by step, so that "cannot ask" (no bus, no service, locked) is never taken for "no
  // such item": only an empty search result means the secret is missing.
  GError* fehler = nullptr;
  std::unique_ptr<SecretService, ObjektFrei> dienst(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &fehler));
  if (!dienst) throw SecretFehler(meldung(fehler));
  std::unique_ptr<GList, ListeFrei> treffer(secret_service_search_sync(
      dienst.get(), schema(), abfrage(dienstName_, k).get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, &fehler));
  if (fehler != nullptr) throw SecretFehler(meldung(fehler));
  if (!treffer) return std::nullopt;
  SecretItem* item = SECRET_ITEM(treffer->data);
  if (secret_item_get_locked(item)) throw SecretFehler("Schlüsselbund gesperrt");
  std::unique_ptr<SecretValue, WertFrei> wert(secret_item_get_secret(item));
  if (!wert) throw SecretFehler("Secret nicht geladen");
  gsize laenge = 0;
  const gchar* roh = secret_value_get(wert.get(), &laenge);
  const std::string_view text(roh != nullptr ? roh : "", roh != nullptr ? laenge : 0);
  if (enthaeltNull(text) || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
  return Geheimnis(std::string(text));  // the service's copy is wiped when `wert` goes
}

bool SchluesselbundSecrets::schreiben(std::string_view konto, const Geheimnis& secret) {
  const std::string_view wert = secret.offenlegen();
  if (enthaeltNull(konto) || enthaeltNull(wert) || !g_utf8_validate(wert.data(), static_cast<gssize>(wert.size()), nullptr))
    return false;
  const std::string k(konto);
  const std::string label = "Pontivo (Secret) " + k;
  // The service replaces an item with the same attributes in one step, so there is never a moment
  // without the secret and a failed write leaves the old one in place.
  // The view points into the secret's own NUL-terminated string, so no unwiped copy is made.
  GError* fehler = nullptr;
  const gboolean ok = secret_password_storev_sync(schema(), abfrage(dienstName_, k).get(), SECRET_COLLECTION_DEFAULT,
                                                  label.c_str(), wert.data(), nullptr, &fehler);
  if (fehler != nullptr) g_error_free(fehler);
  return ok == TRUE;
}

void SchluesselbundSecrets::loeschen(std::string_view konto) {
  if (enthaeltNull(konto)) return;
  const std::string k(konto);
  GError* fehler = nullptr;
  secret_password_clearv_sync(schema(), abfrage(dienstName_, k).get(), nullptr, &fehler);
  if (fehler != nullptr) g_error_free(fehler);
}

bool SchluesselbundSecrets::bereit() {
  if (!schreiben(probeKonto, Geheimnis(Pv1::zufallHex(16)))) return false;
  loeschen(probeKonto);
  return true;
}

}  // namespace pontivo
