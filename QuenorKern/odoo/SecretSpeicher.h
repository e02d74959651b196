#pragma once
// The store of per-pairing device secrets, one item per account text. Failures are not reported
// beyond the results: a failed read looks like a missing secret, a failed write gives false.
// Implementations never log a secret.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "QuenorKern/odoo/Geheimnis.h"

namespace pontivo {

class SecretSpeicher {
 public:
  virtual ~SecretSpeicher() = default;
  // The secret of the account, or nothing when there is none or it is not UTF-8 text.
  virtual std::optional<Geheimnis> lesen(std::string_view konto) = 0;
  // Stores the secret, replacing an earlier one in one step: a failed write keeps the old secret.
  virtual bool schreiben(std::string_view konto, const Geheimnis& secret) = 0;
  // Removes the account's secret; a missing item is no failure.
  virtual void loeschen(std::string_view konto) = 0;
};

// The Secret Service of the session (D-Bus), through libsecret: schema "com.sorvane.pontivo" with
// the attributes "service" and "account", label "Pontivo (Secret) <account>", default collection.
// Blocking; usable from any thread. Without a reachable Secret Service every write fails: there is
// no plain-text fallback.
class SchluesselbundSecrets final : public SecretSpeicher {
 public:
  static constexpr std::string_view dienst = "com.sorvane.pontivo";

  explicit SchluesselbundSecrets(std::string dienstName);
  std::optional<Geheimnis> lesen(std::string_view konto) override;
  bool schreiben(std::string_view konto, const Geheimnis& secret) override;
  void loeschen(std::string_view konto) override;

 private:
  const std::string dienstName_;
};

// In memory only, for tests; forgets everything when destroyed. Thread-safe.
class SecretsImRam final : public SecretSpeicher {
 public:
  std::optional<Geheimnis> lesen(std::string_view konto) override;
  bool schreiben(std::string_view konto, const Geheimnis& secret) override;
  void loeschen(std::string_view konto) override;

 private:
  std::mutex lock_;
  std::map<std::string, Geheimnis, std::less<>> werte_;  // guarded by lock_
};

}  // namespace pontivo
