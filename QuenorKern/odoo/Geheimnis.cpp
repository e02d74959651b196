#include "QuenorKern/odoo/Geheimnis.h"

#include <openssl/crypto.h>

namespace pontivo {

void Geheimnis::loeschen() noexcept {
  // Also the spare capacity: a shorter value may have been assigned over a longer one.
  wert_.resize(wert_.capacity());
  if (!wert_.empty()) OPENSSL_cleanse(wert_.data(), wert_.size());
  wert_.clear();
}

}  // namespace pontivo
