#include <libsecret/secret.h>

#include <memory>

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

}  // namespace

SchluesselbundSecrets::SchluesselbundSecrets(std::string dienstName) : dienstName_(std::move(dienstName)) {}

std::optional<Geheimnis> SchluesselbundSecrets::lesen(std::string_view konto) {
  if (enthaeltNull(konto)) return std::nullopt;
  const std::string k(konto);
  GError* fehler = nullptr;
  gchar* wert = secret_password_lookupv_sync(schema(), abfrage(dienstName_, k).get(), nullptr, &fehler);
  if (fehler != nullptr) g_error_free(fehler);
  if (wert == nullptr) return std::nullopt;
  std::optional<Geheimnis> ergebnis;
  if (g_utf8_validate(wert, -1, nullptr)) ergebnis = Geheimnis(std::string(wert));
  secret_password_free(wert);  // wipes the copy
  return ergebnis;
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

}  // namespace pontivo
