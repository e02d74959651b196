/*
 * Keeps the secrets in a map under one mutex; each operation looks at the reachability flag first,
 * before it takes the lock.
 */
#include "QuenorKern/odoo/SecretSpeicher.h"

namespace pontivo {

std::optional<Geheimnis> SecretsImRam::lesen(std::string_view konto) {
  if (!erreichbar_) throw SecretFehler("nicht erreichbar");
  std::scoped_lock sperre(lock_);
  const auto it = werte_.find(konto);
  if (it == werte_.end()) return std::nullopt;
  // The copy is made while the lock is still held, so a later schreiben or loeschen cannot disturb
  // it.
  return it->second;
}

bool SecretsImRam::schreiben(std::string_view konto, const Geheimnis& secret) {
  if (!erreichbar_) return false;
  std::scoped_lock sperre(lock_);
  werte_.insert_or_assign(std::string(konto), secret);
  return true;
}

void SecretsImRam::loeschen(std::string_view konto) {
  if (!erreichbar_) return;
  std::scoped_lock sperre(lock_);
  if (const auto it = werte_.find(konto); it != werte_.end()) werte_.erase(it);
}

}  // namespace pontivo
